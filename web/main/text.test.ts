import { describe, expect, it } from "vitest";

import { markerGeometry, markerShapes } from "../shared/markers";
import type { DraftStep } from "./records";
import { acceptedEdits, clipPoints, collapse, descriptionToSend, drawnBox, dropTarget, nameToSend, zoomArea } from "./text";

const step = (over: Partial<DraftStep> = {}) =>
  ({ seq: 1, title: "Click Save", nameOverride: null, description: "In the toolbar", descriptionOverride: null, ...over }) as DraftStep;

describe("review texts", () => {
  it("collapses every kind of white space and counts code points", () => {
    expect(collapse("\u00a0 Open\t\u2003the\n\nmenu \u3000")).toBe("Open the menu");
    const astral = "😀".repeat(121);
    expect(clipPoints(astral, 120)).toBe("😀".repeat(120));
    expect([...clipPoints("a😀b", 2)]).toEqual(["a", "😀"]);
  });

  it.each([
    { what: "a new name", own: null, typed: " Open  it ", sent: "Open it" },
    { what: "the title as shown", own: null, typed: "Click  Save", sent: null },
    { what: "empty without an own name", own: null, typed: "  ", sent: null },
    { what: "empty with an own name clears it", own: "Mine", typed: " ", sent: "" },
    { what: "the own name as shown", own: "Mine", typed: "Mine ", sent: null },
  ])("sends a name for $what", ({ own, typed, sent }) => {
    expect(nameToSend(step({ nameOverride: own }), typed)).toBe(sent);
  });

  it.each([
    { what: "the description as shown", own: null, typed: " In the  toolbar", sent: null },
    { what: "an emptied description", own: null, typed: "", sent: "" },
    { what: "an own empty description left empty", own: "", typed: " ", sent: null },
  ])("sends a description for $what", ({ own, typed, sent }) => {
    expect(descriptionToSend(step({ descriptionOverride: own }), typed)).toBe(sent);
  });
});

describe("dropping a dragged step", () => {
  // Five steps 50 px high, centres at 25, 75, 125, 175, 225.
  const centres = [25, 75, 125, 175, 225];
  it.each([
    { what: "step 0 dropped past the centre of step 2", from: 0, dropped: 130, inside: true, to: 2 },
    { what: "step 0 dropped level with step 1", from: 0, dropped: 75, inside: true, to: 1 },
    { what: "step 3 dropped level with step 1", from: 3, dropped: 75, inside: true, to: 1 },
    { what: "step 3 dropped just below step 1", from: 3, dropped: 76, inside: true, to: 2 },
    { what: "step 3 dropped above everything", from: 3, dropped: 0, inside: true, to: 0 },
    { what: "step 4 dropped where it was", from: 4, dropped: 225, inside: true, to: null },
    { what: "a drop outside the list's width", from: 0, dropped: 200, inside: false, to: null },
  ])("$what", ({ from, dropped, inside, to }) => {
    expect(dropTarget(centres, from, dropped, inside)).toBe(to);
  });
});

describe("drawn areas", () => {
  it("drops slips under 4 pixels and gives percent of the shown picture", () => {
    const shown = { width: 400, height: 200 };
    expect(drawnBox({ x: 10, y: 10 }, { x: 13, y: 50 }, shown)).toBeNull();
    expect(drawnBox({ x: 100, y: 150 }, { x: 20, y: 50 }, shown)).toEqual({ x: 5, y: 25, width: 20, height: 50 });
  });

  it("keeps a zoom area 10..100 wide and high and inside the picture", () => {
    expect(zoomArea({ x: 95, y: -5, width: 5, height: 120 })).toEqual({ x: 90, y: 0, width: 10, height: 100 });
    expect(zoomArea({ x: 12.3456, y: 3, width: 33.337, height: 50 })).toEqual({ x: 12.3456, y: 3, width: 33.337, height: 50 });
  });
});

describe("accepting polish suggestions", () => {
  it("skips steps edited by hand and sends only what differs, at the latest places", () => {
    const steps = [step({ seq: 4 }), step({ seq: 7, title: "Click OK", description: null }), step({ seq: 9 })];
    const edits = acceptedEdits(
      [
        { seq: 7, title: "Confirm", description: "" },
        { seq: 9, title: "Click Save", description: "Use the toolbar" },
        { seq: 4, title: "Other", description: "Other" },
        { seq: 12, title: "Gone", description: "" },
      ],
      steps,
      new Set([4]),
    );
    expect(edits).toEqual([
      { kind: "rename", index: 1, text: "Confirm" },
      { kind: "describe", index: 2, text: "Use the toolbar" },
    ]);
  });
});

describe("markers", () => {
  it.each([
    { what: "1920x1080", w: 1920, h: 1080, scale: 1.2, callout: 22, stroke: 4, indicator: 7, font: 23.1 },
    { what: "600x400", w: 600, h: 400, scale: 1, callout: 14, stroke: 2.4, indicator: 4.8, font: 14.7 },
  ])("sizes for a picture of $what", ({ w, h, scale, callout, stroke, indicator, font }) => {
    const g = markerGeometry(w, h);
    expect(g.scale).toBeCloseTo(scale);
    expect(g.calloutRadius).toBeCloseTo(callout);
    expect(g.stroke).toBeCloseTo(stroke);
    expect(g.indicatorRadius).toBeCloseTo(indicator);
    expect(g.fontSize).toBeCloseTo(font);
  });

  it("draws in the marker colour, leaves out redacting rectangles and flags labelled callouts", () => {
    const g = markerGeometry(600, 400);
    const shapes = markerShapes(g, {
      targetRect: { x: 10, y: 10, width: 20, height: 10 },
      click: { x: 50, y: 50 },
      annotations: [
        { type: "callout", id: "a", number: 1, x: 50, y: 50, label: "Here" },
        { type: "rectangle", id: "b", x: 0, y: 0, width: 10, height: 10, label: "", variant: "redact" },
      ],
    });
    const target = shapes[0];
    expect(target.attrs).toMatchObject({ x: 61.2, y: 41.2, rx: 4, stroke: "#0f766e", "fill-opacity": 0.1 });
    expect(shapes.filter((s) => s.tag === "radialGradient")).toEqual([]);
    const indicator = shapes[shapes.length - 1];
    expect(indicator.attrs).toMatchObject({ fill: "#ffffff", r: Math.max(3, 0.72 * g.indicatorRadius) });
  });
});
