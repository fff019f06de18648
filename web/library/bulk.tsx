// Several chosen guides at once: the bulk menu, the runs behind it (one
// guide at a time), the line naming the guides that failed, the dialogs for
// deleting several and naming a new collection, and the details strip.

import { useEffect, useRef, useState } from "preact/hooks";

import { Button } from "../kit";
import { COLLECTION_CHARS, clipPoints, collapse } from "../main/text";
import { page_counted_word, page_language, page_word } from "../words";
import { type GuideEntry, dayOf, timeOf } from "./model";

// Runs `act` for each guide in turn and answers the guides it failed for.
export async function eachInTurn(guides: readonly GuideEntry[], act: (guide: GuideEntry) => Promise<unknown>): Promise<GuideEntry[]> {
  const failed: GuideEntry[] = [];
  for (const guide of guides) {
    try {
      await act(guide);
    } catch {
      failed.push(guide);
    }
  }
  return failed;
}

export const quotedTitle = (guide: Pick<GuideEntry, "title" | "unreadable">): string =>
  guide.unreadable ? page_word("vorselLibrary.unreadableGuide") : page_word("vorselLibrary.quoted", { title: guide.title });

// "2 guides could not be deleted: “A” and “B”. Try again."
export function failedLine(key: string, failed: readonly GuideEntry[]): string {
  const titles = new Intl.ListFormat(page_language, { type: "conjunction" }).format(failed.map(quotedTitle));
  return page_counted_word(key, failed.length, { titles });
}

export interface BulkEnabled {
  // Move to collection and New collection.
  move: boolean;
  // Duplicate, Translate and Export.
  readable: boolean;
}

export function bulkEnabled(guides: readonly GuideEntry[]): BulkEnabled {
  const readable = guides.every((g) => !g.unreadable);
  return { readable, move: readable && new Set(guides.map((g) => g.library)).size === 1 };
}

export interface BulkMenuProps {
  guides: readonly GuideEntry[];
  // The collections of the one library all guides are in.
  collections: readonly string[];
  libraryName: string;
  onClose: () => void;
  onMove: (collection: string | null) => void;
  onNewCollection: () => void;
  onDuplicate: () => void;
  onTranslate: () => void;
  onExport: () => void;
  onDelete: () => void;
}

export function BulkMenu(props: BulkMenuProps) {
  const [moving, setMoving] = useState(false);
  const enabled = bulkEnabled(props.guides);
  const run = (act: () => void) => () => {
    props.onClose();
    act();
  };
  const item = (label: string, act: () => void, on = true) => (
    <button type="button" role="menuitem" class="qm-menu__item" disabled={!on} onClick={act}>
      {label}
    </button>
  );
  if (moving) {
    return (
      <div class="qm-menu" role="menu">
        <p class="qm-menu__head">{page_word("vorselLibrary.collectionsIn", { library: props.libraryName })}</p>
        {props.collections.map((name) => item(name, run(() => props.onMove(name))))}
        {item(page_word("vorselLibrary.noCollection"), run(() => props.onMove(null)))}
        {item(page_word("vorselLibrary.newCollectionMore"), run(props.onNewCollection))}
      </div>
    );
  }
  return (
    <div class="qm-menu" role="menu">
      {item(page_word("vorselLibrary.moveTo"), () => setMoving(true), enabled.move)}
      {item(page_word("vorselLibrary.newCollectionMore"), run(props.onNewCollection), enabled.move)}
      {item(page_word("vorselLibrary.duplicate"), run(props.onDuplicate), enabled.readable)}
      {item(page_word("vorselLibrary.translate"), run(props.onTranslate), enabled.readable)}
      {item(page_word("vorselLibrary.export"), run(props.onExport), enabled.readable)}
      {item(page_word("vorselLibrary.delete"), run(props.onDelete))}
    </div>
  );
}

// The dialog naming a new collection for one guide or several: at most 64
// characters, Create only with a name, Enter creates.
export function NewCollectionDialog({ onCreate, onCancel }: { onCreate: (name: string) => void; onCancel: () => void }) {
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const name = collapse(text);
  const create = () => {
    if (name !== "") onCreate(name);
  };
  return (
    <div class="qm-library__sheet" role="dialog" aria-modal="true" aria-label={page_word("vorselLibrary.newCollection")}>
      <h2>{page_word("vorselLibrary.newCollection")}</h2>
      <input
        ref={field}
        class="qm-field"
        aria-label={page_word("vorselLibrary.collectionName")}
        placeholder={page_word("vorselLibrary.collectionName")}
        value={text}
        onInput={(e) => {
          const clipped = clipPoints(e.currentTarget.value, COLLECTION_CHARS);
          if (clipped !== e.currentTarget.value) e.currentTarget.value = clipped;
          setText(clipped);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            create();
          }
        }}
      />
      <div class="qm-library__sheet-buttons">
        <Button onClick={onCancel}>{page_word("vorselLibrary.cancel")}</Button>
        <Button variant="primary" disabled={name === ""} onClick={create}>
          {page_word("vorselLibrary.create")}
        </Button>
      </div>
    </div>
  );
}

// The strip under the cards for what is chosen.
export function DetailsStrip({ guides, standing, now }: { guides: readonly GuideEntry[]; standing: (guide: GuideEntry) => string | null; now?: Date }) {
  if (guides.length === 0) return null;
  const steps = guides.reduce((sum, g) => sum + g.steps, 0);
  if (guides.length > 1) {
    return (
      <p class="qm-library__details" aria-label={page_word("vorselLibrary.details")}>
        <strong>{page_word("vorselLibrary.guidesSelected", { count: guides.length })}</strong>
        <span>{page_counted_word("vorselLibrary.steps", steps)}</span>
      </p>
    );
  }
  const [guide] = guides;
  const when = (ms: number) => page_word("vorselLibrary.dateAt", { date: dayOf(ms, now), time: timeOf(ms) });
  const mark = standing(guide);
  return (
    <p class="qm-library__details" aria-label={page_word("vorselLibrary.details")}>
      <strong>{guide.unreadable ? page_word("vorselLibrary.unreadable") : guide.title}</strong>
      <span>{page_counted_word("vorselLibrary.steps", steps)}</span>
      <span>
        {page_word("vorselLibrary.recorded")} {when(guide.startedAt)}
      </span>
      <span>
        {page_word("vorselLibrary.updated")} {when(guide.savedAt)}
      </span>
      {mark && <span>{mark}</span>}
    </p>
  );
}
