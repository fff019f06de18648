// How the library server's reach reads wherever it is shown: its words and
// the colour of its dot, the same in Settings and in the Library window.

import "./server-reach.css";

import { LostReach } from "../commands/app";
import { page_word } from "../words";

export type ReachDot = "wait" | "ok" | "warn";

const REACH: Record<string, { word: string; dot: ReachDot }> = {
  unknown: { word: "vorselServer.connecting", dot: "wait" },
  inStep: { word: "vorselServer.online", dot: "ok" },
  unreachable: { word: "vorselServer.cantConnect", dot: "warn" },
  // Reached, and it answered with an error: not a network matter.
  refused: { word: "vorselServer.refusing", dot: "warn" },
  [LostReach.unpaired]: { word: "vorselServer.disconnectedFrom", dot: "warn" },
  [LostReach.notTheServer]: { word: "vorselServer.somethingElse", dot: "warn" },
};
// A reach this page does not know reads as no connection.
const OTHER_REACH = REACH.unreachable;

// The table's own entry, never an inherited one, for a reach the native
// side sent.
export function reachOf(reach: string): { word: string; dot: ReachDot } {
  return Object.hasOwn(REACH, reach) ? REACH[reach] : OTHER_REACH;
}

export function ReachDotMark({ dot, label }: { dot: ReachDot; label?: string }) {
  return (
    <span
      class={`qm-dot qm-dot--${dot}`}
      data-dot={dot}
      aria-hidden={label ? undefined : "true"}
      aria-label={label}
      title={label}
      role={label ? "img" : undefined}
    />
  );
}

export function ReachLine({ reach, class: extra }: { reach: string; class?: string }) {
  const shown = reachOf(reach);
  return (
    <span class={`qm-server__reach${extra ? ` ${extra}` : ""}`} data-reach={reach}>
      <ReachDotMark dot={shown.dot} />
      {page_word(shown.word)}
    </span>
  );
}
