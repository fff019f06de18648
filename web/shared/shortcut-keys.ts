// Shortcut keys as the pages take and show them: a key press read into the
// keys text the shortcut commands take, a keys text shown as key caps in
// the system's words, and a key step's title split into the same caps.

import deSteps from "../../contracts/words/de/steps.json";
import enSteps from "../../contracts/words/en/steps.json";
import esSteps from "../../contracts/words/es/steps.json";
import frSteps from "../../contracts/words/fr/steps.json";
import itSteps from "../../contracts/words/it/steps.json";
import { english_os_words, page_language, page_word, translated_os_words } from "../words";

export const MODIFIERS = ["Ctrl", "Alt", "Shift", "Cmd"] as const;
export type Modifier = (typeof MODIFIERS)[number];

// What one key-down in a capturing field comes to.
export type Captured =
  // Only modifiers so far: the field shows them and waits.
  | { kind: "held"; held: Modifier[] }
  // A key without Ctrl, Alt or the Cmd key (Shift alone is not enough).
  | { kind: "bare" }
  // A key no shortcut can use.
  | { kind: "other" }
  | { kind: "chord"; keys: string };

export interface KeyDown {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

const NAMED_CODES = new Set([
  "Space",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Minus",
  "Equal",
  "Comma",
  "Period",
  "Slash",
  "Semicolon",
  "Quote",
  "BracketLeft",
  "BracketRight",
  "Backslash",
  "Backquote",
]);

function keyOfCode(code: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F([1-9]|1[0-9]|20)$/.test(code)) return code;
  if (NAMED_CODES.has(code)) return code;
  return null;
}

function heldOf(event: KeyDown): Modifier[] {
  const held: Modifier[] = [];
  if (event.ctrlKey) held.push("Ctrl");
  if (event.altKey) held.push("Alt");
  if (event.shiftKey) held.push("Shift");
  if (event.metaKey) held.push("Cmd");
  return held;
}

export function captureKey(event: KeyDown): Captured {
  if (MODIFIER_KEYS.has(event.key)) {
    // The modifier pressed is held whether or not the event's flag says so yet.
    const held = new Set(heldOf(event));
    held.add(event.key === "Control" ? "Ctrl" : event.key === "Meta" ? "Cmd" : (event.key as Modifier));
    return { kind: "held", held: MODIFIERS.filter((m) => held.has(m)) };
  }
  const key = keyOfCode(event.code);
  if (key === null) return { kind: "other" };
  if (!event.ctrlKey && !event.altKey && !event.metaKey) return { kind: "bare" };
  return { kind: "chord", keys: [...heldOf(event), key].join("+") };
}

// ---------------------------------------------------------------- showing keys

interface SystemKeys {
  keys?: Record<string, unknown>;
  keysJoin?: unknown;
}

function systemKeys(): { names: Record<Modifier, string>; join: string } {
  const english = english_os_words as SystemKeys;
  const translated = translated_os_words(page_language) as SystemKeys | undefined;
  const name = (m: Modifier): string => {
    const own = translated?.keys?.[m];
    if (typeof own === "string") return own;
    const base = english.keys?.[m];
    return typeof base === "string" ? base : m;
  };
  const join = typeof translated?.keysJoin === "string" ? translated.keysJoin : typeof english.keysJoin === "string" ? english.keysJoin : "+";
  return { names: { Ctrl: name("Ctrl"), Alt: name("Alt"), Shift: name("Shift"), Cmd: name("Cmd") }, join };
}

const SYSTEM = systemKeys();

export function modifierName(modifier: Modifier): string {
  return SYSTEM.names[modifier];
}

export function keysJoin(): string {
  return SYSTEM.join;
}

const ARROWS: Record<string, string> = { ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→" };
const PUNCTUATION: Record<string, string> = {
  Minus: "-",
  Equal: "=",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Backquote: "`",
};

function capOf(part: string): string {
  if ((MODIFIERS as readonly string[]).includes(part)) return SYSTEM.names[part as Modifier];
  if (part === "Space") return page_word("shortcuts.space");
  return ARROWS[part] ?? PUNCTUATION[part] ?? part;
}

// The key caps of a keys text, one per part.
export function keyCaps(keys: string): string[] {
  return keys === "" ? [] : keys.split("+").map(capOf);
}

export function modifierCaps(held: readonly Modifier[]): string[] {
  return held.map((m) => SYSTEM.names[m]);
}

// The keys text as one line of the system's words.
export function keysText(keys: string): string {
  return keyCaps(keys).join(SYSTEM.join);
}

// ---------------------------------------------------------------- key steps

const PRESS_LEADS = [enSteps, deSteps, frSteps, esSteps, itSteps]
  .map((table) => (table as Record<string, string>)["steps.press"] ?? "")
  .map((text) => text.slice(0, Math.max(0, text.indexOf("{keys}"))))
  .filter((lead) => lead !== "")
  // The longest first, so one lead that begins another never cuts it short.
  .sort((a, b) => b.length - a.length);

const GLYPHS = ["⌃", "⌥", "⇧", "⌘"];

// A key step's title as key caps: the press words taken off, then split at
// "+" or, for a title written in glyphs, each leading glyph its own cap.
export function stepKeyCaps(title: string): string[] {
  let rest = title;
  const lead = PRESS_LEADS.find((l) => rest.startsWith(l));
  if (lead !== undefined) rest = rest.slice(lead.length);
  rest = rest.trim();
  if (rest === "") return [];
  const parts = rest.split("+");
  if (parts.length > 1) return parts.map((p) => p.trim()).filter((p) => p !== "");
  const caps: string[] = [];
  while (rest.length > 1 && GLYPHS.includes(rest[0])) {
    caps.push(rest[0]);
    rest = rest.slice(1);
  }
  caps.push(rest);
  return caps;
}
