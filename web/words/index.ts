// The pages' words: the native word tables and system words, bundled from
// the one copy the native side embeds, and the words only pages show.

import deCapture from "../../contracts/words/de/capture.json";
import deMenu from "../../contracts/words/de/menu.json";
import deNative from "../../contracts/words/de/native.json";
import deSteps from "../../contracts/words/de/steps.json";
import deTray from "../../contracts/words/de/tray.json";
import enCapture from "../../contracts/words/en/capture.json";
import enMenu from "../../contracts/words/en/menu.json";
import enNative from "../../contracts/words/en/native.json";
import enSteps from "../../contracts/words/en/steps.json";
import enTray from "../../contracts/words/en/tray.json";
import esCapture from "../../contracts/words/es/capture.json";
import esMenu from "../../contracts/words/es/menu.json";
import esNative from "../../contracts/words/es/native.json";
import esSteps from "../../contracts/words/es/steps.json";
import esTray from "../../contracts/words/es/tray.json";
import frCapture from "../../contracts/words/fr/capture.json";
import frMenu from "../../contracts/words/fr/menu.json";
import frNative from "../../contracts/words/fr/native.json";
import frSteps from "../../contracts/words/fr/steps.json";
import frTray from "../../contracts/words/fr/tray.json";
import itCapture from "../../contracts/words/it/capture.json";
import itMenu from "../../contracts/words/it/menu.json";
import itNative from "../../contracts/words/it/native.json";
import itSteps from "../../contracts/words/it/steps.json";
import itTray from "../../contracts/words/it/tray.json";
import osWords from "../../contracts/os-words.json";
import osDe from "../../contracts/os-words.de.json";
import osEs from "../../contracts/os-words.es.json";
import osFr from "../../contracts/os-words.fr.json";
import osIt from "../../contracts/os-words.it.json";
import { RECORDING_WINDOW_TABLES } from "./recording-tables";
import { SAVE_TABLES } from "./save-tables";
import deExport from "./tables/de/export.json";
import enExport from "./tables/en/export.json";
import esExport from "./tables/es/export.json";
import frExport from "./tables/fr/export.json";
import itExport from "./tables/it/export.json";
import deKit from "./tables/de/kit.json";
import deLibrary from "./tables/de/library.json";
import enKit from "./tables/en/kit.json";
import enLibrary from "./tables/en/library.json";
import esKit from "./tables/es/kit.json";
import esLibrary from "./tables/es/library.json";
import frKit from "./tables/fr/kit.json";
import frLibrary from "./tables/fr/library.json";
import itKit from "./tables/it/kit.json";
import itLibrary from "./tables/it/library.json";
import deSettings from "./tables/de/settings.json";
import deShortcuts from "./tables/de/shortcuts.json";
import deUpdate from "./tables/de/update.json";
import enSettings from "./tables/en/settings.json";
import enShortcuts from "./tables/en/shortcuts.json";
import enUpdate from "./tables/en/update.json";
import esSettings from "./tables/es/settings.json";
import esShortcuts from "./tables/es/shortcuts.json";
import esUpdate from "./tables/es/update.json";
import frSettings from "./tables/fr/settings.json";
import frShortcuts from "./tables/fr/shortcuts.json";
import frUpdate from "./tables/fr/update.json";
import itSettings from "./tables/it/settings.json";
import itShortcuts from "./tables/it/shortcuts.json";
import itUpdate from "./tables/it/update.json";
import deSetup from "./tables/de/setup.json";
import enSetup from "./tables/en/setup.json";
import esSetup from "./tables/es/setup.json";
import frSetup from "./tables/fr/setup.json";
import itSetup from "./tables/it/setup.json";
import deViewer from "./tables/de/viewer.json";
import enViewer from "./tables/en/viewer.json";
import esViewer from "./tables/es/viewer.json";
import frViewer from "./tables/fr/viewer.json";
import itViewer from "./tables/it/viewer.json";
import { type Catalog, type OsTranslation, type PageLanguage, type PageSystem, type Values, isPageLanguage, isPageSystem, makeWords } from "./lookup";

export type { PageLanguage, PageSystem, Values } from "./lookup";

export const PRODUCT_NAME = "Quellmark Vorsel";

// Merged in the native order (tray, menu, capture, steps, native), then the
// pages' own tables; a later table's key replaces an earlier one's.
function catalog(...tables: Catalog[]): Catalog {
  return Object.freeze(Object.assign({}, ...tables) as Record<string, string>);
}

const CATALOGS: Record<PageLanguage, Catalog> = {
  en: catalog(enTray, enMenu, enCapture, enSteps, enNative, enKit, enSettings, enLibrary, enShortcuts, enUpdate, enSetup, enExport, enViewer),
  de: catalog(deTray, deMenu, deCapture, deSteps, deNative, deKit, deSettings, deLibrary, deShortcuts, deUpdate, deSetup, deExport, deViewer),
  fr: catalog(frTray, frMenu, frCapture, frSteps, frNative, frKit, frSettings, frLibrary, frShortcuts, frUpdate, frSetup, frExport, frViewer),
  es: catalog(esTray, esMenu, esCapture, esSteps, esNative, esKit, esSettings, esLibrary, esShortcuts, esUpdate, esSetup, esExport, esViewer),
  it: catalog(itTray, itMenu, itCapture, itSteps, itNative, itKit, itSettings, itLibrary, itShortcuts, itUpdate, itSetup, itExport, itViewer),
};

// The language plug-in sets this before any page script runs.
function readLanguage(): PageLanguage {
  const chosen = (globalThis as { __QUELLMARK_LANGUAGE__?: unknown }).__QUELLMARK_LANGUAGE__;
  return isPageLanguage(chosen) ? chosen : "en";
}

export const page_language: PageLanguage = readLanguage();

// The same plug-in names the system the program runs on, whose words the
// pages show; Windows where it names none, as on the simulated desktop.
function readSystem(): PageSystem {
  const named = (globalThis as { __QUELLMARK_SYSTEM__?: unknown }).__QUELLMARK_SYSTEM__;
  return isPageSystem(named) ? named : "windows";
}

export const page_system: PageSystem = readSystem();

const OS_TRANSLATIONS: Record<Exclude<PageLanguage, "en">, OsTranslation> = { de: osDe, fr: osFr, es: osEs, it: osIt };

// The running system's words in English, and in a language where its
// translation has them (none in English).
export const english_os_words: Record<string, unknown> = osWords[page_system];
export function translated_os_words(language: PageLanguage): Record<string, unknown> | undefined {
  return language === "en" ? undefined : OS_TRANSLATIONS[language][page_system];
}

// The recording windows' tables follow the pages' own.
const WITH_RECORDING_WINDOWS = Object.fromEntries(
  (Object.keys(CATALOGS) as PageLanguage[]).map((language) => [language, catalog(CATALOGS[language], ...RECORDING_WINDOW_TABLES[language], ...SAVE_TABLES[language])]),
) as Record<PageLanguage, Catalog>;

const words = makeWords(page_language, {
  catalogs: WITH_RECORDING_WINDOWS,
  system: page_system,
  englishOs: english_os_words,
  translations: OS_TRANSLATIONS,
  product: PRODUCT_NAME,
});

export function page_word(key: string, values?: Values): string {
  return words.word(key, values);
}

export function page_counted_word(key: string, count: number, values?: Values): string {
  return words.countedWord(key, count, values);
}
