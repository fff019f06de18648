// What the two animated renderers share: their options, the handle they
// answer, the one canvas the frames are drawn into, and the pause between
// frames.

import { abortError } from "../pace";
import type { FrameContext } from "./draw";

export interface RenderOptions {
  maxDim: number;
  titles: boolean;
  progress?: (done: number, total: number) => void;
  // The drawing surface; the page's canvas unless a test hands in another.
  surface?: (w: number, h: number, readOften: boolean) => Surface;
  makePath?: (d: string) => Path2D;
}

export interface Surface {
  canvas: CanvasImageSource;
  ctx: FrameContext & Pick<CanvasRenderingContext2D, "getImageData">;
}

export interface Rendered {
  blob: Blob;
  truncated: boolean;
  durationMs: number;
}

export interface RenderHandle {
  promise: Promise<Rendered>;
  cancel: () => void;
}

export const NO_FRAMES = "Guide has no frames to export";

export function pageSurface(w: number, h: number, readOften: boolean): Surface {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
  if (!ctx) throw new Error("2D canvas context is unavailable");
  return { canvas, ctx };
}

// A turn for the page: a message-port macrotask, which the web view does not
// clamp the way it clamps nested zero timeouts.
export function pageTurn(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// Runs `work` with a cancel flag it checks once per frame.
export function cancellable(work: (stopIfCancelled: () => void) => Promise<Rendered>): RenderHandle {
  let cancelled = false;
  const stopIfCancelled = () => {
    if (cancelled) throw abortError();
  };
  return {
    promise: Promise.resolve().then(() => work(stopIfCancelled)),
    cancel: () => {
      cancelled = true;
    },
  };
}
