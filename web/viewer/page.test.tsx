import { fireEvent, render, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import type { DraftStep } from "../main/records";
import { type Answers, Refusal, advance, answer, calls, onFakeClock, recordedStep } from "../shared/page-test-kit";
import type { PresentedGuide } from "./model";
import { Shot } from "../main/shot";
import { ViewerPage } from "./page";

function step(seq: number, fields: Partial<DraftStep> = {}): DraftStep {
  const recorded = recordedStep(seq);
  return {
    ...recorded,
    click: { x: 0, y: 0 },
    element: null,
    frame: { ...recorded.frame, boxes: [] },
    clickX: 50,
    clickY: 50,
    targetRect: null,
    zoomRegion: null,
    zoom: false,
    accessibilityGranted: true,
    action: "click",
    nameOverride: null,
    descriptionOverride: null,
    notes: [],
    after: [],
    annotations: [],
    ...fields,
  } as DraftStep;
}

const GUIDE: PresentedGuide = {
  library: "local",
  id: "a".repeat(32),
  title: "Print a label",
  zoomEnabled: false,
  steps: [
    step(1, {
      after: [
        { seq: 7, title: "Read this first", description: null, link: { label: "Open the manual", url: "https://example.com" }, notes: [] },
        { seq: 8, title: "Then this", description: null, link: null, notes: [] },
      ],
    }),
    step(2),
  ],
  apps: [],
};

async function open(table: Answers = {}) {
  answer({ presented_guide: GUIDE, set_viewer_fullscreen: ({ on }: { on: boolean }) => on, ...table });
  render(<ViewerPage />);
  await advance();
}
const key = (k: string, extra: KeyboardEventInit = {}) => fireEvent.keyDown(document, { key: k, ...extra });
const count = () => document.querySelector(".qm-viewer__count")?.textContent;
const shownTitle = () =>
  document.querySelector(".qm-viewer__scene:not(.qm-viewer__scene--leaving) :is(.qm-viewer__step-title, .qm-viewer__text-title, .qm-viewer__title)")
    ?.textContent;
const press = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));

onFakeClock();

describe("moving through the slides", () => {
  it("starts on the cover and steps through each step's text steps to the end", async () => {
    await open();
    expect(shownTitle()).toBe("Print a label");
    expect(count()).toBe("4 steps");
    const seen: (string | null | undefined)[] = [];
    for (let i = 0; i < 4; i++) {
      key("ArrowRight");
      await advance();
      seen.push(shownTitle());
    }
    expect(seen).toEqual(["Click step 1", "Read this first", "Then this", "Click step 2"]);
    key("ArrowDown");
    await advance();
    expect(document.querySelector(".qm-viewer__end")).not.toBeNull();
    expect(count()).toBe("Step 4 of 4");
    expect(screen.getByRole("button", { name: "Next" })).toHaveProperty("disabled", true);
    key("Home");
    await advance();
    expect(screen.getByRole("button", { name: "Previous" })).toHaveProperty("disabled", true);
    key("End");
    await advance();
    expect(shownTitle()).toBe("Click step 2");
  });

  it("opens a text step's link by its seq", async () => {
    await open();
    key("ArrowRight");
    key("ArrowRight");
    await advance();
    press("Open the manual");
    expect(calls("open_step_link")).toEqual([{ seq: 7 }]);
  });

  it("ignores keys with a modifier and while a select has the focus", async () => {
    await open();
    for (const extra of [{ ctrlKey: true }, { altKey: true }, { metaKey: true }]) key("ArrowRight", extra);
    screen.getByRole("combobox", { name: "Speed" }).focus();
    key("ArrowRight");
    await advance();
    expect(document.querySelector(".qm-viewer__cover")).not.toBeNull();
  });
});

describe("playing", () => {
  it("from the end starts again at the first slide, then moves on at the chosen speed", async () => {
    await open();
    key("End");
    key("ArrowRight");
    await advance();
    press("Play");
    await advance();
    expect(shownTitle()).toBe("Click step 1");
    await advance(3999);
    expect(shownTitle()).toBe("Click step 1");
    await advance(1);
    expect(shownTitle()).toBe("Read this first");
    fireEvent.change(screen.getByRole("combobox", { name: "Speed" }), { target: { value: "2000" } });
    await advance(2000);
    expect(shownTitle()).toBe("Then this");
  });

  it("after a pause half-way waits only the rest of the slide's time", async () => {
    await open();
    press("Start");
    await advance(2000);
    key(" ");
    await advance(10_000);
    expect(shownTitle()).toBe("Click step 1");
    expect(document.querySelector(".qm-viewer__segment--paused")).not.toBeNull();
    key(" ");
    await advance(1999);
    expect(shownTitle()).toBe("Click step 1");
    await advance(1);
    expect(shownTitle()).toBe("Read this first");
  });

  it("stops on reaching the end", async () => {
    await open();
    press("Start");
    for (let i = 0; i < 4; i++) await advance(4000);
    expect(document.querySelector(".qm-viewer__end")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Play" })).toBeTruthy();
  });
});

describe("apps", () => {
  const app = (seq: number, key: string) => ({ seq, key, name: key, icon: null });
  it.each([
    { name: "one app shows no badge", apps: [app(1, "Mail"), app(2, "Mail")], badges: [] },
    { name: "two apps say where the guide moved", apps: [app(1, "Mail"), app(2, "Browser")], badges: ["Mail", "Mail", "Mail", "Now in Browser"] },
  ])("$name", async ({ apps, badges }) => {
    await open({ presented_guide: { ...GUIDE, apps } });
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      key("ArrowRight");
      await advance();
      const badge = document.querySelector(".qm-viewer__scene:not(.qm-viewer__scene--leaving) .qm-viewer__badge");
      if (badge) seen.push(badge.textContent!.trim());
    }
    expect(seen).toEqual(badges);
  });
});

describe("the window", () => {
  it("leaves full screen on Escape, then closes on the next one", async () => {
    await open();
    key("f");
    await advance();
    expect(calls("set_viewer_fullscreen")).toEqual([{ on: true }]);
    expect(screen.getByRole("button", { name: "Exit full screen" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Edit" })).toBeNull();
    key("Escape");
    await advance();
    expect(calls("set_viewer_fullscreen")).toEqual([{ on: true }, { on: false }]);
    expect(calls("close_viewer")).toHaveLength(0);
    key("Escape");
    await advance();
    expect(calls("close_viewer")).toHaveLength(1);
  });

  it("takes the command's answer as the full-screen state", async () => {
    await open({ set_viewer_fullscreen: false });
    key("F");
    await advance();
    expect(screen.getByRole("button", { name: "Full screen" })).toBeTruthy();
  });

  it("sets the window's title to the guide's", async () => {
    await open();
    expect(document.title).toBe("Print a label");
  });
});

describe("editing", () => {
  it("hands the guide to Review and closes", async () => {
    await open({ open_guide: true });
    press("Edit");
    await advance();
    expect(calls("open_guide")).toEqual([{ library: "local", id: GUIDE.id }]);
    expect(calls("close_viewer")).toHaveLength(1);
  });

  it.each([
    { name: "a waiting recording keeps the window", why: "recordingOnHand", line: "Save or discard the recording in Review first." },
    { name: "an away library says so", why: "libraryAway", line: "Your library’s folder is not connected." },
    { name: "any other refusal reads as gone", why: "notSaved", line: "This guide is no longer in the library." },
  ])("$name", async ({ why, line }) => {
    await open({ open_guide: new Refusal(why) });
    press("Edit");
    await advance();
    expect(screen.getByRole("alert").textContent).toBe(line);
    expect(calls("close_viewer")).toHaveLength(0);
  });

  it("shows changes waiting in Review only once the window has the focus again", async () => {
    await open({ open_guide: new Refusal("changesOnHand") });
    press("Edit");
    await advance();
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.focus(window);
    await advance();
    expect(screen.getByRole("alert").textContent).toBe("Save or discard your changes in Review first.");
  });
});

describe("loading", () => {
  it("goes back to the cover, stopped, on every present", async () => {
    await open();
    press("Start");
    await advance(4000);
    expect(shownTitle()).toBe("Read this first");
    shell.emit("viewer://present", null);
    await advance();
    expect(calls("presented_guide")).toHaveLength(2);
    expect(document.querySelector(".qm-viewer__cover")).not.toBeNull();
    await advance(8000);
    expect(document.querySelector(".qm-viewer__cover")).not.toBeNull();
  });

  it("reads a guide deleted while shown as gone", async () => {
    await open();
    answer({ presented_guide: null });
    shell.emit("viewer://present", null);
    await advance();
    expect(screen.getByText("This guide is no longer in the library.")).toBeTruthy();
    expect(screen.getByText("Close this window and choose another guide in the Library.")).toBeTruthy();
  });

  it("while the library is away, reads again on each library change", async () => {
    await open({ presented_guide: new Refusal("libraryAway") });
    expect(screen.getByText("Connect the drive or the share it is on.")).toBeTruthy();
    answer({ presented_guide: GUIDE });
    shell.emit("library://changed", null);
    await advance();
    expect(shownTitle()).toBe("Print a label");
    shell.emit("library://changed", null);
    await advance();
    expect(calls("presented_guide")).toHaveLength(2);
  });

  // The addresses of the pictures the page fetched ahead while `keys` were pressed.
  async function fetchedAhead(table: Answers, keys: string[]): Promise<string[]> {
    const made: string[] = [];
    const Real = globalThis.Image;
    globalThis.Image = class extends Real {
      set src(url: string) {
        made.push(url);
      }
    } as typeof Image;
    try {
      await open(table);
      for (const k of keys) {
        key(k);
        await advance();
      }
    } finally {
      globalThis.Image = Real;
    }
    return made;
  }

  it("fetches the next two pictures once each", async () => {
    const made = await fetchedAhead({}, ["ArrowRight", "ArrowRight"]);
    expect(made).toEqual([GUIDE.steps[0].frame.url, GUIDE.steps[1].frame.url]);
  });

  it("lets go of the pictures the slides moved past, and fetches them again on the way back", async () => {
    const steps = [1, 2, 3, 4, 5].map((seq) => step(seq));
    const made = await fetchedAhead({ presented_guide: { ...GUIDE, steps } }, ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight", "Home"]);
    const url = (i: number) => steps[i].frame.url;
    expect(made).toEqual([url(0), url(1), url(2), url(3), url(4), url(0), url(1)]);
  });
});

describe("the picture held still", () => {
  const still = (s: DraftStep) => (
    <Shot step={s} still tool="none" zoomArea={null} pickedBox={null} editable={false} onPick={() => {}} onDrawn={() => {}} onReshape={() => {}} onMoveCallout={() => {}} />
  );
  const box = (x: number) => ({ x, y: 10, width: 10, height: 10 });
  const pictures = () => [...document.querySelectorAll("img")].map((i) => i.getAttribute("src"));

  it("loads a new picture behind the shown one, covering only the new areas until it is decoded", async () => {
    const first = step(1, { frame: { ...step(1).frame, url: "http://qmlib.localhost/a", boxes: [box(10)] } });
    const view = render(still(first));
    expect(document.querySelectorAll("button")).toHaveLength(0);
    const next = { ...first, frame: { ...first.frame, url: "http://qmlib.localhost/b", boxes: [box(10), box(50)] } };
    view.rerender(still(next));
    expect(pictures()).toEqual(["http://qmlib.localhost/a", "http://qmlib.localhost/b"]);
    expect([...document.querySelectorAll(".qm-review__box--covering")].map((b) => (b as HTMLElement).style.left)).toEqual(["50%"]);
    fireEvent.load(document.querySelector(".qm-review__picture--incoming")!);
    await advance();
    expect(pictures()).toEqual(["http://qmlib.localhost/b"]);
    expect(document.querySelectorAll(".qm-review__box--covering")).toHaveLength(0);
  });

  it("a picture that leaves the page holds no address any more: the one taken over, the cover's, the whole step's", async () => {
    const first = step(1, { frame: { ...step(1).frame, url: "http://qmlib.localhost/a" } });
    const view = render(still(first));
    view.rerender(still({ ...first, frame: { ...first.frame, url: "http://qmlib.localhost/b" } }));
    const incoming = document.querySelector(".qm-review__picture--incoming")!;
    fireEvent.load(incoming);
    await advance();
    expect(incoming.isConnected).toBe(false);
    expect(incoming.hasAttribute("src")).toBe(false);
    const shown = document.querySelector(".qm-review__picture")!;
    expect(shown.getAttribute("src")).toBe("http://qmlib.localhost/b");
    view.unmount();
    expect(shown.hasAttribute("src")).toBe(false);

    await open();
    const backdrop = document.querySelector(".qm-viewer__backdrop")!;
    expect(backdrop.getAttribute("src")).toBe(GUIDE.steps[0].frame.url);
    key("ArrowRight");
    await advance(400);
    expect(backdrop.isConnected).toBe(false);
    expect(backdrop.hasAttribute("src")).toBe(false);
  });

  it("a picture that does not load is said to be damaged in its place, held still or not, and the step before's picture goes", async () => {
    const first = step(0, { frame: { ...step(0).frame, url: "http://qmlib.localhost/a" } });
    const damaged = step(1, { frame: { ...step(1).frame, url: "http://qmlib.localhost/broken" } });
    const words = "The screenshot of step 2 is damaged and cannot be shown.";
    const view = render(still(first));
    view.rerender(still(damaged));
    fireEvent.error(document.querySelector(".qm-review__picture--incoming")!);
    await advance();
    expect(pictures()).toEqual(["http://qmlib.localhost/broken"]);
    expect(screen.getByRole("status").textContent).toBe(words);
    view.rerender(still(first));
    fireEvent.load(document.querySelector(".qm-review__picture--incoming")!);
    await advance();
    expect(screen.queryByRole("status")).toBeNull();
    // Not held still, as Review shows it.
    view.rerender(
      <Shot step={damaged} tool="none" zoomArea={null} pickedBox={null} editable onPick={() => {}} onDrawn={() => {}} onReshape={() => {}} onMoveCallout={() => {}} />,
    );
    fireEvent.error(document.querySelector(".qm-review__picture")!);
    await advance();
    expect(screen.getByRole("status").textContent).toBe(words);
  });
});
