// The review page's rules about a step's texts, positions and areas, kept
// apart from the page so that they can be checked on their own.

import type { DraftStep, PctRect, TextEdit } from "./records";

export const NAME_CHARS = 120;
export const DESCRIPTION_CHARS = 2000;
export const TEXT_TITLE_CHARS = 120;
export const GUIDE_TITLE_CHARS = 200;
export const LINK_LABEL_CHARS = 120;
export const NOTES_PER_STEP = 8;
export const ANNOTATIONS_PER_STEP = 50;
export const COLLECTION_CHARS = 64;
// A drawn box smaller than this many screen pixels either way is a slip.
export const SMALLEST_BOX_PX = 4;
export const ZOOM_MIN = 10;
export const ZOOM_MAX = 100;

const WHITE_RUNS = /\p{White_Space}+/gu;

// Every run of white space made one blank, both ends trimmed.
export function collapse(text: string): string {
  return text.replace(WHITE_RUNS, " ").trim();
}

export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

// The text cut to `limit` code points, never through a surrogate pair.
export function clipPoints(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let out = "";
  let n = 0;
  for (const ch of text) {
    if (n === limit) break;
    out += ch;
    n++;
  }
  return out;
}

export function shownTitle(step: Pick<DraftStep, "nameOverride" | "title">): string {
  return step.nameOverride ?? step.title;
}

// "" stands for no description.
export function shownDescription(step: Pick<DraftStep, "descriptionOverride" | "description">): string {
  return step.descriptionOverride ?? step.description ?? "";
}

// What leaving the name field sends: the new name, or null for nothing.
export function nameToSend(step: Pick<DraftStep, "nameOverride" | "title">, typed: string): string | null {
  const name = collapse(typed);
  if (name === shownTitle(step)) return null;
  if (name === "" && step.nameOverride === null) return null;
  return name;
}

export function descriptionToSend(step: Pick<DraftStep, "descriptionOverride" | "description">, typed: string): string | null {
  const text = collapse(typed);
  return text === shownDescription(step) ? null : text;
}

// Where a dragged step lands: the number of other steps whose vertical
// centre lies above the dragged step's centre (steps before it strictly
// above, steps after it above or level). Null when nothing is to be sent.
export function dropTarget(centres: readonly number[], from: number, dropped: number, inside: boolean): number | null {
  if (!inside) return null;
  let to = 0;
  centres.forEach((centre, i) => {
    if (i === from) return;
    if (i < from ? centre < dropped : centre <= dropped) to++;
  });
  return to === from ? null : to;
}

// Alt with an arrow: the place one up or down, null at the ends.
export function moveByKey(from: number, length: number, down: boolean): number | null {
  const to = down ? from + 1 : from - 1;
  return to < 0 || to >= length ? null : to;
}

export function afterRemoveIndex(index: number, length: number): number {
  return Math.max(0, Math.min(index, length - 1));
}

const clampPct = (v: number) => Math.round(Math.min(100, Math.max(0, v)) * 100) / 100;

// A callout's centre moved by dx, dy (percent of the picture), kept on the
// picture.
export function movedCallout(from: { x: number; y: number }, dx: number, dy: number): { x: number; y: number } {
  return { x: clampPct(from.x + dx), y: clampPct(from.y + dy) };
}

// Where a new callout goes: beside the step's click, up and to the left of
// it so that it leaves the clicked control in sight (below or to the right
// where the click is near the top or left edge), each further callout one
// place to the right of the one before.
const CALLOUT_AWAY = 6;
export function newCalloutPlace(click: { x: number; y: number } | null, callouts: number): { x: number; y: number } {
  if (!click || !Number.isFinite(click.x) || !Number.isFinite(click.y)) return movedCallout({ x: 50, y: 50 }, callouts * CALLOUT_AWAY, 0);
  const x = click.x - CALLOUT_AWAY < 3 ? click.x + CALLOUT_AWAY : click.x - CALLOUT_AWAY;
  const y = click.y - CALLOUT_AWAY < 3 ? click.y + CALLOUT_AWAY : click.y - CALLOUT_AWAY;
  return movedCallout({ x, y }, callouts * CALLOUT_AWAY, 0);
}

// A drawn box in percent of the shown picture, or null when it is too small.
export function drawnBox(
  start: { x: number; y: number },
  end: { x: number; y: number },
  shown: { width: number; height: number },
): PctRect | null {
  const w = Math.abs(end.x - start.x);
  const h = Math.abs(end.y - start.y);
  if (w < SMALLEST_BOX_PX || h < SMALLEST_BOX_PX || shown.width <= 0 || shown.height <= 0) return null;
  const left = Math.max(0, Math.min(start.x, end.x));
  const top = Math.max(0, Math.min(start.y, end.y));
  return {
    x: (left / shown.width) * 100,
    y: (top / shown.height) * 100,
    width: (Math.min(w, shown.width - left) / shown.width) * 100,
    height: (Math.min(h, shown.height - top) / shown.height) * 100,
  };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// A zoom area as it is sent: width and height 10..100, kept inside the picture.
export function zoomArea(area: PctRect): PctRect {
  const width = clamp(area.width, ZOOM_MIN, ZOOM_MAX);
  const height = clamp(area.height, ZOOM_MIN, ZOOM_MAX);
  return { x: clamp(area.x, 0, 100 - width), y: clamp(area.y, 0, 100 - height), width, height };
}

// A text step as it is sent, its fields limited as the page limits them.
export function textEdit(fields: {
  title: string;
  description: string;
  linkLabel: string;
  linkUrl: string;
  notes: readonly { kind: "tip" | "warning"; text: string }[];
}): TextEdit {
  const description = collapse(fields.description);
  const url = fields.linkUrl.trim();
  const label = clipPoints(collapse(fields.linkLabel), LINK_LABEL_CHARS);
  return {
    title: clipPoints(collapse(fields.title), TEXT_TITLE_CHARS),
    description: description === "" ? null : clipPoints(description, DESCRIPTION_CHARS),
    link: url === "" ? null : { label: label === "" ? url : label, url },
    notes: fields.notes
      .map((n) => ({ kind: n.kind, text: collapse(n.text) }))
      .filter((n) => n.text !== "")
      .slice(0, NOTES_PER_STEP),
  };
}

// ---------------------------------------------------------------- polish

export interface Suggestion {
  seq: number;
  title: string;
  description: string;
}

export interface AcceptedEdit {
  kind: "rename" | "describe";
  index: number;
  text: string;
}

// The edits that accepting suggestions sends: for each step not edited by
// hand meanwhile, a rename when the title differs from the one shown and a
// description when it differs from the one shown, at the step's place in
// the latest list.
export function acceptedEdits(
  suggestions: readonly Suggestion[],
  steps: readonly DraftStep[],
  editedByHand: ReadonlySet<number>,
): AcceptedEdit[] {
  const edits: AcceptedEdit[] = [];
  for (const s of suggestions) {
    if (editedByHand.has(s.seq)) continue;
    const index = steps.findIndex((step) => step.seq === s.seq);
    if (index < 0) continue;
    const step = steps[index];
    if (s.title !== shownTitle(step)) edits.push({ kind: "rename", index, text: s.title });
    if (s.description !== shownDescription(step)) edits.push({ kind: "describe", index, text: s.description });
  }
  return edits;
}
