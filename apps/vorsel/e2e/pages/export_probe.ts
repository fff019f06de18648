// Makes one page-made export of a library guide in the Library window, the
// way the export dialog does: the guide's file bytes, the save dialog, the
// making and the write; or, asked to stop at the first progress report, the
// abort and the dropped choice. Answers what happened for the test to read,
// with the time from the guide's bytes to the written file.
import { cancelExport, chooseExport, exportSource, writeExport } from "../../../../web/commands/app";
import { makeExport } from "../../../../web/library/export/make";
import { DEFAULT_EXPORT_OPTIONS, type ExportFormat, type ExportOptions } from "../../../../web/library/export/model";
import { readExportSource } from "../../../../web/library/export/source";

async function run(id: string, format: ExportFormat, stopAtFirstProgress = false, options: Partial<ExportOptions> = {}): Promise<unknown> {
  let name: string | null = null;
  const controller = new AbortController();
  const started = performance.now();
  try {
    const source = readExportSource(await exportSource("local", id));
    name = await chooseExport("local", id, format);
    if (name === null) return { cancelled: true };
    const progress: number[] = [];
    const made = await makeExport(format, { ...DEFAULT_EXPORT_OPTIONS, ...options }, source, {
      signal: controller.signal,
      progress: (f) => {
        progress.push(f);
        if (stopAtFirstProgress) controller.abort();
      },
    });
    const written = await writeExport(made.bytes);
    return { name, detail: made.detail, written, progress: progress.at(-1) ?? null, ms: performance.now() - started };
  } catch (e) {
    if (name !== null) await cancelExport().catch(() => undefined);
    const error = e instanceof Error ? { errorName: e.name, message: e.message } : { message: String(e) };
    return { name, aborted: controller.signal.aborted, ...error };
  }
}

(globalThis as unknown as { __exportProbe: unknown }).__exportProbe = Object.freeze({ run });

