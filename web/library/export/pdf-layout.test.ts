import { describe, expect, it } from "vitest";

import { type LayoutInput, type LayoutItem, layoutGuide } from "./pdf-layout";
import { model, modelStep } from "./test-fixtures";

// A fixed-width measurer: 10 characters a line, 10 points a line (20 for titles).
const measure: LayoutInput["measure"] = (type, text) => {
  const lines: string[] = [];
  for (let i = 0; i < text.length; i += 10) lines.push(text.slice(i, i + 10));
  return { lines: lines.length ? lines : [""], lineHeight: type === "title" ? 20 : 10 };
};

// A 200 × 300 page: with the margin of 40, content is 120 wide and 220 high.
const input = (extra: Partial<LayoutInput> = {}): LayoutInput => ({
  pageWidth: 200,
  pageHeight: 300,
  margin: 40,
  measure,
  pictureSize: (s) => (s.screenshotW && s.screenshotH ? { width: s.screenshotW, height: s.screenshotH } : null),
  headerRoom: 0,
  perStep: false,
  cover: false,
  contents: false,
  ...extra,
});

const kinds = (page: LayoutItem[]) => page.map((i) => `${i.type}:${i.text}`);
const shortStep = (index: number) => modelStep(index, { title: "T", description: "", screenshotUrl: null });

describe("PDF layout", () => {
  it("heads the first page with the title group, then step 1, with neither cover nor contents", () => {
    const layout = layoutGuide(model([shortStep(1), shortStep(2)], { title: "Guide" }), input({ perStep: true }));
    expect(layout.pages.map(kinds)).toEqual([["heading:Guide", "heading:1. T"], ["heading:2. T"]]);
    expect(layout.coverFirst).toBe(false);
  });

  it("heads the first contents page with the title group when there is no cover", () => {
    const layout = layoutGuide(model([shortStep(1)], { title: "Guide", description: "About" }), input({ contents: true }));
    expect(kinds(layout.pages[0])).toEqual(["heading:Guide", "text:About", "contents-title:Contents", "contents:1. T"]);
    expect(kinds(layout.pages[1])).toEqual(["heading:1. T"]);
  });

  it("puts the title group on the cover, a third of the way down", () => {
    const layout = layoutGuide(model([shortStep(1)], { title: "Guide" }), input({ cover: true, contents: true }));
    expect(kinds(layout.pages[0])).toEqual(["title:Guide"]);
    expect(layout.pages[0][0].y).toBe(100);
    expect(kinds(layout.pages[1])).toEqual(["contents-title:Contents", "contents:1. T"]);
    expect(layout.stepPages.get(1)).toBe(3);
  });

  it("has no title group for a blank title", () => {
    const layout = layoutGuide(model([shortStep(1)], { title: "  " }), input());
    expect(kinds(layout.pages[0])).toEqual(["heading:1. T"]);
  });

  it("continues a long description on the next page, the picture after its last line", () => {
    const long = "x".repeat(10 * 30);
    const layout = layoutGuide(model([modelStep(1, { title: "T", description: long, screenshotW: 120, screenshotH: 60 })], { title: "" }), input());
    expect(layout.pages).toHaveLength(2);
    const [first, second] = layout.pages;
    // Heading (10) + gap (6) leaves 204 points: 20 lines.
    expect(first[1].lines).toHaveLength(20);
    expect(second[0].lines).toHaveLength(10);
    expect(second[1]).toMatchObject({ type: "image", y: 40 + 100 + 6, w: 120, h: 60 });
  });

  it("starts a flowing step that does not fit on a new page, and every step on its own page per step", () => {
    const steps = [1, 2, 3].map((i) => modelStep(i, { title: "T", description: "x".repeat(60), screenshotUrl: null }));
    // Each group: 10 + 6 + 60 = 76 points and 18 after: two fit on 220 points.
    const flow = layoutGuide(model(steps, { title: "" }), input());
    expect(flow.pages.map((p) => p.length)).toEqual([4, 2]);
    const perStep = layoutGuide(model(steps, { title: "" }), input({ perStep: true }));
    expect(perStep.pages.map((p) => p.length)).toEqual([2, 2, 2]);
    expect([...perStep.stepPages.values()]).toEqual([1, 2, 3]);
  });

  it("spreads long contents over pages and numbers each step after the cover and contents pages", () => {
    const steps = Array.from({ length: 40 }, (_, i) => shortStep(i + 1));
    const layout = layoutGuide(model(steps, { title: "Guide" }), input({ cover: true, contents: true, perStep: true }));
    // Contents: the title (10), then 40 lines of 10 with gaps of 6: 3 pages of 220 points.
    expect(layout.contentsPages).toBe(1 + 3);
    const contents = layout.pages.slice(1, 4).flat().filter((i) => i.type === "contents");
    expect(contents).toHaveLength(40);
    for (const line of contents) {
      const page = layout.pages[line.page! - 1];
      expect(page[0]).toMatchObject({ type: "heading", stepIndex: line.stepIndex });
      expect(line.w).toBe(120 - 36);
    }
  });

  it("places a picture whole, sized by its aspect and at most 0.7 of the content height", () => {
    const wide = modelStep(1, { title: "", description: "", screenshotW: 1600, screenshotH: 800 });
    const tall = modelStep(2, { title: "", description: "", screenshotW: 500, screenshotH: 1000 });
    const missing = modelStep(3, { title: "", description: "", screenshotW: null, screenshotH: null });
    const layout = layoutGuide(model([wide, tall, missing], { title: "" }), input({ perStep: true }));
    const images = layout.pages.flat().filter((i) => i.type === "image");
    expect(images.map(({ w, h }) => [w, h])).toEqual([
      [120, 60],
      [77, 154],
      [120, 75],
    ]);
  });

  it("sizes a zoomed picture by its crop", () => {
    const step = modelStep(1, { title: "", description: "", zoom: true, zoomRegionPct: { x: 0, y: 0, width: 50, height: 100 } });
    const layout = layoutGuide(model([step], { title: "" }), input({ pictureSize: () => ({ width: 800, height: 1000 }) }));
    expect(layout.pages[0][1]).toMatchObject({ w: 120, h: 150 });
  });

  it("gives a step without a picture no image item", () => {
    const layout = layoutGuide(model([shortStep(1)], { title: "" }), input());
    expect(layout.pages.flat().some((i) => i.type === "image")).toBe(false);
  });

  it("keeps room for a logo above the content", () => {
    const layout = layoutGuide(model([shortStep(1)], { title: "" }), input({ headerRoom: 30 }));
    expect(layout.pages[0][0].y).toBe(70);
  });
});
