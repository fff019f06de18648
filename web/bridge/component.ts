// Listening and calling from a component: nothing reaches a component that
// has gone, and no subscription outlives it.

import { useEffect, useRef } from "preact/hooks";

import { dropWhenHeld, type Unsubscribe } from "./index";

// Subscribes while mounted. A drop function that arrives after unmount is
// called at once; a failed subscription is ignored.
export function useSubscription(subscribe: () => Promise<Unsubscribe>, deps: readonly unknown[] = []): void {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => dropWhenHeld(subscribe()), deps);
}

// The component's alive flag: answers that arrive after unmount are dropped.
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

// Hands a command's answer to `use` only while the component is still there.
export function whileAlive<T>(alive: { readonly current: boolean }, answer: Promise<T>, use: (value: T) => void): Promise<void> {
  return answer.then((value) => {
    if (alive.current) use(value);
  });
}
