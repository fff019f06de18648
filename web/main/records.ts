// The records the review window sends and reads, typed whole: the session
// view, the draft steps with their pictures, notes, text steps and
// annotations, the capture and discard answers, and the save panel's views.

import type { Library } from "../commands/app";
import type { StepPlace } from "../shared/recording";

export interface PctRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export type SessionPhaseName = "idle" | "recording" | "stopped";

export type SessionState =
  | { phase: "idle"; paused?: false; stepCount?: undefined }
  | { phase: "recording"; startedAt: number; stepCount: number; paused: boolean }
  | { phase: "stopped"; stepCount: number; paused?: false };

export type Damage = "damaged" | "newer";

// The session as every session command and "session://state" carry it.
export interface FullSessionView {
  state: SessionState;
  droppedClicks: number;
  droppedBy: Record<string, number>;
  ignoredClicks: number;
  folder: string | null;
  bytes: number;
  endedBecause: string | null;
  damaged: Damage | null;
  unsaved: boolean;
  removedWhileRecording: number;
  waitingForMacos: boolean;
  editing: boolean;
  recapturing: number | null;
  adding: boolean;
  armed: boolean;
  recaptured: number | null;
  place: StepPlace | null;
}

export interface FrameView {
  url: string;
  pixelWidth: number;
  pixelHeight: number;
  scale: number;
  // The areas covered by hand, in percent of the picture.
  boxes: PctRect[];
}

export interface ElementSummary {
  role: string;
  name: string | null;
  bounds: PctRect | null;
}

export type NoteKind = "tip" | "warning";

export interface Note {
  kind: NoteKind;
  text: string;
}

export interface Link {
  label: string;
  url: string;
}

export interface TextStep {
  seq: number;
  title: string;
  description: string | null;
  link: Link | null;
  notes: Note[];
  uid?: string;
}

// A text step as the page sends it to be added or changed.
export interface TextEdit {
  title: string;
  description: string | null;
  link: Link | null;
  notes: Note[];
}

export interface Callout {
  type: "callout";
  id: string;
  number: number;
  x: number;
  y: number;
  label: string;
}

export interface RectangleMark {
  type: "rectangle";
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  label: string;
  variant?: string | null;
}

export interface Arrow {
  type: "arrow";
  id: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  label: string;
}

export type Annotation = Callout | RectangleMark | Arrow;

// A step as a step event carries it while recording.
export interface CapturedStep {
  index: number;
  seq: number;
  click: Point;
  element: ElementSummary | null;
  frame: FrameView;
  clickX: number;
  clickY: number;
  targetRect: PctRect | null;
  zoomRegion: PctRect | null;
  zoom: boolean;
  capturedAtMs: number;
  accessibilityGranted: boolean;
  action: "click" | "type" | "key";
  title: string;
  description: string | null;
  app: string | null;
  // Set when the text on the picture could not be read and the picture was
  // blurred whole instead.
  textUnread?: boolean;
}

// A step of the review draft: a captured step and what review adds.
export interface DraftStep extends CapturedStep {
  nameOverride: string | null;
  descriptionOverride: string | null;
  notes: Note[];
  after: TextStep[];
  annotations: Annotation[];
}

export interface TextHit {
  seq: number;
  area: PctRect;
}

export type StartAnswer =
  | { outcome: "started"; session: FullSessionView }
  | { outcome: "notReady"; readiness: unknown }
  | { outcome: "refused"; message: string }
  | { outcome: "declined"; message: string };

export interface SessionAnswer {
  session: FullSessionView;
  problem: string | null;
}

export interface SaveView {
  title: string;
  zoomEnabled: boolean;
  steps: number;
  editing: boolean;
}

export interface SavedGuide {
  library: Library;
  id: string;
  title: string;
  steps: number;
  edited: boolean;
}

export interface LibraryGuideEntry {
  library: Library;
  id: string;
  title: string;
  steps: number;
  startedAt: number;
  savedAt: number;
  cover: string | null;
  unreadable: boolean;
  collection: string | null;
  runsHere: boolean;
  translation: { language: string; from: string } | null;
}

export function phaseOfView(view: FullSessionView | null): SessionPhaseName {
  return view?.state?.phase ?? "idle";
}

export function stepCountOfView(view: FullSessionView | null): number {
  const count = view?.state?.stepCount;
  return typeof count === "number" ? count : 0;
}

// A step event's step with the five keys review adds, empty.
export function asDraftStep(step: CapturedStep & Partial<DraftStep>): DraftStep {
  return {
    ...step,
    nameOverride: step.nameOverride ?? null,
    descriptionOverride: step.descriptionOverride ?? null,
    notes: step.notes ?? [],
    after: step.after ?? [],
    annotations: step.annotations ?? [],
  };
}
