// The pane card: floats over the system's privacy settings and says, in
// one line, what to choose there; "Back" returns to the program.

import { useEffect, useState } from "preact/hooks";

import { dropWhenHeld } from "../bridge";
import { onPaneCard, returnFromPane } from "../commands/recorder";
import { Button } from "../kit";
import { appIcon } from "../shared/pictures";
import { startPage } from "../shared/start";
import { page_word } from "../words";

interface Moment {
  moment?: string;
  name?: string;
}

export function momentLine(payload: Moment | null): string {
  switch (payload?.moment) {
    case "asking":
      return page_word("paneCard.asking");
    case "quitAndReopen":
      return page_word("paneCard.quitAndReopen");
    case "stuck":
      return page_word("paneCard.stuck");
    case "switch":
      return page_word("paneCard.switch", { name: payload.name ?? "" });
    default:
      return "";
  }
}

export function PaneCard() {
  const [line, setLine] = useState("");
  useEffect(() => dropWhenHeld(onPaneCard((payload) => setLine(momentLine(payload as Moment | null)))), []);
  return (
    <main class="qm-pane-card">
      <img class="qm-pane-card__icon" src={appIcon} alt="" />
      <p class="qm-pane-card__line">{line}</p>
      <Button onClick={() => returnFromPane().then(() => {}, () => {})}>{page_word("paneCard.back")}</Button>
    </main>
  );
}

startPage("pane-card", <PaneCard />);
