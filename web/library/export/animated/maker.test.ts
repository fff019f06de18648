import { describe, expect, it, vi } from "vitest";

import type { MakerInput } from "../maker-types";
import { abortError } from "../pace";
import { fakeKit, model, modelStep, options } from "../test-fixtures";
import type { RenderOptions } from "./render";

const seen = vi.hoisted(() => ({ calls: [] as { pictures: unknown[]; options: RenderOptions }[], cancels: 0 }));

// A renderer that reports half way, then waits for its cancel or a turn.
vi.mock("./gif", () => ({
  render_gif: (_model: unknown, pictures: unknown[], o: RenderOptions) => {
    seen.calls.push({ pictures, options: o });
    let cancelled = false;
    return {
      cancel: () => {
        seen.cancels++;
        cancelled = true;
      },
      promise: (async () => {
        o.progress?.(1, 2);
        await new Promise((resolve) => setTimeout(resolve, 5));
        if (cancelled) throw abortError();
        o.progress?.(2, 2);
        return { blob: new Blob([new Uint8Array([71, 73, 70])]), truncated: false, durationMs: 3015 };
      })(),
    };
  },
}));

const { makeGif } = await import("./maker");

const input = (signal?: AbortSignal, progress: (f: number) => void = () => undefined): MakerInput => {
  const m = model([modelStep(1), modelStep(2, { screenshotUrl: null }), modelStep(3)]);
  return { model: m, options: options({ gifSize: 960, titles: false }), pictures: [{ width: 1, height: 1 }, null, { width: 3, height: 3 }], kit: fakeKit(), signal, progress };
};

describe("the animated makers", () => {
  it("hands over the pictured steps' pictures, the size and titles, and answers bytes and seconds", async () => {
    const fractions: number[] = [];
    const out = await makeGif(input(undefined, (f) => fractions.push(f)));
    const call = seen.calls.at(-1)!;
    expect(call.pictures).toEqual([{ width: 1, height: 1 }, { width: 3, height: 3 }]);
    expect(call.options).toMatchObject({ maxDim: 960, titles: false });
    expect(fractions).toEqual([0.5, 1]);
    expect(out).toEqual({ bytes: new Uint8Array([71, 73, 70]), seconds: 3.015 });
  });

  it("cancels the renderer when the making is aborted", async () => {
    const controller = new AbortController();
    const made = makeGif(input(controller.signal, () => controller.abort()));
    await expect(made).rejects.toMatchObject({ name: "AbortError", message: "Export cancelled" });
    expect(seen.cancels).toBe(1);
  });
});
