// The Library window's rules that need no page: names, collections, which
// guides a selection shows, how they are grouped and sorted, and how days
// and times read.

import type { Library, LibraryView } from "../commands/app";
import type { LibraryGuideEntry } from "../main/records";
import { page_language, page_word } from "../words";

// A guide as the library lists it.
export type GuideEntry = LibraryGuideEntry;

export interface SearchHit {
  library: Library;
  id: string;
  step: { number: number; title: string } | null;
}

export type Selection = { kind: "all" } | { kind: "library"; library: Library } | { kind: "collection"; library: Library; name: string };

export type SortChoice = "collection" | "updated" | "title" | "language";

export interface Group {
  // None for the one flat group.
  name: string | null;
  guides: GuideEntry[];
}

export const keyOf = (guide: Pick<GuideEntry, "library" | "id">): string => `${guide.library}:${guide.id}`;

const collator = new Intl.Collator(page_language);
export const byLocale = (a: string, b: string): number => collator.compare(a, b);

export function libraryName(view: Pick<LibraryView, "library"> & { name?: unknown }): string {
  if (view.library === "local") return page_word("vorselLibrary.local");
  if (typeof view.name === "string" && view.name !== "") return view.name;
  return page_word(view.library === "folder" ? "vorselLibrary.folder" : "vorselLibrary.server");
}

// A library's collections: its guides' and its made ones, each once.
export function collectionsOf(library: Library, view: LibraryView | undefined, guides: readonly GuideEntry[]): string[] {
  const made = Array.isArray(view?.made) ? (view.made as unknown[]).filter((n): n is string => typeof n === "string") : [];
  const names = new Set<string>(made);
  for (const g of guides) if (g.library === library && g.collection) names.add(g.collection);
  return [...names].sort(byLocale);
}

// Whether a list read again holds the same guides as the one shown, in the
// same order: the page then keeps the one it has, and draws nothing again.
export function sameGuides(a: readonly GuideEntry[], b: readonly GuideEntry[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (
      x.library !== y.library ||
      x.id !== y.id ||
      x.title !== y.title ||
      x.steps !== y.steps ||
      x.startedAt !== y.startedAt ||
      x.savedAt !== y.savedAt ||
      x.cover !== y.cover ||
      x.unreadable !== y.unreadable ||
      x.collection !== y.collection ||
      x.runsHere !== y.runsHere ||
      x.translation?.language !== y.translation?.language ||
      x.translation?.from !== y.translation?.from
    )
      return false;
  }
  return true;
}

// The selection that still stands once the libraries or guides changed.
export function keptSelection(selection: Selection, shown: readonly LibraryView[], guides: readonly GuideEntry[]): Selection {
  if (selection.kind === "all") return selection;
  const view = shown.find((v) => v.library === selection.library);
  if (!view) return { kind: "all" };
  if (selection.kind === "collection" && !collectionsOf(selection.library, view, guides).includes(selection.name)) {
    return { kind: "library", library: selection.library };
  }
  return selection;
}

export function selectedGuides(guides: readonly GuideEntry[], shown: readonly LibraryView[], selection: Selection): GuideEntry[] {
  const on = new Set(shown.map((v) => v.library));
  return guides.filter((g) => {
    if (!on.has(g.library)) return false;
    if (selection.kind === "all") return true;
    if (g.library !== selection.library) return false;
    return selection.kind === "library" || g.collection === selection.name;
  });
}

const newestFirst = (a: GuideEntry, b: GuideEntry): number => b.savedAt - a.savedAt;

// Sorted in place; a list in order already, as one library's list comes,
// costs one look at each neighbour.
function sortedBy(list: GuideEntry[], order: (a: GuideEntry, b: GuideEntry) => number): GuideEntry[] {
  for (let i = 1; i < list.length; i++) if (order(list[i - 1], list[i]) > 0) return list.sort(order);
  return list;
}
const byTitle = (a: GuideEntry, b: GuideEntry): number => byLocale(a.title, b.title);

// Whether the guides carry more than one language, untranslated ones
// counting as one.
export function offersLanguageSort(guides: readonly GuideEntry[]): boolean {
  return new Set(guides.map((g) => g.translation?.language ?? "")).size > 1;
}

// The groups of one section. Searching, or inside a collection, gives one
// flat group (the language sort still groups inside a collection).
export function groupGuides(
  guides: readonly GuideEntry[],
  sort: SortChoice,
  context: { searching: boolean; inCollection: boolean },
): Group[] {
  const list = [...guides];
  const flat = (order: (a: GuideEntry, b: GuideEntry) => number): Group[] => [{ name: null, guides: sortedBy(list, order) }];
  if (sort === "title") return flat(byTitle);
  if (sort === "updated" || context.searching) return flat(newestFirst);
  if (sort === "language" && offersLanguageSort(list)) {
    const untranslated = list.filter((g) => !g.translation).sort(newestFirst);
    const languages = [...new Set(list.flatMap((g) => (g.translation ? [g.translation.language] : [])))].sort(byLocale);
    const groups: Group[] = [];
    if (untranslated.length) groups.push({ name: page_word("vorselLibrary.notTranslated"), guides: untranslated });
    for (const language of languages) {
      groups.push({ name: language, guides: list.filter((g) => g.translation?.language === language).sort(newestFirst) });
    }
    return groups;
  }
  if (context.inCollection) return flat(newestFirst);
  // One pass puts each guide in its collection's group.
  const byCollection = new Map<string, GuideEntry[]>();
  const loose: GuideEntry[] = [];
  for (const g of list) {
    if (!g.collection) loose.push(g);
    else {
      const group = byCollection.get(g.collection);
      if (group) group.push(g);
      else byCollection.set(g.collection, [g]);
    }
  }
  if (byCollection.size === 0) return flat(newestFirst);
  const groups: Group[] = [...byCollection.keys()].sort(byLocale).map((name) => ({ name, guides: sortedBy(byCollection.get(name)!, newestFirst) }));
  if (loose.length) groups.push({ name: page_word("vorselLibrary.noCollection"), guides: sortedBy(loose, newestFirst) });
  return groups;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const two = (n: number): string => String(n).padStart(2, "0");

// "Today", "Yesterday" by calendar day, else the date: in English "3 Mar"
// (with the year when it is not this one), elsewhere the language's short
// date.
export function dayOf(ms: number, now: Date = new Date()): string {
  const when = new Date(ms);
  const apart = Math.round((new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime() - new Date(when.getFullYear(), when.getMonth(), when.getDate()).getTime()) / 86_400_000);
  if (apart === 0) return page_word("vorselLibrary.today");
  if (apart === 1) return page_word("vorselLibrary.yesterday");
  const otherYear = when.getFullYear() !== now.getFullYear();
  if (page_language === "en") {
    return `${when.getDate()} ${MONTHS[when.getMonth()]}${otherYear ? ` ${when.getFullYear()}` : ""}`;
  }
  return new Intl.DateTimeFormat(page_language, { day: "numeric", month: "short", ...(otherYear ? { year: "numeric" } : {}) }).format(when);
}

export const timeOf = (ms: number): string => {
  const when = new Date(ms);
  return `${two(when.getHours())}:${two(when.getMinutes())}`;
};

export const dayAndTime = (ms: number, now?: Date): string => page_word("vorselLibrary.dayTime", { day: dayOf(ms, now), time: timeOf(ms) });
