import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { Refusal, advance, answer, calls, deferred } from "../shared/page-test-kit";
import { type GuideEntry, dayAndTime, groupGuides, offersLanguageSort } from "./model";
import { FOLDER, GUIDES, LOCAL, NOW, at, cardTitles, groupNames, guide, onLibraryClock, open, search } from "./page-fixtures";
import { LibraryPage, askFirstLists } from "./page";
import { SEARCH_DELAY_MS } from "./search";

onLibraryClock();

describe("loading", () => {
  it("reads the guides and the libraries together, syncs, and keeps the list when a later read fails", async () => {
    open();
    await advance();
    expect(calls("library_guides")).toHaveLength(1);
    expect(calls("libraries_view")).toHaveLength(1);
    expect(calls("sync_library")).toHaveLength(1);
    expect(cardTitles()).toEqual(["Sign a form", "Print a list", "Send an invoice", "Book a room"]);

    answer({ library_guides: () => Promise.reject("gone"), libraries_view: [LOCAL, FOLDER], sync_library: null });
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await advance();
    expect(calls("library_guides")).toHaveLength(2);
    expect(calls("sync_library")).toHaveLength(2);
    expect(cardTitles()).toHaveLength(4);
  });

  it("takes the lists asked for before it was drawn as its first read, and reads afresh after", async () => {
    answer({ library_guides: GUIDES, libraries_view: [LOCAL, FOLDER], library_server: null, sync_library: null });
    const first = askFirstLists();
    expect(calls("library_guides")).toHaveLength(1);
    render(<LibraryPage first={first} />);
    await advance();
    expect(calls("library_guides")).toHaveLength(1);
    expect(calls("libraries_view")).toHaveLength(1);
    expect(cardTitles()).toEqual(["Sign a form", "Print a list", "Send an invoice", "Book a room"]);

    answer({ library_guides: [GUIDES[2]], libraries_view: [LOCAL, FOLDER], sync_library: null });
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await advance();
    expect(calls("library_guides")).toHaveLength(2);
    // The cards no longer listed fade out first.
    await advance(200);
    expect(cardTitles()).toEqual(["Send an invoice"]);
  });

  it("lays out a card's faces, unseen, only while the first list is on its way", async () => {
    const listing = deferred();
    answer({ library_guides: () => listing.promise, libraries_view: [LOCAL, FOLDER], library_server: null, sync_library: null });
    render(<LibraryPage />);
    await advance();
    const faces = document.querySelector(".qm-library__faces");
    expect(faces?.getAttribute("aria-hidden")).toBe("true");
    expect(faces?.querySelector(".qm-card__title") && faces.querySelector(".qm-card__meta") && faces.querySelector(".qm-btn--sm")).toBeTruthy();
    expect(document.querySelector(".qm-card")).toBeNull();

    listing.resolve(GUIDES);
    await advance();
    expect(document.querySelector(".qm-library__faces")).toBeNull();
    expect(cardTitles()).toEqual(["Sign a form", "Print a list", "Send an invoice", "Book a room"]);
  });

  it.each([
    { tray: true, hint: "Start a recording from the tray menu to make your first guide." },
    { tray: false, hint: "Start Quellmark Vorsel again to open its panel, then start a recording there to make your first guide." },
  ])("names its window and, empty, sends the user where recordings start (tray shown: $tray)", async ({ tray, hint }) => {
    open({ library_guides: [], tray_shown: tray });
    await advance();
    expect(document.title).toBe("Library");
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it("draws no card while put away, and shown again draws the kept list at once while it is read afresh", async () => {
    open();
    await advance();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    expect(document.querySelectorAll(".qm-card")).toHaveLength(0);

    const later = deferred<unknown>();
    answer({ library_guides: () => later.promise, libraries_view: [LOCAL, FOLDER], sync_library: null });
    visibility.mockReturnValue("visible");
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    expect(cardTitles()).toEqual(["Sign a form", "Print a list", "Send an invoice", "Book a room"]);
    expect(calls("library_guides")).toHaveLength(2);
    await act(async () => later.resolve([GUIDES[2]]));
    await advance();
    // The cards no longer listed fade out first.
    await advance(200);
    expect(cardTitles()).toEqual(["Send an invoice"]);
    visibility.mockRestore();
  });

  it("starts each opening afresh: the selection, the sort choice and the query are let go as it is put away", async () => {
    open({ search_library: [{ library: "local", id: GUIDES[0].id, step: null }] });
    await advance();
    fireEvent.click(screen.getByRole("button", { name: /^This computer/ }));
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "title" } });
    search("print");
    await advance(SEARCH_DELAY_MS);
    expect(cardTitles()).toEqual(["Print a list"]);

    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    visibility.mockReturnValue("visible");
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    await advance();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("All guides");
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("collection");
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("status")).toBeNull();
    expect(groupNames()).toEqual(["Onboarding", "No collection"]);
    expect(cardTitles()).toEqual(["Sign a form", "Print a list", "Send an invoice", "Book a room"]);
    expect(calls("search_library")).toHaveLength(1);
    visibility.mockRestore();
  });

  it("reads again every 2 s while a shown library is away", async () => {
    open({ libraries_view: [LOCAL, { ...FOLDER, away: true }] });
    await advance();
    await advance(2000);
    await advance(2000);
    expect(calls("libraries_view")).toHaveLength(3);
    expect(screen.getByRole("img", { name: "Not connected" })).toBeTruthy();
  });

  it("shows only the libraries that are on, and a vanished collection falls back to its library", async () => {
    open();
    await advance();
    fireEvent.click(screen.getByRole("button", { name: /^Drafts/ }));
    await advance();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Drafts Team");
    answer({ library_guides: GUIDES, libraries_view: [LOCAL, { ...FOLDER, made: [] }], sync_library: null });
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await advance();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Team");
    answer({ library_guides: GUIDES, libraries_view: [LOCAL, { ...FOLDER, on: false }], sync_library: null });
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await advance();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("All guides");
    expect(cardTitles()).not.toContain("Book a room");
  });
});

describe("the cards", () => {
  it("groups by collection with No collection last, and View presents the guide", async () => {
    open();
    await advance();
    fireEvent.click(screen.getByRole("button", { name: /^This computer/ }));
    await advance();
    expect(groupNames()).toEqual(["Onboarding", "No collection"]);
    fireEvent.click(screen.getByRole("button", { name: "View Print a list" }));
    await advance();
    expect(calls("present_guide")).toEqual([{ library: "local", id: GUIDES[0].id }]);
  });

  it("reads days and times by calendar day under a fixed clock", () => {
    const cases: [string, number, string][] = [
      ["today", at(2026, 3, 10, 0, 1), "Today, 00:01"],
      ["yesterday late", at(2026, 3, 9, 23, 59), "Yesterday, 23:59"],
      ["earlier this year", at(2026, 3, 3, 7, 4), "3 Mar, 07:04"],
      ["another year", at(2025, 12, 31, 18, 0), "31 Dec 2025, 18:00"],
    ];
    for (const [what, ms, shown] of cases) expect(dayAndTime(ms, NOW), what).toBe(shown);
  });

  it("offers the language sort only with more than one language, untranslated counting as one", () => {
    const de = { language: "German", from: "x" };
    const cases: [string, GuideEntry[], boolean][] = [
      ["all untranslated", [guide("a"), guide("b")], false],
      ["all in one language", [guide("a", { translation: de }), guide("b", { translation: de })], false],
      ["untranslated and one language", [guide("a"), guide("b", { translation: de })], true],
    ];
    for (const [what, list, offered] of cases) expect(offersLanguageSort(list), what).toBe(offered);
    const groups = groupGuides([guide("a", { translation: de }), guide("b")], "language", { searching: false, inCollection: false });
    expect(groups.map((g) => g.name)).toEqual(["Not translated", "German"]);
  });

  it("groups as the sort choice says", () => {
    const list = [guide("a", { title: "b", collection: "Z", savedAt: 1 }), guide("b", { title: "a", collection: "Y", savedAt: 2 }), guide("c", { title: "c", savedAt: 3 })];
    const cases: [string, Parameters<typeof groupGuides>[1], boolean, (string | null)[], string[]][] = [
      ["collection", "collection", false, ["Y", "Z", "No collection"], ["b", "a", "c"].map((x) => x)],
      ["updated", "updated", false, [null], ["c", "b", "a"]],
      ["title", "title", false, [null], ["b", "a", "c"]],
      ["collection while searching", "collection", true, [null], ["c", "b", "a"]],
    ];
    for (const [what, sort, searching, names, ids] of cases) {
      const groups = groupGuides(list, sort, { searching, inCollection: false });
      expect(groups.map((g) => g.name), what).toEqual(names);
      expect(groups.flatMap((g) => g.guides.map((x) => x.id[0])), what).toEqual(ids);
    }
  });
});

describe("choosing cards", () => {
  const chosen = () => [...document.querySelectorAll(".qm-card--chosen .qm-card__title")].map((e) => e.textContent);
  const card = (title: string) => screen.getByText(title).closest(".qm-card") as HTMLElement;

  it("takes a click alone, toggles with Ctrl, adds a Shift range in shown order, and clears on empty space", async () => {
    open();
    await advance();
    // Shown order: Sign a form, Print a list, Send an invoice, Book a room.
    fireEvent.click(card("Book a room"));
    fireEvent.click(card("Sign a form"));
    await advance();
    expect(chosen()).toEqual(["Sign a form"]);
    fireEvent.click(card("Send an invoice"), { shiftKey: true });
    await advance();
    expect(chosen()).toEqual(["Sign a form", "Print a list", "Send an invoice"]);
    fireEvent.click(card("Print a list"), { ctrlKey: true });
    await advance();
    expect(chosen()).toEqual(["Sign a form", "Send an invoice"]);
    // Two chosen: selection mode, where a plain click toggles too.
    fireEvent.click(card("Book a room"));
    await advance();
    expect(chosen()).toEqual(["Sign a form", "Send an invoice", "Book a room"]);
    expect(screen.getByRole("button", { name: "Done" })).toBeTruthy();
    fireEvent.click(document.querySelector(".qm-library__groups")!);
    await advance();
    expect(chosen()).toEqual([]);
  });

  it("chooses every shown card with Ctrl+A outside fields, lets them go with Escape, and a double click presents", async () => {
    open();
    await advance();
    fireEvent.keyDown(screen.getByRole("searchbox"), { key: "a", ctrlKey: true });
    await advance();
    expect(chosen()).toEqual([]);
    fireEvent.keyDown(document.body, { key: "a", ctrlKey: true });
    await advance();
    expect(chosen()).toHaveLength(4);
    // In selection mode a double click only chooses.
    fireEvent.dblClick(card("Book a room"));
    await advance();
    expect(calls("present_guide")).toEqual([]);
    fireEvent.keyDown(document.body, { key: "Escape" });
    await advance();
    expect(chosen()).toEqual([]);
    fireEvent.dblClick(card("Book a room"));
    await advance();
    expect(calls("present_guide")).toEqual([{ library: "folder", id: GUIDES[3].id }]);
  });

  it("clears the choice when the sidebar selection or the query changes", async () => {
    open();
    await advance();
    fireEvent.click(card("Print a list"));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: /^This computer/ }));
    await advance();
    expect(chosen()).toEqual([]);
    fireEvent.click(card("Print a list"));
    await advance();
    // The query is in force once the field hands it over.
    search("print");
    await advance(SEARCH_DELAY_MS);
    expect(chosen()).toEqual([]);
  });
});

describe("search", () => {
  it("sends one search 150 ms after fast typing, drops an older answer, and Escape clears", async () => {
    const first = deferred<unknown>();
    const answers: Record<string, unknown> = {
      pri: first.promise,
      print: [{ library: "local", id: GUIDES[0].id, step: { number: 2, title: "Press Print" } }],
    };
    open({ search_library: (args: { query: string }) => answers[args.query] });
    await advance();
    search("p");
    await advance(50);
    search(" pri ");
    await advance(SEARCH_DELAY_MS);
    expect(calls("search_library")).toEqual([{ query: "pri" }]);
    search("print");
    await advance(SEARCH_DELAY_MS);
    expect(calls("search_library")).toEqual([{ query: "pri" }, { query: "print" }]);
    first.resolve([{ library: "local", id: GUIDES[2].id, step: null }]);
    await advance();
    expect(cardTitles()).toEqual(["Print a list"]);
    expect(screen.getByText("Step 2 · Press Print")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe('1 guide matches "print"');

    fireEvent.keyDown(screen.getByRole("searchbox"), { key: "Escape" });
    await advance();
    expect(cardTitles()).toHaveLength(4);
  });

  it("counts a failed search as no hits", async () => {
    open({ search_library: () => Promise.reject("failed") });
    await advance();
    search("x");
    await advance(SEARCH_DELAY_MS);
    expect(screen.getByText("No guides match.")).toBeTruthy();
  });
});

describe("run and the card fade", () => {
  const menu = async (title: string) => {
    fireEvent.click(screen.getByRole("button", { name: `More actions for ${title}` }));
    await advance();
  };

  it("offers Run only for guides that run here, and says what became of the start", async () => {
    const cases: [string, unknown, string | null][] = [
      ["started", "started", null],
      ["a recording on hand", "recording", "Finish the recording to run this guide."],
      ["recorded elsewhere", new Refusal("recordedElsewhere"), "This guide was recorded on another system, so it runs only there."],
    ];
    for (const [what, outcome, line] of cases) {
      cleanup();
      shell.reset();
      open({ library_guides: [guide("a", { title: "Print a list" }), guide("b", { title: "Elsewhere", runsHere: false })], run_guide: outcome });
      await advance();
      await menu("Elsewhere");
      expect(screen.queryByRole("menuitem", { name: "Run" }), what).toBeNull();
      fireEvent.keyDown(document.body, { key: "Escape" });
      await menu("Print a list");
      fireEvent.click(screen.getByRole("menuitem", { name: "Run" }));
      await advance();
      expect(calls("run_guide"), what).toEqual([{ library: "local", id: guide("a").id }]);
      expect(screen.queryByRole("alert")?.textContent ?? null, what).toBe(line);
    }
  });

  it("keeps a removed card in place while it fades, and takes it at once under reduced motion", async () => {
    for (const [what, motion, during] of [["with motion", true, 1], ["reduced motion", false, 0]] as const) {
      cleanup();
      shell.reset();
      vi.stubGlobal("matchMedia", (q: string) => ({ matches: motion && q === "(prefers-reduced-motion: no-preference)" }));
      let list = [guide("a"), guide("b")];
      open({ library_guides: () => list });
      await advance();
      list = [guide("b")];
      await act(async () => shell.emit("library://changed", null));
      await advance();
      expect(document.querySelectorAll(".qm-card--going"), what).toHaveLength(during);
      await advance(160);
      expect(document.querySelectorAll(".qm-card"), what).toHaveLength(1);
    }
    vi.unstubAllGlobals();
  });
});
