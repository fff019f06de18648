// The PowerPoint export: a title slide, then one slide a step with its
// badge, title and picture, the description in the speaker notes unless it
// is asked on the slide. Positions in inches.

import PptxGenJS from "pptxgenjs";

import type { Maker } from "./maker-types";
import { type ExportModel, type ExportOptions, blank, stepTitle } from "./model";
import { nextTurn } from "./pace";
import { type Picture, type PictureKit, renderStepPicture } from "./pictures";
import { base64Of } from "./web-page";

export const SLIDE = Object.freeze({
  height: 7.5,
  wide: 13.333,
  standard: 10,
  margin: 0.5,
  badge: 0.46,
});
const FONT = "Arial";
const TITLE_COLOUR = "1A1A18";
const BODY_COLOUR = "555555";
const BADGE_COLOUR = "0F766E";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

// A picture of w × h pixels fitted below `top`, within the margins, centred.
export function fitPicture(slideWidth: number, top: number, width: number, height: number): Box {
  const maxW = slideWidth - 2 * SLIDE.margin;
  const maxH = Math.max(0, SLIDE.height - SLIDE.margin - top);
  const aspect = width > 0 && height > 0 ? width / height : 16 / 10;
  let w = maxW;
  let h = w / aspect;
  if (h > maxH) {
    h = maxH;
    w = h * aspect;
  }
  return { x: (slideWidth - w) / 2, y: top, w, h };
}

// The step's words: its description, its notes with their kind, its
// labelled callouts by number, then a line per link.
export function stepText(step: ExportModel["steps"][number]): string {
  const lines = [
    step.prose.trim(),
    ...step.notes.map((n) => `${n.label}: ${n.text}`),
    ...step.callouts.map((c) => `${c.number}  ${c.label}`),
    ...step.links.map((l) => `${l.label}: ${l.url}`),
  ].filter((l) => l !== "");
  return lines.join("\n");
}

// The badge's type size: two figures fit the disc at 14 points, more are set smaller.
export const badgeFontSize = (index: number): number => (String(index).length <= 2 ? 14 : 11);

export interface SlidesOptions extends Pick<ExportOptions, "descriptionIn" | "titleSlide" | "zoom"> {
  size: ExportOptions["slideSize"];
  progress: (f: number) => void;
}

export async function guideToPptx(
  model: ExportModel,
  options: SlidesOptions,
  kit: PictureKit,
  signal?: AbortSignal,
  pictures: readonly (Picture | null)[] = [],
): Promise<{ bytes: Uint8Array; slides: number }> {
  const pptx = new PptxGenJS();
  pptx.layout = options.size === "wide" ? "LAYOUT_WIDE" : "LAYOUT_4x3";
  pptx.title = model.title;
  const width = options.size === "wide" ? SLIDE.wide : SLIDE.standard;
  let slides = 0;

  if (options.titleSlide) {
    const slide = pptx.addSlide();
    slides += 1;
    slide.addText(model.title, { x: 1, y: 2.4, w: width - 2, h: 1.3, fontFace: FONT, fontSize: 36, bold: true, color: TITLE_COLOUR, valign: "bottom" });
    const sub = [blank(model.description) ? "" : model.description.trim(), model.appsLine?.text ?? ""].filter((t) => t !== "").join("\n");
    if (sub !== "") slide.addText(sub, { x: 1, y: 3.9, w: width - 2, h: 1.4, fontFace: FONT, fontSize: 16, color: BODY_COLOUR, valign: "top" });
  }

  const textX = SLIDE.margin + SLIDE.badge + 0.15;
  const textW = width - 1.61;
  for (const [i, step] of model.steps.entries()) {
    const slide = pptx.addSlide();
    slides += 1;
    let y = 0.4;
    if (step.appLine) {
      slide.addText(step.appLine.text, { x: textX, y, w: textW, h: 0.35, fontFace: FONT, fontSize: 12, bold: true, color: BADGE_COLOUR });
      y += 0.35;
    }
    slide.addText(String(step.index), {
      shape: pptx.ShapeType.ellipse,
      x: SLIDE.margin,
      y: y + 0.05,
      w: SLIDE.badge,
      h: SLIDE.badge,
      fill: { color: BADGE_COLOUR },
      fontFace: FONT,
      fontSize: badgeFontSize(step.index),
      bold: true,
      color: "FFFFFF",
      align: "center",
      valign: "middle",
      // The disc is too small for the default insets: with them "10" breaks after its first figure.
      margin: 0,
      wrap: false,
    });
    slide.addText(stepTitle(step), { x: textX, y, w: textW, h: 0.56, fontFace: FONT, fontSize: 22, bold: true, color: TITLE_COLOUR, valign: "middle" });
    y += 0.75;

    const text = stepText(step);
    const png = await renderStepPicture(kit, step, { zoom: options.zoom, type: "image/png" }, pictures[i]);
    if (text !== "" && (options.descriptionIn === "slide" || !png)) {
      const h = png ? 0.8 : SLIDE.height - SLIDE.margin - y;
      slide.addText(text, { x: textX, y, w: textW, h, fontFace: FONT, fontSize: 14, color: BODY_COLOUR, valign: "top" });
      if (png) y += 0.9;
    } else if (text !== "") {
      slide.addNotes(text);
    }
    if (png) {
      const box = fitPicture(width, y, png.width, png.height);
      slide.addImage({ data: `data:image/png;base64,${base64Of(png.bytes)}`, ...box, altText: step.title });
    }
    options.progress((i + 1) / model.steps.length);
    await nextTurn(signal);
  }

  const bytes = (await pptx.write({ outputType: "uint8array" })) as Uint8Array;
  return { bytes, slides };
}

export const makeSlides: Maker = async ({ model, options, kit, progress, signal, pictures }) => {
  const out = await guideToPptx(
    model,
    { size: options.slideSize, descriptionIn: options.descriptionIn, titleSlide: options.titleSlide, zoom: options.zoom, progress },
    kit,
    signal,
    pictures,
  );
  return { bytes: out.bytes, slides: out.slides };
};
