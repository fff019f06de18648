// The animated GIF: the replay at 15 frames a second, each frame quantised
// to its own palette of at most 256 colours, looping forever.

import { GIFEncoder, applyPalette, quantize } from "gifenc";

import type { ExportModel } from "../model";
import type { Picture } from "../pictures";
import { captionLines, draw_export_frame, draw_step_title, exportFrameSize } from "./draw";
import { NO_FRAMES, type RenderHandle, type RenderOptions, cancellable, pageSurface, pageTurn } from "./render";
import { export_timeline, looksLike, pictureSteps } from "./timeline";

export const GIF_FPS = 15;
export const GIF_MAX_FRAMES = 1350;

// Each frame's delay in the hundredths of a second a GIF stores. A frame
// lasts until the next frame's time (the last one for a frame's length);
// the hundredths are those of the running end times, so the rounding is
// carried on and the delays up to any frame add up to its time within
// 10 ms, where 7 hundredths a frame would run 5 % slow.
export function gif_delays(times: readonly number[], fps: number): number[] {
  const hundredths = (ms: number) => Math.floor(ms / 10 + 1e-6);
  const delays: number[] = [];
  let shown = 0;
  for (let k = 0; k < times.length; k++) {
    const end = hundredths(k + 1 < times.length ? times[k + 1] : times[k] + 1000 / fps);
    delays.push(end - shown);
    shown = end;
  }
  return delays;
}

// `pictures`: one per step that has a picture, none where it did not decode.
export function render_gif(model: ExportModel, pictures: readonly (Picture | null)[], options: RenderOptions): RenderHandle {
  return cancellable(async (stopIfCancelled) => {
    const timeline = export_timeline(model, { fps: GIF_FPS, maxFrames: GIF_MAX_FRAMES });
    if (timeline.frames.length === 0) throw new Error(NO_FRAMES);
    const { width: w, height: h } = exportFrameSize(model, options.maxDim);
    const { ctx } = (options.surface ?? pageSurface)(w, h, true);
    const steps = pictureSteps(model);
    const look = { w, h, appearance: model.appearance, makePath: options.makePath };
    const gif = GIFEncoder();
    const total = timeline.frames.length;
    const delays = gif_delays(
      timeline.frames.map((f) => f.tMs),
      GIF_FPS,
    );
    // A frame that looks as the one before it takes that frame's palette
    // and pixels: the quantising is most of a GIF's making.
    let palette: number[][] = [];
    let index: Uint8Array = new Uint8Array(0);
    for (let k = 0; k < total; k++) {
      stopIfCancelled();
      const frame = timeline.frames[k];
      if (k === 0 || !looksLike(frame, timeline.frames[k - 1])) {
        draw_export_frame(ctx, frame, pictures, look, steps);
        if (options.titles) draw_step_title(ctx, steps[frame.stepIndex]?.title ?? "", { w, h }, captionLines(steps[frame.stepIndex]));
        const pixels = ctx.getImageData(0, 0, w, h).data;
        palette = quantize(pixels, 256, { format: "rgb565" });
        index = applyPalette(pixels, palette, "rgb565");
      }
      // The first frame's palette becomes the file's global one.
      // gifenc takes milliseconds and stores them divided by ten.
      gif.writeFrame(index, w, h, { palette, delay: delays[k] * 10 });
      options.progress?.(k + 1, total);
      await pageTurn();
    }
    gif.finish();
    const bytes = gif.bytes();
    return {
      blob: new Blob([bytes as BlobPart], { type: "image/gif" }),
      truncated: timeline.truncated,
      durationMs: delays.reduce((sum, d) => sum + d, 0) * 10,
    };
  });
}
