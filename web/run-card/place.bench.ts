import { bench, describe } from "vitest";

import { dockEdge, grow, placeCard } from "./place";

const PAGE = { width: 1920, height: 1080 };
const INSETS = { top: 32, bottom: 48, left: 0, right: 0 };
const DOCK = { x: 730, y: 986, width: 460, height: 46 };
const MENU = { x: 900, y: 240, width: 240, height: 420 };

describe("one animation frame's placement", () => {
  let i = 0;
  bench("card round a ring beside an open menu, with a dock and insets, and the dock's edge", () => {
    i = (i + 7) % 1500;
    const ring = grow({ x: 200 + i, y: 220 + (i % 700), width: 90, height: 28 }, 6);
    dockEdge(PAGE, INSETS, { width: 460, height: 46 }, [ring, MENU]);
    placeCard({
      ring,
      card: { width: 320, height: 180 },
      page: PAGE,
      menu: MENU,
      dock: DOCK,
      insets: INSETS,
      holding: true,
      held: null,
      heldHeight: null,
    });
  });
});
