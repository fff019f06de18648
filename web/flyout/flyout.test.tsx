import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { advance, answer, calls, deferred, recordedStep, sessionView, onFakeClock, openPage } from "../shared/page-test-kit";
import { Flyout } from "./flyout";

type Step = ReturnType<typeof recordedStep>;

const cards = () => [...document.querySelectorAll<HTMLElement>(".qm-flyout__card")];
const pileSeqs = () => cards().filter((c) => !c.hasAttribute("data-pending")).map((c) => Number(c.dataset.seq));
const pendingSeq = () => document.querySelector<HTMLElement>("[data-pending]")?.dataset.seq ?? null;
const topImage = () => document.querySelector<HTMLImageElement>("[data-pending] img") ?? document.querySelector<HTMLImageElement>("button.qm-flyout__card img");
const deleteButton = () => screen.getByRole("button", { name: /^Delete step/ }) as HTMLButtonElement;

async function arrive(step: Step, loads = true) {
  shell.emit("session://step", { step, droppedClicks: 0 });
  await advance();
  if (loads) {
    fireEvent.load(topImage()!);
    await advance();
  }
}

async function open(view = sessionView({ stepCount: 0 }), extra: Record<string, unknown> = {}) {
  await openPage(<Flyout />, { session_state: view, ...extra });
}

onFakeClock();

describe("steps flyout", () => {
  it("loads the view and the steps, keeping steps that arrived meanwhile", async () => {
    const listed = deferred<Step[]>();
    await open(sessionView({ stepCount: 2 }), { session_steps: () => listed.promise });
    expect(document.title).toBe("Quellmark steps");
    shell.emit("session://step", { step: recordedStep(0) });
    shell.emit("session://step", { step: recordedStep(1) });
    shell.emit("session://step", { step: recordedStep(2) });
    await advance();
    listed.resolve([recordedStep(0), recordedStep(1, 1, { nameOverride: "Open the menu", app: "Files" })]);
    await advance(1500);
    expect(screen.getByText("3 steps")).toBeTruthy();
    expect(pileSeqs()).toEqual([2, 1, 0]);
    expect(screen.getByRole("button", { name: "Open step 3 in Review" })).toBeTruthy();
  });

  it("counts what the session holds: a step it dropped goes, one heard before the list stays", async () => {
    const listed = deferred<Step[]>();
    let list: () => Promise<Step[]> | Step[] = () => listed.promise;
    await open(sessionView({ stepCount: 12 }), { session_steps: () => list() });
    shell.emit("session://step", { step: recordedStep(11) });
    shell.emit("session://step", { step: recordedStep(12) });
    await advance();
    listed.resolve(Array.from({ length: 12 }, (_, i) => recordedStep(i)));
    await advance(1500);
    expect(screen.getByText("13 steps")).toBeTruthy();
    // The session merged a repeated click into the step before: twelve left.
    list = () => [...Array.from({ length: 11 }, (_, i) => recordedStep(i)), recordedStep(12, 11)];
    shell.emit("session://state", sessionView({ stepCount: 12 }));
    await advance(1500);
    expect(screen.getByText("12 steps")).toBeTruthy();
  });

  it("shows the newest step's name and place", async () => {
    await open(sessionView({ stepCount: 1 }), { session_steps: [recordedStep(0, 0, { nameOverride: "Open the menu", app: "Files" })] });
    expect(screen.getByText("Open the menu")).toBeTruthy();
    expect(screen.getByText("Step 1 in Files")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open in Review" }));
    expect(calls("open_review")).toEqual([{ index: 0 }]);
  });

  it("keeps the newest three, and a fourth step pushes the oldest card out", async () => {
    await open(sessionView({ stepCount: 0 }));
    for (const seq of [0, 1, 2]) await arrive(recordedStep(seq));
    expect(pileSeqs()).toEqual([2, 1, 0]);
    await arrive(recordedStep(3), false);
    expect(pendingSeq()).toBe("3");
    expect(pileSeqs()).toEqual([2, 1, 0]);
    fireEvent.load(topImage()!);
    await advance();
    expect(pendingSeq()).toBeNull();
    expect(pileSeqs()).toEqual([3, 2, 1]);
  });

  it("lets a step whose picture never loads join the pile after 1,500 ms", async () => {
    await open();
    await arrive(recordedStep(0));
    await arrive(recordedStep(1), false);
    await advance(1400);
    expect(pendingSeq()).toBe("1");
    await advance(100);
    expect(pendingSeq()).toBeNull();
    expect(pileSeqs()).toEqual([1, 0]);
  });

  it("holds no picture while its window is hidden; shown, waits for the newest and shows the small pictures", async () => {
    const state = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    try {
      await open();
      for (const seq of [0, 1, 2, 3, 4]) await arrive(recordedStep(seq), false);
      expect(document.querySelectorAll("img")).toHaveLength(0);
      expect(pendingSeq()).toBeNull();
      expect(pileSeqs()).toEqual([4, 3, 2]);
      expect(screen.getByText("5 steps")).toBeTruthy();

      state.mockReturnValue("visible");
      document.dispatchEvent(new Event("visibilitychange"));
      await advance();
      expect(pendingSeq()).toBe("4");
      expect(topImage()!.getAttribute("src")).toBe("http://qmframe.localhost/s/4.webp?size=list");
      fireEvent.load(topImage()!);
      await advance();
      expect(pileSeqs()).toEqual([4, 3, 2]);
      expect([...document.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(
        [4, 3, 2].map((seq) => `http://qmframe.localhost/s/${seq}.webp?size=list`),
      );

      state.mockReturnValue("hidden");
      document.dispatchEvent(new Event("visibilitychange"));
      await advance();
      expect(document.querySelectorAll("img")).toHaveLength(0);
    } finally {
      state.mockRestore();
    }
  });

  it("does not bring back a step being deleted, and keeps and renumbers one that arrives meanwhile", async () => {
    const removed = deferred<Step[]>();
    await open(sessionView({ stepCount: 0 }), { remove_step_while_recording: () => removed.promise });
    for (const seq of [0, 1, 2]) await arrive(recordedStep(seq));
    fireEvent.click(deleteButton());
    await advance();
    expect(screen.getByText("Step 3: Click step 2")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await advance();
    expect(calls("remove_step_while_recording")).toEqual([{ seq: 2 }]);
    expect((screen.getByRole("button", { name: "Delete" }) as HTMLButtonElement).disabled).toBe(true);
    // A late update of the step being deleted, then a new step.
    await arrive(recordedStep(2), false);
    await arrive(recordedStep(3, 3), false);
    removed.resolve([recordedStep(0), recordedStep(1)]);
    await advance(1500);
    expect(pileSeqs()).toEqual([3, 1, 0]);
    expect(screen.getByText("Step 3")).toBeTruthy();
    await arrive(recordedStep(2), false);
    expect(pileSeqs()).toEqual([3, 1, 0]);
  });

  it("forgets the seq of a delete that fails", async () => {
    await open(sessionView({ stepCount: 0 }), {
      remove_step_while_recording: () => Promise.reject("no such step"),
    });
    await arrive(recordedStep(0));
    fireEvent.click(deleteButton());
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await advance();
    await arrive(recordedStep(0, 0, { title: "Changed" }));
    expect(screen.getByText("Changed")).toBeTruthy();
  });

  it.each([
    { what: "escape", withdraw: () => fireEvent.keyDown(document, { key: "Escape" }) },
    { what: "the flyout closing", withdraw: () => shell.emit("panel://steps", { open: false }) },
    { what: "the recording ending", withdraw: () => shell.emit("session://state", sessionView({ phase: "stopped", stepCount: 1 })) },
  ])("withdraws the question on $what", async ({ withdraw }) => {
    await open();
    await arrive(recordedStep(0));
    fireEvent.click(deleteButton());
    await advance();
    expect(screen.getByText("Delete this step?")).toBeTruthy();
    withdraw();
    await advance();
    expect(screen.queryByText("Delete this step?")).toBeNull();
  });

  it("keeps delete usable while paused and not once stopped", async () => {
    await open(sessionView({ stepCount: 1, paused: true }), { session_steps: [recordedStep(0)] });
    expect(deleteButton().disabled).toBe(false);
    shell.emit("session://state", sessionView({ phase: "stopped", stepCount: 1 }));
    await advance();
    expect(deleteButton().disabled).toBe(true);
  });

  it.each([
    { what: "recording", view: sessionView({}), hint: "To create them, interact with the app or window you are recording." },
    { what: "paused", view: sessionView({ paused: true }), hint: "Resume recording to take steps." },
  ])("words the empty pile while $what", async ({ view, hint }) => {
    await open(view);
    expect(screen.getByText("No recorded steps yet")).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.getByText("No steps yet")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Open in Review" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows what is being added or recaptured, ignoring step events, and cancels with a stop", async () => {
    await open(sessionView({ stepCount: 4, adding: true, place: { number: 3, total: 5 } }));
    expect(screen.getByText("Recording step 3 of 5")).toBeTruthy();
    expect(screen.getByText("No screenshot yet")).toBeTruthy();
    expect(calls("session_steps")).toHaveLength(0);
    shell.emit("session://step", { step: recordedStep(9) });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await advance();
    expect(calls("stop_session")).toHaveLength(1);

    answer({ session_steps: [recordedStep(0), recordedStep(1, 1, { description: "Opens the list." })] });
    shell.emit("session://state", sessionView({ stepCount: 2, recapturing: 1, place: null }));
    await advance();
    expect(screen.getByText("Recapturing step 2 of 2")).toBeTruthy();
    expect(screen.getByText("Click step 1")).toBeTruthy();
    expect(screen.getByText("Opens the list. Do this step again to replace its screenshot.")).toBeTruthy();
    expect(screen.getByRole("img").getAttribute("src")).toBe("http://qmframe.localhost/s/1.webp");

    shell.emit("session://state", sessionView({ stepCount: 2 }));
    await advance();
    expect(screen.getByText("No recorded steps yet")).toBeTruthy();
  });
});
