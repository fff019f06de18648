// What the Library page's tests share: a fixed clock, the guides and
// libraries of a small library, and the page opened on them.

import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, vi } from "vitest";

import { shell } from "../bridge/fake-transport";
import { type Answers, answer } from "../shared/page-test-kit";
import { type GuideEntry } from "./model";
import { LibraryPage } from "./page";

// Tuesday 10 Mar 2026, 14:30 local time.
export const NOW = new Date(2026, 2, 10, 14, 30);
export const at = (y: number, m: number, d: number, h = 9, min = 5) => new Date(y, m - 1, d, h, min).getTime();

export function guide(id: string, fields: Partial<GuideEntry> = {}): GuideEntry {
  return {
    library: "local",
    id: id.padEnd(32, "0"),
    title: `Guide ${id}`,
    steps: 3,
    startedAt: at(2026, 3, 1),
    savedAt: at(2026, 3, 1),
    cover: null,
    unreadable: false,
    collection: null,
    runsHere: true,
    translation: null,
    ...fields,
  };
}

export const LOCAL = { library: "local", on: true, away: false, name: null, folder: null, guides: 3, made: [], collections: [] };
export const FOLDER = { library: "folder", on: true, away: false, name: "Team", folder: "/srv/Team", guides: 1, made: ["Drafts"], collections: ["Drafts"] };

export const GUIDES = [
  guide("a", { title: "Print a list", collection: "Onboarding", savedAt: at(2026, 3, 9) }),
  guide("b", { title: "Sign a form", collection: "Onboarding", savedAt: at(2026, 3, 10) }),
  guide("c", { title: "Send an invoice", savedAt: at(2026, 3, 2) }),
  guide("d", { library: "folder", title: "Book a room" }),
];

export function open(table: Answers = {}) {
  answer({ library_guides: GUIDES, libraries_view: [LOCAL, FOLDER], library_server: null, sync_library: null, search_library: [], ...table });
  return render(<LibraryPage />);
}
export const cardTitles = () => [...document.querySelectorAll(".qm-card__title")].map((e) => e.textContent);
export const groupNames = () => [...document.querySelectorAll(".qm-library__group-name")].map((e) => e.textContent);
export const search = (text: string) => fireEvent.input(screen.getByRole("searchbox"), { target: { value: text } });

// Each test starts with a fresh fake shell on a fake clock set to NOW.
export function onLibraryClock(): void {
  beforeEach(() => {
    shell.reset();
    vi.useFakeTimers({ shouldAdvanceTime: false });
    vi.setSystemTime(NOW);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
}
