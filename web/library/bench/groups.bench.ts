// Grouping, sorting and filtering a large library for every sort choice,
// as the page does on each change of the list, the selection or the query.
// Run: npx vitest bench web/library/bench

import { bench, describe } from "vitest";

import type { LibraryView } from "../../commands/app";
import { type GuideEntry, type SortChoice, groupGuides, selectedGuides } from "../model";

const LANGUAGES = ["German", "French", "Spanish", "Italian"];

function entries(count: number): GuideEntry[] {
  return Array.from({ length: count }, (_, i) => ({
    library: i % 3 === 0 ? "folder" : "local",
    id: i.toString(16).padStart(32, "0"),
    title: `Guide ${(i * 7919) % count} about step ${i % 97}`,
    steps: (i % 30) + 1,
    startedAt: 1_700_000_000_000 + i * 60_000,
    savedAt: 1_700_000_000_000 + ((i * 104_729) % count) * 60_000,
    cover: null,
    unreadable: i % 211 === 0,
    collection: i % 4 === 0 ? null : `Collection ${i % 40}`,
    runsHere: true,
    translation: i % 5 === 0 ? { language: LANGUAGES[i % 4], from: "Original" } : null,
  }));
}

const GUIDES = entries(5000);
const VIEWS: LibraryView[] = [
  { library: "local", on: true, away: false },
  { library: "folder", on: true, away: false },
];
const HITS = new Set(GUIDES.filter((_, i) => i % 3 === 1).map((g) => `${g.library}:${g.id}`));

describe("5,000 guides", () => {
  for (const sort of ["collection", "updated", "title", "language"] as SortChoice[]) {
    bench(`all guides by ${sort}`, () => {
      groupGuides(selectedGuides(GUIDES, VIEWS, { kind: "all" }), sort, { searching: false, inCollection: false });
    });
    bench(`one library, searched, by ${sort}`, () => {
      const shown = selectedGuides(GUIDES, VIEWS, { kind: "library", library: "local" }).filter((g) => HITS.has(`${g.library}:${g.id}`));
      groupGuides(shown, sort, { searching: true, inCollection: false });
    });
  }
});
