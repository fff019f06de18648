import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { Refusal, advance, calls } from "../shared/page-test-kit";
import { bulkEnabled, failedLine } from "./bulk";
import { type GuideEntry } from "./model";
import { FOLDER, GUIDES, LOCAL, at, guide, onLibraryClock, open } from "./page-fixtures";

onLibraryClock();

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
