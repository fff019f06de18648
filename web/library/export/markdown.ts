// The Markdown export: one .md file and the step pictures as PNG files in
// images/, zipped without compression (the pictures are compressed already).

import type { Maker } from "./maker-types";
import { type ExportModel, blank, stepTitle } from "./model";
import { nextTurn } from "./pace";
import { type Picture, type PictureKit, renderStepPicture } from "./pictures";
import { zipForUsers } from "./zip";

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

export const escapeMarkdown = (text: string): string => collapse(text).replace(/[\\`*_[\]<!]/g, (c) => `\\${c}`);

export const escapeMarkdownUrl = (url: string): string =>
  url.replace(/[\s()]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));

export function markdownFileName(title: string): string {
  // eslint-disable-next-line no-control-regex
  const name = collapse(title.replace(/[/\\:*?"<>|\u0000-\u001f]/g, " ")).slice(0, 120);
  return `${name === "" ? "Guide" : name}.md`;
}

export const markdownImagePath = (index: number): string => `images/step-${String(index).padStart(2, "0")}.png`;

// The Markdown text; `images` holds the indexes of the steps that have a picture file.
export function markdownText(model: ExportModel, images: ReadonlySet<number>): string {
  const blocks: string[] = [`# ${escapeMarkdown(model.title)}`];
  if (!blank(model.description)) blocks.push(escapeMarkdown(model.description));
  if (model.appsLine) blocks.push(`_${escapeMarkdown(model.appsLine.text)}_`);
  for (const step of model.steps) {
    if (step.appLine) blocks.push(`**${escapeMarkdown(step.appLine.text)}**`);
    blocks.push(`## ${step.index}. ${escapeMarkdown(stepTitle(step))}`);
    if (!blank(step.prose)) blocks.push(escapeMarkdown(step.prose));
    for (const note of step.notes) blocks.push(`> **${escapeMarkdown(note.label)}** ${escapeMarkdown(note.text)}`);
    for (const link of step.links) blocks.push(`[${escapeMarkdown(link.label)}](${escapeMarkdownUrl(link.url)})`);
    if (images.has(step.index)) blocks.push(`![Step ${step.index}](${markdownImagePath(step.index)})`);
    // The labelled callouts as one list, each by the number on the picture.
    if (step.callouts.length > 0) blocks.push(step.callouts.map((c) => `- **${c.number}** ${escapeMarkdown(c.label)}`).join("\n"));
  }
  return blocks.join("\n\n") + "\n";
}

export async function guideToMarkdownZip(
  model: ExportModel,
  zoom: boolean,
  progress: (fraction: number) => void,
  kit: PictureKit,
  signal?: AbortSignal,
  // The steps' pictures decoded up front, by position.
  pictures: readonly (Picture | null)[] = [],
): Promise<Uint8Array> {
  const files: Record<string, [Uint8Array, { level: 0 }]> = {};
  const images = new Set<number>();
  const total = model.steps.length;
  for (const [i, step] of model.steps.entries()) {
    if (step.screenshotUrl) {
      const png = await renderStepPicture(kit, step, { zoom, type: "image/png" }, pictures[i]);
      if (png) {
        files[markdownImagePath(step.index)] = [png.bytes, { level: 0 }];
        images.add(step.index);
      }
    }
    progress((i + 1) / total);
    await nextTurn(signal);
  }
  files[markdownFileName(model.title)] = [new TextEncoder().encode(markdownText(model, images)), { level: 0 }];
  return zipForUsers(files);
}

export const makeMarkdown: Maker = async ({ model, options, kit, progress, signal, pictures }) => ({
  bytes: await guideToMarkdownZip(model, options.zoom, progress, kit, signal, pictures),
});
