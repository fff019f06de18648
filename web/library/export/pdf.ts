// The PDF export: the guide laid out on pages (optional cover, contents
// with links to the steps' pages, one step per page or flowing on), each
// picture with its markers, in an embedded Unicode sans-serif face so that
// titles in any script read back as written.

import { jsPDF } from "jspdf";

import { subsetTrueType } from "./font-subset";
import { binaryString } from "./web-page";
import type { Maker } from "./maker-types";
import { type ExportLogo, type ExportModel, type ExportOptions, type ExportStep, stepTitle } from "./model";
import { nextTurn, throwIfAborted } from "./pace";
import { type EncodedPicture, FLATE_RGB, type Picture, type PictureKit, type RenderOptions, picturesInTurn, zoomCrop } from "./pictures";
import { type ItemType, LAYOUT, type Layout, type LayoutItem, layoutGuide } from "./pdf-layout";

export interface PdfFonts {
  regular: Uint8Array;
  bold: Uint8Array;
}

// Where the pages' build stores the face.
export const FONT_ADDRESSES = { regular: "/assets/fonts/dejavu-sans.ttf", bold: "/assets/fonts/dejavu-sans-bold.ttf" } as const;

export async function fetchPdfFonts(): Promise<PdfFonts> {
  const get = async (address: string) => {
    const response = await fetch(address);
    if (!response.ok) throw new Error(`The PDF font could not be loaded (${response.status})`);
    return new Uint8Array(await response.arrayBuffer());
  };
  const [regular, bold] = await Promise.all([get(FONT_ADDRESSES.regular), get(FONT_ADDRESSES.bold)]);
  return { regular, bold };
}

const FACE = "DejaVuSans";
const LINK_COLOUR: [number, number, number] = [15, 118, 110];
const TEXT_COLOUR: [number, number, number] = [26, 26, 24];

const TYPE: Record<ItemType, { size: number; bold: boolean }> = {
  title: { size: 26, bold: true },
  heading: { size: 14, bold: true },
  "contents-title": { size: 14, bold: true },
  text: { size: 10.5, bold: false },
  link: { size: 10.5, bold: false },
  contents: { size: 10.5, bold: false },
  image: { size: 10.5, bold: false },
  marker: { size: 10.5, bold: false },
};
const MARKER_RGB: [number, number, number] = [15, 118, 110];

export interface PdfOptions extends Pick<ExportOptions, "pageSize" | "layout" | "quality" | "cover" | "contents" | "zoom" | "logo"> {
  progress: (fraction: number) => void;
}

export interface PdfDeps {
  kit: PictureKit;
  fonts: () => Promise<PdfFonts>;
  signal?: AbortSignal;
  // The steps' pictures decoded up front, by position.
  pictures?: readonly (Picture | null)[];
}

function useType(doc: jsPDF, type: ItemType, bold?: boolean) {
  const t = TYPE[type];
  doc.setFont(FACE, t.bold || bold ? "bold" : "normal");
  doc.setFontSize(t.size);
}

interface Logo {
  logo: ExportLogo;
  aspect: number;
}

async function readLogo(logo: ExportLogo | null, kit: PictureKit): Promise<Logo | null> {
  if (!logo) return null;
  try {
    const picture = await kit.decode(new Blob([logo.bytes as BlobPart], { type: logo.type }));
    picture.close?.();
    if (!(picture.width > 0 && picture.height > 0)) return null;
    return { logo, aspect: picture.width / picture.height };
  } catch {
    return null;
  }
}

// The size within a box, keeping the aspect (width over height).
const fitIn = (aspect: number, maxW: number, maxH: number) => {
  let h = maxH;
  let w = h * aspect;
  if (w > maxW) {
    w = maxW;
    h = w / aspect;
  }
  return { w, h };
};

export function pdfPictureSize(step: ExportStep, zoom: boolean): { width: number; height: number } | null {
  const w = step.screenshotW;
  const h = step.screenshotH;
  if (!w || !h) return null;
  const crop = zoomCrop(step, w, h, zoom);
  return crop ? { width: crop.width, height: crop.height } : { width: w, height: h };
}

export function layoutForPdf(doc: jsPDF, model: ExportModel, options: Pick<PdfOptions, "layout" | "cover" | "contents" | "zoom">, withLogo: boolean): Layout {
  return layoutGuide(model, {
    pageWidth: doc.internal.pageSize.getWidth(),
    pageHeight: doc.internal.pageSize.getHeight(),
    margin: LAYOUT.margin,
    headerRoom: withLogo ? LAYOUT.logoRoom : 0,
    measure: (type, text, width, bold) => {
      useType(doc, type, bold);
      const lines = doc.splitTextToSize(text, width) as string[];
      return { lines: lines.length > 0 ? lines : [""], lineHeight: TYPE[type].size * doc.getLineHeightFactor() };
    },
    pictureSize: (step) => pdfPictureSize(step, options.zoom),
    perStep: options.layout === "perStep",
    cover: options.cover,
    contents: options.contents,
  });
}

// Deflated RGB rows go into the file as they are. jsPDF asks a format's
// processor for the image record and hands it only the bytes and the
// alias, so the alias carries the size.
const FLATE_FORMAT = "QMFLATERGB";

const flateAlias = (stepIndex: number, picture: EncodedPicture) => `step-${stepIndex}-${picture.width}x${picture.height}`;
(jsPDF.API as unknown as Record<string, unknown>)[`process${FLATE_FORMAT}`] = function (data: Uint8Array, index: number, alias: string) {
  const size = /-(\d+)x(\d+)$/.exec(alias);
  if (!size) return undefined;
  return {
    alias,
    index,
    data: binaryString(data),
    filter: "FlateDecode",
    width: Number(size[1]),
    height: Number(size[2]),
    bitsPerComponent: 8,
    colorSpace: "DeviceRGB",
  };
};

// jsPDF writes the faces cut to the glyphs used with a writer that goes
// through the font byte by byte, seconds for two faces; the cut here keeps
// the same glyphs and tables and takes milliseconds.
interface EmbeddedFace {
  metadata?: { subset?: { encode: (glyphs: readonly number[]) => Uint8Array } };
}

function cutFacesWith(doc: jsPDF, files: Record<"normal" | "bold", Uint8Array>) {
  for (const style of ["normal", "bold"] as const) {
    const face = (doc as unknown as { getFont: (name: string, style: string) => EmbeddedFace | undefined }).getFont(FACE, style);
    const subset = face?.metadata?.subset;
    if (subset) subset.encode = (glyphs) => subsetTrueType(files[style], glyphs);
  }
}

function drawPlaceholder(doc: jsPDF, item: LayoutItem, title: string) {
  doc.setFillColor(245, 245, 245);
  doc.setDrawColor(180, 180, 180);
  doc.rect(item.x, item.y, item.w, item.h, "FD");
  useType(doc, "text");
  doc.setTextColor(120, 120, 120);
  doc.text(title, item.x + item.w / 2, item.y + item.h / 2, { align: "center", baseline: "middle" });
}

export async function guideToPdf(model: ExportModel, options: PdfOptions, deps: PdfDeps): Promise<{ blob: Blob; bytes: Uint8Array; pages: number }> {
  const { kit, signal } = deps;
  // The first pictures are under way while the faces are read and the
  // pages laid out.
  const withPictures = model.steps.flatMap((s, at) => (s.screenshotUrl ? [{ step: s, decoded: deps.pictures?.[at] ?? null }] : []));
  const smaller = options.quality === "smaller";
  const how: RenderOptions = smaller ? { zoom: options.zoom, maxSide: 1600, type: "image/jpeg", quality: 0.82 } : { zoom: options.zoom, type: FLATE_RGB };
  const take = picturesInTurn(
    kit,
    withPictures.map((w) => w.step),
    how,
    withPictures.map((w) => w.decoded),
  );
  const doc = new jsPDF({ unit: "pt", format: options.pageSize, compress: true, putOnlyUsedFonts: true });
  doc.setProperties({ title: model.title });
  const fonts = await deps.fonts();
  // A TrueType file is taken as it is, without the round through base64.
  doc.addFileToVFS("DejaVuSans.ttf", binaryString(fonts.regular));
  doc.addFileToVFS("DejaVuSans-Bold.ttf", binaryString(fonts.bold));
  doc.addFont("DejaVuSans.ttf", FACE, "normal");
  doc.addFont("DejaVuSans-Bold.ttf", FACE, "bold");
  cutFacesWith(doc, { normal: fonts.regular, bold: fonts.bold });
  doc.setFont(FACE, "normal");

  const logo = await readLogo(options.logo, kit);
  const layout = layoutForPdf(doc, model, options, logo !== null);

  // Every picture, loaded and rendered once before drawing.
  const rendered = new Map<number, EncodedPicture | null>();
  for (const [i, { step }] of withPictures.entries()) {
    rendered.set(step.index, await take(i));
    options.progress((0.8 * (i + 1)) / withPictures.length);
    await nextTurn(signal);
  }

  const byIndex = new Map(model.steps.map((s) => [s.index, s]));
  const pageW = layout.pageWidth;
  const total = layout.pages.length;
  for (const [p, items] of layout.pages.entries()) {
    throwIfAborted(signal);
    if (p > 0) doc.addPage(options.pageSize);
    doc.setPage(p + 1);
    const onCover = layout.coverFirst && p === 0;
    if (logo) {
      const type = logo.logo.type === "image/png" ? "PNG" : "JPEG";
      if (onCover) {
        const { w, h } = fitIn(logo.aspect, pageW / 2, 48);
        const firstTop = items.length > 0 ? items[0].y : layout.pageHeight / 3;
        doc.addImage(logo.logo.bytes, type, LAYOUT.margin, firstTop - 72, w, h, "logo", "FAST");
      } else {
        const { w, h } = fitIn(logo.aspect, pageW / 3, 18);
        doc.addImage(logo.logo.bytes, type, LAYOUT.margin, LAYOUT.margin, w, h, "logo", "FAST");
      }
    }
    for (const item of items) drawItem(doc, item, layout, byIndex, rendered);
    options.progress(0.8 + (0.2 * (p + 1)) / total);
  }

  const bytes = new Uint8Array(doc.output("arraybuffer"));
  return { blob: new Blob([bytes as BlobPart], { type: "application/pdf" }), bytes, pages: total };
}

function drawItem(doc: jsPDF, item: LayoutItem, layout: Layout, steps: Map<number, ExportStep>, rendered: Map<number, EncodedPicture | null>) {
  if (item.type === "image") {
    const step = steps.get(item.stepIndex ?? -1);
    const picture = rendered.get(item.stepIndex ?? -1) ?? null;
    if (!picture) {
      drawPlaceholder(doc, item, step ? stepTitle(step) : item.text);
      return;
    }
    if (picture.type === FLATE_RGB) {
      doc.addImage(picture.bytes, FLATE_FORMAT, item.x, item.y, item.w, item.h, flateAlias(item.stepIndex ?? 0, picture), "NONE");
      return;
    }
    const format = picture.type === "image/jpeg" ? "JPEG" : "PNG";
    doc.addImage(picture.bytes, format, item.x, item.y, item.w, item.h, `step-${item.stepIndex}`, "FAST");
    return;
  }
  const size = TYPE[item.type].size;
  const lineHeight = size * doc.getLineHeightFactor();
  useType(doc, item.type, item.bold);
  doc.setTextColor(...(item.type === "link" ? LINK_COLOUR : TEXT_COLOUR));
  if (item.type === "marker" && item.number !== undefined) {
    // The callout's marker as on the picture: a filled disc with its number.
    const r = 0.8 * size;
    const cx = item.x - LAYOUT.markerRoom + r;
    const cy = item.y + lineHeight / 2;
    doc.setFillColor(...MARKER_RGB);
    doc.circle(cx, cy, r, "F");
    const figure = String(item.number);
    useType(doc, "marker", true);
    doc.setFontSize(figure.length > 2 ? 0.55 * size : 0.75 * size);
    doc.setTextColor(255, 255, 255);
    doc.text(figure, cx, cy, { align: "center", baseline: "middle" });
    useType(doc, item.type, item.bold);
    doc.setTextColor(...TEXT_COLOUR);
  }
  item.lines.forEach((line, i) => {
    const top = item.y + i * lineHeight;
    let x = item.x;
    if (item.lead && i === 0) {
      useType(doc, item.type, true);
      doc.text(item.lead, x, top + 0.8 * size);
      x += doc.getTextWidth(`${item.lead} `);
      useType(doc, item.type, item.bold);
    }
    doc.text(line, x, top + 0.8 * size);
    const width = doc.getTextWidth(line);
    if (item.type === "link" && item.url) doc.link(item.x, top, width, lineHeight, { url: item.url });
    if (item.type === "contents" && item.page !== undefined) doc.link(item.x, top, width, lineHeight, { pageNumber: item.page });
  });
  if (item.type === "contents" && item.page !== undefined) {
    const number = String(item.page);
    const right = layout.pageWidth - LAYOUT.margin;
    const width = doc.getTextWidth(number);
    doc.text(number, right, item.y + 0.8 * size, { align: "right" });
    doc.link(right - width, item.y, width, lineHeight, { pageNumber: item.page });
  }
}

export async function makePdfWith(input: Parameters<Maker>[0], fonts: () => Promise<PdfFonts>) {
  const { model, options, kit, progress, signal, pictures } = input;
  const out = await guideToPdf(model, { ...options, progress }, { kit, fonts, signal, pictures });
  return { bytes: out.bytes, pages: out.pages };
}

export const makePdf: Maker = (input) => makePdfWith(input, fetchPdfFonts);
