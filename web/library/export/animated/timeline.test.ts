import { describe, expect, it } from "vitest";

import { model, modelStep } from "../test-fixtures";
import { GIF_FPS, GIF_MAX_FRAMES } from "./gif";
import { MP4_FPS, MP4_MAX_FRAMES } from "./mp4";
import { cubicBezier } from "../../../shared/slideshow";
import { export_timeline, looksLike } from "./timeline";

const clicks = (n: number, ms: number | null, zoomEnabled = true) =>
  model(
    Array.from({ length: n }, (_, i) => modelStep(i + 1, { focal: { x: 20 + i, y: 30 + i }, zoom: true })),
    { appearance: { ...model([]).appearance, autoAdvanceMs: ms, zoomEnabled } },
  );

describe("export_timeline", () => {
  it.each([
    { name: "a 6 s guide at 30 fps", n: 3, ms: 2000, fps: MP4_FPS, max: MP4_MAX_FRAMES, frames: 181, truncated: false },
    { name: "a 6 s guide at 15 fps", n: 3, ms: 2000, fps: GIF_FPS, max: GIF_MAX_FRAMES, frames: 91, truncated: false },
    { name: "30 steps of 4 s as a GIF are cut", n: 30, ms: 4000, fps: GIF_FPS, max: GIF_MAX_FRAMES, frames: 1350, truncated: true },
    { name: "30 steps of 4 s as a video are whole", n: 30, ms: 4000, fps: MP4_FPS, max: MP4_MAX_FRAMES, frames: 3601, truncated: false },
    { name: "no step time means 4 s a step", n: 2, ms: null, fps: GIF_FPS, max: undefined, frames: 121, truncated: false },
    { name: "a video past 600 s is cut", n: 2, ms: 400_000, fps: MP4_FPS, max: MP4_MAX_FRAMES, frames: 18_000, truncated: true },
  ])("$name", ({ n, ms, fps, max, frames, truncated }) => {
    const t = export_timeline(clicks(n, ms), { fps, maxFrames: max });
    expect(t.frames).toHaveLength(frames);
    expect(t.truncated).toBe(truncated);
    if (!truncated) expect(t.frames.at(-1)!.tMs).toBe(t.totalMs);
    const times = t.frames.map((f) => f.tMs);
    expect(times).toEqual([...times].sort((a, b) => a - b));
  });

  it("counts only steps with a picture and holds transitions to 1.8 s", () => {
    const m = model(
      [modelStep(1, { isTransition: true }), modelStep(2, { screenshotUrl: null }), modelStep(3)],
      { appearance: { ...model([]).appearance, autoAdvanceMs: 8000 } },
    );
    const t = export_timeline(m, { fps: 10 });
    expect(t.totalMs).toBe(1800 + 8000);
    expect(new Set(t.frames.map((f) => f.stepIndex))).toEqual(new Set([0, 1]));
    expect(t.frames.find((f) => f.tMs === 1800)!.stepIndex).toBe(1);
    expect(export_timeline(model([modelStep(1, { screenshotUrl: null })]), { fps: 15 })).toEqual({ frames: [], truncated: false, totalMs: 0 });
  });

  it("fades from a different picture for 300 ms on the fade curve", () => {
    const t = export_timeline(clicks(2, 2000), { fps: 100 });
    const at = (ms: number) => t.frames.find((f) => Math.abs(f.tMs - ms) < 1e-6)!;
    expect(at(2000)).toMatchObject({ stepIndex: 1, prevStepIndex: 0, crossfade: 0 });
    expect(at(2150).crossfade).toBeCloseTo(cubicBezier([0, 0, 0.58, 1])(0.5), 6);
    expect(at(2150).crossfade).toBeGreaterThan(0.5);
    expect(at(2300)).toMatchObject({ prevStepIndex: null, crossfade: 1 });
    // The first step has nothing to fade from.
    expect(at(0)).toMatchObject({ prevStepIndex: null, crossfade: 1 });
  });

  it("does not fade between steps sharing a picture, yet moves the zoom", () => {
    const m = clicks(2, 2000);
    m.steps[1].screenshotUrl = m.steps[0].screenshotUrl;
    m.steps[1].focal = { x: 80, y: 60 };
    const t = export_timeline(m, { fps: 100 });
    const second = t.frames.filter((f) => f.stepIndex === 1);
    expect(second.every((f) => f.prevStepIndex === null && f.crossfade === 1)).toBe(true);
    const start = second[0];
    const settled = second.find((f) => f.tMs >= 2640)!;
    // From the first step's shift (50 − 1.6 × 20, clamped to 0) to the
    // second's (50 − 1.6 × 80, clamped to −60).
    expect(start.txPct).toBeCloseTo(0, 6);
    expect(settled.scale).toBe(1.6);
    expect(settled.txPct).toBe(-60);
    expect(settled.tyPct).toBeCloseTo(50 - 1.6 * 60, 6);
    const mid = second.find((f) => f.tMs >= 2320)!;
    expect(mid.txPct).toBeLessThan(0);
    expect(mid.txPct).toBeGreaterThan(-60);
  });

  it("scales no frame with zoom off, yet glides the pointer from the centre", () => {
    const t = export_timeline(clicks(2, 2000, false), { fps: 100 });
    expect(t.frames.every((f) => f.scale === 1 && f.txPct === 0 && f.tyPct === 0)).toBe(true);
    expect(t.frames[0].pointer).toEqual({ xPct: 50, yPct: 50, visible: true });
    const first = t.frames.filter((f) => f.stepIndex === 0);
    expect(first.find((f) => f.tMs >= 640)!.pointer).toEqual({ xPct: 20, yPct: 30, visible: true });
    const mid = first.find((f) => f.tMs >= 320)!.pointer!;
    expect(mid.xPct).toBeLessThan(50);
    expect(mid.xPct).toBeGreaterThan(20);
    // The next step's pointer starts at this one's focal point.
    expect(t.frames.find((f) => f.tMs === 2000)!.pointer).toEqual({ xPct: 20, yPct: 30, visible: true });
  });

  it("starts the first step zoomed in, and shows no pointer without a focal point", () => {
    const m = clicks(2, 2000);
    m.steps[0].focal = { x: 40, y: 45 };
    m.steps[1].focal = null;
    m.steps[1].zoom = false;
    const t = export_timeline(m, { fps: 100 });
    expect(t.frames[0]).toMatchObject({ scale: 1.6, txPct: 50 - 1.6 * 40, tyPct: 50 - 1.6 * 45 });
    expect(t.frames.filter((f) => f.stepIndex === 1).every((f) => f.pointer === null)).toBe(true);
    // ...and zooms back out over the move.
    expect(t.frames.at(-1)).toMatchObject({ scale: 1, txPct: 0, tyPct: 0 });
  });
});

describe("still frames", () => {
  it("are the frames after a step's fade and glide, up to the next step", () => {
    // Two steps of 2 s at 30 fps: each glides 640 ms (frames 0–19 and 60–79), the second also fades.
    const frames = export_timeline(clicks(2, 2000), { fps: MP4_FPS }).frames;
    const stills = frames.map((f, k) => looksLike(f, frames[k - 1]));
    const moving = stills.flatMap((still, k) => (still ? [] : [k]));
    expect(moving).toEqual([...Array.from({ length: 21 }, (_, k) => k), ...Array.from({ length: 21 }, (_, k) => 60 + k)]);
    // The last frame, at the very end of the guide, shows the same still.
    expect(stills.at(-1)).toBe(true);
  });
});

