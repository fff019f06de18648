import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { options } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { type Answers, Refusal, advance, answer, calls, deferred } from "../shared/page-test-kit";
import { bulkEnabled, failedLine } from "./bulk";
import { systemName } from "./import-dialog";
import { type GuideEntry, dayAndTime, groupGuides, offersLanguageSort } from "./model";
import { LibraryPage, SEARCH_DELAY_MS } from "./page";

// Tuesday 10 Mar 2026, 14:30 local time.
const NOW = new Date(2026, 2, 10, 14, 30);
const at = (y: number, m: number, d: number, h = 9, min = 5) => new Date(y, m - 1, d, h, min).getTime();

function guide(id: string, fields: Partial<GuideEntry> = {}): GuideEntry {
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

const LOCAL = { library: "local", on: true, away: false, name: null, folder: null, guides: 3, made: [], collections: [] };
const FOLDER = { library: "folder", on: true, away: false, name: "Team", folder: "/srv/Team", guides: 1, made: ["Drafts"], collections: ["Drafts"] };

const GUIDES = [
  guide("a", { title: "Print a list", collection: "Onboarding", savedAt: at(2026, 3, 9) }),
  guide("b", { title: "Sign a form", collection: "Onboarding", savedAt: at(2026, 3, 10) }),
  guide("c", { title: "Send an invoice", savedAt: at(2026, 3, 2) }),
  guide("d", { library: "folder", title: "Book a room" }),
];

function open(table: Answers = {}) {
  answer({ library_guides: GUIDES, libraries_view: [LOCAL, FOLDER], library_server: null, sync_library: null, search_library: [], ...table });
  return render(<LibraryPage />);
}
const cardTitles = () => [...document.querySelectorAll(".qm-card__title")].map((e) => e.textContent);
const groupNames = () => [...document.querySelectorAll(".qm-library__group-name")].map((e) => e.textContent);
const search = (text: string) => fireEvent.input(screen.getByRole("searchbox"), { target: { value: text } });

beforeEach(() => {
  shell.reset();
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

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

describe("actions on one guide", () => {
  const menu = async (title: string) => {
    fireEvent.click(screen.getByRole("button", { name: `More actions for ${title}` }));
    await advance();
  };
  const pickItem = async (name: string) => {
    fireEvent.click(screen.getByRole("menuitem", { name }));
    await advance();
  };

  it("moves to another collection, and to its own sends nothing", async () => {
    open();
    await advance();
    await menu("Print a list");
    await pickItem("Move to collection");
    expect(screen.getByText("Collections in This computer")).toBeTruthy();
    await pickItem("Onboarding");
    expect(calls("set_guide_collection")).toEqual([]);
    await menu("Print a list");
    await pickItem("Move to collection");
    await pickItem("No collection");
    expect(calls("set_guide_collection")).toEqual([{ library: "local", id: GUIDES[0].id, collection: null }]);
  });

  it("renames only with a changed text, collapsed and trimmed, and Escape cancels", async () => {
    open();
    await advance();
    const cases: [string, string, string, unknown[]][] = [
      ["the same text", "  Print   a list ", "Enter", []],
      ["Escape", "Other", "Escape", []],
      ["a new title", "  Print  two lists ", "Enter", [{ library: "local", id: GUIDES[0].id, title: "Print two lists" }]],
    ];
    for (const [what, typed, key, sent] of cases) {
      shell.invoked.length = 0;
      await menu("Print a list");
      await pickItem("Rename");
      const field = screen.getByRole("textbox", { name: "Rename" }) as HTMLInputElement;
      field.value = typed;
      fireEvent.keyDown(field, { key });
      await advance();
      expect(calls("rename_guide"), what).toEqual(sent);
    }
  });

  it("deletes after the confirmation, duplicates choosing the copy, and an unreadable card offers only Delete", async () => {
    open({
      library_guides: [...GUIDES, guide("e", { unreadable: true, title: "" })],
      duplicate_guide: "f".repeat(32),
      delete_guide: null,
    });
    await advance();
    await menu("This guide could not be read.");
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Delete"]);
    await pickItem("Delete");
    expect(screen.getByRole("dialog").textContent).toContain("Delete “a guide that could not be read”?");
    fireEvent.click(screen.getByRole("button", { name: "Keep it" }));
    await advance();
    expect(calls("delete_guide")).toEqual([]);
    await menu("Send an invoice");
    await pickItem("Delete");
    fireEvent.click(screen.getByRole("button", { name: "Delete permanently" }));
    await advance();
    expect(calls("delete_guide")).toEqual([{ library: "local", id: GUIDES[2].id }]);
    expect(screen.queryByRole("dialog")).toBeNull();

    await menu("Sign a form");
    await pickItem("Duplicate");
    expect(calls("duplicate_guide")).toEqual([{ library: "local", id: GUIDES[1].id }]);
  });

  it("shows Edit's refusals, the changes on hand only once the window has the focus again", async () => {
    const cases: [string, string, boolean][] = [
      ["recordingOnHand", "Save or discard the recording in Review first.", true],
      ["noSuchGuide", "That guide is no longer in the library.", false],
      ["notSaved", "That guide could not be opened. Try again.", false],
    ];
    for (const [why, line, review] of cases) {
      cleanup();
      open({ open_guide: new Refusal(why) });
      await advance();
      await menu("Print a list");
      await pickItem("Edit");
      expect(screen.getByRole("alert").textContent, why).toContain(line);
      expect(!!screen.queryByRole("button", { name: "Open Review" }), why).toBe(review);
    }
    cleanup();
    open({ open_guide: new Refusal("changesOnHand") });
    await advance();
    await menu("Print a list");
    await pickItem("Edit");
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await advance();
    expect(screen.getByRole("alert").textContent).toContain("Save or discard your changes in Review first.");
    fireEvent.click(screen.getByRole("button", { name: "Open Review" }));
    await advance();
    expect(calls("open_review")).toEqual([{ index: null }]);
  });
});

describe("collections in the sidebar", () => {
  const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
  const collectionMenu = async (name: string) => {
    fireEvent.contextMenu(screen.getByRole("button", { name: new RegExp(`^${name}`) }));
    await advance();
  };

  it("deleting the selected collection selects its library; renaming it keeps it selected", async () => {
    let made = ["Drafts"];
    open({
      libraries_view: () => [LOCAL, { ...FOLDER, made }],
      rename_collection: (a: { to: string }) => {
        made = [a.to];
        return null;
      },
      delete_collection: () => {
        made = [];
        return null;
      },
    });
    await advance();
    fireEvent.click(screen.getByRole("button", { name: /^Drafts/ }));
    await advance();
    await collectionMenu("Drafts");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    await advance();
    const field = screen.getByRole("textbox", { name: "Collection name" }) as HTMLInputElement;
    field.value = "  Final   drafts ";
    fireEvent.keyDown(field, { key: "Enter" });
    await advance();
    expect(calls("rename_collection")).toEqual([{ library: "folder", from: "Drafts", to: "Final drafts" }]);
    expect(heading()).toBe("Final drafts Team");

    await collectionMenu("Final drafts");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await advance();
    expect(screen.getByRole("dialog").textContent).toContain("Its guides stay in the library.");
    fireEvent.click(screen.getByRole("button", { name: "Delete collection" }));
    await advance();
    expect(calls("delete_collection")).toEqual([{ library: "folder", name: "Final drafts" }]);
    expect(heading()).toBe("Team");
  });

  it("makes a new collection in the first reachable library with all guides selected, and selects the answer", async () => {
    let made: string[] = [];
    open({
      libraries_view: () => [{ ...LOCAL, away: true }, { ...FOLDER, made }],
      add_collection: (a: { name: string }) => {
        made = [a.name];
        return a.name;
      },
    });
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "New collection" }));
    await advance();
    const field = screen.getByRole("textbox", { name: "Collection name" }) as HTMLInputElement;
    field.value = "   ";
    fireEvent.keyDown(field, { key: "Enter" });
    await advance();
    expect(calls("add_collection")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "New collection" }));
    await advance();
    const again = screen.getByRole("textbox", { name: "Collection name" }) as HTMLInputElement;
    again.value = "x".repeat(70);
    fireEvent.keyDown(again, { key: "Enter" });
    await advance();
    expect(calls("add_collection")).toEqual([{ library: "folder", name: "x".repeat(64) }]);
    expect(heading()).toBe(`${"x".repeat(64)} Team`);
  });
});

describe("actions on several guides", () => {
  const card = (title: string) => screen.getByText(title).closest(".qm-card") as HTMLElement;
  const chooseAll = async () => {
    fireEvent.keyDown(document.body, { key: "a", ctrlKey: true });
    await advance();
  };
  const bulkMenu = async (title: string) => {
    fireEvent.click(screen.getByRole("button", { name: `More actions for ${title}` }));
    await advance();
  };

  it("deletes three guides one at a time, names the one that failed in one line, and ends selection mode", async () => {
    const local = GUIDES.slice(0, 3);
    open({
      library_guides: local,
      libraries_view: [LOCAL],
      delete_guide: (a: { id: string }) => (a.id === GUIDES[1].id ? new Refusal("notAllowed") : null),
    });
    await advance();
    await chooseAll();
    expect(screen.getByRole("button", { name: "Done" })).toBeTruthy();
    await bulkMenu("Print a list");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await advance();
    expect(screen.getByRole("dialog").textContent).toContain("Delete 3 guides?");
    fireEvent.click(screen.getByRole("button", { name: "Delete permanently" }));
    await advance();
    expect(calls("delete_guide").map((a) => (a as { id: string }).id)).toEqual([GUIDES[1].id, GUIDES[0].id, GUIDES[2].id]);
    expect(screen.getByRole("alert").textContent).toBe("1 guide could not be deleted: “Sign a form”. Try again.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelectorAll(".qm-card--chosen")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Select" })).toBeTruthy();
  });

  it("enables each bulk action as the chosen guides allow", () => {
    const cases: [string, GuideEntry[], { move: boolean; readable: boolean }][] = [
      ["readable, one library", [guide("a"), guide("b")], { move: true, readable: true }],
      ["two libraries", [guide("a"), guide("b", { library: "folder" })], { move: false, readable: true }],
      ["one unreadable", [guide("a"), guide("b", { unreadable: true })], { move: false, readable: false }],
    ];
    for (const [what, list, enabled] of cases) expect(bulkEnabled(list), what).toEqual(enabled);
  });

  it("names failed guides in the language's quotation marks as one list, an unreadable one by its own words", () => {
    const cases: [string, GuideEntry[], string][] = [
      ["two", [guide("a", { title: "A" }), guide("b", { title: "B" })], "2 guides could not be moved: “A” and “B”. Try again."],
      ["an unreadable one", [guide("a", { unreadable: true })], "1 guide could not be moved: a guide that could not be read. Try again."],
    ];
    for (const [what, failed, line] of cases) expect(failedLine("vorselLibrary.someNotMoved", failed), what).toBe(line);
  });

  it("gives several guides a new collection named in the dialog, and turns off what a mixed choice cannot do", async () => {
    open({ set_guide_collection: null });
    await advance();
    fireEvent.click(card("Sign a form"));
    fireEvent.click(card("Book a room"), { ctrlKey: true });
    await advance();
    await bulkMenu("Book a room");
    const item = (name: string) => screen.getByRole("menuitem", { name }) as HTMLButtonElement;
    expect([item("Move to collection").disabled, item("New collection…").disabled, item("Duplicate").disabled, item("Delete").disabled]).toEqual([true, true, false, false]);
    // Escape closes the menu, then ends selection mode.
    fireEvent.keyDown(document.body, { key: "Escape" });
    await advance();
    fireEvent.keyDown(document.body, { key: "Escape" });
    await advance();
    expect(document.querySelectorAll(".qm-card--chosen")).toHaveLength(0);
    fireEvent.click(card("Sign a form"));
    fireEvent.click(card("Send an invoice"), { ctrlKey: true });
    await advance();
    await bulkMenu("Send an invoice");
    fireEvent.click(item("New collection…"));
    await advance();
    const field = screen.getByRole("textbox", { name: "Collection name" }) as HTMLInputElement;
    fireEvent.input(field, { target: { value: "   " } });
    await advance();
    expect((screen.getByRole("button", { name: "Create" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.input(field, { target: { value: "  Month   end " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await advance();
    expect(calls("set_guide_collection")).toEqual([
      { library: "local", id: GUIDES[1].id, collection: "Month end" },
      { library: "local", id: GUIDES[2].id, collection: "Month end" },
    ]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("exports several as one file and shows it, or names the guide that stopped the export", async () => {
    const cases: [string, unknown, string][] = [
      ["one not masked", new Refusal({ why: "notRedacted", guide: 1 }), "“Print a list” has screenshots that are not fully masked, so it can’t leave the library."],
      ["written", { name: "Guides.qmf", bytes: 2_450_000 }, "Guides exportedGuides.qmf 2.5 MBShow in File ExplorerClose"],
    ];
    for (const [what, outcome, shown] of cases) {
      cleanup();
      shell.reset();
      open({ export_guides: outcome, reveal_export: true });
      await advance();
      fireEvent.click(card("Sign a form"));
      fireEvent.click(card("Print a list"), { ctrlKey: true });
      await advance();
      await bulkMenu("Print a list");
      fireEvent.click(screen.getByRole("menuitem", { name: "Export" }));
      await advance();
      expect(calls("export_guides"), what).toEqual([{ guides: [GUIDES[1], GUIDES[0]].map((g) => ({ library: g.library, id: g.id })) }]);
      expect((screen.queryByRole("dialog") ?? screen.getByRole("alert")).textContent, what).toBe(shown);
    }
    fireEvent.click(screen.getByRole("button", { name: /^Show in/ }));
    await advance();
    expect(calls("reveal_export")).toHaveLength(1);
  });

  it("shows the chosen guide's details, and the count and steps of several", async () => {
    open({ library_guides: [guide("a", { title: "Print a list", steps: 2, startedAt: at(2026, 3, 9, 8, 0), savedAt: at(2026, 3, 10, 9, 15) }), guide("b", { steps: 5 })] });
    await advance();
    fireEvent.click(card("Print a list"));
    await advance();
    const strip = () => screen.getByLabelText("Details").textContent;
    expect(strip()).toBe("Print a list2 stepsRecorded Yesterday at 08:00Updated Today at 09:15");
    fireEvent.click(card("Guide b"), { ctrlKey: true });
    await advance();
    expect(strip()).toBe("2 guides selected7 steps");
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

describe("the import dialog", () => {
  const VIEW = {
    app: "Quellmark Vorsel",
    version: "1.4.0",
    system: "macos",
    guides: [
      { title: "Print a list", steps: 3, collection: "Onboarding", inLibraries: ["local"] },
      { title: "Pay a bill", steps: 1, collection: null, inLibraries: [] },
      { title: "Sign a form", steps: 2, collection: null, inLibraries: ["local", "folder"] },
    ],
  };
  const importButton = () => screen.getByRole("button", { name: "Import" }) as HTMLButtonElement;
  const whenThere = () => screen.getAllByRole("combobox", { name: "When it is already in this library" }) as HTMLSelectElement[];

  it("opens on a held file, starts as in the file, and sends only the positions of guides already there", async () => {
    open({ opened_import: { kind: "read", view: VIEW }, confirm_import: 2 });
    await advance();
    const dialog = screen.getByRole("dialog");
    expect(dialog.querySelector("h2")!.textContent).toBe("Import 3 guides");
    expect(dialog.textContent).toContain("This file was created by Quellmark Vorsel 1.4.0 on a Mac.");
    expect((screen.getByRole("combobox", { name: "Collection" }) as HTMLSelectElement).value).toBe("\u0000file");
    expect([...dialog.querySelectorAll(".qm-import__meta")].map((m) => m.textContent)).toEqual(["Already in this library", "1 step", "Already in this library"]);
    const [first, third] = whenThere();
    fireEvent.change(first, { target: { value: "replace" } });
    fireEvent.change(third, { target: { value: "skip" } });
    await advance();
    fireEvent.click(importButton());
    await advance();
    expect(calls("confirm_import")).toEqual([{ library: "local", asInFile: true, collection: null, replace: [0], skip: [2] }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps Import off when every guide is skipped, and Escape cancels the waiting import", async () => {
    open({ opened_import: { kind: "read", view: { ...VIEW, guides: [VIEW.guides[0]] } } });
    await advance();
    fireEvent.change(whenThere()[0], { target: { value: "skip" } });
    await advance();
    expect(importButton().disabled).toBe(true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    await advance();
    expect(calls("cancel_import")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("starts on the selected library and keeps Import off while that library is away", async () => {
    let held: unknown = null;
    open({ libraries_view: [LOCAL, { ...FOLDER, away: true }], opened_import: () => held });
    await advance();
    fireEvent.click(screen.getByRole("button", { name: /^Team/ }));
    await advance();
    held = { kind: "read", view: { ...VIEW, guides: [VIEW.guides[1]] } };
    await act(async () => shell.emit("library://import", null));
    await advance();
    expect(calls("opened_import")).toHaveLength(2);
    expect(importButton().disabled).toBe(true);
  });

  it("reads a picked file, and says why a file or its filing was refused", async () => {
    const cases: [string, Answers, string][] = [
      ["a newer file", { read_import: new Refusal("newer") }, "That file was created by a newer version. Update Quellmark Vorsel to open it."],
      ["not a guide file", { read_import: new Refusal("notAGuideFile") }, "That file is not a guide file, or it is damaged."],
      ["not filed", { read_import: VIEW, confirm_import: new Refusal("notFiled") }, "Some guides could not be imported. Try again."],
      ["nothing waiting", { read_import: VIEW, confirm_import: new Refusal("nothingWaiting") }, "That file could not be imported. Try again."],
    ];
    for (const [what, table, line] of cases) {
      cleanup();
      shell.reset();
      open(table);
      await advance();
      fireEvent.click(screen.getByRole("button", { name: "Import…" }));
      await advance();
      if (screen.queryByRole("dialog")) {
        fireEvent.click(importButton());
        await advance();
      }
      expect(screen.getByRole("alert").textContent, what).toBe(line);
    }
  });

  it("lets go of a refusal's line at the next action", async () => {
    const actions: [string, () => void][] = [
      ["a press of a button", () => fireEvent.click(screen.getByRole("button", { name: "More actions for Print a list" }))],
      ["a search", () => search("form")],
      ["a sidebar row", () => fireEvent.click(screen.getByRole("button", { name: /^Team/ }))],
    ];
    for (const [what, act] of actions) {
      cleanup();
      shell.reset();
      open({ read_import: new Refusal("notAGuideFile") });
      await advance();
      fireEvent.click(screen.getByRole("button", { name: "Import…" }));
      await advance();
      expect(screen.getByRole("alert").textContent, what).toBe("That file is not a guide file, or it is damaged.");
      act();
      await advance();
      expect(screen.queryByRole("alert"), what).toBeNull();
    }
    // The same action failing again shows its line again.
    fireEvent.click(screen.getByRole("button", { name: "Import…" }));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Import…" }));
    await advance();
    expect(screen.getByRole("alert").textContent).toBe("That file is not a guide file, or it is damaged.");
  });

  it("names the system the file was made on", () => {
    const cases: [string, string][] = [
      ["macos", "a Mac"],
      ["windows", "Windows"],
      ["linux", "Linux"],
      ["haiku", "haiku"],
    ];
    for (const [system, shown] of cases) expect(systemName(system), system).toBe(shown);
  });
});

describe("the translation dialog", () => {
  const TARGET = { provider: "openAi", baseUrl: null, setUp: true };
  const translateItem = async (title: string) => {
    fireEvent.click(screen.getByRole("button", { name: `More actions for ${title}` }));
    await advance();
    fireEvent.click(screen.getByRole("menuitem", { name: "Translate…" }));
    await advance();
  };
  const into = () => screen.getByRole("combobox", { name: "Into" }) as HTMLSelectElement;
  const translateButton = () => screen.getByRole("button", { name: "Translate" }) as HTMLButtonElement;

  it("lists the 32 languages with their own names, German first, and names where the texts go", async () => {
    open({ translation_target: TARGET });
    await advance();
    await translateItem("Print a list");
    const options = [...into().options].map((o) => o.textContent);
    expect(options).toHaveLength(32);
    expect(options.slice(0, 3)).toEqual(["English", "German (Deutsch)", "French (Français)"]);
    expect(options[31]).toBe("Chinese (Traditional) (繁體中文)");
    expect(into().value).toBe("German");
    expect((screen.getByRole("switch", { name: "Keep names as they appear on screen" }) as HTMLElement).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("dialog").textContent).toContain("The texts are sent to https://api.openai.com/v1.");
    expect(translateButton().disabled).toBe(false);
  });

  it("without a provider offers Settings at its AI section and keeps Translate off", async () => {
    open({ translation_target: { provider: null, baseUrl: null, setUp: false } });
    await advance();
    await translateItem("Print a list");
    expect(screen.getByRole("dialog").textContent).toContain("Choose an AI provider in Settings to translate guides.");
    expect(translateButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    await advance();
    expect(calls("open_settings")).toEqual([{ section: "ai" }]);
  });

  it("translates several one after the other with the progress, ignores Escape, and stops at a failure", async () => {
    const first = deferred<string>();
    open({
      translation_target: TARGET,
      translate_guide: (a: { id: string }) => (a.id === GUIDES[1].id ? first.promise : Promise.reject("rateLimited")),
    });
    await advance();
    fireEvent.click(screen.getByText("Sign a form").closest(".qm-card")!);
    fireEvent.click(screen.getByText("Print a list").closest(".qm-card")!, { ctrlKey: true });
    await advance();
    await translateItem("Print a list");
    fireEvent.change(into(), { target: { value: "French" } });
    fireEvent.click(translateButton());
    await advance();
    const bar = () => screen.getByRole("progressbar").getAttribute("aria-valuenow");
    expect(bar()).toBe("4");
    await act(async () => shell.emit("library://translate", { done: 1, total: 2 }));
    expect(bar()).toBe("25");
    fireEvent.keyDown(document.body, { key: "Escape" });
    await advance();
    expect(screen.getByRole("dialog")).toBeTruthy();
    first.resolve("f".repeat(32));
    await advance();
    expect(calls("translate_guide")).toEqual([
      { library: "local", id: GUIDES[1].id, language: "French", keepNames: true },
      { library: "local", id: GUIDES[0].id, language: "French", keepNames: true },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("The translation stopped at “Print a list”. The provider is limiting requests. Try again in a minute.");
    expect(document.querySelectorAll(".qm-card--chosen")).toHaveLength(0);
  });

  it("follows the AI settings while open, and sends nothing to a destination it did not name", async () => {
    let target: unknown = { provider: "gemini", baseUrl: null, setUp: true };
    open({ translation_target: () => target, translate_guide: "f".repeat(32) });
    await advance();
    await translateItem("Print a list");
    const line = () => screen.getByRole("dialog").querySelector(".qm-translate__target")!.textContent;
    expect(line()).toBe("The texts are sent to https://generativelanguage.googleapis.com/v1beta. Screenshots are never sent.");
    // Back from Settings with a custom server chosen.
    target = { provider: "custom", baseUrl: "https://llm.example.test/v1", setUp: true };
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await advance();
    expect(line()).toContain("https://llm.example.test/v1");
    // Changed again while the window kept the focus: Translate shows the
    // new destination first and sends only when pressed again.
    target = { provider: "local", baseUrl: null, setUp: true };
    fireEvent.click(translateButton());
    await advance();
    expect(calls("translate_guide")).toEqual([]);
    expect(line()).toContain("http://127.0.0.1:11434/v1");
    fireEvent.click(translateButton());
    await advance();
    expect(calls("translate_guide")).toHaveLength(1);
    // Turned off meanwhile: nothing is sent and Settings is offered.
    cleanup();
    shell.reset();
    target = { provider: "openAi", baseUrl: null, setUp: true };
    open({ translation_target: () => target, translate_guide: "f".repeat(32) });
    await advance();
    await translateItem("Print a list");
    target = { provider: null, baseUrl: null, setUp: false };
    fireEvent.click(translateButton());
    await advance();
    expect(calls("translate_guide")).toEqual([]);
    expect(screen.getByRole("dialog").textContent).toContain("Choose an AI provider in Settings to translate guides.");
    expect(translateButton().disabled).toBe(true);
  });

  it("shows one guide's failure in the dialog, and a success chooses the copy", async () => {
    let outcome: unknown = new Refusal("invalidKey");
    const copy = guide("f", { title: "Print a list (French)" });
    open({ translation_target: TARGET, translate_guide: () => outcome, library_guides: [...GUIDES, copy] });
    await advance();
    await translateItem("Print a list");
    fireEvent.click(translateButton());
    await advance();
    expect(screen.getByRole("dialog").textContent).toContain("The provider didn’t accept this key.");
    outcome = copy.id;
    fireEvent.click(translateButton());
    await advance();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect([...document.querySelectorAll(".qm-card--chosen .qm-card__title")].map((e) => e.textContent)).toEqual(["Print a list (French)"]);
  });
});

describe("layers", () => {
  // The window's own sheets, so that the computed styles are the real ones.
  const WEB = resolve(__dirname, "..");
  const SHEETS = ["styles/styles.css", "styles/vorsel.css", "library/library.css", "library/export/dialog.css"];
  let sheet: HTMLStyleElement;
  beforeEach(() => {
    sheet = document.createElement("style");
    sheet.textContent = SHEETS.map((f) => readFileSync(join(WEB, f), "utf8")).join("\n");
    document.head.appendChild(sheet);
  });
  afterEach(() => {
    sheet.remove();
    document.documentElement.removeAttribute("data-theme");
  });

  const layer = (e: Element) => Number(getComputedStyle(e).zIndex) || 0;
  // A colour that hides what lies under it: no alpha, or full alpha.
  const opaque = (colour: string) => /^#[0-9a-f]{6}$/i.test(colour) || /^rgba?\(\s*\d+[ ,]+\d+[ ,]+\d+\s*(?:[,/]\s*1(?:\.0+)?\s*)?\)$/.test(colour);
  const inBothAppearances = (check: (appearance: string) => void) => {
    for (const appearance of ["light", "dark"]) {
      document.documentElement.setAttribute("data-theme", appearance);
      check(appearance);
    }
  };
  const moreActions = async (title: string) => {
    fireEvent.click(screen.getByRole("button", { name: `More actions for ${title}` }));
    await advance();
  };
  const cards = () => [...document.querySelectorAll(".qm-card")];

  it("puts a card's open menu above every other card, on its own background", async () => {
    open();
    await advance();
    await moreActions("Sign a form");
    const menu = document.querySelector(".qm-menu")!;
    const owner = menu.closest(".qm-card")!;
    for (const other of cards().filter((c) => c !== owner)) {
      expect(getComputedStyle(other).position).toBe("relative");
      expect(layer(owner)).toBeGreaterThan(layer(other));
    }
    inBothAppearances((appearance) => expect(opaque(getComputedStyle(menu).backgroundColor), appearance).toBe(true));
  });

  const twoChosen = async () => {
    fireEvent.click(screen.getByText("Sign a form").closest(".qm-card")!);
    fireEvent.click(screen.getByText("Print a list").closest(".qm-card")!, { ctrlKey: true });
    await advance();
  };
  const dialogs: [string, Answers, () => Promise<void>][] = [
      ["delete", {}, async () => {
        await moreActions("Print a list");
        fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
      }],
      ["translate", { translation_target: { provider: "openAi", baseUrl: null, setUp: true } }, async () => {
        await moreActions("Print a list");
        fireEvent.click(screen.getByRole("menuitem", { name: "Translate…" }));
      }],
      ["export", { export_source: new Refusal("noSuchGuide") }, async () => {
        await moreActions("Print a list");
        fireEvent.click(screen.getByRole("menuitem", { name: "Export…" }));
      }],
      ["import", { read_import: { app: "Quellmark Vorsel", version: "1.4.0", system: "linux", guides: [{ title: "Pay a bill", steps: 1, collection: null, inLibraries: [] }] } }, async () => {
        fireEvent.click(screen.getByRole("button", { name: "Import…" }));
      }],
      ["exported", { export_guides: { name: "Guides.qmf", bytes: 1000 } }, async () => {
        await twoChosen();
        await moreActions("Print a list");
        fireEvent.click(screen.getByRole("menuitem", { name: "Export" }));
      }],
      ["delete several", {}, async () => {
        await twoChosen();
        await moreActions("Print a list");
        fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
      }],
    ];
  it.each(dialogs)("puts the %s dialog over a veil above the grid, on its own background", async (what, table, show) => {
    open(table);
    await advance();
    await show();
    await advance();
    const dialog = screen.getByRole("dialog");
    const veil = document.querySelector(".qm-library__veil");
    expect(veil, what).not.toBeNull();
    expect(getComputedStyle(veil!).position, what).toBe("fixed");
    expect(layer(dialog), what).toBeGreaterThan(layer(veil!));
    for (const card of cards()) expect(layer(veil!), what).toBeGreaterThan(layer(card));
    inBothAppearances((appearance) => expect(opaque(getComputedStyle(dialog).backgroundColor), `${what}, ${appearance}`).toBe(true));
  });

  it("gives the translation progress bar a fill that shows", async () => {
    open({ translation_target: { provider: "openAi", baseUrl: null, setUp: true }, translate_guide: () => new Promise(() => {}) });
    await advance();
    await moreActions("Print a list");
    fireEvent.click(screen.getByRole("menuitem", { name: "Translate…" }));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Translate" }));
    await advance();
    const fill = screen.getByRole("progressbar").querySelector("span")!;
    inBothAppearances((appearance) => expect(opaque(getComputedStyle(fill).backgroundColor), appearance).toBe(true));
  });
});

describe("a large library", () => {
  // A window 1000 px wide (four cards a row) whose list shows 600 px, the
  // grid starting 100 px below the top; every card 230 px tall.
  const ROW = 230 + 12;
  let scrolled = 0;
  beforeEach(() => {
    scrolled = 0;
    const is = (e: Element, name: string) => e.classList.contains(name);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return is(this, "qm-library__groups") ? 1000 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return is(this, "qm-library__main") ? 600 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return is(this, "qm-card") ? 230 : is(this, "qm-library__group-name") ? 30 : 0;
    });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = is(this, "qm-library__groups") ? 100 - scrolled : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const many = (count: number) =>
    Array.from({ length: count }, (_, i) => guide(i.toString(16).padStart(4, "0"), { title: `Guide ${i}`, savedAt: at(2026, 3, 1) - i * 60_000, cover: `http://qmlib.localhost/${i}` }));
  const scrollTo = async (top: number) => {
    scrolled = top;
    fireEvent.scroll(document.querySelector(".qm-library__main")!);
    await advance();
  };
  const shownTitles = () => cardTitles().map((t) => Number(t!.replace("Guide ", "")));

  it("draws only the rows in view, follows the scroll, and asks for covers at the list's size", async () => {
    open({ library_guides: many(5000) });
    await advance();
    fireEvent.change(screen.getByRole("combobox", { name: "Sort by" }), { target: { value: "updated" } });
    await advance();
    const grid = document.querySelector(".qm-library__groups") as HTMLElement;
    expect(grid.style.height).toBe(`${1250 * ROW}px`);
    // The rows in view and two beyond: rows 0 to 4.
    expect(shownTitles()).toEqual(Array.from({ length: 20 }, (_, i) => i));
    expect((document.querySelector(".qm-card__cover img") as HTMLImageElement).getAttribute("src")).toBe("http://qmlib.localhost/0?size=list");

    await scrollTo(100 * ROW + 100);
    const titles = shownTitles();
    expect(titles[0]).toBe(98 * 4);
    expect(titles).toContain(100 * 4);
    expect(titles.length).toBeLessThanOrEqual(7 * 4);
    const row = document.querySelector(`[data-key="local:${(400).toString(16).padStart(4, "0").padEnd(32, "0")}"]`)!.closest("ul")!;
    expect(row.style.top).toBe(`${100 * ROW}px`);

    await scrollTo(1249 * ROW);
    expect(shownTitles().at(-1)).toBe(4999);
  });

  it("places the groups' headings among the rows, each group starting a row", async () => {
    const guides = many(10).map((g, i) => ({ ...g, collection: i < 5 ? "Alpha" : "Beta" }));
    open({ library_guides: guides });
    await advance();
    const tops = [...document.querySelectorAll<HTMLElement>(".qm-library__groups > *")].map((e) => [e.tagName, e.style.top]);
    expect(tops).toEqual([
      ["H2", "0px"],
      ["UL", "30px"],
      ["UL", `${30 + ROW}px`],
      ["H2", `${30 + 2 * ROW}px`],
      ["UL", `${60 + 2 * ROW}px`],
      ["UL", `${60 + 3 * ROW}px`],
    ]);
  });

  it("draws no card while a query is typed, only once it is in force", async () => {
    open({ library_guides: many(200), search_library: [{ library: "local", id: many(1)[0].id, step: null }] });
    await advance();
    let cards = 0;
    const before = options.diffed;
    options.diffed = (vnode) => {
      if (typeof vnode.type === "function" && vnode.type.name === "Card") cards++;
      before?.(vnode);
    };
    try {
      for (const text of ["g", "gu", "gui", "guid", "guide"]) {
        search(text);
        await advance(40);
      }
      expect(cards).toBe(0);
      await advance(SEARCH_DELAY_MS);
      expect(calls("search_library")).toEqual([{ query: "guide" }]);
      expect(cardTitles()).toEqual(["Guide 0"]);
    } finally {
      options.diffed = before;
    }
  });
});
