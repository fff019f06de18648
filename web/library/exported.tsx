// Several guides exported as one guide file: the written file with its
// size and a button that shows it in the file manager, or why it was not.

import { parseExportRefusal, revealExport } from "../commands/app";
import { Button } from "../kit";
import { page_language, page_word } from "../words";
import { quotedTitle } from "./bulk";
import type { GuideEntry } from "./model";

export interface WrittenExport {
  name: string;
  bytes: number;
}

const UNITS = ["byte", "kilobyte", "megabyte", "gigabyte"] as const;

export function sizeText(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  return new Intl.NumberFormat(page_language, { style: "unit", unit: UNITS[unit], unitDisplay: "short", maximumFractionDigits: unit === 0 ? 0 : 1 }).format(value);
}

const WHY: Record<string, string> = {
  noSuchGuide: "vorselLibrary.exportNoSuchGuide",
  notRedacted: "vorselLibrary.exportNotRedacted",
};

// The refusal's reason, naming the guide it concerns when there is one.
export function exportRefusalText(refusal: unknown, guides: readonly GuideEntry[]): string {
  const read = parseExportRefusal(refusal);
  const guide = read && typeof read.guide === "number" ? guides[read.guide] : undefined;
  if (read && guide && Object.hasOwn(WHY, read.why)) return page_word(WHY[read.why], { title: quotedTitle(guide) });
  // The file names no guide then: the container refused the picture while
  // writing all of them.
  if (read?.why === "pictureDamaged") return page_word("vorselLibrary.exportPictureDamaged");
  if (read?.why === "diskFull") return page_word("vorselExport.diskFull");
  return page_word("vorselLibrary.exportNotWritten");
}

export function ExportedDialog({ written, onClose }: { written: WrittenExport; onClose: () => void }) {
  return (
    <div class="qm-library__sheet" role="dialog" aria-modal="true" aria-labelledby="library-exported-title">
      <h2 id="library-exported-title">{page_word("vorselLibrary.exported")}</h2>
      <p class="qm-library__file">
        <strong>{written.name}</strong> <span>{sizeText(written.bytes)}</span>
      </p>
      <div class="qm-library__sheet-buttons">
        <Button onClick={() => void revealExport().catch(() => false)}>{page_word("vorselLibrary.showFile")}</Button>
        <Button variant="primary" onClick={onClose}>
          {page_word("vorselLibrary.close")}
        </Button>
      </div>
    </div>
  );
}
