// A run card as the native side sends it, for the page tests.

import type { RunCard } from "./model";

export function runCard(fields: Partial<RunCard> = {}): RunCard {
  return {
    phase: "showing",
    guide: "Send an invoice",
    step: 2,
    steps: 5,
    title: "Click Send",
    description: "Open Mail and press Send.",
    app: "Mail",
    typing: false,
    back: true,
    paused: false,
    shot: null,
    problem: null,
    target: { x: 100, y: 100, width: 80, height: 24 },
    menu: null,
    area: { width: 1280, height: 800, top: 0, bottom: 0, left: 0, right: 0 },
    already: false,
    appIcon: "http://qmrun.localhost/0123456789abcdef0123456789abcdef",
    lookAlikes: [],
    picking: false,
    shotRect: null,
    shotClick: null,
    reveal: null,
    keys: [],
    keysHeld: [],
    keysDone: false,
    window: null,
    ...fields,
  };
}
