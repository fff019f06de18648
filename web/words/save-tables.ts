// The save panel's words, by language.

import { type Catalog, type PageLanguage } from "./lookup";
import deSave from "./tables/de/save.json";
import enSave from "./tables/en/save.json";
import esSave from "./tables/es/save.json";
import frSave from "./tables/fr/save.json";
import itSave from "./tables/it/save.json";

export const SAVE_TABLES: Record<PageLanguage, Catalog[]> = {
  en: [enSave],
  de: [deSave],
  fr: [frSave],
  es: [esSave],
  it: [itSave],
};
