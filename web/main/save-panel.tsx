// The foot of the review window: the guide's title and zoom effect, where
// it goes, saving it as a new guide or over the guide it was opened from,
// and appending it to an existing guide.

import { useEffect, useRef, useState } from "preact/hooks";

import { useAlive, useSubscription, whileAlive } from "../bridge/component";
import {
  type LibraryView,
  addToLibraryGuide,
  libraryGuides,
  nameGuide,
  openLibrary,
  parseSaveRefusal,
  saveState,
  saveToLibrary,
  setGuideZoom,
} from "../commands/app";
import { followLibraries } from "../commands/app-helpers";
import { parseEditRefusal, closeReview, onState } from "../commands/recorder";
import { Button, Hint, Spinner, Toggle, icons } from "../kit";
import { page_counted_word, page_language, page_word } from "../words";
import { PlaceChooser, type Place, keptPlace, libraryName, placesOf } from "../shared/place-chooser";
import type { FullSessionView, LibraryGuideEntry, SaveView, SavedGuide, SessionPhaseName } from "./records";
import { LimitedField } from "./fields";
import { refusalWords } from "./problems";
import { GUIDE_TITLE_CHARS } from "./text";

export function saveRefusalWords(refusal: unknown): string {
  switch (parseSaveRefusal(refusal)) {
    case "nothingToSave":
    case "recordingOnHand":
    case "changesOnHand":
      return page_word("vorselReview.nothingToSave");
    case "noSuchGuide":
      return page_word("vorselReview.noSuchGuide");
    case "libraryAway":
      return page_word("vorselReview.libraryAway");
    case "diskFull":
      return page_word("vorselReview.diskFull");
    default:
      return page_word("vorselReview.notSaved");
  }
}

// Guides whose title holds the query, newest first.
export function shownGuides(guides: readonly LibraryGuideEntry[], query: string): LibraryGuideEntry[] {
  const q = query.trim().toLowerCase();
  return guides.filter((g) => q === "" || g.title.toLowerCase().includes(q)).sort((a, b) => b.savedAt - a.savedAt);
}

type Chooser = { state: "closed" } | { state: "loading" } | { state: "open"; guides: LibraryGuideEntry[]; query: string; chosen: string | null };

const when = (ms: number) => {
  try {
    return new Intl.DateTimeFormat(page_language, { dateStyle: "medium", timeStyle: "short" }).format(new Date(ms));
  } catch {
    return new Date(ms).toISOString();
  }
};

export interface SavePanelProps {
  phase: SessionPhaseName;
  // A cover edit is queued or a text search runs: no save meanwhile.
  blurring: boolean;
  // Resolves once the review's edits have all been answered.
  waitForEdits: () => Promise<void>;
  onProblem: (words: string | null) => void;
  // After a refused save: the review reads its steps again.
  onRefused: () => void;
  onSaving: (saving: boolean) => void;
  // Whether the steps are shown with their zoom.
  onZoomShown: (shown: boolean) => void;
}

export function SavePanel({ phase, blurring, waitForEdits, onProblem, onRefused, onSaving, onZoomShown }: SavePanelProps) {
  const alive = useAlive();
  const [view, setView] = useState<SaveView | null>(null);
  const [places, setPlaces] = useState<LibraryView[]>([]);
  const [place, setPlace] = useState<Place | null>(null);
  const [saving, setSavingState] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [chooser, setChooser] = useState<Chooser>({ state: "closed" });
  const [notice, setNotice] = useState<{ guide: SavedGuide; added: boolean } | null>(null);
  const outstanding = useRef(new Set<Promise<unknown>>());
  const savingRef = useRef(false);
  const placeRef = useRef<Place | null>(null);
  placeRef.current = place;
  // True between pressing Save and the save's answer.
  const busySaving = useRef(false);

  const setSaving = (on: boolean) => {
    savingRef.current = on;
    setSavingState(on);
    onSaving(on);
  };
  const readState = () => {
    whileAlive(alive, saveState() as Promise<SaveView | null>, (v) => setView(v ?? null)).catch(() => {});
  };

  useEffect(() => {
    readState();
    return followLibraries((views) => {
      if (!alive.current) return;
      const offered = placesOf(views);
      setPlaces(offered);
      setPlace(keptPlace(placeRef.current, offered));
    });
  }, []);
  useSubscription(() =>
    onState((payload) => {
      if (!alive.current) return;
      readState();
      const next = (payload as unknown as FullSessionView | null)?.state?.phase;
      if (next !== "idle") setNotice(null);
      if (savingRef.current && !busySaving.current) setSaving(false);
    }),
  );
  const open = chooser.state !== "closed";
  useEffect(() => onZoomShown(view === null || view.zoomEnabled || open), [view?.zoomEnabled, view === null, open]);

  // The title and zoom setters: each answer becomes the view.
  const setter = (call: Promise<unknown>) => {
    const tracked = call.then(
      (v) => {
        if (alive.current && v) setView(v as SaveView);
      },
      (refusal) => alive.current && onProblem(refusalWords(parseEditRefusal(refusal))),
    );
    outstanding.current.add(tracked);
    tracked.finally(() => outstanding.current.delete(tracked));
  };
  // Sent when typing rests as well as when the field is left, as the
  // steps' names are: a kill loses at most the last second typed.
  const sendTitle = (text: string) => {
    if (view && text !== view.title) setter(nameGuide(text));
  };

  const save = async (addition: LibraryGuideEntry | null) => {
    if (savingRef.current) return;
    setSaving(true);
    busySaving.current = true;
    setFailure(null);
    setChooser({ state: "closed" });
    let edited = false;
    try {
      await Promise.allSettled([...outstanding.current]);
      await waitForEdits();
      const chosen = placeRef.current;
      const answer = (
        addition
          ? await addToLibraryGuide(addition.library, addition.id)
          : await saveToLibrary(chosen?.library ?? null, chosen?.collection ?? null)
      ) as SavedGuide;
      if (!alive.current) return;
      if (answer?.edited) {
        edited = true;
        // The guide is written: a Library window that does not come up
        // must not read as a failed save.
        await openLibrary().catch(() => {});
        await closeReview();
      } else {
        setNotice({ guide: answer, added: addition !== null });
      }
    } catch (refusal) {
      if (!alive.current) return;
      setFailure(saveRefusalWords(refusal));
      onRefused();
      readState();
    } finally {
      busySaving.current = false;
      // An edited guide's save stays under way until the session moves on.
      if (alive.current && !edited) setSaving(false);
    }
  };

  const openChooser = () => {
    setChooser({ state: "loading" });
    whileAlive(alive, libraryGuides() as Promise<LibraryGuideEntry[]>, (list) =>
      setChooser((c) => (c.state === "loading" ? { state: "open", guides: list.filter((g) => !g.unreadable), query: "", chosen: null } : c)),
    ).catch(() => alive.current && setChooser({ state: "closed" }));
  };

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setChooser({ state: "closed" });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);

  const toLibrary = () => {
    openLibrary()
      .then(() => closeReview())
      .catch(() => {});
  };

  const savedNotice = notice && (
    <div class="qm-save__saved" role="status">
      <icons.badgeCheck />
      <div class="qm-save__saved-words">
        <p class="qm-save__saved-title">{page_word(notice.added ? "save.addedTitle" : "save.savedTitle")}</p>
        <p class="qm-save__saved-guide">
          {notice.guide.title} · {page_counted_word("common.steps", notice.guide.steps)}
        </p>
      </div>
      <Button size="sm" onClick={toLibrary}>
        {page_word("save.openLibrary")}
      </Button>
    </div>
  );

  if (!(phase === "stopped" && view !== null && view.steps > 0)) {
    return savedNotice ? <footer class="qm-save">{savedNotice}</footer> : null;
  }

  const editing = view.editing;
  const fromSeveral = chooser.state === "open" && new Set(chooser.guides.map((g) => g.library)).size > 1;
  const nameOf = (library: string) => {
    const found = places.find((p) => p.library === library);
    return libraryName(found ?? { library: library as LibraryView["library"] });
  };

  return (
    <footer class="qm-save" aria-label={page_word("save.panel")}>
      {savedNotice}
      <div class="qm-save__row">
        <label class="qm-save__label">
          {page_word("save.title")}
          <LimitedField
            class="qm-save__title"
            label={page_word("save.title")}
            value={view.title}
            limit={GUIDE_TITLE_CHARS}
            disabled={saving || open}
            onLeave={sendTitle}
            leaveOnEnter
          />
        </label>
        <span class="qm-save__zoom">
          <Toggle checked={view.zoomEnabled} label={page_word("save.zoomEffect")} disabled={saving} onChange={(on) => setter(setGuideZoom(on))} />
          <span>{page_word("save.zoomEffect")}</span>
          <Hint label={page_word("save.zoomEffect")}>{page_word("save.zoomHint")}</Hint>
        </span>
      </div>
      {!editing && <PlaceChooser places={places} place={place} disabled={saving} onChange={setPlace} />}
      {failure && (
        <p class="qm-save__failure" role="alert">
          {failure}
        </p>
      )}
      {chooser.state === "loading" && (
        <p class="qm-save__loading">
          <Spinner />
          {page_word("save.loadingGuides")}
        </p>
      )}
      {chooser.state === "open" && (
        <div class="qm-save__chooser" role="group" aria-label={page_word("save.addToGuide")}>
          <p class="qm-save__line">{view.steps === 1 ? page_word("save.appendOne") : page_word("save.appendMany", { count: view.steps })}</p>
          {chooser.guides.length > 0 && (
            <input
              type="search"
              class="qm-field"
              placeholder={page_word("save.searchGuides")}
              aria-label={page_word("save.searchGuides")}
              value={chooser.query}
              onInput={(e) => setChooser({ ...chooser, query: e.currentTarget.value })}
            />
          )}
          {(() => {
            if (chooser.guides.length === 0) return <p class="qm-save__empty">{page_word("save.noGuides")}</p>;
            const rows = shownGuides(chooser.guides, chooser.query);
            if (rows.length === 0) return <p class="qm-save__empty">{page_word("save.noMatch")}</p>;
            return (
              <ul class="qm-save__guides" role="listbox" aria-label={page_word("save.addToGuide")}>
                {rows.map((g) => (
                  <li
                    key={`${g.library}/${g.id}`}
                    role="option"
                    tabIndex={0}
                    aria-selected={chooser.chosen === g.id}
                    class={chooser.chosen === g.id ? "qm-save__guide qm-save__guide--on" : "qm-save__guide"}
                    onClick={() => setChooser({ ...chooser, chosen: g.id })}
                    onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && setChooser({ ...chooser, chosen: g.id })}
                    onDblClick={() => !blurring && save(g)}
                  >
                    {g.cover && <img class="qm-save__cover" src={g.cover} alt="" />}
                    <span class="qm-save__guide-words">
                      <span class="qm-save__guide-title">{g.title}</span>
                      <span class="qm-save__guide-line">
                        {page_counted_word("common.steps", g.steps)} · {when(g.savedAt)}
                        {fromSeveral ? ` · ${nameOf(g.library)}` : ""}
                      </span>
                    </span>
                  </li>
                ))}
              </ul>
            );
          })()}
          <div class="qm-save__row">
            <Button onClick={() => setChooser({ state: "closed" })}>{page_word("common.cancel")}</Button>
            <Button
              variant="primary"
              disabled={chooser.chosen === null || blurring || saving}
              onClick={() => {
                const g = chooser.guides.find((x) => x.id === chooser.chosen);
                if (g) save(g);
              }}
            >
              {page_word("save.add")}
            </Button>
          </div>
        </div>
      )}
      <div class="qm-save__row qm-save__actions">
        {!editing && !open && (
          <Button disabled={saving} onClick={openChooser}>
            <icons.listPlus />
            {page_word("save.addToGuide")}
          </Button>
        )}
        <Button variant="primary" disabled={saving || blurring} onClick={() => save(null)}>
          {page_word(saving ? "save.saving" : editing ? "save.saveChanges" : "save.save")}
        </Button>
      </div>
    </footer>
  );
}
