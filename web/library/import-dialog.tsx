// The import dialog: what a guide file holds, where its guides go, and what
// becomes of those the chosen library already has.

import { useState } from "preact/hooks";

import { type Library, type LibraryView, cancelImport, confirmImport, parseImportRefusal } from "../commands/app";
import { Button, Hint } from "../kit";
import { type Place, PlaceChooser, placesOf } from "../shared/place-chooser";
import { page_counted_word, page_word } from "../words";

export interface ImportGuide {
  title: string;
  steps: number;
  collection: string | null;
  inLibraries: Library[];
}

export interface ImportView {
  app: string;
  version: string;
  system: string;
  guides: ImportGuide[];
}

export type WhenThere = "keep" | "replace" | "skip";

const SYSTEMS: Record<string, string> = {
  macos: "vorselLibrary.systemMac",
  windows: "vorselLibrary.systemWindows",
  linux: "vorselLibrary.systemLinux",
};

export const systemName = (system: string): string => (Object.hasOwn(SYSTEMS, system) ? page_word(SYSTEMS[system]) : system);

const READ_REFUSALS: Record<string, string> = {
  unreadable: "vorselLibrary.fileUnreadable",
  newer: "vorselLibrary.fileNewer",
  notAGuideFile: "vorselLibrary.notAGuideFile",
  noGuides: "vorselLibrary.noGuidesInFile",
};

// A full disk is told as such: another try would fail the same way.
const FILE_REFUSALS: Record<string, string> = {
  notFiled: "vorselLibrary.someNotImported",
  diskFull: "vorselLibrary.importDiskFull",
};

// The line for a refused reading of a guide file.
export function readRefusalText(refusal: unknown): string {
  const why = parseImportRefusal(refusal);
  return page_word(why && Object.hasOwn(READ_REFUSALS, why) ? READ_REFUSALS[why] : "vorselLibrary.fileUnreadable");
}

// The positions sent as Replace and Skip: only guides the chosen library
// already holds count.
export function importChoices(guides: readonly ImportGuide[], library: Library, marks: readonly WhenThere[]): { replace: number[]; skip: number[] } {
  const replace: number[] = [];
  const skip: number[] = [];
  guides.forEach((g, i) => {
    if (!g.inLibraries.includes(library)) return;
    if (marks[i] === "replace") replace.push(i);
    if (marks[i] === "skip") skip.push(i);
  });
  return { replace, skip };
}

// The place the dialog starts on: the sidebar's library and collection, or
// with all guides selected the first library that can take guides (else
// the local one); "As in the file" when no collection is selected and some
// guide names one.
export function firstPlace(view: ImportView, views: readonly LibraryView[], selected: { library: Library | null; collection: string | null }): Place {
  const library = selected.library ?? placesOf(views)[0]?.library ?? "local";
  const collection = selected.collection;
  const asInFile = collection === null && view.guides.some((g) => g.collection);
  return { library, collection, asInFile };
}

export function ImportDialog({
  view,
  views,
  start,
  onDone,
}: {
  view: ImportView;
  views: readonly LibraryView[];
  start: Place;
  // The problem line to show once the dialog closed, if any.
  onDone: (problem: string | null) => void;
}) {
  const [place, setPlace] = useState<Place>(start);
  const [marks, setMarks] = useState<WhenThere[]>(() => view.guides.map(() => "keep"));
  const [running, setRunning] = useState(false);
  const places = placesOf(views);
  const reachable = places.some((p) => p.library === place.library);
  const there = (g: ImportGuide) => g.inLibraries.includes(place.library);
  const everySkipped = view.guides.every((g, i) => there(g) && marks[i] === "skip");
  const offerAsInFile = view.guides.some((g) => g.collection);

  const confirm = () => {
    if (running) return;
    setRunning(true);
    const { replace, skip } = importChoices(view.guides, place.library, marks);
    confirmImport(place.library, !!place.asInFile, place.asInFile ? null : place.collection, replace, skip).then(
      () => onDone(null),
      (refusal) => onDone(page_word(FILE_REFUSALS[parseImportRefusal(refusal) ?? ""] ?? "vorselLibrary.notImported")),
    );
  };
  const cancel = () => {
    void cancelImport().catch(() => {});
    onDone(null);
  };

  return (
    <div class="qm-library__sheet qm-import" role="dialog" aria-modal="true" aria-labelledby="library-import-title">
      <h2 id="library-import-title">{page_counted_word("vorselLibrary.importGuides", view.guides.length)}</h2>
      <p>
        <span class="qm-import__made">{page_word("vorselLibrary.createdBy", { app: view.app, version: view.version, system: systemName(view.system) })}</span>{" "}
        <Hint label={page_word("vorselLibrary.aboutFile")}>{page_word("vorselLibrary.aboutFileHint")}</Hint>
      </p>
      <PlaceChooser places={places} place={place} offerAsInFile={offerAsInFile} disabled={running} onChange={setPlace} />
      <ul class="qm-import__guides">
        {view.guides.map((g, i) => (
          <li key={i} class="qm-import__guide">
            <span class="qm-import__title">{g.title}</span>
            <span class="qm-import__meta">
              {there(g)
                ? page_word("vorselLibrary.alreadyHere")
                : place.asInFile && g.collection
                  ? `${page_counted_word("vorselLibrary.steps", g.steps)} · ${g.collection}`
                  : page_counted_word("vorselLibrary.steps", g.steps)}
            </span>
            {there(g) && (
              <label class="qm-import__when">
                {page_word("vorselLibrary.whenThere")}
                <select
                  class="qm-field"
                  value={marks[i]}
                  disabled={running}
                  onChange={(e) => {
                    const next = [...marks];
                    next[i] = e.currentTarget.value as WhenThere;
                    setMarks(next);
                  }}
                >
                  <option value="keep">{page_word("vorselLibrary.keepBoth")}</option>
                  <option value="replace">{page_word("vorselLibrary.replace")}</option>
                  <option value="skip">{page_word("vorselLibrary.skip")}</option>
                </select>
              </label>
            )}
          </li>
        ))}
      </ul>
      <div class="qm-library__sheet-buttons">
        <Button onClick={cancel} disabled={running}>
          {page_word("vorselLibrary.cancel")}
        </Button>
        <Button variant="primary" onClick={confirm} disabled={running || !reachable || everySkipped}>
          {page_word(running ? "vorselLibrary.importing" : "vorselLibrary.import")}
        </Button>
      </div>
    </div>
  );
}
