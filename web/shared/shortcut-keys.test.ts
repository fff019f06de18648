import { describe, expect, it } from "vitest";

import { type KeyDown, captureKey, keyCaps, keysText, stepKeyCaps } from "./shortcut-keys";

const down = (code: string, key: string, held: string = ""): KeyDown => ({
  code,
  key,
  ctrlKey: held.includes("c"),
  altKey: held.includes("a"),
  shiftKey: held.includes("s"),
  metaKey: held.includes("m"),
});

describe("a key press in a capturing field", () => {
  it.each([
    { what: "Control alone is held", press: down("ControlLeft", "Control", "c"), got: { kind: "held", held: ["Ctrl"] } },
    { what: "Meta pressed while Alt is held", press: down("MetaLeft", "Meta", "a"), got: { kind: "held", held: ["Alt", "Cmd"] } },
    { what: "a letter with Ctrl and Alt", press: down("KeyK", "k", "ca"), got: { kind: "chord", keys: "Ctrl+Alt+K" } },
    { what: "every modifier in its order", press: down("Digit5", "%", "msac"), got: { kind: "chord", keys: "Ctrl+Alt+Shift+Cmd+5" } },
    { what: "a named key by its code", press: down("BracketLeft", "ü", "c"), got: { kind: "chord", keys: "Ctrl+BracketLeft" } },
    { what: "F20 is a key", press: down("F20", "F20", "a"), got: { kind: "chord", keys: "Alt+F20" } },
    { what: "Shift alone is not enough", press: down("KeyR", "R", "s"), got: { kind: "bare" } },
    { what: "F24 is no key", press: down("F24", "F24", "c"), got: { kind: "other" } },
    { what: "Enter is no key", press: down("Enter", "Enter", "c"), got: { kind: "other" } },
  ])("$what", ({ press, got }) => {
    expect(captureKey(press)).toEqual(got);
  });
});

describe("keys shown", () => {
  it.each([
    { what: "modifiers in the system's words", keys: "Ctrl+Alt+Shift+R", caps: ["Ctrl", "Alt", "Shift", "R"] },
    { what: "the Cmd key as this system names it", keys: "Cmd+Space", caps: ["Win", "Space"] },
    { what: "arrows and punctuation as their signs", keys: "Ctrl+ArrowUp+Backslash+Quote", caps: ["Ctrl", "↑", "\\", "'"] },
  ])("$what", ({ keys, caps }) => {
    expect(keyCaps(keys)).toEqual(caps);
  });

  it("joins the caps with the system's joiner", () => {
    expect(keysText("Ctrl+Alt+K")).toBe("Ctrl+Alt+K");
  });
});

describe("a key step's title", () => {
  it.each([
    { what: "English press words, split at plus", title: "Press Ctrl+Shift+S", caps: ["Ctrl", "Shift", "S"] },
    { what: "French press words", title: "Appuyez sur Ctrl+C", caps: ["Ctrl", "C"] },
    { what: "glyphs peeled off before the key", title: "Drücke ⌘⇧K", caps: ["⌘", "⇧", "K"] },
    { what: "a single key", title: "Premi Enter", caps: ["Enter"] },
  ])("$what", ({ title, caps }) => {
    expect(stepKeyCaps(title)).toEqual(caps);
  });
});
