import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { PaneCard } from "../pane-card/pane-card";
import { Setup } from "./setup";

const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await new Promise((r) => setTimeout(r, 0));
  });

function answer(table: Record<string, unknown>) {
  shell.answer = (name) => {
    if (!(name in table)) throw `the command ${name} has no body in this build yet`;
    const value = table[name];
    if (value instanceof Error) throw value.message;
    return value;
  };
}

const NOTHING_GRANTED = {
  permission_state: { screen_recording: false, accessibility: false },
  capture_readiness: { status: "ready" },
  product_name: "Quellmark Vorsel",
};

beforeEach(() => shell.reset());
afterEach(cleanup);

describe("setup", () => {
  it("shows only the last step when the system asks for nothing", async () => {
    answer({ ...NOTHING_GRANTED, finish_setup: null });
    render(<Setup grants={[]} />);
    await settle();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Finish setup");
    fireEvent.click(screen.getByText("Finish"));
    await settle();
    expect(shell.last().name).toBe("finish_setup");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { tray: true, line: "Quellmark can be opened from the system tray." },
    { tray: false, line: "Quellmark opens when you start it again." },
  ])("says in the window's title and last step where Quellmark opens (tray shown: $tray)", async ({ tray, line }) => {
    answer({ ...NOTHING_GRANTED, tray_shown: tray });
    render(<Setup grants={[]} />);
    await settle();
    // The last step asks once it is there.
    await settle();
    expect(document.title).toBe("Set up Quellmark Vorsel");
    expect(screen.getByText(line)).toBeTruthy();
  });

  it("walks two grants in order, the first not done active", async () => {
    answer({ ...NOTHING_GRANTED, permission_state: { screen_recording: false, accessibility: true }, open_privacy_pane: null });
    render(<Setup grants={["screenRecording", "accessibility"]} />);
    await settle();
    const steps = [...document.querySelectorAll("li")].map((li) => [li.dataset.step, li.className]);
    expect(steps).toEqual([
      ["accessibility", "qm-setup__step qm-setup__step--done"],
      ["screenRecording", "qm-setup__step qm-setup__step--active"],
    ]);
    expect(screen.getByText("Quellmark can name what you click")).toBeTruthy();
    fireEvent.click(screen.getByText("Open System Settings"));
    await settle();
    expect(screen.getByText("Opening…")).toBeTruthy();
    expect(shell.last().name).toBe("open_privacy_pane");
  });

  it("reads again when a pane landed, and offers the reset for a stuck grant", async () => {
    answer(NOTHING_GRANTED);
    render(<Setup grants={["screenRecording"]} />);
    await settle();
    answer({ ...NOTHING_GRANTED, reset_and_retry: new Error("recordingUnderWay") });
    await act(async () => shell.emit("pane://stuck", { grant: "screenRecording", sign: "refused" }));
    fireEvent.click(screen.getByText("Reset and try again"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Stop the recording first.");
    answer({ ...NOTHING_GRANTED, permission_state: { screen_recording: true, accessibility: false } });
    await act(async () => shell.emit("pane://landed", null));
    await settle();
    expect(screen.getByText("Quellmark can see your screen")).toBeTruthy();
    expect(screen.getByText("Finish setup")).toBeTruthy();
  });

  it("turns the last step into a restart when finishing needs one", async () => {
    answer({ ...NOTHING_GRANTED, finish_setup: new Error("needsRestart"), restart_app: new Error("busy") });
    render(<Setup grants={[]} />);
    await settle();
    fireEvent.click(screen.getByText("Finish"));
    await settle();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Restart");
    fireEvent.click(screen.getByText("Restart Quellmark"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe('Could not restart. Choose "Quit Quellmark Vorsel", then open it again.');
  });

  it("says so when the permissions cannot be read, and tries again", async () => {
    answer({});
    render(<Setup grants={[]} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("Could not check permissions. Try again.");
    answer(NOTHING_GRANTED);
    fireEvent.click(screen.getByText("Try again"));
    await settle();
    expect(screen.getByText("Finish setup")).toBeTruthy();
  });
});

describe("pane card", () => {
  it.each([
    [{ moment: "asking" }, 'Choose "Open System Settings".'],
    [{ moment: "quitAndReopen" }, 'Choose "Quit & Reopen".'],
    [{ moment: "stuck" }, 'Choose "Back", then "Reset and try again".'],
    [{ moment: "switch", name: "Quellmark Vorsel" }, 'Turn on "Quellmark Vorsel".'],
  ])("shows the latest moment %o", async (payload, line) => {
    answer({ return_from_pane: null });
    render(<PaneCard />);
    await settle();
    await act(async () => shell.emit("panel://pane-card", payload));
    expect(document.querySelector(".qm-pane-card__line")?.textContent).toBe(line);
    fireEvent.click(screen.getByText("Back"));
    await settle();
    expect(shell.last().name).toBe("return_from_pane");
  });
});
