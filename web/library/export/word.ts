// The Word export: the guide as a .docx with each step's body as Word
// paragraphs, lists, call-outs and tables, and its picture with markers.
// Sizes: twips for the page and indents, half points for type, twentieths
// of a point for spacing, pixels for pictures.

import {
  AlignmentType,
  BorderStyle,
  Document,
  ExternalHyperlink,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  type ParagraphChild,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
} from "docx";

import { strToU8 } from "fflate";

import { MARKER_COLOUR } from "../../shared/markers";
import { type Block, type Callout, type Run, readBlocks } from "./blocks";
import type { Maker } from "./maker-types";
import { type ExportModel, type ExportOptions, blank, stepTitle } from "./model";
import { nextTurn } from "./pace";
import { type Picture, type PictureKit, picturesInTurn } from "./pictures";
import { zipForUsers } from "./zip";

export const PAGE_SIZES = {
  a4: { width: 11906, height: 16838, picture: 602 },
  letter: { width: 12240, height: 15840, picture: 624 },
} as const;

const INCH = 1440;
const pt = (points: number) => points * 20;
export const MAX_PICTURE_HEIGHT = 720;
export const ORDERED = "quellmark-ordered";

export const CALLOUT_COLOURS: Record<Callout, { border: string; shading: string }> = {
  info: { border: "3D7FF2", shading: "EEF3FE" },
  tip: { border: "1F9D6B", shading: "ECF8F3" },
  warning: { border: "D08A00", shading: "FDF5E6" },
};
const GREY = "F4F4F5";
const MARKER_HEX = MARKER_COLOUR.slice(1).toUpperCase();
const CODE_FONT = "Consolas";
export const MAX_LEVEL = 4;

// A picture's size on the page: the page's picture width, at most 720 high.
export function wordPictureSize(width: number | null, height: number | null, pictureWidth: number): { width: number; height: number } {
  const aspect = width && height && width > 0 && height > 0 ? height / width : 10 / 16;
  let w = pictureWidth;
  let h = w * aspect;
  if (h > MAX_PICTURE_HEIGHT) {
    h = MAX_PICTURE_HEIGHT;
    w = h / aspect;
  }
  return { width: Math.round(w), height: Math.round(h) };
}

function textRuns(runs: Run[], base: { bold?: boolean; font?: string } = {}): ParagraphChild[] {
  return runs.map((r) => {
    if (r.kind === "break") return new TextRun({ text: "", break: 1 });
    const options = {
      text: r.text,
      bold: r.bold || base.bold || undefined,
      italics: r.italic || undefined,
      strike: r.strike || undefined,
      font: r.code ? CODE_FONT : base.font,
    };
    if (r.link) return new ExternalHyperlink({ link: r.link, children: [new TextRun({ ...options, style: "Hyperlink" })] });
    return new TextRun(options);
  });
}

const PlainParagraph = Paragraph;
class KeptParagraph extends Paragraph {
  constructor(options: ConstructorParameters<typeof Paragraph>[0]) {
    super(typeof options === "string" ? { text: options, keepNext: true } : { ...options, keepNext: true });
  }
}

const HEADINGS = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3, HeadingLevel.HEADING_4, HeadingLevel.HEADING_5, HeadingLevel.HEADING_6];

// `keepNext` holds every paragraph on the page of the one after it, so a
// step's heading and words stay with its picture.
export function wordBlocks(blocks: Block[], keepNext = false): (Paragraph | Table)[] {
  const out: (Paragraph | Table)[] = [];
  const Paragraph = keepNext ? KeptParagraph : PlainParagraph;
  for (const b of blocks) {
    switch (b.kind) {
      case "heading":
        out.push(new Paragraph({ heading: HEADINGS[b.level - 1], children: textRuns(b.runs) }));
        break;
      case "paragraph":
        if (b.callout) {
          const c = CALLOUT_COLOURS[b.callout];
          out.push(
            new Paragraph({
              children: textRuns(b.runs),
              border: { left: { style: BorderStyle.SINGLE, size: 18, space: 12, color: c.border } },
              shading: { type: ShadingType.CLEAR, fill: c.shading, color: "auto" },
              spacing: { before: pt(6), after: pt(6) },
              indent: { left: 0.15 * INCH },
            }),
          );
        } else if (b.quote) {
          out.push(
            new Paragraph({
              children: textRuns(b.runs),
              border: { left: { style: BorderStyle.SINGLE, size: 12, space: 12, color: "BFBFBF" } },
              indent: { left: 0.25 * INCH },
              spacing: { before: pt(6), after: pt(6) },
            }),
          );
        } else {
          out.push(new Paragraph({ children: textRuns(b.runs) }));
        }
        break;
      case "listItem": {
        const level = Math.min(MAX_LEVEL, b.level);
        if (b.tick) {
          const mark = b.tick === "ticked" ? "☑ " : "☐ ";
          out.push(new Paragraph({ children: [new TextRun(mark), ...textRuns(b.runs)], indent: { left: 0.5 * INCH * (level + 1) } }));
        } else if (b.ordered) {
          out.push(new Paragraph({ children: textRuns(b.runs), numbering: { reference: ORDERED, level } }));
        } else {
          out.push(new Paragraph({ children: textRuns(b.runs), bullet: { level } }));
        }
        break;
      }
      case "code": {
        const lines = b.text.replace(/\n$/, "").split("\n");
        lines.forEach((line, i) =>
          out.push(
            new Paragraph({
              children: [new TextRun({ text: line, font: CODE_FONT, size: 18 })],
              shading: { type: ShadingType.CLEAR, fill: GREY, color: "auto" },
              indent: { left: 0.15 * INCH },
              spacing: { line: 240, before: i === 0 ? pt(6) : 0, after: i === lines.length - 1 ? pt(6) : 0 },
            }),
          ),
        );
        break;
      }
      case "table": {
        const columns = Math.max(...b.rows.map((r) => r.cells.length), 1);
        out.push(
          new Table({
            width: { size: 100, type: WidthType.PERCENTAGE },
            rows: b.rows.map(
              (r) =>
                new TableRow({
                  tableHeader: r.header || undefined,
                  children: Array.from({ length: columns }, (_, i) =>
                    new TableCell({
                      shading: r.header ? { type: ShadingType.CLEAR, fill: GREY, color: "auto" } : undefined,
                      children: [new Paragraph({ children: textRuns(r.cells[i] ?? [], { bold: r.header }) })],
                    }),
                  ),
                }),
            ),
          }),
        );
        out.push(new Paragraph({}));
        break;
      }
      case "rule":
        out.push(
          new Paragraph({
            border: { bottom: { style: BorderStyle.SINGLE, size: 6, space: 1, color: "D4D4D8" } },
            spacing: { before: pt(10), after: pt(10) },
          }),
        );
        break;
      case "image":
        out.push(new Paragraph({ children: [new TextRun({ text: b.alt !== "" ? b.alt : b.src, italics: true })] }));
        break;
    }
  }
  return out;
}

export interface WordOptions extends Pick<ExportOptions, "zoom"> {
  pageSize?: ExportOptions["pageSize"];
}

export async function guideToDocxBlob(
  model: ExportModel,
  options: WordOptions,
  kit: PictureKit,
  progress: (f: number) => void = () => {},
  signal?: AbortSignal,
  pictures: readonly (Picture | null)[] = [],
): Promise<Blob> {
  const size = options.pageSize ? PAGE_SIZES[options.pageSize] : null;
  const pictureWidth = size?.picture ?? 624;
  const children: (Paragraph | Table)[] = [new Paragraph({ text: model.title, heading: HeadingLevel.TITLE })];
  if (!blank(model.description)) children.push(new Paragraph({ text: model.description.trim(), spacing: { after: pt(12) } }));
  if (model.appsLine) children.push(new Paragraph({ children: [new TextRun({ text: model.appsLine.text, italics: true })], spacing: { after: pt(12) } }));

  const take = picturesInTurn(kit, model.steps, { zoom: options.zoom, type: "image/png" }, pictures);
  const media: PictureBytes = new Map();
  for (const [i, step] of model.steps.entries()) {
    // The picture is rendered first: whether there is one decides whether
    // the words above it are kept with it.
    const png = await take(i);
    const keep = png !== null;
    if (step.appLine) children.push(new Paragraph({ children: [new TextRun({ text: step.appLine.text, bold: true })], spacing: { before: pt(18), after: 0 }, keepNext: true }));
    children.push(new Paragraph({ text: `${step.index}. ${stepTitle(step)}`, heading: HeadingLevel.HEADING_1, spacing: { before: pt(14), after: pt(6) }, keepNext: true }));
    const blocks = wordBlocks(readBlocks(step.bodyRichtext), keep);
    if (blocks.length > 0) children.push(...blocks);
    else if (!blank(step.description)) children.push(new Paragraph({ text: step.description, keepNext: keep }));
    for (const link of step.links) {
      children.push(
        new Paragraph({ keepNext: keep, children: [new ExternalHyperlink({ link: link.url, children: [new TextRun({ text: link.label, style: "Hyperlink" })] })] }),
      );
    }
    if (png) {
      const key = strToU8(`step ${i}`);
      media.set(key, png.bytes);
      children.push(
        new Paragraph({
          spacing: { before: pt(6), after: pt(12) },
          keepNext: step.callouts.length > 0,
          children: [
            new ImageRun({
              type: "png",
              data: key,
              transformation: wordPictureSize(png.width, png.height, pictureWidth),
              altText: { name: `Step ${step.index}`, title: step.title, description: step.title },
            }),
          ],
        }),
      );
    }
    // The labelled callouts, numbered as on the picture.
    step.callouts.forEach((c, at) =>
      children.push(
        new Paragraph({
          keepNext: at < step.callouts.length - 1,
          spacing: { after: pt(4) },
          indent: { left: 0.15 * INCH },
          children: [new TextRun({ text: String(c.number), bold: true, color: MARKER_HEX }), new TextRun({ text: `  ${c.label}` })],
        }),
      ),
    );
    progress((i + 1) / model.steps.length);
    await nextTurn(signal);
  }

  const doc = new Document({
    title: model.title,
    numbering: {
      config: [
        {
          reference: ORDERED,
          levels: Array.from({ length: MAX_LEVEL + 1 }, (_, level) => ({
            level,
            format: LevelFormat.DECIMAL,
            text: `%${level + 1}.`,
            alignment: AlignmentType.START,
            style: { paragraph: { indent: { left: 0.5 * INCH * (level + 1), hanging: 0.25 * INCH } } },
          })),
        },
      ],
    },
    sections: [
      {
        properties: {
          page: {
            ...(size ? { size: { width: size.width, height: size.height } } : {}),
            margin: { top: INCH, right: INCH, bottom: INCH, left: INCH },
          },
        },
        children,
      },
    ],
  });
  return new Blob([packDocx(doc, media) as BlobPart], { type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document" });
}

// docx keys a picture by the SHA-1 of its bytes, worked out in script: for
// a document of many screens that is seconds of the page's time. Each
// picture is handed to it as a short key of its own instead, which docx
// keeps as the file's data, and its bytes go in for the key here.
type PictureBytes = Map<Uint8Array, Uint8Array>;

// The package's parts as docx lays them out, zipped with the pictures
// stored: they are PNGs already, and packing them again is most of the
// time a document of many pictures takes to write.
interface DocxCompiler {
  compile(file: Document, prettify: undefined, overrides: readonly unknown[]): Map<string, string | Uint8Array>;
}

export function packDocx(doc: Document, pictures: PictureBytes): Uint8Array {
  const compiler = (Packer as unknown as { compiler: DocxCompiler }).compiler;
  const files: Record<string, [Uint8Array, { level: 0 | 6 }]> = {};
  for (const [path, data] of compiler.compile(doc, undefined, [])) {
    const picture = path.startsWith("word/media/");
    const bytes = typeof data === "string" ? strToU8(data) : picture ? (pictures.get(data) ?? data) : data;
    files[path] = [bytes, { level: picture ? 0 : 6 }];
  }
  return zipForUsers(files);
}

export const makeWord: Maker = async ({ model, options, kit, progress, signal, pictures }) => {
  const blob = await guideToDocxBlob(model, { pageSize: options.pageSize, zoom: options.zoom }, kit, progress, signal, pictures);
  return { bytes: new Uint8Array(await blob.arrayBuffer()) };
};
