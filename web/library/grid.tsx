// The grid of guide cards, drawn only where the window shows it: a library
// of thousands of guides keeps a few rows of cards in the page, each row
// placed at its own height inside a box as tall as the whole list.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

import type { Presence } from "../kit";

// The grid's measures, as library.css sets them.
export const CARD_MIN_WIDTH = 200;
export const CARD_GAP = 12;
// Rows drawn beyond each edge of the view, so that a scroll by the wheel
// meets cards already there.
export const ROWS_BEYOND = 2;
// Cards drawn while the page has no layout to place them by (a window
// not shown yet): about a screenful, never the whole library.
export const CARDS_UNPLACED = 120;

export interface GridEntry<T> {
  key: string;
  item: T;
  presence: Presence;
}

export interface GridGroup<T> {
  name: string | null;
  entries: GridEntry<T>[];
}

export type GridRow<T> =
  | { kind: "head"; name: string; top: number; height: number }
  | { kind: "cards"; group: string | null; index: number; entries: GridEntry<T>[]; top: number; height: number };

export interface GridMeasures {
  columns: number;
  rowHeight: number;
  headHeight: number;
}

export function columnsFor(width: number): number {
  return Math.max(1, Math.floor((width + CARD_GAP) / (CARD_MIN_WIDTH + CARD_GAP)));
}

// Every row of the grid from the top: a named group's heading, then its
// cards, `columns` to a row. The total height closes the list.
export function gridRows<T>(groups: readonly GridGroup<T>[], measures: GridMeasures): { rows: GridRow<T>[]; height: number } {
  const rows: GridRow<T>[] = [];
  let top = 0;
  for (const group of groups) {
    if (group.entries.length === 0) continue;
    if (group.name !== null) {
      rows.push({ kind: "head", name: group.name, top, height: measures.headHeight });
      top += measures.headHeight;
    }
    for (let at = 0; at < group.entries.length; at += measures.columns) {
      rows.push({
        kind: "cards",
        group: group.name,
        index: at / measures.columns,
        entries: group.entries.slice(at, at + measures.columns),
        top,
        height: measures.rowHeight,
      });
      top += measures.rowHeight + CARD_GAP;
    }
  }
  return { rows, height: top };
}

// The rows that meet the band [from, to), found by halving.
export function rowsInBand<T>(rows: readonly GridRow<T>[], from: number, to: number): GridRow<T>[] {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (rows[mid].top + rows[mid].height <= from) low = mid + 1;
    else high = mid;
  }
  let end = low;
  while (end < rows.length && rows[end].top < to) end++;
  return rows.slice(low, end);
}

interface View {
  width: number;
  // The band of the grid the scroller shows, in the grid's own heights.
  from: number;
  to: number;
}

function viewOf(grid: HTMLElement, scroller: HTMLElement | null): View {
  const width = grid.clientWidth;
  if (!scroller) return { width, from: 0, to: 0 };
  const offset = grid.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  return { width, from: -offset, to: -offset + scroller.clientHeight };
}

// Where the page has no layout (a window not yet shown), every row is drawn.
export function VirtualGrid<T>({
  groups,
  scroller,
  card,
  onClick,
}: {
  groups: readonly GridGroup<T>[];
  scroller: () => HTMLElement | null;
  card: (entry: GridEntry<T>) => ComponentChildren;
  onClick?: (event: MouseEvent) => void;
}) {
  const grid = useRef<HTMLDivElement>(null);
  // Null until the grid was first looked at: nothing is drawn before.
  const [view, setView] = useState<View | null>(null);
  const [measured, setMeasured] = useState<{ rowHeight: number; headHeight: number } | null>(null);

  // The view follows the scroller and the grid's width. Scroll events and
  // resize observations come at most once a frame already.
  useLayoutEffect(() => {
    const element = grid.current;
    if (!element) return;
    const outer = scroller();
    const read = () => {
      const next = viewOf(element, outer);
      setView((was) => (was && was.width === next.width && was.from === next.from && was.to === next.to ? was : next));
    };
    read();
    outer?.addEventListener("scroll", read, { passive: true });
    window.addEventListener("resize", read);
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    resized?.observe(element);
    if (outer) resized?.observe(outer);
    return () => {
      outer?.removeEventListener("scroll", read);
      window.removeEventListener("resize", read);
      resized?.disconnect();
    };
  }, []);

  const width = view?.width ?? 0;
  const laidOut = width > 0;
  const columns = columnsFor(width);
  const cardWidth = (width - (columns - 1) * CARD_GAP) / columns;
  // Until a card was measured: its cover's height and a title, a line and
  // the buttons under it.
  const measures: GridMeasures = {
    columns: laidOut ? columns : Number.MAX_SAFE_INTEGER,
    rowHeight: measured?.rowHeight ?? Math.round((cardWidth * 10) / 16) + 110,
    headHeight: measured?.headHeight ?? 44,
  };
  const { rows, height } = gridRows(groups, measures);
  const beyond = ROWS_BEYOND * (measures.rowHeight + CARD_GAP);
  const shown = !view ? [] : laidOut ? rowsInBand(rows, view.from - beyond, view.to + beyond) : firstCards(rows, CARDS_UNPLACED);

  // The drawn cards and headings tell their real heights.
  useLayoutEffect(() => {
    const element = grid.current;
    if (!laidOut || !element) return;
    const card = element.querySelector<HTMLElement>(".qm-card:not(.qm-card--going)");
    const head = element.querySelector<HTMLElement>(".qm-library__group-name");
    const rowHeight = card ? card.offsetHeight : measures.rowHeight;
    const headHeight = head ? head.offsetHeight + marginsOf(head) : measures.headHeight;
    if (rowHeight > 0 && (rowHeight !== measures.rowHeight || headHeight !== measures.headHeight)) setMeasured({ rowHeight, headHeight });
  });

  return (
    <div
      ref={grid}
      class={`qm-library__groups${laidOut ? " qm-library__groups--placed" : ""}`}
      style={laidOut ? { height: `${height}px` } : undefined}
      onClick={onClick}
    >
      {shown.map((row) =>
        row.kind === "head" ? (
          <h2 key={`head:${row.name}`} class="qm-library__group-name" style={laidOut ? { top: `${row.top}px` } : undefined}>
            {row.name}
          </h2>
        ) : (
          <ul
            key={`row:${row.group ?? ""}:${row.index}`}
            class="qm-library__cards"
            aria-label={row.group ?? undefined}
            style={laidOut ? { top: `${row.top}px`, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : undefined}
          >
            {row.entries.map((entry) => card(entry))}
          </ul>
        ),
      )}
    </div>
  );
}

function firstCards<T>(rows: readonly GridRow<T>[], cards: number): GridRow<T>[] {
  const out: GridRow<T>[] = [];
  let left = cards;
  for (const row of rows) {
    if (left <= 0) break;
    if (row.kind === "cards") {
      const entries = row.entries.slice(0, left);
      left -= entries.length;
      out.push({ ...row, entries });
    } else {
      out.push(row);
    }
  }
  return out;
}

function marginsOf(element: HTMLElement): number {
  const style = getComputedStyle(element);
  return (parseFloat(style.marginTop) || 0) + (parseFloat(style.marginBottom) || 0);
}
