import { afterEach, describe, expect, it, vi } from "vitest";

import { guide_apps, list_app_names } from "./apps";
import { makeExport } from "./make";
import { plainText, vorselExportGuide } from "./model";
import type { PictureKit } from "./pictures";
import { fakeKit, options, pictureStep, sourceOf } from "./test-fixtures";

afterEach(() => vi.restoreAllMocks());

const app = (key: string, name: string, icon?: string) => ({ app: { kind: "app", key, name, ...(icon ? { icon } : {}) } });

describe("export model", () => {
  it.each([
    ["the click", { clickX: 10, clickY: 20, targetRect: { x: 0, y: 0, width: 10, height: 10 } }, { x: 10, y: 20 }],
    ["the target's centre", { targetRect: { x: 10, y: 10, width: 20, height: 40 } }, { x: 20, y: 30 }],
    ["the zoom region's centre", { zoomRegion: { x: 50, y: 0, width: 50, height: 50 } }, { x: 75, y: 25 }],
    ["a half click is no click", { clickX: 10, clickY: "20" }, null],
    ["nothing", {}, null],
  ])("takes the focal point from %s", (_name, metadata, focal) => {
    const { model } = vorselExportGuide(sourceOf([pictureStep(1, { metadata })]), options(), false, null);
    expect(model.steps[0].focal).toEqual(focal);
  });

  it.each([
    ["zoom on and a focal point", true, { clickX: 1, clickY: 1 }, true],
    ["zoom off overrides the step", false, { clickX: 1, clickY: 1, zoom: true }, false],
    ["no focal point", true, {}, false],
  ])("zooms a step with %s", (_name, zoom, metadata, expected) => {
    const { model } = vorselExportGuide(sourceOf([pictureStep(1, { metadata })]), options(), zoom, null);
    expect(model.steps[0].zoom).toBe(expected);
    expect(model.appearance.zoomEnabled).toBe(zoom);
  });

  it("keeps http, https and mailto links, labelled or by their url", () => {
    const links = [
      { label: "  Docs  ", url: "https://example.com/a" },
      { label: " ", url: "mailto:a@example.com" },
      { label: "Plain", url: "http://example.com" },
      { label: "Script", url: "javascript:alert(1)" },
      { label: "File", url: "file:///etc/passwd" },
      { label: "Broken", url: "not a url" },
    ];
    const { model } = vorselExportGuide(sourceOf([pictureStep(1, { links })]), options(), false, null);
    expect(model.steps[0].links).toEqual([
      { label: "Docs", url: "https://example.com/a" },
      { label: "mailto:a@example.com", url: "mailto:a@example.com" },
      { label: "Plain", url: "http://example.com" },
    ]);
  });

  it("describes a step with every text of its body, notes included", () => {
    const body = {
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "  Click\n Save " }, { type: "text", text: "now" }] },
        { type: "infoboxGroup", content: [{ type: "infobox", attrs: { variant: "tip" }, content: [{ type: "paragraph", content: [{ type: "text", text: "A tip" }] }] }] },
      ],
    };
    expect(plainText(body)).toBe("Click Save now A tip");
  });

  it("empties the marks but keeps the focal point with marks off", () => {
    const annotations = [{ type: "callout", id: "a", number: 1, x: 5, y: 5, label: "" }];
    const step = pictureStep(1, { metadata: { clickX: 30, clickY: 40, targetRect: { x: 1, y: 1, width: 2, height: 2 } } });
    step.media!.annotations = annotations;
    const { model } = vorselExportGuide(sourceOf([step]), options({ marks: false }), true, null);
    expect(model.steps[0]).toMatchObject({ annotations: [], clickPct: null, targetRectPct: null, focal: { x: 30, y: 40 }, zoom: true });
  });
});

describe("apps of a guide", () => {
  const steps = (...metadata: unknown[]) => metadata.map((m, i) => ({ id: `s${i}`, metadata: m }));
  const icon = (length: number) => "data:image/png;base64," + "A".repeat(length - "data:image/png;base64,".length);

  it("maps no step with one app", () => {
    const { apps, changes } = guide_apps(steps(app("a", "Alpha"), app("a", "Alpha")));
    expect(apps).toEqual([{ key: "a", name: "Alpha", icon: null }]);
    expect(changes.size).toBe(0);
  });

  it("maps each change with two apps, a text step keeping the app before it", () => {
    const { changes } = guide_apps(steps(app("a", "Alpha"), {}, app("a", "Alpha"), app("b", "Beta"), app("a", "Alpha")));
    expect([...changes.entries()].map(([id, a]) => `${id}:${a.key}`)).toEqual(["s0:a", "s3:b", "s4:a"]);
  });

  it("names a site by its host, replaced by a named entry and filled with a later icon", () => {
    const later = icon(100);
    const { apps } = guide_apps(
      steps({ pageUrl: "https://WWW.Example.com/page" }, { app: { kind: "site", key: "example.com", name: "Example" } }, app("example.com", "Other", later), { pageUrl: "ftp://x.org" }),
    );
    expect(apps).toEqual([{ key: "example.com", name: "Example", icon: later }]);
  });

  it.each([
    ["24,000 characters", 24_000, true],
    ["24,001 characters", 24_001, false],
  ])("keeps an icon of %s only within the limit", (_name, length, kept) => {
    const { apps } = guide_apps(steps(app("a", "Alpha", icon(length))));
    expect(apps[0].icon !== null).toBe(kept);
  });

  it.each([
    ["a gif icon", { kind: "app", key: "k", name: "N", icon: "data:image/gif;base64,AA" }, { key: "k", name: "N", icon: null }],
    ["a blank name", { kind: "app", key: "k", name: "  " }, null],
    ["an empty key", { kind: "app", key: "", name: "N" }, null],
    ["another kind", { kind: "window", key: "k", name: "N" }, null],
  ])("reads %s", (_name, entry, expected) => {
    const { apps } = guide_apps(steps({ app: entry }));
    expect(apps[0] ?? null).toEqual(expected);
  });

  it.each([
    ["one", ["A"], "A"],
    ["two", ["A", "B"], "A and B"],
    ["four", ["A", "B", "C", "D"], "A, B, C, and 1 more"],
    ["one name twice", ["GTK+ Demo", "GTK+ Demo"], "GTK+ Demo"],
    ["four names among five", ["A", "B", "A", "C", "D"], "A, B, C, and 1 more"],
  ])("lists %s", (_name, names, text) => {
    expect(list_app_names(names.map((name) => ({ name })), "en", (n) => `${n} more`)).toBe(text);
  });

  it("takes two keys of one name for one app, named once and never moved between", () => {
    const source = sourceOf([
      pictureStep(1, { metadata: app("org.gtk.Demo", "GTK+ Demo") }),
      pictureStep(2, { metadata: app("gtk3-demo", "GTK+ Demo") }),
      pictureStep(3, { metadata: app("b", "Beta") }),
    ]);
    const { model } = vorselExportGuide(source, options(), false, null);
    expect(model.appsLine?.text).toBe("Recorded in GTK+ Demo and Beta.");
    expect(model.appsLine?.apps.map((a) => a.name)).toEqual(["GTK+ Demo", "Beta"]);
    expect(model.steps.map((s) => s.appLine?.text ?? null)).toEqual(["In GTK+ Demo", null, "In Beta"]);
  });

  it("puts the apps line on the model in the page's words", () => {
    const source = sourceOf([pictureStep(1, { metadata: app("a", "Alpha") }), pictureStep(2, { metadata: app("b", "Beta") })]);
    const { model } = vorselExportGuide(source, options(), false, null);
    expect(model.appsLine?.text).toBe("Recorded in Alpha and Beta.");
    expect(model.steps.map((s) => s.appLine?.text)).toEqual(["In Alpha", "In Beta"]);
  });
});

describe("makeExport", () => {
  const twoSteps = () => sourceOf([pictureStep(1), { title: "Text step", links: [{ label: "", url: "https://example.com" }] }, pictureStep(2)]);

  it("revokes every picture address after a making", async () => {
    const made = vi.spyOn(URL, "createObjectURL");
    const revoked = vi.spyOn(URL, "revokeObjectURL");
    const out = await makeExport("markdown", options(), twoSteps(), { kit: fakeKit() });
    expect(out.detail).toBeNull();
    expect(made).toHaveBeenCalledTimes(2);
    expect(revoked.mock.calls.map((c) => c[0]).sort()).toEqual(made.mock.results.map((r) => r.value).sort());
  });

  it("gives steps that share a media file one address", () => {
    const shared = pictureStep(1);
    const { model, release } = vorselExportGuide(sourceOf([shared, { ...pictureStep(2), media: shared.media }, pictureStep(3)]), options(), false, null);
    const [a, b, c] = model.steps.map((s) => s.screenshotUrl);
    expect(a).not.toBeNull();
    expect(b).toBe(a);
    expect(c).not.toBe(a);
    release();
  });

  it("fails on a picture that does not decode, and still revokes", async () => {
    const revoked = vi.spyOn(URL, "revokeObjectURL");
    await expect(makeExport("webPage", options(), twoSteps(), { kit: fakeKit({ undecodable: true }) })).rejects.toThrow("cannot be decoded");
    expect(revoked).toHaveBeenCalledTimes(2);
  });

  it("stops with an AbortError when aborted mid-way, and revokes", async () => {
    const revoked = vi.spyOn(URL, "revokeObjectURL");
    const controller = new AbortController();
    const progress: number[] = [];
    const run = makeExport("markdown", options(), twoSteps(), {
      kit: fakeKit(),
      signal: controller.signal,
      progress: (f) => {
        progress.push(f);
        controller.abort();
      },
    });
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
    expect(progress).toHaveLength(1);
    expect(revoked).toHaveBeenCalledTimes(2);
  });

  // Pictures are decoded two at a time and come back in any order.
  const slowKit = (delays: number[], failing: number | null = null) => {
    const decoded: { tag: number; closed: boolean }[] = [];
    const drawn: [number, number][] = [];
    let calls = 0;
    const kit: PictureKit = {
      ...fakeKit(),
      decode: (_blob) => {
        const tag = calls++;
        const picture = { tag, closed: false, width: 1600, height: 1000, close: () => (picture.closed = true) };
        return new Promise((resolve, reject) =>
          setTimeout(() => {
            if (tag === failing) return reject(new Error("The source image cannot be decoded."));
            decoded.push(picture);
            resolve(picture);
          }, delays[tag] ?? 0),
        );
      },
      render: async (picture, step) => {
        drawn.push([step.index, (picture as unknown as { tag: number }).tag]);
        return null;
      },
    };
    return { kit, decoded, drawn };
  };

  it("hands each step its own picture when later ones decode first, and lets every one go", async () => {
    const { kit, decoded, drawn } = slowKit([30, 5, 5, 0]);
    const steps = [pictureStep(1), pictureStep(2), { title: "Text step" }, pictureStep(3), pictureStep(4)];
    await makeExport("markdown", options(), sourceOf(steps), { kit });
    expect(drawn).toEqual([[1, 0], [2, 1], [4, 2], [5, 3]]);
    expect(decoded.every((p) => p.closed)).toBe(true);
  });

  it("lets go of a picture that decodes after another failed, and decodes no more", async () => {
    const { kit, decoded } = slowKit([30, 5], 1);
    await expect(makeExport("markdown", options(), sourceOf([1, 2, 3, 4].map((n) => pictureStep(n))), { kit })).rejects.toThrow("cannot be decoded");
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(decoded.map((p) => [p.tag, p.closed])).toEqual([[0, true]]);
  });

  it("hands the makers a model without marks when marks are off", async () => {
    const step = pictureStep(1, { metadata: { clickX: 5, clickY: 5 } });
    step.media!.annotations = [{ type: "callout", id: "c", number: 1, x: 1, y: 1, label: "" }];
    const out = await makeExport("webPage", options({ marks: false }), sourceOf([step]), { kit: fakeKit() });
    expect(new TextDecoder().decode(out.bytes)).not.toContain("<svg");
  });
});
