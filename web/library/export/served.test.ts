import { describe, expect, it } from "vitest";

import { markerGeometry, markerShapes } from "../../shared/markers";
import { FLATE_RGB } from "./pictures";
import { type ServedPicture, drawnAtEdge, markAreas, opaqueWebpSize, renderServed } from "./served";
import { modelStep } from "./test-fixtures";

// The first 30 bytes of a WebP file: RIFF header, then the first chunk.
function webpHeader(chunk: string, body: number[]): Uint8Array {
  const b = new Uint8Array(30);
  b.set([..."RIFF"].map((c) => c.charCodeAt(0)), 0);
  b.set([..."WEBP"].map((c) => c.charCodeAt(0)), 8);
  b.set([...chunk].map((c) => c.charCodeAt(0)), 12);
  b.set(body, 20);
  return b;
}
const le = (v: number, bytes: number) => Array.from({ length: bytes }, (_, i) => (v >>> (8 * i)) & 0xff);
const vp8L = (w: number, h: number, alpha: boolean) => webpHeader("VP8L", [0x2f, ...le(((w - 1) | ((h - 1) << 14) | (alpha ? 1 << 28 : 0)) >>> 0, 4)]);
const vp8X = (flags: number, w: number, h: number) => webpHeader("VP8X", [flags, 0, 0, 0, ...le(w - 1, 3), ...le(h - 1, 3)]);

describe("pictures the native side makes", () => {
  it.each([
    ["a lossy picture", webpHeader("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, ...le(1920, 2), ...le(1080, 2)]), { width: 1920, height: 1080 }],
    ["a lossless one", vp8L(1366, 768, false), { width: 1366, height: 768 }],
    ["a lossless one with alpha", vp8L(64, 48, true), null],
    ["an extended one", vp8X(0, 2560, 1440), { width: 2560, height: 1440 }],
    ["an extended one with alpha", vp8X(0x10, 64, 48), null],
    ["an animated one", vp8X(0x02, 64, 48), null],
    ["a lossy one without its start code", webpHeader("VP8 ", [0, 0, 0, 0, 0, 0]), null],
    ["a PNG", Uint8Array.of(0x89, 0x50, 0x4e, 0x47, ...new Array(26).fill(0)), null],
    ["a cut header", new Uint8Array(12), null],
  ])("reads the size of %s when the native side can make it", (_, bytes, size) => {
    expect(opaqueWebpSize(bytes)).toEqual(size);
  });

  // Every mark the review draws, one at the picture's corner, on a picture
  // of the bench's size and on a small one.
  it.each([
    [1920, 1080],
    [64, 48],
  ])("gives every shape of the marks an area inside the %ix%i picture", (width, height) => {
    const step = modelStep(1, {
      clickPct: { x: 99.5, y: 0.5 },
      targetRectPct: { x: 30, y: 40, width: 20, height: 20 },
      annotations: [
        { type: "callout", id: "c", number: 100, x: 1, y: 98, label: "In the corner" },
        { type: "rectangle", id: "r", x: 50, y: 10, width: 30, height: 30, label: "" },
        { type: "arrow", id: "a", x1: 10, y1: 80, x2: 40, y2: 60, label: "Look" },
      ],
    });
    const g = markerGeometry(width, height);
    const shapes = markerShapes(g, { targetRect: step.targetRectPct, click: step.clickPct, annotations: step.annotations });
    const areas = markAreas(shapes, g.scale, width, height);
    expect(areas.length).toBeGreaterThan(0);
    for (const a of areas) {
      expect(a.x >= 0 && a.y >= 0 && a.width > 0 && a.height > 0 && a.x + a.width <= width && a.y + a.height <= height).toBe(true);
      // Merged: no two touch.
      for (const b of areas) {
        if (a !== b) expect(a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height).toBe(false);
      }
    }
    // Each circle's centre and each rectangle's corners lie in an area.
    const inSome = (x: number, y: number) => areas.some((a) => x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height);
    for (const s of shapes) {
      const n = (k: string) => Number(s.attrs[k]) * g.scale;
      if (s.tag === "circle") expect(inSome(Math.min(n("cx"), width - 1), Math.min(n("cy"), height - 1))).toBe(true);
      if (s.tag === "rect") expect(inSome(n("x"), n("y")) && inSome(n("x") + n("width") - 1, n("y") + n("height") - 1)).toBe(true);
    }
  });

  it.each([
    ["nothing drawn", [], false],
    ["a drawn pixel inside", [[1, 1]], false],
    ["one on the edge towards the picture", [[0, 2]], true],
    ["one on the edge that is the picture's own", [[2, 0]], false],
  ] as const)("tells a patch with %s", (_, drawn, atEdge) => {
    // A 4×3 patch at the top of the picture, away from its left side.
    const area = { x: 10, y: 0, width: 4, height: 3 };
    const rgba = new Uint8Array(4 * 3 * 4);
    for (const [x, y] of drawn) rgba[(y * 4 + x) * 4 + 3] = 255;
    expect(drawnAtEdge(rgba, area, 100, 100)).toBe(atEdge);
  });

  const picture: ServedPicture = { width: 8, height: 6, webp: Uint8Array.of(1, 2, 3) };
  const words = (request: Uint8Array, count: number) => Array.from({ length: count }, (_, i) => new DataView(request.buffer).getUint32(i * 4));

  it("asks for the form, the crop and the picture, and answers what comes back at the crop's size", async () => {
    const asked: Uint8Array[] = [];
    const ask = async (request: Uint8Array) => (asked.push(request), Uint8Array.of(9, 9));
    const step = modelStep(1, { zoom: true, zoomRegionPct: { x: 50, y: 50, width: 50, height: 50 } });
    const made = await renderServed(picture, step, { zoom: true, type: FLATE_RGB }, ask);
    expect(made).toEqual({ bytes: Uint8Array.of(9, 9), width: 4, height: 3, type: FLATE_RGB });
    // Form, picture length, crop, no patches; then the picture.
    expect(words(asked[0], 7)).toEqual([0, 3, 4, 3, 4, 3, 0]);
    expect([...asked[0].subarray(28)]).toEqual([1, 2, 3]);
    await renderServed(picture, modelStep(2), { zoom: false, type: "image/png" }, ask);
    expect(words(asked[1], 7)).toEqual([1, 3, 0, 0, 0, 0, 0]);
  });

  it("fails the making for a picture the native side cannot decode", async () => {
    const ask = () => Promise.reject("pictureDamaged");
    await expect(renderServed(picture, modelStep(1), { zoom: false, type: FLATE_RGB }, ask)).rejects.toThrow("cannot be decoded");
  });
});
