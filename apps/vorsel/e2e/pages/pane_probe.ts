// Asks for a privacy pane through the recorder command module, as a page's
// own code does, and keeps the answer and what the pane's channel heard for
// the test to read.
import { openPrivacyPane, type GrantKind } from "../../../../web/commands/recorder";

const moments: string[] = [];
let answer: unknown = null;

async function open(grant: GrantKind): Promise<void> {
  try {
    answer = { answered: await openPrivacyPane(grant, (moment) => moments.push(moment)) };
  } catch (e) {
    answer = { refused: e };
  }
}

(globalThis as unknown as { __paneProbe: unknown }).__paneProbe = Object.freeze({
  open,
  heard: () => ({ answer, moments }),
});
