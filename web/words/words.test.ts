import { readdirSync, readFileSync } from "node:fs";

import { afterEach, describe, expect, it, vi } from "vitest";

import { type PageLanguage, type WordSources, makeWords } from "./lookup";

const SOURCES: WordSources = {
  system: "windows",
  catalogs: {
    en: {
      "t.open": "Open in {os.trayPlace}",
      "t.onlyEnglish": "Open {label} in {os.trayPlace}",
      "t.steps_one": "{count} step",
      "t.steps_other": "{count} steps",
      "t.product": "{product}",
    },
    de: { "t.open": "In {os.trayPlace}", "t.lower": "in {os.trayPlace}", "t.glued": "in{os.trayPlace}" },
    it: { "t.lower": "in {os.trayPlace}", "t.click": "Fai clic su {object}" },
  },
  englishOs: { trayPlace: "the system tray", keys: { Ctrl: "Ctrl" }, settingsApp: "Settings" },
  translations: {
    de: { contractions: { "in dem ": "im ", "zu dem ": "zum " }, windows: { trayPlace: "dem Infobereich der Taskleiste" } },
    it: {
      contractions: { "in l’": "nell’", "in il ": "nel ", "su il ": "sul " },
      windows: { trayPlace: "l’area di notifica" },
    },
  },
  product: "Quellmark Vorsel",
};

const words = (language: PageLanguage) => makeWords(language, SOURCES);

describe("page word look-up", () => {
  it.each([
    ["de", "t.open", {}, "Im Infobereich der Taskleiste"],
    ["de", "t.lower", {}, "im Infobereich der Taskleiste"],
    ["de", "t.glued", {}, "indem Infobereich der Taskleiste"],
    // Missing in German: the English text, filled in German terms.
    ["de", "t.onlyEnglish", { label: "Notizen" }, "Open Notizen im Infobereich der Taskleiste"],
    ["de", "t.nowhere", {}, "t.nowhere"],
    ["en", "t.open", {}, "Open in the system tray"],
    ["it", "t.lower", {}, "nell’area di notifica"],
    ["it", "t.click", { object: "il pulsante Salva" }, "Fai clic sul pulsante Salva"],
    ["en", "t.product", {}, "Quellmark Vorsel"],
    ["en", "t.product", { product: "Other" }, "Other"],
  ] as const)("%s %s", (language, key, values, expected) => {
    expect(words(language).word(key, values)).toBe(expected);
  });

  it("keeps placeholders without a value and inserts values unscanned", () => {
    const { word } = words("en");
    for (const text of ["{unknown}", "{}", "{os}", "{os.}", "{os.nope}", "{os.keys}", "{os.settingsApp}", "{{x}}", "a {b"]) {
      expect(word(text)).toBe(text);
    }
    expect(word("{label} and {product}", { label: "{product}" })).toBe("{product} and Quellmark Vorsel");
  });

  it("contracts only before a system word, an object or a place", () => {
    const { word } = words("de");
    expect(word("zu {label}", { label: "dem Ort" })).toBe("zu dem Ort");
    expect(word("zu {place}", { place: "dem Ort" })).toBe("zum Ort");
    // The word before the space may come from an earlier value.
    expect(word("{label} {object}", { label: "Geh zu", object: "dem Ort" })).toBe("Geh zum Ort");
    expect(word(" {place}", { place: "dem Ort" })).toBe(" dem Ort");
  });

  it("chooses the plural form by the language's rule", () => {
    const table: [PageLanguage, number, string][] = [
      ["fr", 0, "0 step"],
      ["fr", 1, "1 step"],
      ["en", 0, "0 steps"],
      ["de", 0, "0 steps"],
      ["en", 1, "1 step"],
      ["it", 2, "2 steps"],
      ["fr", 2, "2 steps"],
    ];
    for (const [language, count, expected] of table) expect(words(language).countedWord("t.steps", count)).toBe(expected);
  });

  it("reads the translation's row of the system it runs on", () => {
    const linux = makeWords("de", {
      ...SOURCES,
      system: "linux",
      translations: { de: { ...SOURCES.translations.de, linux: { trayPlace: "dem Infobereich" } } },
    });
    expect(linux.word("t.open")).toBe("Im Infobereich");
  });
});

type Plugged = { __QUELLMARK_LANGUAGE__?: unknown; __QUELLMARK_SYSTEM__?: unknown };

// Every key of the bundled tables whose text names a system word.
function systemWordKeys(): string[] {
  const keys = new Set<string>();
  for (const folder of ["../../contracts/words", "./tables"]) {
    const root = new URL(folder + "/", import.meta.url);
    for (const language of readdirSync(root)) {
      for (const file of readdirSync(new URL(language + "/", root))) {
        const table = JSON.parse(readFileSync(new URL(`${language}/${file}`, root), "utf8")) as Record<string, unknown>;
        for (const [key, text] of Object.entries(table)) if (typeof text === "string" && text.includes("{os.")) keys.add(key);
      }
    }
  }
  return [...keys].sort();
}

describe("the bundled tables", () => {
  afterEach(() => {
    delete (globalThis as Plugged).__QUELLMARK_LANGUAGE__;
    delete (globalThis as Plugged).__QUELLMARK_SYSTEM__;
    vi.resetModules();
  });

  async function load(language: unknown, system?: unknown) {
    (globalThis as Plugged).__QUELLMARK_LANGUAGE__ = language;
    (globalThis as Plugged).__QUELLMARK_SYSTEM__ = system;
    vi.resetModules();
    return import("./index");
  }

  it("takes the system from the plug-in, else Windows", { timeout: 20000 }, async () => {
    expect((await load("en", "linux")).page_system).toBe("linux");
    expect((await load("en", "macos")).page_system).toBe("windows");
    expect((await load("en")).page_system).toBe("windows");
  });

  // On the Linux desktop no word of another system is left in any text
  // that names one, in any language.
  const WINDOWS_WORDS = /Windows|\bPC\b|Explorer|Explorateur|Explorador|Esplora|Taskleiste|taskbar|barre des tâches|barra de tareas|barra delle applicazioni|Credential|Anmeldeinformation|identification|credenciales|Gestione credenziali|\bWin\b/;
  it.each([
    { language: "en", key: "tray.reveal", text: "Open in the file manager" },
    { language: "de", key: "tray.reveal", text: "Im Dateimanager öffnen" },
    { language: "de", key: "ai.keyMissing", text: "Der gespeicherte Schlüssel wurde im Schlüsselbund nicht gefunden. Gib ihn erneut ein." },
    { language: "fr", key: "steps.inTray", text: "dans la zone de notification" },
    { language: "es", key: "steps.inLauncher", text: "en el panel" },
    { language: "it", key: "steps.inTray", text: "nell’area di notifica" },
  ])("words $key on Linux in $language with that system's own words", { timeout: 20000 }, async ({ language, key, text }) => {
    const words = await load(language, "linux");
    expect(words.page_word(key)).toBe(text);
    for (const named of systemWordKeys()) {
      expect(words.page_word(named), named).not.toMatch(WINDOWS_WORDS);
      // A contracted preposition is never followed by the article it holds.
      expect(words.page_word(named), named).not.toMatch(/\b(im|am|vom|zum|zur|beim) (dem|der)\b/i);
    }
  });

  // Each load bundles every word table afresh, which a busy machine can
  // take a few seconds over.
  it("takes the page language from the plug-in, else English", { timeout: 20000 }, async () => {
    expect((await load("de")).page_language).toBe("de");
    expect((await load("xx")).page_language).toBe("en");
    expect((await load(undefined)).page_language).toBe("en");
  });

  it("reads the native tables and the kit's own words", { timeout: 20000 }, async () => {
    const en = await load("en");
    expect(en.page_word("tray.reveal")).toBe("Open in File Explorer");
    expect(en.page_counted_word("tray.steps", 3)).toBe("3 steps");
    expect(en.page_word("ui.about", { name: "Zoom" })).toBe("About Zoom");
    const de = await load("de");
    expect(de.page_word("common.close")).toBe("Schließen");
  });

  it("holds the kit's keys in every language", async () => {
    const tables = await Promise.all(
      ["en", "de", "fr", "es", "it"].map(async (l) => (await import(`./tables/${l}/kit.json`)).default as object),
    );
    expect(new Set(tables.map((t) => Object.keys(t).sort().join())).size).toBe(1);
  });

  // One thing, one word: the frame round the recorded area is no document
  // outline, blurring has one name, and start at login speaks of logging
  // in, not of another system.
  it.each([
    { language: "de", key: "settings.outline", not: /Gliederung/ },
    { language: "fr", key: "settings.outline", not: /plan/ },
    { language: "es", key: "settings.outline", not: /esquema/ },
    { language: "it", key: "settings.outline", not: /schema/ },
    ...["en", "de", "fr", "es", "it"].map((language) => ({ language, key: "settings.openAtLoginHint", not: /Windows/ })),
  ])("words $key in $language without $not", { timeout: 20000 }, async ({ language, key, not }) => {
    expect((await load(language)).page_word(key)).not.toMatch(not);
  });

  it("names blurring with one German word", async () => {
    const tables = await Promise.all(["settings", "review"].map(async (t) => (await import(`./tables/de/${t}.json`)).default as Record<string, string>));
    const words = tables.flatMap((t) => Object.values(t)).join(" ");
    expect(words).not.toMatch(/schwärz|verwisch/i);
    expect(words).toMatch(/weichzeichn/i);
  });

  // The tray's item opens the window it names: the item is the window's
  // title with the ellipsis of an item that opens a window.
  it.each(["en", "de", "fr", "es", "it"])("names the Settings window and the item that opens it alike in %s", { timeout: 20000 }, async (language) => {
    const words = await load(language, "linux");
    expect(words.page_word("menu.settings")).toBe(`${words.page_word("settings.title")}…`);
  });
});
