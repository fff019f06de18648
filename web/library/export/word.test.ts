import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";

import { readBlocks } from "./blocks";
import { guideToDocxBlob, wordPictureSize } from "./word";
import { fakeKit, model, modelStep } from "./test-fixtures";

const t = (text: string, marks?: unknown[]) => ({ type: "text", text, ...(marks ? { marks } : {}) });
const p = (...content: unknown[]) => ({ type: "paragraph", content });
const doc = (...content: unknown[]) => ({ type: "doc", content });
const note = (variant: string, icon: string | null, text: string) => ({
  type: "infoboxGroup",
  content: [{ type: "infobox", attrs: { variant, icon }, content: [p(t(text))] }],
});
const lead = (word: string) => [{ kind: "text", text: word, bold: true }, { kind: "text", text: " " }];
const list = (type: string, ...items: unknown[]) => ({ type, content: items });
const item = (text: string, ...nested: unknown[]) => ({ type: "listItem", content: [p(t(text)), ...nested] });

describe("rich-text body as Word blocks", () => {
  it("gives a paragraph, then two call-outs beginning with their icons and their kind in words", () => {
    const blocks = readBlocks(doc(p(t("Click Save")), note("tip", "💡", "A tip"), note("Warning", "⚠️", "Careful")));
    expect(blocks).toEqual([
      { kind: "paragraph", runs: [{ kind: "text", text: "Click Save" }] },
      { kind: "paragraph", callout: "tip", runs: [{ kind: "text", text: "💡 " }, ...lead("Tip"), { kind: "text", text: "A tip" }] },
      { kind: "paragraph", callout: "warning", runs: [{ kind: "text", text: "⚠️ " }, ...lead("Warning"), { kind: "text", text: "Careful" }] },
    ]);
  });

  it.each([
    ["info", "info"],
    ["infobox", "info"],
    ["TIP", "tip"],
    ["danger", "info"],
  ])("reads the call-out variant %s as %s", (variant, callout) => {
    expect(readBlocks(note(variant, null, "x"))[0]).toMatchObject({ callout });
  });

  it("reads an unknown node holding text as a paragraph of its runs", () => {
    expect(readBlocks(doc({ type: "details", content: [p(t("Hidden")), { type: "hardBreak" }] }))).toEqual([
      { kind: "paragraph", runs: [{ kind: "text", text: "Hidden" }, { kind: "break" }] },
    ]);
  });

  it("keeps the levels of nested lists, tick states and the ordered flag", () => {
    let nested: unknown = list("bulletList", item("level 5"));
    for (let level = 4; level >= 0; level--) nested = list(level === 0 ? "orderedList" : "bulletList", item(`level ${level}`, nested));
    const blocks = readBlocks(doc(nested, list("taskList", { type: "taskItem", attrs: { checked: true }, content: [p(t("done"))] }, { type: "taskItem", attrs: { checked: "true" }, content: [p(t("not"))] })));
    expect(blocks.map((b) => (b.kind === "listItem" ? [b.level, b.ordered, b.tick] : b.kind))).toEqual([
      [0, true, null],
      [1, false, null],
      [2, false, null],
      [3, false, null],
      [4, false, null],
      [5, false, null],
      [0, false, "ticked"],
      [0, false, "unticked"],
    ]);
  });

  it("reads code, tables, quotes, rules, images, headings and marks", () => {
    const blocks = readBlocks(
      doc(
        { type: "codeBlock", attrs: { language: "sh" }, content: [t("ls\ncd /\n")] },
        {
          type: "table",
          content: [
            { type: "tableRow", content: [{ type: "tableHeader", content: [p(t("A"))] }, { type: "tableHeader", content: [p(t("B"))] }] },
            { type: "tableRow", content: [{ type: "tableCell", content: [p(t("1"))] }] },
          ],
        },
        { type: "table", content: [] },
        { type: "blockquote", content: [p(t("Quoted"))] },
        { type: "horizontalRule" },
        { type: "image", attrs: { src: "https://x.org/a.png", alt: "" } },
        { type: "heading", attrs: { level: 9.4 }, content: [t("Deep")] },
        p(),
        p(t("b", [{ type: "bold" }, { type: "code" }]), t("safe", [{ type: "link", attrs: { href: "https://x.org" } }]), t("bad", [{ type: "link", attrs: { href: "javascript:x" } }])),
      ),
    );
    expect(blocks).toEqual([
      { kind: "code", text: "ls\ncd /\n", language: "sh" },
      {
        kind: "table",
        rows: [
          { header: true, cells: [[{ kind: "text", text: "A" }], [{ kind: "text", text: "B" }]] },
          { header: false, cells: [[{ kind: "text", text: "1" }]] },
        ],
      },
      { kind: "paragraph", quote: true, runs: [{ kind: "text", text: "Quoted" }] },
      { kind: "rule" },
      { kind: "image", src: "https://x.org/a.png", alt: "" },
      { kind: "heading", level: 6, runs: [{ kind: "text", text: "Deep" }] },
      {
        kind: "paragraph",
        runs: [
          { kind: "text", text: "b", bold: true, code: true },
          { kind: "text", text: "safe", link: "https://x.org" },
          { kind: "text", text: "bad" },
        ],
      },
    ]);
  });
});

describe("Word document", () => {
  it.each([
    ["a wide picture at the page's width", 1600, 1000, 602, { width: 602, height: 376 }],
    ["a tall picture limited to 720 high", 1000, 2000, 602, { width: 360, height: 720 }],
    ["a picture of missing size at 10/16", null, null, 624, { width: 624, height: 390 }],
  ])("sizes %s", (_name, w, h, page, size) => {
    expect(wordPictureSize(w, h, page)).toEqual(size);
  });

  it("writes the page size, five numbering levels, call-out shading and the picture", async () => {
    let deep: unknown = list("bulletList", item("sixth"));
    for (let i = 0; i < 5; i++) deep = list("bulletList", item(`outer ${i}`, deep));
    const body = doc(p(t("Intro")), note("warning", "⚠️", "Careful"), list("orderedList", item("First")), deep);
    const steps = [modelStep(1, { bodyRichtext: body }), modelStep(2, { bodyRichtext: null, screenshotUrl: "blob:broken", description: "Only text" })];
    const blob = await guideToDocxBlob(model(steps), { pageSize: "a4", zoom: false }, fakeKit({ broken: (a) => a === "blob:broken" }));
    const parts = unzipSync(new Uint8Array(await blob.arrayBuffer()));
    const xml = (name: string) => new TextDecoder().decode(parts[name]);
    const numbering = xml("word/numbering.xml");
    const ordered = /<w:abstractNum [^>]*>(?:(?!<\/w:abstractNum>)[\s\S])*%5\.(?:(?!<\/w:abstractNum>)[\s\S])*<\/w:abstractNum>/.exec(numbering)![0];
    expect(ordered.match(/<w:lvl /g)).toHaveLength(5);
    const document = xml("word/document.xml");
    expect(document).toContain(`<w:pgSz w:w="11906" w:h="16838"`);
    expect(document).toMatch(/<w:shd [^>]*w:fill="FDF5E6"/);
    expect(document).toMatch(/<w:left [^>]*w:color="D08A00"[^>]*w:sz="18"|<w:left [^>]*w:sz="18"[^>]*w:color="D08A00"/);
    expect(document).toContain("Only text");
    // The sixth level of a list is drawn at the fifth (level 4).
    expect(document.match(/<w:ilvl w:val="4"\/>/g)).toHaveLength(2);
    expect(document).not.toContain(`<w:ilvl w:val="5"/>`);
    // One picture: the second step's does not load and is left out.
    expect(Object.keys(parts).filter((n) => n.startsWith("word/media/"))).toHaveLength(1);
  });

  it("keeps a step's heading and words on the page of its picture", async () => {
    const body = doc(p(t("Intro")), note("tip", "💡", "A tip"));
    const blob = await guideToDocxBlob(model([modelStep(1, { bodyRichtext: body })]), { pageSize: "a4", zoom: false }, fakeKit());
    const document = new TextDecoder().decode(unzipSync(new Uint8Array(await blob.arrayBuffer()))["word/document.xml"]);
    const paragraphs = document.match(/<w:p>[\s\S]*?<\/w:p>|<w:p [\s\S]*?<\/w:p>/g)!;
    const heading = paragraphs.findIndex((x) => x.includes("1. Step title 1"));
    const picture = paragraphs.findIndex((x) => x.includes("<w:drawing>"));
    expect(picture - heading).toBe(3);
    for (const kept of paragraphs.slice(heading, picture)) expect(kept).toContain("<w:keepNext/>");
    expect(paragraphs[picture]).not.toContain("<w:keepNext/>");
  });

  it("puts each step's own picture bytes in the package, each in a file of its own", async () => {
    const kit = fakeKit();
    const render = kit.render;
    // A byte after each picture's end tells the steps' pictures apart.
    kit.render = async (picture, step, o) => {
      const made = await render(picture, step, o);
      return made && { ...made, bytes: Uint8Array.of(...made.bytes, step.index) };
    };
    const blob = await guideToDocxBlob(model([modelStep(1), modelStep(2)]), { pageSize: "a4", zoom: false }, kit);
    const parts = unzipSync(new Uint8Array(await blob.arrayBuffer()));
    const media = Object.keys(parts).filter((n) => n.startsWith("word/media/"));
    expect(media.map((n) => parts[n].at(-1)).sort()).toEqual([1, 2]);
    for (const n of media) expect([...parts[n].subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    // Each drawing points at its own file.
    const rels = new TextDecoder().decode(parts["word/_rels/document.xml.rels"]);
    for (const n of media) expect(rels).toContain(`Target="media/${n.slice("word/media/".length)}"`);
  });

  it("stores its pictures as they are and packs its parts", async () => {
    const bytes = new Uint8Array(await (await guideToDocxBlob(model([modelStep(1)]), { pageSize: "a4", zoom: false }, fakeKit())).arrayBuffer());
    // Each entry's local header: its compression method and its name.
    const view = new DataView(bytes.buffer);
    const methods = new Map<string, number>();
    for (let at = 0; at + 30 <= bytes.length && view.getUint32(at, true) === 0x04034b50; ) {
      const nameLength = view.getUint16(at + 26, true);
      const name = new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + nameLength));
      methods.set(name, view.getUint16(at + 8, true));
      at += 30 + nameLength + view.getUint16(at + 28, true) + view.getUint32(at + 18, true);
    }
    const media = [...methods].filter(([name]) => name.startsWith("word/media/"));
    expect(media.map(([, method]) => method)).toEqual([0]);
    expect(methods.get("word/document.xml")).toBe(8);
    expect(methods.get("[Content_Types].xml")).toBe(8);
  });
});
