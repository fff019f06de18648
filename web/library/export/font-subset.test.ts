import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { jsPDF } from "jspdf";
import { describe, expect, it } from "vitest";

import { subsetTrueType } from "./font-subset";
import { binaryString } from "./web-page";

const DEJAVU = "/usr/share/fonts/truetype/dejavu";
const faces = {
  normal: new Uint8Array(readFileSync(join(DEJAVU, "DejaVuSans.ttf"))),
  bold: new Uint8Array(readFileSync(join(DEJAVU, "DejaVuSans-Bold.ttf"))),
};

// Latin, Cyrillic, Greek, accented letters and ligatures drawn from
// composite glyphs, a letter the face lacks.
const LINES = ["Step 12 Отправить отчёт «Ǻ ǅ é ñ ﬁ»", "Press Enter: Ünïcödé αβγ ﬂ 日"];

function pdfWith(cut: boolean): Uint8Array {
  const doc = new jsPDF({ unit: "pt", format: [600, 120], orientation: "landscape", compress: true, putOnlyUsedFonts: true });
  for (const style of ["normal", "bold"] as const) {
    doc.addFileToVFS(`${style}.ttf`, binaryString(faces[style]));
    doc.addFont(`${style}.ttf`, "Face", style);
    const face = (doc as unknown as { getFont: (name: string, style: string) => { metadata: { subset: { encode: (g: number[]) => Uint8Array } } } }).getFont("Face", style);
    const subset = face.metadata.subset;
    if (cut) subset.encode = (glyphs) => subsetTrueType(faces[style], glyphs);
  }
  doc.setFont("Face", "bold");
  doc.text(LINES[0], 10, 30);
  doc.setFont("Face", "normal");
  doc.text(LINES[1], 10, 70);
  return new Uint8Array(doc.output("arraybuffer"));
}

describe("the faces cut for a PDF", () => {
  it("draw the text as jsPDF's own cut does, embedded and read back as written", () => {
    const dir = mkdtempSync(join(tmpdir(), "faces-"));
    const files = [false, true].map((cut) => {
      const path = join(dir, `${cut ? "cut" : "own"}.pdf`);
      writeFileSync(path, pdfWith(cut));
      return path;
    });
    const [own, cut] = files.map((path) => {
      execFileSync("pdftoppm", ["-r", "150", "-png", "-singlefile", path, path]);
      return readFileSync(`${path}.png`);
    });
    expect(cut.equals(own)).toBe(true);
    const listed = execFileSync("pdffonts", [files[1]], { encoding: "utf8" }).trim().split("\n").slice(2);
    expect(listed).toHaveLength(2);
    for (const line of listed) expect(line.split(/\s+/).slice(1, 6)).toEqual(["CID", "TrueType", "Identity-H", "yes", "no"]);
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", files[1], "-"], { encoding: "utf8" });
    expect(text).toContain("Отправить отчёт «Ǻ ǅ é ñ ﬁ»");
    expect(text).toContain("Press Enter: Ünïcödé αβγ ﬂ");
  }, 60_000);

  it("keep every glyph's number, with the outlines of only the glyphs asked for and their parts", () => {
    const cut = subsetTrueType(faces.normal, [36]);
    // The same count of glyphs; the file a small part of the face.
    const glyphs = (font: Uint8Array) => {
      const view = new DataView(font.buffer, font.byteOffset);
      for (let i = 0; i < view.getUint16(4); i++) {
        const at = 12 + 16 * i;
        if (String.fromCharCode(...font.subarray(at, at + 4)) === "maxp") return view.getUint16(view.getUint32(at + 8) + 4);
      }
      return -1;
    };
    expect(glyphs(cut)).toBe(glyphs(faces.normal));
    expect(cut.length).toBeLessThan(faces.normal.length / 2);
  });
});

describe("binary strings", () => {
  it("hold each byte as the character of its code, across the slices they are built in", () => {
    const bytes = Uint8Array.from({ length: (1 << 20) + 300 }, (_, i) => (i * 131) & 0xff);
    const text = binaryString(bytes);
    expect(text).toHaveLength(bytes.length);
    expect(Buffer.from(text, "latin1").equals(bytes)).toBe(true);
  });
});
