// Reading a guide file handed over by the native side for the page's own
// exports: the first guide's document and the step pictures by entry name,
// and the facts the export dialog previews before anything is made.

import { unzipSync } from "fflate";

// The file form of a guide as its guide.json holds it. Values come from a
// file, so every reader of these records still checks what it takes.
export interface FileAnnotation {
  type: string;
  id?: string;
  label?: string;
  [key: string]: unknown;
}

export interface FileMedia {
  file: string;
  mimeType: string;
  width: number;
  height: number;
  annotations?: FileAnnotation[] | null;
}

export interface FileLink {
  label: string;
  url: string;
}

export interface FileStep {
  position?: number;
  stepType?: string;
  title?: string | null;
  bodyRichtext?: unknown;
  links?: FileLink[] | null;
  metadata?: Record<string, unknown> | null;
  media?: FileMedia | null;
}

export interface FileGuide {
  id?: string;
  title?: string | null;
  description?: string | null;
  metadata?: Record<string, unknown> | null;
  steps?: FileStep[] | null;
}

export interface GuideDoc {
  schemaVersion?: number;
  exportedAt?: string;
  guide: FileGuide;
}

export interface ExportSource {
  doc: GuideDoc;
  // Media entries by name ("media/<sha256>.webp").
  frames: Map<string, Uint8Array>;
}

export class ExportSourceError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ExportSourceError";
  }
}

export type EntryName = "mimetype" | "envelope" | "guide" | "media" | "cover";
export type EntryRefusal = "unprintable" | "backslash" | "rooted" | "drive" | "parent" | "shape";
export type EntryClass = { kind: EntryName; id?: string } | { refused: EntryRefusal };

const GUIDE_SHAPE = /^guides\/([0-9a-f]{32})\/guide\.json$/;
const MEDIA_SHAPE = /^media\/([0-9a-f]{64})\.webp$/;
const COVER_SHAPE = /^covers\/([0-9a-f]{32})\.webp$/;

// The guide file's own rule for entry names, checked in this order.
export function classifyEntryName(name: string): EntryClass {
  if (name === "" || !/^[\x20-\x7e]*$/.test(name)) return { refused: "unprintable" };
  if (name.includes("\\")) return { refused: "backslash" };
  if (name.startsWith("/")) return { refused: "rooted" };
  if (/^[A-Za-z]:/.test(name)) return { refused: "drive" };
  if (name.split("/").includes("..")) return { refused: "parent" };
  if (name === "mimetype") return { kind: "mimetype" };
  if (name === "qmf.json") return { kind: "envelope" };
  let m = GUIDE_SHAPE.exec(name);
  if (m) return { kind: "guide", id: m[1] };
  m = MEDIA_SHAPE.exec(name);
  if (m) return { kind: "media", id: m[1] };
  m = COVER_SHAPE.exec(name);
  if (m) return { kind: "cover", id: m[1] };
  return { refused: "shape" };
}

const kindOf = (name: string): EntryName | null => {
  const c = classifyEntryName(name);
  return "kind" in c ? c.kind : null;
};

const decoder = new TextDecoder("utf-8");

// Throws an ExportSourceError (or the zip reader's or the JSON reader's own
// error) when the bytes are not a guide file with a guide.
export function readExportSource(bytes: Uint8Array): ExportSource {
  // Only the entries read here are inflated; covers and the rest stay packed.
  const entries = unzipSync(bytes, {
    filter: (file) => {
      const kind = kindOf(file.name);
      return kind === "envelope" || kind === "guide" || kind === "media";
    },
  });
  const envelope = entries["qmf.json"];
  if (!envelope) throw new ExportSourceError("The export has no qmf.json");
  const parsed = JSON.parse(decoder.decode(envelope)) as { guides?: unknown };
  const first = Array.isArray(parsed?.guides) ? parsed.guides[0] : undefined;
  const guideEntry = typeof first === "string" ? entries[`guides/${first}/guide.json`] : undefined;
  if (!guideEntry) throw new ExportSourceError("The export holds no guide");
  const doc = JSON.parse(decoder.decode(guideEntry)) as GuideDoc;
  if (!doc || typeof doc !== "object" || !doc.guide || typeof doc.guide !== "object") {
    throw new ExportSourceError("The export holds no guide");
  }
  const frames = new Map<string, Uint8Array>();
  for (const [name, data] of Object.entries(entries)) {
    if (kindOf(name) === "media") frames.set(name, data);
  }
  return { doc, frames };
}

export const stepsOf = (doc: GuideDoc): FileStep[] =>
  Array.isArray(doc.guide.steps) ? doc.guide.steps.filter((s): s is FileStep => !!s && typeof s === "object") : [];

// The step's picture bytes, when its media entry is in the file.
export function frameOf(source: ExportSource, step: FileStep): Uint8Array | null {
  const file = step.media && typeof step.media === "object" ? step.media.file : undefined;
  return typeof file === "string" ? source.frames.get(file) ?? null : null;
}

export interface PreviewFacts {
  // The first step with a picture: its position from 1, its title and its
  // picture as a blob of the media's type.
  preview: { position: number; title: string; picture: Blob } | null;
  stepsWithMedia: number;
  // Width over height of that first picture; 16/10 when there is none.
  aspect: number;
}

export const DEFAULT_ASPECT = 16 / 10;

export function previewFacts(source: ExportSource): PreviewFacts {
  let preview: PreviewFacts["preview"] = null;
  let aspect = DEFAULT_ASPECT;
  let stepsWithMedia = 0;
  stepsOf(source.doc).forEach((step, i) => {
    const bytes = frameOf(source, step);
    if (!bytes || !step.media) return;
    stepsWithMedia += 1;
    if (preview) return;
    const type = typeof step.media.mimeType === "string" ? step.media.mimeType : "image/webp";
    preview = { position: i + 1, title: typeof step.title === "string" ? step.title : "", picture: new Blob([bytes as BlobPart], { type }) };
    const { width, height } = step.media;
    if (typeof width === "number" && typeof height === "number" && height > 0 && width > 0) aspect = width / height;
  });
  return { preview, stepsWithMedia, aspect };
}
