import { act, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";

import { startPage } from "./start";
import { followSystemTheme, useDarkTheme } from "./theme";

// A colour scheme the test can switch, and whether motion is to be reduced.
function system(options: { dark: boolean; reducedMotion?: boolean }) {
  const changes = new Set<() => void>();
  let dark = options.dark;
  const matchMedia = vi.fn((query: string) => ({
    get matches() {
      if (query === "(prefers-color-scheme: dark)") return dark;
      if (query === "(prefers-reduced-motion: reduce)") return options.reducedMotion ?? false;
      return false;
    },
    media: query,
    addEventListener: (_: string, h: () => void) => query.includes("color-scheme") && changes.add(h),
    removeEventListener: (_: string, h: () => void) => changes.delete(h),
  }));
  vi.stubGlobal("matchMedia", matchMedia);
  return {
    switchTo(next: boolean) {
      dark = next;
      for (const h of [...changes]) h();
    },
    listeners: () => changes.size,
  };
}

function theme() {
  return document.documentElement.getAttribute("data-theme");
}

function offerViewTransitions(): ReturnType<typeof vi.fn> {
  const start = vi.fn((update: () => void) => update());
  Object.defineProperty(document, "startViewTransition", { value: start, configurable: true });
  return start;
}

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete (document as { startViewTransition?: unknown }).startViewTransition;
  setVisibility("visible");
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-system");
  document.body.innerHTML = "";
});

describe("followSystemTheme", () => {
  it("sets the theme now and follows every change", () => {
    const s = system({ dark: true });
    followSystemTheme();
    expect(theme()).toBe("dark");
    s.switchTo(false);
    expect(theme()).toBe("light");
    s.switchTo(true);
    expect(theme()).toBe("dark");
  });

  it.each([
    ["offered, visible, motion welcome", { offered: true, visible: true, reduced: false }, true],
    ["not offered", { offered: false, visible: true, reduced: false }, false],
    ["the page hidden", { offered: true, visible: false, reduced: false }, false],
    ["reduced motion asked for", { offered: true, visible: true, reduced: true }, false],
  ])("animates a change through a view transition only when %s", (_, when, animated) => {
    const s = system({ dark: false, reducedMotion: when.reduced });
    const start = when.offered ? offerViewTransitions() : null;
    setVisibility(when.visible ? "visible" : "hidden");
    followSystemTheme();
    expect(start?.mock.calls.length ?? 0).toBe(0); // the first setting is never animated
    s.switchTo(true);
    expect(theme()).toBe("dark");
    expect((start?.mock.calls.length ?? 0) > 0).toBe(animated);
  });

  it("leaves the page's theme alone without media queries", () => {
    vi.stubGlobal("matchMedia", undefined);
    document.documentElement.setAttribute("data-theme", "dark");
    followSystemTheme();
    expect(theme()).toBe("dark");
  });
});

describe("useDarkTheme", () => {
  function Probe() {
    return <span data-testid="probe">{useDarkTheme() ? "dark" : "light"}</span>;
  }

  it("follows the colour scheme and re-renders on a change", () => {
    const s = system({ dark: false });
    const view = render(<Probe />);
    expect(view.getByTestId("probe").textContent).toBe("light");
    act(() => s.switchTo(true));
    expect(view.getByTestId("probe").textContent).toBe("dark");
    view.unmount();
    expect(s.listeners()).toBe(0);
  });

  it("reads data-theme where media queries are missing", async () => {
    vi.stubGlobal("matchMedia", undefined);
    document.documentElement.setAttribute("data-theme", "dark");
    const view = render(<Probe />);
    expect(view.getByTestId("probe").textContent).toBe("dark");
    await act(async () => {
      document.documentElement.setAttribute("data-theme", "light");
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(view.getByTestId("probe").textContent).toBe("light");
  });
});

describe("startPage", () => {
  it.each([
    ["index", true],
    ["home", true],
    ["settings", true],
    ["pane-card", true],
    ["overlay", false],
    ["flyout", false],
    ["run-card", false],
  ] as const)("%s marks the system, renders into #app and follows the theme: %s", (page, follows) => {
    system({ dark: true });
    document.documentElement.setAttribute("data-theme", "light");
    document.body.innerHTML = `<div id="app"></div>`;
    startPage(page, <p>root</p>);
    expect(document.documentElement.getAttribute("data-system")).toBe("windows");
    expect(document.getElementById("app")!.innerHTML).toBe("<p>root</p>");
    expect(theme()).toBe(follows ? "dark" : "light");
  });
});
