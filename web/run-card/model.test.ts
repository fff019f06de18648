import { describe, expect, it } from "vitest";

import { runStartLine } from "../shared/run-start-line";
import { runCard } from "./test-cards";
import { cardModel, contentKey, dockStatus, problemText, quotedParts, wholeWordAt } from "./model";

describe("card model", () => {
  it.each([
    ["looking", runCard({ phase: "looking" }), "Looking for this step’s element…", null, "Next"],
    ["not found", runCard({ phase: "notFound" }), "Couldn't find this step's element here.", "Point out the right element", "Skip"],
    ["not found while picking", runCard({ phase: "notFound", picking: true }), "Click the element this step should use. If it only appears after another click, such as on a menu or a tab, make that click first.", "Cancel", "Skip"],
    ["closed", runCard({ phase: "closed" }), "Mail is not open.", "Open Mail", "Skip"],
    ["away", runCard({ phase: "away" }), "Mail is behind another app.", "Switch to Mail", "Skip"],
    ["told with keys", runCard({ phase: "told", keys: ["Ctrl", "S"] }), "Press these keys, then press “Next”.", "Next", "Next"],
    ["told without a screenshot", runCard({ phase: "told" }), "Do this step, then press “Next”.", "Next", "Next"],
    ["showing a named reveal", runCard({ reveal: "File" }), "First, click “File”.", null, "Next"],
    ["showing an empty reveal", runCard({ reveal: "" }), "First, click the control in the ring.", null, "Next"],
    ["already done", runCard({ phase: "waiting", already: true }), "This is already done. To move on, press “Next”.", "Next", "Next"],
  ])("words the %s phase", (_, card, note, action, next) => {
    const model = cardModel(card)!;
    expect(model.note?.text ?? null).toBe(note);
    expect(model.action?.label ?? null).toBe(action);
    expect(model.next).toBe(next);
    expect(model.eyebrow).toBe("Step 2 of 5");
  });

  it("has no body while loading, done or with a problem, and words problems by kind", () => {
    for (const phase of ["loading", "done", "problem"] as const) expect(cardModel(runCard({ phase }))).toBeNull();
    expect(problemText("unreadable")).toBe("The steps could not be read. Open the link again.");
    expect(problemText(null)).toBe("Could not reach Quellmark. Open the link again.");
    expect(problemText("keyRefused")).toBe("Could not reach Quellmark. Open the link again.");
  });

  it("tells an absent reveal from an empty one, and pauses the eyebrow", () => {
    expect(contentKey(runCard({ reveal: null }))).not.toBe(contentKey(runCard({ reveal: "" })));
    expect(contentKey(runCard({ keysHeld: ["Ctrl"] }))).toBe(contentKey(runCard()));
    expect(cardModel(runCard({ paused: true }))!.eyebrow).toBe("Paused · Step 2 of 5");
  });

  it("shows the compact step line in the dock while the card is hidden", () => {
    expect(dockStatus(runCard({ phase: "loading" }), false)).toEqual({ l1: "Getting the steps…", l2: "", compact: false });
    expect(dockStatus(runCard(), true)).toEqual({ l1: "Step 2 · Click Send", l2: "", compact: true });
    expect(dockStatus(runCard({ paused: true }), true)).toEqual({ l1: "Paused", l2: "Step 2 · Click Send", compact: true });
    expect(dockStatus(runCard({ step: null }), true)).toEqual({ l1: "", l2: "", compact: false });
  });
});

describe("texts", () => {
  it.each([
    ["a whole word", "Open Mail now", 5],
    ["inside another word", "Open Mailbox", -1],
    ["after a letter", "eMail", -1],
    ["the second, whole, mention", "Mailbox in Mail", 11],
    ["beside punctuation", "(Mail)", 1],
    ["beside a digit", "Mail2", -1],
  ])("finds the app's name as %s", (_, text, at) => {
    expect(wholeWordAt(text, "Mail")).toBe(at);
  });

  it("bolds the quoted parts of an info text", () => {
    expect(quotedParts("press “Next” or «Skip»")).toEqual([
      { text: "press ", bold: false },
      { text: "“Next”", bold: true },
      { text: " or ", bold: false },
      { text: "«Skip»", bold: true },
    ]);
  });

  it.each([
    ["started", null],
    ["recording", "Finish the recording to run this guide."],
    ["running", "A guide is already running."],
    ["unsupported", "Running a guide works on a Mac for now."],
    ["notRunnable", "This guide has no steps to run."],
    ["noSuchGuide", "That guide is no longer in the library."],
    ["recordedElsewhere", "This guide was recorded on another system, so it runs only there."],
    ["gone", "That guide could not be run. Try again."],
    ["failed", "That guide could not be run. Try again."],
    ["notAllowed", "That guide could not be run. Try again."],
  ] as const)("gives the start line for %s", (outcome, line) => {
    expect(runStartLine(outcome)).toBe(line);
  });

  it("names the pressed button in the accessibility line", () => {
    expect(runStartLine("accessibility")).toContain("“Run”");
    expect(runStartLine("accessibility", "Start")).toContain("“Start”");
  });
});
