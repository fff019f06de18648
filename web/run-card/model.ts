// What the run card shows, derived from the card the native side keeps:
// the body's texts per phase, the problem card, the dock's status lines and
// the key that decides whether the body is drawn again.

import type { CardPress } from "../commands/recorder";
import { page_word } from "../words";
import type { Box } from "./place";

export type RunPhase =
  | "loading"
  | "looking"
  | "showing"
  | "notFound"
  | "closed"
  | "away"
  | "absent"
  | "told"
  | "waiting"
  | "done"
  | "problem";

export interface CardArea {
  width: number;
  height: number;
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface RunCard {
  phase: RunPhase;
  guide: string;
  step: number | null;
  steps: number;
  title: string | null;
  description: string | null;
  app: string | null;
  typing: boolean;
  back: boolean;
  paused: boolean;
  shot: string | null;
  problem: string | null;
  target: Box | null;
  menu: Box | null;
  area: CardArea | null;
  already: boolean;
  appIcon: string | null;
  lookAlikes: Box[];
  picking: boolean;
  shotRect: Box | null;
  shotClick: [number, number] | null;
  reveal: string | null;
  keys: string[];
  keysHeld: string[];
  keysDone: boolean;
  // The window the ringed control lies in: the card keeps off it when there
  // is room beside it.
  window: Box | null;
}

export interface Note {
  kind: "note" | "info";
  text: string;
  explain?: string;
}

export interface Action {
  label: string;
  press: CardPress;
  explain?: string;
}

export interface CardModel {
  eyebrow: string;
  title: string;
  description: string;
  note: Note | null;
  action: Action | null;
  shot: string | null;
  shotRect: Box | null;
  shotClick: [number, number] | null;
  next: string;
  app: string | null;
  appIcon: string | null;
  keys: string[];
}

export function eyebrowOf(card: RunCard): string {
  const stepOf = page_word("panels.stepOf", { step: card.step ?? 0, steps: card.steps });
  return card.paused ? page_word("panels.pausedStepOf", { stepOf }) : stepOf;
}

const NO_BODY: ReadonlySet<RunPhase> = new Set(["loading", "done", "problem"]);

// The body's model, none for the phases without a body.
export function cardModel(card: RunCard): CardModel | null {
  if (NO_BODY.has(card.phase)) return null;
  const app = card.app ?? "";
  const nextWord = page_word("panels.next");
  const skipWord = page_word("panels.skip");
  const words = { app, next: nextWord, skip: skipWord };
  const hasLookAlikes = card.lookAlikes.length > 0;
  let note: Note | null = null;
  let action: Action | null = null;
  let next = nextWord;
  let shot = false;
  let keys = false;
  switch (card.phase) {
    case "looking":
      note = { kind: "note", text: page_word(hasLookAlikes ? "panels.lookAlikes" : "panels.looking") };
      break;
    case "notFound":
      next = skipWord;
      if (card.picking) {
        note = { kind: "info", text: page_word("panels.picking") };
        action = { label: page_word("common.cancel"), press: "pick" };
        break;
      }
      note = hasLookAlikes
        ? { kind: "note", text: page_word("panels.lookAlikes") }
        : { kind: "note", text: page_word("panels.notFound"), explain: page_word("panels.notFoundInfo", words) };
      if (!card.typing) {
        action = { label: page_word("panels.pick"), press: "pick", explain: page_word("panels.pickInfo", words) };
      }
      shot = true;
      break;
    case "closed":
      note = { kind: "note", text: page_word("panels.appClosed", words) };
      action = { label: page_word("panels.openApp", words), press: "open" };
      next = skipWord;
      break;
    case "away":
      note = { kind: "note", text: page_word("panels.appAway", words) };
      action = { label: page_word("panels.switchTo", words), press: "open" };
      next = skipWord;
      break;
    case "absent":
      note = { kind: "note", text: page_word("panels.appAbsent", words) };
      next = skipWord;
      break;
    case "told": {
      const key = card.keys.length > 0 ? "panels.toldKeys" : card.shot ? "panels.told" : "panels.toldNoShot";
      note = { kind: "info", text: page_word(key, words) };
      action = { label: nextWord, press: "next" };
      shot = true;
      keys = true;
      break;
    }
    case "showing":
    case "waiting":
      if (card.phase === "showing" && card.reveal !== null) {
        note = {
          kind: "info",
          text: card.reveal === "" ? page_word("panels.reveal") : page_word("panels.revealNamed", { name: card.reveal }),
        };
      } else if (card.typing) {
        note = { kind: "info", text: page_word("panels.typeInstruction", words) };
      } else if (card.already) {
        note = { kind: "info", text: page_word("panels.already", words) };
        action = { label: nextWord, press: "next" };
      }
      break;
    default:
      break;
  }
  return {
    eyebrow: eyebrowOf(card),
    title: card.title ?? "",
    description: card.description ?? "",
    note,
    action,
    shot: shot ? card.shot : null,
    shotRect: shot ? card.shotRect : null,
    shotClick: shot ? card.shotClick : null,
    next,
    app: card.app,
    appIcon: card.appIcon,
    keys: keys ? card.keys : [],
  };
}

const PROBLEM_WORDS: Record<string, string> = {
  notFound: "panels.problemNotFound",
  notRunnable: "panels.problemNotRunnable",
  recordedElsewhere: "panels.problemRecordedElsewhere",
  unreachable: "panels.problemUnreachable",
  unreadable: "panels.problemUnreadable",
};

// A kind the page does not know reads as "unreachable".
export function problemText(problem: string | null): string {
  return page_word(PROBLEM_WORDS[problem ?? ""] ?? "panels.problemUnreachable");
}

// The body is drawn again only when one of these changed; an absent reveal
// differs from an empty one.
export function contentKey(card: RunCard): string {
  return JSON.stringify([
    card.phase,
    card.step,
    card.typing,
    card.already,
    card.shot,
    card.title,
    card.description,
    card.app,
    card.appIcon,
    card.problem,
    card.picking,
    card.lookAlikes.length > 0,
    card.reveal === null ? null : ["reveal", card.reveal],
  ]);
}

export interface DockStatus {
  l1: string;
  l2: string;
  compact: boolean;
}

export function dockStatus(card: RunCard | null, cardHidden: boolean): DockStatus {
  if (!card) return { l1: "", l2: "", compact: false };
  if (card.phase === "loading") return { l1: page_word("panels.loading"), l2: "", compact: false };
  if (card.step === null) return { l1: "", l2: "", compact: false };
  const paused = card.paused ? page_word("panels.paused") : "";
  if (cardHidden) {
    const line = page_word("panels.compactStep", { step: card.step, title: card.title ?? "" });
    return card.paused ? { l1: paused, l2: line, compact: true } : { l1: line, l2: "", compact: true };
  }
  return { l1: paused, l2: "", compact: false };
}

export function progressPercent(card: RunCard | null): number {
  if (!card || card.step === null) return 0;
  return Math.round((card.step / Math.max(1, card.steps)) * 100);
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

// Where the app's name first stands as a whole word in `text`: no letter
// or digit right before or after it. -1 when it never does.
export function wholeWordAt(text: string, name: string): number {
  if (!name) return -1;
  let from = 0;
  for (;;) {
    const at = text.indexOf(name, from);
    if (at < 0) return -1;
    const before = at > 0 ? Array.from(text.slice(0, at)).pop() ?? "" : "";
    const after = Array.from(text.slice(at + name.length))[0] ?? "";
    if (!LETTER_OR_DIGIT.test(before) && !LETTER_OR_DIGIT.test(after)) return at;
    from = at + 1;
  }
}

export interface TextPart {
  text: string;
  bold: boolean;
}

const QUOTED = /“[^”]*”|"[^"]*"|„[^“]*“|«[^»]*»/gu;

// The parts of an info text, the quoted ones bold.
export function quotedParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(QUOTED)) {
    const at = match.index ?? 0;
    if (at > last) parts.push({ text: text.slice(last, at), bold: false });
    parts.push({ text: match[0], bold: true });
    last = at + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), bold: false });
  return parts;
}
