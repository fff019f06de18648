// The GIF and video makers of makeExport: the model's steps that have a
// picture, their decoded pictures, the size and titles from the options,
// and the dialog's cancel wired to the renderer's.

import type { Maker, MakerInput, MakerOutput } from "../maker-types";
import { abortError } from "../pace";
import type { RenderHandle, RenderOptions } from "./render";

type Renderer = (model: MakerInput["model"], pictures: MakerInput["pictures"], options: RenderOptions) => RenderHandle;

async function run(render: Renderer, maxDim: number, input: MakerInput): Promise<MakerOutput> {
  const { model, options, signal } = input;
  const pictures = model.steps.flatMap((s, i) => (s.screenshotUrl ? [input.pictures[i] ?? null] : []));
  const handle = render(model, pictures, { maxDim, titles: options.titles, progress: (done, total) => input.progress(done / total) });
  const cancel = () => handle.cancel();
  if (signal?.aborted) handle.cancel();
  signal?.addEventListener("abort", cancel);
  try {
    const made = await handle.promise;
    if (signal?.aborted) throw abortError();
    return { bytes: new Uint8Array(await made.blob.arrayBuffer()), seconds: made.durationMs / 1000 };
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

export const makeGif: Maker = async (input) => {
  const { render_gif } = await import("./gif");
  return run(render_gif, input.options.gifSize, input);
};

export const makeVideo: Maker = async (input) => {
  const { renderMp4 } = await import("./mp4");
  return run(renderMp4, input.options.videoSize, input);
};
