// The kit's hooks: values that linger while they leave, list items that
// come and go, and the press-twice-to-confirm guard.

import { useCallback, useEffect, useRef, useState } from "preact/hooks";

// The value, or for `ms` after it became null the last value it had.
export function useLingering<T>(value: T | null, ms: number): { shown: T | null; closing: boolean } {
  const last = useRef<T | null>(value);
  const [, rerender] = useState(0);
  if (value !== null) last.current = value;
  useEffect(() => {
    if (value !== null || last.current === null) return;
    const timer = setTimeout(() => {
      last.current = null;
      rerender((n) => n + 1);
    }, ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  if (value !== null) return { shown: value, closing: false };
  return { shown: last.current, closing: last.current !== null };
}

export type Presence = "there" | "come" | "going";
export type Key = string | number;
export interface PresenceEntry<T> {
  key: Key;
  item: T;
  presence: Presence;
}

// One entry per item, leaving items kept for `ms` at their old places. All
// leaving items share one timer, restarted whenever the set of them changes.
export function usePresence<T>(items: readonly T[], keyOf: (item: T) => Key, ms: number): PresenceEntry<T>[] {
  const firstKeys = useRef<Set<Key> | null>(null);
  const previous = useRef<{ key: Key; item: T }[]>([]);
  const leaving = useRef(new Map<Key, { item: T; index: number }>());
  const [, rerender] = useState(0);

  const current = items.map((item) => ({ key: keyOf(item), item }));
  const currentKeys = new Set(current.map((e) => e.key));
  if (firstKeys.current === null) firstKeys.current = new Set(currentKeys);
  const first = firstKeys.current;
  previous.current.forEach((entry, index) => {
    if (currentKeys.has(entry.key) || leaving.current.has(entry.key)) return;
    first.delete(entry.key);
    if (ms > 0) leaving.current.set(entry.key, { item: entry.item, index });
  });
  for (const key of currentKeys) leaving.current.delete(key);

  const leavingKeys = JSON.stringify([...leaving.current.keys()].map(String).sort());
  useEffect(() => {
    if (leaving.current.size === 0) return;
    const timer = setTimeout(() => {
      previous.current = previous.current.filter((e) => !leaving.current.has(e.key));
      leaving.current.clear();
      rerender((n) => n + 1);
    }, ms);
    return () => clearTimeout(timer);
  }, [leavingKeys, ms]);

  const result: PresenceEntry<T>[] = current.map((e) => ({ ...e, presence: first.has(e.key) ? "there" : "come" }));
  const going = [...leaving.current.entries()].sort((a, b) => a[1].index - b[1].index);
  for (const [key, { item, index }] of going) {
    const entry: PresenceEntry<T> = { key, item, presence: "going" };
    if (index <= result.length) result.splice(index, 0, entry);
    else result.push(entry);
  }
  // Leaving entries stay among the previous ones, so their places hold.
  previous.current = result;
  return result;
}

// For `ms` after each change, the value before it (null while it equals the
// current one); `changed` once the value has changed at least once.
export function usePrevious<T>(value: T, ms: number): { going: T | null; changed: boolean } {
  const seen = useRef(value);
  const going = useRef<T | null>(null);
  const changes = useRef(0);
  const [, rerender] = useState(0);
  if (!Object.is(value, seen.current)) {
    going.current = seen.current;
    seen.current = value;
    changes.current++;
  }
  const count = changes.current;
  useEffect(() => {
    if (count === 0) return;
    const timer = setTimeout(() => {
      going.current = null;
      rerender((n) => n + 1);
    }, ms);
    return () => clearTimeout(timer);
  }, [count, ms]);
  return { going: Object.is(going.current, value) ? null : going.current, changed: count > 0 };
}

const CONFIRM_AFTER_MS = 350;
const DISARM_AFTER_MS = 3000;

// A first press arms; a second one confirms, but only from 350 ms on so a
// double click does not. It disarms by itself after 3 s and on any click on
// the page that is not the press itself.
export function useArmed(): { armed: boolean; press: () => boolean; disarm: () => void } {
  const [armed, setArmed] = useState(false);
  const armedAt = useRef<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const ownClick = useRef(false);

  const disarm = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    armedAt.current = null;
    setArmed(false);
  }, []);

  const press = useCallback(() => {
    ownClick.current = true;
    if (armedAt.current === null) {
      armedAt.current = Date.now();
      timer.current = setTimeout(disarm, DISARM_AFTER_MS);
      setArmed(true);
      return false;
    }
    if (Date.now() - armedAt.current < CONFIRM_AFTER_MS) return false;
    disarm();
    return true;
  }, [disarm]);

  useEffect(() => {
    if (!armed) return;
    // The arming press's own click has passed by the time this listens.
    ownClick.current = false;
    const onClick = () => {
      if (ownClick.current) ownClick.current = false;
      else disarm();
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [armed, disarm]);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  return { armed, press, disarm };
}

// A click-capture handler that lets go of a page's problem line when the
// user acts again: a press of any control outside the line itself. It runs
// before the control's own handler, so a new failure of that action shows.
export function clearedOnAction(shown: boolean, clear: () => void, line: string): (event: MouseEvent) => void {
  return (event) => {
    if (!shown) return;
    const target = event.target as Element | null;
    if (!target?.closest?.("button, select, input, a, [role='menuitem']") || target.closest(line)) return;
    clear();
  };
}
