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

// The two fields of any session view that tell what was lost.
export type LossFields = object | null | undefined;
const lossFields = (view: LossFields) => view as { endedBecause?: unknown; droppedClicks?: unknown } | null | undefined;

export function endedText(view: LossFields): string | null {
  const reason = lossFields(view)?.endedBecause;
  if (typeof reason !== "string") return null;
  const text = page_word(END_WORDS[reason] ?? END_WORDS.other);
  // "{os.thisComputer} is nearly out of space." begins with a lower-case word.
  return reason === "diskFull" ? capitalizeFirstLetter(text) : text;
}

export function droppedClicksOf(view: LossFields): number {
  const count = lossFields(view)?.droppedClicks;
  return typeof count === "number" && count > 0 ? count : 0;
}

export function lostClicksText(count: number): string | null {
  return count > 0 ? page_counted_word("recording.clicksLost", count) : null;
}

// What the user lost in this recording, in one line: why it ended by itself,
// then how many clicks could not be recorded; null when nothing was lost.
// A recapture's end is no loss: Review tells of the new screenshot itself.
export function lossLine(view: LossFields, dropped = droppedClicksOf(view)): string | null {
  const ended = lossFields(view)?.endedBecause === "recaptured" ? null : endedText(view);
  const parts = [ended, lostClicksText(dropped)].filter((p): p is string => p !== null);
  if (parts.length === 0) return null;
  return parts.map((p, i) => (i < parts.length - 1 && !/[.!?]$/.test(p) ? `${p}.` : p)).join(" ");
}
