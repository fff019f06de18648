// The Viewer's rules that need no page: the slides of a presented guide and
// the app each one carries, moves between positions, the frame's fit in the
// stage, the camera's zoom into a click, and where the step bubble goes.

import type { Library } from "../commands/app";
import type { DraftStep, PctRect, TextStep } from "../main/records";
import { SlideshowTiming } from "../shared/slideshow";

export interface GuideApp {
  seq: number;
  key: string;
  name: string;
  icon: string | null;
}

export interface PresentedGuide {
  library: Library;
  id: string;
  title: string;
  zoomEnabled: boolean;
  steps: DraftStep[];
  apps: GuideApp[];
}

export type Slide =
  | { kind: "step"; key: number; step: DraftStep; app: GuideApp | null }
  | { kind: "text"; key: number; text: TextStep; step: DraftStep; app: GuideApp | null };

export const SPEEDS = Object.freeze([
  { key: "vorselViewer.speedFast", ms: 2000 },
  { key: "vorselViewer.speedNormal", ms: SlideshowTiming.stepMs },
  { key: "vorselViewer.speedRelaxed", ms: 6000 },
  { key: "vorselViewer.speedSlow", ms: 8000 },
]);

// Each step, then its text steps; each slide with its app (its own, else
// the nearest earlier one, and before the first app that first one).
export function slidesOf(guide: Pick<PresentedGuide, "steps" | "apps">): Slide[] {
  const own = new Map<number, GuideApp>();
  for (const app of guide.apps) if (!own.has(app.seq)) own.set(app.seq, app);
  const slides: Slide[] = [];
  let last: GuideApp | null = null;
  for (const step of guide.steps) {
    last = own.get(step.seq) ?? last;
    slides.push({ kind: "step", key: step.seq, step, app: last });
    for (const text of step.after) slides.push({ kind: "text", key: text.seq, text, step, app: last });
  }
  const first = slides.find((s) => s.app !== null)?.app ?? null;
  return slides.map((s) => (s.app === null && first !== null ? { ...s, app: first } : s));
}

// The guide's apps, each key once in the order first met, with the icon
// given for its key; two keys that carry one name (two desktop entries of
// one program) are named once.
export function appsOf(apps: readonly GuideApp[]): GuideApp[] {
  const seen = new Map<string, GuideApp>();
  const names = new Set<string>();
  for (const app of apps) {
    if (seen.has(app.key) || names.has(app.name)) continue;
    seen.set(app.key, app);
    names.add(app.name);
  }
  return [...seen.values()];
}

// The shown position (-1 the cover, n the end) and how many moves led there.
export interface Place {
  at: number;
  turn: number;
}

export function moved(place: Place, target: number, slides: number): Place {
  const at = Math.min(slides, Math.max(-1, Math.trunc(target)));
  return at === place.at ? place : { at, turn: place.turn + 1 };
}

// The picture the slide at a position shows, if any.
export function pictureAt(slides: readonly Slide[], at: number): string | null {
  const slide = slides[at];
  return slide ? slide.step.frame.url : null;
}

export interface Size {
  width: number;
  height: number;
}

export const STAGE_SIDE = 24;
export const STAGE_END = 16;
export const DEFAULT_ASPECT = 16 / 10;

// The largest box of the frame's aspect that fits in the stage less its margins.
export function fitted(stage: Size, frame: { pixelWidth: number; pixelHeight: number } | null): Size {
  const aspect = frame && frame.pixelWidth > 0 && frame.pixelHeight > 0 ? frame.pixelWidth / frame.pixelHeight : DEFAULT_ASPECT;
  const room = { width: Math.max(0, stage.width - 2 * STAGE_SIDE), height: Math.max(0, stage.height - 2 * STAGE_END) };
  if (room.width <= 0 || room.height <= 0) return { width: 0, height: 0 };
  return room.width / room.height > aspect
    ? { width: room.height * aspect, height: room.height }
    : { width: room.width, height: room.width / aspect };
}

export interface Point {
  x: number;
  y: number;
}

export interface Camera {
  scale: number;
  // The translation, applied after the scale about the top left corner.
  x: number;
  y: number;
  // The click on the shown picture, after the camera.
  focal: Point;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function zooms(step: Pick<DraftStep, "zoom" | "action">, zoomEnabled: boolean): boolean {
  return zoomEnabled && step.zoom && step.action !== "key";
}

// The camera over a picture shown at `shown`: aimed at the zoom area's
// centre (else the click), never letting the picture uncover the stage.
export function cameraFor(
  step: Pick<DraftStep, "zoom" | "action" | "clickX" | "clickY" | "zoomRegion">,
  zoomEnabled: boolean,
  shown: Size,
): Camera {
  const click = { x: (num(step.clickX) / 100) * shown.width, y: (num(step.clickY) / 100) * shown.height };
  if (!zooms(step, zoomEnabled)) return { scale: 1, x: 0, y: 0, focal: click };
  const scale = SlideshowTiming.zoomScale;
  const region = step.zoomRegion;
  const aim = region
    ? { x: ((num(region.x) + num(region.width) / 2) / 100) * shown.width, y: ((num(region.y) + num(region.height) / 2) / 100) * shown.height }
    : click;
  const x = clamp(shown.width / 2 - aim.x * scale, shown.width * (1 - scale), 0);
  const y = clamp(shown.height / 2 - aim.y * scale, shown.height * (1 - scale), 0);
  return { scale, x, y, focal: { x: click.x * scale + x, y: click.y * scale + y } };
}

const num = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The ring's gap around the target as shown.
export function ringGap(shownWidth: number, frame: { pixelWidth: number; scale: number }, zoom: number): number {
  const logical = frame.pixelWidth / (frame.scale > 0 ? frame.scale : 1);
  const scaled = logical > 0 ? (10 * shownWidth) / logical : 0;
  return Math.max(3, scaled) * zoom + 3;
}

// A target rectangle in percent of the frame, on the shown picture after the camera.
export function shownRect(rect: PctRect, shown: Size, camera: Camera): { left: number; top: number; right: number; bottom: number } {
  const left = (num(rect.x) / 100) * shown.width * camera.scale + camera.x;
  const top = (num(rect.y) / 100) * shown.height * camera.scale + camera.y;
  return {
    left,
    top,
    right: left + (num(rect.width) / 100) * shown.width * camera.scale,
    bottom: top + (num(rect.height) / 100) * shown.height * camera.scale,
  };
}

export const BUBBLE_WIDTH = 300;
export const BUBBLE_INSET = 12;
export const BUBBLE_GAP = 22;

export interface BubbleAsk {
  stage: Size;
  focal: Point;
  // The target as shown, already widened by the ring's gap; none: the focal point.
  target: { left: number; top: number; right: number; bottom: number } | null;
  // The bubble's height once measured.
  height: number | null;
}

export interface BubblePlace {
  side: "above" | "below";
  left: number;
  width: number;
  // Set once the height is known; until then the bubble hangs from `anchor`
  // (its bottom edge above, its top edge below).
  top: number | null;
  anchor: number;
  // The arrow's x inside the bubble.
  arrow: number;
}

export function bubblePlace({ stage, focal, target, height }: BubbleAsk): BubblePlace {
  const width = Math.max(0, Math.min(BUBBLE_WIDTH, stage.width - 2 * BUBBLE_INSET));
  const left = clamp(focal.x - width / 2, BUBBLE_INSET, Math.max(BUBBLE_INSET, stage.width - BUBBLE_INSET - width));
  const arrow = clamp(focal.x - left, BUBBLE_INSET, Math.max(BUBBLE_INSET, width - BUBBLE_INSET));
  const box = target ?? { left: focal.x, right: focal.x, top: focal.y, bottom: focal.y };
  const aboveEdge = box.top - BUBBLE_GAP;
  const belowEdge = box.bottom + BUBBLE_GAP;
  if (height === null) {
    const side = focal.y < 0.3 * stage.height ? "below" : "above";
    return { side, left, width, top: null, anchor: side === "above" ? aboveEdge : belowEdge, arrow };
  }
  const fitsAbove = aboveEdge - height >= BUBBLE_INSET;
  const roomAbove = aboveEdge - BUBBLE_INSET;
  const roomBelow = stage.height - BUBBLE_INSET - belowEdge;
  const side = fitsAbove || roomBelow <= roomAbove ? "above" : "below";
  const wanted = side === "above" ? aboveEdge - height : belowEdge;
  const top = clamp(wanted, BUBBLE_INSET, Math.max(BUBBLE_INSET, stage.height - BUBBLE_INSET - height));
  return { side, left, width, top, anchor: side === "above" ? aboveEdge : belowEdge, arrow };
}
