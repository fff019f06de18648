// The replay of a guide as a list of frames: which picture shows, how far
// the previous one has faded, where the view is zoomed and where the pointer
// is, at every tick of the animated exports' clock.

import { SlideshowTiming, cubicBezier } from "../../../shared/slideshow";
import type { ExportModel, ExportStep, Point } from "../model";

// The slideshow's own timing, and what only the replay adds to it: the
// longest a transition step stays and the cross-fade between pictures.
export const ReplayTiming = Object.freeze({
  stepMs: SlideshowTiming.stepMs,
  transitionMaxMs: 1800,
  fadeMs: 300,
  fadeEasing: [0, 0, 0.58, 1] as const,
  zoomScale: SlideshowTiming.zoomScale,
  moveMs: SlideshowTiming.moveMs,
  moveEasing: SlideshowTiming.easing,
});

export interface PointerPlace {
  xPct: number;
  yPct: number;
  visible: boolean;
}

export interface ExportFrame {
  tMs: number;
  // Among the steps that have a picture.
  stepIndex: number;
  prevStepIndex: number | null;
  crossfade: number;
  scale: number;
  txPct: number;
  tyPct: number;
  pointer: PointerPlace | null;
}

export interface ExportTimeline {
  frames: ExportFrame[];
  truncated: boolean;
  totalMs: number;
}

const fadeEase = cubicBezier(ReplayTiming.fadeEasing);
const moveEase = cubicBezier(ReplayTiming.moveEasing);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const lerp = (a: number, b: number, k: number) => a + (b - a) * k;

export const pictureSteps = (model: ExportModel): ExportStep[] => model.steps.filter((s) => !!s.screenshotUrl);

// How long a step stays on screen.
export function stepDuration(step: Pick<ExportStep, "isTransition">, autoAdvanceMs: number | null): number {
  const ms = autoAdvanceMs !== null && autoAdvanceMs > 0 ? autoAdvanceMs : ReplayTiming.stepMs;
  return step.isTransition ? Math.min(ms, ReplayTiming.transitionMaxMs) : ms;
}

interface View {
  scale: number;
  txPct: number;
  tyPct: number;
}

function viewOf(step: ExportStep, zoomEnabled: boolean): View {
  const f = step.focal;
  if (!zoomEnabled || !step.zoom || !f) return { scale: 1, txPct: 0, tyPct: 0 };
  const k = ReplayTiming.zoomScale;
  return { scale: k, txPct: clamp(50 - k * f.x, -60, 0), tyPct: clamp(50 - k * f.y, -60, 0) };
}

export function export_timeline(model: ExportModel, options: { fps: number; maxFrames?: number }): ExportTimeline {
  const steps = pictureSteps(model);
  if (steps.length === 0) return { frames: [], truncated: false, totalMs: 0 };
  const { autoAdvanceMs, zoomEnabled } = model.appearance;
  const starts: number[] = [];
  let totalMs = 0;
  for (const step of steps) {
    starts.push(totalMs);
    totalMs += stepDuration(step, autoAdvanceMs);
  }
  const views = steps.map((s) => viewOf(s, zoomEnabled));

  const times: number[] = [];
  const tick = 1000 / options.fps;
  for (let k = 0; k * tick < totalMs; k++) times.push(k * tick);
  times.push(totalMs);
  let truncated = false;
  if (options.maxFrames !== undefined && times.length > options.maxFrames) {
    times.length = Math.max(0, options.maxFrames);
    truncated = true;
  }

  let i = 0;
  const frames = times.map((tMs): ExportFrame => {
    while (i + 1 < steps.length && starts[i + 1] <= tMs) i++;
    const a = tMs - starts[i];
    const step = steps[i];
    const prev = i > 0 ? steps[i - 1] : null;

    let crossfade = 1;
    let prevStepIndex: number | null = null;
    if (prev && prev.screenshotUrl !== step.screenshotUrl && a < ReplayTiming.fadeMs) {
      crossfade = fadeEase(a / ReplayTiming.fadeMs);
      prevStepIndex = i - 1;
    }

    let view = views[i];
    const moving = a < ReplayTiming.moveMs;
    const k = moving ? moveEase(a / ReplayTiming.moveMs) : 1;
    if (prev && moving) {
      const from = views[i - 1];
      view = { scale: lerp(from.scale, view.scale, k), txPct: lerp(from.txPct, view.txPct, k), tyPct: lerp(from.tyPct, view.tyPct, k) };
    }

    let pointer: PointerPlace | null = null;
    const to = step.focal;
    if (to) {
      const from: Point = prev?.focal ?? { x: 50, y: 50 };
      pointer = moving
        ? { xPct: lerp(from.x, to.x, k), yPct: lerp(from.y, to.y, k), visible: true }
        : { xPct: to.x, yPct: to.y, visible: true };
    }
    return { tMs, stepIndex: i, prevStepIndex, crossfade, scale: view.scale, txPct: view.txPct, tyPct: view.tyPct, pointer };
  });
  return { frames, truncated, totalMs };
}

// Whether a frame shows exactly what the one before it shows: the same
// picture, no fade under way, the same view and the same pointer. Such a
// frame need not be drawn again; most of a step's time is one still.
export function looksLike(frame: ExportFrame, before: ExportFrame | undefined): boolean {
  if (!before) return false;
  const samePointer =
    frame.pointer === before.pointer ||
    (frame.pointer !== null &&
      before.pointer !== null &&
      frame.pointer.xPct === before.pointer.xPct &&
      frame.pointer.yPct === before.pointer.yPct &&
      frame.pointer.visible === before.pointer.visible);
  return (
    frame.stepIndex === before.stepIndex &&
    frame.prevStepIndex === null &&
    before.prevStepIndex === null &&
    frame.scale === before.scale &&
    frame.txPct === before.txPct &&
    frame.tyPct === before.tyPct &&
    samePointer
  );
}
