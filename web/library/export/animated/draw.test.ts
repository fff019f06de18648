import { describe, expect, it } from "vitest";

import { MARKER_COLOUR } from "../../../shared/markers";
import { frameSize } from "../frame-size";
import { model, modelStep } from "../test-fixtures";
import { POINTER_FILL_OPACITY, draw_export_frame, draw_step_title, exportFrameSize, fitTitle, pointerPaint } from "./draw";
import { CHAR_WIDTH, fakePath, recordingSurface } from "./test-canvas";
import type { ExportFrame } from "./timeline";

describe("frame size", () => {
  it.each([
    { name: "16 by 10 at 640", long: 640, aspect: 16 / 10, size: [640, 400] },
    { name: "aspect 1.5 at 640 rounds up to even", long: 640, aspect: 1.5, size: [640, 428] },
    { name: "aspect 0.5 at 1280 is tall", long: 1280, aspect: 0.5, size: [640, 1280] },
    { name: "16 by 9 at 1920", long: 1920, aspect: 16 / 9, size: [1920, 1080] },
    { name: "a sliver stays at least 2", long: 480, aspect: 1000, size: [480, 2] },
  ])("$name", ({ long, aspect, size }) => {
    const s = frameSize(long, aspect);
    expect([s.width, s.height]).toEqual(size);
  });

  it("takes the first step that knows its picture's size, else 16 by 10", () => {
    const steps = [modelStep(1, { screenshotW: null, screenshotH: null }), modelStep(2, { screenshotW: 1000, screenshotH: 2000 })];
    expect(exportFrameSize(model(steps), 640)).toEqual({ width: 320, height: 640 });
    expect(exportFrameSize(model([steps[0]]), 640)).toEqual({ width: 640, height: 400 });
  });
});

describe("pointerPaint", () => {
  it.each([
    { name: "light contrast without colour", color: null, contrast: "light", fill: "#ffffff", light: true },
    { name: "dark contrast without colour", color: null, contrast: "dark", fill: "#0b0b0d", light: false },
    { name: "theme uses the dark marker colour", color: null, contrast: "theme", fill: MARKER_COLOUR, light: false },
    { name: "a bright colour is light", color: "#ffee88", contrast: "dark", fill: "#ffee88", light: true },
    { name: "a deep colour is dark", color: "#203040", contrast: "light", fill: "#203040", light: false },
    { name: "a colour not of six hex digits counts as light", color: "navy", contrast: "dark", fill: "navy", light: true },
    { name: "three hex digits count as light", color: "#000", contrast: "dark", fill: "#000", light: true },
  ] as const)("$name", ({ color, contrast, fill, light }) => {
    expect(pointerPaint({ pointerColor: color, pointerContrast: contrast })).toEqual({
      fill,
      outline: light ? "rgba(0,0,0,0.55)" : "rgba(255,255,255,0.9)",
    });
  });
});

describe("step title", () => {
  const measure = { measureText: (t: string) => ({ width: t.length * CHAR_WIDTH }) as TextMetrics };

  it("cuts a long title, trimmed, with an ellipsis that fits", () => {
    expect(fitTitle(measure, "Short", 60)).toBe("Short");
    // 10 characters of room: "Open the " plus "…" fits, then the space goes.
    expect(fitTitle(measure, "Open the settings window", 60)).toBe("Open the…");
    expect(fitTitle(measure, "Whatever", 1)).toBe("…");
  });

  it("draws a white rounded box with a shadow at the lower left, and nothing for a blank title", () => {
    const s = recordingSurface();
    draw_step_title(s.ctx, "   ", { w: 1000, h: 600 });
    expect(s.calls).toEqual([]);

    draw_step_title(s.ctx, "A title far too long for the label of a frame this narrow, and then some more words", { w: 400, h: 300 });
    // Font max(10, 6.8) = 10; inset 6; margin 8.8.
    const box = s.calls.find((c) => c.name === "roundRect")!.args as number[];
    const text = s.calls.find((c) => c.name === "fillText")!.args as [string, number, number];
    expect(text[0].endsWith("…")).toBe(true);
    expect(text[0].length * CHAR_WIDTH).toBeLessThanOrEqual(400 - 2 * 8.8 - 2 * 6);
    const near = (actual: number[], expected: number[]) => expected.forEach((e, i) => expect(actual[i]).toBeCloseTo(e, 9));
    near(box, [8.8, 300 - 8.8 - 22, text[0].length * CHAR_WIDTH + 12, 22, 6]);
    near(text.slice(1) as number[], [8.8 + 6, 300 - 8.8 - 11]);
    const sets = Object.fromEntries(s.calls.filter((c) => c.name.startsWith("=")).map((c) => [c.name, c.args[0]]));
    expect(sets).toMatchObject({ "=shadowColor": "rgba(0, 0, 0, 0.35)", "=shadowBlur": 12, "=shadowOffsetY": 3, "=fillStyle": "#1a1a18" });
    expect(String(sets["=font"])).toMatch(/^600 10px /);
  });
});

describe("draw_export_frame", () => {
  const frame = (extra: Partial<ExportFrame>): ExportFrame => ({
    tMs: 0, stepIndex: 1, prevStepIndex: null, crossfade: 1, scale: 1, txPct: 0, tyPct: 0, pointer: null, ...extra,
  });
  const steps = [modelStep(1), modelStep(2, { targetRectPct: { x: 10, y: 10, width: 20, height: 10 }, clickPct: { x: 20, y: 15 } })];
  // A tall picture in a wide frame: fitted 100 high and centred.
  const pictures = [{ width: 400, height: 200 }, { width: 100, height: 200 }];
  const look = (style: "dot" | "cursor" = "dot", size: "sm" | "md" | "lg" = "md") => ({
    w: 200,
    h: 100,
    appearance: { ...model([]).appearance, pointerStyle: style, pointerSize: size },
    makePath: fakePath,
  });

  it("fills black, zooms, fits the picture and draws the target without the click dot", () => {
    const s = recordingSurface();
    draw_export_frame(s.ctx, frame({ scale: 1.6, txPct: -10, tyPct: -20 }), pictures, look(), steps);
    const names = s.calls.map((c) => c.name);
    expect(s.calls.find((c) => c.name === "fillRect")!.args).toEqual([0, 0, 200, 100]);
    expect(names.indexOf("fillRect")).toBeLessThan(names.indexOf("drawImage"));
    expect(s.calls.find((c) => c.name === "translate")!.args).toEqual([-20, -20]);
    expect(s.calls.find((c) => c.name === "scale")!.args).toEqual([1.6, 1.6]);
    expect(s.calls.filter((c) => c.name === "drawImage").map((c) => c.args.slice(1))).toEqual([[75, 0, 50, 100]]);
    // The target rectangle is drawn; neither the dot nor its halo is.
    expect(names).toContain("roundRect");
    expect(names).not.toContain("arc");
  });

  it("draws the previous picture over the new one at the fade's remainder", () => {
    const s = recordingSurface();
    draw_export_frame(s.ctx, frame({ prevStepIndex: 0, crossfade: 0.25 }), pictures, look(), steps);
    const images = s.calls.map((c, i) => ({ c, i })).filter(({ c }) => c.name === "drawImage");
    expect(images.map(({ c }) => c.args[0])).toEqual([pictures[1], pictures[0]]);
    const alpha = s.calls.slice(0, images[1].i).filter((c) => c.name === "=globalAlpha").at(-1)!;
    expect(alpha.args[0]).toBe(0.75);
  });

  it("draws a missing picture as black and keeps the pointer its size under zoom", () => {
    const s = recordingSurface();
    draw_export_frame(s.ctx, frame({ scale: 2, pointer: { xPct: 50, yPct: 50, visible: true } }), [pictures[0], null], look(), steps);
    expect(s.calls.some((c) => c.name === "drawImage")).toBe(false);
    expect(s.calls.find((c) => c.name === "arc")!.args.slice(0, 3)).toEqual([0, 0, 10]);
    const scales = s.calls.filter((c) => c.name === "scale").map((c) => c.args[0]);
    expect(scales).toEqual([2, 0.5]);
    const moves = s.calls.filter((c) => c.name === "translate").map((c) => c.args);
    expect(moves.at(-1)).toEqual([100, 50]);
  });

  it("draws the cursor arrow on a 24-unit grid scaled to the size plus 4", () => {
    const s = recordingSurface();
    draw_export_frame(s.ctx, frame({ pointer: { xPct: 50, yPct: 50, visible: true } }), pictures, look("cursor", "lg"), steps);
    const fill = s.calls.find((c) => c.name === "fill" && c.args.length === 1 && (c.args[0] as { d?: string }).d?.startsWith("M5 3"));
    expect(fill).toBeDefined();
    // Frame, markers, undone zoom, then (28 + 4) / 24 with a 1.5 px outline.
    const k = 32 / 24;
    expect(s.calls.filter((c) => c.name === "scale").map((c) => c.args[0])).toEqual([1, 0.5, 1, k]);
    expect(s.calls.filter((c) => c.name === "translate").at(-1)!.args).toEqual([-12, -12]);
    expect(s.calls.filter((c) => c.name === "=lineWidth").at(-1)!.args[0]).toBeCloseTo(1.5 / k, 9);
    expect(s.calls.filter((c) => c.name === "=lineJoin").map((c) => c.args[0])).toContain("round");
  });

  it.each(["dot", "cursor"] as const)("lets the clicked control show through the %s: a part-clear fill under a whole outline", (style) => {
    const s = recordingSurface();
    draw_export_frame(s.ctx, frame({ pointer: { xPct: 50, yPct: 50, visible: true } }), pictures, look(style), steps);
    const from = s.calls.findIndex((c) => c.name === "=fillStyle" && c.args[0] === "#ffffff");
    const after = s.calls.slice(from);
    const alphaAt = (name: string) => after.slice(0, after.findIndex((c) => c.name === name)).filter((c) => c.name === "=globalAlpha").at(-1)?.args[0];
    expect(alphaAt("fill")).toBe(POINTER_FILL_OPACITY);
    expect(alphaAt("stroke")).toBe(1);
    expect(POINTER_FILL_OPACITY).toBeLessThan(0.6);
  });
});
