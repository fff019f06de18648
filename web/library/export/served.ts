// The documents' step pictures made by the native side: it decodes the
// WebP, lays the marks drawn here over it, crops it and packs the rows as
// the document stores them, on worker threads while the page goes on with
// the layout. The page draws only the marks, on a clear canvas, and hands
// over the parts of it that were drawn on. What the native side does not
// do (scaling down, JPEG, pictures with an alpha channel) stays with the
// canvas.

import { exportPicture } from "../../commands/app";
import { markerGeometry, markerShapes, type Shape } from "../../shared/markers";
import type { ExportStep } from "./model";
import { paintShapes } from "./paint";
import {
  type EncodedPicture,
  FLATE_RGB,
  type Picture,
  type PictureKit,
  type PixelRect,
  type RenderOptions,
  UNAVAILABLE,
  browserPictureKit,
  load_step_picture,
  renderedSize,
  zoomCrop,
} from "./pictures";

// A picture the native side decodes: its bytes and the size its header
// gives.
export interface ServedPicture extends Picture {
  webp: Uint8Array;
}

const isServed = (p: Picture): p is ServedPicture => (p as Partial<ServedPicture>).webp instanceof Uint8Array;

const fourcc = (b: Uint8Array, at: number) => String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);

// The size of an opaque still WebP from its header; none for anything else
// (an alpha channel or frames are left to the canvas).
export function opaqueWebpSize(b: Uint8Array): { width: number; height: number } | null {
  if (b.length < 30 || fourcc(b, 0) !== "RIFF" || fourcc(b, 8) !== "WEBP") return null;
  const chunk = fourcc(b, 12);
  if (chunk === "VP8 ") {
    if (b[23] !== 0x9d || b[24] !== 0x01 || b[25] !== 0x2a) return null;
    return { width: (b[26] | (b[27] << 8)) & 0x3fff, height: (b[28] | (b[29] << 8)) & 0x3fff };
  }
  if (chunk === "VP8L") {
    if (b[20] !== 0x2f) return null;
    const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
    if (bits & (1 << 28)) return null;
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  // VP8X: alpha (0x10) or animation (0x02) send it to the canvas.
  if (chunk === "VP8X") {
    if (b[20] & 0x12) return null;
    return { width: 1 + (b[24] | (b[25] << 8) | (b[26] << 16)), height: 1 + (b[27] | (b[28] << 8) | (b[29] << 16)) };
  }
  return null;
}

const num = (v: string | number | undefined) => (typeof v === "number" ? v : Number(v ?? 0)) || 0;

// Where a shape can draw, in drawing units, generously; none for one that
// draws nothing itself.
function shapeBounds(shape: Shape): [number, number, number, number] | null {
  const a = shape.attrs;
  const half = num(a["stroke-width"]) / 2;
  switch (shape.tag) {
    case "radialGradient":
    case "stop":
      return null;
    case "rect":
      return [num(a.x) - half, num(a.y) - half, num(a.x) + num(a.width) + half, num(a.y) + num(a.height) + half];
    case "circle": {
      const r = Math.abs(num(a.r)) + half;
      return [num(a.cx) - r, num(a.cy) - r, num(a.cx) + r, num(a.cy) + r];
    }
    case "path": {
      const n = String(a.d ?? "").match(/-?\d*\.?\d+(?:e[-+]?\d+)?/gi)?.map(Number) ?? [];
      const xs = n.filter((_, i) => i % 2 === 0);
      const ys = n.filter((_, i) => i % 2 === 1);
      if (xs.length === 0 || ys.length === 0) return [-Infinity, -Infinity, Infinity, Infinity];
      return [Math.min(...xs) - 2 * half, Math.min(...ys) - 2 * half, Math.max(...xs) + 2 * half, Math.max(...ys) + 2 * half];
    }
    case "text": {
      const size = num(a["font-size"]) || 12;
      const wide = size * (0.8 * (shape.text ?? "").length + 1);
      return [num(a.x) - wide, num(a.y) - 1.5 * size, num(a.x) + wide, num(a.y) + 1.5 * size];
    }
    default:
      return [-Infinity, -Infinity, Infinity, Infinity];
  }
}

// The shapes' areas in picture pixels, a little larger for the smoothing,
// inside the picture and merged where they touch.
export function markAreas(shapes: readonly Shape[], scale: number, width: number, height: number): PixelRect[] {
  const boxes: [number, number, number, number][] = [];
  for (const shape of shapes) {
    const b = shapeBounds(shape);
    if (!b) continue;
    const x0 = Math.max(0, Math.floor(b[0] * scale) - 2);
    const y0 = Math.max(0, Math.floor(b[1] * scale) - 2);
    const x1 = Math.min(width, Math.ceil(b[2] * scale) + 2);
    const y1 = Math.min(height, Math.ceil(b[3] * scale) + 2);
    if (x1 > x0 && y1 > y0) boxes.push([x0, y0, x1, y1]);
  }
  for (let merged = true; merged; ) {
    merged = false;
    for (let i = 0; i < boxes.length && !merged; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, b] = [boxes[i], boxes[j]];
        if (a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3]) {
          boxes[i] = [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
          boxes.splice(j, 1);
          merged = true;
          break;
        }
      }
    }
  }
  return boxes.map(([x0, y0, x1, y1]) => ({ x: x0, y: y0, width: x1 - x0, height: y1 - y0 }));
}

// Whether anything is drawn on an edge of the area that is not the
// picture's own: then the drawing may go on beyond it.
export function drawnAtEdge(rgba: Uint8ClampedArray | Uint8Array, area: PixelRect, width: number, height: number): boolean {
  const alpha = (x: number, y: number) => rgba[(y * area.width + x) * 4 + 3];
  const last = { x: area.width - 1, y: area.height - 1 };
  for (let x = 0; x < area.width; x++) {
    if (area.y > 0 && alpha(x, 0)) return true;
    if (area.y + area.height < height && alpha(x, last.y)) return true;
  }
  for (let y = 0; y < area.height; y++) {
    if (area.x > 0 && alpha(0, y)) return true;
    if (area.x + area.width < width && alpha(last.x, y)) return true;
  }
  return false;
}

export interface MarkPatch {
  area: PixelRect;
  rgba: Uint8ClampedArray | Uint8Array;
}

// What a 2D canvas of the picture's size gives the patches.
export interface MarkCanvas {
  context(width: number, height: number): CanvasRenderingContext2D | null;
}

let kept: HTMLCanvasElement | null = null;
const pageCanvas: MarkCanvas = {
  context(width, height) {
    kept ??= document.createElement("canvas");
    if (kept.width !== width || kept.height !== height) {
      kept.width = width;
      kept.height = height;
    }
    const ctx = kept.getContext("2d");
    ctx?.clearRect(0, 0, width, height);
    return ctx;
  },
};

// The step's marks drawn as the canvas draws them over its picture, cut
// into the parts that hold them.
export function markPatches(step: ExportStep, width: number, height: number, canvas: MarkCanvas = pageCanvas): MarkPatch[] | null {
  if (!step.targetRectPct && !step.clickPct && step.annotations.length === 0) return [];
  const g = markerGeometry(width, height);
  const shapes = markerShapes(g, { targetRect: step.targetRectPct, click: step.clickPct, annotations: step.annotations }, `qm-export-${step.index}`);
  const ctx = canvas.context(width, height);
  if (!ctx) return null;
  paintShapes(ctx, shapes, g.scale);
  const areas = markAreas(shapes, g.scale, width, height);
  const patches = areas.map((area) => ({ area, rgba: ctx.getImageData(area.x, area.y, area.width, area.height).data }));
  if (!patches.some((p) => drawnAtEdge(p.rgba, p.area, width, height))) return patches;
  const whole = { x: 0, y: 0, width, height };
  return [{ area: whole, rgba: ctx.getImageData(0, 0, width, height).data }];
}

const FORMS = { [FLATE_RGB]: 0, "image/png": 1 } as const;

// The request as the native side reads it: big-endian words (form, the
// picture's length, the crop, the count of patches and their areas), the
// picture, then each patch's RGBA.
export function servedRequest(form: 0 | 1, webp: Uint8Array, crop: PixelRect | null, patches: readonly MarkPatch[]): Uint8Array {
  const words = [form, webp.length, crop?.x ?? 0, crop?.y ?? 0, crop?.width ?? 0, crop?.height ?? 0, patches.length];
  for (const { area } of patches) words.push(area.x, area.y, area.width, area.height);
  const size = words.length * 4 + webp.length + patches.reduce((n, p) => n + p.rgba.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  words.forEach((w, i) => view.setUint32(i * 4, w));
  let at = words.length * 4;
  out.set(webp, at);
  at += webp.length;
  for (const p of patches) {
    out.set(p.rgba, at);
    at += p.rgba.length;
  }
  return out;
}

const DAMAGED = "pictureDamaged";

async function decodeBytes(webp: Uint8Array, type: string): Promise<Picture> {
  const size = type === "image/webp" || type === "" ? opaqueWebpSize(webp) : null;
  if (!size || size.width === 0 || size.height === 0) return createImageBitmap(new Blob([webp as BlobPart], { type }));
  const picture: ServedPicture = { ...size, webp };
  return picture;
}

const decodeServed = async (blob: Blob): Promise<Picture> => decodeBytes(new Uint8Array(await blob.arrayBuffer()), blob.type);

async function onCanvas(picture: ServedPicture, step: ExportStep, options: RenderOptions): Promise<EncodedPicture | null> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([picture.webp as BlobPart], { type: "image/webp" }));
  } catch {
    console.warn(UNAVAILABLE);
    return null;
  }
  try {
    return await browserPictureKit.render(bitmap, step, options);
  } finally {
    bitmap.close();
  }
}

// A picture that does not decode fails the making, as its decoding up
// front would have; the native side being out of reach leaves the picture
// to the canvas.
export async function renderServed(
  picture: ServedPicture,
  step: ExportStep,
  options: RenderOptions,
  ask: (request: Uint8Array) => Promise<Uint8Array> = exportPicture,
  canvas?: MarkCanvas,
): Promise<EncodedPicture | null> {
  const type = options.type ?? "image/png";
  const { width, height } = picture;
  const crop = zoomCrop(step, width, height, options.zoom);
  const kept = crop ?? { x: 0, y: 0, width, height };
  const size = renderedSize(kept.width, kept.height, options.maxSide);
  if (type === "image/jpeg" || size.width !== kept.width || size.height !== kept.height) return onCanvas(picture, step, options);
  const patches = markPatches(step, width, height, canvas);
  if (!patches) return onCanvas(picture, step, options);
  let bytes: Uint8Array;
  try {
    bytes = await ask(servedRequest(FORMS[type], picture.webp, crop, patches));
  } catch (e) {
    if (e === DAMAGED) throw new Error("A screenshot cannot be decoded");
    return onCanvas(picture, step, options);
  }
  return { bytes, width: kept.width, height: kept.height, type };
}

// The kit of the documents: pictures served, everything else as the web
// view's own kit does it.
export const servedPictureKit: PictureKit = {
  rendersAtOnce: 4,
  decode: decodeServed,
  decodeBytes,
  load: (address) => load_step_picture(address, decodeServed),
  render: (picture, step, options) => (isServed(picture) ? renderServed(picture, step, options) : browserPictureKit.render(picture, step, options)),
  read: browserPictureKit.read,
};
