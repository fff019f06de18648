import { join, resolve } from "node:path";

import { fireEvent, screen } from "@testing-library/preact";
import { options } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { type Answers, Refusal, advance, calls } from "../shared/page-test-kit";
import { readSheet } from "../styles/read-sheet";
import { at, cardTitles, guide, onLibraryClock, open, search } from "./page-fixtures";
import { SEARCH_DELAY_MS } from "./search";

onLibraryClock();

describe("layers", () => {
  // The window's own sheets, so that the computed styles are the real ones.
  const WEB = resolve(__dirname, "..");
  const SHEETS = ["styles/styles.css", "styles/vorsel.css", "library/library.css", "library/export/dialog.css"];
  let sheet: HTMLStyleElement;
  beforeEach(() => {
    sheet = document.createElement("style");
    sheet.textContent = SHEETS.map((f) => readSheet(join(WEB, f))).join("\n");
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
