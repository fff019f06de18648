import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { icons as lucideIcons } from "lucide";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { CopyButton, EmptyState, Hint, Notice, Reveal, RevealList, TitleBar, Toggle, placeHint } from "./components";
import { useArmed, usePrevious } from "./hooks";
import { LUCIDE_DRAWINGS, icons } from "./icons";
import { labelPieces } from "./labelled";
import { prefersMotion } from "./motion";

function motion(on: boolean) {
  vi.stubGlobal("matchMedia", (q: string) => ({ matches: on && q === "(prefers-reduced-motion: no-preference)" }));
}
const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  shell.reset();
  vi.useFakeTimers();
  motion(true);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("motion", () => {
  it("is off without media queries", () => {
    vi.stubGlobal("matchMedia", undefined);
    expect(prefersMotion()).toBe(false);
  });
});

describe("Reveal", () => {
  const state = (c: Element) => c.querySelector(".qm-reveal")?.getAttribute("data-state");

  it("shows first-render content still, animates later arrivals, and lingers while closing", async () => {
    const view = render(<Reveal>here</Reveal>);
    expect(state(view.container)).toBeNull();
    view.rerender(<Reveal>{null}</Reveal>);
    expect(state(view.container)).toBe("closing");
    await tick(180);
    expect(view.container.querySelector(".qm-reveal")).toBeNull();
    view.rerender(<Reveal>back</Reveal>);
    expect(state(view.container)).toBe("open");
    const late = render(<Reveal>{""}</Reveal>);
    late.rerender(<Reveal>new</Reveal>);
    expect(state(late.container)).toBe("open");
  });

  it("goes at once without motion", () => {
    motion(false);
    const view = render(<Reveal>here</Reveal>);
    view.rerender(<Reveal>{false}</Reveal>);
    expect(view.container.querySelector(".qm-reveal")).toBeNull();
  });
});

describe("RevealList", () => {
  const list = (items: string[]) => (
    <RevealList items={items} keyOf={(i) => i} label="Steps">
      {(i) => i}
    </RevealList>
  );
  const shown = (c: Element) =>
    [...c.querySelectorAll(".qm-reveal")].map((e) => `${e.textContent}:${e.getAttribute("data-state") ?? "there"}`);

  it("brings a returning item back as new at its new place", () => {
    const view = render(list(["a", "b", "c"]));
    view.rerender(list(["a", "c"]));
    expect(shown(view.container)).toEqual(["a:there", "b:closing", "c:there"]);
    view.rerender(list(["b", "a", "c"]));
    expect(shown(view.container)).toEqual(["b:open", "a:there", "c:there"]);
  });

  it("keeps two leaving items until 180 ms after the second left", async () => {
    const view = render(list(["a", "b", "c"]));
    view.rerender(list(["b", "c"]));
    await tick(100);
    view.rerender(list(["c"]));
    await tick(170);
    expect(shown(view.container)).toEqual(["a:closing", "b:closing", "c:there"]);
    await tick(10);
    expect(shown(view.container)).toEqual(["c:there"]);
  });

  it("marks an empty list, and drops leaving items at once without motion", async () => {
    const view = render(list(["a"]));
    expect(view.container.firstElementChild!.hasAttribute("data-empty")).toBe(false);
    view.rerender(list([]));
    expect(view.container.firstElementChild!.hasAttribute("data-empty")).toBe(true);
    motion(false);
    const still = render(list(["a", "b"]));
    still.rerender(list(["b"]));
    expect(shown(still.container)).toEqual(["b:there"]);
  });
});

describe("useArmed", () => {
  function Armed({ confirmed }: { confirmed: () => void }) {
    const { armed, press } = useArmed();
    return (
      <button type="button" data-armed={String(armed)} onClick={() => press() && confirmed()}>
        Delete
      </button>
    );
  }
  const setup = () => {
    const confirmed = vi.fn();
    const view = render(<Armed confirmed={confirmed} />);
    const button = view.getByText("Delete");
    return { confirmed, button, armed: () => button.getAttribute("data-armed") === "true" };
  };

  it("confirms from 350 ms after arming, not at 200 ms", async () => {
    const { confirmed, button, armed } = setup();
    fireEvent.click(button);
    await tick(200);
    fireEvent.click(button);
    expect(confirmed).not.toHaveBeenCalled();
    expect(armed()).toBe(true);
    await tick(200);
    fireEvent.click(button);
    expect(confirmed).toHaveBeenCalledTimes(1);
    expect(armed()).toBe(false);
  });

  it("disarms after 3,000 ms and on a click elsewhere", async () => {
    const { button, armed } = setup();
    fireEvent.click(button);
    await tick(0);
    expect(armed()).toBe(true);
    await tick(3000);
    expect(armed()).toBe(false);
    fireEvent.click(button);
    await tick(0);
    fireEvent.click(document.body);
    await tick(0);
    expect(armed()).toBe(false);
  });
});

describe("usePrevious", () => {
  function Shows({ value }: { value: string }) {
    const { going, changed } = usePrevious(value, 150);
    return <i>{`${going ?? "-"} ${changed}`}</i>;
  }
  it("keeps the old value for the given time after each change, never the current one", async () => {
    const view = render(<Shows value="a" />);
    expect(view.container.textContent).toBe("- false");
    view.rerender(<Shows value="b" />);
    expect(view.container.textContent).toBe("a true");
    view.rerender(<Shows value="a" />);
    expect(view.container.textContent).toBe("b true");
    await tick(150);
    expect(view.container.textContent).toBe("- true");
  });
});

describe("CopyButton", () => {
  it("is disabled without text, and keeps the copied word 2,000 ms after the last success", async () => {
    let fail = false;
    vi.stubGlobal("navigator", { clipboard: { writeText: () => (fail ? Promise.reject(new Error("no")) : Promise.resolve()) } });
    expect(render(<CopyButton text="" />).getByRole("button").hasAttribute("disabled")).toBe(true);
    cleanup();
    const button = render(<CopyButton text="abc" />).getByText("Copy");
    fireEvent.click(button);
    await tick(0);
    expect(button.textContent).toBe("Copied");
    await tick(1500);
    fireEvent.click(button);
    await tick(1500);
    expect(button.textContent).toBe("Copied");
    await tick(500);
    expect(button.textContent).toBe("Copy");
    fail = true;
    fireEvent.click(button);
    await tick(0);
    expect(button.textContent).toBe("Copy");
  });
});

describe("hint placement", () => {
  function mount(place: (side: string | null) => { top: number; bottom: number }) {
    const pane = document.createElement("div");
    pane.style.overflowY = "auto";
    pane.getBoundingClientRect = () => ({ top: 100, bottom: 400 }) as DOMRect;
    const panel = document.createElement("span");
    panel.getBoundingClientRect = () => place(panel.getAttribute("data-side")) as DOMRect;
    pane.append(panel);
    document.body.append(pane);
    placeHint(panel);
    pane.remove();
    return panel.getAttribute("data-side");
  }

  it.each([
    ["a panel that fits keeps the default", () => ({ top: 150, bottom: 200 }), null],
    ["a hint at the bottom of a scrolling pane opens above", (s: string | null) => (s === "above" ? { top: 300, bottom: 380 } : { top: 390, bottom: 470 }), "above"],
    ["below wins only by hiding strictly less", (s: string | null) => (s === "below" ? { top: 90, bottom: 150 } : { top: 90, bottom: 150 }), null],
    ["below is tried when above still hides", (s: string | null) => (s === "below" ? { top: 120, bottom: 200 } : s === "above" ? { top: 60, bottom: 140 } : { top: 80, bottom: 160 }), "below"],
  ])("%s", (_, place, side) => {
    expect(mount(place)).toBe(side);
  });
});

describe("Labelled", () => {
  const bold = (text: string) => labelPieces(text).map((p) => (p.label ? `[${p.text}]` : p.text)).join("|");
  it.each([
    ['Choose "Discard recording" first.', 'Choose "|[Discard recording]|" first.'],
    ["Wähle zuerst „Aufnahme verwerfen“.", "Wähle zuerst „|[Aufnahme verwerfen]|“."],
    ["Wähle zuerst „Aufnahme verwerfen”.", "Wähle zuerst „Aufnahme verwerfen”."],
    ["Choisis d’abord «\u00A0Supprimer l’enregistrement\u00A0».", "Choisis d’abord «\u00A0|[Supprimer l’enregistrement]|\u00A0»."],
    ["Pick “One” or “Two”", "Pick “|[One]|” or “|[Two]|”"],
    ['"Alone"', '"|[Alone]|"'],
    ["No marks", "No marks"],
  ])("%s", (text, expected) => expect(bold(text)).toBe(expected));
});

describe("icons", () => {
  const renamed: Record<string, string> = { "trash-2": "trash", text: "text-align-start", "circle-help": "circle-question-mark" };
  const pascal = (n: string) => n.replace(/(^|-)([a-z0-9])/g, (_, __, c: string) => c.toUpperCase());

  it("take each drawing from Lucide under its current name", () => {
    const names = Object.keys(LUCIDE_DRAWINGS);
    expect(names).toHaveLength(67);
    for (const name of names) {
      expect(lucideIcons[pascal(renamed[name] ?? name) as keyof typeof lucideIcons], name).toBe(LUCIDE_DRAWINGS[name as keyof typeof LUCIDE_DRAWINGS]);
    }
  });

  it("draw through the one base", () => {
    const svg = render(<icons.check class="extra" />).container.querySelector("svg")!;
    expect(Object.fromEntries(["class", "width", "height", "viewBox", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "aria-hidden"].map((a) => [a, svg.getAttribute(a)]))).toEqual({
      class: "qm-icon extra",
      width: "16",
      height: "16",
      viewBox: "0 0 24 24",
      fill: "none",
      stroke: "currentColor",
      "stroke-width": "1.75",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
      "aria-hidden": "true",
    });
    expect(render(<icons.recapture />).container.querySelector("svg")!.getAttribute("stroke-width")).toBe("2");
    const big = render(<icons.monitor size={24} />).container.querySelector("svg")!;
    expect([big.getAttribute("width"), big.getAttribute("height")]).toEqual(["24", "24"]);
  });
});

describe("controls", () => {
  it("Toggle reports the opposite value and keeps none of its own", () => {
    const onChange = vi.fn();
    const view = render(<Toggle checked={true} label="On" onChange={onChange} />);
    fireEvent.click(view.getByRole("switch"));
    expect(onChange).toHaveBeenCalledWith(false);
    expect(view.getByRole("switch").getAttribute("aria-checked")).toBe("true");
  });

  it("renders every button as type button", () => {
    const view = render(
      <form>
        <Notice tone="info" onDismiss={() => {}}>
          x
        </Notice>
        <Hint label="About x">y</Hint>
        <Toggle checked={false} onChange={() => {}} />
        <CopyButton text="t" />
        <EmptyState title="t" />
      </form>,
    );
    const buttons = [...view.container.querySelectorAll("button")];
    expect(buttons).toHaveLength(4);
    for (const b of buttons) expect(b.getAttribute("type")).toBe("button");
    expect(view.getByLabelText("Close").getAttribute("title")).toBe("Close");
  });

  it("TitleBar moves the window on a press and toggles maximised on a double click", () => {
    const view = render(<TitleBar title="Settings" aside={<button type="button">b</button>} />);
    fireEvent.mouseDown(view.getByText("Settings"), { button: 0, detail: 1 });
    fireEvent.dblClick(view.getByText("Settings"));
    fireEvent.mouseDown(view.getByText("b"), { button: 0, detail: 1 });
    expect(shell.windowCalls).toEqual(["startDrag", "toggleMaximize"]);
  });
});
