// Makes one page-made export of a library guide in the Library window, the
// way the export dialog does: the guide's file bytes, the save dialog, the
// making and the write; or, asked to stop at the first progress report, the
// abort and the dropped choice. Answers what happened for the test to read,
// with the time from the guide's bytes to the written file and where it
// went: fetching and unpacking the guide file, decoding and rendering the
// pictures, the rest of the making, and the write.
import { cancelExport, chooseExport, exportSource, writeExport } from "../../../../web/commands/app";
import { makeExport } from "../../../../web/library/export/make";
import { DEFAULT_EXPORT_OPTIONS, type ExportFormat, type ExportOptions } from "../../../../web/library/export/model";
import { type PictureKit, browserPictureKit } from "../../../../web/library/export/pictures";
import { readExportSource } from "../../../../web/library/export/source";

// The web view's own kit, with the time its calls of each kind took: calls
// under way side by side count once.
function timedKit(phases: Record<string, number>): PictureKit {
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
    decode: timed("decode", browserPictureKit.decode),
    load: timed("load", browserPictureKit.load),
    render: timed("render", browserPictureKit.render),
    read: timed("read", browserPictureKit.read),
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
    const made = await makeExport(format, { ...DEFAULT_EXPORT_OPTIONS, ...options }, source, {
      signal: controller.signal,
      kit: timedKit(phases),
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

(globalThis as unknown as { __exportProbe: unknown }).__exportProbe = Object.freeze({ run });
