import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { type Answers, Refusal, answerOnly as answer, settle } from "../shared/page-test-kit";
import { Settings } from "./settings";


const BASE: Answers = { take_settings_section: null, app_appearance: "system" };

const LOCAL = { library: "local", on: true, away: false, name: null, folder: null, guides: 3, made: [], collections: [] };
const FOLDER = { library: "folder", on: true, away: false, name: "Team", folder: "/srv/team", guides: 1, made: [], collections: [] };
const AI_OFF = { provider: null, model: "", baseUrl: null, keyHint: null };


async function open(table: Answers) {
  answer({ ...BASE, ...table });
  const view = render(<Settings />);
  await settle();
  return view;
}
const tabs = () => screen.queryAllByRole("tab").map((t) => t.textContent);
async function show(section: string) {
  fireEvent.click(screen.getByRole("tab", { name: section }));
  await settle();
}
const calls = (name: string) => shell.invoked.filter((c) => c.name === name).map((c) => c.args);

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

beforeEach(() => shell.reset());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("library section", () => {
  it("stays out of the sidebar until the views answer", async () => {
    await open({});
    expect(tabs()).not.toContain("Library");
    expect(tabs()).not.toContain("AI");
    cleanup();
    await open({ libraries_view: [LOCAL] });
    expect(tabs()).toContain("Library");
  });

  it("gives each library set up a row with its name, count, folder and away line", async () => {
    const away = { ...FOLDER, name: null, away: true, guides: 0, folder: "/mnt/gone\uFFFD" };
    await open({ libraries_view: [LOCAL, away, { library: "server", on: false, away: false, name: "Office", folder: null, guides: 1 }] });
    await show("Library");
    expect(screen.getByText("This computer")).toBeTruthy();
    expect(screen.getByText("3 guides")).toBeTruthy();
    expect(screen.getByText("Shared folder")).toBeTruthy();
    expect(screen.getByText("/mnt/gone\uFFFD")).toBeTruthy();
    expect(screen.getByText("This folder can’t be reached right now.")).toBeTruthy();
    expect(screen.getByText("Office")).toBeTruthy();
    expect(screen.getByText("1 guide")).toBeTruthy();
  });

  it("turns a library off, and keeps the switch when the change was not written", async () => {
    let written = true;
    await open({ libraries_view: [LOCAL, FOLDER], set_library_on: () => written });
    await show("Library");
    const toggle = () => screen.getByRole("switch", { name: "Team" });
    fireEvent.click(toggle());
    await settle();
    expect(calls("set_library_on")).toEqual([{ library: "folder", on: false }]);
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    written = false;
    fireEvent.click(toggle());
    await settle();
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText("That did not change. Try again.")).toBeTruthy();
  });

  it.each([
    { what: "no folder known", view: LOCAL, name: "This computer", text: /^That folder could not be opened\. It may already be gone\.$/ },
    { what: "a folder away", view: { ...FOLDER, away: true }, name: "Team", text: /^That folder could not be opened\. It may already be gone\.$/ },
    { what: "a folder that is there", view: FOLDER, name: "Team", text: /^That folder is there, but it could not be opened in .+\. It is at \/srv\/team$/ },
  ])("says what happened when a folder could not be shown: $what", async ({ view, name, text }) => {
    await open({ libraries_view: [view], reveal_library: false });
    await show("Library");
    fireEvent.click(screen.getByRole("button", { name: `Show folder: ${name}` }));
    await settle();
    expect(calls("reveal_library")).toEqual([{ library: view.library }]);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it.each([
    { what: "a chosen folder reads again", answer: true as unknown, reads: 2, text: null },
    { what: "a cancel shows nothing", answer: false as unknown, reads: 1, text: null },
    { what: "a refusal says so", answer: new Refusal("notWritable") as unknown, reads: 1, text: "That folder could not be used. Choose another one." },
  ])("choosing a folder: $what", async ({ answer: chosen, reads, text }) => {
    await open({ libraries_view: [LOCAL], choose_library_folder: chosen });
    await show("Library");
    const before = calls("libraries_view").length;
    fireEvent.click(screen.getByRole("button", { name: "Choose folder…" }));
    await settle();
    expect(calls("libraries_view").length - before).toBe(reads - 1);
    if (text) expect(screen.getByText(text)).toBeTruthy();
    else expect(screen.queryByText("That folder could not be used. Choose another one.")).toBeNull();
  });

  it.each([
    { what: "written", answer: true as unknown, text: "The backup was saved." },
    { what: "cancelled", answer: false as unknown, text: null },
    { what: "no guides", answer: new Refusal("noSuchGuide"), text: "There are no guides to back up." },
    { what: "not redacted", answer: new Refusal("notRedacted"), text: "A guide has a screenshot that was not redacted, so nothing was backed up." },
    { what: "not written", answer: new Refusal("notWritten"), text: "The backup could not be saved there. Try another place." },
    { what: "anything else", answer: new Refusal("the task failed"), text: "The backup could not be saved. Try again." },
  ])("backing up: $what", async ({ answer: outcome, text }) => {
    await open({ libraries_view: [LOCAL], back_up_library: outcome });
    await show("Library");
    fireEvent.click(screen.getByRole("button", { name: "Back up…" }));
    await settle();
    const notices = document.querySelectorAll(".qm-notice");
    if (text) expect(screen.getByText(text)).toBeTruthy();
    else expect(notices).toHaveLength(0);
  });

  it("disables the buttons while a dialog is open", async () => {
    const pending = deferred<boolean>();
    await open({ libraries_view: [LOCAL, FOLDER], back_up_library: () => pending.promise });
    await show("Library");
    fireEvent.click(screen.getByRole("button", { name: "Back up…" }));
    await settle();
    expect((screen.getByRole("button", { name: "Choose folder…" }) as HTMLButtonElement).disabled).toBe(true);
    pending.resolve(false);
    await settle();
    expect((screen.getByRole("button", { name: "Choose folder…" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("reads an away folder again every 2 seconds, never while a read hangs, and stops once it is back", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    let away = true;
    let hang: ReturnType<typeof deferred<unknown>> | null = null;
    await open({ libraries_view: () => (hang ? hang.promise : [LOCAL, { ...FOLDER, away }]) });
    await show("Library");
    const reads = () => calls("libraries_view").length;
    const start = reads();
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    await settle();
    expect(reads()).toBe(start + 1);
    hang = deferred();
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    await settle();
    const hanging = reads();
    await act(async () => {
      vi.advanceTimersByTime(6000);
    });
    await settle();
    expect(reads()).toBe(hanging);
    away = false;
    const held = hang;
    hang = null;
    held.resolve([LOCAL, { ...FOLDER, away: false }]);
    await settle();
    const back = reads();
    await act(async () => {
      vi.advanceTimersByTime(6000);
    });
    await settle();
    expect(reads()).toBe(back);
  });
});

describe("ai section", () => {
  const GROQ = { provider: "groq", model: "m2", baseUrl: null, keyHint: "ab12" };

  it("sends the chosen provider with an empty model, and Off turns AI off", async () => {
    await open({ ai_settings: AI_OFF, set_ai: () => ({ ...GROQ, model: "m1" }), turn_off_ai: AI_OFF, ai_models: [{ id: "m1", name: "One" }] });
    await show("AI");
    fireEvent.change(screen.getByRole("combobox", { name: "Provider" }), { target: { value: "groq" } });
    await settle();
    expect(calls("set_ai")).toEqual([{ provider: "groq", model: "", baseUrl: null }]);
    expect(screen.getByText("Connected")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Provider" }), { target: { value: "" } });
    await settle();
    expect(calls("turn_off_ai")).toHaveLength(1);
  });

  it("moves to the first model when the stored one is not listed, and leaves a text field for an empty list", async () => {
    await open({ ai_settings: GROQ, ai_models: [{ id: "m1", name: "One" }, { id: "m3", name: "Three" }], set_ai: () => ({ ...GROQ, model: "m1" }) });
    await show("AI");
    expect(calls("set_ai")).toEqual([{ provider: "groq", model: "m1", baseUrl: null }]);
    expect(screen.getByRole("combobox", { name: "Model" })).toBeTruthy();
    cleanup();
    shell.reset();
    await open({ ai_settings: GROQ, ai_models: [] });
    await show("AI");
    expect(calls("set_ai")).toEqual([]);
    expect(screen.getByRole("textbox", { name: "Model" })).toBeTruthy();
  });

  it("asks for models again on focus only when the last list is old, and drops an older answer", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const lists = [deferred(), deferred()];
    let asked = 0;
    await open({ ai_settings: GROQ, ai_models: () => lists[asked++]?.promise ?? [{ id: "m2", name: "Two" }] });
    await show("AI");
    lists[0].resolve([{ id: "m2", name: "Two" }]);
    await settle();
    const first = asked;
    vi.setSystemTime(Date.now() + 30_000);
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(asked).toBe(first);
    vi.setSystemTime(Date.now() + 31_000);
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(asked).toBe(first + 1);
    // A newer question overtakes this one; its late answer is dropped.
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    lists[1].resolve(new Promise((_, reject) => reject("network")));
    await settle();
    expect(screen.queryByText("The provider can’t be reached. Check your connection.")).toBeNull();
  });

  it.each([
    { what: "local network failure", provider: "local", why: "network" as unknown, text: "No model answered at this address." },
    { what: "local missing model", provider: "local", why: "notFound" as unknown, text: "No model answered at this address." },
    { what: "public network failure", provider: "groq", why: "network" as unknown, text: "The provider can’t be reached. Check your connection." },
    { what: "stray text", provider: "groq", why: "boom" as unknown, text: "Something went wrong. Try again." },
  ])("words a failed model list: $what", async ({ provider, why, text }) => {
    await open({ ai_settings: { ...GROQ, provider, baseUrl: provider === "local" ? "http://127.0.0.1:11434/v1" : null }, ai_models: new Refusal(why) });
    await show("AI");
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("saves a key and keeps it nowhere in the page", async () => {
    await open({ ai_settings: { ...GROQ, keyHint: null }, ai_models: [], set_ai_key: () => GROQ });
    await show("AI");
    expect(screen.getByText("No key saved yet.")).toBeTruthy();
    const field = document.querySelector("input[type=password]") as HTMLInputElement;
    expect(field.getAttribute("autocomplete")).toBe("off");
    fireEvent.input(field, { target: { value: "sk-secret-ab12" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(calls("set_ai_key")).toEqual([{ key: "sk-secret-ab12" }]);
    expect(field.value).toBe("");
    expect(document.body.innerHTML).not.toContain("sk-secret");
    expect(screen.getByText("\u2022".repeat(12) + "ab12")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove key" }));
    await settle();
    expect(calls("set_ai_key")[1]).toEqual({ key: "" });
  });

  it("keeps the focus where Tab put it while a field left is written, in the order the rows show", async () => {
    const custom = { provider: "custom", model: "x", baseUrl: null, keyHint: "ab12" };
    const written = [deferred(), deferred()];
    let writes = 0;
    await open({ ai_settings: custom, ai_models: [], set_ai: () => written[writes++].promise, set_ai_key: () => custom });
    await show("AI");
    const pane = document.getElementById("settings-pane")!;
    const named = (c: Element) => {
      const by = c.getAttribute("aria-labelledby");
      return c.getAttribute("aria-label") ?? (by ? document.getElementById(by)?.textContent : c.textContent);
    };
    const order = [...pane.querySelectorAll("select, input, button")].filter((c) => c.getAttribute("tabindex") !== "-1").map(named);
    expect(order).toEqual(["Provider", "Base address", "Model", "Key", "Save", "Remove key"]);
    const address = screen.getByRole("textbox", { name: "Base address" }) as HTMLInputElement;
    const model = screen.getByRole("textbox", { name: "Model" }) as HTMLInputElement;
    const key = document.querySelector("input[type=password]") as HTMLInputElement;
    // Leaving each text field for the next commits it as the focus moves on.
    for (const [from, to, text] of [
      [address, model, "http://127.0.0.1:8080/v1"],
      [model, key, "llama"],
    ] as const) {
      from.focus();
      fireEvent.input(from, { target: { value: text } });
      to.focus();
      await settle();
      expect(document.activeElement).toBe(to);
      expect(to.disabled).toBe(false);
      written[writes - 1].resolve({ ...custom, baseUrl: address.value, model: model.value });
      await settle();
      expect(document.activeElement).toBe(to);
    }
    expect(calls("set_ai").map((a) => (a as { model: string }).model)).toEqual(["x", "llama"]);
    // The pressed button is disabled while the key is written, which takes
    // the focus from it in the web view: the focus comes back to the key field.
    const remove = screen.getByRole("button", { name: "Remove key" });
    remove.focus();
    remove.blur();
    fireEvent.click(remove);
    await settle();
    expect(document.activeElement).toBe(key);
  });

  it("never takes a stored key away from an empty field: only Remove key does", async () => {
    await open({ ai_settings: GROQ, ai_models: [], set_ai_key: () => ({ ...GROQ, keyHint: null }) });
    await show("AI");
    const field = document.querySelector("input[type=password]") as HTMLInputElement;
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.input(field, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(calls("set_ai_key")).toEqual([]);
    expect(screen.getByText("\u2022".repeat(12) + "ab12")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove key" }));
    await settle();
    expect(calls("set_ai_key")).toEqual([{ key: "" }]);
  });

  // The row whose label is `label`, and the alert it shows, if any.
  const rowAlert = (label: string) =>
    screen.getByText(label, { selector: ".qm-setting__label" }).closest(".qm-setting")?.querySelector("[role=alert]")?.textContent ?? null;

  it.each([
    { what: "a refused base address", field: "Base address", text: "ftp://example", sent: { provider: "custom", model: "x", baseUrl: "ftp://example" }, why: "badBaseUrl", words: /Use an https address/ },
    { what: "a model that was not saved", field: "Model", text: "y", sent: { provider: "custom", model: "y", baseUrl: "https://ai.example/v1" }, why: "notSaved", words: /./ },
  ])("tells $what on the field's own row", async ({ field, text, sent, why, words }) => {
    await open({ ai_settings: { provider: "custom", model: "x", baseUrl: "https://ai.example/v1", keyHint: null }, ai_models: [], set_ai: new Refusal(why) });
    await show("AI");
    const input = screen.getByRole("textbox", { name: field });
    fireEvent.input(input, { target: { value: text } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    expect(calls("set_ai")).toEqual([sent]);
    expect(rowAlert(field)).toMatch(words);
    expect(rowAlert("Provider")).toBeNull();
    for (const other of ["Base address", "Model"].filter((label) => label !== field)) expect(rowAlert(other)).toBeNull();
  });
});
