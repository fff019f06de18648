import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { Channel, shell } from "../bridge/fake-transport";
import { Refusal, advance, answer, calls, deferred, recordedStep, sessionView, onFakeClock, openPage } from "../shared/page-test-kit";
import { Home } from "./home";

const READY = { status: "ready" };
const SCREEN = { kind: "screen", name: null, sub: null, unready: null, displays: 1, screenOnly: false };
// As the recorder describes a window target: its title is the target's name.
const WINDOW = { kind: "window", name: "Downloads", app: "Files", unready: null, displays: 1, screenOnly: false, window: 41 };
const OFFER = {
  displays: [{ key: "d1", name: "Built-in", sub: null, place: { x: 0, y: 0, width: 1, height: 1 } }],
  apps: [
    { pid: 10, name: "Files", icon: null },
    { pid: 11, name: "Editor", icon: null },
    { pid: 12, name: "Editor", icon: null },
  ],
  windows: [
    { id: 41, pid: 10, app: "Files", title: "Downloads" },
    { id: 42, pid: 11, app: "Editor", title: "" },
    { id: 43, pid: 12, app: "Editor", title: "notes.txt" },
  ],
};

const BASE = {
  capture_readiness: READY,
  current_target: SCREEN,
  session_state: sessionView({ phase: "idle" }),
  recording_targets: OFFER,
};

const recordButton = () => document.querySelector<HTMLButtonElement>(".qm-home__record-button")!;
const note = () => document.querySelector(".qm-home__note")?.textContent ?? null;
const targetButton = () => screen.queryByRole("button", { name: /^What to record/ });
const targetLine = () => document.querySelector(".qm-home__target-line")?.textContent ?? null;
const chooserOpen = () => document.querySelector(".qm-chooser") !== null;
const names = () => [...document.querySelectorAll(".qm-chooser__list .qm-chooser__name")].map((n) => n.textContent);

async function open(extra: Record<string, unknown> = {}) {
  await openPage(<Home />, { ...BASE, ...extra });
}

onFakeClock();

describe("home record button", () => {
  it.each([
    { what: "recording", readiness: READY, view: sessionView({ stepCount: 2 }), label: "Finish recording", note: "2 steps", target: false },
    { what: "recording paused", readiness: READY, view: sessionView({ stepCount: 0, paused: true }), label: "Finish recording", note: "Paused, no steps yet", target: false },
    { what: "screen recording missing", readiness: { status: "blocked", missing: ["screenRecording", "accessibility"] }, view: sessionView({ phase: "idle" }), label: "Allow Screen Recording", note: null, target: false },
    { what: "accessibility missing", readiness: { status: "blocked", missing: ["accessibility"] }, view: sessionView({ phase: "stopped", stepCount: 1 }), label: "Allow Accessibility", note: null, target: false },
    { what: "a restart needed", readiness: { status: "needsRestart" }, view: sessionView({ phase: "idle" }), label: "Restart to finish setup", note: null, target: false },
    { what: "a regrant needed", readiness: { status: "needsRegrant" }, view: sessionView({ phase: "idle" }), label: "Turn Screen Recording off and on", note: null, target: false },
    { what: "a recapture armed", readiness: READY, view: sessionView({ phase: "stopped", stepCount: 3, armed: true, recapturing: 5, place: { number: 2, total: 3 } }), label: "Recapture step 2", note: "After the countdown, your next click takes the new screenshot.", target: true },
    { what: "an added step armed", readiness: READY, view: sessionView({ phase: "stopped", stepCount: 3, armed: true, place: { number: 4, total: 4 } }), label: "Record step 4", note: "After the countdown, do the step you want to record.", target: true },
    { what: "stopped", readiness: READY, view: sessionView({ phase: "stopped", stepCount: 3 }), label: "Record again", note: null, target: true },
    { what: "idle", readiness: READY, view: sessionView({ phase: "idle" }), label: "Start recording", note: null, target: true },
  ])("shows its face when $what", async ({ readiness, view, label, note: shown, target }) => {
    await open({ capture_readiness: readiness, session_state: view });
    expect(recordButton().textContent).toBe(label);
    expect(note()).toBe(shown);
    expect(targetButton() !== null).toBe(target);
  });

  it("arms record again on presses 200 ms apart and runs the sequence on a third", async () => {
    await open({
      session_state: sessionView({ phase: "stopped", stepCount: 3 }),
      discard_session: { session: sessionView({ phase: "idle" }), problem: null },
      start_session: { outcome: "started", session: sessionView({ stepCount: 0 }) },
    });
    shell.invoked = [];
    fireEvent.click(recordButton());
    await advance(200);
    fireEvent.click(recordButton());
    await advance(200);
    expect(note()).toBe("Press again to discard the last recording");
    expect(shell.invoked).toEqual([]);
    fireEvent.click(recordButton());
    await advance();
    expect(shell.invoked.map((c) => c.name)).toEqual(["capture_readiness", "current_target", "discard_session", "start_session"]);
    expect(recordButton().textContent).toBe("Finish recording");
  });

  it.each([
    { what: "not ready", extra: { capture_readiness: { status: "needsRestart" } }, last: "capture_readiness", note: null, label: "Restart to finish setup" },
    { what: "the target unready", extra: { current_target: { ...WINDOW, unready: "Downloads is closed." } }, last: "current_target", note: "Downloads is closed.", label: "Record again" },
    { what: "the discard leaving files", extra: { discard_session: { session: sessionView({ phase: "idle" }), problem: "denied" } }, last: "discard_session", note: "The screenshots could not be deleted. They are still on this PC.", label: "Start recording" },
    { what: "a refused start", extra: { start_session: { outcome: "refused", message: "No room left." } }, last: "start_session", note: "No room left.", label: "Start recording" },
    { what: "a failing command", extra: { discard_session: new Refusal("the session is busy") }, last: "discard_session", note: "the session is busy", label: "Record again" },
  ])("stops record again at $what", async ({ extra, last, note: shown, label }) => {
    await open({
      session_state: sessionView({ phase: "stopped", stepCount: 3 }),
      discard_session: { session: sessionView({ phase: "idle" }), problem: null },
      start_session: { outcome: "started", session: sessionView({}) },
    });
    answer({
      ...BASE,
      session_state: sessionView({ phase: "stopped", stepCount: 3 }),
      discard_session: { session: sessionView({ phase: "idle" }), problem: null },
      start_session: { outcome: "started", session: sessionView({}) },
      ...extra,
    });
    shell.invoked = [];
    fireEvent.click(recordButton());
    await advance(400);
    fireEvent.click(recordButton());
    await advance();
    expect(shell.invoked[shell.invoked.length - 1].name).toBe(last);
    expect(note()).toBe(shown);
    expect(recordButton().textContent).toBe(label);
  });

  it.each([
    { what: "while recording", why: "recordingUnderWay", note: "Stop the recording first." },
    { what: "for another reason", why: "failed", note: "Could not restart. Choose \"Quit Quellmark Vorsel\", then open it again." },
  ])("words a refused restart $what", async ({ why, note: shown }) => {
    await open({ capture_readiness: { status: "needsRestart" }, restart_app: new Refusal(why) });
    fireEvent.click(recordButton());
    await advance();
    expect(note()).toBe(shown);
  });

  it("says the settings did not read until the next note takes its place", async () => {
    await open({ settings_unreadable: true });
    expect(note()).toBe("Your settings could not be read; the defaults are in use. A copy was kept.");
    shell.emit("home://start-answered", { outcome: "refused", message: "There is no room." });
    await advance();
    expect(note()).toBe("There is no room.");
  });

  it("takes the start answers the engine sends", async () => {
    await open();
    shell.emit("home://start-answered", { outcome: "refused", message: "There is no room." });
    await advance();
    expect(note()).toBe("There is no room.");
    shell.emit("home://start-answered", { outcome: "notReady", readiness: { status: "needsRegrant" } });
    await advance();
    expect(recordButton().textContent).toBe("Turn Screen Recording off and on");
    shell.emit("home://start-answered", { outcome: "started", session: sessionView({ stepCount: 1 }) });
    await advance();
    expect(recordButton().textContent).toBe("Finish recording");
  });

  it("counts steps from events and leaves for setup and the privacy pane in order", async () => {
    await open({ session_state: sessionView({ stepCount: 1 }) });
    shell.emit("session://step", { step: recordedStep(4, 4) });
    await advance();
    expect(note()).toBe("5 steps");
    answer({ ...BASE, capture_readiness: { status: "blocked", missing: ["screenRecording"] } });
    shell.emit("session://state", sessionView({ phase: "idle" }));
    await advance();
    shell.invoked = [];
    fireEvent.click(recordButton());
    await advance();
    expect(shell.invoked.map((c) => [c.name, c.args])).toEqual([
      ["hide_home", {}],
      ["open_setup", { section: "permissions" }],
    ]);
  });
});

describe("home target chooser", () => {
  it("reads the line Screen with one display and lists that one display alone", async () => {
    await open();
    expect(targetLine()).toBe("Screen");
    expect(targetButton()?.textContent).toBe("What to recordScreen");
    expect(targetButton()?.getAttribute("aria-label")).toBe("What to record: Screen");
    fireEvent.click(targetButton()!);
    await advance();
    expect(names()).toEqual(["Built-in"]);
    fireEvent.click(screen.getByRole("button", { name: /Built-in/ }));
    await advance();
    expect(calls("choose_target")).toEqual([{ pick: { kind: "screen", display: null } }]);
    expect(chooserOpen()).toBe(false);
  });

  it("offers all displays first with more than one, each picture at its place", async () => {
    const two = {
      ...OFFER,
      displays: [
        { key: "d1", name: "Built-in", sub: "Main", place: { x: 0, y: 0, width: 0.5, height: 1 } },
        { key: "d2", name: "Wide", sub: null, place: { x: 0.5, y: 0, width: 0.5, height: 1 } },
      ],
    };
    await open({ recording_targets: two, current_target: { ...SCREEN, displays: 2, name: "Built-in", sub: "Main" } });
    expect(targetLine()).toBe("Built-in · Main");
    fireEvent.click(targetButton()!);
    await advance();
    expect(names()).toEqual(["All displays", "Built-in", "Wide"]);
    const pictures = Channel.made.find((c) => shell.invoked.some((i) => i.name === "display_previews" && (i.args as { onPicture: Channel }).onPicture === c))!;
    pictures.onmessage({ display: "d2", url: "http://qmframe.localhost/d2.png", tile: "http://qmframe.localhost/d2-tile.png" });
    await advance();
    const tile = document.querySelectorAll<HTMLElement>(".qm-chooser__tile")[1];
    expect(tile.style.left).toBe("50%");
    // Each address serves once: the tile and the display's card load their own.
    expect(tile.querySelector("img")?.getAttribute("src")).toBe("http://qmframe.localhost/d2-tile.png");
    const cards = [...document.querySelectorAll(".qm-chooser__picture img")].map((img) => img.getAttribute("src"));
    expect(cards).toEqual(["http://qmframe.localhost/d2.png"]);
  });

  it("lists windows with their live pictures and picks one", async () => {
    await open({ current_target: WINDOW });
    expect(targetLine()).toBe("Downloads");
    fireEvent.click(targetButton()!);
    await advance();
    expect(names()).toEqual(["Downloads", "Editor window", "notes.txt"]);
    const previews = calls("window_previews")[0] as { windows: number[]; onPicture: Channel };
    expect(previews.windows).toEqual([41, 42, 43]);
    previews.onPicture.onmessage({ id: 43, url: "http://qmframe.localhost/w43.png" });
    await advance();
    expect(document.querySelector('[data-window="43"] img')?.getAttribute("src")).toBe("http://qmframe.localhost/w43.png");
    fireEvent.click(document.querySelector('[data-window="43"]')!);
    await advance();
    expect(calls("choose_target")).toEqual([{ pick: { kind: "window", window: 43 } }]);
  });

  it("tells apart apps of one name by a window", async () => {
    await open({ current_target: { kind: "app", name: "Files", unready: null, screenOnly: false } });
    fireEvent.click(targetButton()!);
    await advance();
    const rows = [...document.querySelectorAll(".qm-chooser__row")].map((r) => r.textContent);
    expect(rows).toEqual(["Files", "Editor1 window", "Editornotes.txt"]);
  });

  it("drops the answers of an older opening", async () => {
    const first = deferred();
    const second = deferred();
    const listings = [first, second];
    await open({ recording_targets: () => listings.shift()!.promise });
    fireEvent.click(targetButton()!);
    fireEvent.click(targetButton()!);
    fireEvent.click(targetButton()!);
    second.resolve({ ...OFFER, displays: [{ key: "d9", name: "Newer", sub: null, place: { x: 0, y: 0, width: 1, height: 1 } }] });
    await advance();
    first.resolve(OFFER);
    await advance();
    expect(names()).toEqual(["Newer"]);
  });

  it("shows placeholders, then the previous offer without titles, while listing", async () => {
    const listing = deferred();
    await open({ current_target: WINDOW, recording_targets: () => listing.promise });
    fireEvent.click(targetButton()!);
    await advance();
    expect(document.querySelectorAll(".qm-chooser__placeholder")).toHaveLength(4);
    listing.resolve(OFFER);
    await advance();
    fireEvent.click(targetButton()!);
    answer({ ...BASE, current_target: WINDOW, recording_targets: () => new Promise(() => {}) });
    fireEvent.click(targetButton()!);
    await advance();
    expect(document.querySelectorAll(".qm-chooser__placeholder")).toHaveLength(0);
    expect(names()).toEqual(["", "", ""]);
  });

  it("reopens with a fresh listing when the pick is gone, and words other failures", async () => {
    await open({ current_target: WINDOW, choose_target: new Refusal("gone") });
    fireEvent.click(targetButton()!);
    await advance();
    fireEvent.click(document.querySelector('[data-window="42"]')!);
    await advance();
    expect(calls("recording_targets")).toHaveLength(2);
    expect(document.querySelector(".qm-chooser")?.getAttribute("data-side")).toBe("window");
    answer({ ...BASE, current_target: WINDOW, choose_target: new Refusal("no such window") });
    fireEvent.click(document.querySelector('[data-window="42"]')!);
    await advance();
    expect(screen.getByRole("alert").textContent).toBe("Could not choose that. Try again.");
  });

  it("words a failed listing and an empty side", async () => {
    await open({ recording_targets: new Refusal("unread") });
    fireEvent.click(targetButton()!);
    await advance();
    expect(screen.getByRole("alert").textContent).toBe("Could not list what is open.");
    fireEvent.click(targetButton()!);
    answer({ ...BASE, recording_targets: { displays: [], apps: [], windows: [] } });
    fireEvent.click(targetButton()!);
    await advance();
    expect(screen.getByText("None open")).toBeTruthy();
  });

  it("switches sides one call at a time and follows the answers", async () => {
    const calls_: { kind: string; answer: ReturnType<typeof deferred> }[] = [];
    await open({
      switch_target: (a: { kind: string }) => {
        const d = deferred();
        calls_.push({ kind: a.kind, answer: d });
        return d.promise;
      },
    });
    fireEvent.click(targetButton()!);
    await advance();
    const group = screen.getByRole("radiogroup");
    fireEvent.keyDown(group, { key: "ArrowLeft" });
    fireEvent.keyDown(group, { key: "ArrowLeft" });
    await advance();
    expect(calls_.map((c) => c.kind)).toEqual(["window"]);
    calls_[0].answer.resolve({ ...WINDOW });
    await advance();
    expect(calls_.map((c) => c.kind)).toEqual(["window", "app"]);
    expect(screen.getByRole("radio", { checked: true }).textContent).toBe("App");
    // The engine chose another kind than asked: the side follows it.
    calls_[1].answer.resolve({ ...SCREEN });
    await advance();
    expect(screen.getByRole("radio", { checked: true }).textContent).toBe("Screen");
    fireEvent.keyDown(group, { key: "ArrowRight" });
    await advance();
    calls_[2].answer.reject("failed");
    await advance();
    expect(screen.getByRole("radio", { checked: true }).textContent).toBe("Screen");
    expect(screen.getByRole("alert").textContent).toBe("Could not choose that. Try again.");
  });

  it("closes when the panel is hidden or blurred, and Escape hides Home otherwise", async () => {
    await open();
    fireEvent.click(targetButton()!);
    await advance();
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    await advance();
    expect(chooserOpen()).toBe(false);
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    shell.invoked = [];
    document.dispatchEvent(new Event("visibilitychange"));
    fireEvent.click(targetButton()!);
    await advance();
    expect(shell.invoked.map((c) => c.name)).toEqual(["capture_readiness", "current_target", "recording_targets", "display_previews", "window_previews"]);
    window.dispatchEvent(new Event("blur"));
    await advance();
    expect(chooserOpen()).toBe(false);
    fireEvent.click(targetButton()!);
    fireEvent.keyDown(document, { key: "Escape" });
    await advance();
    expect(chooserOpen()).toBe(false);
    expect(calls("hide_home")).toHaveLength(0);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(calls("hide_home")).toHaveLength(1);
  });

  it("opens on the side the tray asks for", async () => {
    await open();
    shell.emit("home://choose-target", "app");
    await advance();
    expect(screen.getByRole("radio", { checked: true }).textContent).toBe("App");
  });
});

describe("home last recording and frame", () => {
  const NOW = Date.UTC(2026, 0, 10, 12, 0, 0);
  it.each([
    { what: "just now", ago: 40_000, first: "just now", later: "1m ago" },
    { what: "minutes", ago: 5 * 60_000 + 10_000, first: "5m ago", later: "5m ago" },
    { what: "hours", ago: 3 * 3_600_000 - 20_000, first: "2h ago", later: "3h ago" },
    { what: "days", ago: 2 * 24 * 3_600_000 + 10_000, first: "2d ago", later: "2d ago" },
  ])("tells the age in $what and refreshes it every 30 s", async ({ ago, first, later }) => {
    vi.setSystemTime(NOW);
    const steps = [recordedStep(0), { ...recordedStep(1, 1), capturedAtMs: NOW - ago }];
    await open({ session_state: sessionView({ phase: "stopped", stepCount: 2 }), session_steps: steps });
    const about = () => document.querySelector(".qm-home__last-about")?.textContent;
    const before = about();
    await advance(30_000);
    expect([before, about()]).toEqual([`2 steps · ${first}`, `2 steps · ${later}`]);
    shell.invoked = [];
    fireEvent.click(screen.getByRole("button", { name: /^Last recording/ }));
    await advance();
    expect(shell.invoked.map((c) => [c.name, c.args])).toEqual([
      ["hide_home", {}],
      ["open_review", { index: 0 }],
    ]);
  });

  it("tells the age of the newest step, not of the one listed last after review moved it", async () => {
    vi.setSystemTime(NOW);
    const steps = [
      { ...recordedStep(0), capturedAtMs: NOW - 2 * 60_000 - 5_000 },
      { ...recordedStep(1, 1), capturedAtMs: NOW - 19 * 60_000 },
    ];
    await open({ session_state: sessionView({ phase: "stopped", stepCount: 2 }), session_steps: steps });
    expect(document.querySelector(".qm-home__last-about")?.textContent).toBe("2 steps · 2m ago");
  });

  it.each([
    { what: "ended by itself with no step", stepCount: 0, fields: { endedBecause: "screenshotsFailing", droppedClicks: 3 }, loss: "Screenshots could not be taken. 3 clicks could not be recorded" },
    { what: "ended by itself with steps", stepCount: 2, fields: { endedBecause: "fellBehind", droppedClicks: 1 }, loss: "Clicks came faster than they could be captured. 1 click could not be recorded" },
    { what: "stopped with nothing lost", stepCount: 2, fields: {}, loss: null },
    {
      what: "ended as screenshots that could not be masked, one click lost after the finish",
      stepCount: 1,
      fields: { endedBecause: "screenshotsFailing", droppedClicks: 4, droppedBy: { notRedacted: 3, afterStop: 1 } },
      loss: "Screenshots could not be masked. 4 clicks could not be recorded: made after the recording was finished (1)",
    },
  ])("says what the recording lost: $what", async ({ stepCount, fields, loss }) => {
    await open({ session_state: { ...sessionView({ phase: "stopped", stepCount }), ...fields }, session_steps: [] });
    expect(screen.getByRole("button", { name: /^Last recording/ })).toBeTruthy();
    expect(document.querySelector(".qm-home__last-loss")?.textContent ?? null).toBe(loss);
  });

  it("says while recording how many clicks were lost and why, and while finishing how many steps are left", async () => {
    const lost = { droppedClicks: 2, droppedBy: { redactionBehind: 2 } };
    await open({ capture_readiness: READY, session_state: { ...sessionView({ stepCount: 3 }), ...lost } });
    expect(note()).toBe("3 steps");
    expect(document.querySelector(".qm-home__loss")?.textContent).toBe("2 clicks could not be recorded: masking could not keep up");
    shell.emit("session://state", { ...sessionView({ stepCount: 3 }), ...lost, finishing: { left: 2, total: 4 } });
    await advance();
    expect(note()).toBe("Finishing 2 steps");
  });

  it("shows a damaged recording as unreadable", async () => {
    await open({ session_state: sessionView({ phase: "idle", damaged: "damaged" }) });
    expect(document.querySelector(".qm-home__last-about")?.textContent).toBe("Could not be opened");
  });

  it("waits for a single step on the Record tab with the step's title and cancels it", async () => {
    await open({ session_state: sessionView({ phase: "idle" }), session_steps: [recordedStep(0), recordedStep(5, 1, { nameOverride: "Save the file" })] });
    fireEvent.click(screen.getByRole("tab", { name: "Journeys" }));
    shell.emit("session://state", sessionView({ phase: "stopped", stepCount: 2, armed: true, recapturing: 5, place: { number: 2, total: 2 } }));
    await advance();
    await advance();
    expect(screen.getByRole("tab", { name: "Record" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("Recapturing step 2 of 2")).toBeTruthy();
    expect(screen.getByText("Save the file")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(calls("cancel_attempt")).toHaveLength(1);
  });

  it("switches tabs with the arrow keys and runs the footer's buttons in order", async () => {
    await open();
    fireEvent.keyDown(screen.getByRole("tablist"), { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Journeys" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(screen.getByRole("tablist"), { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Record" }).getAttribute("aria-selected")).toBe("true");
    shell.invoked = [];
    fireEvent.click(screen.getByRole("button", { name: "Library" }));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await advance();
    fireEvent.click(screen.getByRole("switch", { name: "Dark appearance" }));
    await advance();
    expect(shell.invoked.map((c) => [c.name, c.args])).toEqual([
      ["open_library", {}],
      ["hide_home", {}],
      ["hide_home", {}],
      ["open_settings", { section: null }],
      ["set_app_appearance", { chosen: document.documentElement.getAttribute("data-theme") === "dark" ? "light" : "dark" }],
    ]);
  });

  it.each([
    { what: "a tray host shows the icon", shown: true as unknown },
    { what: "the tray's question fails", shown: new Refusal("unknown") as unknown },
    { what: "no tray host", shown: false as unknown },
  ])("offers Quit and says how to come back only when the tray is not shown: $what", async ({ shown }) => {
    await open({ tray_shown: shown });
    const without = shown === false;
    const quit = screen.queryByRole("button", { name: "Quit Quellmark Vorsel" });
    const said = screen.queryAllByRole("note").map((n) => n.textContent);
    expect(quit !== null).toBe(without);
    expect(said).toEqual(without ? ["No icon shows in the system tray on this desktop. To open this panel again, start Quellmark Vorsel again."] : []);
    if (!quit) return;
    shell.invoked = [];
    fireEvent.click(quit);
    await advance();
    expect(calls("quit_app")).toHaveLength(1);
  });

  it("takes Tab through its controls in the order they show, and starts on the record button when shown", async () => {
    await open({ tray_shown: false, session_state: sessionView({ phase: "stopped", stepCount: 3 }), session_steps: [] });
    const named = (c: Element) => c.getAttribute("aria-label") ?? c.textContent?.trim();
    const stops = [...document.querySelectorAll<HTMLElement>("button, [tabindex]")].filter((c) => c.getAttribute("tabindex") !== "-1" && !(c as HTMLButtonElement).disabled);
    expect(stops.map(named)).toEqual([
      "Record",
      "Record again",
      "What to record: Screen",
      "Last recording3 steps",
      "Library",
      "Dark appearance",
      "Settings",
      "Quit Quellmark Vorsel",
    ]);
    (document.activeElement as HTMLElement | null)?.blur();
    window.dispatchEvent(new Event("focus"));
    expect(document.activeElement).toBe(recordButton());
    stops[6].focus();
    window.dispatchEvent(new Event("focus"));
    expect(document.activeElement).toBe(stops[6]);
  });

  it("starts on the record button when its window had the focus before the page was drawn", async () => {
    const hasFocus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    try {
      (document.activeElement as HTMLElement | null)?.blur();
      await open();
      expect(document.activeElement).toBe(recordButton());
    } finally {
      hasFocus.mockRestore();
    }
  });
});
