import { describe, expect, it } from "vitest";

import { markerGeometry, markerShapes } from "../../shared/markers";
import { type PaintContext, paintShapes, withAlpha } from "./paint";

// A context that writes down what is drawn, with the paint in force.
function recorder() {
  const calls: string[] = [];
  const state = { fillStyle: "" as unknown, strokeStyle: "" as unknown, lineWidth: 1, lineCap: "butt", globalAlpha: 1 };
  const stack: (typeof state)[] = [];
  const paintName = (p: unknown) => (typeof p === "string" ? p : (p as { name: string }).name);
  const ctx = {
    ...state,
    save: () => stack.push({ ...state, ...pick(ctx) }),
    restore: () => Object.assign(ctx, stack.pop()),
    beginPath: () => {},
    scale: (x: number) => calls.push(`scale ${x}`),
    roundRect: (x: number, y: number, w: number, h: number, r: number) => calls.push(`roundRect ${[x, y, w, h, r].map(round)}`),
    rect: (x: number, y: number, w: number, h: number) => calls.push(`rect ${[x, y, w, h].map(round)}`),
    arc: (x: number, y: number, r: number) => calls.push(`arc ${[x, y, r].map(round)}`),
    fill: (path?: { d: string }) => calls.push(`fill ${paintName(ctx.fillStyle)} @${round(ctx.globalAlpha)}${path ? ` ${path.d}` : ""}`),
    stroke: (path?: { d: string }) => calls.push(`stroke ${paintName(ctx.strokeStyle)} w${round(ctx.lineWidth)} ${ctx.lineCap}${path ? ` ${path.d}` : ""}`),
    fillText: (text: string) => calls.push(`text ${text} ${ctx.font} ${ctx.textAlign} ${ctx.textBaseline}`),
    createRadialGradient: (x0: number, y0: number, r0: number, x1: number, y1: number, r1: number) => {
      const g = { name: `gradient(${[x1, y1, r1].map(round)})`, addColorStop: (o: number, c: string) => calls.push(`stop ${o} ${c}`) };
      calls.push(`gradient at ${[x0, y0, r0].map(round)}`);
      return g;
    },
    font: "",
    textAlign: "start",
    textBaseline: "alphabetic",
  };
  function pick(c: typeof ctx) {
    return { fillStyle: c.fillStyle, strokeStyle: c.strokeStyle, lineWidth: c.lineWidth, lineCap: c.lineCap, globalAlpha: c.globalAlpha };
  }
  return { ctx: ctx as unknown as PaintContext, calls };
}

const round = (v: number) => Math.round(v * 100) / 100;

describe("marker painter", () => {
  it("paints the click target, a callout, a faded rectangle and an arrow", () => {
    // 1800 × 1000 pixels: a scale of 10/9, drawn on 1620 × 900 units.
    const g = markerGeometry(1800, 1000);
    const shapes = markerShapes(g, {
      targetRect: { x: 10, y: 10, width: 20, height: 10 },
      click: { x: 50, y: 50 },
      annotations: [
        { type: "callout", id: "c", number: 3, x: 20, y: 20, label: "" },
        { type: "rectangle", id: "r", x: 50, y: 50, width: 10, height: 10, label: "" },
        { type: "arrow", id: "a", x1: 0, y1: 0, x2: 10, y2: 0, label: "" },
      ],
    });
    const { ctx, calls } = recorder();
    paintShapes(ctx, shapes, g.scale, (d) => ({ d }) as unknown as Path2D);
    expect(calls[0]).toBe(`scale ${g.scale}`);
    expect(calls).toContain("roundRect 164,92,320,86,4");
    expect(calls).toContain("fill #0f766e @0.1");
    expect(calls).toContain(`stroke #0f766e w4 butt`);
    expect(calls).toContain("text 3 bold 23.1px sans-serif center middle");
    // The fade: centred on the rectangle, transparent to 0.55, 0.28 at the edge.
    expect(calls).toContain("gradient at 891,495,0");
    expect(calls).toEqual(expect.arrayContaining(["stop 0 rgba(15,118,110,0)", "stop 0.55 rgba(15,118,110,0)", "stop 1 rgba(15,118,110,0.28)"]));
    expect(calls).toContain("fill gradient(891,495,89.1) @1");
    expect(calls.some((c) => /^stroke #0f766e w4 round M 0 0 L /.test(c))).toBe(true);
    expect(calls.some((c) => /^fill #0f766e @1 M /.test(c))).toBe(true);
  });

  it.each([
    ["#0f766e", 0.28, "rgba(15,118,110,0.28)"],
    ["white", 0.5, "white"],
  ])("writes %s at %s as %s", (colour, opacity, out) => {
    expect(withAlpha(colour, opacity)).toBe(out);
  });
});
