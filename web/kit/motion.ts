// The kit's animation steps, shared by the pages for their own transitions.
// Where motion is not welcome every step is 0 ms, so things come and go at once.

export const TIMING = Object.freeze({ quick: 100, short: 120, medium: 150, reveal: 180 });

export function prefersMotion(): boolean {
  if (typeof globalThis.matchMedia !== "function") return false;
  try {
    return globalThis.matchMedia("(prefers-reduced-motion: no-preference)").matches;
  } catch {
    return false;
  }
}

export function motionMs(ms: number): number {
  return prefersMotion() ? ms : 0;
}
