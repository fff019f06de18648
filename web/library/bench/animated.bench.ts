// The animated exports' page work that runs in plain script: the replay's
// timeline at 30 frames a second over the longest video (600 s), and the
// GIF's palette and mapping of one 640×400 frame that looks like a screen
// (flat panels, lines of anti-aliased text, a few coloured controls).
// Run: npx vitest bench web/library/bench/animated.bench.ts

import { applyPalette, quantize } from "gifenc";
import { bench, describe } from "vitest";

import { export_timeline } from "../export/animated/timeline";
import { model, modelStep } from "../export/test-fixtures";

const long = model(
  Array.from({ length: 150 }, (_, i) =>
    modelStep(i + 1, { focal: { x: (i * 17) % 100, y: (i * 29) % 100 }, zoom: true, screenshotUrl: `blob:step-${i % 120}` }),
  ),
  { appearance: { ...model([]).appearance, autoAdvanceMs: 4000 } },
);

function screenLike(w: number, h: number): Uint8ClampedArray {
  const px = new Uint8ClampedArray(w * h * 4);
  const put = (x: number, y: number, r: number, g: number, b: number) => px.set([r, g, b, 255], (y * w + x) * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (y < 28) put(x, y, 236, 236, 238); // title bar
      else if (x < 150) put(x, y, 246, 247, 249); // side panel
      else put(x, y, 255, 255, 255);
      // Text: short runs of glyph-like strokes with grey edges.
      const line = (y - 40) % 18;
      if (y > 40 && line >= 0 && line < 10 && x > 160 && x < 600 && (x * 7 + y * 3) % 11 < 6) {
        const edge = line === 0 || line === 9 ? 150 : 40;
        put(x, y, edge, edge, edge + 6);
      }
      // Two buttons.
      if (y > 340 && y < 370 && x > 480 && x < 560) put(x, y, 15, 118, 110);
      if (y > 340 && y < 370 && x > 380 && x < 470) put(x, y, 220, 224, 230);
    }
  }
  return px;
}

const frame = screenLike(640, 400);

describe("animated exports", () => {
  bench("export_timeline at 30 fps over 600 s", () => {
    export_timeline(long, { fps: 30, maxFrames: 18_000 });
  });
  bench("quantise and map a 640×400 screen frame", () => {
    const palette = quantize(frame, 256, { format: "rgb565" });
    applyPalette(frame, palette, "rgb565");
  });
});
