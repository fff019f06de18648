// The words of the recording bar, the steps flyout, Home and the run card,
// by language.

import { type Catalog, type PageLanguage } from "./lookup";
import deRecording from "./tables/de/recording.json";
import dePanels from "./tables/de/panels.json";
import deCommon from "./tables/de/common.json";
import deReview from "./tables/de/review.json";
import deHome from "./tables/de/home.json";
import deRun from "./tables/de/run.json";
import enRecording from "./tables/en/recording.json";
import enPanels from "./tables/en/panels.json";
import enCommon from "./tables/en/common.json";
import enReview from "./tables/en/review.json";
import enHome from "./tables/en/home.json";
import enRun from "./tables/en/run.json";
import esRecording from "./tables/es/recording.json";
import esPanels from "./tables/es/panels.json";
import esCommon from "./tables/es/common.json";
import esReview from "./tables/es/review.json";
import esHome from "./tables/es/home.json";
import esRun from "./tables/es/run.json";
import frRecording from "./tables/fr/recording.json";
import frPanels from "./tables/fr/panels.json";
import frCommon from "./tables/fr/common.json";
import frReview from "./tables/fr/review.json";
import frHome from "./tables/fr/home.json";
import frRun from "./tables/fr/run.json";
import itRecording from "./tables/it/recording.json";
import itPanels from "./tables/it/panels.json";
import itCommon from "./tables/it/common.json";
import itReview from "./tables/it/review.json";
import itHome from "./tables/it/home.json";
import itRun from "./tables/it/run.json";

export const RECORDING_WINDOW_TABLES: Record<PageLanguage, Catalog[]> = {
  en: [enRecording, enPanels, enCommon, enReview, enHome, enRun],
  de: [deRecording, dePanels, deCommon, deReview, deHome, deRun],
  fr: [frRecording, frPanels, frCommon, frReview, frHome, frRun],
  es: [esRecording, esPanels, esCommon, esReview, esHome, esRun],
  it: [itRecording, itPanels, itCommon, itReview, itHome, itRun],
};
