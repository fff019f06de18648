// The PDF's layout: which item goes where on which page, worked out with a
// text measurer and a picture sizer handed in, so that it runs and is tested
// without any PDF writer.

import { type ExportModel, type ExportStep, blank, stepTitle } from "./model";

export type ItemType = "title" | "heading" | "text" | "link" | "contents-title" | "contents" | "image" | "marker";

export interface LayoutItem {
  type: ItemType;
  text: string;
  lines: string[];
  x: number;
  y: number;
  w: number;
  h: number;
  stepIndex?: number;
  url?: string;
  // Contents lines: the page (from 1) of the step they name.
  page?: number;
  // Contents lines of steps are set bold.
  bold?: boolean;
  // A labelled callout's number, drawn in its marker left of the label.
  number?: number;
  // Words set bold before the text on its first line (a note's kind).
  lead?: string;
}

export interface Layout {
  pageWidth: number;
  pageHeight: number;
  pages: LayoutItem[][];
  coverFirst: boolean;
  // Pages (from 1) before the steps: the cover and the contents.
  contentsPages: number;
  // Each step's page, from 1, by step index.
  stepPages: Map<number, number>;
}

export interface Measured {
  lines: string[];
  lineHeight: number;
}

export interface LayoutInput {
  pageWidth: number;
  pageHeight: number;
  margin: number;
  // Breaks a text of an item type to a width.
  measure: (type: ItemType, text: string, width: number, bold?: boolean) => Measured;
  // The picture's size for the layout (the zoom crop's, when zoom is on): width and height.
  pictureSize: (step: ExportStep) => { width: number; height: number } | null;
  headerRoom: number;
  perStep: boolean;
  cover: boolean;
  contents: boolean;
}

export const LAYOUT = Object.freeze({
  margin: 40,
  itemGap: 6,
  groupGap: 18,
  pageNumberRoom: 36,
  logoRoom: 30,
  pictureShare: 0.7,
  missingAspect: 10 / 16,
  // Room left of a callout's label for its numbered marker.
  markerRoom: 22,
});

interface Proto {
  type: ItemType;
  text: string;
  w: number;
  lines: string[];
  lineHeight: number;
  stepIndex?: number;
  url?: string;
  page?: number;
  bold?: boolean;
  number?: number;
  lead?: string;
  indent?: number;
  // Pictures: their height.
  imageH?: number;
}

const heightOf = (p: Proto) => (p.type === "image" ? p.imageH ?? 0 : p.lines.length * p.lineHeight);

class Paginator {
  pages: LayoutItem[][] = [[]];
  y: number;

  constructor(
    private readonly top: number,
    private readonly bottom: number,
    private readonly left: number,
    startY = top,
  ) {
    this.y = startY;
  }

  get page(): number {
    return this.pages.length - 1;
  }

  get empty(): boolean {
    return this.pages[this.page].length === 0;
  }

  newPage() {
    this.pages.push([]);
    this.y = this.top;
  }

  private put(p: Proto, lines: string[], h: number) {
    const { imageH: _h, lineHeight: _l, indent = 0, ...rest } = p;
    this.pages[this.page].push({ ...rest, lines, x: this.left + indent, y: this.y, w: p.w, h });
    this.y += h;
  }

  private placeItem(p: Proto) {
    if (p.type === "image") {
      const h = heightOf(p);
      if (!this.empty && this.y + h > this.bottom) this.newPage();
      this.put(p, [], h);
      return;
    }
    let rest = p.lines;
    for (;;) {
      let fit = Math.floor((this.bottom - this.y + 1e-6) / p.lineHeight);
      if (this.empty) fit = Math.max(1, fit);
      if (fit >= rest.length) {
        this.put(p, rest, rest.length * p.lineHeight);
        return;
      }
      if (fit > 0) {
        this.put(p, rest.slice(0, fit), fit * p.lineHeight);
        // The lead belongs to the first line only.
        p = { ...p, lead: undefined };
      }
      rest = rest.slice(fit);
      this.newPage();
    }
  }

  // Answers the page on which the group began.
  placeGroup(group: Proto[], demandNewPage: boolean): number {
    if (group.length === 0) return this.page;
    const height = group.reduce((sum, p) => sum + heightOf(p), 0) + LAYOUT.itemGap * (group.length - 1);
    if (!this.empty && (demandNewPage || this.y + height > this.bottom)) this.newPage();
    const page = this.page;
    group.forEach((p, i) => {
      if (i > 0) this.y += LAYOUT.itemGap;
      this.placeItem(p);
    });
    this.y += LAYOUT.groupGap;
    return page;
  }
}

export function layoutGuide(model: ExportModel, input: LayoutInput): Layout {
  const { pageWidth, pageHeight, margin } = input;
  const contentW = pageWidth - 2 * margin;
  const top = margin + input.headerRoom;
  const bottom = pageHeight - margin;
  const contentH = pageHeight - 2 * margin - input.headerRoom;

  const text = (type: ItemType, value: string, extra: Partial<Proto> = {}, width = contentW): Proto => {
    // A lead's words are measured as part of the first line.
    const m = input.measure(type, extra.lead ? `${extra.lead} ${value}` : value, width, extra.bold);
    if (extra.lead) m.lines = [m.lines[0].slice(extra.lead.length + 1), ...m.lines.slice(1)];
    return { type, text: value, w: width, lines: m.lines, lineHeight: m.lineHeight, ...extra };
  };

  const titleGroup = (onCover: boolean): Proto[] => {
    if (blank(model.title)) return [];
    const group = [text(onCover ? "title" : "heading", model.title)];
    if (!blank(model.description)) group.push(text("text", model.description));
    if (model.appsLine) group.push(text("text", model.appsLine.text));
    return group;
  };

  const picture = (step: ExportStep): Proto => {
    const size = input.pictureSize(step);
    const aspect = size && size.width > 0 && size.height > 0 ? size.height / size.width : LAYOUT.missingAspect;
    let w = contentW;
    let h = w * aspect;
    const limit = LAYOUT.pictureShare * contentH;
    if (h > limit) {
      h = limit;
      w = h / aspect;
    }
    return { type: "image", text: stepTitle(step), w, lines: [], lineHeight: 0, imageH: h, stepIndex: step.index };
  };

  const heading = (step: ExportStep) => `${step.index}. ${stepTitle(step)}`;

  const stepGroup = (step: ExportStep): Proto[] => {
    const group: Proto[] = [];
    if (step.appLine) group.push(text("text", step.appLine.text, { stepIndex: step.index }));
    group.push(text("heading", heading(step), { stepIndex: step.index }));
    if (!blank(step.prose)) group.push(text("text", step.prose, { stepIndex: step.index }));
    for (const note of step.notes) group.push(text("text", note.text, { stepIndex: step.index, lead: note.label }));
    for (const link of step.links) group.push(text("link", link.label, { stepIndex: step.index, url: link.url }));
    if (step.screenshotUrl) group.push(picture(step));
    for (const c of step.callouts) {
      group.push(text("marker", c.label, { stepIndex: step.index, number: c.number, indent: LAYOUT.markerRoom }, contentW - LAYOUT.markerRoom));
    }
    return group;
  };

  // The steps, on pages of their own numbering.
  const steps = new Paginator(top, bottom, margin);
  if (!input.cover && !input.contents) steps.placeGroup(titleGroup(false), false);
  const relative = new Map<number, number>();
  model.steps.forEach((step, i) => {
    relative.set(step.index, steps.placeGroup(stepGroup(step), input.perStep && i > 0));
  });

  const coverPages: LayoutItem[][] = [];
  if (input.cover) {
    const cover = new Paginator(top, bottom, margin, pageHeight / 3);
    cover.placeGroup(titleGroup(true), false);
    coverPages.push(...cover.pages);
  }

  const layContents = (pageOf: (index: number) => number | undefined): LayoutItem[][] => {
    const contents = new Paginator(top, bottom, margin);
    if (!input.cover) contents.placeGroup(titleGroup(false), false);
    const group = [text("contents-title", "Contents")];
    for (const step of model.steps) {
      group.push(text("contents", heading(step), { stepIndex: step.index, page: pageOf(step.index), bold: true }, contentW - LAYOUT.pageNumberRoom));
    }
    contents.placeGroup(group, false);
    return contents.pages;
  };

  let contentsPages: LayoutItem[][] = [];
  const stepPages = new Map<number, number>();
  if (input.contents) {
    const counted = layContents(() => undefined).length;
    const before = coverPages.length + counted;
    for (const [index, page] of relative) stepPages.set(index, before + page + 1);
    contentsPages = layContents((index) => stepPages.get(index));
  } else {
    for (const [index, page] of relative) stepPages.set(index, coverPages.length + page + 1);
  }

  return {
    pageWidth,
    pageHeight,
    pages: [...coverPages, ...contentsPages, ...steps.pages],
    coverFirst: input.cover,
    contentsPages: coverPages.length + contentsPages.length,
    stepPages,
  };
}
