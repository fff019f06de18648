// The recorder's commands as the pages call them, their constants and
// events. Pages never spell a command, a refusal or an event themselves.

import { call, wrapper, channelTo, dictionary, parserOf, subscribe, type Unsubscribe } from "../bridge";

// The window and plug-in helpers pages use beside the commands.
export { productName, productVersion, setOpenAtLogin, setPageTitle } from "../bridge";

export const GrantKind = dictionary("screenRecording", "accessibility");
export const PaneMoment = dictionary("asking", "unlisted");
export const RestartRefusal = dictionary("recordingUnderWay");
export const ResetRefusal = dictionary("recordingUnderWay", "failed");
export const SetupRefusal = dictionary("needsRestart");
export const OpenAtLoginState = dictionary("on", "needsApproval", "off");
export const UpdatePhase = dictionary(
  "idle",
  "checking",
  "upToDate",
  "available",
  "downloading",
  "installing",
  "failed",
  "checkFailed",
);
export const UpdateReason = dictionary("recording", "review", "upload", "run", "network", "unverified", "notReplaced", "diskFull");
export const AppListRefusal = dictionary("unread", "notWritten", "diskFull");
export const Which = dictionary("record", "pause");
export const ShortcutRefusal = dictionary("notAShortcut", "needsAModifier", "theOtherOne", "taken");
export const SessionPhase = dictionary("idle", "recording", "stopped");
export const NoteKind = dictionary("tip", "warning");
export const EditRefusal = dictionary(
  "noSuchStep",
  "frameNotDeleted",
  "nothingToEdit",
  "uploaded",
  "noSuchBox",
  "tooManyBoxes",
  "frameNotCovered",
  "noText",
  "tooMany",
  "linkNotAllowed",
  "noTitle",
);
export const RunStart = dictionary("started", "accessibility", "recording", "running", "gone", "unsupported");
export const RunPhase = dictionary(
  "loading",
  "looking",
  "showing",
  "notFound",
  "closed",
  "away",
  "absent",
  "told",
  "waiting",
  "done",
  "problem",
);
// More problems than the run sends today; pages handle whichever arrive.
export const RunProblem = dictionary(
  "notConnected",
  "keyRefused",
  "notOnPlan",
  "usedUp",
  "notAllowed",
  "notFound",
  "notRunnable",
  "recordedElsewhere",
  "unreachable",
  "unreadable",
);
export const CardPress = dictionary("back", "next", "pause", "resume", "stop", "open", "pick", "close");
export const TargetKind = dictionary("screen", "app", "window");
export const TargetRefusal = dictionary("gone");
// Nothing sends the pane card's moments or the stuck sign today: kept so
// pages can name them, never waited on.
export const PaneCardMoment = dictionary("switch", "asking", "quitAndReopen", "stuck");
export const PaneStuck = dictionary("refused");
export const HelpApp = dictionary("vorsel");

export type GrantKind = keyof typeof GrantKind;
export type Which = keyof typeof Which;
export type TargetKind = keyof typeof TargetKind;
export type CardPress = keyof typeof CardPress;

export const DropCounts = Object.freeze({
  behind: 0,
  noScreenshot: 0,
  notRedacted: 0,
  redactionBehind: 0,
  notSaved: 0,
  afterStop: 0,
  notAllowed: 0,
  asAdministrator: 0,
});

export const parseEditRefusal = parserOf(EditRefusal);
export const parseShortcutRefusal = parserOf(ShortcutRefusal);
export const parseAppListRefusal = parserOf(AppListRefusal);

export interface SessionView {
  phase: keyof typeof SessionPhase;
  paused: boolean;
  [field: string]: unknown;
}

export function isPaused(state: SessionView | null | undefined): boolean {
  return state?.phase === SessionPhase.recording && state.paused === true;
}

// ---------------------------------------------------------------- events

export const RecorderEvents = Object.freeze({
  step: "session://step",
  dropped: "session://dropped",
  state: "session://state",
  review: "session://review",
  countdown: "session://countdown",
  steps: "panel://steps",
  card: "panel://pane-card",
  landed: "pane://landed",
  stuck: "pane://stuck",
  startAnswered: "home://start-answered",
  chooseTarget: "home://choose-target",
  target: "target://changed",
  section: "settings://section",
  runCard: "run://card",
  update: "update://state",
} as const);

export const APPEARANCE_CHANGED = "appearance-changed";

type Listen<T> = (callback: (value: T) => void) => Promise<Unsubscribe>;
const whole =
  <T = unknown>(event: string): Listen<T> =>
  (callback) =>
    subscribe<T>(event, (p) => callback(p));
const field =
  <T = unknown>(event: string, name: string): Listen<T> =>
  (callback) =>
    subscribe<Record<string, T> | null>(event, (p) => callback(p?.[name] as T));
const bare =
  (event: string) =>
  (callback: () => void): Promise<Unsubscribe> =>
    subscribe(event, () => callback());

export const onStep = whole(RecorderEvents.step);
export const onDropped = whole(RecorderEvents.dropped);
export const onState = whole<SessionView>(RecorderEvents.state);
export const onReview = field<number | null>(RecorderEvents.review, "at");
export const onCountdown = field<number>(RecorderEvents.countdown, "ms");
export const onStepsPanel = field<boolean>(RecorderEvents.steps, "open");
export const onPaneCard = whole(RecorderEvents.card);
export const onPaneLanded = bare(RecorderEvents.landed);
export const onPaneStuck = whole(RecorderEvents.stuck);
export const onStartAnswered = whole(RecorderEvents.startAnswered);
export const onChooseTarget = whole(RecorderEvents.chooseTarget);
export const onTarget = whole(RecorderEvents.target);
export const onSettingsSection = bare(RecorderEvents.section);
export const onRunCard = bare(RecorderEvents.runCard);
export const onUpdate = bare(RecorderEvents.update);
export const onAppearance = whole(APPEARANCE_CHANGED);

// ---------------------------------------------------------------- commands

type Answer = Promise<unknown>;
const c = wrapper;

// recording session
export const startSession = c("start_session");
export const stopSession = c<SessionView>("stop_session");
export const pauseSession = c<SessionView>("pause_session");
export const resumeSession = c<SessionView>("resume_session");
export const discardSession = c("discard_session");
export const sessionState = c<SessionView>("session_state");
export const sessionSteps = c("session_steps");
export const captureReadiness = c("capture_readiness");
export const revealSessionFolder = c<boolean>("reveal_session_folder");
export const removeStepWhileRecording: (seq: number) => Answer = c("remove_step_while_recording", "seq");
// review editing
export const renameStep: (index: number, name: string) => Answer = c("rename_step", "index", "name");
export const describeStep: (index: number, text: string) => Answer = c("describe_step", "index", "text");
export const setStepNotes: (index: number, notes: readonly unknown[]) => Answer = c("set_step_notes", "index", "notes");
export const setStepAnnotations: (index: number, annotations: readonly unknown[]) => Answer = c(
  "set_step_annotations",
  "index",
  "annotations",
);
export const moveStep: (from: number, to: number) => Answer = c("move_step", "from", "to");
export const mergeStep: (index: number) => Answer = c("merge_step", "index");
export const removeStep: (index: number) => Answer = c("remove_step", "index");
export const addTextStep: (index: number, at: number, step: unknown) => Answer = c("add_text_step", "index", "at", "step");
export const editTextStep: (seq: number, step: unknown) => Answer = c("edit_text_step", "seq", "step");
export const removeTextStep: (seq: number) => Answer = c("remove_text_step", "seq");
export const zoomStep: (url: string, area: unknown) => Answer = c("zoom_step", "url", "area");
export const coverStep: (url: string, area: unknown) => Answer = c("cover_step", "url", "area");
export const uncoverStep: (url: string, at: number) => Answer = c("uncover_step", "url", "at");
export const reshapeBox: (url: string, at: number, area: unknown) => Answer = c("reshape_box", "url", "at", "area");
export const findTextEverywhere: (url: string, at: number) => Answer = c("find_text_everywhere", "url", "at");
export const recaptureStep: (index: number) => Answer = c("recapture_step", "index");
export const recordStepHere: (after: number | null | undefined, at: number) => Answer = c("record_step_here", "after", "at");
export const recordTextStep: (seq: number) => Answer = c("record_text_step", "seq");
export const cancelAttempt = c("cancel_attempt");
export const keepRecapture = c("keep_recapture");
export const undoRecapture = c("undo_recapture");
export const retakeRecapture = c("retake_recapture");
// targets and previews
export const recordingTargets = c("recording_targets");
export const currentTarget = c("current_target");
export const chooseTarget: (pick: unknown) => Answer = c("choose_target", "pick");
export const switchTarget: (kind: TargetKind) => Answer = c("switch_target", "kind");
// One channel per call, so one call's pictures never reach another's callback.
export function displayPreviews(onPicture: (picture: unknown) => void): Answer {
  return call("display_previews", { onPicture: channelTo(onPicture) });
}
export function windowPreviews(windows: readonly unknown[], onPicture: (picture: unknown) => void): Answer {
  return call("window_previews", { windows: windows ?? null, onPicture: channelTo(onPicture) });
}
// permissions and setup
export async function permissionState(): Promise<{ screenRecording: boolean; accessibility: boolean }> {
  const state = await call<{ screen_recording: boolean; accessibility: boolean }>("permission_state");
  return { screenRecording: state.screen_recording, accessibility: state.accessibility };
}
export function openPrivacyPane(grant: GrantKind, onMoment: (moment: string) => void): Answer {
  return call("open_privacy_pane", { grant: grant ?? null, phases: channelTo(onMoment) });
}
export const resetPermissions = c("reset_permissions");
export function resetAndRetry(grant: GrantKind, onPhase: (moment: string) => void): Answer {
  return call("reset_and_retry", { grant: grant ?? null, phases: channelTo(onPhase) });
}
export const finishSetup = c("finish_setup");
export const restartApp = c("restart_app");
export const openAtLoginState = c<keyof typeof OpenAtLoginState>("open_at_login_state");
// settings and preferences
export const appAppearance = c<"system" | "light" | "dark">("app_appearance");
export const setAppAppearance: (chosen: "system" | "light" | "dark") => Answer = c("set_app_appearance", "chosen");
export const appLanguage = c("app_language");
export const setAppLanguage: (chosen: string) => Answer = c("set_app_language", "chosen");
export const automaticUpdates = c<boolean>("automatic_updates");
export const setAutomaticUpdates: (on: boolean) => Answer = c("set_automatic_updates", "on");
export const crashReports = c<boolean>("crash_reports");
export const setCrashReports: (on: boolean) => Answer = c("set_crash_reports", "on");
export const dataMasking = c<boolean>("data_masking");
export const setDataMasking: (on: boolean) => Promise<boolean> = c("set_data_masking", "on");
export const unblurredKinds = c<string[]>("unblurred_kinds");
export const setKindBlurred: (kind: string, blurred: boolean) => Promise<string[]> = c("set_kind_blurred", "kind", "blurred");
export const shortcutSteps = c("shortcut_steps");
export const setShortcutSteps: (on: boolean) => Answer = c("set_shortcut_steps", "on");
export const railShown = c<boolean>("rail_shown");
export const setRailShown: (shown: boolean) => Answer = c("set_rail_shown", "shown");
export const outlineShown = c<boolean>("outline_shown");
export const setOutlineShown: (shown: boolean) => Answer = c("set_outline_shown", "shown");
export const neverRecordedApps = c("never_recorded_apps");
export const chooseNeverRecordedApps = c("choose_never_recorded_apps");
export const recordAppAgain: (bundle: string) => Answer = c("record_app_again", "bundle");
// global shortcuts
export const shortcuts = c("shortcuts");
export const setShortcut: (which: Which, keys: string) => Answer = c("set_shortcut", "which", "keys");
export const capturingShortcut: (on: boolean) => Answer = c("capturing_shortcut", "on");
export const openShortcutStepsPane = c("open_shortcut_steps_pane");
// windows and panels
export const hideHome = c("hide_home");
export const returnFromPane = c("return_from_pane");
export const openReview: (index?: number | null) => Answer = c("open_review", "index");
export const closeReview = c("close_review");
export const fitReview: (sent: boolean) => Answer = c("fit_review", "sent");
export const stepsOpen = c<boolean>("steps_open");
export const setStepsOpen: (open: boolean) => Promise<boolean> = c("set_steps_open", "open");
export const openSettings: (section?: string | null) => Answer = c("open_settings", "section");
export const openSetup: (section?: string | null) => Answer = c("open_setup", "section");
export const takeSettingsSection = c<string | null>("take_settings_section");
export const trayShown = c<boolean>("tray_shown");
export const quitApp = c("quit_app");
// The settings file found at start did not read: the defaults are in use.
export const settingsUnreadable = c<boolean>("settings_unreadable");
// updates
export const updateState = c("update_state");
export const checkForUpdates = c("check_for_updates");
export const installUpdate = c("install_update");
export const dismissUpdate = c("dismiss_update");
// guided runs
export const runCard = c("run_card");
export const runPress: (press: CardPress) => Answer = c("run_press", "press");
export const runHitAreas: (areas: readonly Rect[], dock: Rect | null, screenshot: boolean) => Answer = c(
  "run_hit_areas",
  "areas",
  "dock",
  "screenshot",
);
// help
export const helpView = c("help_view");
export const emailSupport: (message?: string | null) => Promise<boolean> = c("email_support", "message");

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
