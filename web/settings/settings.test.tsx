import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell, startAtLogin } from "../bridge/fake-transport";
import { blurRows } from "./redaction";
import { type Answers, Refusal, answerOnly as answer, settle } from "../shared/page-test-kit";
import { Settings } from "./settings";


const FULL: Answers = {
  app_language: { chosen: "system", inUse: "en", system: "en", next: "en" },
  app_appearance: "system",
  open_at_login_state: "off",
  outline_shown: false,
  crash_reports: false,
  automatic_updates: false,
  update_state: { updater: true, current: "1.5.1", phase: "idle", version: null, reason: null },
  shortcuts: { record: { keys: "Ctrl+Alt+Shift+R", registered: true }, pause: { keys: "Ctrl+Alt+Shift+P", registered: true } },
  rail_shown: false,
  shortcut_steps: { on: false, granted: true },
  full_resolution: false,
  never_recorded_apps: { apps: [] },
  unblurred_kinds: [],
  data_masking: false,
  help_view: { supportEmail: "help@quellmark.example", details: "Quellmark Vorsel 1.5.1, Windows 11, English" },
  take_settings_section: null,
  capturing_shortcut: null,
};


async function open(table: Answers = FULL) {
  answer(table);
  const view = render(<Settings />);
  await settle();
  return view;
}

const tabs = () => screen.queryAllByRole("tab").map((t) => t.textContent);
const selected = () => screen.queryAllByRole("tab").find((t) => t.getAttribute("aria-selected") === "true")?.textContent ?? null;
async function show(section: string) {
  fireEvent.click(screen.getByRole("tab", { name: section }));
  await settle();
}
const calls = (name: string) => shell.invoked.filter((c) => c.name === name).map((c) => c.args);
const without = (...names: string[]) => Object.fromEntries(Object.entries(FULL).filter(([k]) => !names.includes(k)));

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => shell.reset());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// ---------------------------------------------------------------- availability

const GROUP_PROBES: [read: string, section: string, text: string][] = [
  ["app_language", "General", "Language"],
  ["app_appearance", "General", "Appearance"],
  ["open_at_login_state", "General", "Open at login"],
  ["outline_shown", "General", "Show the outline in guided runs"],
  ["crash_reports", "General", "Send crash reports"],
  ["automatic_updates", "General", "Check for updates automatically"],
  ["update_state", "General", "Check for updates"],
  ["shortcuts", "Recording", "Start or finish a recording"],
  ["rail_shown", "Recording", "Show the recording bar"],
  ["shortcut_steps", "Recording", "Record keyboard shortcuts as steps"],
  ["full_resolution", "Recording", "Full-resolution screenshots"],
  ["never_recorded_apps", "Recording", "Add app…"],
  ["unblurred_kinds", "Redaction", "Phone numbers"],
  ["data_masking", "Redaction", "Draws a made-up sample value over each blurred piece of personal information."],
  ["help_view", "Help", "App details"],
];

describe("availability", () => {
  it.each(GROUP_PROBES)("%s shows its group once it answers and hides it while it has no body", async (read, section, text) => {
    const view = await open();
    await show(section);
    expect(screen.queryAllByText(text).length).toBeGreaterThan(0);
    view.unmount();

    await open(without(read));
    if (tabs().includes(section)) await show(section);
    expect(screen.queryAllByText(text)).toHaveLength(0);
  });

  it("leaves a section out of the sidebar once none of its groups shows, and never lists permissions", async () => {
    await open();
    expect(tabs()).toEqual(["General", "Recording", "Redaction", "Help"]);
    cleanup();
    await open(without("unblurred_kinds", "data_masking", "help_view"));
    expect(tabs()).toEqual(["General", "Recording"]);
  });

  it("shows never-recorded apps with their line when the list is unread", async () => {
    await open({ ...FULL, never_recorded_apps: new Refusal("unread") });
    await show("Recording");
    expect(screen.getByText("Add app…")).toBeTruthy();
    expect(screen.getByText("The list could not be read. Try again.")).toBeTruthy();
  });

  it("probes again on focus: a read that starts answering shows", async () => {
    await open(without("help_view"));
    expect(tabs()).not.toContain("Help");
    answer(FULL);
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(tabs()).toContain("Help");
  });

  it("keeps one read in flight per group, and no older answer over a newer one", async () => {
    const slow = deferred();
    await open({ ...FULL, data_masking: () => slow.promise });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      window.dispatchEvent(new Event("focus"));
    });
    expect(calls("data_masking")).toHaveLength(1);
    slow.resolve(true);
    await settle();
    // The wish for another read runs once the first is back.
    expect(calls("data_masking")).toHaveLength(2);
  });
});

// ---------------------------------------------------------------- hand-over

describe("the section hand-over", () => {
  it("selects the section taken on mount and on each announcement; null changes nothing", async () => {
    let next: string | null = "redaction";
    await open({ ...FULL, take_settings_section: () => next });
    expect(selected()).toBe("Redaction");
    next = "help";
    await act(async () => shell.emit("settings://section", null));
    await settle();
    expect(selected()).toBe("Help");
    next = null;
    await act(async () => shell.emit("settings://section", null));
    await settle();
    expect(selected()).toBe("Help");
  });

  it("selects a section whose groups answer late, and ignores one that stays unlisted", async () => {
    const late = deferred();
    await open({ ...FULL, take_settings_section: "help", help_view: () => late.promise });
    expect(selected()).toBe("General");
    late.resolve(FULL.help_view);
    await settle();
    expect(selected()).toBe("Help");
    cleanup();

    await open({ ...without("help_view"), take_settings_section: "help" });
    expect(selected()).toBe("General");
  });

  it("keeps the user's choice over a section asked for before it, and follows one asked for after", async () => {
    const take = deferred<string | null>();
    await open({ ...FULL, take_settings_section: () => take.promise });
    await show("Recording");
    take.resolve("help");
    await settle();
    expect(selected()).toBe("Recording");

    answer({ ...FULL, take_settings_section: "redaction" });
    await act(async () => shell.emit("settings://section", null));
    await settle();
    expect(selected()).toBe("Redaction");
    cleanup();

    const late = deferred();
    await open({ ...FULL, take_settings_section: "help", help_view: () => late.promise });
    await show("Recording");
    late.resolve(FULL.help_view);
    await settle();
    expect(selected()).toBe("Recording");
  });

  it("says at the top of General when the settings file did not read, and nothing when it did", async () => {
    const text = "Your settings could not be read; the defaults are in use. A copy was kept.";
    await open({ ...FULL, settings_unreadable: true });
    expect(screen.getByText(text)).toBeTruthy();
    cleanup();
    await open({ ...FULL, settings_unreadable: false });
    expect(screen.queryByText(text)).toBeNull();
  });

  it("never shows permissions", async () => {
    await open({ ...FULL, take_settings_section: "permissions" });
    expect(selected()).toBe("General");
    expect(tabs()).not.toContain("Permissions");
  });
});

// ---------------------------------------------------------------- switches

interface SwitchCase {
  what: string;
  section: string;
  label: string;
  read: [string, unknown];
  write: string;
  args: unknown;
  answer: unknown;
}

const SWITCHES: SwitchCase[] = [
  { what: "outline", section: "General", label: "Show the outline in guided runs", read: ["outline_shown", false], write: "set_outline_shown", args: { shown: true }, answer: null },
  { what: "crash reports", section: "General", label: "Send crash reports", read: ["crash_reports", false], write: "set_crash_reports", args: { on: true }, answer: null },
  { what: "automatic updates", section: "General", label: "Check for updates automatically", read: ["automatic_updates", false], write: "set_automatic_updates", args: { on: true }, answer: null },
  { what: "recording bar", section: "Recording", label: "Show the recording bar", read: ["rail_shown", false], write: "set_rail_shown", args: { shown: true }, answer: null },
  { what: "shortcut steps", section: "Recording", label: "Record keyboard shortcuts as steps", read: ["shortcut_steps", { on: false, granted: true }], write: "set_shortcut_steps", args: { on: true }, answer: { on: true, granted: true } },
  { what: "full resolution", section: "Recording", label: "Full-resolution screenshots", read: ["full_resolution", false], write: "set_full_resolution", args: { on: true }, answer: true },
  { what: "data masking", section: "Redaction", label: "Data masking", read: ["data_masking", false], write: "set_data_masking", args: { on: true }, answer: true },
  { what: "a blur kind", section: "Redaction", label: "Phone numbers", read: ["unblurred_kinds", ["phone"]], write: "set_kind_blurred", args: { kind: "phone", blurred: true }, answer: [] },
];

const theSwitch = (label: string) => screen.getByRole("switch", { name: label });

describe("switches", () => {
  it.each(SWITCHES)("$what: writes once, shows the answer", async (c) => {
    const pending = deferred();
    await open({ ...FULL, [c.read[0]]: c.read[1], [c.write]: () => pending.promise });
    await show(c.section);
    expect(theSwitch(c.label).getAttribute("aria-checked")).toBe("false");
    fireEvent.click(theSwitch(c.label));
    fireEvent.click(theSwitch(c.label));
    expect(calls(c.write)).toEqual([c.args]);
    expect((theSwitch(c.label) as HTMLButtonElement).disabled).toBe(true);
    // Never a guess: the switch moves with the answer only.
    expect(theSwitch(c.label).getAttribute("aria-checked")).toBe("false");
    pending.resolve(c.answer);
    await settle();
    expect(theSwitch(c.label).getAttribute("aria-checked")).toBe("true");
    expect((theSwitch(c.label) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each(SWITCHES)("$what: a failure keeps the stored value and says so", async (c) => {
    await open({ ...FULL, [c.read[0]]: c.read[1], [c.write]: new Refusal("notWritten") });
    await show(c.section);
    fireEvent.click(theSwitch(c.label));
    await settle();
    expect(theSwitch(c.label).getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText("That did not change. Try again.")).toBeTruthy();
  });

  it("automatic updates that cannot be stored stay on and say so", async () => {
    await open({ ...FULL, automatic_updates: true, set_automatic_updates: new Refusal("notWritten") });
    fireEvent.click(theSwitch("Check for updates automatically"));
    await settle();
    expect(calls("set_automatic_updates")).toEqual([{ on: false }]);
    expect(theSwitch("Check for updates automatically").getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("That did not change. Try again.")).toBeTruthy();
  });

  it("a change a full disk refused says so, on a switch and on the appearance, until a change is written", async () => {
    let full = true;
    await open({
      ...FULL,
      crash_reports: false,
      set_crash_reports: () => (full ? new Refusal("diskFull") : null),
      set_app_appearance: ({ chosen }: { chosen: string }) => (full ? new Refusal("diskFull") : chosen),
    });
    const words = "That did not change: this PC is out of space. Free some space, then try again.";
    fireEvent.click(theSwitch("Send crash reports"));
    fireEvent.click(screen.getByRole("radio", { name: "Dark" }));
    await settle();
    expect(screen.getAllByText(words)).toHaveLength(2);
    expect(screen.queryByText("That did not change. Try again.")).toBeNull();
    expect(theSwitch("Send crash reports").getAttribute("aria-checked")).toBe("false");
    full = false;
    fireEvent.click(theSwitch("Send crash reports"));
    fireEvent.click(screen.getByRole("radio", { name: "Dark" }));
    await settle();
    expect(screen.queryByText(words)).toBeNull();
    expect(theSwitch("Send crash reports").getAttribute("aria-checked")).toBe("true");
  });

  it("crash reports carry their hint", async () => {
    await open();
    expect(
      screen.getByText("A report sends what happened and what the app was doing when it crashed, never any personal or identifiable data."),
    ).toBeTruthy();
  });

  it("shortcut steps not granted add a line and the way to allow them", async () => {
    await open({ ...FULL, shortcut_steps: { on: true, granted: false }, open_shortcut_steps_pane: null });
    await show("Recording");
    fireEvent.click(screen.getByRole("button", { name: "Allow" }));
    expect(calls("open_shortcut_steps_pane")).toHaveLength(1);
  });
});

// ---------------------------------------------------------------- general

describe("language, appearance and open at login", () => {
  it("offers the restart naming the next language, with words for a recording under way", async () => {
    await open({
      ...FULL,
      app_language: { chosen: "fr", inUse: "en", system: "de", next: "fr" },
      restart_app: new Refusal("recordingUnderWay"),
    });
    expect(screen.getByText("Quellmark Vorsel speaks Français after a restart.")).toBeTruthy();
    expect((screen.getByRole("option", { name: "Same as the system (Deutsch)" }) as HTMLOptionElement).value).toBe("system");
    fireEvent.click(screen.getByRole("button", { name: "Restart now" }));
    await settle();
    expect(calls("restart_app")).toHaveLength(1);
    expect(screen.getByText("Finish your recording first, then restart.")).toBeTruthy();
  });

  it("offers nothing while the language in use is the next one, and sends the choice", async () => {
    await open({ ...FULL, set_app_language: ({ chosen }: { chosen: string }) => ({ chosen, inUse: "en", system: "en", next: chosen }) });
    expect(screen.queryByRole("button", { name: "Restart now" })).toBeNull();
    const select = screen.getByRole("combobox", { name: "Language" }) as HTMLSelectElement;
    select.value = "it";
    fireEvent.change(select);
    await settle();
    expect(calls("set_app_language")).toEqual([{ chosen: "it" }]);
    expect(screen.getByText("Quellmark Vorsel speaks Italiano after a restart.")).toBeTruthy();
  });

  it("moves the appearance with the answer and with appearance-changed, never touching data-theme", async () => {
    document.documentElement.setAttribute("data-theme", "light");
    await open({ ...FULL, set_app_appearance: ({ chosen }: { chosen: string }) => chosen });
    const checked = () => screen.getAllByRole("radio").find((r) => r.getAttribute("aria-checked") === "true")?.textContent;
    expect(checked()).toBe("System");
    // Heard on another section, too.
    await show("Recording");
    await act(async () => shell.emit("appearance-changed", "dark"));
    await show("General");
    expect(checked()).toBe("Dark");
    fireEvent.keyDown(screen.getByRole("radio", { name: "Dark" }), { key: "ArrowLeft" });
    await settle();
    expect(calls("set_app_appearance")).toEqual([{ chosen: "light" }]);
    expect(checked()).toBe("Light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it.each([
    ["the plug-in switches", false],
    ["the plug-in rejects", true],
  ])("open at login reads the state again when %s", async (_, rejects) => {
    if (rejects) vi.spyOn(startAtLogin, "enable").mockRejectedValue("denied");
    let state = "off";
    await open({ ...FULL, open_at_login_state: () => state });
    state = "on";
    fireEvent.click(theSwitch("Open at login"));
    await settle();
    expect(calls("open_at_login_state")).toHaveLength(2);
    expect(theSwitch("Open at login").getAttribute("aria-checked")).toBe("true");
  });
});

// ---------------------------------------------------------------- shortcuts

describe("shortcuts", () => {
  const field = () => screen.getByRole("button", { name: "Start or finish a recording" });
  async function capture() {
    await open({ ...FULL, take_settings_section: "recording", set_shortcut: ({ which, keys }: { which: string; keys: string }) => ({ ...(FULL.shortcuts as object), [which]: { keys, registered: true } }) });
    fireEvent.click(field());
    await settle();
  }
  const key = (code: string, k: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) =>
    fireEvent.keyDown(field(), { code, key: k, ...mods });

  it("shows the keys as caps, and a chord ends the capture and then sets the keys", async () => {
    await capture();
    expect(calls("capturing_shortcut")).toEqual([{ on: true }]);
    key("ControlLeft", "Control", { ctrlKey: true });
    expect(field().textContent).toBe("Ctrl");
    key("KeyK", "k", { ctrlKey: true, altKey: true });
    await settle();
    const order = shell.invoked.filter((c) => c.name === "capturing_shortcut" || c.name === "set_shortcut");
    expect(order.slice(1)).toEqual([
      { name: "capturing_shortcut", args: { on: false } },
      { name: "set_shortcut", args: { which: "record", keys: "Ctrl+Alt+K" } },
    ]);
    expect([...field().querySelectorAll(".qm-keycap")].map((k) => k.textContent)).toEqual(["Ctrl", "Alt", "K"]);
  });

  it.each([
    ["Shift+KeyR", "KeyR", "R", { shiftKey: true }, "A shortcut needs Ctrl, Alt or Win with the key."],
    ["F24", "F24", "F24", { ctrlKey: true }, "These keys cannot be a shortcut."],
  ])("%s calls nothing and says why", async (_, code, k, mods, words) => {
    await capture();
    key(code, k, mods);
    await settle();
    expect(calls("set_shortcut")).toHaveLength(0);
    expect(screen.getByText(words)).toBeTruthy();
  });

  it.each([
    ["notAShortcut", "These keys cannot be a shortcut."],
    ["needsAModifier", "A shortcut needs Ctrl, Alt or Win with the key."],
    ["theOtherOne", "These keys are the other shortcut."],
    ["taken", "Another app uses these keys."],
    ["a stray text", "These keys cannot be a shortcut."],
  ])("a refusal %s keeps the old keys and has its words", async (why, words) => {
    await open({ ...FULL, take_settings_section: "recording", set_shortcut: new Refusal(why) });
    fireEvent.click(field());
    key("KeyK", "k", { ctrlKey: true, altKey: true });
    await settle();
    expect(screen.getByText(words)).toBeTruthy();
    expect([...field().querySelectorAll(".qm-keycap")].map((k) => k.textContent)).toEqual(["Ctrl", "Alt", "Shift", "R"]);
  });

  it.each([
    ["Escape", () => key("Escape", "Escape")],
    ["blur", () => fireEvent.blur(field())],
  ])("%s ends the capture", async (_, end) => {
    await capture();
    end();
    await settle();
    expect(calls("capturing_shortcut")).toEqual([{ on: true }, { on: false }]);
    expect(calls("set_shortcut")).toHaveLength(0);
  });

  it("says when another app holds the keys", async () => {
    await open({
      ...FULL,
      take_settings_section: "recording",
      shortcuts: { record: { keys: "Ctrl+Alt+Shift+R", registered: false }, pause: { keys: "Ctrl+Alt+Shift+P", registered: true } },
    });
    expect(screen.getByText("Another app uses these keys.")).toBeTruthy();
  });
});

// ---------------------------------------------------------------- apps and redaction

describe("never-recorded apps", () => {
  const apps = (...names: string[]) => ({
    apps: names.map((n, i) => ({ bundle: `${n}.exe`, name: n, icon: i === 0 ? null : `http://razezuv.localhost/${n}` })),
  });

  it("lists apps in order with their icons, adds and records again, each answer replacing the list", async () => {
    await open({
      ...FULL,
      take_settings_section: "recording",
      never_recorded_apps: apps("Vault", "Notes"),
      choose_never_recorded_apps: apps("Vault", "Notes", "Bank"),
      record_app_again: () => apps("Notes", "Bank"),
    });
    const images = () => [...document.querySelectorAll("img.qm-settings__app-icon")].map((i) => i.getAttribute("src"));
    expect(images()).toEqual(["http://razezuv.localhost/Notes"]);
    fireEvent.click(screen.getByRole("button", { name: /Add app/ }));
    await settle();
    expect(screen.getByText("Bank")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove: Vault" }));
    await settle();
    expect(calls("record_app_again")).toEqual([{ bundle: "Vault.exe" }]);
    expect(screen.queryByText("Vault")).toBeNull();
  });

  it("keeps the last list when it is unread, and says a change was not written", async () => {
    let refusal = "unread";
    await open({ ...FULL, take_settings_section: "recording", never_recorded_apps: apps("Vault"), record_app_again: () => new Refusal(refusal) });
    fireEvent.click(screen.getByRole("button", { name: "Remove: Vault" }));
    await settle();
    expect(screen.getByText("Vault")).toBeTruthy();
    expect(screen.getByText("The list could not be read. Try again.")).toBeTruthy();
    refusal = "notWritten";
    fireEvent.click(screen.getByRole("button", { name: "Remove: Vault" }));
    await settle();
    expect(screen.getByText("That did not change. Try again.")).toBeTruthy();
    refusal = "diskFull";
    fireEvent.click(screen.getByRole("button", { name: "Remove: Vault" }));
    await settle();
    expect(screen.getByText("That did not change: this PC is out of space. Free some space, then try again.")).toBeTruthy();
  });
});

describe("redaction", () => {
  it("derives its rows from the table: in order, without kinds that have no switch or repeats", () => {
    const rows = blurRows({
      switches: [
        { kind: "email", label: "Email addresses" },
        { kind: "secret", label: "Secrets" },
        { kind: "phone", label: "Phone numbers" },
        { kind: "phone", label: "Phones again" },
        { kind: "nickname", label: "Nicknames" },
        { kind: "card", label: "Card numbers" },
        { kind: "iban", label: "Bank accounts" },
        { kind: "address", label: "Street addresses" },
      ],
    });
    expect(rows.map((r) => r.kind)).toEqual(["email", "phone", "card", "iban", "address"]);
  });

  it("turns off the kinds left unblurred, sends a press, and draws the answer's list", async () => {
    await open({ ...FULL, take_settings_section: "redaction", unblurred_kinds: ["phone"], set_kind_blurred: ["card", "address"] });
    const on = () => screen.getAllByRole("switch").filter((s) => s.getAttribute("aria-checked") === "true").map((s) => s.getAttribute("aria-label"));
    expect(on()).toEqual(["Email addresses", "Card numbers", "Bank accounts", "Street addresses"]);
    fireEvent.click(theSwitch("Card numbers"));
    await settle();
    expect(calls("set_kind_blurred")).toEqual([{ kind: "card", blurred: false }]);
    expect(on()).toEqual(["Email addresses", "Phone numbers", "Bank accounts"]);
    expect(screen.getByText("Password fields, keys and tokens are always blurred.")).toBeTruthy();
  });
});

// ---------------------------------------------------------------- updates and help

describe("software update rows", () => {
  const state = (phase: string, extra: Record<string, unknown> = {}) => ({ updater: true, current: "1.5.1", phase, version: "1.6.0", reason: null, ...extra });
  it.each([
    ["idle", state("idle"), "Quellmark Vorsel 1.5.1", false, false],
    ["checking", state("checking"), "Checking for updates…", true, true],
    ["up to date", state("upToDate"), "Quellmark Vorsel 1.5.1 is the latest version.", false, false],
    ["check failed", state("checkFailed"), "Quellmark Vorsel could not check for updates.", false, false],
    ["available", state("available"), "Quellmark Vorsel 1.6.0 is available.", false, false],
    ["available without a version", state("available", { version: null }), "Quellmark Vorsel 1.5.1", false, false],
    ["downloading", state("downloading"), "Quellmark Vorsel 1.6.0 is available.", true, false],
    ["no updater", state("idle", { updater: false }), "This build does not update itself.", true, false],
  ])("%s", async (_, answerState, line, disabled, spinner) => {
    await open({ ...FULL, update_state: answerState, check_for_updates: null });
    expect(screen.getByText(line)).toBeTruthy();
    const button = screen.getByRole("button", { name: "Check for updates" }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(button.querySelector(".qm-spinner") !== null).toBe(spinner);
  });

  it("reads again on update://state, and ignores a failed check", async () => {
    let phase = "idle";
    await open({ ...FULL, update_state: () => state(phase), check_for_updates: new Refusal("busy") });
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    phase = "upToDate";
    await act(async () => shell.emit("update://state", null));
    await settle();
    expect(screen.getByText("Quellmark Vorsel 1.5.1 is the latest version.")).toBeTruthy();
  });
});

describe("help", () => {
  it("reads its view each time it shows; the address sends a support e-mail, and says when it did not open", async () => {
    await open({ ...FULL, email_support: false });
    const before = calls("help_view").length;
    await show("Help");
    expect(calls("help_view").length).toBe(before + 1);
    fireEvent.click(screen.getByRole("button", { name: "help@quellmark.example" }));
    await settle();
    expect(calls("email_support")).toEqual([{ message: null }]);
    expect(screen.getByText("The mail program did not open. Copy the address instead.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy address" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy details" })).toBeTruthy();
  });
});

// ---------------------------------------------------------------- keyboard

describe("keyboard", () => {
  it("moves through the sidebar with the arrows, Home and End; only the selected tab is in the tab order", async () => {
    await open();
    const general = screen.getByRole("tab", { name: "General" });
    fireEvent.keyDown(general, { key: "ArrowDown" });
    await settle();
    expect(selected()).toBe("Recording");
    expect(document.activeElement?.textContent).toBe("Recording");
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    await settle();
    expect(selected()).toBe("Help");
    fireEvent.keyDown(document.activeElement!, { key: "Home" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    await settle();
    expect(selected()).toBe("General");
    expect(screen.getAllByRole("tab").map((t) => t.getAttribute("tabindex"))).toEqual(["0", "-1", "-1", "-1"]);
  });

  it.each(["General", "Recording", "Redaction", "Help"])("names every control in %s", async (section) => {
    await open({ ...FULL, never_recorded_apps: { apps: [{ bundle: "a.exe", name: "A", icon: null }] } });
    await show(section);
    const pane = document.getElementById("settings-pane")!;
    const controls = [...pane.querySelectorAll("button, select, [role=switch], [role=radio]")];
    expect(controls.length).toBeGreaterThan(0);
    const name = (c: Element) => {
      const by = c.getAttribute("aria-labelledby");
      return (c.getAttribute("aria-label") ?? (by ? document.getElementById(by)?.textContent : null) ?? c.textContent ?? "").trim();
    };
    expect(controls.filter((c) => name(c) === "")).toEqual([]);
  });
});

// ---------------------------------------------------------------- words

describe("words", () => {
  const TABLES = resolve(__dirname, "../words/tables");
  const read = (language: string, name: string): Record<string, string> =>
    JSON.parse(readFileSync(join(TABLES, language, `${name}.json`), "utf8"));
  const placeholders = (text: string) => [...text.matchAll(/\{[^}]+\}/g)].map((m) => m[0]).sort();
  it.each(["settings", "update", "shortcuts"])("every language's %s table holds the same keys and placeholders", (name) => {
    const english = read("en", name);
    for (const language of ["de", "fr", "es", "it"]) {
      const table = read(language, name);
      expect(Object.keys(table).sort()).toEqual(Object.keys(english).sort());
      for (const key of Object.keys(english)) expect(placeholders(table[key])).toEqual(placeholders(english[key]));
    }
  });
});
