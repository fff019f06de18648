// The export model: one reading of a guide file's guide that every maker
// draws from, and the options the export dialog hands over.

import type { MarkedAnnotation, PercentRect } from "../../shared/markers";
import { page_counted_word, page_language, page_word } from "../../words";
import { guide_apps, list_app_names } from "./apps";
import { type ExportSource, type FileStep, frameOf, stepsOf } from "./source";

export type ExportFormat = "pdf" | "word" | "powerPoint" | "markdown" | "webPage" | "gif" | "video";

export interface ExportLogo {
  bytes: Uint8Array;
  type: "image/png" | "image/jpeg";
  name: string;
}

export interface ExportOptions {
  pageSize: "a4" | "letter";
  layout: "perStep" | "flow";
  quality: "recorded" | "smaller";
  cover: boolean;
  contents: boolean;
  marks: boolean;
  zoom: boolean;
  logo: ExportLogo | null;
  slideSize: "wide" | "standard";
  descriptionIn: "notes" | "slide";
  titleSlide: boolean;
  stepMs: 2000 | 4000 | 6000 | 8000;
  gifSize: 480 | 640 | 960;
  videoSize: 1920 | 1280;
  playZoom: boolean;
  titles: boolean;
}

export const DEFAULT_EXPORT_OPTIONS: Readonly<ExportOptions> = Object.freeze({
  pageSize: "a4",
  layout: "perStep",
  quality: "recorded",
  cover: true,
  contents: true,
  marks: true,
  zoom: false,
  logo: null,
  slideSize: "wide",
  descriptionIn: "notes",
  titleSlide: true,
  stepMs: 4000,
  gifSize: 640,
  videoSize: 1920,
  playZoom: true,
  titles: true,
});

export interface Point {
  x: number;
  y: number;
}

export interface ExportLink {
  label: string;
  url: string;
}

export interface ExportAppearance {
  pointerStyle: "cursor" | "dot";
  pointerSize: "sm" | "md" | "lg";
  pointerContrast: "dark" | "theme" | "light";
  bubbleTheme: "dark" | "theme" | "light";
  pointerColor: string | null;
  bubbleColor: string | null;
  autoAdvanceMs: number | null;
  zoomEnabled: boolean;
}

// A note of a step's body, with the word the review and the Viewer show
// before it ("Tip", "Warning").
export interface ExportNote {
  kind: "tip" | "warning";
  label: string;
  text: string;
}

// A numbered callout that has a label, as the Viewer lists it beside the
// picture.
export interface ExportCallout {
  number: number;
  label: string;
}

export interface ExportStep {
  index: number;
  title: string;
  description: string;
  // The body's words outside its notes, and the notes themselves.
  prose: string;
  notes: ExportNote[];
  callouts: ExportCallout[];
  bodyRichtext: unknown;
  screenshotUrl: string | null;
  screenshotType: string;
  screenshotW: number | null;
  screenshotH: number | null;
  annotations: MarkedAnnotation[];
  clickPct: Point | null;
  targetRectPct: PercentRect | null;
  zoomRegionPct: PercentRect | null;
  focal: Point | null;
  zoom: boolean;
  pageUrl: string | null;
  isTransition: boolean;
  appLine: { text: string; icon: string | null } | null;
  links: ExportLink[];
}

export interface ExportModel {
  title: string;
  description: string;
  createdAtISO: string;
  appsLine: { text: string; apps: { name: string; icon: string | null }[] } | null;
  appearance: ExportAppearance;
  steps: ExportStep[];
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
export const blank = (text: string | null | undefined) => !text || text.trim() === "";

function rectOf(v: unknown): PercentRect | null {
  if (!isObject(v) || !num(v.x) || !num(v.y) || !num(v.width) || !num(v.height)) return null;
  return { x: v.x, y: v.y, width: v.width, height: v.height };
}

// Every text node's text in tree order, notes included.
export function plainText(body: unknown): string {
  const parts: string[] = [];
  const walk = (node: unknown) => {
    if (Array.isArray(node)) return node.forEach(walk);
    if (!isObject(node)) return;
    if (node.type === "text" && typeof node.text === "string") parts.push(node.text);
    if (node.content !== undefined) walk(node.content);
  };
  walk(body);
  return collapse(parts.join(" "));
}

const isNoteGroup = (node: unknown) => isObject(node) && (node.type === "infoboxGroup" || node.type === "infobox");

// The body's words outside its notes, as the review's description reads.
export function proseOf(body: unknown): string {
  if (!isObject(body)) return "";
  const kept = Array.isArray(body.content) ? body.content.filter((n) => !isNoteGroup(n)) : body.content;
  return plainText({ ...body, content: kept });
}

export const noteLabel = (kind: ExportNote["kind"]): string => page_word(kind === "warning" ? "vorselExport.warning" : "vorselExport.tip");

// The notes at the body's top level: each infobox of a group (or standing
// alone) is one note, a warning when its variant says so (in any case), a
// tip otherwise.
export function notesOf(body: unknown): ExportNote[] {
  if (!isObject(body) || !Array.isArray(body.content)) return [];
  const boxes = body.content.flatMap((n) => {
    if (!isObject(n)) return [];
    if (n.type === "infobox") return [n];
    return n.type === "infoboxGroup" && Array.isArray(n.content) ? n.content.filter((b) => isObject(b) && b.type === "infobox") : [];
  }) as Record<string, unknown>[];
  return boxes.flatMap((box) => {
    const text = plainText(box.content);
    if (text === "") return [];
    // Read as the Word call-outs read it, so a box's colour and its word agree.
    const variant = isObject(box.attrs) && typeof box.attrs.variant === "string" ? box.attrs.variant.toLowerCase() : "";
    const kind = variant === "warning" ? "warning" : "tip";
    return [{ kind, label: noteLabel(kind), text }];
  });
}

export function calloutsOf(annotations: readonly MarkedAnnotation[]): ExportCallout[] {
  return annotations.flatMap((a) => (a.type === "callout" && !blank(a.label) ? [{ number: a.number, label: collapse(a.label) }] : []));
}

export function readAnnotations(list: unknown): MarkedAnnotation[] {
  if (!Array.isArray(list)) return [];
  const out: MarkedAnnotation[] = [];
  list.forEach((a, i) => {
    if (!isObject(a)) return;
    const id = typeof a.id === "string" ? a.id : String(i);
    const label = typeof a.label === "string" ? a.label : "";
    if (a.type === "callout" && num(a.x) && num(a.y)) {
      out.push({ type: "callout", id, number: num(a.number) ? a.number : i + 1, x: a.x, y: a.y, label });
    } else if (a.type === "rectangle" && num(a.x) && num(a.y) && num(a.width) && num(a.height)) {
      out.push({ type: "rectangle", id, x: a.x, y: a.y, width: a.width, height: a.height, label, variant: typeof a.variant === "string" ? a.variant : null });
    } else if (a.type === "arrow" && num(a.x1) && num(a.y1) && num(a.x2) && num(a.y2)) {
      out.push({ type: "arrow", id, x1: a.x1, y1: a.y1, x2: a.x2, y2: a.y2, label });
    }
  });
  return out;
}

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

export function linkAllowed(url: unknown): url is string {
  if (typeof url !== "string") return false;
  try {
    return LINK_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

export function readLinks(list: unknown): ExportLink[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((l) => {
    if (!isObject(l) || !linkAllowed(l.url)) return [];
    const label = typeof l.label === "string" ? l.label.trim() : "";
    return [{ label: label === "" ? l.url : label, url: l.url }];
  });
}

function appearanceOf(meta: Record<string, unknown>): ExportAppearance {
  const theme = (v: unknown) => (v === "dark" || v === "theme" ? v : "light");
  return {
    pointerStyle: meta.pointerStyle === "cursor" ? "cursor" : "dot",
    pointerSize: meta.pointerSize === "sm" || meta.pointerSize === "lg" ? meta.pointerSize : "md",
    pointerContrast: theme(meta.pointerContrast),
    bubbleTheme: theme(meta.bubbleTheme),
    pointerColor: typeof meta.pointerColor === "string" ? meta.pointerColor : null,
    bubbleColor: typeof meta.bubbleColor === "string" ? meta.bubbleColor : null,
    autoAdvanceMs: num(meta.autoAdvanceMs) ? meta.autoAdvanceMs : null,
    zoomEnabled: meta.zoomEnabled !== false,
  };
}

function focalOf(click: Point | null, target: PercentRect | null, region: PercentRect | null): Point | null {
  if (click) return click;
  if (target) return { x: target.x + target.width / 2, y: target.y + target.height / 2 };
  if (region) return { x: region.x + region.width / 2, y: region.y + region.height / 2 };
  return null;
}

export interface BuiltModel {
  model: ExportModel;
  // Frees the temporary picture addresses made for the frames.
  release: () => void;
}

// `zoom` becomes the guide's zoomEnabled and, when on, every step's own
// zoom; `stepMs`, when given, the guide's autoAdvanceMs.
export function vorselExportGuide(source: ExportSource, options: Pick<ExportOptions, "marks">, zoom: boolean, stepMs: number | null): BuiltModel {
  const guide = source.doc.guide;
  const guideMeta: Record<string, unknown> = { ...(isObject(guide.metadata) ? guide.metadata : {}), zoomEnabled: zoom };
  if (stepMs !== null) guideMeta.autoAdvanceMs = stepMs;
  const appearance = appearanceOf(guideMeta);

  const fileSteps = stepsOf(source.doc);
  const metas = fileSteps.map((s) => {
    const m: Record<string, unknown> = { ...(isObject(s.metadata) ? s.metadata : {}) };
    if (zoom) m.zoom = true;
    return m;
  });
  const { apps, changes } = guide_apps(fileSteps.map((_, i) => ({ id: String(i), metadata: metas[i] })));

  const urls: string[] = [];
  const release = () => {
    for (const u of urls.splice(0)) URL.revokeObjectURL(u);
  };
  // One address per media file: steps that share a picture share its
  // address, so the animated makers see it as the same picture.
  const urlOfFile = new Map<string, string>();

  const steps = fileSteps.map((s: FileStep, i): ExportStep => {
    const meta = metas[i];
    const bytes = frameOf(source, s);
    const media = s.media && isObject(s.media) ? s.media : null;
    const type = media && typeof media.mimeType === "string" ? media.mimeType : "image/webp";
    let screenshotUrl: string | null = null;
    if (bytes) {
      const file = media && typeof media.file === "string" ? media.file : "";
      const key = `${type} ${file}`;
      screenshotUrl = urlOfFile.get(key) ?? null;
      if (screenshotUrl === null) {
        screenshotUrl = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
        urls.push(screenshotUrl);
        urlOfFile.set(key, screenshotUrl);
      }
    }
    const clickPct = num(meta.clickX) && num(meta.clickY) ? { x: meta.clickX, y: meta.clickY } : null;
    const targetRectPct = rectOf(meta.targetRect);
    const zoomRegionPct = rectOf(meta.zoomRegion);
    const focal = focalOf(clickPct, targetRectPct, zoomRegionPct);
    const app = changes.get(String(i));
    const annotations = readAnnotations(media?.annotations);
    return {
      index: i + 1,
      title: typeof s.title === "string" ? s.title : "",
      description: plainText(s.bodyRichtext),
      prose: proseOf(s.bodyRichtext),
      notes: notesOf(s.bodyRichtext),
      callouts: calloutsOf(annotations),
      bodyRichtext: s.bodyRichtext ?? null,
      screenshotUrl,
      screenshotType: type,
      screenshotW: media && num(media.width) ? media.width : null,
      screenshotH: media && num(media.height) ? media.height : null,
      annotations,
      clickPct,
      targetRectPct,
      zoomRegionPct,
      focal,
      zoom: appearance.zoomEnabled && meta.zoom === true && focal !== null,
      pageUrl: typeof meta.pageUrl === "string" ? meta.pageUrl : null,
      isTransition: meta.action === "navigate" || meta.action === "scroll",
      appLine: app ? { text: page_word("vorselExport.inApp", { name: app.name }), icon: app.icon } : null,
      links: readLinks(s.links),
    };
  });

  const appsLine =
    apps.length > 0
      ? {
          text: page_word("vorselExport.recordedIn", {
            apps: list_app_names(apps, page_language, (count) => page_counted_word("vorselExport.more", count)),
          }),
          apps: apps.map((a) => ({ name: a.name, icon: a.icon })),
        }
      : null;

  const model: ExportModel = {
    title: typeof guide.title === "string" ? guide.title : "",
    description: typeof guide.description === "string" ? guide.description : "",
    createdAtISO: typeof source.doc.exportedAt === "string" ? source.doc.exportedAt : "",
    appsLine,
    appearance,
    steps,
  };
  if (!options.marks) {
    for (const step of model.steps) {
      step.annotations = [];
      step.callouts = [];
      step.clickPct = null;
      step.targetRectPct = null;
    }
  }
  return { model, release };
}

// A step's title, or "Step n" when it has none.
export const stepTitle = (step: Pick<ExportStep, "title" | "index">): string => (blank(step.title) ? `Step ${step.index}` : step.title);
