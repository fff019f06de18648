import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { guideToPdf, type PdfFonts } from "./pdf";
import { FLATE_RGB } from "./pictures";
import { fakeKit, model, modelStep, options } from "./test-fixtures";

const DEJAVU = "/usr/share/fonts/truetype/dejavu";
const fonts = async (): Promise<PdfFonts> => ({
  regular: new Uint8Array(readFileSync(join(DEJAVU, "DejaVuSans.ttf"))),
  bold: new Uint8Array(readFileSync(join(DEJAVU, "DejaVuSans-Bold.ttf"))),
});

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString("latin1");

// The page objects in order, and each page's link annotations: a page
// target as the index of the page it names, or a url.
function readPdf(bytes: Uint8Array) {
  const text = latin1(bytes);
  const objects = new Map<number, string>();
  for (const m of text.matchAll(/(\d+) 0 obj([\s\S]*?)endobj/g)) objects.set(Number(m[1]), m[2]);
  const kids = /\/Type \/Pages[\s\S]*?\/Kids \[([^\]]*)\]/.exec(text)![1];
  const pages = [...kids.matchAll(/(\d+) 0 R/g)].map((m) => Number(m[1]));
  const links = pages.map((id) => {
    const annots = /\/Annots \[([\s\S]*?)\n\]/.exec(objects.get(id)!);
    if (!annots) return [];
    return [...annots[1].matchAll(/<<([\s\S]*?)>>\n?/g)].map((m) => {
      const dest = /\/Dest \[(\d+) 0 R/.exec(m[1]);
      if (dest) return pages.indexOf(Number(dest[1])) + 1;
      return /\/URI \(([^)]*)\)/.exec(m[1])?.[1] ?? "?";
    });
  });
  return { text, pages, links };
}

const pdfText = (bytes: Uint8Array) => {
  const dir = mkdtempSync(join(tmpdir(), "pdf-"));
  writeFileSync(join(dir, "a.pdf"), bytes);
  return execFileSync("pdftotext", ["-enc", "UTF-8", join(dir, "a.pdf"), "-"], { encoding: "utf8" });
};

const TITLE = "Нажмите «Сохранить» — Ελληνικά — Größe";

// Embedding the face takes a while on a busy machine.
describe("PDF document", { timeout: 30_000 }, () => {
  it("writes cover, contents and step pages with links to them, in an embedded face", async () => {
    const steps = [
      modelStep(1, { links: [{ label: "Docs", url: "https://example.com/docs" }] }),
      modelStep(2, { screenshotUrl: "blob:broken" }),
      modelStep(3, { title: TITLE, screenshotUrl: null }),
    ];
    const progress: number[] = [];
    const out = await guideToPdf(
      model(steps, { title: TITLE, description: "A description" }),
      { ...options(), progress: (f) => progress.push(f) },
      { kit: fakeKit({ broken: (a) => a === "blob:broken" }), fonts },
    );
    expect(latin1(out.bytes.subarray(0, 5))).toBe("%PDF-");
    const pdf = readPdf(out.bytes);
    // Cover, one contents page, one page per step.
    expect(out.pages).toBe(5);
    expect(pdf.pages).toHaveLength(5);
    // Each contents line and its number link to the step's page.
    expect(pdf.links[1]).toEqual([3, 3, 4, 4, 5, 5]);
    expect(pdf.links[2]).toEqual(["https://example.com/docs"]);
    expect(pdf.text).toContain("/FontFile2");
    expect(pdf.text).not.toContain("/Helvetica");
    expect(progress.at(-1)).toBe(1);
    expect(progress.filter((f) => f <= 0.8)).toEqual([0.4, 0.8]);

    const read = pdfText(out.bytes);
    expect(read).toContain(TITLE);
    // The picture that does not load is a placeholder with its title; a step without one has none.
    expect(read).toContain("Step title 2");
  });

  it("re-encodes smaller pictures as JPEG no longer than 1600 and leaves out an undecodable logo", async () => {
    const kit = fakeKit();
    const broken = { ...kit, decode: async () => Promise.reject(new Error("no")) };
    const out = await guideToPdf(
      model([modelStep(1)]),
      { ...options({ quality: "smaller", cover: false, contents: false, logo: { bytes: new Uint8Array([1]), type: "image/png", name: "x.png" } }), progress: () => {} },
      { kit: broken, fonts },
    );
    expect(out.pages).toBe(1);
    expect(kit.rendered).toEqual([{ index: 1, zoom: false, maxSide: 1600, type: "image/jpeg" }]);
  });

  it("stores each picture's rows as an RGB image the reader decodes, at the picture's size and without a mask", async () => {
    const kit = fakeKit();
    const out = await guideToPdf(model([modelStep(1), modelStep(2, { screenshotW: 800, screenshotH: 600 })]), { ...options({ cover: false, contents: false }), progress: () => {} }, { kit, fonts });
    const dir = mkdtempSync(join(tmpdir(), "pdf-"));
    writeFileSync(join(dir, "a.pdf"), out.bytes);
    const list = execFileSync("pdfimages", ["-list", join(dir, "a.pdf")], { encoding: "utf8" }).trim().split("\n").slice(2);
    // page num type width height color comp bpc enc
    expect(list.map((l) => l.trim().split(/\s+/).slice(2, 9))).toEqual([["image", "1600", "1000", "rgb", "3", "8", "image"], ["image", "1600", "1000", "rgb", "3", "8", "image"]]);
    expect(kit.rendered.map((r) => r.type)).toEqual([FLATE_RGB, FLATE_RGB]);
  });
});
