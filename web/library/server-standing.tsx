// What the Library shows of the library server: its reach by the server
// library's name and in the heading, and each server guide's standing.

import { type LibraryView } from "../commands/app";
import { ReachDotMark } from "../shared/server-reach";
import { page_word } from "../words";
import { type GuideEntry } from "./model";

export interface ServerStanding {
  reach: string;
  waiting: string[];
  keptHere: string[];
}

export function readServer(value: unknown): ServerStanding | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Partial<ServerStanding>;
  return { reach: String(v.reach ?? "unknown"), waiting: v.waiting ?? [], keptHere: v.keptHere ?? [] };
}

export function libraryDot(view: LibraryView, server: ServerStanding | null) {
  if (view.away) return <ReachDotMark dot="warn" label={page_word("vorselLibrary.notConnected")} />;
  if (view.library === "server" && server) return <ReachDotMark dot={reachDot(server.reach)} />;
  return null;
}

function reachDot(reach: string) {
  return reach === "inStep" ? "ok" : reach === "unknown" ? "wait" : "warn";
}

// The server guide's standing: waiting to publish, or kept only here.
export function serverStanding(guide: GuideEntry, server: ServerStanding | null): string | null {
  if (guide.library !== "server" || !server) return null;
  if (server.waiting.includes(guide.id)) return page_word("vorselLibrary.waitingToPublish");
  if (server.keptHere.includes(guide.id)) return page_word("vorselLibrary.keptHere");
  return null;
}
