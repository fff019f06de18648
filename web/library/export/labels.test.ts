// Every format carries what the review and the Viewer show of a step: its
// notes with their kind in words and its labelled callouts by number. Each
// output is read the way a reader of that format reads it.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";

import { captionLines, draw_step_title } from "./animated/draw";
import { recordingSurface } from "./animated/test-canvas";
import { markdownText } from "./markdown";
import { type ExportModel, vorselExportGuide } from "./model";
import { guideToPdf } from "./pdf";
import { guideToPptx } from "./slides";
import { fakeKit, options, pictureStep, sourceOf } from "./test-fixtures";
import { webPageHtml } from "./web-page";
import { guideToDocxBlob } from "./word";

const t = (text: string) => ({ type: "text", text });
const p = (text: string) => ({ type: "paragraph", content: [t(text)] });
const note = (variant: string, icon: string, text: string) => ({
  type: "infoboxGroup",
  content: [{ type: "infobox", attrs: { variant, icon }, content: [p(text)] }],
});

// A step as the review saves it: a description, a tip and a warning, a
// labelled callout, an unlabelled one and a labelled arrow.
function labelledModel(): ExportModel {
  const step = pictureStep(1, {
    title: "Open the report",
    bodyRichtext: { type: "doc", content: [p("Pick the file."), note("tip", "💡", "Press Enter to go faster"), note("warning", "⚠️", "Unsaved work is lost")] },
  });
  step.media!.annotations = [
    { type: "callout", id: "c1", number: 1, x: 20, y: 20, label: "The Save button" },
    { type: "callout", id: "c2", number: 2, x: 40, y: 20, label: " " },
    { type: "arrow", id: "a1", x1: 1, y1: 1, x2: 9, y2: 9, label: "Not listed" },
  ];
  return vorselExportGuide(sourceOf([step]), { marks: true }, false, null).model;
}

const DEJAVU = "/usr/share/fonts/truetype/dejavu";
const fonts = async () => ({
  regular: new Uint8Array(readFileSync(join(DEJAVU, "DejaVuSans.ttf"))),
  bold: new Uint8Array(readFileSync(join(DEJAVU, "DejaVuSans-Bold.ttf"))),
});

const inFolder = (name: string, bytes: Uint8Array) => {
  const path = join(mkdtempSync(join(tmpdir(), "labels-")), name);
  writeFileSync(path, bytes);
  return path;
};

// The words of an office document's XML parts, runs joined, tags dropped.
const xmlWords = (parts: Record<string, Uint8Array>, match: RegExp) =>
  Object.keys(parts)
    .filter((n) => match.test(n))
    .map((n) => new TextDecoder().decode(parts[n]).replace(/<\/w:p>|<\/a:p>/g, "\n").replace(/<[^>]+>/g, ""))
    .join("\n");

const READERS: [string, (m: ExportModel) => Promise<string>][] = [
  [
    "PDF, through pdftotext",
    async (m) => {
      const out = await guideToPdf(m, { ...options({ cover: false, contents: false }), progress: () => {} }, { kit: fakeKit(), fonts });
      return execFileSync("pdftotext", ["-enc", "UTF-8", inFolder("a.pdf", out.bytes), "-"], { encoding: "utf8" });
    },
  ],
  [
    "Word, through unzip and the document's XML",
    async (m) => {
      const blob = await guideToDocxBlob(m, { pageSize: "a4", zoom: false }, fakeKit());
      const path = inFolder("a.docx", new Uint8Array(await blob.arrayBuffer()));
      return execFileSync("unzip", ["-p", path, "word/document.xml"], { encoding: "utf8" }).replace(/<\/w:p>/g, "\n").replace(/<[^>]+>/g, "");
    },
  ],
  [
    "PowerPoint, its slides and notes",
    async (m) => {
      const out = await guideToPptx(m, { size: "wide", descriptionIn: "notes", titleSlide: false, zoom: false, progress: () => {} }, fakeKit());
      return xmlWords(unzipSync(out.bytes), /^ppt\/(slides\/slide|notesSlides\/notesSlide)\d+\.xml$/);
    },
  ],
  // As rendered: emphasis, quote and list marks are not read.
  ["Markdown text", async (m) => markdownText(m, new Set([1])).replace(/\*\*|^> |^- /gm, "")],
  // The page's words outside its style sheet and the pictures' overlays.
  ["web page", async (m) => webPageHtml(m, ["data:image/webp;base64,AAAA"]).replace(/<(style|svg)[\s\S]*?<\/\1>/g, "").replace(/<[^>]+>/g, " ")],
  [
    "a GIF or video frame's label",
    async (m) => {
      const s = recordingSurface();
      draw_step_title(s.ctx, m.steps[0].title, { w: 4000, h: 2000 }, captionLines(m.steps[0]));
      return s.calls.filter((c) => c.name === "fillText").map((c) => String(c.args[0])).join("\n");
    },
  ],
];

describe("labels in every format", { timeout: 30_000 }, () => {
  it.each(READERS)("%s shows the notes with their kind and the labelled callouts", async (_name, read) => {
    const words = (await read(labelledModel())).replace(/\s+/g, " ");
    expect(words).toMatch(/Tip:? Press Enter to go faster/);
    expect(words).toMatch(/Warning:? Unsaved work is lost/);
    expect(words).toMatch(/1 The Save button/);
    // The note's text is shown once, with its kind; an unlabelled callout and an arrow's label are not listed.
    expect(words.match(/Press Enter to go faster/g)).toHaveLength(1);
    expect(words).not.toMatch(/\b2 \S/);
    expect(words).not.toContain("Not listed");
  });

  it("leaves the callout list out when the marks are off", () => {
    const step = pictureStep(1);
    step.media!.annotations = [{ type: "callout", id: "c1", number: 1, x: 20, y: 20, label: "The Save button" }];
    const { model } = vorselExportGuide(sourceOf([step]), { marks: false }, false, null);
    expect(model.steps[0].callouts).toEqual([]);
    expect(markdownText(model, new Set())).not.toContain("The Save button");
  });
});
