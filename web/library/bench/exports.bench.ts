// The page-made exports' own work on large guides, pictures stood in for:
// the PDF layout of 500 steps, the Markdown zip of 200 steps with 200 KB
// pictures, the Word document of 200 steps and the block reader over a
// body of 2,000 nodes.
// Run: npx vitest bench web/library/bench

import { bench, describe } from "vitest";

import { readBlocks } from "../export/blocks";
import { guideToMarkdownZip } from "../export/markdown";
import { layoutGuide } from "../export/pdf-layout";
import type { PictureKit } from "../export/pictures";
import { TINY_PNG, fakeKit, model, modelStep } from "../export/test-fixtures";
import { guideToDocxBlob } from "../export/word";

const words = "Open the settings and choose the account you want to change before saving ".repeat(4);

const steps = (count: number) =>
  Array.from({ length: count }, (_, i) =>
    modelStep(i + 1, { description: words, links: i % 5 === 0 ? [{ label: "Docs", url: "https://example.com/docs" }] : [] }),
  );

// About 5.5 points a character at 10.5 points, lines cut at blanks.
const measure = (type: string, text: string, width: number) => {
  const size = type === "title" ? 26 : type === "heading" || type === "contents-title" ? 14 : 10.5;
  const perLine = Math.max(1, Math.floor(width / (size * 0.52)));
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(" ")) {
    if (line !== "" && line.length + 1 + word.length > perLine) {
      lines.push(line);
      line = word;
    } else {
      line = line === "" ? word : `${line} ${word}`;
    }
  }
  lines.push(line);
  return { lines, lineHeight: size * 1.15 };
};

const big = model(steps(500), { title: "A long guide", description: words });

const picture = new Uint8Array(200_000).map((_, i) => (i * 31) & 255);
const bigPictures: PictureKit = { ...fakeKit(), render: async (p) => ({ bytes: picture, width: p.width, height: p.height, type: "image/png" }) };
const twoHundred = model(steps(200));
const tinyPictures: PictureKit = { ...fakeKit(), render: async (p) => ({ bytes: TINY_PNG, width: p.width, height: p.height, type: "image/png" }) };

const body = {
  type: "doc",
  content: Array.from({ length: 400 }, (_, i) =>
    i % 4 === 3
      ? { type: "bulletList", content: [{ type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text: "item" }] }] }] }
      : { type: "paragraph", content: [{ type: "text", text: `Line ${i}`, marks: [{ type: "bold" }] }, { type: "hardBreak" }, { type: "text", text: "more" }] },
  ),
};

describe("page-made exports", () => {
  bench("PDF layout of 500 steps (under 100 ms)", () => {
    layoutGuide(big, {
      pageWidth: 595.28,
      pageHeight: 841.89,
      margin: 40,
      measure,
      pictureSize: (s) => ({ width: s.screenshotW ?? 0, height: s.screenshotH ?? 0 }),
      headerRoom: 30,
      perStep: false,
      cover: true,
      contents: true,
    });
  });

  bench("Markdown text and zip of 200 steps with 200 KB pictures (under 200 ms)", async () => {
    await guideToMarkdownZip(twoHundred, false, () => {}, bigPictures);
  });

  bench("Word document of 200 steps (under 1.5 s)", async () => {
    await guideToDocxBlob(twoHundred, { pageSize: "a4", zoom: false }, tinyPictures);
  }, { iterations: 3, time: 0 });

  bench("block reader over 2,000 nodes (under 5 ms)", () => {
    readBlocks(body);
  });
});
