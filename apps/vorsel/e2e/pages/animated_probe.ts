// Makes an animated export (GIF or video) of a library guide in the Library
// window, the way the export dialog does: the guide's file bytes, the save
// dialog, the making and the write; or, asked to, stops the making once it
// is a given share done, and drops the choice. Answers what happened.
import { cancelExport, chooseExport, exportSource, writeExport } from "../../../../web/commands/app";
import { makeExport } from "../../../../web/library/export/make";
import { DEFAULT_EXPORT_OPTIONS, type ExportFormat, type ExportOptions } from "../../../../web/library/export/model";
import { readExportSource } from "../../../../web/library/export/source";

async function run(id: string, format: ExportFormat, options: Partial<ExportOptions>, stopAt: number | null = null): Promise<unknown> {
  let name: string | null = null;
  const controller = new AbortController();
  const started = performance.now();
  try {
    const source = readExportSource(await exportSource("local", id));
    name = await chooseExport("local", id, format);
    if (name === null) return { cancelled: true };
    let progress = 0;
    const made = await makeExport(format, { ...DEFAULT_EXPORT_OPTIONS, ...options }, source, {
      signal: controller.signal,
      progress: (f) => {
        progress = f;
        if (stopAt !== null && f >= stopAt) controller.abort();
      },
    });
    const ms = performance.now() - started;
    const written = await writeExport(made.bytes);
    return { name, detail: made.detail, written, progress, ms };
  } catch (e) {
    if (name !== null) await cancelExport().catch(() => undefined);
    const error = e instanceof Error ? { errorName: e.name, message: e.message } : { message: String(e) };
    return { name, aborted: controller.signal.aborted, ...error };
  }
}

(globalThis as unknown as { __animatedProbe: unknown }).__animatedProbe = Object.freeze({ run });
