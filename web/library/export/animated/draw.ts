// Drawing one frame of the animated exports: the step's picture fitted into
// the frame with its markers, the previous picture fading out over it, the
// pointer, and the step's title in a label at the lower left.

import { MARKER_COLOUR, markerGeometry, markerShapes } from "../../../shared/markers";
import { type FrameSize, frameSize } from "../frame-size";
import type { ExportAppearance, ExportModel, ExportStep } from "../model";
import { type PaintContext, paintShapes } from "../paint";
import type { Picture } from "../pictures";
import type { ExportFrame } from "./timeline";

// The part of a 2D context the frames are drawn with.
export type FrameContext = PaintContext &
  Pick<
    CanvasRenderingContext2D,
    "fillRect" | "translate" | "drawImage" | "measureText" | "shadowColor" | "shadowBlur" | "shadowOffsetX" | "shadowOffsetY"
  >;

export const POINTER_SIZES = Object.freeze({ sm: 14, md: 20, lg: 28 });
const CURSOR_PATH = "M5 3 l6.5 15.5 2.2-6.3 6.3-2.2 z";

// The frames' size: the aspect of the first step that knows its picture's
// size, else 16 by 10.
export function exportFrameSize(model: ExportModel, maxDim: number): FrameSize {
  const sized = model.steps.find((s) => (s.screenshotW ?? 0) > 0 && (s.screenshotH ?? 0) > 0);
  return frameSize(maxDim, sized ? sized.screenshotW! / sized.screenshotH! : 16 / 10);
}

export interface PointerPaint {
  fill: string;
  outline: string;
}

// A colour counts as light unless it is six hex digits of low luminance.
function isLight(colour: string): boolean {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour.trim());
  if (!m) return true;
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h, 16));
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.6;
}

export function pointerPaint(appearance: Pick<ExportAppearance, "pointerColor" | "pointerContrast">): PointerPaint {
  const colour = appearance.pointerColor ?? (appearance.pointerContrast === "theme" ? MARKER_COLOUR : null);
  const light = colour !== null ? isLight(colour) : appearance.pointerContrast !== "dark";
  return {
    fill: colour ?? (light ? "#ffffff" : "#0b0b0d"),
    outline: light ? "rgba(0,0,0,0.55)" : "rgba(255,255,255,0.9)",
  };
}

interface Placed {
  x: number;
  y: number;
  width: number;
  height: number;
}

// A picture fitted into the frame, its aspect kept, centred.
function fit(picture: Picture | null, w: number, h: number): Placed {
  if (!picture || !(picture.width > 0) || !(picture.height > 0)) return { x: 0, y: 0, width: w, height: h };
  const k = Math.min(w / picture.width, h / picture.height);
  const width = picture.width * k;
  const height = picture.height * k;
  return { x: (w - width) / 2, y: (h - height) / 2, width, height };
}

function drawPicture(ctx: FrameContext, picture: Picture | null, step: ExportStep, w: number, h: number, makePath?: (d: string) => Path2D) {
  // A picture that could not be decoded stays black.
  if (!picture) return;
  const at = fit(picture, w, h);
  ctx.drawImage(picture as unknown as CanvasImageSource, at.x, at.y, at.width, at.height);
  if (!step.targetRectPct && step.annotations.length === 0) return;
  const g = markerGeometry(picture.width, picture.height);
  const shapes = markerShapes(g, { targetRect: step.targetRectPct, annotations: step.annotations }, `qm-frame-${step.index}`);
  ctx.save();
  ctx.translate(at.x, at.y);
  paintShapes(ctx, shapes, at.width / g.width, makePath);
  ctx.restore();
}

// The pointer's fill lets the clicked control show through; its outline
// stays whole so the pointer reads on any picture.
export const POINTER_FILL_OPACITY = 0.45;

function drawPointer(ctx: FrameContext, appearance: ExportAppearance, scale: number, makePath: (d: string) => Path2D) {
  const size = POINTER_SIZES[appearance.pointerSize] ?? POINTER_SIZES.md;
  const paint = pointerPaint(appearance);
  ctx.save();
  ctx.scale(1 / scale, 1 / scale);
  ctx.fillStyle = paint.fill;
  ctx.strokeStyle = paint.outline;
  const fillThenStroke = (path?: Path2D) => {
    ctx.globalAlpha = POINTER_FILL_OPACITY;
    if (path) ctx.fill(path);
    else ctx.fill();
    ctx.globalAlpha = 1;
    if (path) ctx.stroke(path);
    else ctx.stroke();
  };
  if (appearance.pointerStyle === "cursor") {
    const k = (size + 4) / 24;
    ctx.scale(k, k);
    ctx.translate(-12, -12);
    ctx.lineWidth = 1.5 / k;
    ctx.lineJoin = "round";
    fillThenStroke(makePath(CURSOR_PATH));
  } else {
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(0, 0, size / 2, 0, Math.PI * 2);
    fillThenStroke();
  }
  ctx.restore();
}

export interface FrameLook {
  w: number;
  h: number;
  appearance: ExportAppearance;
  // Path2D's maker; a test hands in its own.
  makePath?: (d: string) => Path2D;
}

// `pictures` and `steps` are those of the steps that have a picture, in
// order, as the frame's indices count them.
export function draw_export_frame(ctx: FrameContext, frame: ExportFrame, pictures: readonly (Picture | null)[], look: FrameLook, steps: readonly ExportStep[]): void {
  const { w, h, appearance } = look;
  const makePath = look.makePath ?? ((d: string) => new Path2D(d));
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, w, h);
  ctx.translate((frame.txPct / 100) * w, (frame.tyPct / 100) * h);
  ctx.scale(frame.scale, frame.scale);
  const picture = pictures[frame.stepIndex] ?? null;
  const step = steps[frame.stepIndex];
  if (step) drawPicture(ctx, picture, step, w, h, makePath);
  const prev = frame.prevStepIndex;
  if (prev !== null && steps[prev]) {
    ctx.save();
    ctx.globalAlpha = 1 - frame.crossfade;
    drawPicture(ctx, pictures[prev] ?? null, steps[prev], w, h, makePath);
    ctx.restore();
  }
  if (frame.pointer?.visible) {
    const at = fit(picture, w, h);
    ctx.save();
    ctx.translate(at.x + (frame.pointer.xPct / 100) * at.width, at.y + (frame.pointer.yPct / 100) * at.height);
    drawPointer(ctx, appearance, frame.scale, makePath);
    ctx.restore();
  }
  ctx.restore();
}

// The title cut to `room` pixels: characters dropped from its end until it
// fits with "…", then trimmed and "…" added.
export function fitTitle(ctx: Pick<CanvasRenderingContext2D, "measureText">, text: string, room: number): string {
  if (ctx.measureText(text).width <= room) return text;
  const chars = Array.from(text);
  while (chars.length > 0 && ctx.measureText(`${chars.join("")}…`).width > room) chars.pop();
  return `${chars.join("").trim()}…`;
}

// The lines under a step's title in its label: its notes with their kind,
// then its labelled callouts by the number on the picture.
export function captionLines(step: Pick<ExportStep, "notes" | "callouts"> | undefined): string[] {
  if (!step) return [];
  return [...step.notes.map((n) => `${n.label}: ${n.text}`), ...step.callouts.map((c) => `${c.number}  ${c.label}`)];
}

const CAPTION_LINE = 1.3;

export function draw_step_title(ctx: FrameContext, title: string, size: { w: number; h: number }, lines: readonly string[] = []): void {
  if (!title || title.trim() === "") return;
  const { w, h } = size;
  const font = Math.max(10, 0.017 * w);
  const inset = Math.max(6, 0.009 * w);
  const margin = 0.022 * w;
  const room = w - 2 * margin - 2 * inset;
  const face = `system-ui, -apple-system, "Segoe UI", sans-serif`;
  ctx.save();
  ctx.font = `400 ${font}px ${face}`;
  const more = lines.filter((l) => l.trim() !== "").map((l) => fitTitle(ctx, l, room));
  const moreW = Math.max(0, ...more.map((l) => ctx.measureText(l).width));
  ctx.font = `600 ${font}px ${face}`;
  const text = fitTitle(ctx, title, room);
  const boxW = Math.max(ctx.measureText(text).width, moreW) + 2 * inset;
  const boxH = font + more.length * CAPTION_LINE * font + 2 * inset;
  const x = margin;
  const y = h - margin - boxH;
  ctx.save();
  ctx.shadowColor = "rgba(0, 0, 0, 0.35)";
  ctx.shadowBlur = 2 * inset;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = inset / 2;
  ctx.fillStyle = "#ffffff";
  ctx.beginPath();
  ctx.roundRect(x, y, boxW, boxH, inset);
  ctx.fill();
  ctx.restore();
  ctx.fillStyle = "#1a1a18";
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x + inset, y + inset + font / 2);
  if (more.length > 0) {
    ctx.font = `400 ${font}px ${face}`;
    more.forEach((line, i) => ctx.fillText(line, x + inset, y + inset + font + (i + 0.5) * CAPTION_LINE * font));
  }
  ctx.restore();
}
