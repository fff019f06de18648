import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { type Answers, Refusal, advance, calls, deferred } from "../shared/page-test-kit";
import { systemName } from "./import-dialog";
import { FOLDER, GUIDES, LOCAL, guide, onLibraryClock, open, search } from "./page-fixtures";

onLibraryClock();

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
      ["a full disk", { read_import: VIEW, confirm_import: new Refusal("diskFull") }, "The guides could not be imported: this PC is out of space. Free some space, then try again."],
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
