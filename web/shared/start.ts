// What every page's module script does first: mark the system, follow the
// web view's colour scheme (the recording bar, the steps flyout and the run
// card keep their own), and render the page's root into `#app`.

import { type ComponentChild, render } from "preact";

import { markPageSystem } from "./system";
import { followSystemTheme } from "./theme";

export type PageName =
  | "index"
  | "home"
  | "overlay"
  | "flyout"
  | "pane-card"
  | "run-card"
  | "settings"
  | "setup"
  | "update"
  | "library"
  | "viewer";

const KEEPS_ITS_OWN_THEME: ReadonlySet<PageName> = new Set(["overlay", "flyout", "run-card"]);

export function startPage(page: PageName, root: ComponentChild): void {
  markPageSystem();
  if (!KEEPS_ITS_OWN_THEME.has(page)) followSystemTheme();
  const mount = document.getElementById("app");
  if (mount) render(root, mount);
}
