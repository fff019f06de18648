import { describe, expect, it } from "vitest";

import { escapeHtml, guideToWebPage, overlaySvg, webPageHtml } from "./web-page";
import { fakeKit, model, modelStep } from "./test-fixtures";

const rect = (id: string, x: number) => ({ type: "rectangle" as const, id, x, y: 10, width: 20, height: 20, label: "" });

describe("web page", () => {
  it.each([
    ["&", "&amp;"],
    ["<", "&lt;"],
    [">", "&gt;"],
    ['"', "&quot;"],
    ["'", "&#39;"],
    [`<a href="x">Tom & Jerry's</a>`, "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"],
  ])("escapes %s", (text, escaped) => {
    expect(escapeHtml(text)).toBe(escaped);
  });

  it("escapes titles, attributes and links, and names blank titles by their index", () => {
    const steps = [
      modelStep(1, { title: `<b>"Save"</b>`, links: [{ label: "Docs & more", url: "https://x.org/?a=1&b='2'" }] }),
      modelStep(2, { title: " ", screenshotUrl: null }),
    ];
    const html = webPageHtml(model(steps, { title: "Tom & Jerry" }), ["data:image/webp;base64,AAAA", null]);
    expect(html.startsWith("<!doctype html>\n<html lang=\"en\">")).toBe(true);
    expect(html).toContain("<title>Tom &amp; Jerry</title>");
    expect(html).toContain(`alt="&lt;b&gt;&quot;Save&quot;&lt;/b&gt;"`);
    expect(html).toContain(`<a href="https://x.org/?a=1&amp;b=&#39;2&#39;" rel="noopener noreferrer">Docs &amp; more</a>`);
    expect(html).toContain(`<span class="step-badge">2</span>Step 2</h2>`);
    expect(html.match(/<figure/g)).toHaveLength(1);
    expect(html.match(/<section class="step">/g)).toHaveLength(2);
    expect(html).toContain("break-inside: avoid");
  });

  it("inlines each picture as a data address of its own type", async () => {
    const html = await guideToWebPage(model([modelStep(1, { screenshotType: "image/png" })]), fakeKit(), () => {});
    expect(html).toMatch(/<img src="data:image\/png;base64,iVBORw0KGgo[^"]*" alt="Step title 1" loading="lazy"/);
  });

  it("fails when a picture cannot be read", async () => {
    const kit = { ...fakeKit(), read: async () => Promise.reject(new Error("404")) };
    await expect(guideToWebPage(model([modelStep(1)]), kit, () => {})).rejects.toThrow("A screenshot could not be read");
  });

  it("draws no overlay without a size or without marks", () => {
    const marked = { clickPct: { x: 1, y: 1 } };
    expect(overlaySvg(modelStep(1, { ...marked, screenshotW: null }))).toBeNull();
    expect(overlaySvg(modelStep(1, { ...marked, screenshotH: 0 }))).toBeNull();
    expect(overlaySvg(modelStep(1))).toBeNull();
    expect(overlaySvg(modelStep(1, { annotations: [{ ...rect("r", 1), variant: "redact" }] }))).toBeNull();
  });

  it("gives each rectangle of a step its own fade, and labels get titles", () => {
    const svg = overlaySvg(modelStep(4, { annotations: [rect("a", 10), { ...rect("b", 60), label: "Second <box>" }] }))!;
    // The view box is the picture size over the marker scale (1000 / 900).
    expect(svg).toContain(`viewBox="0 0 1440 900"`);
    const ids = [...svg.matchAll(/<radialGradient id="([^"]+)"/g)].map((m) => m[1]);
    expect(ids).toEqual(["ann-fade-4-0", "ann-fade-4-1"]);
    expect(svg).toMatch(/<rect x="144" [^>]*fill="url\(#ann-fade-4-0\)"/);
    expect(svg).toMatch(/<rect x="864" [^>]*fill="url\(#ann-fade-4-1\)"/);
    expect(svg).toContain("<title>Second &lt;box&gt;</title>");
    expect(svg.match(/<title>/g)).toHaveLength(1);
  });
});
