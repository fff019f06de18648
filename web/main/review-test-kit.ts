// What the review window's page tests share: whole session views and
// draft steps as the native side writes them.

import type { DraftStep, FullSessionView, PctRect } from "./records";

export function reviewView(fields: Partial<FullSessionView> & { stepCount?: number; phase?: "idle" | "recording" | "stopped" } = {}): FullSessionView {
  const { stepCount = 3, phase = "stopped", ...rest } = fields;
  const state =
    phase === "idle"
      ? ({ phase } as const)
      : phase === "recording"
        ? ({ phase, startedAt: 1, stepCount, paused: false } as const)
        : ({ phase, stepCount } as const);
  return {
    state,
    droppedClicks: 0,
    droppedBy: {},
    ignoredClicks: 0,
    folder: "/rec/abc",
    bytes: 0,
    endedBecause: null,
    damaged: null,
    unsaved: false,
    removedWhileRecording: 0,
    waitingForMacos: false,
    editing: false,
    recapturing: null,
    adding: false,
    armed: false,
    recaptured: null,
    place: null,
    ...rest,
  };
}

export function draft(seq: number, index = seq, extra: Partial<DraftStep> & { boxes?: PctRect[]; url?: string } = {}): DraftStep {
  const { boxes = [], url = `http://qmframe.localhost/${"0".repeat(30)}${String(seq).padStart(2, "0")}`, ...rest } = extra;
  return {
    index,
    seq,
    click: { x: 10, y: 10 },
    element: null,
    frame: { url, pixelWidth: 1600, pixelHeight: 1000, scale: 2, boxes },
    clickX: 50,
    clickY: 50,
    targetRect: null,
    zoomRegion: null,
    zoom: false,
    capturedAtMs: 1_000 + seq,
    accessibilityGranted: true,
    action: "click",
    title: `Click step ${seq}`,
    description: null,
    app: null,
    nameOverride: null,
    descriptionOverride: null,
    notes: [],
    after: [],
    annotations: [],
    ...rest,
  };
}

// The list renumbered, as an answer gives it.
export const renumbered = (list: DraftStep[]) => list.map((s, index) => ({ ...s, index }));
