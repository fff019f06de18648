// The Library window: the libraries and their collections in the sidebar,
// the search field, and the guides of the selection as cards, grouped by
// the sort choice. View shows a guide in the Viewer.

import "./library.css";

import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { dropWhenHeld } from "../bridge";
import { useSubscription } from "../bridge/component";
import { type Library, type LibraryView, addCollection, deleteCollection, libraryGuides, libraryServer, librariesView, onLibraryServer, presentGuide, renameCollection, searchLibrary, syncLibrary } from "../commands/app";
import { followLibraries } from "../commands/app-helpers";
import { openSettings } from "../commands/recorder";
import { Button, EmptyState } from "../kit";
import { ExportDialog } from "./export/dialog";
import { CardMenu, CollectionField, ConfirmDialog, DeleteDialog, type Problem, ProblemLine, RenameField } from "./actions";
import { ReachDotMark, ReachLine } from "../shared/server-reach";
import { page_counted_word, page_word } from "../words";
import {
  type Group,
  type GuideEntry,
  type SearchHit,
  type Selection,
  type SortChoice,
  collectionsOf,
  dayAndTime,
  groupGuides,
  keptSelection,
  keyOf,
  libraryName,
  offersLanguageSort,
  selectedGuides,
} from "./model";

export const SEARCH_DELAY_MS = 150;

interface ServerStanding {
  reach: string;
  waiting: string[];
  keptHere: string[];
}

function readServer(value: unknown): ServerStanding | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Partial<ServerStanding>;
  return { reach: String(v.reach ?? "unknown"), waiting: v.waiting ?? [], keptHere: v.keptHere ?? [] };
}

// The search in force: its trimmed query and, once answered, the hits by key.
interface Search {
  query: string;
  hits: Map<string, SearchHit> | null;
}

function useSearch(text: string, guides: readonly GuideEntry[] | null): Search {
  const query = text.trim();
  const [hits, setHits] = useState<{ query: string; hits: Map<string, SearchHit> } | null>(null);
  const latest = useRef("");
  useEffect(() => {
    latest.current = query;
    if (query === "") {
      setHits(null);
      return;
    }
    const timer = setTimeout(() => {
      const record = (list: SearchHit[]) => {
        // An answer to an older query is dropped.
        if (latest.current !== query) return;
        setHits({ query, hits: new Map(list.map((h) => [keyOf(h), h])) });
      };
      (searchLibrary(query) as Promise<SearchHit[]>).then(
        (list) => record(Array.isArray(list) ? list : []),
        () => record([]),
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, guides]);
  return { query, hits: query !== "" && hits?.query === query ? hits.hits : null };
}

export function LibraryPage() {
  const [guides, setGuides] = useState<GuideEntry[] | null>(null);
  const [views, setViews] = useState<LibraryView[] | null>(null);
  const [server, setServer] = useState<ServerStanding | null>(null);
  const [selection, setSelection] = useState<Selection>({ kind: "all" });
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const [sort, setSort] = useState<SortChoice>("collection");
  const [text, setText] = useState("");
  const [problem, setProblem] = useState<Problem | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<GuideEntry | null>(null);
  const [exporting, setExporting] = useState<GuideEntry | null>(null);

  // The guides and the views together; a failed guide list keeps the one shown.
  const readBoth = async () => {
    const [listed, read] = await Promise.all([(libraryGuides() as Promise<GuideEntry[]>).catch(() => null), librariesView()]);
    if (Array.isArray(listed)) setGuides(listed);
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

  const shown = useMemo(() => (views ?? []).filter((v) => v.on), [views]);
  const all = guides ?? [];
  const current = keptSelection(selection, shown, all);
  useEffect(() => {
    if (current !== selection) setSelection(current);
  }, [current, selection]);

  const search = useSearch(text, guides);
  const searching = search.query !== "";
  const inSelection = selectedGuides(all, shown, current);
  const listed = search.hits ? inSelection.filter((g) => search.hits!.has(keyOf(g))) : searching ? [] : inSelection;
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

  const empty = emptyState(views, shown, away, inSelection, current, searching, search.hits, listed);
  const languageOffered = offersLanguageSort(inSelection);
  const groups = groupGuides(listed, sort === "language" && !languageOffered ? "collection" : sort, {
    searching,
    inCollection: current.kind === "collection",
  });
  const order = groups.flatMap((g) => g.guides.map(keyOf));

  // The chosen cards: cleared when the query or the sidebar's selection
  // changes; cards no longer shown drop out.
  const [chosenKeys, setChosen] = useState<ReadonlySet<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const selectionKey = JSON.stringify(current);
  useEffect(() => {
    setChosen(new Set());
    setAnchor(null);
  }, [search.query, selectionKey]);
  const chosen = new Set(order.filter((k) => chosenKeys.has(k)));
  // Ctrl+A outside fields chooses every shown card of a reachable
  // selection; Escape lets the choice go.
  const held = menuFor !== null || collectionMenu !== null || renaming !== null || naming !== null || deleting !== null || deletingCollection !== null || exporting !== null;
  const keys = useRef({ order, reachable: false, any: false, menu: false, dialog: false, held: false });
  keys.current = { order, reachable: shown.length > 0 && !away, any: chosen.size > 0, menu: menuFor !== null || collectionMenu !== null, dialog: deleting !== null || deletingCollection !== null || exporting !== null, held };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      const inField = !!target?.closest?.("input, textarea, select, [contenteditable]");
      if (e.key.toLowerCase() === "a" && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
        if (inField || !keys.current.reachable || keys.current.held) return;
        e.preventDefault();
        setChosen(new Set(keys.current.order));
      } else if (e.key === "Escape") {
        // The menu first, then a dialog, then the choice.
        if (keys.current.menu) {
          setMenuFor(null);
          setCollectionMenu(null);
        } else if (keys.current.dialog) {
          setDeleting(null);
          setDeletingCollection(null);
        }
        else if (!inField && keys.current.any) setChosen(new Set());
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
  const pick = (key: string, event: MouseEvent) => {
    if (event.shiftKey && anchor !== null && order.includes(anchor)) {
      const [from, to] = [order.indexOf(anchor), order.indexOf(key)].sort((a, b) => a - b);
      setChosen(new Set([...chosen, ...order.slice(from, to + 1)]));
    } else if (event.ctrlKey || event.metaKey) {
      const next = new Set(chosen);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      setChosen(next);
    } else {
      setChosen(new Set([key]));
    }
    setAnchor(key);
  };

  return (
    <div class="qm-library">
      <nav class="qm-library__side" aria-label={page_word("vorselLibrary.allGuides")}>
        <SideRow selected={current.kind === "all"} label={page_word("vorselLibrary.allGuides")} count={all.filter((g) => shown.some((v) => v.library === g.library)).length} onClick={() => setSelection({ kind: "all" })} />
        {shown.map((v) => {
          const collections = collectionsOf(v.library, v, all);
          const holdsSelection = current.kind === "collection" && current.library === v.library;
          const open = holdsSelection || naming?.library === v.library || !folded.has(v.library);
          return (
            <div class="qm-library__group" key={v.library}>
              <SideRow
                selected={current.kind === "library" && current.library === v.library}
                label={libraryName(v)}
                count={all.filter((g) => g.library === v.library).length}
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
      <main class="qm-library__main">
        <header class="qm-library__head">
          <h1 class="qm-library__title">{heading(current, shown, server)}</h1>
          <input
            class="qm-library__search"
            type="search"
            aria-label={page_word("vorselLibrary.search")}
            placeholder={page_word("vorselLibrary.search")}
            value={text}
            onInput={(e) => setText((e.target as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                setText("");
              }
            }}
          />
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
        {exporting && <ExportDialog key={keyOf(exporting)} target={exporting} onClose={() => setExporting(null)} />}
        {deleting && <DeleteDialog guide={deleting} onDone={() => setDeleting(null)} onProblem={setProblem} />}
        {deletingCollection && (
          <ConfirmDialog
            title={page_word("vorselLibrary.deleteOne", { title: deletingCollection.name })}
            line={page_word("vorselLibrary.collectionLine")}
            confirm={page_word("vorselLibrary.deleteCollection")}
            onConfirm={removeCollection}
            onCancel={() => setDeletingCollection(null)}
          />
        )}
        {empty ? (
          <EmptyState title={empty.title} hint={empty.hint} action={empty.action} />
        ) : (
          <Groups
            groups={groups}
            hits={search.hits}
            server={server}
            chosen={chosen}
            onPick={pick}
            onClear={() => setChosen(new Set())}
            card={(g) => ({
              menu:
                menuFor === keyOf(g) ? (
                  <CardMenu
                    guide={g}
                    collections={collectionsOf(g.library, shown.find((v) => v.library === g.library), all)}
                    libraryName={libraryName(shown.find((v) => v.library === g.library) ?? { library: g.library })}
                    onClose={() => setMenuFor(null)}
                    onRename={() => setRenaming(keyOf(g))}
                    onDelete={() => setDeleting(g)}
                    onExport={() => setExporting(g)}
                    onChoose={(key) => setChosen(new Set([key]))}
                    onProblem={setProblem}
                  />
                ) : null,
              rename: renaming === keyOf(g) ? <RenameField guide={g} onDone={() => setRenaming(null)} onProblem={setProblem} /> : null,
              onMenu: () => setMenuFor(menuFor === keyOf(g) ? null : keyOf(g)),
            })}
          />
        )}
      </main>
    </div>
  );
}

function libraryDot(view: LibraryView, server: ServerStanding | null) {
  if (view.away) return <ReachDotMark dot="warn" label={page_word("vorselLibrary.notConnected")} />;
  if (view.library === "server" && server) return <ReachDotMark dot={reachDot(server.reach)} />;
  return null;
}

function reachDot(reach: string) {
  return reach === "inStep" ? "ok" : reach === "unknown" ? "wait" : "warn";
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
  shown: readonly LibraryView[],
  away: boolean,
  inSelection: readonly GuideEntry[],
  selection: Selection,
  searching: boolean,
  hits: Map<string, SearchHit> | null,
  listed: readonly GuideEntry[],
): Empty | null {
  if (views === null) return null;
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
    return { title: page_word("vorselLibrary.noGuides"), hint: page_word("vorselLibrary.noGuidesHint"), hidesSort: true };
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

function Groups({
  groups,
  hits,
  server,
  chosen,
  onPick,
  onClear,
  card,
}: {
  groups: Group[];
  card: (guide: GuideEntry) => CardParts;
  hits: Map<string, SearchHit> | null;
  server: ServerStanding | null;
  chosen: ReadonlySet<string>;
  onPick: (key: string, event: MouseEvent) => void;
  onClear: () => void;
}) {
  return (
    <div
      class="qm-library__groups"
      onClick={(e) => {
        // A click on empty space clears the choice.
        if (!(e.target as Element).closest(".qm-card")) onClear();
      }}
    >
      {groups.map((group) => (
        <section class="qm-library__section" key={group.name ?? ""} aria-label={group.name ?? undefined}>
          {group.name !== null && <h2 class="qm-library__group-name">{group.name}</h2>}
          <ul class="qm-library__cards">
            {group.guides.map((g) => (
              <Card key={keyOf(g)} guide={g} hit={hits?.get(keyOf(g)) ?? null} server={server} chosen={chosen.has(keyOf(g))} onPick={onPick} parts={card(g)} />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

interface CardParts {
  menu: preact.ComponentChildren;
  rename: preact.ComponentChildren;
  onMenu: () => void;
}

function Card({
  guide,
  hit,
  server,
  chosen,
  onPick,
  parts,
}: {
  parts: CardParts;
  guide: GuideEntry;
  hit: SearchHit | null;
  server: ServerStanding | null;
  chosen: boolean;
  onPick: (key: string, event: MouseEvent) => void;
}) {
  const title = guide.unreadable ? page_word("vorselLibrary.unreadable") : guide.title;
  const meta = hit?.step
    ? page_word("vorselLibrary.stepHit", { number: hit.step.number, title: hit.step.title })
    : `${page_counted_word("vorselLibrary.steps", guide.steps)} · ${dayAndTime(guide.savedAt)}`;
  const standing =
    guide.library === "server" && server
      ? server.waiting.includes(guide.id)
        ? page_word("vorselLibrary.waitingToPublish")
        : server.keptHere.includes(guide.id)
          ? page_word("vorselLibrary.keptHere")
          : null
      : null;
  return (
    <li
      class={`qm-card${chosen ? " qm-card--chosen" : ""}`}
      data-key={keyOf(guide)}
      aria-selected={chosen}
      onClick={(e) => {
        if ((e.target as Element).closest("button")) return;
        onPick(keyOf(guide), e);
      }}
      onDblClick={(e) => {
        if (guide.unreadable || (e.target as Element).closest("button")) return;
        void presentGuide(guide.library, guide.id).catch(() => {});
      }}
    >
      <div class="qm-card__cover">{guide.cover && <img src={guide.cover} alt="" loading="lazy" />}</div>
      {guide.translation && (
        <span class="qm-card__badge" title={page_word("vorselLibrary.translated", { language: guide.translation.language, from: guide.translation.from })}>
          {guide.translation.language}
        </span>
      )}
      {parts.rename ?? <h3 class="qm-card__title">{title}</h3>}
      <p class="qm-card__meta">
        {meta}
        {standing && <span class="qm-card__standing"> · {standing}</span>}
      </p>
      {!guide.unreadable && (
        <Button size="sm" label={`${page_word("vorselLibrary.view")} ${title}`} onClick={() => void presentGuide(guide.library, guide.id).catch(() => {})}>
          {page_word("vorselLibrary.view")}
        </Button>
      )}
      <Button size="sm" variant="ghost" label={page_word("vorselLibrary.actions", { title })} onClick={parts.onMenu}>
        ⋯
      </Button>
      {parts.menu}
    </li>
  );
}
