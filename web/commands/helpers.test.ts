import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import type { LibraryView } from "./app";
import { followLibraries, joinServer, leaveJoin, preselectServer, runStartOutcome } from "./app-helpers";
import { hitAreaSender, hitAreas, takeSections } from "./recorder-helpers";

const flush = () => vi.advanceTimersByTimeAsync(0);
const calls = (name: string) => shell.invoked.filter((c) => c.name === name);
const view = (away: boolean) => ({ library: "folder", on: true, away }) as LibraryView;

beforeEach(() => {
  shell.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("away libraries", () => {
  it("re-reads every 2,000 ms while one is away, and on change and focus", async () => {
    let away = true;
    shell.answer = (name) => (name === "libraries_view" ? [view(away)] : null);
    const shown: LibraryView[][] = [];
    const stop = followLibraries((v) => shown.push(v));
    await flush();
    expect(calls("libraries_view")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4000);
    expect(calls("libraries_view")).toHaveLength(3);
    away = false;
    await vi.advanceTimersByTimeAsync(2000);
    await vi.advanceTimersByTimeAsync(10000);
    expect(calls("libraries_view")).toHaveLength(4);
    shell.emit("library://changed", null);
    await flush();
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(calls("libraries_view")).toHaveLength(6);
    expect(shown.at(-1)).toEqual([view(false)]);
    stop();
    window.dispatchEvent(new Event("focus"));
    shell.emit("library://changed", null);
    expect(calls("libraries_view")).toHaveLength(6);
  });

  it("reads one at a time: the focus joins a read under way, changes meanwhile read once more after it", async () => {
    const answers: ((v: LibraryView[]) => void)[] = [];
    shell.answer = () => new Promise((resolve) => answers.push(resolve));
    const shown: LibraryView[][] = [];
    const stop = followLibraries((v) => shown.push(v), { onVisible: true });
    await flush();
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    await flush();
    expect(calls("libraries_view")).toHaveLength(1);
    shell.emit("library://changed", null);
    shell.emit("library://changed", null);
    await flush();
    expect(calls("libraries_view")).toHaveLength(1);
    answers[0]([view(false)]);
    await flush();
    expect(calls("libraries_view")).toHaveLength(2);
    answers[1]([view(true)]);
    await flush();
    expect(calls("libraries_view")).toHaveLength(2);
    expect(shown).toEqual([[view(false)], [view(true)]]);
    stop();
  });
});

describe("joining a server", () => {
  it("shows the code, then waits; notAsked is not shown; other refusals are parsed", async () => {
    const codes: string[] = [];
    shell.answer = (name) => (name === "ask_to_join" ? { serverName: "S", code: "123" } : { name: "S" });
    await expect(joinServer("a", "d", (a) => codes.push(a.code))).resolves.toEqual({ kind: "joined", view: { name: "S" } });
    expect(calls("ask_to_join")[0].args).toEqual({ address: "a", device: "d" });
    expect(codes).toEqual(["123"]);
    for (const [refusal, outcome] of [
      ["notAsked", { kind: "quiet" }],
      ["turnedAway", { kind: "refused", why: "turnedAway" }],
      ["the shell's text", { kind: "refused", why: null }],
    ] as const) {
      shell.answer = (name) => {
        if (name === "wait_to_join") throw refusal;
        return { serverName: "S", code: "1" };
      };
      await expect(joinServer("a", "d", () => {})).resolves.toEqual(outcome);
    }
  });

  it("leaves quietly and preselects the first server unless the choice is still found", async () => {
    shell.answer = () => {
      throw "failed";
    };
    leaveJoin();
    await flush();
    expect(calls("cancel_join")).toHaveLength(1);
    const found = [
      { name: "A", address: "a" },
      { name: "B", address: "b" },
    ];
    expect(preselectServer(found, "b")).toBe("b");
    expect(preselectServer(found, "gone")).toBe("a");
    expect(preselectServer(found, null)).toBe("a");
    expect(preselectServer([], "b")).toBeNull();
  });
});

describe("starting a run", () => {
  it.each([
    [() => Promise.resolve("started" as const), "started", 1, 0],
    [() => Promise.resolve("accessibility" as const), "accessibility", 0, 1],
    [() => Promise.resolve("gone" as const), "gone", 0, 0],
    [() => Promise.reject("notRunnable"), "notRunnable", 0, 0],
    [() => Promise.reject("not allowed from this window"), "failed", 0, 0],
  ])("%#: gives %s", async (start, outcome, cleared, setups) => {
    const clear = vi.fn();
    await expect(runStartOutcome(start(), clear)).resolves.toBe(outcome);
    expect(clear).toHaveBeenCalledTimes(cleared);
    expect(calls("open_setup").map((c) => c.args)).toEqual(setups ? [{ section: "permissions" }] : []);
  });
});

describe("run card hit areas", () => {
  it("floors each box at its top-left, rounds its size up, and takes the window for a screenshot", () => {
    const box = (x: number, y: number, width: number, height: number) =>
      ({ getBoundingClientRect: () => ({ left: x, top: y, width, height }) }) as Element;
    expect(hitAreas([box(1.5, 2.7, 10.2, 3), box(5, 5, 0, 0)], false)).toEqual([{ x: 1, y: 2, width: 11, height: 3 }]);
    expect(hitAreas([box(1, 1, 1, 1)], true)).toEqual([{ x: 0, y: 0, width: window.innerWidth, height: window.innerHeight }]);
  });

  it("sends only what differs from the last send", async () => {
    const send = hitAreaSender();
    const area = { x: 0, y: 0, width: 1, height: 1 };
    send([area], null, false);
    send([{ ...area }], null, false);
    send([area], area, false);
    send([area], area, true);
    await flush();
    expect(calls("run_hit_areas").map((c) => c.args)).toEqual([
      { areas: [area], dock: null, screenshot: false },
      { areas: [area], dock: area, screenshot: false },
      { areas: [area], dock: area, screenshot: true },
    ]);
  });
});

describe("settings sections", () => {
  it("takes the section on load and on each announcement, applying only non-null ones", async () => {
    const answers: (string | null)[] = ["ai", null, "library"];
    shell.answer = () => answers.shift() ?? null;
    const applied: string[] = [];
    const stop = takeSections((s) => applied.push(s));
    await flush();
    shell.emit("settings://section", null);
    await flush();
    shell.emit("settings://section", null);
    await flush();
    expect(applied).toEqual(["ai", "library"]);
    stop();
    shell.emit("settings://section", null);
    expect(calls("take_settings_section")).toHaveLength(3);
  });
});
