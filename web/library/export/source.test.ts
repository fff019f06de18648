import { describe, expect, it } from "vitest";

import { frameSize } from "./frame-size";
import { classifyEntryName, previewFacts, readExportSource } from "./source";
import { GUIDE_ID, guideDoc, guideFile, hex64, pictureStep, sourceOf } from "./test-fixtures";

describe("entry names", () => {
  it.each([
    ["empty", "", { refused: "unprintable" }],
    ["non-ascii", "media/é.webp", { refused: "unprintable" }],
    ["control character", "qmf.json\n", { refused: "unprintable" }],
    ["backslash before the shapes", "media\\x.webp", { refused: "backslash" }],
    ["leading slash", "/qmf.json", { refused: "rooted" }],
    ["drive letter", "c:qmf.json", { refused: "drive" }],
    ["parent segment", `media/../media/${hex64(1)}.webp`, { refused: "parent" }],
    ["dots inside a segment are fine shapes-wise", "media/a..b.webp", { refused: "shape" }],
    ["mimetype", "mimetype", { kind: "mimetype" }],
    ["envelope", "qmf.json", { kind: "envelope" }],
    ["guide document", `guides/${GUIDE_ID}/guide.json`, { kind: "guide", id: GUIDE_ID }],
    ["media", `media/${hex64(7)}.webp`, { kind: "media", id: hex64(7) }],
    ["cover", `covers/${GUIDE_ID}.webp`, { kind: "cover", id: GUIDE_ID }],
    ["upper-case hex", `media/${hex64(10).toUpperCase()}.webp`, { refused: "shape" }],
    ["63 hex digits", `media/${hex64(1).slice(1)}.webp`, { refused: "shape" }],
    ["a guide id of a cover's length in media", `media/${GUIDE_ID}.webp`, { refused: "shape" }],
    ["a folder entry", "media/", { refused: "shape" }],
  ])("%s", (_name, name, expected) => {
    expect(classifyEntryName(name)).toEqual(expected);
  });
});

describe("reading the guide file", () => {
  it("reads the first guide and only the media entries as frames", () => {
    const steps = [pictureStep(1), pictureStep(2)];
    const frame = new Uint8Array([9, 9]);
    const bytes = guideFile(guideDoc(steps), {
      [`media/${hex64(1)}.webp`]: frame,
      [`covers/${GUIDE_ID}.webp`]: new Uint8Array([5]),
      "media/not-a-hash.webp": new Uint8Array([6]),
    });
    const source = readExportSource(bytes);
    expect(source.doc.guide.title).toBe("A guide");
    expect([...source.frames.keys()]).toEqual([`media/${hex64(1)}.webp`]);
    expect(source.frames.get(`media/${hex64(1)}.webp`)).toEqual(frame);
  });

  it.each([
    ["no envelope", guideFile(guideDoc([]), {}, null), "The export has no qmf.json"],
    ["an envelope naming no guide", guideFile(guideDoc([]), {}, { guides: [] }), "The export holds no guide"],
    ["a listed guide without its document", guideFile(null), "The export holds no guide"],
  ])("fails on %s", (_name, bytes, message) => {
    expect(() => readExportSource(bytes)).toThrow(message);
  });

  it("fails on bytes that are not a zip", () => {
    expect(() => readExportSource(new Uint8Array([1, 2, 3, 4]))).toThrow();
  });
});

describe("preview facts", () => {
  it("takes the first step whose picture is in the file", () => {
    const text = { title: "Text", media: null };
    const missing = pictureStep(9);
    const steps = [text, missing, pictureStep(2, {}, 800, 1600), pictureStep(3)];
    const source = sourceOf(steps);
    source.frames.delete(missing.media!.file);
    const facts = previewFacts(source);
    expect(facts.preview?.position).toBe(3);
    expect(facts.preview?.title).toBe("Step title 2");
    expect(facts.preview?.picture.type).toBe("image/webp");
    expect(facts.stepsWithMedia).toBe(2);
    expect(facts.aspect).toBe(0.5);
  });

  it("answers 16/10 without pictures or with a zero height", () => {
    expect(previewFacts(sourceOf([{ title: "Text" }]))).toMatchObject({ preview: null, stepsWithMedia: 0, aspect: 1.6 });
    expect(previewFacts(sourceOf([pictureStep(1, {}, 100, 0)])).aspect).toBe(1.6);
  });
});

describe("frame sizes", () => {
  it.each([
    ["wide 16/10 at 640", 640, 1.6, 640, 400],
    ["aspect 1.5 rounds then evens up", 640, 1.5, 640, 428],
    ["tall 0.5 at 1280", 1280, 0.5, 640, 1280],
    ["tall 1000 x 2000 at 640", 640, 0.5, 320, 640],
    ["odd rounding on the width", 480, 0.7, 336, 480],
    ["tiny sides are at least 2", 480, 1000, 480, 2],
  ])("%s", (_name, side, aspect, width, height) => {
    expect(frameSize(side, aspect)).toEqual({ width, height });
  });
});
