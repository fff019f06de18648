// Home's Journeys tab: the saved guides that can run on this computer, a
// search over their titles and apps, and starting a guided run of one.
// Mounted only while the tab is shown, so leaving it stops the listening.

import { useEffect, useRef, useState } from "preact/hooks";

import { useAlive, useSubscription } from "../bridge/component";
import { type Library, libraryJourneys, onLibraryChanged, runGuide } from "../commands/app";
import { runStartOutcome } from "../commands/app-helpers";
import { EmptyState, Spinner, icons } from "../kit";
import { runStartLine } from "../shared/run-start-line";
import { page_counted_word, page_word } from "../words";

export interface Journey {
  library: Library;
  id: string;
  title: string;
  stepCount: number;
  apps: string[];
}

export const journeyKey = (j: Journey) => `${j.library}:${j.id}`;

// Every word of the query, lower-cased, is in the title or the apps.
export function matchesJourney(journey: Journey, query: string): boolean {
  const words = query.toLowerCase().split(/\s+/).filter((w) => w !== "");
  const text = `${journey.title} ${journey.apps.join(" ")}`.toLowerCase();
  return words.every((w) => text.includes(w));
}

export function journeyLine(journey: Journey): string {
  const count = page_counted_word("common.steps", journey.stepCount);
  return journey.apps.length > 0 ? `${journey.apps.join(", ")} · ${count}` : count;
}

const asList = (answer: unknown): Journey[] => (Array.isArray(answer) ? (answer as Journey[]) : []);

export function JourneysTab() {
  const alive = useAlive();
  const [journeys, setJourneys] = useState<Journey[] | null>(null);
  const [query, setQuery] = useState("");
  const [armed, setArmed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const asked = useRef(0);

  // Only the latest request's answer is shown; a failure reads as none.
  const ask = () => {
    const mine = ++asked.current;
    libraryJourneys().then(
      (answer) => alive.current && mine === asked.current && setJourneys(asList(answer)),
      () => alive.current && mine === asked.current && setJourneys([]),
    );
  };

  useEffect(() => {
    ask();
    window.addEventListener("focus", ask);
    return () => window.removeEventListener("focus", ask);
  }, []);
  useSubscription(() => onLibraryChanged(() => alive.current && ask()));

  const arm = (key: string | null) => {
    setArmed(key);
    setLine(null);
  };

  const start = async (journey: Journey) => {
    if (busy) return;
    setBusy(true);
    setLine(null);
    const outcome = await runStartOutcome(runGuide(journey.library, journey.id), () => alive.current && setArmed(null));
    if (!alive.current) return;
    setBusy(false);
    setLine(runStartLine(outcome, page_word("vorselLibrary.run")));
  };

  if (journeys === null) {
    return (
      <div class="qm-journeys qm-journeys--loading">
        <Spinner />
      </div>
    );
  }
  if (journeys.length === 0) {
    return (
      <div class="qm-journeys">
        <EmptyState icon={<icons.route />} title={page_word("vorselLibrary.noJourneysTitle")} hint={page_word("vorselLibrary.noJourneysLine")} />
      </div>
    );
  }

  const shown = journeys.filter((j) => matchesJourney(j, query));
  const searchWord = page_word("vorselLibrary.searchJourneys");
  return (
    <div class="qm-journeys">
      <input
        class="qm-journeys__search"
        type="search"
        aria-label={searchWord}
        placeholder={searchWord}
        value={query}
        onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
      />
      {shown.length === 0 ? (
        <EmptyState icon={<icons.search />} title={page_word("vorselLibrary.noJourneysMatch")} hint={page_word("vorselLibrary.noJourneysMatchLine")} />
      ) : (
        <ul class="qm-journeys__list">
          {shown.map((journey) => {
            const key = journeyKey(journey);
            const on = armed === key;
            const values = { title: journey.title };
            return (
              <li key={key} class={on ? "qm-journey qm-journey--armed" : "qm-journey"} data-key={key}>
                <div class="qm-journey__row">
                  <span class="qm-journey__words">
                    <span class="qm-journey__title">{journey.title}</span>
                    <span class="qm-journey__line">{journeyLine(journey)}</span>
                  </span>
                  {on ? (
                    <button
                      type="button"
                      class="qm-btn qm-btn--quiet qm-btn--sm qm-btn--icon"
                      aria-label={page_word("vorselLibrary.cancelJourney", values)}
                      title={page_word("vorselLibrary.cancelJourney", values)}
                      onClick={() => arm(null)}
                    >
                      <icons.x />
                    </button>
                  ) : (
                    <button
                      type="button"
                      class="qm-btn qm-btn--quiet qm-btn--sm qm-btn--icon"
                      aria-label={page_word("vorselLibrary.runJourney", values)}
                      title={page_word("vorselLibrary.runJourney", values)}
                      onClick={() => arm(key)}
                    >
                      <icons.play />
                    </button>
                  )}
                </div>
                {on && (
                  <div class="qm-journey__start">
                    <button type="button" class="qm-btn qm-btn--primary qm-btn--sm" disabled={busy} aria-busy={busy} onClick={() => void start(journey)}>
                      {busy && <Spinner />}
                      <span>{page_word("vorselLibrary.run")}</span>
                    </button>
                    <p class="qm-journey__outcome" aria-live="polite">
                      {line}
                    </p>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
