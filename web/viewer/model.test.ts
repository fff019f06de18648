import { describe, expect, it } from "vitest";

import { recordedStep } from "../shared/page-test-kit";
import type { DraftStep } from "../main/records";
import { appsOf, bubblePlace, cameraFor, fitted, moved, ringGap, slidesOf } from "./model";
import { cubicBezier } from "../shared/slideshow";

function step(seq: number, after: number[] = []): DraftStep {
  return {
    ...recordedStep(seq),
    click: { x: 0, y: 0 },
    element: null,
    frame: { ...recordedStep(seq).frame, boxes: [] },
    clickX: 50,
    clickY: 50,
    targetRect: null,
    zoomRegion: null,
    zoom: false,
    accessibilityGranted: true,
    action: "click",
    nameOverride: null,
    descriptionOverride: null,
    notes: [],
    after: after.map((s) => ({ seq: s, title: `Text ${s}`, description: null, link: null, notes: [] })),
    annotations: [],
  } as DraftStep;
}

const app = (seq: number, key: string) => ({ seq, key, name: key.toUpperCase(), icon: null });

describe("the cover's apps", () => {
  it("name each app once, two keys of one name as one", () => {
    const apps = [app(1, "mail"), { seq: 2, key: "gtk3-demo", name: "GTK+ Demo", icon: null }, app(3, "mail"), { seq: 4, key: "org.gtk.Demo", name: "GTK+ Demo", icon: null }];
    expect(appsOf(apps).map((a) => a.name)).toEqual(["MAIL", "GTK+ Demo"]);
  });
});

describe("the slides", () => {
  it("put each step's text steps right behind it, keyed by seq", () => {
    const slides = slidesOf({ steps: [step(1, [7, 8]), step(2)], apps: [] });
    expect(slides.map((s) => `${s.kind}:${s.key}`)).toEqual(["step:1", "text:7", "text:8", "step:2"]);
    expect(moved({ at: 3, turn: 5 }, 99, slides.length)).toEqual({ at: 4, turn: 6 });
  });

  it("carry their own app, else the nearest earlier one, else the first", () => {
    const slides = slidesOf({ steps: [step(1), step(2, [9]), step(3), step(4)], apps: [app(2, "mail"), app(4, "web")] });
    expect(slides.map((s) => s.app?.key)).toEqual(["mail", "mail", "mail", "mail", "web"]);
  });

  it.each([
    { name: "a move to the position shown changes nothing", from: 2, to: 2, at: 2, turn: 1 },
    { name: "below the cover clamps to the cover", from: 0, to: -5, at: -1, turn: 2 },
    { name: "past the end clamps to the end", from: 1, to: 10, at: 3, turn: 2 },
  ])("$name", ({ from, to, at, turn }) => {
    expect(moved({ at: from, turn: 1 }, to, 3)).toEqual({ at, turn });
  });
});

describe("the stage", () => {
  it("fits the frame's aspect inside the margins, 16:10 without a frame", () => {
    expect(fitted({ width: 1048, height: 1032 }, { pixelWidth: 2000, pixelHeight: 1000 })).toEqual({ width: 1000, height: 500 });
    expect(fitted({ width: 1048, height: 432 }, null)).toEqual({ width: 640, height: 400 });
  });
});

describe("the camera", () => {
  const shown = { width: 1000, height: 500 };
  it.each([
    { name: "off without zoomEnabled", enabled: false, fields: {}, scale: 1, x: 0, y: 0 },
    { name: "off for a key press", enabled: true, fields: { action: "key" }, scale: 1, x: 0, y: 0 },
    { name: "centres a click in the middle", enabled: true, fields: {}, scale: 1.6, x: -300, y: -150 },
    { name: "clamps at the top left corner", enabled: true, fields: { clickX: 0, clickY: 0 }, scale: 1.6, x: 0, y: 0 },
    { name: "clamps at the bottom right corner", enabled: true, fields: { clickX: 100, clickY: 100 }, scale: 1.6, x: -600, y: -300 },
    {
      name: "aims at the zoom area's centre",
      enabled: true,
      fields: { clickX: 0, clickY: 0, zoomRegion: { x: 40, y: 40, width: 20, height: 20 } },
      scale: 1.6,
      x: -300,
      y: -150,
    },
  ])("$name", ({ enabled, fields, scale, x, y }) => {
    const s = { ...step(1), zoom: true, ...fields } as DraftStep;
    const camera = cameraFor(s, enabled, shown);
    expect(camera.scale).toBe(scale);
    expect(camera.x).toBeCloseTo(x);
    expect(camera.y).toBeCloseTo(y);
    // The focal point stays the click, wherever the camera is aimed.
    expect(camera.focal.x).toBeCloseTo(((s.clickX / 100) * shown.width) * scale + x);
  });

  it("widens the ring by the frame's shown size and the zoom", () => {
    expect(ringGap(800, { pixelWidth: 1600, scale: 2 }, 1)).toBe(13);
    expect(ringGap(100, { pixelWidth: 1600, scale: 2 }, 1.6)).toBeCloseTo(3 * 1.6 + 3);
  });
});

describe("the bubble", () => {
  const stage = { width: 1000, height: 600 };
  it.each([
    { name: "goes above a target with room", focal: { x: 500, y: 400 }, target: { left: 450, top: 380, right: 550, bottom: 420 }, height: 100, side: "above", left: 350, top: 258 },
    { name: "goes below when the top has no room", focal: { x: 500, y: 60 }, target: { left: 450, top: 40, right: 550, bottom: 80 }, height: 100, side: "below", left: 350, top: 102 },
    { name: "stays above when below has less room", focal: { x: 500, y: 100 }, target: { left: 450, top: 80, right: 550, bottom: 560 }, height: 100, side: "above", left: 350, top: 12 },
    { name: "stands for the target with the focal point", focal: { x: 500, y: 300 }, target: null, height: 50, side: "above", left: 350, top: 228 },
    { name: "keeps 12 px inside the left edge", focal: { x: 20, y: 400 }, target: null, height: 50, side: "above", left: 12, top: 328 },
    { name: "keeps 12 px inside the right edge", focal: { x: 995, y: 400 }, target: null, height: 50, side: "above", left: 688, top: 328 },
    { name: "unmeasured goes below in the top 30 %", focal: { x: 500, y: 170 }, target: null, height: null, side: "below", left: 350, top: null },
    { name: "unmeasured goes above below the top 30 %", focal: { x: 500, y: 190 }, target: null, height: null, side: "above", left: 350, top: null },
  ] as const)("$name", ({ focal, target, height, side, left, top }) => {
    const placed = bubblePlace({ stage, focal, target, height });
    expect({ side: placed.side, left: placed.left, top: placed.top, width: placed.width }).toEqual({ side, left, top, width: 300 });
    expect(placed.arrow).toBeGreaterThanOrEqual(12);
    expect(placed.arrow).toBeLessThanOrEqual(288);
  });

  it("is no wider than the stage less 24 px", () => {
    expect(bubblePlace({ stage: { width: 200, height: 300 }, focal: { x: 100, y: 200 }, target: null, height: 40 }).width).toBe(176);
  });
});

describe("the easing", () => {
  it("follows the curve's ends and its fast start", () => {
    const ease = cubicBezier();
    expect(ease(0)).toBe(0);
    expect(ease(1)).toBe(1);
    expect(ease(0.5)).toBeGreaterThan(0.85);
    // A linear curve gives back its time.
    expect(cubicBezier([0.25, 0.25, 0.75, 0.75])(0.3)).toBeCloseTo(0.3, 5);
  });
});
