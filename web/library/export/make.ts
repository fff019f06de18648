// makeExport: the one entry of the page-made exports. It builds the export
// model from the unpacked guide file, decodes every picture once, loads the
// chosen format's maker on first use and answers the made bytes with the
// line the finished dialog shows.

import { page_counted_word } from "../../words";
import { type ExportFormat, type ExportOptions, vorselExportGuide } from "./model";
import { nextTurn, throwIfAborted } from "./pace";
import type { Maker, MakerOutput } from "./maker-types";
import { type Picture, type PictureKit, browserPictureKit } from "./pictures";
import { servedPictureKit } from "./served";
import { type ExportSource, frameOf, stepsOf } from "./source";

export interface MakeContext {
  signal?: AbortSignal;
  progress?: (fraction: number) => void;
  // The pictures' work; the format's own kit unless a test hands in another.
  kit?: PictureKit;
}

export interface Made {
  bytes: Uint8Array;
  detail: string | null;
}

const DECODES_AT_ONCE = 2;

// Each maker is its own chunk, loaded only when that format is made.
const MAKERS: Partial<Record<ExportFormat, () => Promise<Maker>>> = {
  pdf: () => import("./pdf").then((m) => m.makePdf),
  word: () => import("./word").then((m) => m.makeWord),
  powerPoint: () => import("./slides").then((m) => m.makeSlides),
  markdown: () => import("./markdown").then((m) => m.makeMarkdown),
  webPage: () => import("./web-page").then((m) => m.makeWebPage),
  gif: () => import("./animated/maker").then((m) => m.makeGif),
  video: () => import("./animated/maker").then((m) => m.makeVideo),
};

// The documents' pictures are made by the native side; the replays draw
// theirs frame by frame and the web page inlines them as they are.
const SERVED: ReadonlySet<ExportFormat> = new Set(["pdf", "word", "powerPoint", "markdown"]);

export const pictureKitFor = (format: ExportFormat): PictureKit => (SERVED.has(format) ? servedPictureKit : browserPictureKit);

// Zoom and step time as the model sees them for each format.
function flagsOf(format: ExportFormat, options: ExportOptions): { zoom: boolean; stepMs: number | null } {
  if (format === "gif" || format === "video") return { zoom: options.playZoom, stepMs: options.stepMs };
  return { zoom: options.zoom, stepMs: null };
}

function detailOf(out: MakerOutput): string | null {
  if (out.pages !== undefined) return page_counted_word("vorselExport.pages", out.pages);
  if (out.slides !== undefined) return page_counted_word("vorselExport.slides", out.slides);
  if (out.seconds !== undefined) {
    const count = Math.max(1, Math.round(out.seconds));
    return page_counted_word("vorselExport.seconds", count);
  }
  return null;
}

export async function makeExport(format: ExportFormat, options: ExportOptions, source: ExportSource, context: MakeContext = {}): Promise<Made> {
  const { signal } = context;
  const kit = context.kit ?? pictureKitFor(format);
  const report = (f: number) => context.progress?.(Math.min(1, Math.max(0, f)));
  throwIfAborted(signal);
  const loader = MAKERS[format];
  if (!loader) throw new Error(`No maker for ${format}`);

  const { zoom, stepMs } = flagsOf(format, options);
  const { model, release } = vorselExportGuide(source, options, zoom, stepMs);
  const fileSteps = stepsOf(source.doc);
  const pictures: (Picture | null)[] = model.steps.map(() => null);
  try {
    // The web view decodes two pictures side by side in little more than
    // the time of one, so two are asked for at once.
    const wanted = model.steps.flatMap((step, at) => (step.screenshotUrl ? [{ step, at }] : []));
    // The replays show a picture that does not decode as black for its time.
    const animated = format === "gif" || format === "video";
    let next = 0;
    let failed = false;
    const decodeInTurn = async () => {
      while (!failed && next < wanted.length) {
        const { step, at } = wanted[next++];
        const bytes = frameOf(source, fileSteps[step.index - 1]);
        const decoding = kit.decodeBytes
          ? kit.decodeBytes(bytes!, step.screenshotType)
          : kit.decode(new Blob([bytes as BlobPart], { type: step.screenshotType }));
        const picture = await decoding.catch((e: unknown) => (animated ? null : Promise.reject(e)));
        // A picture decoded after the making gave up is let go at once.
        if (failed) picture?.close?.();
        else pictures[at] = picture;
        await nextTurn(signal);
      }
    };
    await Promise.all(Array.from({ length: DECODES_AT_ONCE }, decodeInTurn)).catch((e: unknown) => {
      failed = true;
      throw e;
    });
    const maker = await loader();
    throwIfAborted(signal);
    const out = await maker({ model, options, pictures, kit, signal, progress: report });
    throwIfAborted(signal);
    return { bytes: out.bytes, detail: detailOf(out) };
  } finally {
    for (const p of pictures) p?.close?.();
    release();
  }
}

