// The web-page export: one HTML file with the pictures inlined as data
// addresses and the markers as an SVG over each picture.

import { type MarkedAnnotation, type Shape, markerGeometry, markerShapes } from "../../shared/markers";
import type { Maker } from "./maker-types";
import { type ExportModel, type ExportStep, blank, stepTitle } from "./model";
import { nextTurn } from "./pace";
import type { PictureKit } from "./pictures";

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export const escapeHtml = (text: string): string => text.replace(/[&<>"']/g, (c) => ENTITIES[c]);

const LITTLE_ENDIAN = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;
const UTF16 = typeof TextDecoder === "function" ? new TextDecoder("utf-16le") : null;
const SLICE = 1 << 20;

// Each byte as the character of its code. Widened to 16-bit code units and
// read as UTF-16 by the native decoder, a screen's pictures take a tenth
// of the time of building the text from the codes in slices.
export function binaryString(bytes: Uint8Array): string {
  let text = "";
  if (UTF16 && LITTLE_ENDIAN) {
    const units = new Uint16Array(Math.min(SLICE, bytes.length));
    for (let i = 0; i < bytes.length; i += SLICE) {
      const part = bytes.subarray(i, i + SLICE);
      units.set(part);
      text += UTF16.decode(units.subarray(0, part.length));
    }
    return text;
  }
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]);
  return text;
}

export const base64Of = (bytes: Uint8Array): string => btoa(binaryString(bytes));

const number = (v: number) => String(Math.round(v * 1000) / 1000);

function writeShape(shape: Shape): string {
  const attrs = Object.entries(shape.attrs)
    .map(([k, v]) => ` ${k}="${escapeHtml(typeof v === "number" ? number(v) : v)}"`)
    .join("");
  const inner = (shape.children ?? []).map(writeShape).join("") + (shape.text !== undefined ? escapeHtml(shape.text) : "");
  return `<${shape.tag}${attrs}>${inner}</${shape.tag}>`;
}

// Gives a shape list's fade the id of its step and annotation, so two
// rectangles of one step each keep their own gradient.
function renameFades(shapes: Shape[], fadeId: string): Shape[] {
  const renamed = new Map<string, string>();
  for (const s of shapes) if (s.tag === "radialGradient") renamed.set(String(s.attrs.id), fadeId);
  return shapes.map((s) => {
    const attrs = { ...s.attrs };
    if (s.tag === "radialGradient") attrs.id = renamed.get(String(s.attrs.id))!;
    const ref = typeof attrs.fill === "string" ? /^url\(#(.+)\)$/.exec(attrs.fill) : null;
    if (ref && renamed.has(ref[1])) attrs.fill = `url(#${renamed.get(ref[1])})`;
    return { ...s, attrs };
  });
}

export function overlaySvg(step: ExportStep): string | null {
  const w = step.screenshotW;
  const h = step.screenshotH;
  if (!w || !h || w <= 0 || h <= 0) return null;
  const g = markerGeometry(w, h);
  const parts: string[] = [];
  const target = markerShapes(g, { targetRect: step.targetRectPct, click: step.clickPct });
  parts.push(...target.map(writeShape));
  step.annotations.forEach((a: MarkedAnnotation, i) => {
    const shapes = renameFades(markerShapes(g, { annotations: [a] }, "ann"), `ann-fade-${step.index}-${i}`);
    if (shapes.length === 0) return;
    const title = blank(a.label) ? "" : `<title>${escapeHtml(a.label)}</title>`;
    parts.push(`<g>${title}${shapes.map(writeShape).join("")}</g>`);
  });
  if (parts.length === 0) return null;
  return `<svg class="annotations" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${number(g.width)} ${number(g.height)}" aria-hidden="true">${parts.join("")}</svg>`;
}

const STYLE = `
:root { color-scheme: light dark; }
body { margin: 0; font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; color: #1a1a18; background: #ffffff; line-height: 1.5; }
main { max-width: 720px; margin: 0 auto; padding: 32px 20px 64px; }
h1 { font-size: 28px; margin: 0 0 8px; }
.description { color: #555555; }
.apps { color: #555555; display: flex; flex-wrap: wrap; gap: 8px; align-items: center; }
.app { display: inline-flex; gap: 4px; align-items: center; }
.app img { width: 16px; height: 16px; }
.visually-hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
.app-run { font-weight: 600; color: #0f766e; margin: 24px 0 0; }
.step { margin: 24px 0 40px; break-inside: avoid; page-break-inside: avoid; }
.step-title { display: flex; gap: 10px; align-items: center; font-size: 20px; margin: 0 0 8px; }
.step-badge { flex: none; display: inline-flex; align-items: center; justify-content: center; width: 28px; height: 28px; border-radius: 50%; background: #2563eb; color: #ffffff; font-size: 14px; }
.step-description { margin: 0 0 8px; }
.step-link { margin: 0 0 8px; }
.step-note { margin: 0 0 8px; padding: 8px 12px; border-left: 3px solid #1f9d6b; background: #ecf8f3; border-radius: 4px; }
.step-note--warning { border-left-color: #d08a00; background: #fdf5e6; }
.step-markers { list-style: none; padding: 0; margin: 12px 0 0; }
.step-markers li { display: flex; gap: 8px; align-items: baseline; margin: 0 0 4px; }
.marker-number { flex: none; display: inline-flex; align-items: center; justify-content: center; min-width: 22px; height: 22px; border-radius: 11px; background: #0f766e; color: #ffffff; font-size: 12px; font-weight: 600; }
a { color: #0f766e; }
.shot { position: relative; margin: 12px 0 0; }
.shot img { display: block; width: 100%; height: auto; border-radius: 8px; border: 1px solid rgba(0, 0, 0, 0.12); }
.shot svg { position: absolute; inset: 0; width: 100%; height: 100%; pointer-events: none; }
@media (prefers-color-scheme: dark) {
  body { color: #ececea; background: #161615; }
  .description, .apps { color: #b5b5b0; }
  a, .app-run { color: #5eead4; }
  .shot img { border-color: rgba(255, 255, 255, 0.16); }
  .step-note { background: rgba(31, 157, 107, 0.16); }
  .step-note--warning { background: rgba(208, 138, 0, 0.18); }
}
@media print { .step { break-inside: avoid; } }
`;

// `pictures` holds each step's picture as a data address, or none.
export function webPageHtml(model: ExportModel, pictures: readonly (string | null)[]): string {
  const e = escapeHtml;
  const body: string[] = [`<h1>${e(model.title)}</h1>`];
  if (!blank(model.description)) body.push(`<p class="description">${e(model.description)}</p>`);
  if (model.appsLine) {
    const apps = model.appsLine.apps
      .map((a) => {
        const icon = a.icon && /^data:image\//.test(a.icon) ? `<img src="${e(a.icon)}" alt="" />` : "";
        return `<span class="app" aria-hidden="true">${icon}${e(a.name)}</span>`;
      })
      .join("");
    body.push(`<p class="apps">${apps}<span class="visually-hidden">${e(model.appsLine.text)}</span></p>`);
  }
  model.steps.forEach((step, i) => {
    if (step.appLine) body.push(`<p class="app-run">${e(step.appLine.text)}</p>`);
    const parts = [`<h2 class="step-title"><span class="step-badge">${step.index}</span>${e(stepTitle(step))}</h2>`];
    if (!blank(step.prose)) parts.push(`<p class="step-description">${e(step.prose)}</p>`);
    for (const note of step.notes) {
      parts.push(`<p class="step-note step-note--${note.kind}"><strong>${e(note.label)}</strong> ${e(note.text)}</p>`);
    }
    for (const link of step.links) {
      parts.push(`<p class="step-link"><a href="${e(link.url)}" rel="noopener noreferrer">${e(link.label)}</a></p>`);
    }
    const picture = pictures[i];
    if (picture) {
      const overlay = overlaySvg(step) ?? "";
      parts.push(`<figure class="shot"><img src="${e(picture)}" alt="${e(step.title)}" loading="lazy" />${overlay}</figure>`);
    }
    if (step.callouts.length > 0) {
      const items = step.callouts.map((c) => `<li><span class="marker-number">${c.number}</span> ${e(c.label)}</li>`).join("");
      parts.push(`<ol class="step-markers">${items}</ol>`);
    }
    body.push(`<section class="step">${parts.join("")}</section>`);
  });
  return [
    "<!doctype html>",
    `<html lang="en">`,
    `<head><meta charset="utf-8" /><meta name="viewport" content="width=device-width, initial-scale=1" /><title>${e(model.title)}</title><style>${STYLE}</style></head>`,
    `<body><main>${body.join("\n")}</main></body>`,
    "</html>",
    "",
  ].join("\n");
}

export async function guideToWebPage(model: ExportModel, kit: PictureKit, progress: (f: number) => void, signal?: AbortSignal): Promise<string> {
  const pictures: (string | null)[] = [];
  for (const [i, step] of model.steps.entries()) {
    if (!step.screenshotUrl) {
      pictures.push(null);
    } else {
      let bytes: Uint8Array;
      try {
        bytes = await kit.read(step.screenshotUrl);
      } catch {
        throw new Error("A screenshot could not be read");
      }
      pictures.push(`data:${step.screenshotType};base64,${base64Of(bytes)}`);
    }
    progress((i + 1) / model.steps.length);
    await nextTurn(signal);
  }
  return webPageHtml(model, pictures);
}

export const makeWebPage: Maker = async ({ model, kit, progress, signal }) => ({
  bytes: new TextEncoder().encode(await guideToWebPage(model, kit, progress, signal)),
});
