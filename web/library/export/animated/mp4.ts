// The MP4 video: the replay at 30 frames a second, encoded to H.264 by the
// web view's video encoder and muxed in memory.

import { ArrayBufferTarget, Muxer } from "mp4-muxer";

import type { ExportModel } from "../model";
import type { Picture } from "../pictures";
import { captionLines, draw_export_frame, draw_step_title, exportFrameSize } from "./draw";
import { NO_FRAMES, type RenderHandle, type RenderOptions, cancellable, pageSurface, pageTurn } from "./render";
import { export_timeline, looksLike, pictureSteps } from "./timeline";

export const MP4_FPS = 30;
export const MAX_MP4_MS = 600_000;
export const MP4_MAX_FRAMES = (MAX_MP4_MS / 1000) * MP4_FPS;
export const H264_CODECS = ["avc1.640033", "avc1.640032", "avc1.64002a", "avc1.640028", "avc1.4d0028"] as const;
// Frames waiting for the encoder: copies of a still share its pixels, so
// many may wait, and the drawing of the next step's moving frames goes on
// while the encoder works through the still before them; newly drawn
// frames each hold a picture of their own, so only a few may.
const QUEUE_LIMIT = 60;
const DRAWN_LIMIT = 8;
const YIELD_EVERY = 15;
const KEY_EVERY = 60;

const notSupported = () => new DOMException("This browser cannot encode H.264 video", "NotSupportedError");

// The web view's media stack must be set up before its first video-encoder
// call, or that call takes the whole web process down. Asking a media
// element what it can play does it, and loads nothing.
export function wakeMediaStack(): void {
  try {
    document.createElement("audio").canPlayType("audio/ogg");
  } catch {
    // No media elements: the encoder check below says what is missing.
  }
}

export async function chooseH264(width: number, height: number, bitrate: number): Promise<string> {
  const encoder = (globalThis as { VideoEncoder?: typeof VideoEncoder }).VideoEncoder;
  if (typeof encoder !== "function") throw notSupported();
  for (const codec of H264_CODECS) {
    try {
      const answer = await encoder.isConfigSupported({ codec, width, height, bitrate, framerate: MP4_FPS });
      if (answer.supported) return codec;
    } catch {
      // A configuration the encoder rejects outright is not supported either.
    }
  }
  throw notSupported();
}

// Waits a little for the encoder to take frames off its queue.
const encoderPause = () => new Promise<void>((resolve) => setTimeout(resolve, 1));

export function renderMp4(model: ExportModel, pictures: readonly (Picture | null)[], options: RenderOptions): RenderHandle {
  return cancellable(async (stopIfCancelled) => {
    const timeline = export_timeline(model, { fps: MP4_FPS, maxFrames: MP4_MAX_FRAMES });
    if (timeline.frames.length === 0) throw new Error(NO_FRAMES);
    const { width: w, height: h } = exportFrameSize(model, options.maxDim);
    const bitrate = Math.round(w * h * MP4_FPS * 0.1);
    wakeMediaStack();
    const codec = await chooseH264(w, h, bitrate);
    const { canvas, ctx } = (options.surface ?? pageSurface)(w, h, false);
    const steps = pictureSteps(model);
    const look = { w, h, appearance: model.appearance, makePath: options.makePath };

    const muxer = new Muxer({
      target: new ArrayBufferTarget(),
      video: { codec: "avc", width: w, height: h, frameRate: MP4_FPS },
      fastStart: "in-memory",
    });
    let failure: unknown = null;
    const encoder = new VideoEncoder({
      output: (chunk, meta) => muxer.addVideoChunk(chunk, meta),
      error: (e) => {
        failure ??= e;
      },
    });
    const stopIfFailed = () => {
      if (failure !== null) throw failure;
    };
    try {
      encoder.configure({ codec, width: w, height: h, bitrate, framerate: MP4_FPS, latencyMode: "realtime" });
      const total = timeline.frames.length;
      const duration = Math.round(1e6 / MP4_FPS);
      // The last frame drawn, kept while the frames after it look the same:
      // those are copies of it, neither drawn nor read off the canvas again.
      let still: VideoFrame | null = null;
      // The numbers of the drawn frames that may still wait for the encoder.
      const drawnAt: number[] = [];
      const waiting = (sent: number) => {
        const taken = sent - encoder.encodeQueueSize;
        while (drawnAt.length > 0 && drawnAt[0] < taken) drawnAt.shift();
        return encoder.encodeQueueSize > QUEUE_LIMIT || drawnAt.length > DRAWN_LIMIT;
      };
      try {
        for (let k = 0; k < total; k++) {
          stopIfFailed();
          stopIfCancelled();
          const frame = timeline.frames[k];
          const timing = { timestamp: Math.round((k * 1e6) / MP4_FPS), duration };
          let picture: VideoFrame;
          if (still && looksLike(frame, timeline.frames[k - 1])) {
            picture = new VideoFrame(still, timing);
          } else {
            draw_export_frame(ctx, frame, pictures, look, steps);
            if (options.titles) draw_step_title(ctx, steps[frame.stepIndex]?.title ?? "", { w, h }, captionLines(steps[frame.stepIndex]));
            still?.close();
            still = new VideoFrame(canvas, timing);
            picture = new VideoFrame(still, timing);
            drawnAt.push(k);
          }
          try {
            encoder.encode(picture, { keyFrame: k % KEY_EVERY === 0 });
          } finally {
            picture.close();
          }
          while (waiting(k + 1) && failure === null) await encoderPause();
          options.progress?.(k + 1, total);
          if ((k + 1) % YIELD_EVERY === 0) await pageTurn();
        }
      } finally {
        still?.close();
      }
      await encoder.flush();
      stopIfFailed();
      encoder.close();
      muxer.finalize();
      return {
        blob: new Blob([muxer.target.buffer], { type: "video/mp4" }),
        truncated: timeline.truncated,
        durationMs: Math.round((total * 1000) / MP4_FPS),
      };
    } finally {
      if (encoder.state !== "closed") encoder.close();
    }
  });
}
