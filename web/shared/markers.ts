// How click targets and annotations are drawn over a step's picture: the
// sizes follow the picture, every shape is a plain record of SVG element
// and attributes, so the review window, the viewer and the exports draw the
// very same markers from whatever they render with.

export const MARKER_COLOUR = "#0f766e";

export interface Geometry {
  // Picture pixels per drawing unit.
  scale: number;
  // The drawing's size: the picture's size divided by the scale.
  width: number;
  height: number;
  calloutRadius: number;
  stroke: number;
  indicatorRadius: number;
  fontSize: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function markerGeometry(pixelWidth: number, pixelHeight: number): Geometry {
  const scale = Math.max(1, Math.min(pixelWidth, pixelHeight) / 900);
  const width = pixelWidth / scale;
  const height = pixelHeight / scale;
  const side = Math.min(width, height);
  const calloutRadius = clamp(side * 0.035, 10, 22);
  return {
    scale,
    width,
    height,
    calloutRadius,
    stroke: clamp(side * 0.006, 2, 4),
    indicatorRadius: clamp(side * 0.012, 4, 7),
    fontSize: 1.05 * calloutRadius,
  };
}

export interface Shape {
  tag: "rect" | "circle" | "path" | "text" | "radialGradient" | "stop";
  attrs: Record<string, string | number>;
  text?: string;
  children?: Shape[];
}

export interface PercentRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type MarkedAnnotation =
  | { type: "callout"; id: string; number: number; x: number; y: number; label: string }
  | { type: "rectangle"; id: string; x: number; y: number; width: number; height: number; label: string; variant?: string | null }
  | { type: "arrow"; id: string; x1: number; y1: number; x2: number; y2: number; label: string };

export interface Marked {
  targetRect?: PercentRect | null;
  // The click, in percent of the picture.
  click?: { x: number; y: number } | null;
  annotations?: readonly MarkedAnnotation[];
}

const blank = (text: string) => text.trim() === "";

function indicator(g: Geometry, cx: number, cy: number, r: number): Shape {
  return { tag: "circle", attrs: { cx, cy, r, fill: "#ffffff", stroke: MARKER_COLOUR, "stroke-width": g.stroke / 2 } };
}

// The shapes to draw, in drawing order, in the units of the geometry (the
// SVG's view box is 0 0 width height).
export function markerShapes(g: Geometry, marked: Marked, idPrefix = "qm-marker"): Shape[] {
  const px = (p: number) => (p / 100) * g.width;
  const py = (p: number) => (p / 100) * g.height;
  const shapes: Shape[] = [];

  const target = marked.targetRect;
  if (target) {
    const half = g.stroke / 2;
    shapes.push({
      tag: "rect",
      attrs: {
        x: px(target.x) + half,
        y: py(target.y) + half,
        width: Math.max(0, px(target.width) - g.stroke),
        height: Math.max(0, py(target.height) - g.stroke),
        rx: 4,
        fill: MARKER_COLOUR,
        "fill-opacity": 0.1,
        stroke: MARKER_COLOUR,
        "stroke-width": g.stroke,
      },
    });
  }
  const click = marked.click;
  if (click && Number.isFinite(click.x) && Number.isFinite(click.y)) {
    const dot = 0.6 * g.calloutRadius;
    const cx = px(click.x);
    const cy = py(click.y);
    shapes.push({ tag: "circle", attrs: { cx, cy, r: 1.9 * dot, fill: MARKER_COLOUR, "fill-opacity": 0.28 } });
    shapes.push({
      tag: "circle",
      attrs: { cx, cy, r: dot, fill: MARKER_COLOUR, "fill-opacity": 0.3, stroke: MARKER_COLOUR, "stroke-width": g.stroke },
    });
  }

  (marked.annotations ?? []).forEach((a, i) => {
    if (a.type === "callout") {
      const cx = px(a.x);
      const cy = py(a.y);
      const r = g.calloutRadius;
      shapes.push({ tag: "circle", attrs: { cx, cy, r, fill: MARKER_COLOUR } });
      shapes.push({
        tag: "text",
        attrs: {
          x: cx,
          y: cy,
          fill: "#ffffff",
          "font-weight": "bold",
          "font-size": g.fontSize,
          "text-anchor": "middle",
          "dominant-baseline": "central",
        },
        text: String(a.number),
      });
      if (!blank(a.label)) shapes.push(indicator(g, cx + 0.68 * r, cy - 0.68 * r, Math.max(3, 0.72 * g.indicatorRadius)));
    } else if (a.type === "rectangle") {
      if (a.variant === "redact") return;
      const x = px(a.x);
      const y = py(a.y);
      const width = px(a.width);
      const height = py(a.height);
      const fade = `${idPrefix}-fade-${i}`;
      shapes.push({
        tag: "radialGradient",
        attrs: { id: fade, gradientUnits: "userSpaceOnUse", cx: x + width / 2, cy: y + height / 2, r: 0.55 * Math.max(width, height) },
        children: [
          { tag: "stop", attrs: { offset: 0, "stop-color": MARKER_COLOUR, "stop-opacity": 0 } },
          { tag: "stop", attrs: { offset: 0.55, "stop-color": MARKER_COLOUR, "stop-opacity": 0 } },
          { tag: "stop", attrs: { offset: 1, "stop-color": MARKER_COLOUR, "stop-opacity": 0.28 } },
        ],
      });
      shapes.push({
        tag: "rect",
        attrs: {
          x,
          y,
          width,
          height,
          rx: Math.min(6, width / 6, height / 6),
          fill: `url(#${fade})`,
          stroke: MARKER_COLOUR,
          "stroke-width": g.stroke,
        },
      });
      if (!blank(a.label)) shapes.push(indicator(g, x + width, y, g.indicatorRadius));
    } else {
      const x1 = px(a.x1);
      const y1 = py(a.y1);
      const x2 = px(a.x2);
      const y2 = py(a.y2);
      const length = Math.hypot(x2 - x1, y2 - y1) || 1;
      const ux = (x2 - x1) / length;
      const uy = (y2 - y1) / length;
      const tipX = x2 + ux * g.stroke;
      const tipY = y2 + uy * g.stroke;
      const baseX = tipX - ux * 6 * g.stroke;
      const baseY = tipY - uy * 6 * g.stroke;
      const wx = -uy * 3 * g.stroke;
      const wy = ux * 3 * g.stroke;
      shapes.push({
        tag: "path",
        attrs: {
          d: `M ${x1} ${y1} L ${baseX} ${baseY}`,
          fill: "none",
          stroke: MARKER_COLOUR,
          "stroke-width": g.stroke,
          "stroke-linecap": "round",
        },
      });
      shapes.push({
        tag: "path",
        attrs: { d: `M ${tipX} ${tipY} L ${baseX + wx} ${baseY + wy} L ${baseX - wx} ${baseY - wy} Z`, fill: MARKER_COLOUR },
      });
      if (!blank(a.label)) shapes.push(indicator(g, (x1 + x2) / 2, (y1 + y2) / 2, g.indicatorRadius));
    }
  });
  return shapes;
}
