// The line Home's Journeys tab and the Library show for what became of
// starting a guided run; nothing once it started.

import type { RunOutcome } from "../commands/app-helpers";
import { PRODUCT_NAME, page_word } from "../words";

const LINES: Record<string, string> = {
  recording: "run.startRecording",
  running: "run.startRunning",
  unsupported: "run.startUnsupported",
  notRunnable: "run.startNotRunnable",
  noSuchGuide: "run.startNoSuchGuide",
  recordedElsewhere: "run.startRecordedElsewhere",
};

// `button` names the button the user pressed, for the accessibility line.
export function runStartLine(outcome: RunOutcome, button?: string): string | null {
  if (outcome === "started") return null;
  if (outcome === "accessibility") {
    return page_word("run.startAccessibility", { product: PRODUCT_NAME, button: button ?? page_word("run.runButton") });
  }
  // "gone", a failed call and any refusal the page could not read.
  return page_word(LINES[outcome] ?? "run.startFailed");
}
