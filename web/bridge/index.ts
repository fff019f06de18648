// The pages' one way to the shell. The two command modules call through
// `call`, `callRaw` and `subscribe`; pages themselves use only those modules
// and the few window helpers below.

import { Channel, currentWindow, invoke, listen, productName as shellName, productVersion as shellVersion, startAtLogin } from "../transport";

export { Channel };

export type Unsubscribe = () => void;

// A command's argument object, keys in the order the command reads them.
// A value that is left out goes as null, so no key is ever dropped.
export function argsOf(keys: readonly string[], values: readonly unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  keys.forEach((key, i) => {
    args[key] = values[i] === undefined ? null : values[i];
  });
  return args;
}

export function call<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(name, args);
}

// A command's wrapper: its parameters, in order, under the command's keys.
export function wrapper<T = unknown>(name: string, ...keys: string[]): (...values: unknown[]) => Promise<T> {
  return (...values) => call<T>(name, argsOf(keys, values));
}

// The bytes go as the whole body of the call.
export function callRaw<T = unknown>(name: string, bytes: Uint8Array | ArrayBuffer): Promise<T> {
  return invoke<T>(name, bytes);
}

export function subscribe<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  return listen<T>(event, handler);
}

// The drop function of a subscription that may still be on its way: dropping
// before it arrives drops it as soon as it does; a failed one is ignored.
export function dropWhenHeld(pending: Promise<Unsubscribe>): Unsubscribe {
  let dropped = false;
  let drop: Unsubscribe | null = null;
  pending.then(
    (d) => (dropped ? d() : (drop = d)),
    () => {},
  );
  return () => {
    dropped = true;
    drop?.();
    drop = null;
  };
}

// A new channel for one call, its messages going to `handler` in order.
export function channelTo<T>(handler: (message: T) => void): Channel<T> {
  return new Channel<T>(handler);
}

// Dictionaries map every name to itself and can't be changed by a page.
export function dictionary<const K extends string>(...names: K[]): Readonly<{ [N in K]: N }> {
  return Object.freeze(Object.fromEntries(names.map((n) => [n, n]))) as { [N in K]: N };
}

export type RefusalParser<K extends string> = (rejection: unknown) => K | null;

// The kind when the rejection is one of the family's texts, else null.
export function parserOf<K extends string>(family: Readonly<Record<string, K>>): RefusalParser<K> {
  const kinds = new Set<string>(Object.values(family));
  return (rejection) => (typeof rejection === "string" && kinds.has(rejection) ? (rejection as K) : null);
}

// ---------------------------------------------------------------- the window

// The document title always changes; the window may not be retitled (some
// windows are not allowed to), and that is not the page's concern.
export function setPageTitle(text: string): void {
  document.title = text;
  try {
    currentWindow.setTitle(text).catch(() => {});
  } catch {
    // Dropped on purpose.
  }
}

export function startWindowDrag(): Promise<unknown> {
  return currentWindow.startDragging();
}

export function toggleWindowMaximised(): Promise<unknown> {
  return currentWindow.toggleMaximize();
}

export function productName(): Promise<string> {
  return shellName();
}

export function productVersion(): Promise<string> {
  return shellVersion();
}

// The state is read with the program's own `open_at_login_state`.
export function setOpenAtLogin(on: boolean): Promise<unknown> {
  return on ? startAtLogin.enable() : startAtLogin.disable();
}
