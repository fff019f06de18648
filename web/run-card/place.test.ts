import { describe, expect, it } from "vitest";

import { type Box, type PlaceInput, dockEdge, grow, overlaps, placeCard, placeCompletion } from "./place";

const PAGE = { width: 1280, height: 800 };
const CARD = { width: 320, height: 140 };
const NO_INSETS = { top: 0, bottom: 0, left: 0, right: 0 };

function input(fields: Partial<PlaceInput>): PlaceInput {
  return {
    ring: null,
    card: CARD,
    page: PAGE,
    menu: null,
    dock: null,
    insets: NO_INSETS,
    holding: false,
    held: null,
    heldHeight: null,
    ...fields,
  };
}

const ring = (b: Box) => grow(b, 6);

describe("card placement", () => {
  it.each([
    ["a target in the open goes below it, centred", input({ ring: ring({ x: 600, y: 200, width: 80, height: 30 }) }), { x: 480, y: 248, side: "below" }],
    ["a target at the bottom puts the card above it", input({ ring: ring({ x: 600, y: 760, width: 80, height: 30 }) }), { x: 480, y: 602, side: "above" }],
    [
      "no room above or below goes right",
      input({ ring: ring({ x: 100, y: 100, width: 80, height: 600 }) }),
      { x: 198, y: 330, side: "right" },
    ],
    [
      "no room above, below or right goes left",
      input({ ring: ring({ x: 1000, y: 100, width: 200, height: 600 }) }),
      { x: 662, y: 330, side: "left" },
    ],
    ["no room at all has no place", input({ ring: ring({ x: 20, y: 20, width: 1240, height: 760 }) }), null],
    ["no ring centres the card across the page", input({}), { x: 480, y: 330, side: null }],
    [
      "an open menu puts the card beside the menu",
      input({ ring: ring({ x: 300, y: 300, width: 100, height: 24 }), menu: { x: 280, y: 290, width: 200, height: 300 } }),
      { x: 492, y: 242, side: "right" },
    ],
  ])("%s", (_, given, placed) => {
    expect(placeCard(given).placed).toEqual(placed);
  });

  it("keeps off the ringed control's dialog, and off the dialog's button row when the window fills the page", () => {
    // A dialog's OK with Cancel beside it.
    const dialog = { x: 400, y: 250, width: 480, height: 300 };
    const ok = ring({ x: 760, y: 500, width: 90, height: 30 });
    const cancel = { x: 660, y: 500, width: 90, height: 30 };
    const beside = placeCard(input({ ring: ok, window: dialog })).placed!;
    expect(overlaps({ ...beside, ...CARD }, dialog)).toBe(false);
    expect(beside.side).toBe("right");

    const full = { x: 0, y: 0, width: PAGE.width, height: PAGE.height };
    const inside = placeCard(input({ ring: ok, window: full })).placed!;
    const card = { ...inside, ...CARD };
    expect(overlaps(card, ok)).toBe(false);
    expect(overlaps(card, cancel)).toBe(false);
    expect(inside.side).toBe("below");
  });

  it("keeps a held card while a step is looked for, and moves it off a menu that opened under it", () => {
    const held = { x: 100, y: 100 };
    expect(placeCard(input({ holding: true, held })).placed).toEqual({ ...held, side: null });
    const menu = { x: 90, y: 90, width: 200, height: 200 };
    const moved = placeCard(input({ holding: true, held, menu })).placed!;
    expect(overlaps({ ...moved, ...CARD }, menu)).toBe(false);
  });

  it("without a ring keeps clear of the dock and the inset bands, at the held height when it fits", () => {
    const dock = { x: 410, y: 738, width: 460, height: 46 };
    const insets = { ...NO_INSETS, top: 40, bottom: 0 };
    const first = placeCard(input({ dock, insets }));
    const card = { ...first.placed!, ...CARD };
    expect(overlaps(card, dock)).toBe(false);
    expect(card.y).toBeGreaterThanOrEqual(40 + 12);
    expect(placeCard(input({ dock, insets, heldHeight: 500 })).placed!.y).toBe(500);
    expect(placeCard(input({ dock, insets, heldHeight: 700 })).placed!.y).toBe(738 - 12 - 140);
  });

  it("a target of zero size places the card as without a ring", () => {
    // The page hides the ring of a zero target and places with none.
    expect(placeCard(input({ ring: null })).placed).toEqual(placeCard(input({})).placed);
  });

  it("puts the completion card 12 px below the page's centre", () => {
    expect(placeCompletion({ width: 320, height: 120 }, PAGE)).toEqual({ x: 480, y: 412, side: "below" });
  });
});

describe("dock edge", () => {
  const DOCK = { width: 460, height: 46 };
  it.each([
    ["nothing in the way stays at the bottom", [], "bottom"],
    ["a ring over the bottom dock moves it to the top", [{ x: 500, y: 740, width: 100, height: 40 }], "top"],
    ["a ring at the top keeps it at the bottom", [{ x: 500, y: 10, width: 100, height: 40 }], "bottom"],
    [
      "the first obstacle that differs decides",
      [
        { x: 0, y: 0, width: 1280, height: 800 },
        { x: 500, y: 10, width: 100, height: 40 },
      ],
      "bottom",
    ],
  ] as const)("%s", (_, obstacles, edge) => {
    expect(dockEdge(PAGE, NO_INSETS, DOCK, obstacles as readonly Box[])).toBe(edge);
  });
});
