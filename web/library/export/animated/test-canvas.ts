// A stand-in 2D context for the animated exports' tests: it records every
// call and property set, measures text at a fixed width per character and
// answers pixels of a few colours.

import type { Surface } from "./render";

export interface Call {
  name: string;
  args: unknown[];
}

export interface RecordingSurface extends Surface {
  calls: Call[];
}

export const CHAR_WIDTH = 6;

export function recordingSurface(w = 16, h = 10, options: { record?: boolean } = {}): RecordingSurface {
  const record = options.record ?? true;
  const calls: Call[] = [];
  const state: Record<string, unknown> = {};
  const pixels = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) pixels.set([(i * 37) % 256, (i * 11) % 256, (i * 5) % 256, 255], i * 4);
  const methods: Record<string, (...args: unknown[]) => unknown> = {
    measureText: (text) => ({ width: String(text).length * CHAR_WIDTH }),
    getImageData: () => ({ data: pixels, width: w, height: h }),
    createRadialGradient: () => ({ addColorStop: () => undefined }),
  };
  const ctx = new Proxy(state, {
    get(target, key: string) {
      if (key in target) return target[key];
      return (...args: unknown[]) => {
        if (record) calls.push({ name: key, args });
        return methods[key]?.(...args);
      };
    },
    set(target, key: string, value) {
      target[key] = value;
      if (record) calls.push({ name: `=${key}`, args: [value] });
      return true;
    },
  });
  return { canvas: { width: w, height: h } as unknown as CanvasImageSource, ctx: ctx as unknown as Surface["ctx"], calls };
}

export const fakePath = (d: string) => ({ d }) as unknown as Path2D;
