import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { Refusal, advance, calls, deferred, onFakeClock, openPage } from "../shared/page-test-kit";
import { reviewView } from "./review-test-kit";
import { SavePanel, type SavePanelProps } from "./save-panel";

const VIEW = { title: "Recording 3 Mar 2025 09:05", zoomEnabled: true, steps: 3, editing: false };
const lib = (library: string, on = true, away = false, collections: string[] = []) => ({
  library,
  on,
  away,
  name: library === "folder" ? "Team" : null,
  folder: null,
  guides: 0,
  made: [],
  collections,
});
const SAVED = { library: "local", id: "a".repeat(32), title: VIEW.title, steps: 3, edited: false };
const guide = (id: string, title: string, savedAt: number, extra: Record<string, unknown> = {}) => ({
  library: "local",
  id,
  title,
  steps: 2,
  startedAt: savedAt,
  savedAt,
  cover: null,
  unreadable: false,
  collection: null,
  runsHere: true,
  translation: null,
  ...extra,
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const selects = () => [...document.querySelectorAll<HTMLSelectElement>(".qm-place select")];
const failure = () => document.querySelector(".qm-save__failure")?.textContent ?? null;
const rows = () => [...document.querySelectorAll(".qm-save__guide-title")].map((r) => r.textContent);

function props(over: Partial<SavePanelProps> = {}): SavePanelProps {
  return {
    phase: "stopped",
    blurring: false,
    waitForEdits: () => Promise.resolve(),
    onProblem: vi.fn(),
    onRefused: vi.fn(),
    onSaving: vi.fn(),
    onZoomShown: vi.fn(),
    ...over,
  };
}

async function open(extra: Record<string, unknown> = {}, over: Partial<SavePanelProps> = {}) {
  const p = props(over);
  await openPage(<SavePanel {...p} />, { save_state: VIEW, libraries_view: [lib("local")], save_to_library: SAVED, ...extra });
  return p;
}

onFakeClock();

describe("save panel", () => {
  it.each([
    { what: "a recording not stopped", phase: "recording" as const, view: VIEW },
    { what: "no save view", phase: "stopped" as const, view: null },
    { what: "no steps", phase: "stopped" as const, view: { ...VIEW, steps: 0 } },
  ])("is hidden with $what", async ({ phase, view }) => {
    await open({ save_state: view }, { phase });
    expect(document.querySelector(".qm-save")).toBeNull();
  });

  it("hides the library select with one place and uses it; with none it sends nulls", async () => {
    await open({ libraries_view: [lib("local"), lib("folder", false), lib("server", true, true)] });
    expect(selects()).toHaveLength(1);
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("save_to_library")).toEqual([{ library: "local", collection: null }]);
    shell.emit("library://changed", null);
    shell.answer = (name) => (name === "libraries_view" ? [] : name === "save_to_library" ? SAVED : name === "save_state" ? VIEW : null);
    shell.emit("library://changed", null);
    await advance();
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("save_to_library")[1]).toEqual({ library: null, collection: null });
  });

  it("moves the place to the first one left when its library is turned off", async () => {
    await open({ libraries_view: [lib("local"), lib("folder", true, false, ["Plans"])] });
    expect(selects()).toHaveLength(2);
    fireEvent.change(selects()[0], { target: { value: "folder" } });
    fireEvent.change(selects()[1], { target: { value: "Plans" } });
    await advance();
    shell.answer = (name) => (name === "libraries_view" ? [lib("local", false), lib("folder", true, false, ["Plans"])] : name === "save_to_library" ? SAVED : VIEW);
    shell.emit("library://changed", null);
    await advance();
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("save_to_library")).toEqual([{ library: "folder", collection: "Plans" }]);
    shell.answer = (name) => (name === "libraries_view" ? [lib("local")] : name === "save_to_library" ? SAVED : VIEW);
    shell.emit("library://changed", null);
    await advance();
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("save_to_library")[1]).toEqual({ library: "local", collection: null });
  });

  it("sends a new collection typed in the field; Escape and an empty name go back", async () => {
    await open({ libraries_view: [lib("local", true, false, ["Plans"])] });
    const collection = () => selects()[0];
    fireEvent.change(collection(), { target: { value: "\u0000new" } });
    await advance();
    const field = () => screen.getByRole("textbox", { name: "Collection name" }) as HTMLInputElement;
    fireEvent.keyDown(field(), { key: "Escape" });
    await advance();
    expect(collection().value).toBe("\u0000none");
    fireEvent.change(collection(), { target: { value: "\u0000new" } });
    await advance();
    fireEvent.input(field(), { target: { value: "   " } });
    fireEvent.blur(field());
    await advance();
    expect(collection().value).toBe("\u0000none");
    fireEvent.change(collection(), { target: { value: "\u0000new" } });
    await advance();
    fireEvent.input(field(), { target: { value: "x".repeat(70) } });
    expect(field().value).toHaveLength(64);
    fireEvent.input(field(), { target: { value: "  Team   docs " } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await advance();
    expect([...collection().options].map((o) => o.textContent)).toEqual(["No collection", "Plans", "Team docs", "New collection…"]);
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("save_to_library")).toEqual([{ library: "local", collection: "Team docs" }]);
  });

  it("saves a title typed just before pressing Save, after its answer", async () => {
    const named = deferred();
    const p = await open({ name_guide: () => named.promise });
    const title = document.querySelector<HTMLInputElement>(".qm-save__title")!;
    fireEvent.focus(title);
    fireEvent.input(title, { target: { value: "Pay an invoice" } });
    fireEvent.blur(title);
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("name_guide")).toEqual([{ title: "Pay an invoice" }]);
    expect(calls("save_to_library")).toEqual([]);
    expect(button("Saving…").disabled).toBe(true);
    expect(p.onSaving).toHaveBeenLastCalledWith(true);
    named.resolve({ ...VIEW, title: "Pay an invoice" });
    await advance();
    expect(calls("save_to_library")).toHaveLength(1);
    expect(screen.getByText("Saved to your library")).toBeTruthy();
    expect(p.onSaving).toHaveBeenLastCalledWith(false);
  });

  // A title typed and never left reaches the recording as the steps' names
  // do, within a second of steady typing: a kill loses no more than that.
  it("sends a title typed and not left once typing rests, and within a second of steady typing", async () => {
    await open({ name_guide: (args: { title: string }) => ({ ...VIEW, title: args.title }) });
    const title = document.querySelector<HTMLInputElement>(".qm-save__title")!;
    title.focus();
    fireEvent.input(title, { target: { value: "Pay" } });
    await advance(399);
    expect(calls("name_guide")).toEqual([]);
    await advance(1);
    expect(calls("name_guide")).toEqual([{ title: "Pay" }]);
    for (const typed of ["Pay a", "Pay an", "Pay an in", "Pay an invo"]) {
      fireEvent.input(title, { target: { value: typed } });
      await advance(300);
    }
    // Keys 300 ms apart never rest; the first unsent one waited 1000 ms.
    expect(calls("name_guide")).toEqual([{ title: "Pay" }, { title: "Pay an invo" }]);
    fireEvent.input(title, { target: { value: "Pay an invoice" } });
    fireEvent.keyDown(title, { key: "Enter" });
    await advance();
    expect(calls("name_guide").at(-1)).toEqual({ title: "Pay an invoice" });
    expect(calls("name_guide")).toHaveLength(3);
  });

  it("keeps the saved notice until the session leaves idle", async () => {
    await open();
    fireEvent.click(button("Save to library"));
    await advance();
    expect(screen.getByText(`${VIEW.title} · 3 steps`)).toBeTruthy();
    shell.emit("session://state", reviewView({ phase: "idle" }));
    await advance();
    expect(screen.getByText("Saved to your library")).toBeTruthy();
    fireEvent.click(button("Open Library"));
    await advance();
    expect(shell.invoked.slice(-2).map((c) => c.name)).toEqual(["open_library", "close_review"]);
    shell.emit("session://state", reviewView({ phase: "recording" }));
    await advance();
    expect(screen.queryByText("Saved to your library")).toBeNull();
  });

  it("counts an edit written back as saved even when the Library window does not open", async () => {
    await open({
      save_state: { ...VIEW, editing: true },
      save_to_library: { ...SAVED, edited: true },
      open_library: new Refusal("the command open_library has no body in this build yet"),
    });
    fireEvent.click(button("Save changes"));
    await advance();
    expect(shell.invoked.slice(-2).map((c) => c.name)).toEqual(["open_library", "close_review"]);
    expect(screen.queryByText("This guide could not be saved. Try again.")).toBeNull();
  });

  it("writes an edited guide back, opens the Library and hides review without a notice", async () => {
    await open({ save_state: { ...VIEW, editing: true }, save_to_library: { ...SAVED, edited: true }, libraries_view: [lib("local"), lib("folder")] });
    expect(selects()).toEqual([]);
    expect(screen.queryByRole("button", { name: "Add to a guide" })).toBeNull();
    fireEvent.click(button("Save changes"));
    await advance();
    expect(shell.invoked.slice(-3).map((c) => c.name)).toEqual(["save_to_library", "open_library", "close_review"]);
    expect(screen.queryByText("Saved to your library")).toBeNull();
    expect(button("Saving…").disabled).toBe(true);
    shell.emit("session://state", reviewView({ phase: "idle" }));
    await advance();
    expect(screen.queryByText("Saving…")).toBeNull();
  });

  it.each([
    { kind: "nothingToSave", words: "There is no finished recording to save." },
    { kind: "recordingOnHand", words: "There is no finished recording to save." },
    { kind: "changesOnHand", words: "There is no finished recording to save." },
    { kind: "noSuchGuide", words: "That guide is no longer in your library." },
    { kind: "libraryAway", words: "Your library is in a folder that is not connected. Connect it, then save again." },
    { kind: "notSaved", words: "This guide could not be saved. Try again." },
    { kind: "diskFull", words: "This guide could not be saved: this PC is out of space. Free some space, then try again." },
    { kind: "something else", words: "This guide could not be saved. Try again." },
  ])("words the refusal $kind and reads again", async ({ kind, words }) => {
    const p = await open({ save_to_library: new Refusal(kind) });
    fireEvent.click(button("Save to library"));
    await advance();
    expect(failure()).toBe(words);
    expect(p.onRefused).toHaveBeenCalledTimes(1);
    expect(calls("save_state")).toHaveLength(2);
    expect(button("Save to library").disabled).toBe(false);
  });

  it("shows a refused title or zoom in the review's problem line, and the steps without zoom when it is off", async () => {
    const p = await open({ name_guide: new Refusal("uploaded"), set_guide_zoom: { ...VIEW, zoomEnabled: false } });
    const title = document.querySelector<HTMLInputElement>(".qm-save__title")!;
    fireEvent.focus(title);
    fireEvent.input(title, { target: { value: "Other" } });
    fireEvent.blur(title);
    await advance();
    expect(p.onProblem).toHaveBeenCalledWith("This recording is in Quellmark now. Edit the guide there.");
    expect(p.onZoomShown).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole("switch", { name: "Zoom effect" }));
    await advance();
    expect(calls("set_guide_zoom")).toEqual([{ enabled: false }]);
    expect(p.onZoomShown).toHaveBeenLastCalledWith(false);
  });

  it("adds to a guide: loading, newest first, search, both empty states, double click and Escape", async () => {
    const listed = deferred();
    await open({
      libraries_view: [lib("local"), lib("folder")],
      library_guides: () => listed.promise,
      add_to_library_guide: { ...SAVED, title: "Invoices", steps: 3 },
    });
    fireEvent.click(button("Add to a guide"));
    await advance();
    expect(screen.getByText("Loading guides…")).toBeTruthy();
    listed.resolve([
      guide("1".repeat(32), "Old invoices", 100),
      guide("2".repeat(32), "Invoices", 300, { library: "folder" }),
      guide("3".repeat(32), "", 0, { unreadable: true }),
      guide("4".repeat(32), "Travel", 200),
    ]);
    await advance();
    expect(screen.getByText("The 3 steps are appended to the selected guide. Title and Zoom effect are preserved.")).toBeTruthy();
    expect(rows()).toEqual(["Invoices", "Travel", "Old invoices"]);
    expect(document.querySelector(".qm-save__guide-line")?.textContent).toMatch(/^2 steps · .+ · Team$/);
    const search = screen.getByRole("searchbox", { name: "Search guides" });
    fireEvent.input(search, { target: { value: "  INVOICE " } });
    await advance();
    expect(rows()).toEqual(["Invoices", "Old invoices"]);
    fireEvent.input(search, { target: { value: "zzz" } });
    await advance();
    expect(screen.getByText("No guide has that name.")).toBeTruthy();
    fireEvent.input(search, { target: { value: "" } });
    await advance();
    expect(button("Add").disabled).toBe(true);
    fireEvent.keyDown(document, { key: "Escape" });
    await advance();
    expect(rows()).toEqual([]);

    shell.answer = (name) => (name === "library_guides" ? [] : null);
    fireEvent.click(button("Add to a guide"));
    await advance();
    expect(screen.getByText("Your library has no guides yet.")).toBeTruthy();
    expect(screen.queryByRole("searchbox")).toBeNull();
    fireEvent.click(button("Cancel"));
    await advance();

    shell.answer = (name) =>
      name === "library_guides" ? [guide("2".repeat(32), "Invoices", 300, { library: "folder" })] : name === "add_to_library_guide" ? { ...SAVED, title: "Invoices", steps: 3 } : null;
    fireEvent.click(button("Add to a guide"));
    await advance();
    fireEvent.dblClick(document.querySelector(".qm-save__guide")!);
    await advance();
    expect(calls("add_to_library_guide")).toEqual([{ library: "folder", id: "2".repeat(32) }]);
    expect(screen.getByText("Added to a guide")).toBeTruthy();
  });
});
