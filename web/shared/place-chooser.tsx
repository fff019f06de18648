// The choice of library and collection, shared by the save panel and the
// Library window's import dialog.

import { useEffect, useRef, useState } from "preact/hooks";

import type { Library, LibraryView } from "../commands/app";
import { page_word } from "../words";
import { COLLECTION_CHARS, clipPoints, collapse } from "../main/text";

export interface Place {
  library: Library;
  collection: string | null;
  // Only the import dialog offers it.
  asInFile?: boolean;
}

// The libraries a guide can go to: on and not away, in answer order.
export function placesOf(views: readonly LibraryView[]): LibraryView[] {
  return views.filter((v) => v.on && !v.away);
}

// The place stays while its library is still offered, else the first place
// with no collection, or none.
export function keptPlace(place: Place | null, places: readonly LibraryView[]): Place | null {
  if (place && places.some((p) => p.library === place.library)) return place;
  return places.length > 0 ? { library: places[0].library, collection: null } : null;
}

export function libraryName(view: Pick<LibraryView, "library"> & { name?: unknown }): string {
  if (typeof view.name === "string" && view.name !== "") return view.name;
  return page_word(view.library === "local" ? "save.libraryLocal" : view.library === "folder" ? "save.libraryFolder" : "save.libraryServer");
}

const NEW = "\u0000new";
const NONE = "\u0000none";
const AS_IN_FILE = "\u0000file";

export function PlaceChooser({
  places,
  place,
  offerAsInFile = false,
  disabled,
  onChange,
}: {
  places: readonly LibraryView[];
  place: Place | null;
  offerAsInFile?: boolean;
  disabled?: boolean;
  onChange: (place: Place) => void;
}) {
  const [naming, setNaming] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // Escape and Enter end the naming; a blur that follows takes nothing more.
  const ended = useRef(false);
  useEffect(() => {
    if (naming) {
      ended.current = false;
      field.current?.focus();
    }
  }, [naming]);
  if (place === null) return null;
  const chosen = places.find((p) => p.library === place.library);
  const listed = (chosen?.collections as string[] | undefined) ?? [];
  const collections = place.collection !== null && !listed.includes(place.collection) ? [...listed, place.collection] : listed;

  const take = (text: string) => {
    if (ended.current) return;
    ended.current = true;
    const name = collapse(text);
    setNaming(false);
    if (name !== "") onChange({ ...place, collection: name, asInFile: false });
  };

  return (
    <div class="qm-place">
      {places.length >= 2 && (
        <label class="qm-place__label">
          {page_word("save.library")}
          <select
            class="qm-field"
            value={place.library}
            disabled={disabled}
            onChange={(e) => onChange({ library: e.currentTarget.value as Library, collection: null, asInFile: false })}
          >
            {places.map((p) => (
              <option key={p.library} value={p.library}>
                {libraryName(p)}
              </option>
            ))}
          </select>
        </label>
      )}
      <label class="qm-place__label">
        {page_word("save.collection")}
        {naming ? (
          <input
            ref={field}
            type="text"
            class="qm-field"
            placeholder={page_word("save.collectionName")}
            aria-label={page_word("save.collectionName")}
            disabled={disabled}
            onInput={(e) => {
              const clipped = clipPoints(e.currentTarget.value, COLLECTION_CHARS);
              if (clipped !== e.currentTarget.value) e.currentTarget.value = clipped;
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                take(e.currentTarget.value);
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                ended.current = true;
                setNaming(false);
              }
            }}
            onBlur={(e) => take(e.currentTarget.value)}
          />
        ) : (
          <select
            class="qm-field"
            value={place.asInFile ? AS_IN_FILE : (place.collection ?? NONE)}
            disabled={disabled}
            onChange={(e) => {
              const v = e.currentTarget.value;
              if (v === NEW) {
                e.currentTarget.value = place.asInFile ? AS_IN_FILE : (place.collection ?? NONE);
                setNaming(true);
              } else if (v === AS_IN_FILE) onChange({ ...place, collection: null, asInFile: true });
              else onChange({ ...place, collection: v === NONE ? null : v, asInFile: false });
            }}
          >
            {offerAsInFile && <option value={AS_IN_FILE}>{page_word("save.asInFile")}</option>}
            <option value={NONE}>{page_word("save.noCollection")}</option>
            {collections.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
            <option value={NEW}>{page_word("save.newCollection")}</option>
          </select>
        )}
      </label>
    </div>
  );
}
