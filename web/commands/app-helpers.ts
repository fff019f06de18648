// Rules that several pages share around the app's commands.

import { dropWhenHeld } from "../bridge";
import {
  AWAY_REREAD_MS,
  type FoundServer,
  type JoinAsked,
  type JoinRefusal,
  type LibraryView,
  RunRefusal,
  type RunStart,
  askToJoin,
  cancelJoin,
  librariesView,
  onLibraryChanged,
  parseJoinRefusal,
  parseRunRefusal,
  waitToJoin,
} from "./app";
import { openSetup } from "./recorder";

export interface FollowOptions {
  // The Library page also re-reads when its page becomes visible again.
  onVisible?: boolean;
  read?: () => Promise<LibraryView[]>;
}

// Keeps a page's library views fresh: re-read every 2,000 ms while any of
// them is away, and at once on a library change or when the window gains
// focus. One read at a time: the focus and the page coming into view (which
// come together when a window is shown) are answered by a read already
// under way, while a change or a timer tick during a read reads once more
// after it, since the change may have come after that read looked. The
// returned function stops all of it.
export function followLibraries(show: (views: LibraryView[]) => void, options: FollowOptions = {}): () => void {
  const read = options.read ?? librariesView;
  let alive = true;
  let timer: ReturnType<typeof setInterval> | null = null;
  let reading = false;
  let again = false;

  const reread = (fresh: boolean) => {
    if (reading) {
      again = again || fresh;
      return;
    }
    reading = true;
    const done = () => {
      reading = false;
      if (alive && again) {
        again = false;
        reread(true);
      }
    };
    read()
      .then(
        (views) => {
          if (!alive) return;
          show(views);
          const away = views.some((v) => v.away);
          if (away && timer === null) timer = setInterval(() => reread(true), AWAY_REREAD_MS);
          if (!away && timer !== null) {
            clearInterval(timer);
            timer = null;
          }
        },
        () => {},
      )
      .finally(done);
  };
  const onChange = () => reread(true);
  const onFocus = () => reread(false);
  const onVisible = () => {
    if (document.visibilityState === "visible") reread(false);
  };

  reread(true);
  const drop = dropWhenHeld(onLibraryChanged(onChange));
  window.addEventListener("focus", onFocus);
  if (options.onVisible) document.addEventListener("visibilitychange", onVisible);

  return () => {
    alive = false;
    if (timer !== null) clearInterval(timer);
    drop();
    window.removeEventListener("focus", onFocus);
    document.removeEventListener("visibilitychange", onVisible);
  };
}

export type JoinOutcome =
  | { kind: "joined"; view: unknown }
  | { kind: "refused"; why: JoinRefusal | null }
  // The pending join was forgotten (the user left): nothing to show.
  | { kind: "quiet" };

// Asks to join, shows the code the administrator will see, then waits.
export async function joinServer(address: string, device: string, showCode: (asked: JoinAsked) => void): Promise<JoinOutcome> {
  try {
    showCode(await askToJoin(address, device));
    return { kind: "joined", view: await waitToJoin() };
  } catch (refusal) {
    const why = parseJoinRefusal(refusal);
    return why === "notAsked" ? { kind: "quiet" } : { kind: "refused", why };
  }
}

// Leaving the join panel forgets the pending join, whatever comes of it.
export function leaveJoin(): void {
  cancelJoin().catch(() => {});
}

// The user's choice while it is still found, else the first found server.
export function preselectServer(found: readonly FoundServer[], choice: string | null): string | null {
  if (choice !== null && found.some((s) => s.address === choice)) return choice;
  return found[0]?.address ?? null;
}

export type RunOutcome = RunStart | RunRefusal | "failed";

// What became of starting a guided run, in the one word the page shows.
export async function runStartOutcome(start: Promise<RunStart>, clearChoice: () => void): Promise<RunOutcome> {
  let outcome: RunOutcome;
  try {
    outcome = await start;
  } catch (refusal) {
    outcome = parseRunRefusal(refusal) ?? "failed";
  }
  if (outcome === "started") clearChoice();
  if (outcome === "accessibility") openSetup("permissions").catch(() => {});
  return outcome;
}

export { RunRefusal };
