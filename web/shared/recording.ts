// What the recording bar, the steps flyout and Home read of the session:
// the whole view the engine sends, the step records, and the few words the
// three of them word alike.

import { type SessionView, SessionPhase, isPaused } from "../commands/recorder";
import { page_counted_word, page_word } from "../words";
import { capitalizeFirstLetter } from "../words/lookup";

export interface StepPlace {
  number: number;
  total: number;
}

// The view as every session command and "session://state" carry it; the
// phase, the count and the pause sit under `state`.
export interface WholeSessionView {
  state: SessionView & { stepCount?: number; startedAt?: number };
  removedWhileRecording: number;
  // The field keeps its stored name: saved views and the native writer use it.
  waitingForMacos: boolean;
  recapturing: number | null;
  adding: boolean;
  armed: boolean;
  place: StepPlace | null;
  damaged: "damaged" | "newer" | null;
  [field: string]: unknown;
}

export interface StepFrame {
  url: string;
  pixelWidth: number;
  pixelHeight: number;
  scale?: number;
}

export interface SessionStep {
  index: number;
  seq: number;
  frame: StepFrame;
  capturedAtMs: number;
  title: string;
  description?: string | null;
  app?: string | null;
  nameOverride?: string | null;
  descriptionOverride?: string | null;
  [field: string]: unknown;
}

export interface StepEvent {
  step: SessionStep;
  droppedClicks?: number;
  [field: string]: unknown;
}

export function phaseOf(view: WholeSessionView | null | undefined): keyof typeof SessionPhase {
  return view?.state?.phase ?? SessionPhase.idle;
}

export function stepCountOf(view: WholeSessionView | null | undefined): number {
  const count = view?.state?.stepCount;
  return typeof count === "number" ? count : 0;
}

export function pausedIn(view: WholeSessionView | null | undefined): boolean {
  return isPaused(view?.state);
}

// A recapture or an added step is under way: one step, not a recording.
export function singleStepMode(view: WholeSessionView | null | undefined): boolean {
  return view !== null && view !== undefined && (view.recapturing !== null && view.recapturing !== undefined || view.adding === true);
}

export function stepsText(count: number): string {
  return count === 0 ? page_word("recording.noStepsYet") : page_counted_word("common.steps", count);
}

// The text of a failed command, as the note under a button shows it.
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

// The tray's words for why a recording ended by itself, by end reason. On
// desktops without a tray host the bar, Review and Home say them instead.
const END_WORDS: Readonly<Record<string, string>> = {
  stepCeiling: "tray.endSteps",
  sizeCeiling: "tray.endSize",
  diskFull: "tray.endDiskFull",
  captureLost: "tray.endCaptureLost",
  fellBehind: "tray.endFellBehind",
  appNotResponding: "tray.endNotResponding",
  saveFailed: "tray.endSaveFailed",
  screenshotsFailing: "tray.endScreenshots",
  captureNotAllowed: "tray.endNotAllowed",
  windowClosed: "tray.endWindowClosed",
  appQuit: "tray.endAppQuit",
  displayDisconnected: "tray.endDisplay",
  recaptured: "tray.endRecaptured",
  interrupted: "tray.endInterrupted",
  other: "tray.endOther",
};

// The fields of any session view that tell what was lost.
export type LossFields = object | null | undefined;
const lossFields = (view: LossFields) =>
  view as { endedBecause?: unknown; droppedClicks?: unknown; droppedBy?: unknown } | null | undefined;

// The drop reasons in the order the engine counts them, each with its words.
const DROP_REASONS: ReadonlyArray<readonly [string, string]> = [
  ["behind", "tray.lostBehind"],
  ["noScreenshot", "tray.lostNoScreenshot"],
  ["notRedacted", "tray.lostNotMasked"],
  ["redactionBehind", "tray.lostMaskingBehind"],
  ["notSaved", "tray.lostNotSaved"],
  ["afterStop", "tray.lostAfterStop"],
  ["notAllowed", "tray.lostNotAllowed"],
  ["asAdministrator", "tray.lostAsAdministrator"],
];

// The drop reasons an end word already tells.
const TOLD_BY_END: Readonly<Record<string, readonly string[]>> = {
  screenshotsFailing: ["noScreenshot", "notRedacted"],
  fellBehind: ["behind"],
  diskFull: ["notSaved"],
  saveFailed: ["notSaved"],
  captureNotAllowed: ["notAllowed"],
};

export function droppedByOf(view: LossFields): Record<string, number> {
  const by = lossFields(view)?.droppedBy;
  const counts: Record<string, number> = {};
  if (!by || typeof by !== "object") return counts;
  for (const [reason] of DROP_REASONS) {
    const n = (by as Record<string, unknown>)[reason];
    if (typeof n === "number" && n > 0) counts[reason] = n;
  }
  return counts;
}

export function endedText(view: LossFields): string | null {
  const reason = lossFields(view)?.endedBecause;
  if (typeof reason !== "string") return null;
  let key = END_WORDS[reason] ?? END_WORDS.other;
  // Screenshots taken but not masked are not screenshots that could not be taken.
  const by = droppedByOf(view);
  if (reason === "screenshotsFailing" && by.notRedacted) key = by.noScreenshot ? "tray.endNotTakenOrMasked" : "tray.endNotMasked";
  const text = page_word(key);
  // "{os.thisComputer} is nearly out of space." begins with a lower-case word.
  return reason === "diskFull" ? capitalizeFirstLetter(text) : text;
}

export function droppedClicksOf(view: LossFields): number {
  const count = lossFields(view)?.droppedClicks;
  return typeof count === "number" && count > 0 ? count : 0;
}

// How many clicks were lost and why, as the tray says it; a reason the end
// word already tells is not told again.
export function lostClicksText(count: number, view?: LossFields): string | null {
  if (count <= 0) return null;
  const lost = page_counted_word("tray.clicksLost", count);
  const ended = lossFields(view)?.endedBecause;
  const told = typeof ended === "string" ? TOLD_BY_END[ended] ?? [] : [];
  const by = droppedByOf(view);
  const shown = DROP_REASONS.filter(([reason]) => by[reason] && !told.includes(reason));
  if (shown.length === 0) return lost;
  const reasons = shown
    .map(([reason, key]) => {
      const words = page_word(key);
      // One reason for every lost click needs no count of its own.
      return shown.length === 1 && by[reason] === count ? words : page_word("tray.lostReason", { reason: words, count: by[reason] });
    })
    .join(", ");
  return page_word("tray.lostReasons", { lost, reasons });
}

// What the user lost in this recording, in one line: why it ended by itself,
// then how many clicks could not be recorded and why; null when nothing
// was lost. A recapture's end is no loss: Review tells of the new
// screenshot itself.
export function lossLine(view: LossFields, dropped = droppedClicksOf(view)): string | null {
  const ended = lossFields(view)?.endedBecause === "recaptured" ? null : endedText(view);
  const parts = [ended, lostClicksText(dropped, view)].filter((p): p is string => p !== null);
  if (parts.length === 0) return null;
  return parts.map((p, i) => (i < parts.length - 1 && !/[.!?]$/.test(p) ? `${p}.` : p)).join(" ");
}

// While a finish waits for the steps of the clicks made before it: how many
// are left of how many.
export function finishingOf(view: WholeSessionView | null | undefined): { left: number; total: number } | null {
  const f = view?.finishing as { left?: unknown; total?: unknown } | null | undefined;
  if (!f || typeof f.left !== "number" || typeof f.total !== "number" || f.total <= 0) return null;
  return { left: f.left, total: f.total };
}
