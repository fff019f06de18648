import { afterEach, describe, expect, it, vi } from "vitest";

import { isAbort } from "../pace";
import { model, modelStep } from "../test-fixtures";
import { H264_CODECS, MP4_MAX_FRAMES, renderMp4 } from "./mp4";
import { NO_FRAMES } from "./render";
import { recordingSurface } from "./test-canvas";

// Stand-ins for the web view's video encoder: each encoder keeps its frames
// queued until `drain` timers take them off, one chunk per frame.
interface EncoderLog {
  events: string[];
  supported: Set<string>;
  configured: VideoEncoderConfig[];
  // `queued`: the frames waiting once this one was handed in; `pictures`:
  // how many different pictures they show.
  encoded: { timestamp: number; duration: number; keyFrame: boolean; queued: number; pictures: number }[];
  frames: { closed: boolean }[];
  drainEvery: number;
  failAfter: number | null;
  configureError: DOMException | null;
  failure: Error;
}

function installFakes(extra: Partial<EncoderLog> = {}): EncoderLog {
  const log: EncoderLog = {
    events: [],
    supported: new Set(H264_CODECS),
    configured: [],
    encoded: [],
    frames: [],
    drainEvery: 0,
    failAfter: null,
    configureError: null,
    failure: new Error("encoder broke"),
    ...extra,
  };

  class FakeChunk {
    readonly type: "key" | "delta";
    readonly timestamp: number;
    readonly duration: number;
    readonly byteLength = 4;
    constructor(init: { type: "key" | "delta"; timestamp: number; duration: number }) {
      this.type = init.type;
      this.timestamp = init.timestamp;
      this.duration = init.duration;
    }
    copyTo(target: Uint8Array) {
      target.set([0, 0, 0, 1]);
    }
  }

  class FakeFrame {
    closed = false;
    constructor(
      readonly source: unknown,
      readonly init: { timestamp: number; duration: number },
    ) {
      log.frames.push(this);
    }
    close() {
      this.closed = true;
    }
  }

  class FakeEncoder {
    state = "unconfigured";
    private queue: { timestamp: number; duration: number; keyFrame: boolean; source: unknown }[] = [];
    private sentConfig = false;
    constructor(private readonly init: { output: (chunk: unknown, meta?: unknown) => void; error: (e: Error) => void }) {}
    static async isConfigSupported(config: VideoEncoderConfig) {
      log.events.push(`isConfigSupported ${config.codec}`);
      return { supported: log.supported.has(config.codec), config };
    }
    get encodeQueueSize() {
      return this.queue.length;
    }
    configure(config: VideoEncoderConfig) {
      if (log.configureError) throw log.configureError;
      log.configured.push(config);
      this.state = "configured";
    }
    encode(frame: FakeFrame, options: { keyFrame: boolean }) {
      this.queue.push({ ...frame.init, keyFrame: options.keyFrame, source: frame.source });
      const pictures = new Set(this.queue.map((q) => q.source)).size;
      log.encoded.push({ ...frame.init, keyFrame: options.keyFrame, queued: this.queue.length, pictures });
      if (log.failAfter !== null && log.encoded.length === log.failAfter) queueMicrotask(() => this.init.error(log.failure));
      if (log.drainEvery === 0) this.take();
      else setTimeout(() => this.take(), log.drainEvery);
    }
    private take() {
      const item = this.queue.shift();
      if (!item) return;
      const meta = this.sentConfig
        ? undefined
        : { decoderConfig: { codec: log.configured[0].codec, codedWidth: 2, codedHeight: 2, description: new Uint8Array([1, 0x64, 0, 0x33, 0xff, 0xe1, 0, 0]) } };
      this.sentConfig = true;
      this.init.output(new FakeChunk({ type: item.keyFrame ? "key" : "delta", timestamp: item.timestamp, duration: item.duration }), meta);
    }
    async flush() {
      while (this.queue.length > 0) this.take();
    }
    close() {
      this.state = "closed";
    }
  }

  vi.stubGlobal("VideoEncoder", FakeEncoder);
  vi.stubGlobal("VideoFrame", FakeFrame);
  vi.stubGlobal("EncodedVideoChunk", FakeChunk);
  const create = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
    const element = create(tag);
    if (tag === "audio") {
      const media = element as HTMLAudioElement;
      media.canPlayType = (type: string) => {
        log.events.push(`canPlayType ${type}`);
        return "";
      };
    }
    return element;
  }) as typeof document.createElement);
  return log;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const guide = (steps: number, ms: number) =>
  model(Array.from({ length: steps }, (_, i) => modelStep(i + 1, { focal: { x: 30, y: 30 }, zoom: true })), {
    appearance: { ...model([]).appearance, autoAdvanceMs: ms },
  });
const pictures = (n: number) => Array.from({ length: n }, () => ({ width: 1600, height: 1000 }));
const run = (m = guide(2, 1000), extra: { maxDim?: number; progress?: (done: number, total: number) => void } = {}) =>
  renderMp4(m, pictures(m.steps.length), {
    maxDim: extra.maxDim ?? 64,
    titles: true,
    progress: extra.progress,
    surface: (w, h) => recordingSurface(w, h, { record: false }),
  });

describe("renderMp4", () => {
  it("wakes the media stack, takes the first supported codec and muxes an avc track", async () => {
    const log = installFakes({ supported: new Set(["avc1.640028", "avc1.4d0028"]) });
    const made = await run(guide(2, 1000), { maxDim: 1280 }).promise;
    expect(log.events).toEqual([
      "canPlayType audio/ogg",
      "isConfigSupported avc1.640033",
      "isConfigSupported avc1.640032",
      "isConfigSupported avc1.64002a",
      "isConfigSupported avc1.640028",
    ]);
    expect(log.configured).toEqual([
      { codec: "avc1.640028", width: 1280, height: 800, bitrate: Math.round(1280 * 800 * 30 * 0.1), framerate: 30, latencyMode: "realtime" },
    ]);
    expect(made).toMatchObject({ truncated: false, durationMs: Math.round((61 * 1000) / 30) });
    expect(made.blob.type).toBe("video/mp4");
    const bytes = new Uint8Array(await made.blob.arrayBuffer());
    const text = new TextDecoder("latin1").decode(bytes);
    expect(text.slice(4, 8)).toBe("ftyp");
    expect(text).toContain("avc1");
    expect(text).toContain("avcC");
    expect(log.frames.every((f) => f.closed)).toBe(true);
  });

  it("encodes a key frame every 60 frames at rounded timestamps", async () => {
    const log = installFakes();
    await run(guide(1, 4000)).promise;
    expect(log.encoded).toHaveLength(121);
    expect(log.encoded.filter((e) => e.keyFrame).map((e) => log.encoded.indexOf(e))).toEqual([0, 60, 120]);
    expect(log.encoded.slice(0, 4).map((e) => e.timestamp)).toEqual([0, 33333, 66667, 100000]);
    expect(new Set(log.encoded.map((e) => e.duration))).toEqual(new Set([33333]));
  });

  it("lets copies of a still queue up to 60 frames but only 8 newly drawn ones", async () => {
    const log = installFakes({ drainEvery: 50 });
    // A 4 s step: 20 moving frames, each drawn, then 100 copies of the still.
    await run(guide(1, 4000)).promise;
    const most = (key: "queued" | "pictures") => Math.max(...log.encoded.map((e) => e[key]));
    expect(most("queued")).toBe(61);
    expect(most("pictures")).toBe(9);
  });

  it.each([
    { name: "no video encoder at all", encoder: false },
    { name: "no supported H.264 codec", encoder: true },
  ])("fails with NotSupportedError when there is $name", async ({ encoder }) => {
    installFakes({ supported: new Set(["vp8"]) });
    if (!encoder) vi.stubGlobal("VideoEncoder", undefined);
    const error = await run().promise.catch((e: unknown) => e);
    expect(error).toMatchObject({ name: "NotSupportedError", message: "This browser cannot encode H.264 video" });
  });

  it("lets a configure refusal through under its own name", async () => {
    installFakes({ configureError: new DOMException("No GStreamer encoder found for codec avc1.640033", "NotSupportedError") });
    await expect(run().promise).rejects.toMatchObject({ name: "NotSupportedError", message: "No GStreamer encoder found for codec avc1.640033" });
  });

  it("ends at the next frame after an encoder error", async () => {
    const log = installFakes({ failAfter: 5 });
    await expect(run(guide(2, 2000)).promise).rejects.toBe(log.failure);
    // The error arrives while the loop runs on; the first frame after the
    // loop's next turn stops it.
    expect(log.encoded.length).toBe(15);
  });

  it("stops at the next frame once cancelled, and fails an empty guide", async () => {
    installFakes();
    const handle = run(guide(2, 2000), {
      progress: (done) => {
        if (done === 20) handle.cancel();
      },
    });
    const error = await handle.promise.catch((e: unknown) => e);
    expect(isAbort(error)).toBe(true);
    await expect(run(model([modelStep(1, { screenshotUrl: null })])).promise).rejects.toThrow(NO_FRAMES);
  });

  it("holds at most 18,000 frames and reports the shorter duration", async () => {
    const log = installFakes();
    const made = await run(guide(1, 700_000), { maxDim: 16 }).promise;
    expect(log.encoded).toHaveLength(MP4_MAX_FRAMES);
    expect(made).toMatchObject({ truncated: true, durationMs: 600_000 });
  }, 60_000);

  it("copies a still frame from the last one drawn instead of reading the canvas again", async () => {
    const log = installFakes();
    await run(guide(1, 4000)).promise;
    expect(log.encoded).toHaveLength(121);
    // Drawn and read: the 20 frames of the glide and the first still; every encoded frame is a copy, closed after.
    const sources = log.frames.map((f) => (f as unknown as { source: unknown }).source);
    const fromCanvas = sources.filter((source) => !log.frames.includes(source as never));
    expect(fromCanvas).toHaveLength(21);
    expect(log.frames.every((f) => f.closed)).toBe(true);
  });
});
