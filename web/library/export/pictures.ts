// Step pictures for documents: decoded once, drawn with their markers,
// cropped to the zoom area when asked, scaled down and encoded. All canvas
// work sits behind one kit, so the makers run the same with a stand-in.

import { zlibSync } from "fflate";

import { markerGeometry, markerShapes } from "../../shared/markers";
import type { ExportStep } from "./model";
import { paintShapes } from "./paint";

export interface Picture {
  width: number;
  height: number;
  close?: () => void;
}

// The picture's RGB rows, top to bottom, as one zlib stream: what a PDF
// stores as a FlateDecode image, without a PNG to be read and packed again.
export const FLATE_RGB = "application/x-flate-rgb";

export type PictureType = "image/png" | "image/jpeg" | typeof FLATE_RGB;

export interface EncodedPicture {
  bytes: Uint8Array;
  width: number;
  height: number;
  type: PictureType;
}

export interface RenderOptions {
  zoom: boolean;
  maxSide?: number;
  type?: PictureType;
  quality?: number;
}

export interface PictureKit {
  // How many pictures may be rendered side by side (one unless told).
  rendersAtOnce?: number;
  // Decodes picture bytes; throws when they do not decode.
  decode(blob: Blob): Promise<Picture>;
  // The same from the bytes themselves, for a kit that reads them: a blob
  // of the web view is read back through its network process.
  decodeBytes?(bytes: Uint8Array, type: string): Promise<Picture>;
  // load_step_picture: the decoded picture at an address, or none.
  load(address: string): Promise<Picture | null>;
  // The picture with its markers, cropped and scaled, encoded; none when it
  // cannot be drawn or encoded.
  render(picture: Picture, step: ExportStep, options: RenderOptions): Promise<EncodedPicture | null>;
  // The bytes at an address (pictures inlined into a web page).
  read(address: string): Promise<Uint8Array>;
}

export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The zoom area in picture pixels, when the picture is to be cropped to it.
export function zoomCrop(step: Pick<ExportStep, "zoom" | "zoomRegionPct">, width: number, height: number, zoom: boolean): PixelRect | null {
  const r = step.zoomRegionPct;
  if (!zoom || !step.zoom || !r || !(r.width > 0) || !(r.height > 0)) return null;
  const x = Math.min(Math.max(0, Math.round((r.x / 100) * width)), Math.max(0, width - 1));
  const y = Math.min(Math.max(0, Math.round((r.y / 100) * height)), Math.max(0, height - 1));
  const w = Math.min(Math.max(1, Math.round((r.width / 100) * width)), width - x);
  const h = Math.min(Math.max(1, Math.round((r.height / 100) * height)), height - y);
  return { x, y, width: w, height: h };
}

// The size after the crop and the scaling down (never up).
export function renderedSize(width: number, height: number, maxSide?: number): { width: number; height: number } {
  if (!maxSide || Math.max(width, height) <= maxSide) return { width, height };
  const k = maxSide / Math.max(width, height);
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
}

// A step's picture rendered for a document: from the picture decoded up
// front when the maker was handed it, else loaded now and let go once
// rendered. None for a step without a picture, or one that cannot be drawn.
export async function renderStepPicture(kit: PictureKit, step: ExportStep, options: RenderOptions, decoded?: Picture | null): Promise<EncodedPicture | null> {
  if (!step.screenshotUrl) return null;
  if (decoded) return kit.render(decoded, step, options);
  const picture = await kit.load(step.screenshotUrl);
  try {
    return picture ? await kit.render(picture, step, options) : null;
  } finally {
    picture?.close?.();
  }
}

// The steps' pictures in their order, each asked for once, with up to the
// kit's `rendersAtOnce` under way from the start: `take(at)` answers the one
// at `at` and starts those after it.
export function picturesInTurn(
  kit: PictureKit,
  steps: readonly ExportStep[],
  options: RenderOptions,
  decoded: readonly (Picture | null | undefined)[] = [],
): (at: number) => Promise<EncodedPicture | null> {
  const ahead = Math.max(1, kit.rendersAtOnce ?? 1);
  const started = new Map<number, Promise<EncodedPicture | null>>();
  let next = 0;
  const startUpTo = (end: number) => {
    while (next < Math.min(steps.length, end)) {
      const made = renderStepPicture(kit, steps[next], options, decoded[next]);
      // Taken later, or never when the making stops first.
      made.catch(() => undefined);
      started.set(next++, made);
    }
  };
  startUpTo(ahead);
  return (at) => {
    next = Math.max(next, at);
    startUpTo(at + ahead);
    const made = started.get(at) ?? renderStepPicture(kit, steps[at], options, decoded[at]);
    started.delete(at);
    return made;
  };
}

export const UNAVAILABLE = "[export] screenshot unavailable, rendering placeholder";

export async function load_step_picture(address: string, decode: (blob: Blob) => Promise<Picture> = createImageBitmap): Promise<Picture | null> {
  try {
    const response = await fetch(address, { cache: "no-store" });
    if (!response.ok) throw new Error(`status ${response.status}`);
    return await decode(await response.blob());
  } catch {
    console.warn(UNAVAILABLE);
    return null;
  }
}

export function step_picture_canvas(
  bitmap: ImageBitmap,
  step: ExportStep,
  options: { zoom: boolean; maxSide?: number },
): HTMLCanvasElement {
  const w = bitmap.width;
  const h = bitmap.height;
  const full = document.createElement("canvas");
  full.width = w;
  full.height = h;
  const ctx = full.getContext("2d");
  if (!ctx) throw new Error("2D canvas context is unavailable");
  ctx.drawImage(bitmap, 0, 0);
  if (step.targetRectPct || step.clickPct || step.annotations.length > 0) {
    const g = markerGeometry(w, h);
    const shapes = markerShapes(g, { targetRect: step.targetRectPct, click: step.clickPct, annotations: step.annotations }, `qm-export-${step.index}`);
    paintShapes(ctx, shapes, g.scale);
  }
  const crop = zoomCrop(step, w, h, options.zoom) ?? { x: 0, y: 0, width: w, height: h };
  const size = renderedSize(crop.width, crop.height, options.maxSide);
  if (crop.width === w && crop.height === h && size.width === w && size.height === h) return full;
  const out = document.createElement("canvas");
  out.width = size.width;
  out.height = size.height;
  const octx = out.getContext("2d");
  if (!octx) throw new Error("2D canvas context is unavailable");
  octx.imageSmoothingQuality = "high";
  octx.drawImage(full, crop.x, crop.y, crop.width, crop.height, 0, 0, size.width, size.height);
  return out;
}

function encode(canvas: HTMLCanvasElement, type: "image/jpeg", quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

const LITTLE_ENDIAN = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;

// The pixels' RGB, alpha dropped (a screenshot is opaque), as one run of
// bytes. Four pixels are read as four words and written as three, which
// takes the web view about two thirds of the byte by byte copy's time.
export function rgbOfRgba(rgba: Uint8Array | Uint8ClampedArray, pixels: number): Uint8Array {
  const rgb = new Uint8Array(pixels * 3);
  const words = LITTLE_ENDIAN && rgba.byteOffset % 4 === 0;
  const blocks = words ? pixels >> 2 : 0;
  if (blocks > 0) {
    const src = new Uint32Array(rgba.buffer, rgba.byteOffset, blocks * 4);
    const dst = new Uint32Array(rgb.buffer, 0, blocks * 3);
    for (let s = 0, d = 0; d < dst.length; s += 4, d += 3) {
      const a = src[s], b = src[s + 1], c = src[s + 2], e = src[s + 3];
      dst[d] = (a & 0xffffff) | (b << 24);
      dst[d + 1] = ((b >>> 8) & 0xffff) | (c << 16);
      dst[d + 2] = ((c >>> 16) & 0xff) | (e << 8);
    }
  }
  for (let p = blocks * 4; p < pixels; p++) {
    rgb[p * 3] = rgba[p * 4];
    rgb[p * 3 + 1] = rgba[p * 4 + 1];
    rgb[p * 3 + 2] = rgba[p * 4 + 2];
  }
  return rgb;
}

// A zlib stream of the bytes. The web view's own compression stream runs
// its native zlib, about ten times faster on a screen than the script
// deflater at its fastest level, and packs smaller; the script one is kept
// for a view without it.
export async function zlibOf(bytes: Uint8Array): Promise<Uint8Array> {
  if (typeof CompressionStream !== "function") return zlibSync(bytes, { level: 1 });
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const wrote = Promise.all([writer.write(bytes as Uint8Array<ArrayBuffer>), writer.close()]);
  const packed = new Uint8Array(await new Response(stream.readable).arrayBuffer());
  await wrote;
  return packed;
}

// The picture's RGB rows for a PDF, top to bottom, as one zlib stream.
export const flateRgb = (rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Promise<Uint8Array> => zlibOf(rgbOfRgba(rgba, width * height));

const CRC_TABLE = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// An 8-bit RGB PNG of the pixels, deflated as above: the canvas's own PNG
// encoder packs much harder and takes several times as long for pictures
// that are put into a document once.
export async function pngOfRgba(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Promise<Uint8Array> {
  const chunk = (type: string, data: Uint8Array) => {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  };
  const header = new Uint8Array(13);
  const h = new DataView(header.buffer);
  h.setUint32(0, width);
  h.setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);
  // Each row after its filter byte, 0: no filter.
  const rgb = rgbOfRgba(rgba, width * height);
  const stride = width * 3 + 1;
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) rows.set(rgb.subarray(y * (stride - 1), (y + 1) * (stride - 1)), y * stride + 1);
  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", await zlibOf(rows)), chunk("IEND", new Uint8Array(0))];
  const png = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    png.set(p, at);
    at += p.length;
  }
  return png;
}

export async function step_picture_png(
  bitmap: ImageBitmap,
  step: ExportStep,
  options: RenderOptions,
): Promise<EncodedPicture | null> {
  try {
    const canvas = step_picture_canvas(bitmap, step, options);
    const type = options.type ?? "image/png";
    if (type !== "image/jpeg") {
      const ctx = canvas.getContext("2d");
      if (!ctx) return null;
      const { width, height } = canvas;
      const rgba = ctx.getImageData(0, 0, width, height).data;
      return { bytes: await (type === FLATE_RGB ? flateRgb(rgba, width, height) : pngOfRgba(rgba, width, height)), width, height, type };
    }
    const blob = await encode(canvas, type, options.quality);
    if (!blob) return null;
    return { bytes: new Uint8Array(await blob.arrayBuffer()), width: canvas.width, height: canvas.height, type };
  } catch {
    console.warn(UNAVAILABLE);
    return null;
  }
}

// The kit of the web view.
export const browserPictureKit: PictureKit = {
  decode: (blob) => createImageBitmap(blob),
  load: (address) => load_step_picture(address),
  render: (picture, step, options) => step_picture_png(picture as ImageBitmap, step, options),
  read: async (address) => {
    const response = await fetch(address, { cache: "no-store" });
    if (!response.ok) throw new Error("A screenshot could not be read");
    return new Uint8Array(await response.arrayBuffer());
  },
};
