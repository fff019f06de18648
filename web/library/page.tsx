// The Library window: the libraries and their collections in the sidebar,
// the search field, and the guides of the selection as cards, grouped by
// the sort choice, with the actions on one chosen guide or several and the
// import and translation dialogs. View shows a guide in the Viewer.

import "./library.css";

import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { dropWhenHeld, setPageTitle } from "../bridge";
import {
  type Library,
  type LibraryView,
  addCollection,
  cancelImport,
  deleteCollection,
  deleteGuide,
  duplicateGuide,
  exportGuides,
  libraryGuides,
  libraryServer,
  librariesView,
  onLibraryImport,
  onLibraryServer,
  openedImport,
  readImport,
  renameCollection,
  setGuideCollection,
  syncLibrary,
} from "../commands/app";
import { followLibraries } from "../commands/app-helpers";
import { openSettings } from "../commands/recorder";
import { useTrayShown } from "../shared/tray";
import { Button, EmptyState, clearedOnAction } from "../kit";
import type { Place } from "../shared/place-chooser";
import { ExportDialog } from "./export/dialog";
import { CardMenu, CollectionField, ConfirmDialog, DeleteDialog, type Problem, ProblemLine, RenameField } from "./actions";
import { BulkMenu, DetailsStrip, NewCollectionDialog, eachInTurn, failedLine } from "./bulk";
import { ExportedDialog, type WrittenExport, exportRefusalText } from "./exported";
import { ImportDialog, type ImportView, firstPlace, readRefusalText } from "./import-dialog";
import { type TranslateEnd, TranslateDialog } from "./translate-dialog";
import { ReachLine } from "../shared/server-reach";
import { CardFaces, Groups } from "./cards";
import { page_counted_word, page_word } from "../words";
import {
  type GuideEntry,
  type SearchHit,
  type Selection,
  type SortChoice,
  collectionsOf,
  groupGuides,
  keptSelection,
  keyOf,
  libraryName,
  offersLanguageSort,
  sameGuides,
  selectedGuides,
} from "./model";
import { SearchField, useSearch } from "./search";
import { type ServerStanding, libraryDot, readServer, serverStanding } from "./server-standing";

// The dialogs that act on chosen guides, and the import dialog.
type Dialog =
  | { kind: "deleteSeveral"; guides: GuideEntry[] }
  | { kind: "newCollection"; guides: GuideEntry[] }
  | { kind: "translate"; guides: GuideEntry[] }
  | { kind: "import"; view: ImportView; start: Place }
  | { kind: "exported"; written: WrittenExport };

// The guide list and the libraries' view as first read. The page's script
// asks for them as it starts, so that the program lists while the page
// draws its frame; without them the page asks once it is drawn.
export interface FirstLists {
  guides: Promise<unknown>;
  views: Promise<LibraryView[]>;
}

export function askFirstLists(): FirstLists {
  const first = { guides: libraryGuides(), views: librariesView() };
  // A refusal is met when the page takes them.
  first.guides.catch(() => {});
  first.views.catch(() => {});
  return first;
}

export function LibraryPage({ first }: { first?: FirstLists }) {
  const withTray = useTrayShown();
  // The window table names the window in English; the page names it in the user's language.
  useEffect(() => setPageTitle(page_word("vorselHome.library")), []);
  const [guides, setGuides] = useState<GuideEntry[] | null>(null);
  // While the window is put away it draws no card, so that their pictures
  // are let go; it keeps the guide list, a few bytes a guide, so that the
  // window shown again draws its cards at once while the list is read
  // afresh.
  const [putAway, setPutAway] = useState(false);
  useEffect(() => {
    const follow = () => setPutAway(document.visibilityState === "hidden");
    document.addEventListener("visibilitychange", follow);
    return () => document.removeEventListener("visibilitychange", follow);
  }, []);
  const [views, setViews] = useState<LibraryView[] | null>(null);
  const [server, setServer] = useState<ServerStanding | null>(null);
  const [selection, setSelection] = useState<Selection>({ kind: "all" });
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const [sort, setSort] = useState<SortChoice>("collection");
  const [problem, setProblem] = useState<Problem | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<GuideEntry | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  // A dialog's action or a bulk run is under way.
  const [busy, setBusy] = useState(false);
  const [selectMode, setSelectMode] = useState(false);
  const [exporting, setExporting] = useState<GuideEntry | null>(null);

  // The guides and the views together; a failed guide list keeps the one shown.
  const firstLists = useRef(first);
  const readBoth = async () => {
    const asked = firstLists.current;
    firstLists.current = undefined;
    const [listed, read] = await Promise.all([
      ((asked?.guides ?? libraryGuides()) as Promise<GuideEntry[]>).catch(() => null),
      asked?.views ?? librariesView(),
    ]);
    if (Array.isArray(listed)) setGuides((kept) => (kept && sameGuides(kept, listed) ? kept : listed));
    else setGuides((kept) => kept ?? []);
    return read;
  };
  useEffect(() => followLibraries((v) => setViews(v), { onVisible: true, read: readBoth }), []);
  // After a change of collections the lists are read before the selection
  // follows the change, so that it is not taken for a vanished one.
  const reloadThenSelect = async (next: Selection) => {
    try {
      setViews(await readBoth());
    } catch {
      // The next change notice reads them again.
    }
    setSelection(next);
  };
  const [naming, setNaming] = useState<{ library: Library; from: string | null } | null>(null);
  const [deletingCollection, setDeletingCollection] = useState<{ library: Library; name: string } | null>(null);
  const [collectionMenu, setCollectionMenu] = useState<{ library: Library; name: string } | null>(null);
  const finishNaming = (text: string | null) => {
    const asked = naming;
    setNaming(null);
    if (!asked || text === null) return;
    if (asked.from === null) {
      addCollection(asked.library, text).then(
        (made) => reloadThenSelect({ kind: "collection", library: asked.library, name: made }),
        () => setProblem({ text: page_word("vorselLibrary.collectionNotMade"), review: false }),
      );
    } else if (text !== asked.from) {
      const from = asked.from;
      const wasSelected = current.kind === "collection" && current.library === asked.library && current.name === from;
      renameCollection(asked.library, from, text).then(
        () => reloadThenSelect(wasSelected ? { kind: "collection", library: asked.library, name: text } : current),
        () => setProblem({ text: page_word("vorselLibrary.collectionNotRenamed"), review: false }),
      );
    }
  };
  const removeCollection = () => {
    const asked = deletingCollection;
    setDeletingCollection(null);
    if (!asked) return;
    const wasSelected = current.kind === "collection" && current.library === asked.library && current.name === asked.name;
    deleteCollection(asked.library, asked.name).then(
      () => reloadThenSelect(wasSelected ? { kind: "library", library: asked.library } : current),
      () => setProblem({ text: page_word("vorselLibrary.collectionNotDeleted"), review: false }),
    );
  };
  // The server sync runs now at start and whenever the window comes back.
  useEffect(() => {
    const sync = () => void syncLibrary().catch(() => {});
    const onVisible = () => {
      if (document.visibilityState === "visible") sync();
    };
    sync();
    window.addEventListener("focus", sync);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", sync);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);
  useEffect(() => {
    const read = () => void libraryServer().then((v) => setServer(readServer(v)), () => {});
    read();
    return dropWhenHeld(onLibraryServer(read));
  }, []);
  // A guide file the program was handed opens the import dialog.
  const showImport = (answer: unknown) => {
    if (!answer || typeof answer !== "object") return;
    const held = answer as { kind?: string; view?: ImportView; why?: unknown };
    if (held.kind === "read" && held.view) openImport(held.view);
    else if (held.kind === "refused") setProblem({ text: readRefusalText(held.why), review: false });
  };
  useEffect(() => {
    const read = () => void openedImport().then(showImport, () => {});
    read();
    return dropWhenHeld(onLibraryImport(read));
  }, []);

  const shown = useMemo(() => (views ?? []).filter((v) => v.on), [views]);
  const all = useMemo(() => guides ?? [], [guides]);
  // What the sidebar shows of each library: its count and its collections.
  // Worked out again only when the list or the libraries change, not on
  // every state change of the page: a library may hold thousands of guides.
  const sidebar = useMemo(() => {
    const count = new Map<Library, number>();
    for (const g of all) count.set(g.library, (count.get(g.library) ?? 0) + 1);
    const collections = new Map<Library, string[]>(shown.map((v) => [v.library, collectionsOf(v.library, v, all)]));
    return { count, collections, total: shown.reduce((n, v) => n + (count.get(v.library) ?? 0), 0) };
  }, [all, shown]);
  const collectionsIn = (library: Library) => sidebar.collections.get(library) ?? collectionsOf(library, viewOf(library), all);
  const current = useMemo(() => keptSelection(selection, shown, all), [selection, shown, all]);
  useEffect(() => {
    if (current !== selection) setSelection(current);
  }, [current, selection]);

  const search = useSearch(guides);
  const searching = search.query !== "";
  const selectionKey = JSON.stringify(current);
  const inSelection = useMemo(() => selectedGuides(all, shown, current), [all, shown, selectionKey]);
  const listed = useMemo(
    () => (search.hits ? inSelection.filter((g) => search.hits!.has(keyOf(g))) : searching ? [] : inSelection),
    [inSelection, search.hits, searching],
  );
  const view = current.kind === "all" ? null : shown.find((v) => v.library === current.library);
  const away = view?.away ?? false;

  const choose = (next: Selection) => {
    if (next.kind === "library" && current.kind === "library" && current.library === next.library) {
      // Clicking the selected library again folds its collections.
      const changed = new Set(folded);
      if (changed.has(next.library)) changed.delete(next.library);
      else changed.add(next.library);
      setFolded(changed);
      return;
    }
    setSelection(next);
  };

  const empty = emptyState(views, guides, shown, away, inSelection, current, searching, search.hits, listed, withTray);
  const languageOffered = useMemo(() => offersLanguageSort(inSelection), [inSelection]);
  const groups = useMemo(
    () =>
      groupGuides(listed, sort === "language" && !languageOffered ? "collection" : sort, {
        searching,
        inCollection: current.kind === "collection",
      }),
    [listed, sort, languageOffered, searching, current.kind],
  );
  // The cards' keys in shown order, made when first needed (a range or
  // Ctrl+A), not with every list.
  const orderOf = useMemo(() => {
    let made: string[] | null = null;
    return () => (made ??= groups.flatMap((g) => g.guides.map(keyOf)));
  }, [groups]);

  // The chosen cards: cleared when the query or the sidebar's selection
  // changes; cards no longer shown drop out.
  const [chosenKeys, setChosen] = useState<ReadonlySet<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  useEffect(() => {
    setChosen(new Set());
    setAnchor(null);
  }, [search.query, selectionKey]);
  const chosen: ReadonlySet<string> = chosenKeys.size === 0 ? chosenKeys : new Set(orderOf().filter((k) => chosenKeys.has(k)));
  const anyChosen = chosen.size > 0;
  const byKey = useMemo(() => (anyChosen ? new Map(listed.map((g) => [keyOf(g), g])) : null), [listed, anyChosen]);
  // In shown order.
  const chosenGuides = byKey ? [...chosen].map((k) => byKey.get(k)!) : [];
  const selecting = selectMode || chosen.size >= 2;
  const endSelection = () => {
    setChosen(new Set());
    setSelectMode(false);
  };

  // Each opening of the window starts afresh: as it is put away, the
  // selection, the sort choice and the query are let go, with the chosen
  // cards; the guide list is kept to be drawn at once.
  const [opening, setOpening] = useState(0);
  useEffect(() => {
    if (!putAway) return;
    setSelection({ kind: "all" });
    setSort("collection");
    search.ask("");
    setOpening((n) => n + 1);
    setAnchor(null);
    endSelection();
  }, [putAway]);

  // The import dialog starts on the sidebar's place.
  const placeFacts = useRef({ views, current });
  placeFacts.current = { views, current };
  function openImport(view: ImportView) {
    const { views: known, current: at } = placeFacts.current;
    const selected = at.kind === "all" ? { library: null, collection: null } : { library: at.library, collection: at.kind === "collection" ? at.name : null };
    setDialog({ kind: "import", view, start: firstPlace(view, known ?? [], selected) });
  }
  const importFile = () => {
    readImport().then(
      (view) => {
        if (view) openImport(view as ImportView);
      },
      (refusal) => setProblem({ text: readRefusalText(refusal), review: false }),
    );
  };

  // One guide at a time, never two runs at once; the guides that failed are
  // named in one line, and selection mode ends.
  const running = useRef(false);
  const inTurn = async (guides: readonly GuideEntry[], act: (g: GuideEntry) => Promise<unknown>, several: string, one: string) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    const failed = await eachInTurn(guides, act);
    running.current = false;
    setBusy(false);
    setDialog(null);
    endSelection();
    if (failed.length === 0) return;
    setProblem({ text: guides.length === 1 ? page_word(one) : failedLine(several, failed), review: false });
  };
  const moveAll = (guides: readonly GuideEntry[], collection: string | null) =>
    void inTurn(
      guides.filter((g) => g.collection !== collection),
      (g) => setGuideCollection(g.library, g.id, collection),
      "vorselLibrary.someNotMoved",
      "vorselLibrary.notMoved",
    );
  const exportAll = (guides: readonly GuideEntry[]) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    exportGuides(guides)
      .then(
        (written) => {
          endSelection();
          if (written) setDialog({ kind: "exported", written: written as WrittenExport });
        },
        (refusal) => setProblem({ text: exportRefusalText(refusal, guides), review: false }),
      )
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  };
  const translated = (end: TranslateEnd) => {
    setDialog(null);
    if (end.kind === "copied") setChosen(new Set([end.key]));
    else if (end.kind === "finished") endSelection();
    else if (end.kind === "stopped") {
      endSelection();
      setProblem({ text: end.line, review: false });
    }
  };

  // Ctrl+A outside fields chooses every shown card of a reachable
  // selection; Escape lets go of what is open, in order.
  const anyDialog = deleting !== null || deletingCollection !== null || dialog !== null || exporting !== null;
  const held = menuFor !== null || collectionMenu !== null || renaming !== null || naming !== null || anyDialog;
  const keys = useRef({ orderOf, reachable: false, any: false, menu: false, importing: false, dialog: false, busy: false, selecting: false, held: false });
  keys.current = {
    orderOf,
    reachable: shown.length > 0 && !away,
    any: chosen.size > 0,
    menu: menuFor !== null || collectionMenu !== null,
    importing: dialog?.kind === "import",
    dialog: anyDialog,
    busy,
    selecting,
    held,
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      const inField = !!target?.closest?.("input, textarea, select, [contenteditable]");
      const now = keys.current;
      if (e.key.toLowerCase() === "a" && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
        if (inField || !now.reachable || now.held) return;
        e.preventDefault();
        setChosen(new Set(now.orderOf()));
      } else if (e.key === "Escape") {
        if (now.menu) {
          setMenuFor(null);
          setCollectionMenu(null);
        } else if (now.importing) {
          void cancelImport().catch(() => {});
          setDialog(null);
        } else if (now.dialog) {
          if (now.busy) return;
          setDeleting(null);
          setDeletingCollection(null);
          setDialog(null);
        } else if (!inField && (now.selecting || now.any)) {
          setChosen(new Set());
          setSelectMode(false);
        }
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
  const pick = (key: string, event: MouseEvent) => {
    const order = orderOf();
    if (event.shiftKey && anchor !== null && order.includes(anchor)) {
      const [from, to] = [order.indexOf(anchor), order.indexOf(key)].sort((a, b) => a - b);
      setChosen(new Set([...chosen, ...order.slice(from, to + 1)]));
    } else if (event.ctrlKey || event.metaKey || selecting) {
      const next = new Set(chosen);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      setChosen(next);
    } else {
      setChosen(new Set([key]));
    }
    setAnchor(key);
  };
  const viewOf = (library: Library) => shown.find((v) => v.library === library);
  const mainRef = useRef<HTMLElement>(null);
  const standingOf = (guide: GuideEntry) => serverStanding(guide, server);

  return (
    <div
      class="qm-library"
      onClickCapture={clearedOnAction(problem !== null, () => setProblem(null), ".qm-library__problem")}
      onInputCapture={() => {
        if (problem) setProblem(null);
      }}
    >
      <nav class="qm-library__side" aria-label={page_word("vorselLibrary.allGuides")}>
        <SideRow selected={current.kind === "all"} label={page_word("vorselLibrary.allGuides")} count={sidebar.total} onClick={() => setSelection({ kind: "all" })} />
        {shown.map((v) => {
          const collections = collectionsIn(v.library);
          const holdsSelection = current.kind === "collection" && current.library === v.library;
          const open = holdsSelection || naming?.library === v.library || !folded.has(v.library);
          return (
            <div class="qm-library__group" key={v.library}>
              <SideRow
                selected={current.kind === "library" && current.library === v.library}
                label={libraryName(v)}
                count={sidebar.count.get(v.library) ?? 0}
                dot={libraryDot(v, server)}
                onClick={() => choose({ kind: "library", library: v.library })}
              />
              {(open || naming?.library === v.library) &&
                collections.map((name) =>
                  naming?.library === v.library && naming.from === name ? (
                    <CollectionField key={name} initial={name} onDone={finishNaming} />
                  ) : (
                    <div
                      key={name}
                      class="qm-library__collection"
                      onContextMenu={(e) => {
                        e.preventDefault();
                        setCollectionMenu({ library: v.library, name });
                      }}
                    >
                      <SideRow
                        nested
                        selected={current.kind === "collection" && current.library === v.library && current.name === name}
                        label={name}
                        onClick={() => choose({ kind: "collection", library: v.library, name })}
                      />
                      {collectionMenu?.library === v.library && collectionMenu.name === name && (
                        <div class="qm-menu" role="menu">
                          <button type="button" role="menuitem" class="qm-menu__item" onClick={() => { setCollectionMenu(null); setNaming({ library: v.library, from: name }); }}>
                            {page_word("vorselLibrary.rename")}
                          </button>
                          <button type="button" role="menuitem" class="qm-menu__item" onClick={() => { setCollectionMenu(null); setDeletingCollection({ library: v.library, name }); }}>
                            {page_word("vorselLibrary.delete")}
                          </button>
                        </div>
                      )}
                    </div>
                  ),
                )}
              {naming?.library === v.library && naming.from === null && <CollectionField initial="" onDone={finishNaming} />}
            </div>
          );
        })}
        {shown.length > 0 && (
          <button
            type="button"
            class="qm-library__row qm-library__new"
            onClick={() => {
              const target =
                current.kind === "all" ? (shown.find((v) => !v.away)?.library ?? "local") : current.library;
              setNaming({ library: target, from: null });
            }}
          >
            {page_word("vorselLibrary.newCollection")}
          </button>
        )}
      </nav>
      <main class="qm-library__main" ref={mainRef}>
        <header class="qm-library__head">
          <h1 class="qm-library__title">{heading(current, shown, server)}</h1>
          <SearchField key={opening} onQuery={search.ask} />
          <Button onClick={importFile}>{page_word("vorselLibrary.importFile")}</Button>
          {!empty && listed.length > 0 && (
            <Button pressed={selecting} onClick={() => (selecting ? endSelection() : setSelectMode(true))}>
              {page_word(selecting ? "vorselLibrary.done" : "vorselLibrary.select")}
            </Button>
          )}
          {!empty?.hidesSort && (
            <label class="qm-library__sort">
              {page_word("vorselLibrary.sortBy")}
              <select value={sort} onChange={(e) => setSort((e.target as HTMLSelectElement).value as SortChoice)}>
                <option value="collection">{page_word("vorselLibrary.sortCollection")}</option>
                <option value="updated">{page_word("vorselLibrary.sortUpdated")}</option>
                <option value="title">{page_word("vorselLibrary.sortTitle")}</option>
                {languageOffered && <option value="language">{page_word("vorselLibrary.sortLanguage")}</option>}
              </select>
            </label>
          )}
        </header>
        {search.hits && (
          <p class="qm-library__count" role="status">
            {page_counted_word("vorselLibrary.guidesMatch", listed.length, { query: search.query })}
          </p>
        )}
        {problem && <ProblemLine problem={problem} onDismiss={() => setProblem(null)} />}
        {anyDialog && <div class="qm-library__veil" />}
        {exporting && <ExportDialog key={keyOf(exporting)} target={exporting} onClose={() => setExporting(null)} />}
        {deleting && <DeleteDialog guide={deleting} onDone={() => setDeleting(null)} onProblem={setProblem} />}
        {dialog?.kind === "deleteSeveral" && (
          <ConfirmDialog
            title={page_word("vorselLibrary.deleteSeveral", { count: dialog.guides.length })}
            line={page_word("vorselLibrary.deleteLine")}
            confirm={page_word("vorselLibrary.deletePermanently")}
            keep={page_word("vorselLibrary.keepThem")}
            busy={busy}
            onConfirm={() => void inTurn(dialog.guides, (g) => deleteGuide(g.library, g.id), "vorselLibrary.someNotDeleted", "vorselLibrary.notDeleted")}
            onCancel={() => setDialog(null)}
          />
        )}
        {dialog?.kind === "newCollection" && (
          <NewCollectionDialog onCreate={(name) => moveAll(dialog.guides, name)} onCancel={() => setDialog(null)} />
        )}
        {dialog?.kind === "translate" && <TranslateDialog guides={dialog.guides} onRunning={setBusy} onEnd={translated} />}
        {dialog?.kind === "import" && (
          <ImportDialog
            view={dialog.view}
            views={shown}
            start={dialog.start}
            onDone={(line) => {
              setDialog(null);
              if (line) setProblem({ text: line, review: false });
            }}
          />
        )}
        {dialog?.kind === "exported" && <ExportedDialog written={dialog.written} onClose={() => setDialog(null)} />}
        {deletingCollection && (
          <ConfirmDialog
            title={page_word("vorselLibrary.deleteOne", { title: deletingCollection.name })}
            line={page_word("vorselLibrary.collectionLine")}
            confirm={page_word("vorselLibrary.deleteCollection")}
            onConfirm={removeCollection}
            onCancel={() => setDeletingCollection(null)}
          />
        )}
        {guides === null && <CardFaces />}
        {putAway ? null : empty ? (
          <EmptyState title={empty.title} hint={empty.hint} action={empty.action} />
        ) : (
          <Groups
            // Another selection, or the search's list in place of the whole
            // one, is another list: nothing of the last one fades.
            key={`${selectionKey}${searching ? ":search" : ""}`}
            groups={groups}
            scroller={() => mainRef.current}
            hits={search.hits}
            standing={standingOf}
            chosen={chosen}
            selecting={selecting}
            onPick={pick}
            onClear={() => setChosen(new Set())}
            card={(g) => ({
              menu:
                menuFor === keyOf(g) && chosen.size >= 2 && chosen.has(keyOf(g)) ? (
                  <BulkMenu
                    guides={chosenGuides}
                    collections={collectionsIn(g.library)}
                    libraryName={libraryName(viewOf(g.library) ?? { library: g.library })}
                    onClose={() => setMenuFor(null)}
                    onMove={(collection) => moveAll(chosenGuides, collection)}
                    onNewCollection={() => setDialog({ kind: "newCollection", guides: chosenGuides })}
                    onDuplicate={() =>
                      void inTurn(chosenGuides, (x) => duplicateGuide(x.library, x.id), "vorselLibrary.someNotDuplicated", "vorselLibrary.notDuplicated")
                    }
                    onTranslate={() => setDialog({ kind: "translate", guides: chosenGuides })}
                    onExport={() => exportAll(chosenGuides)}
                    onDelete={() => setDialog({ kind: "deleteSeveral", guides: chosenGuides })}
                  />
                ) : menuFor === keyOf(g) ? (
                  <CardMenu
                    guide={g}
                    collections={collectionsIn(g.library)}
                    libraryName={libraryName(shown.find((v) => v.library === g.library) ?? { library: g.library })}
                    onClose={() => setMenuFor(null)}
                    onRename={() => setRenaming(keyOf(g))}
                    onDelete={() => setDeleting(g)}
                    onNewCollection={() => setDialog({ kind: "newCollection", guides: [g] })}
                    onTranslate={() => setDialog({ kind: "translate", guides: [g] })}
                    onExport={() => setExporting(g)}
                    onChoose={(key) => setChosen(new Set([key]))}
                    onClearChoice={() => setChosen(new Set())}
                    onProblem={setProblem}
                  />
                ) : null,
              rename: renaming === keyOf(g) ? <RenameField guide={g} onDone={() => setRenaming(null)} onProblem={setProblem} /> : null,
              onMenu: () => setMenuFor(menuFor === keyOf(g) ? null : keyOf(g)),
            })}
          />
        )}
        <DetailsStrip guides={chosenGuides} standing={standingOf} />
      </main>
    </div>
  );
}

function heading(selection: Selection, shown: readonly LibraryView[], server: ServerStanding | null) {
  if (selection.kind === "all") return page_word("vorselLibrary.allGuides");
  const view = shown.find((v) => v.library === selection.library);
  const name = view ? libraryName(view) : "";
  const standing = selection.library === "server" && server ? <ReachLine reach={server.reach} class="qm-library__reach" /> : null;
  if (selection.kind === "library") return standing ? <>{name} {standing}</> : name;
  return (
    <>
      {selection.name} <span class="qm-library__of">{standing ?? name}</span>
    </>
  );
}

interface Empty {
  title: string;
  hint: string;
  action?: preact.ComponentChildren;
  hidesSort: boolean;
}

function emptyState(
  views: LibraryView[] | null,
  guides: readonly GuideEntry[] | null,
  shown: readonly LibraryView[],
  away: boolean,
  inSelection: readonly GuideEntry[],
  selection: Selection,
  searching: boolean,
  hits: Map<string, SearchHit> | null,
  listed: readonly GuideEntry[],
  withTray = true,
): Empty | null {
  if (views === null || guides === null) return null;
  if (shown.length === 0) {
    return {
      title: page_word("vorselLibrary.noLibraries"),
      hint: page_word("vorselLibrary.noLibrariesHint"),
      action: <Button onClick={() => void openSettings("library").catch(() => {})}>{page_word("vorselLibrary.openSettings")}</Button>,
      hidesSort: true,
    };
  }
  if (away) return { title: page_word("vorselLibrary.away"), hint: page_word("vorselLibrary.notConnected"), hidesSort: true };
  if (inSelection.length === 0) {
    if (selection.kind === "collection") {
      return { title: page_word("vorselLibrary.emptyCollection"), hint: page_word("vorselLibrary.emptyCollectionHint"), hidesSort: true };
    }
    const hint = page_word(withTray ? "vorselLibrary.noGuidesHint" : "vorselLibrary.noGuidesHintNoTray");
    return { title: page_word("vorselLibrary.noGuides"), hint, hidesSort: true };
  }
  if (searching && hits && listed.length === 0) {
    return { title: page_word("vorselLibrary.noMatch"), hint: page_word("vorselLibrary.tryOther"), hidesSort: false };
  }
  return null;
}

function SideRow({
  selected,
  label,
  count,
  dot,
  nested,
  onClick,
}: {
  selected: boolean;
  label: string;
  count?: number;
  dot?: preact.ComponentChildren;
  nested?: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" class={`qm-library__row${nested ? " qm-library__row--nested" : ""}`} aria-current={selected ? "true" : undefined} onClick={onClick}>
      <span class="qm-library__name">{label}</span>
      {dot}
      {count !== undefined && <span class="qm-library__n">{count}</span>}
    </button>
  );
}
