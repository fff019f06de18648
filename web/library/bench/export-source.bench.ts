// Reading the guide file of a 500-step guide (about 40 MB of stored WebP
// pictures, stored rather than deflated, as guide files keep pictures) and
// its preview facts, as the Export dialog does when it opens. Target: under
// 300 ms. Run: npx vitest bench web/library/bench

import { zipSync } from "fflate";
import { bench, describe } from "vitest";

import { previewFacts, readExportSource } from "../export/source";

const ID = "d".repeat(32);
const STEPS = 500;
const PICTURE_BYTES = 80_000;

function guideFile(): Uint8Array {
  const entries: Record<string, Uint8Array | [Uint8Array, { level: 0 }]> = {};
  const steps = Array.from({ length: STEPS }, (_, i) => {
    const name = `media/${i.toString(16).padStart(64, "0")}.webp`;
    const picture = new Uint8Array(PICTURE_BYTES);
    for (let b = 0; b < picture.length; b += 97) picture[b] = (b * 31 + i) & 0xff;
    entries[name] = [picture, { level: 0 }];
    return { position: i, stepType: "action", title: `Step ${i + 1}`, media: { file: name, mimeType: "image/webp", width: 1600, height: 1000, annotations: [] } };
  });
  const text = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
  entries["qmf.json"] = text({ guides: [ID] });
  entries[`guides/${ID}/guide.json`] = text({ schemaVersion: 1, exportedAt: "2026-03-01T00:00:00Z", guide: { id: ID, title: "Large", steps } });
  return zipSync(entries);
}

const FILE = guideFile();

describe("reading a 500-step guide file", () => {
  bench("readExportSource and the preview facts", () => {
    previewFacts(readExportSource(FILE));
  });
});
