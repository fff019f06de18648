import { readFileSync, readdirSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { Channel, shell } from "../bridge/fake-transport";
import * as app from "./app";
import * as recorder from "./recorder";

const ROOT = resolve(__dirname, "../..");
const list = JSON.parse(readFileSync(join(ROOT, "apps/vorsel/access/commands.json"), "utf8")) as {
  commands: { name: string; windows?: string[]; args: string[] }[];
};
const callable = list.commands.filter((c) => (c.windows ?? []).length > 0);
const camel = (name: string) => name.replace(/_([a-z])/g, (_, l: string) => l.toUpperCase());
type Module = Record<string, unknown>;
const wrapperOf = (name: string) =>
  ((app as Module)[camel(name)] ?? (recorder as Module)[camel(name)]) as ((...a: unknown[]) => Promise<unknown>) | undefined;
const CHANNEL_KEYS = new Set(["phases", "onPicture"]);
// Their bodies are not argument objects: checked on their own below.
const OWN_SHAPE = new Set(["write_export", "export_guides", "export_picture"]);

beforeEach(() => {
  shell.reset();
  shell.answer = (name) =>
    name === "permission_state" ? { screen_recording: true, accessibility: false } : name === "export_source" || name === "export_picture" ? new Uint8Array([7]).buffer : null;
});

describe("command wrappers", () => {
  it("cover the 64 app and 92 recorder commands, and no uncallable one", () => {
    const inApp = callable.filter((c) => typeof (app as Module)[camel(c.name)] === "function");
    const inRecorder = callable.filter((c) => typeof (recorder as Module)[camel(c.name)] === "function");
    expect(inApp).toHaveLength(64);
    expect(inRecorder).toHaveLength(92);
    expect(inApp.filter((c) => inRecorder.includes(c))).toEqual([]);
    for (const name of ["fit_home", "start_run"]) {
      expect(callable.find((c) => c.name === name)).toBeUndefined();
      expect(wrapperOf(name)).toBeUndefined();
    }
  });

  it.each(callable.filter((c) => !OWN_SHAPE.has(c.name)).map((c) => [c.name, c.args] as const))(
    "%s sends its keys in order, null for those left out",
    async (name, keys) => {
      const wrapper = wrapperOf(name)!;
      const values = keys.map((k) => (CHANNEL_KEYS.has(k) ? () => {} : `value of ${k}`));
      await wrapper(...values);
      const sent = shell.last();
      expect(sent.name).toBe(name);
      const args = sent.args as Record<string, unknown>;
      expect(Object.keys(args)).toEqual(keys);
      keys.forEach((k, i) => {
        if (CHANNEL_KEYS.has(k)) expect((args[k] as Channel).onmessage).toBe(values[i]);
        else expect(args[k]).toBe(values[i]);
      });
      if (keys.some((k) => CHANNEL_KEYS.has(k))) return;
      await wrapper();
      expect(shell.last().args).toEqual(Object.fromEntries(keys.map((k) => [k, null])));
    },
  );

  it("handles the app module's own shapes", async () => {
    await app.saveToLibrary();
    expect(shell.last()).toEqual({ name: "save_to_library", args: { library: null, collection: null } });
    await app.exportGuides([{ library: "local", id: "a", title: "T", steps: 3 } as app.GuideRef]);
    expect(shell.last().args).toEqual({ guides: [{ library: "local", id: "a" }] });
    const bytes = new Uint8Array([0, 255]);
    await app.writeExport(bytes);
    expect(shell.last()).toEqual({ name: "write_export", args: bytes });
    const source = await app.exportSource("local", "a");
    expect(source).toBeInstanceOf(Uint8Array);
    expect([...source]).toEqual([7]);
    const picture = await app.exportPicture(bytes);
    expect(shell.last()).toEqual({ name: "export_picture", args: bytes });
    expect([...picture]).toEqual([7]);
  });

  it("handles the recorder module's own shapes", async () => {
    await expect(recorder.permissionState()).resolves.toEqual({ screenRecording: true, accessibility: false });
    await recorder.openReview();
    expect(shell.last().args).toEqual({ index: null });
    const first: unknown[] = [];
    const second: unknown[] = [];
    await recorder.displayPreviews((p) => first.push(p));
    await recorder.displayPreviews((p) => second.push(p));
    const [a, b] = Channel.made;
    expect(a).not.toBe(b);
    a.onmessage({ display: 1 });
    a.onmessage({ display: 2 });
    b.onmessage({ display: 9 });
    expect(first).toEqual([{ display: 1 }, { display: 2 }]);
    expect(second).toEqual([{ display: 9 }]);
  });
});

describe("refusal parsers", () => {
  const kinds = [
    [app.parseSaveRefusal, app.SaveRefusal, 8],
    [app.parseExportError, app.ExportError, 6],
    [app.parseImportRefusal, app.ImportRefusal, 8],
    [app.parsePairRefusal, app.PairRefusal, 11],
    [app.parseJoinRefusal, app.JoinRefusal, 12],
    [app.parseInviteRefusal, app.InviteRefusal, 4],
    [app.parseRunRefusal, app.RunRefusal, 4],
    [app.parseAiRefusal, app.AiRefusal, 20],
    [recorder.parseEditRefusal, recorder.EditRefusal, 11],
    [recorder.parseShortcutRefusal, recorder.ShortcutRefusal, 4],
    [recorder.parseAppListRefusal, recorder.AppListRefusal, 3],
  ] as const;

  it.each(kinds.map((k, i) => [i, ...k] as const))("family %i gives its kinds and null for the rest", (_, parse, family, size) => {
    expect(Object.isFrozen(family)).toBe(true);
    expect(Object.keys(family)).toHaveLength(size);
    for (const kind of Object.values(family)) expect(parse(kind)).toBe(kind);
    for (const other of ["notAKind", "the shell refused the call", { why: Object.values(family)[0] }, new Error("x"), undefined, null, 3]) {
      expect(parse(other)).toBeNull();
    }
  });

  it("reads an export of several guides' refusal", () => {
    expect(app.parseExportRefusal({ why: "notWritten", guide: 2 })).toEqual({ why: "notWritten", guide: 2 });
    expect(app.parseExportRefusal({ why: "notWritten", guide: "2" })).toEqual({ why: "notWritten", guide: null });
    expect(app.parseExportRefusal({ why: "nothingToSave", guide: 2 })).toBeNull();
    expect(app.parseExportRefusal("notWritten")).toBeNull();
    expect(app.parseExportRefusal(undefined)).toBeNull();
  });
});

describe("event wrappers", () => {
  const table: [(cb: (v?: unknown) => void) => Promise<() => void>, string, unknown, unknown][] = [
    [app.onLibraryChanged, "library://changed", { any: 1 }, undefined],
    [app.onViewerPresent, "viewer://present", null, undefined],
    [app.onLibraryImport, "library://import", null, undefined],
    [app.onLibraryServer, "library://server", null, undefined],
    [app.onJoinLink, "settings://join-link", null, undefined],
    [app.onTranslate, "library://translate", { done: 1, total: 4, extra: true }, { done: 1, total: 4 }],
    [recorder.onStep, "session://step", { seq: 3 }, { seq: 3 }],
    [recorder.onState, "session://state", { phase: "idle" }, { phase: "idle" }],
    [recorder.onReview, "session://review", { at: 2 }, 2],
    [recorder.onCountdown, "session://countdown", { ms: 900 }, 900],
    [recorder.onStepsPanel, "panel://steps", { open: true }, true],
    [recorder.onPaneCard, "panel://pane-card", { moment: "asking", name: "x" }, { moment: "asking", name: "x" }],
    [recorder.onPaneLanded, "pane://landed", { x: 1 }, undefined],
    [recorder.onPaneStuck, "pane://stuck", { grant: "accessibility", sign: "refused" }, { grant: "accessibility", sign: "refused" }],
    [recorder.onStartAnswered, "home://start-answered", { outcome: "started" }, { outcome: "started" }],
    [recorder.onChooseTarget, "home://choose-target", { k: 1 }, { k: 1 }],
    [recorder.onTarget, "target://changed", { kind: "app" }, { kind: "app" }],
    [recorder.onSettingsSection, "settings://section", "ai", undefined],
    [recorder.onRunCard, "run://card", 1, undefined],
    [recorder.onUpdate, "update://state", 1, undefined],
    [recorder.onAppearance, "appearance-changed", "dark", "dark"],
  ];

  it.each(table.map((row) => [row[1], ...row] as const))("%s hands over its part", async (_, subscribe, event, payload, expected) => {
    const heard: unknown[][] = [];
    const drop = await subscribe((...v: unknown[]) => heard.push(v));
    shell.emit(event, payload);
    drop();
    shell.emit(event, payload);
    expect(heard).toEqual([expected === undefined ? [] : [expected]]);
  });

  it("names every recorder event", () => {
    expect(Object.keys(recorder.RecorderEvents)).toHaveLength(15);
  });
});

describe("constants", () => {
  it("keep the drop reasons at zero in order, and is-paused needs a paused recording", () => {
    expect(Object.entries(recorder.DropCounts)).toEqual(
      ["behind", "noScreenshot", "notRedacted", "redactionBehind", "notSaved", "afterStop", "notAllowed", "asAdministrator"].map((r) => [r, 0]),
    );
    expect(recorder.isPaused({ phase: "recording", paused: true })).toBe(true);
    expect(recorder.isPaused({ phase: "stopped", paused: true })).toBe(false);
    expect(recorder.isPaused({ phase: "recording", paused: false })).toBe(false);
    expect(recorder.isPaused(null)).toBe(false);
  });
});

describe("pages reach the shell only through the modules", () => {
  const web = join(ROOT, "web");
  const files = (folder: string): string[] =>
    readdirSync(folder, { withFileTypes: true }).flatMap((d) =>
      d.isDirectory() ? files(join(folder, d.name)) : /\.(ts|tsx|js)$/.test(d.name) && !/\.test\./.test(d.name) ? [join(folder, d.name)] : [],
    );

  it("holds for every page file", () => {
    const offending: string[] = [];
    for (const file of files(web)) {
      const path = relative(web, file);
      const text = readFileSync(file, "utf8");
      const top = path.split("/")[0];
      if (top === "transport" || top === "init") continue;
      if (/messageHandlers|__quellmarkTransport/.test(text)) offending.push(path);
      if (top === "bridge" || top === "commands") continue;
      if (/from\s+["'][./]*\/?transport["']|from\s+["'][^"']*\/transport["']/.test(text)) offending.push(path);
      if (/import\s*{[^}]*\b(call|callRaw|subscribe|channelTo)\b[^}]*}\s*from\s*["'][^"']*bridge["']/.test(text)) offending.push(path);
    }
    expect(offending).toEqual([]);
  });
});
