// What every format's maker takes and gives back, apart from makeExport so
// that the makers it loads need nothing of it.

import type { ExportModel, ExportOptions } from "./model";
import type { Picture, PictureKit } from "./pictures";

// What a maker is handed: the model, every step's decoded picture (none for
// a step without one) and the pacing of the making.
export interface MakerInput {
  model: ExportModel;
  options: ExportOptions;
  pictures: (Picture | null)[];
  kit: PictureKit;
  signal?: AbortSignal;
  progress: (fraction: number) => void;
}

export interface MakerOutput {
  bytes: Uint8Array;
  pages?: number;
  slides?: number;
  seconds?: number;
}

export type Maker = (input: MakerInput) => Promise<MakerOutput>;
