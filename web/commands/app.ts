// The app's commands as the pages call them: one wrapper per command, each
// sending its arguments under the command's keys in the command's order;
// the app's events; the names that answers and refusals are compared with.

import { argsOf, call, wrapper, callRaw, dictionary, parserOf, subscribe, type Unsubscribe } from "../bridge";

export const Library = dictionary("local", "folder", "server");
export type Library = keyof typeof Library;

export const Made = dictionary("pdf", "word", "powerPoint", "markdown", "webPage", "gif", "video");
export type Made = keyof typeof Made;

export const Provider = dictionary("openAi", "groq", "anthropic", "gemini", "local", "custom");
export type Provider = keyof typeof Provider;

export interface GuideRef {
  library: Library;
  id: string;
}

// ---------------------------------------------------------------- refusals

export const SaveRefusal = dictionary(
  "nothingToSave",
  "recordingOnHand",
  "changesOnHand",
  "noSuchGuide",
  "notSaved",
  "libraryAway",
  "notAllowed",
  "diskFull",
);
export const ImportRefusal = dictionary(
  "unreadable",
  "newer",
  "notAGuideFile",
  "noGuides",
  "nothingWaiting",
  "notFiled",
  "notAllowed",
  "diskFull",
);
export const ExportError = dictionary("noSuchGuide", "notRedacted", "notWritten", "notAllowed", "pictureDamaged", "diskFull");
export const RunRefusal = dictionary("noSuchGuide", "notRunnable", "notAllowed", "recordedElsewhere");
export const PairRefusal = dictionary(
  "badAddress",
  "unreachable",
  "badCode",
  "wrongCode",
  "nameTaken",
  "badName",
  "notInvited",
  "notInPlan",
  "busy",
  "keychain",
  "failed",
);
export const JoinRefusal = dictionary(
  "badAddress",
  "unreachable",
  "nameTaken",
  "badName",
  "busy",
  "turnedAway",
  "ranOut",
  "notTheServer",
  "notInPlan",
  "notAsked",
  "keychain",
  "failed",
);
export const InviteRefusal = dictionary("notPaired", "unpaired", "unreachable", "failed");
export const AiRefusal = dictionary(
  "rateLimited",
  "quotaExceeded",
  "invalidKey",
  "permissionDenied",
  "timeout",
  "contentFiltered",
  "contextLengthExceeded",
  "unavailable",
  "network",
  "notFound",
  "badAnswer",
  "notSetUp",
  "keyMissing",
  "badBaseUrl",
  "notSaved",
  "keychain",
  "nothingToPolish",
  "noSuchGuide",
  "notAllowed",
  "badLanguage",
);
// The plain library operations refuse with this alone; pages compare with it.
export const PlainRefusal = dictionary("notAllowed");

export type SaveRefusal = keyof typeof SaveRefusal;
export type ImportRefusal = keyof typeof ImportRefusal;
export type ExportError = keyof typeof ExportError;
export type RunRefusal = keyof typeof RunRefusal;
export type PairRefusal = keyof typeof PairRefusal;
export type JoinRefusal = keyof typeof JoinRefusal;
export type InviteRefusal = keyof typeof InviteRefusal;
export type AiRefusal = keyof typeof AiRefusal;

export const parseSaveRefusal = parserOf(SaveRefusal);
export const parseImportRefusal = parserOf(ImportRefusal);
export const parseExportError = parserOf(ExportError);
export const parseRunRefusal = parserOf(RunRefusal);
export const parsePairRefusal = parserOf(PairRefusal);
export const parseJoinRefusal = parserOf(JoinRefusal);
export const parseInviteRefusal = parserOf(InviteRefusal);
export const parseAiRefusal = parserOf(AiRefusal);

export interface ExportRefusal {
  why: ExportError;
  guide: number | null;
}

// The refusal of an export of several guides: which guide stopped it.
export function parseExportRefusal(rejection: unknown): ExportRefusal | null {
  if (rejection === null || typeof rejection !== "object") return null;
  const { why, guide } = rejection as { why?: unknown; guide?: unknown };
  const kind = parseExportError(why);
  if (kind === null) return null;
  return { why: kind, guide: typeof guide === "number" ? guide : null };
}

// The reaches on which Settings offers a way back or explains the loss.
export const LostReach = dictionary("unpaired", "notTheServer", "notInPlan");

export const AWAY_REREAD_MS = 2000;

// ---------------------------------------------------------------- events

export const AppEvents = Object.freeze({
  changed: "library://changed",
  present: "viewer://present",
  import: "library://import",
  server: "library://server",
  joinLink: "settings://join-link",
  translate: "library://translate",
} as const);

export interface TranslateProgress {
  done: number;
  total: number;
}

const nothing = (event: string) => (callback: () => void): Promise<Unsubscribe> => subscribe(event, () => callback());

export const onLibraryChanged = nothing(AppEvents.changed);
export const onViewerPresent = nothing(AppEvents.present);
export const onLibraryImport = nothing(AppEvents.import);
export const onLibraryServer = nothing(AppEvents.server);
export const onJoinLink = nothing(AppEvents.joinLink);
export function onTranslate(callback: (progress: TranslateProgress) => void): Promise<Unsubscribe> {
  return subscribe<{ done: number; total: number }>(AppEvents.translate, (p) => callback({ done: p?.done, total: p?.total }));
}

// ---------------------------------------------------------------- commands

// Answers are typed only as far as the pages read them.
export interface LibraryView {
  library: Library;
  on: boolean;
  away: boolean;
  [field: string]: unknown;
}
export interface JoinAsked {
  serverName: string;
  code: string;
}
export interface FoundServer {
  name: string;
  address: string;
}
export type RunStart = "started" | "accessibility" | "recording" | "running" | "gone" | "unsupported";

type Answer = Promise<unknown>;
const c = wrapper;

// library
export const saveState = c("save_state");
export const nameGuide: (title: string) => Answer = c("name_guide", "title");
export const setGuideZoom: (enabled: boolean) => Answer = c("set_guide_zoom", "enabled");
export const saveToLibrary: (library?: Library | null, collection?: string | null) => Answer = c(
  "save_to_library",
  "library",
  "collection",
);
export const addToLibraryGuide: (library: Library, id: string) => Answer = c("add_to_library_guide", "library", "id");
export const libraryGuides = c("library_guides");
export const librariesView = c<LibraryView[]>("libraries_view");
export const openGuide: (library: Library, id: string) => Answer = c("open_guide", "library", "id");
export const deleteGuide: (library: Library, id: string) => Answer = c("delete_guide", "library", "id");
export const setGuideCollection: (library: Library, id: string, collection: string | null) => Answer = c(
  "set_guide_collection",
  "library",
  "id",
  "collection",
);
export const addCollection: (library: Library, name: string) => Promise<string> = c("add_collection", "library", "name");
export const renameCollection: (library: Library, from: string, to: string) => Answer = c(
  "rename_collection",
  "library",
  "from",
  "to",
);
export const deleteCollection: (library: Library, name: string) => Answer = c("delete_collection", "library", "name");
export const renameGuide: (library: Library, id: string, title: string) => Answer = c("rename_guide", "library", "id", "title");
export const duplicateGuide: (library: Library, id: string) => Promise<string> = c("duplicate_guide", "library", "id");
export const searchLibrary: (query: string) => Answer = c("search_library", "query");
export const openLibrary = c("open_library");
export const presentGuide: (library: Library, id: string) => Answer = c("present_guide", "library", "id");
export const presentedGuide = c("presented_guide");
export const openStepLink: (seq: number) => Promise<boolean> = c("open_step_link", "seq");
export const setViewerFullscreen: (on: boolean) => Promise<boolean> = c("set_viewer_fullscreen", "on");
export const closeViewer = c("close_viewer");
export const revealLibrary: (library: Library) => Promise<boolean> = c("reveal_library", "library");
export const setLibraryOn: (library: Library, on: boolean) => Promise<boolean> = c("set_library_on", "library", "on");
// quality
export const fullResolution = c<boolean>("full_resolution");
export const setFullResolution: (on: boolean) => Promise<boolean> = c("set_full_resolution", "on");
// place
export const chooseLibraryFolder = c<boolean>("choose_library_folder");
export const backUpLibrary = c<boolean>("back_up_library");
// server
export const joinByInvitation: (address: string, code: string, device: string) => Answer = c(
  "join_by_invitation",
  "address",
  "code",
  "device",
);
export const unpairServer = c("unpair_server");
export const inviteServer = c("invite_server");
export const computerName = c<string>("computer_name");
export const findServers = c<FoundServer[]>("find_servers");
export const askToJoin: (address: string, device: string) => Promise<JoinAsked> = c("ask_to_join", "address", "device");
export const waitToJoin = c("wait_to_join");
export const cancelJoin = c("cancel_join");
export const openedJoinLink = c("opened_join_link");
export const managedJoin = c("managed_join");
export const askManagedJoinAgain = c("ask_managed_join_again");
export const rejoinManagedServer = c("rejoin_managed_server");
export const libraryServer = c("library_server");
export const syncLibrary = c("sync_library");
// files
export const exportGuide: (library: Library, id: string) => Answer = c("export_guide", "library", "id");
export function exportGuides(guides: readonly GuideRef[]): Answer {
  return call("export_guides", { guides: guides.map((g) => ({ library: g.library, id: g.id })) });
}
// The guide as a whole guide file, for the pages' own exporters.
export async function exportSource(library: Library, id: string): Promise<Uint8Array> {
  const bytes = await call<ArrayBuffer | ArrayBufferView>("export_source", argsOf(["library", "id"], [library, id]));
  return bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}
export const chooseExport: (library: Library, id: string, format: Made) => Promise<string | null> = c(
  "choose_export",
  "library",
  "id",
  "format",
);
export function writeExport(bytes: Uint8Array | ArrayBuffer): Answer {
  return callRaw("write_export", bytes);
}
// A step's picture in the form a page-made document stores; the request's
// layout is `web/library/export/served.ts`'s.
export async function exportPicture(request: Uint8Array): Promise<Uint8Array> {
  const bytes = await callRaw<ArrayBuffer | ArrayBufferView>("export_picture", request);
  return bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}
export const cancelExport = c("cancel_export");
export const revealExport = c<boolean>("reveal_export");
export const readImport = c("read_import");
export const confirmImport: (
  library: Library,
  asInFile: boolean,
  collection: string | null,
  replace: readonly number[],
  skip: readonly number[],
) => Answer = c("confirm_import", "library", "asInFile", "collection", "replace", "skip");
export const cancelImport = c("cancel_import");
// links
export const openedImport = c("opened_import");
// run
export const runGuide: (library: Library, id: string) => Promise<RunStart> = c("run_guide", "library", "id");
export const libraryJourneys = c("library_journeys");
// ai
export const aiSettings = c("ai_settings");
export const setAi: (provider: Provider, model: string, baseUrl?: string | null) => Answer = c(
  "set_ai",
  "provider",
  "model",
  "baseUrl",
);
export const setAiKey: (key: string) => Answer = c("set_ai_key", "key");
export const turnOffAi = c("turn_off_ai");
export const aiModels = c("ai_models");
export const polishDraft = c("polish_draft");
export const translateGuide: (library: Library, id: string, language: string, keepNames: boolean) => Promise<string> = c(
  "translate_guide",
  "library",
  "id",
  "language",
  "keepNames",
);
export const translationTarget = c("translation_target");
