import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { unzlibSync } from "fflate";
import { jsPDF } from "jspdf";
import { describe, expect, it } from "vitest";

import { type EncodedPicture, type PictureKit, flateRgb, picturesInTurn, pngOfRgba, rgbOfRgba } from "./pictures";
import { modelStep } from "./test-fixtures";

// Three by two pixels, every channel its own value; alpha is dropped.
const rgba = Uint8Array.from({ length: 3 * 2 * 4 }, (_, i) => (i % 4 === 3 ? 255 : i * 9));
const rgbRows = (filterBytes: boolean) =>
  [0, 1].flatMap((y) => [...(filterBytes ? [0] : []), ...[0, 1, 2].flatMap((x) => [0, 1, 2].map((c) => rgba[(y * 3 + x) * 4 + c]))]);

describe("document pictures", () => {
  it("deflates the RGB rows for a PDF as they are", async () => {
    expect([...unzlibSync(await flateRgb(rgba, 3, 2))]).toEqual(rgbRows(false));
  });

  // Pixels are taken four at a time as words: counts around a multiple of
  // four, and pixels that start off a word's boundary, keep every byte.
  it.each([1, 3, 4, 5, 8, 11])("drops the alpha of %i pixels and keeps every colour byte", (pixels) => {
    const bytes = Uint8Array.from({ length: pixels * 4 + 4 }, (_, i) => (i * 37 + 11) & 0xff);
    for (const offset of [0, 4, 1]) {
      const view = bytes.subarray(offset, offset + pixels * 4);
      const expected = Array.from({ length: pixels * 3 }, (_, i) => view[Math.floor(i / 3) * 4 + (i % 3)]);
      expect([...rgbOfRgba(view, pixels)]).toEqual(expected);
    }
  });

  it("writes an RGB PNG that a PNG reader takes, its checksums checked", async () => {
    const png = await pngOfRgba(rgba, 3, 2);
    // The IDAT chunk's data: the rows, each after its filter byte.
    const view = new DataView(png.buffer);
    const idat = 8 + 25;
    expect(String.fromCharCode(...png.subarray(idat + 4, idat + 8))).toBe("IDAT");
    expect([...unzlibSync(png.subarray(idat + 8, idat + 8 + view.getUint32(idat)))]).toEqual(rgbRows(true));
    // jsPDF's reader checks every chunk's CRC; the PDF reader then lists the picture.
    const doc = new jsPDF({ unit: "pt", format: "a4" });
    doc.addImage(png, "PNG", 0, 0, 30, 20, "p", "FAST");
    const path = join(mkdtempSync(join(tmpdir(), "png-")), "a.pdf");
    writeFileSync(path, new Uint8Array(doc.output("arraybuffer")));
    const line = execFileSync("pdfimages", ["-list", path], { encoding: "utf8" }).trim().split("\n")[2];
    expect(line.trim().split(/\s+/).slice(2, 8)).toEqual(["image", "3", "2", "rgb", "3", "8"]);
  });

  // A kit whose renders finish when told, in any order.
  it.each([1, 3])("renders the pictures in turn with at most %i under way, each once, in their places", async (atOnce) => {
    const waiting = new Map<number, () => void>();
    let most = 0;
    const kit: PictureKit = {
      rendersAtOnce: atOnce,
      decode: async () => ({ width: 1, height: 1 }),
      load: async () => ({ width: 1, height: 1 }),
      read: async () => new Uint8Array(),
      render: (_, step) =>
        new Promise<EncodedPicture>((resolve) => {
          waiting.set(step.index, () => resolve({ bytes: Uint8Array.of(step.index), width: 1, height: 1, type: "image/png" }));
          most = Math.max(most, waiting.size);
        }),
    };
    const steps = [1, 2, 3, 4, 5].map((i) => modelStep(i));
    const take = picturesInTurn(kit, steps, { zoom: false }, steps.map(() => ({ width: 1, height: 1 })));
    const got: number[] = [];
    for (let at = 0; at < steps.length; at++) {
      const made = take(at);
      // The later ones finish first.
      for (const i of [...waiting.keys()].sort((a, b) => b - a)) {
        waiting.get(i)!();
        waiting.delete(i);
      }
      got.push((await made)!.bytes[0]);
    }
    expect(got).toEqual([1, 2, 3, 4, 5]);
    expect(most).toBe(atOnce);
  });
});
