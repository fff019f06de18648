// What the recording bar, the steps flyout and Home read of the session:
// the whole view the engine sends, the step records, and the few words the
// three of them word alike.

import { type SessionView, SessionPhase, isPaused } from "../commands/recorder";
import { page_counted_word, page_word } from "../words";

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
