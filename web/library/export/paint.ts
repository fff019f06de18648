// Paints the marker shape records (the ones the review draws as SVG) onto a
// 2D canvas, so exported pictures carry the same click targets and
// annotations.

import type { Shape } from "../../shared/markers";

// The part of a 2D context the painter uses.
export type PaintContext = Pick<
  CanvasRenderingContext2D,
  | "save"
  | "restore"
  | "beginPath"
  | "roundRect"
  | "rect"
  | "arc"
  | "fill"
  | "stroke"
  | "fillText"
  | "createRadialGradient"
  | "scale"
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "lineCap"
  | "lineJoin"
  | "globalAlpha"
  | "font"
  | "textAlign"
  | "textBaseline"
>;

type Paint = string | CanvasGradient;

const n = (v: string | number | undefined, fallback = 0): number => {
  const x = typeof v === "number" ? v : Number(v);
  return Number.isFinite(x) ? x : fallback;
};

function gradientOf(ctx: PaintContext, shape: Shape): CanvasGradient {
  const a = shape.attrs;
  const cx = n(a.cx);
  const cy = n(a.cy);
  const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.max(0, n(a.r)));
  for (const stop of shape.children ?? []) {
    if (stop.tag !== "stop") continue;
    const opacity = n(stop.attrs["stop-opacity"], 1);
    g.addColorStop(Math.min(1, Math.max(0, n(stop.attrs.offset))), withAlpha(String(stop.attrs["stop-color"] ?? "#000000"), opacity));
  }
  return g;
}

// "#rrggbb" with an opacity as an rgba() colour.
export function withAlpha(colour: string, opacity: number): string {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!m) return colour;
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h, 16));
  return `rgba(${r},${g},${b},${opacity})`;
}

function fillAndStroke(ctx: PaintContext, attrs: Shape["attrs"], gradients: Map<string, CanvasGradient>, path?: Path2D) {
  const fill = attrs.fill;
  let paint: Paint | null = null;
  if (typeof fill === "string" && fill !== "none") {
    const ref = /^url\(#(.+)\)$/.exec(fill);
    paint = ref ? gradients.get(ref[1]) ?? null : fill;
  } else if (fill === undefined) {
    paint = "#000000";
  }
  if (paint) {
    ctx.save();
    ctx.globalAlpha = n(attrs["fill-opacity"], 1);
    ctx.fillStyle = paint;
    if (path) ctx.fill(path);
    else ctx.fill();
    ctx.restore();
  }
  const stroke = attrs.stroke;
  if (typeof stroke === "string" && stroke !== "none") {
    ctx.save();
    ctx.strokeStyle = stroke;
    ctx.lineWidth = n(attrs["stroke-width"], 1);
    const cap = attrs["stroke-linecap"];
    if (cap === "round" || cap === "square" || cap === "butt") ctx.lineCap = cap;
    const join = attrs["stroke-linejoin"];
    if (join === "round" || join === "bevel" || join === "miter") ctx.lineJoin = join;
    if (path) ctx.stroke(path);
    else ctx.stroke();
    ctx.restore();
  }
}

// Draws the shapes at `scale` picture pixels per shape unit.
export function paintShapes(ctx: PaintContext, shapes: readonly Shape[], scale: number, makePath: (d: string) => Path2D = (d) => new Path2D(d)) {
  const gradients = new Map<string, CanvasGradient>();
  ctx.save();
  ctx.scale(scale, scale);
  for (const shape of shapes) {
    const a = shape.attrs;
    switch (shape.tag) {
      case "radialGradient":
        gradients.set(String(a.id), gradientOf(ctx, shape));
        break;
      case "rect":
        ctx.beginPath();
        if (n(a.rx) > 0) ctx.roundRect(n(a.x), n(a.y), n(a.width), n(a.height), n(a.rx));
        else ctx.rect(n(a.x), n(a.y), n(a.width), n(a.height));
        fillAndStroke(ctx, a, gradients);
        break;
      case "circle":
        ctx.beginPath();
        ctx.arc(n(a.cx), n(a.cy), Math.max(0, n(a.r)), 0, Math.PI * 2);
        fillAndStroke(ctx, a, gradients);
        break;
      case "path":
        fillAndStroke(ctx, a, gradients, makePath(String(a.d ?? "")));
        break;
      case "text": {
        ctx.save();
        const weight = a["font-weight"] === "bold" ? "bold " : "";
        ctx.font = `${weight}${n(a["font-size"], 12)}px sans-serif`;
        ctx.textAlign = a["text-anchor"] === "middle" ? "center" : a["text-anchor"] === "end" ? "right" : "left";
        ctx.textBaseline = a["dominant-baseline"] === "central" ? "middle" : "alphabetic";
        ctx.fillStyle = typeof a.fill === "string" ? a.fill : "#000000";
        ctx.fillText(shape.text ?? "", n(a.x), n(a.y));
        ctx.restore();
        break;
      }
      default:
        break;
    }
  }
  ctx.restore();
}
