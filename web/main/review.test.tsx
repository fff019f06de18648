import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { Refusal, advance, calls, deferred, onFakeClock, openPage } from "../shared/page-test-kit";
import type { DraftStep } from "./records";
import { Review, listPicture } from "./review";
import { draft, renumbered, reviewView } from "./review-test-kit";

const items = () => [...document.querySelectorAll<HTMLElement>(".qm-review__item")];
const seqs = () => items().map((i) => Number(i.dataset.seq));
const selectedSeq = () => Number(document.querySelector<HTMLElement>('.qm-review__item[aria-selected="true"]')?.dataset.seq);
const focusedSeq = () => Number((document.activeElement as HTMLElement | null)?.dataset?.seq);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const problem = () => document.querySelector(".qm-review__problem")?.textContent ?? null;
const status = () => document.querySelector(".qm-review__status")?.textContent ?? null;
const nameField = () => document.querySelector<HTMLInputElement>(".qm-review__name")!;
const confirm = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

async function open(steps: DraftStep[], extra: Record<string, unknown> = {}, view = reviewView({ stepCount: steps.length })) {
  await openPage(<Review />, { session_state: view, session_steps: steps, libraries_view: [], ...extra });
}

function key(element: Element, k: string, alt = false) {
  fireEvent.keyDown(element, { key: k, altKey: alt });
}

onFakeClock();

describe("review editing, one edit at a time", () => {
  it("ignores a second delete while the first is awaited", async () => {
    const removed = deferred();
    await open([draft(0), draft(1), draft(2)], { remove_step: () => removed.promise });
    key(items()[0], "Delete");
    expect(screen.getByRole("alertdialog", { name: "Delete this step?" })).toBeTruthy();
    confirm("Delete");
    await advance();
    expect(calls("remove_step")).toEqual([{ index: 0 }]);
    key(items()[1], "Delete");
    key(items()[1], "ArrowDown", true);
    fireEvent.click(button("Delete step"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await advance();
    expect(calls("remove_step")).toHaveLength(1);
    expect(calls("move_step")).toEqual([]);
    removed.resolve(renumbered([draft(1), draft(2)]));
    await advance();
    expect(seqs()).toEqual([1, 2]);
  });

  it.each([
    {
      what: "removing the last step selects the one before it",
      pick: 2,
      act: () => {
        key(items()[2], "Backspace");
        confirm("Delete");
      },
      command: "remove_step",
      args: { index: 2 },
      answer: [draft(0), draft(1)],
      selected: 1,
    },
    {
      what: "merging selects the merged step",
      pick: 0,
      act: () => {
        fireEvent.click(button("Merge with the next step"));
        expect(screen.getByRole("alertdialog", { name: "Merge with the next step?" })).toBeTruthy();
        confirm("Merge");
      },
      command: "merge_step",
      args: { index: 0 },
      answer: [draft(0), draft(2, 1)],
      selected: 0,
    },
    {
      what: "moving selects the moved step at its new place",
      pick: 0,
      act: () => key(items()[0], "ArrowDown", true),
      command: "move_step",
      args: { from: 0, to: 1 },
      answer: renumbered([draft(1), draft(0), draft(2)]),
      selected: 0,
    },
  ])("$what", async ({ pick, act, command, args, answer, selected }) => {
    await open([draft(0), draft(1), draft(2)], { [command]: answer });
    fireEvent.click(items()[pick]);
    await advance();
    act();
    await advance();
    expect(calls(command)).toEqual([args]);
    expect(selectedSeq()).toBe(selected);
    expect(focusedSeq()).toBe(selected);
  });

  it("says above a picture blurred whole that its text could not be read, and only there", async () => {
    await open([{ ...draft(0), textUnread: true }, draft(1)]);
    fireEvent.click(items()[0]);
    await advance();
    const note = () => document.querySelector(".qm-review__editor .qm-review__unread")?.textContent ?? null;
    expect(note()).toBe("The text on this screenshot could not be read, so it was blurred whole.");
    expect(button("Blur an area").disabled).toBe(false);
    fireEvent.click(items()[1]);
    await advance();
    expect(note()).toBeNull();
  });

  it("offers no merge on the last step", async () => {
    await open([draft(0), draft(1)]);
    fireEvent.click(items()[1]);
    await advance();
    expect(screen.queryByRole("button", { name: "Merge with the next step" })).toBeNull();
  });

  it.each([
    { kind: "noSuchStep", words: "That step is no longer part of this recording." },
    { kind: "frameNotDeleted", words: "That step could not be deleted, because its screenshot would not go. It is still here." },
    { kind: "nothingToEdit", words: "There is no finished recording to edit." },
    { kind: "uploaded", words: "This recording is in Quellmark now. Edit the guide there." },
    { kind: "noSuchBox", words: "That box is no longer on this screenshot." },
    { kind: "tooManyBoxes", words: "This screenshot has as many boxes as it can take." },
    { kind: "frameNotCovered", words: "The screenshot could not be changed. It is as it was." },
    { kind: "noText", words: "No text could be read under that box." },
    { kind: "tooMany", words: "This step has as many as it can take." },
    { kind: "linkNotAllowed", words: "A link has to start with https://, http:// or mailto:." },
    { kind: "noTitle", words: "A step needs a title." },
    { kind: "invalid args `index` for command `remove_step`", words: "That edit did not go through." },
  ])("shows the words of $kind and keeps the list", async ({ kind, words }) => {
    await open([draft(0), draft(1)], { remove_step: new Refusal(kind) });
    key(items()[0], "Delete");
    confirm("Delete");
    await advance();
    expect(problem()).toBe(words);
    expect(seqs()).toEqual([0, 1]);
  });

  it("sends a name left during a pending cover after that cover, and the field keeps the text throughout", async () => {
    const covered = deferred();
    const renamed = deferred();
    const steps = [draft(0), draft(1, 1, { boxes: [{ x: 10, y: 10, width: 20, height: 10 }] })];
    await open(steps, { cover_step: () => covered.promise, rename_step: () => renamed.promise });
    fireEvent.click(items()[1]);
    await advance();
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("Blur this area on every step"));
    await advance();
    expect(calls("cover_step")).toEqual([{ url: steps[0].frame.url, area: steps[1].frame.boxes[0] }]);

    const field = nameField();
    fireEvent.focus(field);
    fireEvent.input(field, { target: { value: "Open  the menu " } });
    fireEvent.blur(field);
    await advance();
    expect(calls("rename_step")).toEqual([]);
    expect(nameField().value).toBe("Open  the menu ");

    covered.resolve([draft(0, 0, { url: "http://qmframe.localhost/new" }), steps[1]]);
    await advance();
    expect(calls("rename_step")).toEqual([{ index: 1, name: "Open the menu" }]);
    expect(nameField().value).toBe("Open  the menu ");

    renamed.resolve([draft(0), draft(1, 1, { nameOverride: "Open the menu" })]);
    await advance();
    expect(nameField().value).toBe("Open the menu");
  });

  it("never overwrites a field being typed in with an answer", async () => {
    const covered = deferred();
    const steps = [draft(0), draft(1, 1, { boxes: [{ x: 10, y: 10, width: 20, height: 10 }] })];
    await open(steps, { cover_step: () => covered.promise });
    fireEvent.click(items()[1]);
    await advance();
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("Blur this area on every step"));
    const field = nameField();
    fireEvent.focus(field);
    fireEvent.input(field, { target: { value: "Half typed" } });
    covered.resolve([draft(0), draft(1, 1, { title: "Another title" })]);
    await advance();
    expect(nameField().value).toBe("Half typed");
  });
});

describe("the cover and zoom queue", () => {
  const boxed = (seq: number, url?: string) => draft(seq, seq, { boxes: [{ x: 5, y: 5, width: 10, height: 10 }], ...(url ? { url } : {}) });

  async function coverFirstFromSecond(extra: Record<string, unknown>) {
    await open([boxed(0), boxed(1)], extra);
    fireEvent.click(items()[1]);
    await advance();
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("Blur this area on every step"));
    await advance();
    fireEvent.click(items()[0]);
    await advance();
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("Remove the blur"));
    await advance();
  }

  it("drops an uncover behind a cover that gave its step a new picture", async () => {
    const covered = deferred();
    await coverFirstFromSecond({ cover_step: () => covered.promise });
    expect(calls("uncover_step")).toEqual([]);
    covered.resolve([boxed(0, "http://qmframe.localhost/changed"), boxed(1)]);
    await advance();
    expect(calls("uncover_step")).toEqual([]);
    expect(problem()).toBe("That box is no longer on this screenshot.");
  });

  it("runs the uncover behind a refused cover", async () => {
    const covered = deferred();
    await coverFirstFromSecond({ cover_step: () => covered.promise, uncover_step: [draft(0), boxed(1)] });
    covered.reject("frameNotCovered");
    await advance();
    expect(calls("uncover_step")).toEqual([{ url: boxed(0).frame.url, at: 0 }]);
  });

  it("counts the progress of a cover on every step and drops a step removed meanwhile", async () => {
    const first = deferred();
    await open([boxed(0), boxed(1), boxed(2)], {
      cover_step: () => first.promise,
      save_state: { title: "Recording", zoomEnabled: true, steps: 3, editing: false },
    });
    fireEvent.click(items()[1]);
    await advance();
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("Blur this area on every step"));
    await advance();
    expect(status()).toBe("Blurring 0 of 2");
    expect(button("Save to library").disabled).toBe(true);
    first.resolve(renumbered([boxed(0), boxed(1)]));
    await advance();
    expect(calls("cover_step")).toHaveLength(1);
    expect(problem()).toBe("That step is no longer part of this recording.");
    expect(status()).toBeNull();
    expect(button("Save to library").disabled).toBe(false);
  });

  it("covers each place a search finds, and says when it finds none", async () => {
    const found = deferred();
    await open([boxed(0), boxed(1), boxed(2)], {
      find_text_everywhere: () => found.promise,
      cover_step: (args: { url: string }) => [boxed(0), boxed(1), boxed(2)].map((s) => (s.frame.url === args.url ? { ...s } : s)),
    });
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("This text on every step"));
    await advance();
    expect(calls("find_text_everywhere")).toEqual([{ url: boxed(0).frame.url, at: 0 }]);
    expect(status()).toBe("Finding this text…");
    expect(button("This text on every step").title).toBe("Blur this text wherever it appears in the recording");
    const a = { x: 1, y: 2, width: 3, height: 4 };
    const b = { x: 5, y: 6, width: 7, height: 8 };
    found.resolve([
      { seq: 1, area: a },
      { seq: 2, area: b },
    ]);
    await advance();
    expect(calls("cover_step")).toEqual([
      { url: boxed(1).frame.url, area: a },
      { url: boxed(2).frame.url, area: b },
    ]);

    shell.answer = (name) => (name === "find_text_everywhere" ? [] : null);
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("Blurred area 1"));
    fireEvent.click(button("This text on every step"));
    await advance();
    expect(status()).toBe("That text is nowhere else to cover.");
  });

  it("sends a drawn box of at least 4 pixels in percent of the shown picture", async () => {
    await open([draft(0)], { cover_step: [draft(0)] });
    const place = document.querySelector<HTMLElement>(".qm-review__place")!;
    place.getBoundingClientRect = () => ({ left: 100, top: 50, width: 400, height: 250, right: 500, bottom: 300, x: 100, y: 50, toJSON() {} }) as DOMRect;
    fireEvent.click(button("Blur an area"));
    const draw = () => document.querySelector<HTMLElement>(".qm-review__draw")!;
    fireEvent.mouseDown(draw(), { button: 0, clientX: 110, clientY: 60 });
    fireEvent.mouseUp(place, { clientX: 112, clientY: 160 });
    await advance();
    expect(calls("cover_step")).toEqual([]);
    fireEvent.mouseDown(draw(), { button: 0, clientX: 110, clientY: 60 });
    fireEvent.mouseMove(place, { clientX: 150, clientY: 90 });
    fireEvent.mouseUp(place, { clientX: 210, clientY: 110 });
    await advance();
    expect(calls("cover_step")).toEqual([{ url: draft(0).frame.url, area: { x: 2.5, y: 4, width: 25, height: 20 } }]);
  });

  it("draws and moves boxes from the keyboard too", async () => {
    const boxed0 = draft(0, 0, { boxes: [{ x: 5, y: 5, width: 10, height: 10 }] });
    await open([boxed0], { cover_step: [boxed0], reshape_box: [boxed0] });
    fireEvent.click(button("Blur an area"));
    fireEvent.keyDown(button("Draw here: drag over the screenshot, or press Enter for a box in the middle."), { key: "Enter" });
    await advance();
    expect(calls("cover_step")).toEqual([{ url: boxed0.frame.url, area: { x: 40, y: 40, width: 20, height: 20 } }]);
    const box = button("Blurred area 1");
    fireEvent.keyDown(box, { key: "ArrowRight" });
    fireEvent.keyDown(box, { key: "ArrowRight" });
    fireEvent.keyDown(box, { key: "ArrowDown", shiftKey: true });
    await advance();
    expect(calls("reshape_box")).toEqual([]);
    fireEvent.keyDown(box, { key: "Enter" });
    await advance();
    expect(calls("reshape_box")).toEqual([{ url: boxed0.frame.url, at: 0, area: { x: 7, y: 5, width: 10, height: 11 } }]);
  });

  it("removes the zoom, shows the queued zoom meanwhile, and a save waits for it", async () => {
    const zoomed = deferred();
    const zooming = draft(0, 0, { zoom: true, zoomRegion: { x: 10, y: 10, width: 50, height: 50 } });
    await open([zooming], {
      zoom_step: () => zoomed.promise,
      save_state: { title: "Recording", zoomEnabled: true, steps: 1, editing: false },
      save_to_library: { library: "local", id: "a".repeat(32), title: "Recording", steps: 1, edited: false },
    });
    expect(document.querySelector("[data-zoom]")).not.toBeNull();
    fireEvent.click(button("Remove the zoom"));
    await advance();
    expect(calls("zoom_step")).toEqual([{ url: zooming.frame.url, area: null }]);
    expect(document.querySelector("[data-zoom]")).toBeNull();
    fireEvent.click(button("Save to library"));
    await advance();
    expect(calls("save_to_library")).toEqual([]);
    zoomed.resolve([{ ...zooming, zoom: false }]);
    await advance();
    expect(calls("save_to_library")).toEqual([{ library: null, collection: null }]);
  });
});

describe("moves and keys", () => {
  it("moves with Alt and an arrow, nothing at the ends, and plain arrows only select", async () => {
    await open([draft(0), draft(1), draft(2)], { move_step: renumbered([draft(1), draft(0), draft(2)]) });
    key(items()[0], "ArrowUp", true);
    key(items()[2], "ArrowDown", true);
    await advance();
    expect(calls("move_step")).toEqual([]);
    key(items()[0], "ArrowDown");
    await advance();
    expect(selectedSeq()).toBe(1);
    expect(focusedSeq()).toBe(1);
    key(items()[1], "ArrowUp", true);
    await advance();
    expect(calls("move_step")).toEqual([{ from: 1, to: 0 }]);
  });

  it("deletes no step on Backspace inside a field", async () => {
    await open([draft(0), draft(1)]);
    key(nameField(), "Backspace");
    key(nameField(), "Delete");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  function listOfThree() {
    const list = document.querySelector<HTMLElement>(".qm-review__list")!;
    list.getBoundingClientRect = () => ({ left: 0, right: 200, top: 0, bottom: 150, width: 200, height: 150 }) as DOMRect;
    items().forEach((item, i) => {
      item.getBoundingClientRect = () => ({ left: 0, right: 200, top: i * 50, bottom: i * 50 + 50, width: 200, height: 50 }) as DOMRect;
    });
  }
  const dragged = () => document.querySelector(".qm-review__item[data-dragging]");
  // Sent as the web view sends them, with no rendering in between: a quick
  // tap's release comes before the page has drawn its press.
  const send = (target: EventTarget, type: string, init: PointerEventInit) =>
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, ...init }));
  const down = (item: Element) => send(item, "pointerdown", { button: 0, buttons: 1, clientX: 50, clientY: 25 });
  const moveTo = (x: number, y: number, buttons = 1) => send(document, "pointermove", { buttons, clientX: x, clientY: y });
  const up = (x: number, y: number) => send(document, "pointerup", { button: 0, buttons: 0, clientX: x, clientY: y });

  it.each([
    { what: "a drop past the third step", x: 50, y: 140, escape: false, sent: [{ from: 0, to: 2 }] },
    { what: "a drop outside the list's width", x: 400, y: 140, escape: false, sent: [] },
    { what: "Escape before the drop", x: 50, y: 140, escape: true, sent: [] },
    { what: "a drop where it started", x: 50, y: 30, escape: false, sent: [] },
  ])("drags a step: $what", async ({ x, y, escape, sent }) => {
    await open([draft(0), draft(1), draft(2)], { move_step: renumbered([draft(1), draft(2), draft(0)]) });
    listOfThree();
    down(items()[0]);
    await advance();
    moveTo(x, y);
    await advance();
    expect(dragged()?.getAttribute("data-seq")).toBe("0");
    if (escape) fireEvent.keyDown(document, { key: "Escape" });
    await advance();
    up(x, y);
    await advance();
    expect(calls("move_step")).toEqual(sent);
    expect(dragged()).toBeNull();
  });

  // A drag needs the button held and a move past the threshold; nothing
  // after the press leaves a step stuck to the pointer.
  it.each([
    { what: "a tap released at once", act: () => up(50, 25) },
    { what: "a click, then the wheel", act: () => (up(50, 25), document.dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 100, buttons: 0 })), moveTo(50, 120, 0)) },
    { what: "a press whose release was lost, then a move", act: () => moveTo(50, 120, 0) },
    { what: "a press that lost its capture", act: () => items()[0].dispatchEvent(new PointerEvent("lostpointercapture", { pointerId: 1 })) },
    { what: "a wobble under the threshold", act: () => (moveTo(51, 27), up(51, 27)) },
  ])("starts no drag on $what", async ({ act }) => {
    await open([draft(0), draft(1), draft(2)], { move_step: renumbered([draft(1), draft(2), draft(0)]) });
    listOfThree();
    down(items()[0]);
    act();
    await advance();
    moveTo(50, 140, 1);
    await advance();
    expect(dragged()).toBeNull();
    up(50, 140);
    await advance();
    expect(calls("move_step")).toEqual([]);
  });
});

describe("name and description fields", () => {
  it("collapses and trims, sends nothing unchanged, and holds 120 characters counted as code points", async () => {
    await open([draft(0)], { rename_step: [draft(0, 0, { nameOverride: "Open the menu" })], describe_step: [draft(0)] });
    const field = nameField();
    fireEvent.focus(field);
    fireEvent.input(field, { target: { value: "Click  step 0 " } });
    fireEvent.blur(field);
    const description = document.querySelector<HTMLTextAreaElement>(".qm-review__description")!;
    fireEvent.focus(description);
    fireEvent.blur(description);
    await advance();
    expect(calls("rename_step")).toEqual([]);
    expect(calls("describe_step")).toEqual([]);

    fireEvent.focus(field);
    fireEvent.input(field, { target: { value: "😀".repeat(121) } });
    expect([...nameField().value]).toHaveLength(120);
    fireEvent.input(field, { target: { value: "\u2003Open \n the   menu\u00a0" } });
    fireEvent.blur(field);
    await advance();
    expect(calls("rename_step")).toEqual([{ index: 0, name: "Open the menu" }]);
  });
});

describe("texts typed and not left yet", () => {
  it("are sent once typing rests, within a second of steady typing, and a cleared note stays", async () => {
    const notes = [{ kind: "tip" as const, text: "Old tip" }];
    await open([draft(0, 0, { notes })], {
      rename_step: [draft(0, 0, { nameOverride: "Open", notes })],
      describe_step: [draft(0, 0, { nameOverride: "Open", notes })],
      set_step_notes: [draft(0)],
    });
    const field = nameField();
    fireEvent.focus(field);
    fireEvent.input(field, { target: { value: "Open" } });
    await advance(399);
    expect(calls("rename_step")).toEqual([]);
    await advance(1);
    expect(calls("rename_step")).toEqual([{ index: 0, name: "Open" }]);
    expect(document.activeElement === field || nameField().value === "Open").toBe(true);

    // A key every 300 ms never rests; what is typed still goes within a second.
    const description = document.querySelector<HTMLTextAreaElement>(".qm-review__description")!;
    fireEvent.focus(description);
    for (let i = 1; i <= 4; i++) {
      fireEvent.input(description, { target: { value: "Then".slice(0, i) } });
      await advance(300);
    }
    expect(calls("describe_step")).toEqual([{ index: 0, text: "Then" }]);

    const note = screen.getByLabelText("Note 1") as HTMLInputElement;
    fireEvent.focus(note);
    fireEvent.input(note, { target: { value: "" } });
    await advance(2000);
    expect(calls("set_step_notes")).toEqual([]);
    expect(screen.getByLabelText("Note 1")).toBeTruthy();
  });
});

describe("session events", () => {
  it("places a step event at its index, or after the end", async () => {
    await open([draft(0), draft(1)]);
    const { nameOverride: _n, descriptionOverride: _d, notes: _o, after: _a, annotations: _x, ...captured } = draft(5, 1);
    shell.emit("session://step", { step: captured });
    await advance();
    expect(seqs()).toEqual([0, 5]);
    const { nameOverride: _n2, descriptionOverride: _d2, notes: _o2, after: _a2, annotations: _x2, ...later } = draft(6, 9);
    shell.emit("session://step", { step: later });
    await advance();
    expect(seqs()).toEqual([0, 5, 6]);
  });

  it("reads the steps again on a state event, or empties the list", async () => {
    await open([draft(0), draft(1)]);
    expect(calls("session_steps")).toHaveLength(1);
    shell.answer = (name) => (name === "session_steps" ? [draft(0)] : null);
    shell.emit("session://state", reviewView({ stepCount: 1 }));
    await advance();
    expect(calls("session_steps")).toHaveLength(2);
    expect(seqs()).toEqual([0]);
    shell.emit("session://state", reviewView({ phase: "idle" }));
    await advance();
    expect(seqs()).toEqual([]);
    expect(calls("session_steps")).toHaveLength(2);
  });

  // Without a tray host the end's words are shown nowhere else.
  it.each([
    { what: "ended by itself without steps", steps: [], fields: { endedBecause: "screenshotsFailing", droppedClicks: 3 }, line: "Screenshots could not be taken. 3 clicks could not be recorded" },
    { what: "full disk", steps: [draft(0)], fields: { endedBecause: "diskFull" }, line: "This PC is nearly out of space." },
    { what: "clicks lost, stopped by the user", steps: [draft(0)], fields: { droppedClicks: 1 }, line: "1 click could not be recorded" },
    { what: "nothing lost", steps: [draft(0)], fields: {}, line: null },
    { what: "a recapture's end", steps: [draft(0)], fields: { endedBecause: "recaptured" }, line: null },
  ])("names what was lost above the steps: $what", async ({ steps, fields, line }) => {
    await open(steps, {}, reviewView({ stepCount: steps.length, ...fields }));
    const notice = [...document.querySelectorAll(".qm-review__notices .qm-notice--warning")].map((n) => n.textContent);
    expect(notice).toEqual(line === null ? [] : [line]);
    if (steps.length === 0) expect(screen.getByText("This recording has no steps.")).toBeTruthy();
  });

  it("selects the step a review event names, and keeps the selection on null", async () => {
    await open([draft(0), draft(1), draft(2)]);
    shell.emit("session://review", { at: 2 });
    await advance();
    expect(selectedSeq()).toBe(2);
    shell.emit("session://review", { at: null });
    await advance();
    expect(selectedSeq()).toBe(2);
  });
});

describe("recapture, capture and text steps", () => {
  // The recapture as the recorder runs it: a single-step recording whose
  // capture is announced at index 0, then the stop, then the review event
  // naming the position of the step that took the old one's place.
  it("comes back on the recaptured step and says its markers are gone", async () => {
    const callout = { type: "callout" as const, id: "c1", number: 1, x: 20, y: 30, label: "" };
    let listed = [draft(0), draft(1, 1, { annotations: [callout] }), draft(2)];
    await open(listed, { session_steps: () => listed, recapture_step: { outcome: "started" } });
    fireEvent.click(items()[1]);
    await advance();
    fireEvent.click(button("Recapture"));
    await advance();
    expect(calls("recapture_step")).toEqual([{ index: 1 }]);
    shell.emit("session://state", reviewView({ phase: "recording", stepCount: 1, recapturing: 1 }));
    await advance();
    shell.emit("session://step", { step: { ...draft(7, 0), droppedClicks: 0 } });
    await advance();
    listed = renumbered([draft(0), draft(7), draft(2)]);
    shell.emit("session://state", reviewView({ stepCount: 3, recaptured: 7 }));
    shell.emit("session://review", { at: 1 });
    await advance();
    expect(seqs()).toEqual([0, 7, 2]);
    expect(selectedSeq()).toBe(7);
    expect(screen.getByText(/This step has a new screenshot\. The markers drawn on the old screenshot are not on the new one\./)).toBeTruthy();
  });

  it("offers keep and undo, and after a new title keep name or rename", async () => {
    await open([draft(0), draft(1)], { undo_recapture: [draft(0), draft(1)] }, reviewView({ stepCount: 2, recaptured: 1 }));
    expect(screen.getByText("This step has a new screenshot.")).toBeTruthy();
    fireEvent.click(button("Undo"));
    await advance();
    expect(calls("undo_recapture")).toEqual([{}]);
    expect(screen.queryByText("This step has a new screenshot.")).toBeNull();

    shell.answer = (name) =>
      name === "session_steps" ? [draft(0), draft(1, 1, { nameOverride: "Mine", title: "Click Open" })] : name === "keep_recapture" || name === "rename_step" ? [draft(0), draft(1)] : null;
    shell.emit("session://state", reviewView({ stepCount: 2, recaptured: 1 }));
    await advance();
    expect(screen.getByText("The new screenshot would name this step “Click Open”.")).toBeTruthy();
    fireEvent.click(button("Use the new name"));
    await advance();
    expect(calls("rename_step")).toEqual([{ index: 1, name: "" }]);
    shell.emit("session://state", reviewView({ stepCount: 2, recaptured: 1 }));
    await advance();
    fireEvent.click(button("Keep my name"));
    await advance();
    expect(calls("keep_recapture")).toEqual([{}]);
  });

  it("leaves a started capture to the native side and shows a refused one's message", async () => {
    await open([draft(0), draft(1)], { recapture_step: { outcome: "started", session: reviewView({ armed: true }) } });
    fireEvent.click(items()[1]);
    await advance();
    fireEvent.click(button("Recapture"));
    await advance();
    expect(calls("recapture_step")).toEqual([{ index: 1 }]);
    expect(problem()).toBeNull();
    shell.answer = (name) => (name === "record_step_here" ? { outcome: "refused", message: "Not enough room." } : null);
    fireEvent.click(button("Record a step before the first"));
    await advance();
    expect(calls("record_step_here")).toEqual([{ after: null, at: 0 }]);
    expect(problem()).toBe("Not enough room.");
  });

  it("sends a text step as one object with its limits", async () => {
    await open([draft(0, 0, { after: [{ seq: 9, title: "Old", description: null, link: null, notes: [] }] })], { add_text_step: [draft(0)] });
    fireEvent.click(button("Add a text step"));
    const form = screen.getByRole("group", { name: "Add a text step" });
    const [title, link, url] = [...form.querySelectorAll<HTMLInputElement>("input")];
    fireEvent.input(title, { target: { value: "  Check   it " } });
    fireEvent.input(url, { target: { value: " https://example.test/a " } });
    fireEvent.input(link, { target: { value: "x".repeat(130) } });
    fireEvent.click(button("Done"));
    await advance();
    expect(calls("add_text_step")).toEqual([
      { index: 0, at: 1, step: { title: "Check it", description: null, link: { label: "x".repeat(120), url: "https://example.test/a" }, notes: [] } },
    ]);
  });
});

describe("numbered callouts", () => {
  type Marks = { index: number; annotations: DraftStep["annotations"] };
  const callout = (x: number, y: number) => ({ type: "callout" as const, id: "c1", number: 1, x, y, label: "" });
  // The draft answers each annotation edit with the step carrying what was sent.
  async function openWithCallout(x = 30, y = 40) {
    await open([draft(0, 0, { annotations: [callout(x, y)] })], {
      set_step_annotations: ({ index, annotations }: Marks) => [draft(0, index, { annotations })],
    });
    const place = document.querySelector<HTMLElement>(".qm-review__place")!;
    place.getBoundingClientRect = () => ({ left: 0, top: 0, right: 800, bottom: 500, width: 800, height: 500 }) as DOMRect;
    return document.querySelector<HTMLButtonElement>('[data-callout="0"]')!;
  }
  const sent = () => (calls("set_step_annotations") as Marks[]).map((c) => c.annotations.map((a) => (a.type === "callout" ? [a.x, a.y] : null)));
  const send = (target: EventTarget, type: string, init: PointerEventInit) =>
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, ...init }));

  it("puts a new callout beside the step's click, not on it, and the next one beside that", async () => {
    await open([draft(0, 0, { clickX: 70, clickY: 2 })], {
      set_step_annotations: ({ index, annotations }: Marks) => [draft(0, index, { clickX: 70, clickY: 2, annotations })],
    });
    fireEvent.click(button("Add a numbered callout"));
    await advance();
    fireEvent.click(button("Add a numbered callout"));
    await advance();
    expect(sent()).toEqual([[[64, 8]], [[64, 8], [70, 8]]]);
  });

  it("drags a callout with the button held and sends where it was let go", async () => {
    const grip = await openWithCallout();
    const left = parseFloat(grip.style.left);
    send(grip, "pointerdown", { button: 0, buttons: 1, clientX: 240, clientY: 200 });
    send(document, "pointermove", { buttons: 1, clientX: 320, clientY: 250 });
    await advance();
    // The badge follows the pointer before anything is sent.
    expect(parseFloat(grip.style.left) - left).toBeCloseTo(10);
    expect(sent()).toEqual([]);
    send(document, "pointerup", { button: 0, buttons: 0, clientX: 320, clientY: 250 });
    await advance();
    expect(sent()).toEqual([[[40, 50]]]);
  });

  it("moves nothing on a tap, a release outside the page's knowledge, or Escape", async () => {
    const grip = await openWithCallout();
    send(grip, "pointerdown", { button: 0, buttons: 1, clientX: 240, clientY: 200 });
    send(document, "pointerup", { button: 0, buttons: 0, clientX: 240, clientY: 200 });
    send(grip, "pointerdown", { button: 0, buttons: 1, clientX: 240, clientY: 200 });
    send(document, "pointermove", { buttons: 0, clientX: 400, clientY: 300 });
    send(document, "pointerup", { button: 0, buttons: 0, clientX: 400, clientY: 300 });
    send(grip, "pointerdown", { button: 0, buttons: 1, clientX: 240, clientY: 200 });
    send(document, "pointermove", { buttons: 1, clientX: 400, clientY: 300 });
    fireEvent.keyDown(document, { key: "Escape" });
    send(document, "pointerup", { button: 0, buttons: 0, clientX: 400, clientY: 300 });
    await advance();
    expect(sent()).toEqual([]);
  });

  it("moves the chosen callout with the arrows, Shift for bigger steps, kept on the picture, and puts it with Enter", async () => {
    const grip = await openWithCallout(1, 40);
    fireEvent.click(grip);
    expect(grip.getAttribute("aria-pressed")).toBe("true");
    for (const k of ["ArrowLeft", "ArrowLeft", "ArrowRight"]) fireEvent.keyDown(grip, { key: k });
    fireEvent.keyDown(grip, { key: "ArrowDown", shiftKey: true });
    expect(sent()).toEqual([]);
    fireEvent.keyDown(grip, { key: "Enter" });
    await advance();
    expect(sent()).toEqual([[[1, 45]]]);
    fireEvent.keyDown(grip, { key: "ArrowUp" });
    fireEvent.keyDown(grip, { key: "Escape" });
    fireEvent.blur(grip);
    await advance();
    expect(sent()).toHaveLength(1);
  });
});

describe("recording notices", () => {
  it("shows a damaged recording with its reason and discards it, telling when screenshots stay", async () => {
    await open([], { discard_session: { session: reviewView({ phase: "idle" }), problem: "the recording's screenshots could not be deleted" } }, reviewView({ stepCount: 0, damaged: "newer" }));
    expect(screen.getByText("This recording could not be opened.")).toBeTruthy();
    expect(screen.getByText("It was made by a newer version of Quellmark Vorsel. You can discard it.")).toBeTruthy();
    fireEvent.click(button("Discard recording"));
    await advance(400);
    fireEvent.click(button("Press again to discard"));
    await advance();
    expect(calls("discard_session")).toEqual([{}]);
    expect(problem()).toBe("The recording is gone, but its screenshots are still on this computer.");
  });

  it("warns of unsaved changes and says when the folder cannot be shown", async () => {
    await open([draft(0)], { reveal_session_folder: false }, reviewView({ stepCount: 1, unsaved: true }));
    expect(screen.getByText("Recent changes could not be stored. They will be lost if Quellmark Vorsel quits now.")).toBeTruthy();
    fireEvent.click(button("Show folder"));
    await advance();
    expect(problem()).toBe("That folder could not be opened. It may already be gone.");
  });
});

describe("the list's pictures", () => {
  it.each([
    ["a recorded frame is asked for at the list's size", "http://qmframe.localhost/abc", "http://qmframe.localhost/abc?size=list"],
    ["a frame address with a query keeps it", "http://qmframe.localhost/abc?v=2", "http://qmframe.localhost/abc?v=2&size=list"],
    ["a library cover is asked for at the list's size", "http://qmlib.localhost/c0ffee", "http://qmlib.localhost/c0ffee?size=list"],
    ["a picture of another source is left as it is", "blob:http://localhost/1", "blob:http://localhost/1"],
  ])("%s", (_, url, shown) => {
    expect(listPicture(url)).toBe(shown);
  });
});
