import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";

import { makeExport } from "./make";
import { fitPicture, guideToPptx } from "./slides";
import { fakeKit, model, modelStep, options, pictureStep, sourceOf } from "./test-fixtures";

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

async function partsOf(bytes: Uint8Array) {
  const parts = unzipSync(bytes);
  const slides = Object.keys(parts).filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n)).sort((a, b) => a.localeCompare(b, "en", { numeric: true }));
  const notes = Object.keys(parts).filter((n) => /^ppt\/notesSlides\/notesSlide\d+\.xml$/.test(n)).sort((a, b) => a.localeCompare(b, "en", { numeric: true }));
  return { slides: slides.map((n) => text(parts[n])), notes: notes.map((n) => text(parts[n])), presentation: text(parts["ppt/presentation.xml"]) };
}

describe("PowerPoint presentation", () => {
  it.each([
    ["with a title slide", true, 6],
    ["without a title slide", false, 5],
  ])("counts the slides %s", async (_name, titleSlide, count) => {
    const steps = [1, 2, 3, 4, 5].map((i) => modelStep(i, { screenshotUrl: null }));
    const out = await guideToPptx(model(steps), { size: "wide", descriptionIn: "notes", titleSlide, zoom: false, progress: () => {} }, fakeKit());
    expect(out.slides).toBe(count);
    expect((await partsOf(out.bytes)).slides).toHaveLength(count);
  });

  it("sends the words of a step with a picture to the notes, and keeps them on a slide without one", async () => {
    const steps = [
      modelStep(1, { description: "Pictured words", links: [{ label: "Docs", url: "https://x.org/d" }] }),
      modelStep(2, { description: "Bare words", screenshotUrl: null }),
    ];
    const out = await guideToPptx(model(steps), { size: "standard", descriptionIn: "notes", titleSlide: false, zoom: false, progress: () => {} }, fakeKit());
    const { slides, notes, presentation } = await partsOf(out.bytes);
    expect(slides[0]).not.toContain("Pictured words");
    expect(slides[0]).toContain("<p:pic>");
    expect(notes[0]).toContain("Pictured words");
    expect(notes[0]).toContain("Docs: https://x.org/d");
    expect(slides[1]).toContain("Bare words");
    expect(notes[1] ?? "").not.toContain("Bare words");
    // 4:3 at 10 by 7.5 inches.
    expect(presentation).toMatch(/<p:sldSz cx="9144000" cy="6858000"/);
  });

  it("puts the words on the slide when asked", async () => {
    const out = await guideToPptx(model([modelStep(1, { description: "On the slide" })]), { size: "wide", descriptionIn: "slide", titleSlide: false, zoom: false, progress: () => {} }, fakeKit());
    const { slides, notes } = await partsOf(out.bytes);
    expect(slides[0]).toContain("On the slide");
    expect(notes[0] ?? "").not.toContain("On the slide");
  });

  it.each([
    ["a very wide picture, limited by the margins", 13.333, 1.15, 2000, 600, { x: 0.5, y: 1.15, w: 12.333, h: 3.7 }],
    ["a 16/10 picture below the title, limited by the height", 13.333, 1.15, 1600, 1000, { x: 1.987, y: 1.15, w: 9.36, h: 5.85 }],
    ["a tall picture, limited by the height and centred", 13.333, 1.15, 1000, 2000, { x: 5.204, y: 1.15, w: 2.925, h: 5.85 }],
    ["a picture below slide words on a standard slide", 10, 2.05, 1600, 1000, { x: 1.04, y: 2.05, w: 7.92, h: 4.95 }],
  ])("fits %s", (_name, width, top, w, h, box) => {
    const fitted = fitPicture(width, top, w, h);
    for (const key of ["x", "y", "w", "h"] as const) expect(fitted[key]).toBeCloseTo(box[key], 2);
  });

  it("answers the slide count as the finished line", async () => {
    const out = await makeExport("powerPoint", options(), sourceOf([pictureStep(1), pictureStep(2)]), { kit: fakeKit() });
    expect(out.detail).toBe("3 slides");
  });

  it("sets the badges of two and three figures on one line inside their disc", async () => {
    const steps = [9, 10, 11, 100].map((i) => modelStep(i, { screenshotUrl: null }));
    const out = await guideToPptx(model(steps), { size: "wide", descriptionIn: "notes", titleSlide: false, zoom: false, progress: () => {} }, fakeKit());
    const { slides } = await partsOf(out.bytes);
    const badges = slides.map((x) => /<p:sp>(?:(?!<\/p:sp>)[\s\S])*prst="ellipse"[\s\S]*?<\/p:sp>/.exec(x)![0]);
    badges.forEach((badge, i) => {
      expect(badge).toContain(`<a:t>${steps[i].index}</a:t>`);
      expect(badge).toMatch(/<a:bodyPr [^>]*wrap="none"[^>]*lIns="0"[^>]*rIns="0"/);
    });
    expect(badges.map((b) => /sz="(\d+)"/.exec(b)![1])).toEqual(["1400", "1400", "1400", "1100"]);
  });
});
