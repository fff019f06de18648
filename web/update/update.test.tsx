import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { Refusal, answer, calls, settle } from "../shared/page-test-kit";
import { type UpdateState, UpdateWindow } from "./update";

function state(fields: Partial<UpdateState>): UpdateState {
  return { updater: true, current: "1.5.1", phase: "idle", version: null, notes: null, downloaded: 0, total: null, reason: null, ...fields };
}

async function open(s: UpdateState) {
  answer({ update_state: s });
  render(<UpdateWindow />);
  await settle();
}

const heading = () => screen.queryByRole("heading")?.textContent ?? null;
const line = () => document.querySelector(".qm-update__line")?.textContent ?? null;
const buttons = () => screen.queryAllByRole("button").map((b) => b.textContent);
const bar = () => screen.queryByRole("progressbar");

beforeEach(() => shell.reset());
afterEach(cleanup);

describe("the Software Update window", () => {
  const rows: [string, Partial<UpdateState>, string, string | null, string[], boolean][] = [
    ["available", { phase: "available", version: "2.0" }, "A new version of Quellmark Vorsel is available", "Quellmark Vorsel 2.0 is available. You have 1.5.1.", ["Later", "Install and restart"], false],
    ["downloading", { phase: "downloading", version: "2.0", downloaded: 1, total: 4 }, "Downloading Quellmark Vorsel 2.0…", null, [], true],
    ["installing", { phase: "installing", version: "2.0" }, "Installing…", null, [], true],
    ["failed", { phase: "failed", version: "2.0", reason: "unverified" }, "Quellmark Vorsel could not install the update.", "The download could not be verified.", ["Later", "Try again"], false],
    ["failed without reason", { phase: "failed", version: "2.0" }, "Quellmark Vorsel could not install the update.", null, ["Later", "Try again"], false],
    ["upToDate", { phase: "upToDate" }, "Quellmark Vorsel 1.5.1 is the latest version.", null, ["OK"], false],
    ["checkFailed", { phase: "checkFailed", version: "2.0" }, "Quellmark Vorsel could not check for updates.", null, ["OK"], false],
    ["checking", { phase: "checking" }, "Checking for updates…", null, [], true],
    ["idle", { phase: "idle" }, "Checking for updates…", null, [], true],
  ];
  it.each(rows)("shows %s", async (_, fields, wantedHeading, wantedLine, wantedButtons, progress) => {
    await open(state(fields));
    expect(heading()).toBe(wantedHeading);
    expect(line()).toBe(wantedLine);
    expect(buttons()).toEqual(wantedButtons);
    expect(bar() !== null).toBe(progress);
    // The title bar is the drag area and has no title.
    expect(document.querySelector(".qm-titlebar")?.textContent).toBe("");
  });

  it("shows every reason by its word", async () => {
    const words: Record<string, string> = {
      recording: "Finish your recording first.",
      review: "Upload or discard your recording first.",
      upload: "Wait for the upload to finish.",
      run: "Stop the guided run first.",
      network: "The download did not finish. Check your connection.",
      notReplaced: "The installed app could not be replaced.",
      diskFull: "The update could not be saved: this PC is out of space. Free some space, then try again.",
    };
    for (const [reason, word] of Object.entries(words)) {
      await open(state({ phase: "failed", reason }));
      expect(line()).toBe(word);
      cleanup();
    }
  });

  it("shows notes as text in a box that takes the focus, and no box for blank notes", async () => {
    await open(state({ phase: "available", version: "2.0", notes: "  <b>Faster</b> saving\n" }));
    const box = document.querySelector(".qm-update__notes") as HTMLElement;
    expect(box.textContent).toBe("<b>Faster</b> saving");
    expect(box.querySelector("b")).toBeNull();
    expect(box.tabIndex).toBe(0);
    cleanup();
    await open(state({ phase: "available", version: "2.0", notes: " \n\t" }));
    expect(document.querySelector(".qm-update__notes")).toBeNull();
  });

  it("fills the bar by the share downloaded, and moves it when there is no total", async () => {
    const cases: [number, number | null, string | null][] = [
      [1, 3, "33"],
      [900, 300, "100"],
      [5, null, null],
      [5, 0, null],
    ];
    for (const [downloaded, total, now] of cases) {
      await open(state({ phase: "downloading", version: "2.0", downloaded, total }));
      const b = bar()!;
      expect(b.getAttribute("aria-valuenow")).toBe(now);
      expect(b.getAttribute("aria-valuemin")).toBe("0");
      expect(b.getAttribute("aria-valuemax")).toBe("100");
      expect(document.getElementById(b.getAttribute("aria-labelledby")!)?.textContent).toBe("Downloading Quellmark Vorsel 2.0…");
      cleanup();
    }
  });

  it("acts on Escape only while a dismiss button shows", async () => {
    const phases: [Partial<UpdateState>, number][] = [
      [{ phase: "available", version: "2.0" }, 1],
      [{ phase: "failed", version: "2.0" }, 1],
      [{ phase: "upToDate" }, 1],
      [{ phase: "checkFailed" }, 1],
      [{ phase: "downloading", version: "2.0" }, 0],
      [{ phase: "installing" }, 0],
      [{ phase: "checking" }, 0],
    ];
    for (const [fields, dismissals] of phases) {
      shell.reset();
      await open(state(fields));
      fireEvent.keyDown(window, { key: "Escape" });
      expect(calls("dismiss_update").length, fields.phase).toBe(dismissals);
      cleanup();
    }
  });

  it("focuses the primary button on each phase change and calls its command", async () => {
    let current = state({ phase: "checking" });
    answer({ update_state: () => current, install_update: new Refusal("ignored") });
    render(<UpdateWindow />);
    await settle();
    current = state({ phase: "available", version: "2.0" });
    shell.emit("update://state", null);
    await settle();
    expect(document.activeElement?.textContent).toBe("Install and restart");
    fireEvent.click(screen.getByRole("button", { name: "Install and restart" }));
    await settle();
    expect(calls("install_update")).toHaveLength(1);
    current = state({ phase: "failed", version: "2.0", reason: "recording" });
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(document.activeElement?.textContent).toBe("Try again");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(calls("dismiss_update")).toHaveLength(1);
  });

  it("keeps the last state when a read fails", async () => {
    let fails = false;
    answer({
      update_state: () => (fails ? new Refusal("gone") : state({ phase: "upToDate" })),
    });
    render(<UpdateWindow />);
    await settle();
    fails = true;
    shell.emit("update://state", null);
    await settle();
    expect(heading()).toBe("Quellmark Vorsel 1.5.1 is the latest version.");
  });

  it("shows only its title bar before the first read", async () => {
    answer({ update_state: new Refusal("not yet") });
    render(<UpdateWindow />);
    await settle();
    expect(heading()).toBeNull();
    expect(document.querySelector(".qm-titlebar")).not.toBeNull();
  });
});
