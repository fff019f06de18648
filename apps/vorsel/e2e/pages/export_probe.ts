// Makes one page-made export of a library guide in the Library window, the
// way the export dialog does: the guide's file bytes, the save dialog, the
// making and the write; or, asked to stop at the first progress report, the
// abort and the dropped choice. Answers what happened for the test to read,
// with the time from the guide's bytes to the written file and where it
// went: fetching and unpacking the guide file, decoding and rendering the
// pictures, the rest of the making, and the write.
import { cancelExport, chooseExport, exportSource, writeExport } from "../../../../web/commands/app";
import * as make from "../../../../web/library/export/make";
import { DEFAULT_EXPORT_OPTIONS, type ExportFormat, type ExportOptions, vorselExportGuide } from "../../../../web/library/export/model";
import { FLATE_RGB, type PictureKit, browserPictureKit } from "../../../../web/library/export/pictures";
import { frameOf, readExportSource, stepsOf } from "../../../../web/library/export/source";

// The kit the making uses by itself (an earlier tree has only the web
// view's), with the time its calls of each kind took: calls under way side
// by side count once.
function timedKit(phases: Record<string, number>, format: ExportFormat): PictureKit {
  const kitFor = (make as { pictureKitFor?: (format: ExportFormat) => PictureKit }).pictureKitFor;
  const kit = kitFor ? kitFor(format) : browserPictureKit;
  const running: Record<string, { count: number; since: number }> = {};
  const timed =
    <A extends unknown[], R>(name: string, f: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const r = (running[name] ??= { count: 0, since: 0 });
      if (r.count++ === 0) r.since = performance.now();
      try {
        return await f(...args);
      } finally {
        if (--r.count === 0) phases[name] = (phases[name] ?? 0) + performance.now() - r.since;
      }
    };
  return {
    rendersAtOnce: kit.rendersAtOnce,
    decode: timed("decode", kit.decode),
    ...(kit.decodeBytes ? { decodeBytes: timed("decode", kit.decodeBytes) } : {}),
    load: timed("load", kit.load),
    render: timed("render", kit.render),
    read: timed("read", kit.read),
  };
}

async function run(id: string, format: ExportFormat, stopAtFirstProgress = false, options: Partial<ExportOptions> = {}): Promise<unknown> {
  let name: string | null = null;
  const controller = new AbortController();
  const phases: Record<string, number> = {};
  const started = performance.now();
  let at = started;
  const lap = (phase: string) => {
    const now = performance.now();
    phases[phase] = (phases[phase] ?? 0) + now - at;
    at = now;
  };
  try {
    const bytes = await exportSource("local", id);
    lap("source");
    const source = readExportSource(bytes);
    lap("unpack");
    name = await chooseExport("local", id, format);
    if (name === null) return { cancelled: true };
    at = performance.now();
    const progress: number[] = [];
    const made = await make.makeExport(format, { ...DEFAULT_EXPORT_OPTIONS, ...options }, source, {
      signal: controller.signal,
      kit: timedKit(phases, format),
      progress: (f) => {
        progress.push(f);
        if (stopAtFirstProgress) controller.abort();
      },
    });
    lap("make");
    const written = await writeExport(made.bytes);
    lap("write");
    const ms = performance.now() - started;
    const rounded = Object.fromEntries(Object.entries(phases).map(([k, v]) => [k, Math.round(v)]));
    return { name, detail: made.detail, written, progress: progress.at(-1) ?? null, ms, phases: rounded };
  } catch (e) {
    if (name !== null) await cancelExport().catch(() => undefined);
    const error = e instanceof Error ? { errorName: e.name, message: e.message } : { message: String(e) };
    return { name, aborted: controller.signal.aborted, ...error };
  }
}

const inflate = async (bytes: Uint8Array) =>
  new Uint8Array(await new Response(new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream("deflate"))).arrayBuffer());

// Each step's picture as a PDF's RGB rows, made by the web view's canvas
// and by the documents' own kit: for each, whether the kit took it to the
// native side, and how many channel values differ and by how much at most.
async function samePictures(id: string): Promise<unknown> {
  const kit = (make as { pictureKitFor?: (format: ExportFormat) => PictureKit }).pictureKitFor?.("pdf");
  if (!kit) return { unavailable: true };
  const source = readExportSource(await exportSource("local", id));
  const { model, release } = vorselExportGuide(source, DEFAULT_EXPORT_OPTIONS, false, null);
  const out: unknown[] = [];
  try {
    for (const [at, step] of model.steps.entries()) {
      const bytes = frameOf(source, stepsOf(source.doc)[at]);
      if (!bytes) continue;
      const blob = () => new Blob([bytes as BlobPart], { type: step.screenshotType });
      const how = { zoom: false, type: FLATE_RGB } as const;
      const canvas = await browserPictureKit.decode(blob());
      const own = await kit.decode(blob());
      const a = await browserPictureKit.render(canvas, step, how);
      const b = await kit.render(own, step, how);
      canvas.close?.();
      own.close?.();
      if (!a || !b) {
        out.push({ step: step.index, canvas: !!a, kit: !!b });
        continue;
      }
      const [ra, rb] = await Promise.all([inflate(a.bytes), inflate(b.bytes)]);
      let differing = 0;
      let most = 0;
      for (let i = 0; i < Math.min(ra.length, rb.length); i++) {
        const d = Math.abs(ra[i] - rb[i]);
        if (d > 0) differing++;
        most = Math.max(most, d);
      }
      out.push({ step: step.index, served: "webp" in own, size: [b.width, b.height], lengths: [ra.length, rb.length], differing, most });
    }
  } finally {
    release();
  }
  return out;
}

(globalThis as unknown as { __exportProbe: unknown }).__exportProbe = Object.freeze({ run, samePictures });
