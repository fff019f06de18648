// Small guide files and a stand-in picture kit for the makers' tests: the
// test page has no canvas, so "rendering" answers a tiny PNG of the size the
// real kit would make.

import { zipSync, zlibSync } from "fflate";

import type { ExportModel, ExportStep } from "./model";
import { DEFAULT_EXPORT_OPTIONS, type ExportOptions } from "./model";
import { type EncodedPicture, FLATE_RGB, type Picture, type PictureKit, renderedSize, zoomCrop } from "./pictures";
import type { ExportSource, FileStep, GuideDoc } from "./source";

export const hex64 = (n: number) => n.toString(16).padStart(64, "0");
export const GUIDE_ID = "0123456789abcdef0123456789abcdef";

// A 1×1 PNG.
export const TINY_PNG = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="),
  (c) => c.charCodeAt(0),
);

export function pictureStep(n: number, extra: Partial<FileStep> = {}, width = 1600, height = 1000): FileStep {
  return {
    title: `Step title ${n}`,
    bodyRichtext: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: `Do thing ${n}` }] }] },
    links: [],
    metadata: { kind: "slideshow", clickX: 50, clickY: 50 },
    media: { file: `media/${hex64(n)}.webp`, mimeType: "image/webp", width, height, annotations: [] },
    ...extra,
  };
}

export function guideDoc(steps: FileStep[], extra: Partial<GuideDoc["guide"]> = {}): GuideDoc {
  return {
    schemaVersion: 3,
    exportedAt: "2026-12-16T10:00:00.000Z",
    guide: { id: GUIDE_ID, title: "A guide", description: null, metadata: { pointerStyle: "dot" }, steps, ...extra },
  };
}

export function framesOf(steps: FileStep[]): Map<string, Uint8Array> {
  const frames = new Map<string, Uint8Array>();
  for (const s of steps) if (s.media) frames.set(s.media.file, new Uint8Array([1, 2, 3, frames.size]));
  return frames;
}

export const sourceOf = (steps: FileStep[], extra: Partial<GuideDoc["guide"]> = {}): ExportSource => ({
  doc: guideDoc(steps, extra),
  frames: framesOf(steps),
});

// A guide file's bytes holding `doc` and the given entries.
export function guideFile(doc: GuideDoc | null, entries: Record<string, Uint8Array> = {}, envelope?: unknown): Uint8Array {
  const text = (v: unknown) => new TextEncoder().encode(JSON.stringify(v));
  const files: Record<string, Uint8Array> = { mimetype: new TextEncoder().encode("application/vnd.quellmark.qmf+zip") };
  if (envelope !== null) files["qmf.json"] = text(envelope ?? { guides: [GUIDE_ID] });
  if (doc) files[`guides/${GUIDE_ID}/guide.json`] = text(doc);
  return zipSync({ ...files, ...entries });
}

export interface FakeKit extends PictureKit {
  rendered: { index: number; zoom: boolean; maxSide?: number; type: string }[];
}

// `broken`: addresses whose load fails; `undecodable`: decoding throws.
export function fakeKit(options: { broken?: (address: string) => boolean; undecodable?: boolean } = {}): FakeKit {
  const sizes = new Map<string, Picture>();
  const rendered: FakeKit["rendered"] = [];
  return {
    rendered,
    decode: async () => {
      if (options.undecodable) throw new Error("The source image cannot be decoded.");
      return { width: 1600, height: 1000 };
    },
    load: async (address) => {
      if (options.broken?.(address)) return null;
      let p = sizes.get(address);
      if (!p) sizes.set(address, (p = { width: 1600, height: 1000 }));
      return p;
    },
    render: async (picture, step: ExportStep, o): Promise<EncodedPicture | null> => {
      rendered.push({ index: step.index, zoom: o.zoom, maxSide: o.maxSide, type: o.type ?? "image/png" });
      const crop = zoomCrop(step, picture.width, picture.height, o.zoom) ?? picture;
      const size = renderedSize(crop.width, crop.height, o.maxSide);
      // Deflated rows are what a PDF reader decodes: a grey picture of the size.
      if (o.type === FLATE_RGB) return { bytes: zlibSync(new Uint8Array(size.width * size.height * 3).fill(200), { level: 1 }), ...size, type: o.type };
      return { bytes: TINY_PNG, ...size, type: o.type ?? "image/png" };
    },
    read: async () => TINY_PNG,
  };
}

export const options = (extra: Partial<ExportOptions> = {}): ExportOptions => ({ ...DEFAULT_EXPORT_OPTIONS, ...extra });

export function modelStep(index: number, extra: Partial<ExportStep> = {}): ExportStep {
  return {
    index,
    title: `Step title ${index}`,
    description: `Do thing ${index}`,
    prose: extra.description ?? `Do thing ${index}`,
    notes: [],
    callouts: [],
    bodyRichtext: null,
    screenshotUrl: `blob:step-${index}`,
    screenshotType: "image/webp",
    screenshotW: 1600,
    screenshotH: 1000,
    annotations: [],
    clickPct: null,
    targetRectPct: null,
    zoomRegionPct: null,
    focal: null,
    zoom: false,
    pageUrl: null,
    isTransition: false,
    appLine: null,
    links: [],
    ...extra,
  };
}

export function model(steps: ExportStep[], extra: Partial<ExportModel> = {}): ExportModel {
  return {
    title: "A guide",
    description: "",
    createdAtISO: "2026-12-16T10:00:00.000Z",
    appsLine: null,
    appearance: {
      pointerStyle: "dot",
      pointerSize: "md",
      pointerContrast: "light",
      bubbleTheme: "light",
      pointerColor: null,
      bubbleColor: null,
      autoAdvanceMs: null,
      zoomEnabled: true,
    },
    steps,
    ...extra,
  };
}
