// The library section's reads, apart from its rows so that the groups
// table can call them: the libraries that are set up, and the library
// server this computer joined with the join set by the organisation.

import { type LibraryView, librariesView, libraryServer, managedJoin } from "../commands/app";

// The one read of the library views: a call made while another is on its
// way shares it, so a share that does not answer never piles up calls.
let librariesInFlight: Promise<LibraryView[]> | null = null;
export function readLibraries(): Promise<LibraryView[]> {
  if (librariesInFlight) return librariesInFlight;
  const pending = librariesView();
  librariesInFlight = pending;
  const clear = () => {
    if (librariesInFlight === pending) librariesInFlight = null;
  };
  pending.then(clear, clear);
  return pending;
}

export interface ServerView {
  name: string | null;
  address: string;
  device: string;
  reach: string;
  waiting: string[];
  keptHere: string[];
  managed: boolean;
}
export interface ManagedState {
  kind: string;
  serverName?: string;
  code?: string;
}
export interface ManagedJoinView {
  address: string;
  state: ManagedState;
}
export interface ServerGroupValue {
  server: ServerView | null;
  managed: ManagedJoinView | null;
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((t): t is string => typeof t === "string") : []);

export function serverViewOf(v: unknown): ServerView | null {
  if (v === null || typeof v !== "object") return null;
  const s = v as Record<string, unknown>;
  if (typeof s.address !== "string") return null;
  return {
    name: typeof s.name === "string" ? s.name : null,
    address: s.address,
    device: typeof s.device === "string" ? s.device : "",
    reach: typeof s.reach === "string" ? s.reach : "",
    waiting: texts(s.waiting),
    keptHere: texts(s.keptHere),
    managed: s.managed === true,
  };
}

function managedViewOf(v: unknown): ManagedJoinView | null {
  if (v === null || typeof v !== "object") return null;
  const m = v as Record<string, unknown>;
  const state = m.state as Record<string, unknown> | null | undefined;
  if (typeof m.address !== "string" || !state || typeof state.kind !== "string") return null;
  return {
    address: m.address,
    state: {
      kind: state.kind,
      serverName: typeof state.serverName === "string" ? state.serverName : undefined,
      code: typeof state.code === "string" ? state.code : undefined,
    },
  };
}

// The group's read: the pairing and the managed join, both answered (null
// for none), or the group stays out.
export function readServer(): Promise<ServerGroupValue> {
  return Promise.all([libraryServer(), managedJoin()]).then(([server, managed]) => ({
    server: serverViewOf(server),
    managed: managedViewOf(managed),
  }));
}
