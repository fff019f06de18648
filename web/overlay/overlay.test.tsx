import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { advance, answer, calls, deferred, sessionView, onFakeClock, openPage } from "../shared/page-test-kit";
import { LIVE_SHADE_MS, Overlay } from "./overlay";

const buttons = () => screen.getAllByRole("button") as HTMLButtonElement[];
const enabled = () => buttons().filter((b) => !b.disabled).map((b) => b.getAttribute("aria-label"));
const status = () => screen.queryByRole("status");
const timer = () => screen.queryByRole("timer");
const press = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));

async function open(view = sessionView({ stepCount: 0 }), extra: Record<string, unknown> = {}) {
  await openPage(<Overlay />, { session_state: view, steps_open: false, ...extra });
}

onFakeClock();

describe("recording bar", () => {
  it("reads the view, then the flyout flag, and titles its document", async () => {
    await open(sessionView({ stepCount: 2 }), { steps_open: true });
    expect(shell.invoked.map((c) => c.name)).toEqual(["session_state", "steps_open"]);
    expect(document.title).toBe("Quellmark recording");
    expect(screen.getByRole("button", { name: "Hide steps" }).getAttribute("aria-pressed")).toBe("true");
    expect(status()?.getAttribute("aria-label")).toBe("2 steps");
  });

  it("counts down 3, 2, 1 with every button disabled, then shows the live dot", async () => {
    await open();
    shell.emit("session://countdown", { ms: 3000 });
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      await advance(i === 0 ? 0 : 1000);
      seen.push(timer()?.textContent ?? "");
      expect(timer()?.getAttribute("aria-label")).toBe(`Recording starts in ${seen[i]}`);
      expect(enabled()).toEqual([]);
    }
    expect(seen).toEqual(["3", "2", "1"]);
    await advance(1000);
    expect(timer()).toBeNull();
    expect(document.querySelector(".qm-bar__dot--live")).not.toBeNull();
    expect(enabled()).toEqual(["Finish recording", "Pause recording", "Show steps", "Discard recording"]);
  });

  it.each([
    { motion: true, shades: ["1", "0.725", "0.45", "0.725", "1"] },
    { motion: false, shades: ["1", "1", "1", "1", "1"] },
  ])("dims the live dot and brings it back a shade every 400 ms unless motion is unwelcome (motion $motion)", async ({ motion, shades }) => {
    vi.spyOn(globalThis, "matchMedia").mockImplementation((query: string) => ({ matches: motion, media: query }) as MediaQueryList);
    await open(sessionView({ stepCount: 1 }));
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      seen.push((document.querySelector(".qm-bar__dot--live") as HTMLElement).style.opacity);
      await advance(LIVE_SHADE_MS);
    }
    vi.restoreAllMocks();
    expect(seen).toEqual(shades);
  });

  it("discards only on a press at least 350 ms after the arming one", async () => {
    await open(sessionView({ stepCount: 1 }), { discard_session: { session: sessionView({ phase: "idle" }), problem: null } });
    press("Discard recording");
    await advance(200);
    press("Press again to discard");
    await advance(300);
    expect(calls("discard_session")).toHaveLength(0);
    press("Press again to discard");
    await advance();
    expect(calls("discard_session")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Discard recording" })).toBeTruthy();
  });

  it("disarms when a countdown begins or a view leaves recording", async () => {
    await open(sessionView({ stepCount: 1 }));
    press("Discard recording");
    shell.emit("session://countdown", { ms: 1000 });
    await advance(1500);
    expect(screen.getByRole("button", { name: "Discard recording" })).toBeTruthy();
    press("Discard recording");
    shell.emit("session://state", sessionView({ phase: "stopped", stepCount: 1 }));
    await advance();
    expect(screen.getByRole("button", { name: "Discard recording" })).toBeTruthy();
  });

  it("raises the count on a step event and never lowers it while recording", async () => {
    await open(sessionView({ stepCount: 3 }));
    shell.emit("session://step", { step: { seq: 4, index: 4, capturedAtMs: 9 }, droppedClicks: 0 });
    await advance();
    expect(status()?.textContent).toBe("5");
    shell.emit("session://state", sessionView({ stepCount: 2 }));
    await advance();
    expect(status()?.textContent).toBe("5");
    // A step removed while recording lowers what is shown.
    shell.emit("session://state", sessionView({ stepCount: 4, removed: 1 }));
    await advance();
    expect(status()?.textContent).toBe("4");
    shell.emit("session://state", sessionView({ phase: "stopped", stepCount: 2 }));
    await advance();
    expect(status()?.textContent).toBe("2");
  });

  it("shows how many clicks could not be recorded, raised by the drop and step events", async () => {
    await open({ ...sessionView({ stepCount: 2 }), droppedClicks: 1 });
    expect(status()?.getAttribute("aria-label")).toBe("2 steps. 1 click could not be recorded");
    expect(screen.getByTitle("1 click could not be recorded").textContent).toBe("1");
    shell.emit("session://dropped", { reason: "notRedacted", droppedClicks: 3, ignoredClicks: 0 });
    await advance();
    expect(screen.getByTitle("3 clicks could not be recorded").textContent).toBe("3");
    // A view that lags behind the events does not lower it.
    shell.emit("session://state", { ...sessionView({ stepCount: 2 }), droppedClicks: 2 });
    await advance();
    expect(status()?.getAttribute("aria-label")).toBe("2 steps. 3 clicks could not be recorded");
    shell.emit("session://state", {
      ...sessionView({ phase: "stopped", stepCount: 2 }),
      droppedClicks: 3,
      endedBecause: "screenshotsFailing",
    });
    await advance();
    expect(status()?.getAttribute("aria-label")).toBe("2 steps. Screenshots could not be taken. 3 clicks could not be recorded");
    expect(screen.queryByTitle("3 clicks could not be recorded")).toBeNull();
  });

  it.each([
    { what: "paused", view: sessionView({ stepCount: 3, paused: true }), label: "Paused, 3 steps" },
    { what: "paused without steps", view: sessionView({ paused: true }), label: "Paused, no steps yet" },
    { what: "waiting for capture", view: sessionView({ stepCount: 1, waiting: true }), label: "Waiting for Windows to allow screen capture, 1 step" },
    { what: "one step", view: sessionView({ stepCount: 1 }), label: "1 step" },
  ])("words the status when $what", async ({ view, label }) => {
    await open(view);
    expect(status()?.getAttribute("aria-label")).toBe(label);
  });

  it("shows the place and leaves only finish usable in single-step mode", async () => {
    await open(sessionView({ stepCount: 4, recapturing: 7, place: { number: 3, total: 4 } }));
    expect(status()?.textContent).toBe("3");
    expect(status()?.getAttribute("aria-label")).toBe("Step 3");
    expect(enabled()).toEqual(["Finish recording"]);
    shell.emit("session://step", { step: { seq: 9, index: 4 } });
    await advance();
    expect(status()?.textContent).toBe("3");
  });

  it("sends nothing while a command is in flight, and a failure changes nothing", async () => {
    const stop = deferred();
    await open(sessionView({ stepCount: 2 }), { stop_session: () => stop.promise });
    press("Finish recording");
    press("Pause recording");
    press("Discard recording");
    await advance(500);
    press("Discard recording");
    expect(shell.invoked.map((c) => c.name)).toEqual(["session_state", "steps_open", "stop_session"]);
    stop.reject("could not stop");
    await advance();
    expect(status()?.getAttribute("aria-label")).toBe("2 steps");
    press("Pause recording");
    await advance();
    expect(calls("pause_session")).toHaveLength(1);
  });

  it("shows how many steps a finish still waits for, and lets a discard through meanwhile", async () => {
    const stop = deferred();
    await open(sessionView({ stepCount: 2 }), {
      stop_session: () => stop.promise,
      discard_session: { session: sessionView({ phase: "idle" }), problem: null },
    });
    press("Finish recording");
    shell.emit("session://state", { ...sessionView({ stepCount: 2 }), finishing: { left: 3, total: 4 } });
    await advance();
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-label")).toBe("Finishing 3 steps");
    expect([bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-valuemax")]).toEqual(["1", "4"]);
    expect(bar.querySelector(".qm-bar__number")?.textContent).toBe("3");
    expect(enabled()).toEqual(["Discard recording"]);
    press("Discard recording");
    await advance(500);
    press("Press again to discard");
    await advance();
    expect(calls("discard_session")).toHaveLength(1);
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it.each([
    {
      what: "two reasons, each with its count",
      by: { redactionBehind: 2, afterStop: 1 },
      title: "3 clicks could not be recorded: masking could not keep up (2), made after the recording was finished (1)",
    },
    { what: "one reason for all", by: { notRedacted: 3 }, title: "3 clicks could not be recorded: the screenshot could not be masked" },
    { what: "no reason known yet", by: {}, title: "3 clicks could not be recorded" },
  ])("says why clicks were lost, from the drop events: $what", async ({ by, title }) => {
    await open(sessionView({ stepCount: 1 }));
    shell.emit("session://dropped", { reason: "notRedacted", droppedClicks: 3, ignoredClicks: 0, droppedBy: by });
    await advance();
    expect(screen.getByTitle(title).textContent).toBe("3");
    expect(status()?.getAttribute("aria-label")).toBe(`1 step. ${title}`);
  });

  it("asks for the flyout's other state and takes the answer", async () => {
    await open(sessionView({ stepCount: 1 }), { set_steps_open: (a: { open: boolean }) => a.open });
    press("Show steps");
    await advance();
    expect(calls("set_steps_open")).toEqual([{ open: true }]);
    expect(screen.getByRole("button", { name: "Hide steps" })).toBeTruthy();
    shell.emit("panel://steps", { open: false });
    await advance();
    expect(screen.getByRole("button", { name: "Show steps" })).toBeTruthy();
  });
});
