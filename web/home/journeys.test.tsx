import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { Refusal, advance, answer, calls, deferred, onFakeClock, openPage, sessionView } from "../shared/page-test-kit";
import { Home } from "./home";

const INVITE = { library: "local", id: "a".repeat(32), title: "Invite", stepCount: 3, apps: ["Mail", "Calendar"] };
const BOOK = { library: "folder", id: "b".repeat(32), title: "Book a room", stepCount: 1, apps: [] };

const BASE = {
  capture_readiness: { status: "ready" },
  current_target: { kind: "screen", name: null, sub: null, unready: null, displays: 1, screenOnly: false },
  session_state: sessionView({ phase: "idle" }),
};

const titles = () => [...document.querySelectorAll(".qm-journey__title")].map((t) => t.textContent);
const lines = () => [...document.querySelectorAll(".qm-journey__line")].map((t) => t.textContent);
const search = () => screen.getByRole("searchbox", { name: "Search journeys" }) as HTMLInputElement;
const startButton = () => screen.getByRole("button", { name: "Run" }) as HTMLButtonElement;
const outcome = () => document.querySelector("[aria-live=polite]")?.textContent ?? null;

async function openJourneys(extra: Record<string, unknown>) {
  await openPage(<Home />, { ...BASE, ...extra });
  fireEvent.click(screen.getByRole("tab", { name: "Journeys" }));
  await advance();
}

onFakeClock();

describe("home journeys tab", () => {
  it("shows a spinner, then only the answer of the latest request", async () => {
    const asked: ReturnType<typeof deferred>[] = [];
    await openJourneys({
      library_journeys: () => {
        const d = deferred();
        asked.push(d);
        return d.promise;
      },
    });
    expect(document.querySelector(".qm-spinner")).not.toBeNull();
    window.dispatchEvent(new Event("focus"));
    shell.emit("library://changed", null);
    await advance();
    expect(asked).toHaveLength(3);
    asked[2].resolve([BOOK]);
    await advance();
    asked[0].resolve([INVITE]);
    asked[1].reject("gone");
    await advance();
    expect(titles()).toEqual(["Book a room"]);
    expect(lines()).toEqual(["1 step"]);
  });

  it("stops asking once the tab is left", async () => {
    await openJourneys({ library_journeys: [INVITE] });
    fireEvent.click(screen.getByRole("tab", { name: "Record" }));
    window.dispatchEvent(new Event("focus"));
    shell.emit("library://changed", null);
    await advance();
    expect(calls("library_journeys")).toHaveLength(1);
  });

  it.each([
    { what: "no words shows every item", query: "  ", shown: ["Invite", "Book a room"] },
    { what: "words of the title and the apps match together", query: "mail CAL", shown: ["Invite"] },
    { what: "a word found nowhere matches nothing", query: "mail x", shown: [] },
  ])("searches: $what", async ({ query, shown }) => {
    await openJourneys({ library_journeys: [INVITE, BOOK] });
    expect(lines()).toEqual(["Mail, Calendar · 3 steps", "1 step"]);
    fireEvent.input(search(), { target: { value: query } });
    expect(titles()).toEqual(shown);
    expect(screen.queryByText("No journeys match") !== null).toBe(shown.length === 0);
    expect(screen.queryByText("Try another word.") !== null).toBe(shown.length === 0);
  });

  it.each([
    { what: "an empty list", answer: [] },
    { what: "a failed request", answer: new Refusal("the pool is gone") },
  ])("shows the empty state for $what", async ({ answer: listed }) => {
    await openJourneys({ library_journeys: listed });
    expect(screen.getByText("No journeys for this PC yet")).toBeTruthy();
    expect(screen.getByText("Saved guides that can run on Windows show here.")).toBeTruthy();
    expect(screen.queryByRole("searchbox")).toBeNull();
  });

  it("arms one item at a time and disarms with its cancel button", async () => {
    await openJourneys({ library_journeys: [INVITE, BOOK] });
    fireEvent.click(screen.getByRole("button", { name: "Run Invite" }));
    fireEvent.click(screen.getByRole("button", { name: "Run Book a room" }));
    expect([...document.querySelectorAll(".qm-journey--armed")].map((e) => e.getAttribute("data-key"))).toEqual([`folder:${BOOK.id}`]);
    expect(screen.getByRole("button", { name: "Run Invite" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel Book a room" }));
    expect(document.querySelector(".qm-journey--armed")).toBeNull();
    expect(calls("run_guide")).toEqual([]);
  });

  it("is busy until run_guide answers, then disarms once started", async () => {
    const started = deferred();
    await openJourneys({ library_journeys: [INVITE], run_guide: () => started.promise });
    fireEvent.click(screen.getByRole("button", { name: "Run Invite" }));
    fireEvent.click(startButton());
    await advance();
    expect(startButton().disabled).toBe(true);
    expect(startButton().getAttribute("aria-busy")).toBe("true");
    fireEvent.click(startButton());
    expect(calls("run_guide")).toEqual([{ library: "local", id: INVITE.id }]);
    started.resolve("started");
    await advance();
    expect(document.querySelector(".qm-journey--armed")).toBeNull();
    expect(outcome()).toBeNull();
  });

  it.each([
    { what: "a recording under way", answer: "recording", line: "Finish the recording to run this guide." },
    { what: "a run under way", answer: "running", line: "A guide is already running." },
    { what: "nothing to start", answer: "gone", line: "That guide could not be run. Try again." },
    { what: "a guide gone", answer: new Refusal("noSuchGuide"), line: "That guide is no longer in the library." },
    { what: "a guide made elsewhere", answer: new Refusal("recordedElsewhere"), line: "This guide was recorded on another system, so it runs only there." },
    { what: "a failed call", answer: new Refusal("the guide could not be read"), line: "That guide could not be run. Try again." },
    { what: "accessibility missing", answer: "accessibility", line: "To run guides, allow Quellmark Vorsel accessibility access, then press “Run” again." },
  ])("words $what under the start button and keeps the item armed", async ({ answer: started, line, what }) => {
    await openJourneys({ library_journeys: [INVITE], run_guide: started });
    fireEvent.click(screen.getByRole("button", { name: "Run Invite" }));
    fireEvent.click(startButton());
    await advance();
    expect(outcome()).toBe(line);
    expect(startButton().disabled).toBe(false);
    expect(document.querySelector(".qm-journey--armed")).not.toBeNull();
    expect(calls("open_setup")).toEqual(what === "accessibility missing" ? [{ section: "permissions" }] : []);
  });

  it("goes back to the Record tab when a recording waits to start", async () => {
    await openJourneys({ library_journeys: [INVITE] });
    answer({ ...BASE, library_journeys: [INVITE], session_state: sessionView({ phase: "stopped", stepCount: 2, armed: true, place: { number: 3, total: 3 } }) });
    shell.emit("session://state", sessionView({ phase: "stopped", stepCount: 2, armed: true, place: { number: 3, total: 3 } }));
    await advance();
    expect(screen.getByRole("tab", { name: "Record" }).getAttribute("aria-selected")).toBe("true");
    expect(document.querySelector(".qm-journeys")).toBeNull();
  });
});
