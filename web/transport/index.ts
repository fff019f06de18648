// The page's end of the traffic with the native side. Every call is one
// message to the web view's script message handler, answered by one reply;
// events and channel messages come back through the receiver this module
// installs, in the order the native side sent them. Nothing here knows any
// command: the command modules are written on top of it.

type Reply = { ok: boolean; json?: string; ticket?: number };

// Raw bytes travel over HTTP to the shell's ipc scheme, never as script
// values or text: a call with bytes is a POST whose response carries the
// answer, and bytes answered to a message wait under a ticket.
const IPC = "http://ipc.localhost";
const OUTCOME = "X-Quellmark-Outcome";

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

const HANDLER = "quellmark";

function handler(): MessageHandler | undefined {
  const g = globalThis as unknown as {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  };
  return g.webkit?.messageHandlers?.[HANDLER];
}

async function settleResponse(response: Response): Promise<unknown> {
  const outcome = response.headers.get(OUTCOME);
  if (!response.ok || (outcome !== "ok" && outcome !== "refused")) throw "the shell's answer is malformed";
  const type = response.headers.get("Content-Type") ?? "";
  const body = type.startsWith("application/json")
    ? JSON.parse(await response.text())
    : new Uint8Array(await response.arrayBuffer());
  if (outcome === "refused") throw body;
  return body;
}

async function fetchIpc(path: string, init?: RequestInit): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(IPC + path, { cache: "no-store", ...init });
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  return settleResponse(response);
}

// Answers carry JSON as text, parsed here, or a ticket for raw bytes.
async function settle(reply: unknown): Promise<unknown> {
  const r = reply as Reply | null;
  if (!r || typeof r !== "object" || typeof r.ok !== "boolean") {
    throw "the shell's answer is malformed";
  }
  if (typeof r.ticket === "number") {
    const bytes = await fetchIpc(`/answer/${r.ticket}`);
    if (!r.ok) throw bytes;
    return bytes;
  }
  const body = r.json === undefined ? null : JSON.parse(r.json);
  if (!r.ok) throw body;
  return body;
}

async function post(message: Record<string, unknown>): Promise<unknown> {
  const h = handler();
  if (!h) throw "the shell is not reachable from this page";
  let reply: unknown;
  try {
    reply = await h.postMessage(message);
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  return settle(reply);
}

// ---------------------------------------------------------------- channels

const channels = new Map<number, Channel<unknown>>();
let nextChannel = 1;

// Made by the page for one call and passed as one of its arguments; the
// native side streams messages over it while the call runs.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannel++;
    this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  // Travels as its id; the call tells the shell which ids are channels.
  toJSON(): number {
    return this.id;
  }
}

function channelsIn(value: unknown, found: number[], depth = 0): void {
  if (depth > 32 || value === null || typeof value !== "object") return;
  if (value instanceof Channel) {
    found.push(value.id);
    return;
  }
  if (ArrayBuffer.isView(value)) return;
  for (const v of Array.isArray(value) ? value : Object.values(value)) channelsIn(v, found, depth + 1);
}

// ---------------------------------------------------------------- calls

export type Args = Record<string, unknown> | Uint8Array | ArrayBuffer;

// Calls a command; resolves with its answer, rejects with its refusal.
export function invoke<T = unknown>(name: string, args: Args = {}): Promise<T> {
  if (args instanceof ArrayBuffer) args = new Uint8Array(args);
  if (args instanceof Uint8Array) {
    return fetchIpc(`/invoke?name=${encodeURIComponent(name)}`, { method: "POST", body: args as unknown as BodyInit }) as Promise<T>;
  }
  const ids: number[] = [];
  channelsIn(args, ids);
  let json: string;
  try {
    json = JSON.stringify(args);
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
  return post({ op: "invoke", name, json, channels: ids }) as Promise<T>;
}

// ---------------------------------------------------------------- events

type EventHandler = (payload: unknown) => void;
const listeners = new Map<string, Set<EventHandler>>();

// Subscribes to a named event; resolves to the function that drops the
// subscription.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const h = handler as EventHandler;
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(h);
  try {
    await post({ op: "listen", name: event });
  } catch (e) {
    set.delete(h);
    throw e;
  }
  let dropped = false;
  return () => {
    if (dropped) return;
    dropped = true;
    const now = listeners.get(event);
    if (!now) return;
    now.delete(h);
    if (now.size === 0) {
      listeners.delete(event);
      post({ op: "unlisten", name: event }).catch(() => {});
    }
  };
}

function receive(kind: string, name: string, id: number, json: string): void {
  let payload: unknown;
  try {
    payload = JSON.parse(json);
  } catch {
    return;
  }
  if (kind === "event") {
    for (const h of [...(listeners.get(name) ?? [])]) {
      try {
        h(payload);
      } catch (e) {
        console.error(e);
      }
    }
  } else if (kind === "channel") {
    const channel = channels.get(id);
    if (!channel) return;
    try {
      channel.onmessage(payload);
    } catch (e) {
      console.error(e);
    }
  }
}

Object.defineProperty(globalThis, "__quellmarkTransport", {
  value: Object.freeze({ receive }),
  configurable: false,
  enumerable: false,
  writable: false,
});

// ---------------------------------------------------------------- the shell's own

function shell<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return post({ op: "shell", name, json: JSON.stringify(args) }) as Promise<T>;
}

// The page's own window.
export const currentWindow = {
  setTitle: (title: string) => shell<null>("window.setTitle", { title }),
  startDragging: () => shell<null>("window.startDrag"),
  toggleMaximize: () => shell<null>("window.toggleMaximize"),
};

export const productName = () => shell<string>("app.name");
export const productVersion = () => shell<string>("app.version");

export const startAtLogin = {
  enable: () => shell<null>("autostart.enable"),
  disable: () => shell<null>("autostart.disable"),
  isEnabled: () => shell<boolean>("autostart.isEnabled"),
};
