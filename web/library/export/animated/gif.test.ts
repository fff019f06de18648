import { describe, expect, it } from "vitest";

import { isAbort } from "../pace";
import { model, modelStep } from "../test-fixtures";
import { render_gif } from "./gif";
import { NO_FRAMES } from "./render";
import { recordingSurface } from "./test-canvas";

// The GIF's blocks as a reader meets them: whether the file has a global
// palette, the loop extension, and each image's delay and palette.
function readGif(bytes: Uint8Array) {
  const text = (at: number, n: number) => String.fromCharCode(...bytes.subarray(at, at + n));
  const header = text(0, 6);
  const width = bytes[6] | (bytes[7] << 8);
  const height = bytes[8] | (bytes[9] << 8);
  const packed = bytes[10];
  const globalPalette = (packed & 0x80) !== 0;
  let at = 13 + (globalPalette ? 3 * (1 << ((packed & 7) + 1)) : 0);
  const skipSubBlocks = () => {
    while (bytes[at] !== 0) at += bytes[at] + 1;
    at += 1;
  };
  let loops = false;
  let delay = -1;
  const images: { delay: number; localPalette: boolean }[] = [];
  while (at < bytes.length && bytes[at] !== 0x3b) {
    const kind = bytes[at];
    if (kind === 0x21) {
      const label = bytes[at + 1];
      if (label === 0xff && text(at + 3, 11) === "NETSCAPE2.0") loops = true;
      if (label === 0xf9) delay = bytes[at + 4] | (bytes[at + 5] << 8);
      at += 2;
      skipSubBlocks();
    } else if (kind === 0x2c) {
      const p = bytes[at + 9];
      const local = (p & 0x80) !== 0;
      images.push({ delay, localPalette: local });
      at += 10 + (local ? 3 * (1 << ((p & 7) + 1)) : 0);
      at += 1; // LZW minimum code size
      skipSubBlocks();
    } else {
      throw new Error(`unexpected block 0x${kind.toString(16)} at ${at}`);
    }
  }
  return { header, width, height, globalPalette, loops, images, trailer: bytes[at] === 0x3b };
}

const guide = (n: number, ms: number) =>
  model(Array.from({ length: n }, (_, i) => modelStep(i + 1, { screenshotW: 1000, screenshotH: 2000, focal: { x: 50, y: 50 } })), {
    appearance: { ...model([]).appearance, autoAdvanceMs: ms },
  });
const pictures = (n: number) => Array.from({ length: n }, () => ({ width: 1000, height: 2000 }));

describe("render_gif", () => {
  it("writes a looping GIF89a: a global palette first, then each frame's own", async () => {
    const sizes: number[][] = [];
    const progress: number[][] = [];
    const handle = render_gif(guide(2, 1000), pictures(2), {
      maxDim: 64,
      titles: true,
      progress: (done, total) => progress.push([done, total]),
      surface: (w, h, readOften) => {
        sizes.push([w, h, Number(readOften)]);
        return recordingSurface(w, h, { record: false });
      },
    });
    const made = await handle.promise;
    expect(sizes).toEqual([[32, 64, 1]]);
    expect(made.blob.type).toBe("image/gif");
    expect(made).toMatchObject({ truncated: false, durationMs: 2060 });
    const gif = readGif(new Uint8Array(await made.blob.arrayBuffer()));
    expect(gif).toMatchObject({ header: "GIF89a", width: 32, height: 64, globalPalette: true, loops: true, trailer: true });
    expect(gif.images).toHaveLength(31);
    expect(gif.images.slice(0, 4).map((im) => im.delay)).toEqual([6, 7, 7, 6]);
    expect(gif.images.map((im) => im.localPalette)).toEqual([false, ...Array(30).fill(true)]);
    expect(progress[0]).toEqual([1, 31]);
    expect(progress.at(-1)).toEqual([31, 31]);
  });

  // Played at the stored hundredths, each frame comes up within 10 ms of
  // its time on the timeline, and the whole plays as long as it says.
  it.each([
    { what: "two 1 s steps", n: 2, ms: 1000, frames: 31 },
    { what: "19 steps of 4 s, the dialog's 76 seconds", n: 19, ms: 4000, frames: 1141 },
    { what: "a guide cut at the frame limit", n: 30, ms: 4000, frames: 1350 },
  ])("stores delays that add up to the timeline: $what", async ({ n, ms, frames }) => {
    const made = await render_gif(guide(n, ms), pictures(n), { maxDim: 4, titles: false, surface: () => recordingSurface(2, 4, { record: false }) }).promise;
    const delays = readGif(new Uint8Array(await made.blob.arrayBuffer())).images.map((im) => im.delay * 10);
    expect(delays).toHaveLength(frames);
    let shown = 0;
    delays.forEach((d, k) => {
      expect(Math.abs(shown - (k * 1000) / 15)).toBeLessThan(10);
      shown += d;
    });
    expect(made.durationMs).toBe(shown);
    expect(Math.abs(shown - (frames * 1000) / 15)).toBeLessThan(10);
  });

  it("stops at the next frame once cancelled, with AbortError", async () => {
    let frames = 0;
    const handle = render_gif(guide(2, 4000), pictures(2), {
      maxDim: 480,
      titles: false,
      surface: () => recordingSurface(8, 16, { record: false }),
      progress: (done) => {
        frames = done;
        if (done === 3) handle.cancel();
      },
    });
    const error = await handle.promise.catch((e: unknown) => e);
    expect(isAbort(error)).toBe(true);
    expect((error as Error).message).toBe("Export cancelled");
    expect(frames).toBe(3);
  });

  it("fails a guide without pictures before drawing anything", async () => {
    let asked = false;
    const handle = render_gif(model([modelStep(1, { screenshotUrl: null })]), [], {
      maxDim: 480,
      titles: true,
      surface: () => {
        asked = true;
        return recordingSurface();
      },
    });
    await expect(handle.promise).rejects.toThrow(NO_FRAMES);
    expect(asked).toBe(false);
  });

  it("reads and quantises a still frame once, writing it again for each tick", async () => {
    const surface = recordingSurface(16, 10);
    const one = model([modelStep(1, { screenshotW: 1000, screenshotH: 2000, focal: { x: 30, y: 40 } })], { appearance: { ...model([]).appearance, autoAdvanceMs: 2000 } });
    const made = await render_gif(one, pictures(1), { maxDim: 16, titles: false, surface: () => surface }).promise;
    const images = readGif(new Uint8Array(await made.blob.arrayBuffer())).images;
    expect(images).toHaveLength(31);
    // Frames 0–9 glide the pointer in; frame 10 is the still the other twenty repeat.
    expect(surface.calls.filter((c) => c.name === "getImageData")).toHaveLength(11);
  });
});
