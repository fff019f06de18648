import { act } from "@testing-library/preact";
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { advance, answer, calls, deferred } from "../shared/page-test-kit";
import { runCard } from "./test-cards";
import { mountRunCard } from "./page";
import type { RunCard } from "./model";

let shadow: ShadowRoot;
let host: HTMLElement;

beforeEach(() => {
  shell.reset();
  vi.useFakeTimers();
  // Frames on the fake clock.
  vi.stubGlobal("requestAnimationFrame", (run: (now: number) => void) => setTimeout(() => run(performance.now()), 16));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  const mount = shadow?.lastElementChild;
  if (mount) await act(() => render(null, mount as HTMLElement));
  host.remove();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function open(cards: Array<RunCard | null>) {
  let i = 0;
  answer({ run_card: () => cards[Math.min(i++, cards.length - 1)] });
  await act(() => {
    shadow = mountRunCard(host);
  });
  await advance(500);
}

async function next(card: RunCard | null) {
  answer({ run_card: card });
  shell.emit("run://card", null);
  await advance(500);
}

const hitCalls = () => calls("run_hit_areas") as Array<{ areas: unknown[]; dock: unknown; screenshot: boolean }>;
const text = () => shadow.querySelector("[data-testid=card]")?.textContent ?? "";

describe("run card page", () => {
  it("draws in its own shadow root, with the hover rules twice", async () => {
    await open([runCard()]);
    const sheet = shadow.querySelector("style")!.textContent!;
    expect(sheet).toContain(".qm-primary:hover");
    expect(sheet).toContain(".qm-primary.qm-hover");
    expect(text()).toContain("Click Send");
    expect(shadow.querySelector(".qm-ring")!.hasAttribute("hidden")).toBe(false);
  });

  it("shows only the answer to the latest request", async () => {
    const first = deferred<RunCard>();
    const second = deferred<RunCard>();
    await open([runCard({ title: "Start" })]);
    const answers = [first.promise, second.promise];
    answer({ run_card: () => answers.shift() });
    shell.emit("run://card", null);
    shell.emit("run://card", null);
    second.resolve(runCard({ title: "Later" }));
    await advance(100);
    first.resolve(runCard({ title: "Earlier" }));
    await advance(500);
    expect(text()).toContain("Later");
    expect(text()).not.toContain("Earlier");
  });

  it("reports hit areas on change, and again after a loading card", async () => {
    await open([runCard()]);
    const sent = hitCalls();
    expect(sent.length).toBeGreaterThan(0);
    const last = sent[sent.length - 1];
    expect(last.screenshot).toBe(false);
    expect(last.areas).toHaveLength(2);
    expect(last.dock).toEqual(last.areas[1]);
    for (const area of last.areas as Array<Record<string, number>>) {
      for (const v of Object.values(area)) expect(Number.isInteger(v)).toBe(true);
    }
    const count = sent.length;
    await next(runCard());
    expect(hitCalls()).toHaveLength(count);
    await next(runCard({ phase: "loading", step: null, steps: 0 }));
    await next(runCard());
    const again = hitCalls();
    expect(again.length).toBeGreaterThan(count);
    expect(again[again.length - 1]).toEqual(last);
  });

  it("closes the done card by itself after 2.6 s", async () => {
    await open([runCard()]);
    await next(runCard({ phase: "done", step: null, steps: 5, target: null }));
    expect(text()).toContain("Journey complete");
    // 500 ms went by as the card landed.
    await advance(2000);
    expect(calls("run_press")).toEqual([]);
    await advance(200);
    expect(calls("run_press")).toEqual([{ press: "close" }]);
  });

  it("puts the app icon before Mail but not inside Mailbox", async () => {
    await open([runCard({ description: "Open Mailbox, then Mail." })]);
    const description = shadow.querySelector(".qm-description")!;
    expect(description.innerHTML.indexOf("<img")).toBe("Open Mailbox, then ".length);
  });

  it("follows the native pointer with its hover class, outermost first, and forgets it when it leaves", async () => {
    await open([runCard()]);
    const button = [...shadow.querySelectorAll("button")].find((b) => b.textContent === "Next")!;
    const entered: Element[] = [];
    const chain: Element[] = [];
    for (let el: Element | null = button; el && shadow.contains(el); el = el.parentElement) {
      const at = el;
      chain.unshift(at);
      at.addEventListener("pointerenter", () => entered.push(at));
    }
    (shadow as unknown as { elementFromPoint: () => Element }).elementFromPoint = () => button;
    const pointer = (window as unknown as { __qmRunPointer: (x: number | null, y: number | null) => void }).__qmRunPointer;
    act(() => pointer(10, 10));
    expect(button.classList.contains("qm-hover")).toBe(true);
    expect(entered).toEqual(chain);
    expect(chain.some((el) => el.classList.contains("qm-root"))).toBe(true);
    act(() => pointer(null, null));
    expect(shadow.querySelectorAll(".qm-hover")).toHaveLength(0);
  });

  it("moves the dock to the top when the ring sits over it at the bottom", async () => {
    await open([runCard({ target: { x: 600, y: 760, width: 80, height: 30 } })]);
    expect(shadow.querySelector("[data-testid=dock]")!.className).toContain("qm-dock-top");
  });

  it("sends the dock's presses and shows a problem card without the dock", async () => {
    await open([runCard()]);
    const byText = (t: string) => [...shadow.querySelectorAll("button")].find((b) => b.textContent === t)!;
    act(() => byText("Next").click());
    act(() => byText("Pause").click());
    await advance();
    expect(calls("run_press")).toEqual([{ press: "next" }, { press: "pause" }]);
    await next(runCard({ phase: "problem", problem: "notFound", step: null, steps: 0 }));
    expect(text()).toContain("This guide is not in its workspace, or you cannot open it.");
    expect(shadow.querySelector("[data-testid=dock]")!.hasAttribute("hidden")).toBe(true);
    act(() => byText("Close").click());
    await advance();
    expect(calls("run_press").at(-1)).toEqual({ press: "close" });
  });

  it("resets on a null card and reports no hit areas", async () => {
    await open([runCard()]);
    await next(null);
    expect(hitCalls().at(-1)).toEqual({ areas: [], dock: null, screenshot: false });
  });
});
