// Keeps a page's light or dark appearance in step with the colour scheme
// its web view reports, and nothing else.

import { useEffect, useState } from "preact/hooks";

const DARK = "(prefers-color-scheme: dark)";
const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

type ViewTransitionDocument = Document & { startViewTransition?: (update: () => void) => unknown };

function query(text: string): MediaQueryList | null {
  return typeof globalThis.matchMedia === "function" ? globalThis.matchMedia(text) : null;
}

function setTheme(dark: boolean): void {
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
}

function onChange(list: MediaQueryList, handler: () => void): () => void {
  if (typeof list.addEventListener === "function") {
    list.addEventListener("change", handler);
    return () => list.removeEventListener("change", handler);
  }
  list.addListener(handler);
  return () => list.removeListener(handler);
}

// Sets `data-theme` now and again on every change of the scheme; a change
// is animated only where it can be seen and motion is welcome.
export function followSystemTheme(): void {
  const dark = query(DARK);
  if (!dark) return;
  setTheme(dark.matches);
  onChange(dark, () => {
    const doc = document as ViewTransitionDocument;
    const animate =
      typeof doc.startViewTransition === "function" &&
      doc.visibilityState === "visible" &&
      !(query(REDUCED_MOTION)?.matches ?? false);
    if (animate) {
      doc.startViewTransition!(() => setTheme(dark.matches));
    } else {
      setTheme(dark.matches);
    }
  });
}

function rootIsDark(): boolean {
  return document.documentElement.getAttribute("data-theme") === "dark";
}

// True while the page is dark; re-renders the component when that changes.
export function useDarkTheme(): boolean {
  const [dark, setDark] = useState(() => query(DARK)?.matches ?? rootIsDark());
  useEffect(() => {
    const list = query(DARK);
    if (list) {
      setDark(list.matches);
      return onChange(list, () => setDark(list.matches));
    }
    // Without media queries the root's attribute is all there is to go by.
    setDark(rootIsDark());
    if (typeof MutationObserver !== "function") return undefined;
    const watch = new MutationObserver(() => setDark(rootIsDark()));
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => watch.disconnect();
  }, []);
  return dark;
}
