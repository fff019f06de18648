import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";

import { escapeMarkdown, escapeMarkdownUrl, guideToMarkdownZip, markdownFileName, markdownImagePath, markdownText } from "./markdown";
import { fakeKit, model, modelStep } from "./test-fixtures";

describe("Markdown names and escaping", () => {
  it.each([
    ["replaced characters only", '/\\:*?"<>|', "Guide.md"],
    ["control characters and runs of blanks", "A\u0001\tB  /  C", "A B C.md"],
    ["DEL and C1 characters stay", "A\u007fB\u0085", "A\u007fB\u0085.md"],
    ["cut at 120", "x".repeat(130), `${"x".repeat(120)}.md`],
    ["empty", "", "Guide.md"],
  ])("file name of %s", (_name, title, name) => {
    expect(markdownFileName(title)).toBe(name);
  });

  it.each([
    [7, "images/step-07.png"],
    [10, "images/step-10.png"],
    [123, "images/step-123.png"],
  ])("step %i's picture at %s", (index, path) => {
    expect(markdownImagePath(index)).toBe(path);
  });

  it("escapes the marking characters and collapses white space", () => {
    expect(escapeMarkdown("  a\\b `c` *d* _e_ [f] <g> !h \n\t i ")).toBe("a\\\\b \\`c\\` \\*d\\* \\_e\\_ \\[f\\] \\<g> \\!h i");
  });

  it("percent-escapes blanks and parentheses in urls", () => {
    expect(escapeMarkdownUrl("https://x.org/a b(c)\td")).toBe("https://x.org/a%20b%28c%29%09d");
  });
});

describe("Markdown text", () => {
  it("writes blocks one blank line apart and ends with a line feed", () => {
    const m = model(
      [
        modelStep(1, { appLine: { text: "In Alpha", icon: null }, links: [{ label: "Docs (new) [v2]_x", url: "https://x.org/a (b)" }] }),
        modelStep(2, { title: "  ", description: "" }),
      ],
      { description: "About it", appsLine: { text: "Recorded in Alpha and Beta.", apps: [] } },
    );
    expect(markdownText(m, new Set([1]))).toBe(
      [
        "# A guide",
        "About it",
        "_Recorded in Alpha and Beta._",
        "**In Alpha**",
        "## 1. Step title 1",
        "Do thing 1",
        "[Docs (new) \\[v2\\]\\_x](https://x.org/a%20%28b%29)",
        "![Step 1](images/step-01.png)",
        "## 2. Step 2",
      ].join("\n\n") + "\n",
    );
  });
});

describe("Markdown zip", () => {
  it("stores the rendered pictures in step order, then the text, leaving out unloadable pictures", async () => {
    const steps = [modelStep(1), modelStep(2, { screenshotUrl: null }), modelStep(3, { screenshotUrl: "blob:broken" }), modelStep(12)];
    const kit = fakeKit({ broken: (a) => a === "blob:broken" });
    const progress: number[] = [];
    const zip = await guideToMarkdownZip(model(steps, { title: "My: guide" }), true, (f) => progress.push(f), kit);
    const entries = unzipSync(zip);
    expect(Object.keys(entries)).toEqual(["images/step-01.png", "images/step-12.png", "My guide.md"]);
    const text = new TextDecoder().decode(entries["My guide.md"]);
    expect(text).toContain("![Step 12](images/step-12.png)");
    expect(text).not.toContain("![Step 3]");
    expect(kit.rendered.every((r) => r.zoom && r.type === "image/png")).toBe(true);
    expect(progress).toEqual([0.25, 0.5, 0.75, 1]);
    // Stored: every local header's compression method is 0.
    const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
    for (let at = 0; view.getUint32(at, true) === 0x04034b50; ) {
      expect(view.getUint16(at + 8, true)).toBe(0);
      at += 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true) + view.getUint32(at + 18, true);
    }
  });

  it("holds only the text for a guide without pictures", async () => {
    const zip = await guideToMarkdownZip(model([modelStep(1, { screenshotUrl: null })]), false, () => {}, fakeKit());
    expect(Object.keys(unzipSync(zip))).toEqual(["A guide.md"]);
  });

  // Debian's unzip reads names of entries made on MS-DOS as code page 850
  // whatever their UTF-8 flag says; made on Unix they come out as written.
  it("lists accented and Cyrillic names right in unzip under a UTF-8 locale", async () => {
    const title = "Überweisung prüfen — Проверка платежа";
    const zip = await guideToMarkdownZip(model([modelStep(1)], { title }), false, () => {}, fakeKit());
    const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
    let at = zip.byteLength - 22;
    while (view.getUint32(at, true) !== 0x06054b50) at--;
    const entries = view.getUint16(at + 10, true);
    at = view.getUint32(at + 16, true);
    for (let i = 0; i < entries; i++) {
      expect(view.getUint32(at, true)).toBe(0x02014b50);
      // Made by Unix, a plain file readable by all, a name beyond ASCII flagged as UTF-8.
      const name = zip.subarray(at + 46, at + 46 + view.getUint16(at + 28, true));
      expect(view.getUint8(at + 5)).toBe(3);
      expect(view.getUint16(at + 8, true) & 0x800).toBe(name.some((b) => b > 0x7f) ? 0x800 : 0);
      expect(view.getUint32(at + 38, true) >>> 16).toBe(0o100644);
      at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    }
    const folder = mkdtempSync(join(tmpdir(), "vorsel-md-"));
    try {
      writeFileSync(join(folder, "guide.zip"), zip);
      const listing = execFileSync("unzip", ["-l", join(folder, "guide.zip")], { env: { ...process.env, LC_ALL: "C.UTF-8" } }).toString();
      expect(listing).toContain(`${title}.md`);
      expect(listing).toContain("images/step-01.png");
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
