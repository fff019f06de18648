// Where the run card and the dock go, from the ring's box, the card's
// size, the page, an open menu, the dock and the work area's insets. Pure:
// the page calls it every animation frame and keeps what it answers.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Insets {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export type Side = "below" | "above" | "right" | "left";

export interface Placed {
  x: number;
  y: number;
  side: Side | null;
}

export const CARD_GAP = 12;
export const MARGIN = 8;
export const DOCK_EDGE_GAP = 16;
export const SPOT_MARGIN = 6;

const SIDES: readonly Side[] = ["below", "above", "right", "left"];

// Rectangles that only touch do not overlap.
export function overlaps(a: Box, b: Box): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

function overlapArea(a: Box, b: Box): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

export function grow(box: Box, by: number): Box {
  return { x: box.x - by, y: box.y - by, width: box.width + 2 * by, height: box.height + 2 * by };
}

// The candidates along one axis, in order, rounded and without repeats.
function along(start: number, length: number, size: number, lo: number, hi: number): number[] {
  const wanted = [start + length / 2 - size / 2, start, start + length - size, lo, hi];
  const seen: number[] = [];
  for (const v of wanted) {
    const c = Math.round(clamp(v, lo, hi));
    if (!seen.includes(c)) seen.push(c);
  }
  return seen;
}

// The candidate search round `target`: below, above, right, left, the
// preferred side first; the first free place wins.
export function searchAround(
  target: Box,
  card: Size,
  page: Size,
  obstacles: readonly Box[],
  prefer?: Side,
  only?: Side,
): Placed | null {
  const xLo = MARGIN;
  const xHi = page.width - card.width - MARGIN;
  const yLo = MARGIN;
  const yHi = page.height - card.height - MARGIN;
  if (xHi < xLo || yHi < yLo) return null;
  const order = prefer ? [prefer, ...SIDES.filter((s) => s !== prefer)] : SIDES;
  const free = (x: number, y: number) => {
    const rect = { x, y, width: card.width, height: card.height };
    return !overlaps(rect, target) && !obstacles.some((o) => overlaps(rect, o));
  };
  for (const side of order) {
    if (only && side !== only) continue;
    if (side === "below" || side === "above") {
      const y = side === "below" ? target.y + target.height + CARD_GAP : target.y - CARD_GAP - card.height;
      if (y < yLo || y > yHi) continue;
      for (const x of along(target.x, target.width, card.width, xLo, xHi)) {
        if (free(x, Math.round(y))) return { x, y: Math.round(y), side };
      }
    } else {
      const x = side === "right" ? target.x + target.width + CARD_GAP : target.x - CARD_GAP - card.width;
      if (x < xLo || x > xHi) continue;
      for (const y of along(target.y, target.height, card.height, yLo, yHi)) {
        if (free(Math.round(x), y)) return { x: Math.round(x), y, side };
      }
    }
  }
  return null;
}

// Beside an open menu first (right, then left), else round the target.
function searchWithMenu(target: Box, menu: Box | null, card: Size, page: Size, obstacles: readonly Box[]) {
  if (menu) {
    const beside = { x: menu.x, width: menu.width, y: target.y, height: target.height };
    for (const side of ["right", "left"] as const) {
      const placed = searchAround(beside, card, page, obstacles, side, side);
      if (placed) return placed;
    }
  }
  return searchAround(target, card, page, obstacles);
}

export interface PlaceInput {
  // The ring's box (the target grown by the spot margin), none without a ring.
  ring: Box | null;
  card: Size;
  page: Size;
  menu: Box | null;
  // The window the ringed control lies in, none when not known.
  window?: Box | null;
  dock: Box | null;
  insets: Insets;
  // The phase keeps the card where it was while a step is looked for.
  holding: boolean;
  held: { x: number; y: number } | null;
  heldHeight: number | null;
}

export interface PlaceResult {
  placed: Placed | null;
  // The height to hold for the next frame without a ring.
  heldHeight: number | null;
}

function insetBands(page: Size, insets: Insets): Box[] {
  const bands: Box[] = [];
  if (insets.top > 0) bands.push({ x: 0, y: 0, width: page.width, height: insets.top });
  if (insets.bottom > 0) bands.push({ x: 0, y: page.height - insets.bottom, width: page.width, height: insets.bottom });
  return bands;
}

// The card centred across the page, in the free gap nearest the middle
// (or nearest the held height).
function placeWithoutRing(input: PlaceInput, obstacles: readonly Box[]): PlaceResult {
  const { card, page } = input;
  const x = Math.round(clamp((page.width - card.width) / 2, MARGIN, Math.max(MARGIN, page.width - card.width - MARGIN)));
  const column = { x, y: -Infinity, width: card.width, height: Infinity };
  const blocked = obstacles
    .filter((o) => o.x < column.x + column.width && column.x < o.x + o.width)
    .map((o) => [o.y - CARD_GAP, o.y + o.height + CARD_GAP] as const)
    .sort((a, b) => a[0] - b[0]);
  const gaps: Array<[number, number]> = [];
  let from = MARGIN;
  const end = page.height - MARGIN;
  for (const [top, bottom] of blocked) {
    if (top > from) gaps.push([from, Math.min(top, end)]);
    from = Math.max(from, bottom);
  }
  if (end > from) gaps.push([from, end]);
  const fitting = gaps.filter(([a, b]) => b - a >= card.height);
  let y: number;
  if (fitting.length === 0) {
    y = Math.round(clamp((page.height - card.height) / 2, MARGIN, Math.max(MARGIN, page.height - card.height - MARGIN)));
  } else if (input.heldHeight !== null) {
    let best = Infinity;
    y = 0;
    for (const [a, b] of fitting) {
      const c = clamp(input.heldHeight, a, b - card.height);
      if (Math.abs(c - input.heldHeight) < best) {
        best = Math.abs(c - input.heldHeight);
        y = c;
      }
    }
    y = Math.round(y);
  } else {
    const middle = page.height / 2;
    let best = Infinity;
    let chosen = fitting[0];
    for (const gap of fitting) {
      const d = middle >= gap[0] && middle <= gap[1] ? 0 : Math.min(Math.abs(middle - gap[0]), Math.abs(middle - gap[1]));
      if (d < best) {
        best = d;
        chosen = gap;
      }
    }
    y = Math.round((chosen[0] + chosen[1] - card.height) / 2);
  }
  return { placed: { x, y, side: null }, heldHeight: y };
}

// Off the ring's window: beside it at the ring's height, then below or
// above it over the ring; else, where the window fills the page, off the
// band across the window at the ring's height, where a dialog keeps the
// buttons beside the ringed one (OK beside Cancel).
function searchOffWindow(ring: Box, window: Box, card: Size, page: Size, obstacles: readonly Box[]): Placed | null {
  const avoid = [...obstacles, window];
  const rows = { x: window.x, width: window.width, y: ring.y, height: ring.height };
  for (const side of ["right", "left"] as const) {
    const placed = searchAround(rows, card, page, avoid, side, side);
    if (placed) return placed;
  }
  const columns = { x: ring.x, width: ring.width, y: window.y, height: window.height };
  for (const side of ["below", "above"] as const) {
    const placed = searchAround(columns, card, page, avoid, side, side);
    if (placed) return placed;
  }
  const band = { x: window.x, y: ring.y, width: window.width, height: ring.height };
  return searchAround(ring, card, page, [...obstacles, band]);
}

export function placeCard(input: PlaceInput): PlaceResult {
  const { ring, card, page, menu, dock, insets } = input;
  const bands = insetBands(page, insets);
  // 1. No ring while a step is looked for: the card stays, unless an open
  // menu now lies under it.
  if (!ring && input.holding && input.held) {
    const held = { ...input.held, width: card.width, height: card.height };
    if (!menu || !overlaps(held, menu)) return { placed: { ...input.held, side: null }, heldHeight: input.heldHeight };
    const avoid = [...(dock ? [dock] : []), ...bands];
    const placed = searchWithMenu(menu, menu, card, page, avoid);
    return { placed, heldHeight: input.heldHeight };
  }
  // 2. What the card must not cover.
  const obstacles: Box[] = [...(dock ? [dock] : []), ...(menu ? [menu] : []), ...(ring ? [] : bands)];
  // 3. No ring.
  if (!ring) return placeWithoutRing(input, obstacles);
  // 4, 5. Round the ring, beside an open menu first, else off the ring's
  // window when there is room.
  if (!menu && input.window) {
    const placed = searchOffWindow(ring, input.window, card, page, obstacles);
    if (placed) return { placed, heldHeight: input.heldHeight };
  }
  return { placed: searchWithMenu(ring, menu, card, page, obstacles), heldHeight: input.heldHeight };
}

// 7. The corner the card's animations scale from.
export function originOf(side: Side | null): string {
  switch (side) {
    case "below":
      return "top center";
    case "above":
      return "bottom center";
    case "right":
      return "center left";
    case "left":
      return "center right";
    default:
      return "center";
  }
}

export type DockEdge = "top" | "bottom";

// The dock at the page's bottom unless it covers the ring or the menu more
// there than at the top; obstacles are asked in turn and the first that
// differs decides.
export function dockEdge(page: Size, insets: Insets, dock: Size, obstacles: readonly (Box | null)[]): DockEdge {
  const usable = { width: page.width - insets.left - insets.right, height: page.height - insets.top - insets.bottom };
  const x = Math.max(0, (usable.width - dock.width) / 2);
  const bottom = { x, y: usable.height - DOCK_EDGE_GAP - dock.height, width: dock.width, height: dock.height };
  const top = { x, y: DOCK_EDGE_GAP, width: dock.width, height: dock.height };
  for (const o of obstacles) {
    if (!o) continue;
    const inside = { ...o, x: o.x - insets.left, y: o.y - insets.top };
    const atBottom = overlapArea(bottom, inside);
    const atTop = overlapArea(top, inside);
    if (atBottom !== atTop) return atBottom < atTop ? "bottom" : "top";
  }
  return "bottom";
}

// The dock's rectangle on the page at its edge.
export function dockBox(page: Size, insets: Insets, dock: Size, edge: DockEdge): Box {
  const usableWidth = page.width - insets.left - insets.right;
  const x = insets.left + Math.max(0, (usableWidth - dock.width) / 2);
  const y = edge === "top" ? insets.top + DOCK_EDGE_GAP : page.height - insets.bottom - DOCK_EDGE_GAP - dock.height;
  return { x, y, width: dock.width, height: dock.height };
}

// The completion card: 12 px below the page's centre, else just below it.
export function placeCompletion(card: Size, page: Size): Placed {
  const centre = { x: page.width / 2, y: page.height / 2, width: 0, height: 0 };
  const placed = searchAround(centre, card, page, [], "below");
  if (placed) return placed;
  return { x: Math.round((page.width - card.width) / 2), y: Math.round(page.height / 2 + CARD_GAP), side: "below" };
}
