// The settings page: a sidebar of the sections that have something to show,
// one section at a time beside it.

import "./settings.css";

import { type ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { takeSections } from "../commands/recorder-helpers";
import { productName, productVersion, setPageTitle } from "../commands/recorder";
import { icons } from "../kit";
import { capitalizeFirstLetter } from "../words/lookup";
import { page_word } from "../words";
import { startPage } from "../shared/start";
import { GeneralSection, useGeneralEvents } from "./general";
import { GROUP_NAMES, type Groups, listedSections, useGroups } from "./groups";
import { HelpSection } from "./help";
import { RecordingSection } from "./recording";
import { RedactionSection } from "./redaction";
import { LibrarySection } from "./library";
import { AiSection } from "./ai";
import { JoinLinksContext, useServerEvents } from "./server";

const SECTION_ICONS: Record<string, () => ComponentChildren> = {
  general: () => <icons.settings />,
  recording: () => <icons.record />,
  redaction: () => <icons.eyeOff />,
  library: () => <icons.library />,
  ai: () => <icons.sparkles />,
  help: () => <icons.circleHelp />,
};

const PANES: Record<string, (props: { groups: Groups }) => ComponentChildren> = {
  general: GeneralSection,
  recording: RecordingSection,
  redaction: RedactionSection,
  help: HelpSection,
  library: LibrarySection,
  ai: AiSection,
};

export function sectionWord(section: string): string {
  return page_word("settings.section" + capitalizeFirstLetter(section));
}

function Foot() {
  const [name, setName] = useState("");
  const [version, setVersion] = useState("");
  useEffect(() => {
    productName().then(setName, () => {});
    productVersion().then(setVersion, () => {});
  }, []);
  return (
    <footer class="qm-settings__foot">
      <span class="qm-settings__product">{name}</span> <span class="qm-settings__version">{version}</span>
    </footer>
  );
}

export function Settings() {
  const groups = useGroups();
  useGeneralEvents(groups);
  const listed = listedSections(groups.state);
  const firstAnswers = GROUP_NAMES.every((g) => groups.state[g].answered);
  const [chosen, setChosen] = useState<string | null>(null);
  // A section asked for that has not shown up yet.
  const [wanted, setWanted] = useState<string | null>(null);
  // The user's choices of a section so far: a section asked for before the
  // latest of them never overrides it.
  const choices = useRef(0);
  const tabs = useRef(new Map<string, HTMLButtonElement>());
  const joinLinks = useServerEvents(groups, () => setWanted("library"));

  useEffect(() => {
    setPageTitle(page_word("settings.title"));
    return takeSections(
      (section) => setWanted(section),
      () => choices.current,
    );
  }, []);

  useEffect(() => {
    if (wanted === null) return;
    if (listed.includes(wanted)) {
      setChosen(wanted);
      setWanted(null);
    } else if (firstAnswers) {
      // Still not listed once every group has answered: nothing changes.
      setWanted(null);
    }
  }, [wanted, listed.join(" "), firstAnswers]);

  const selected = chosen !== null && listed.includes(chosen) ? chosen : (listed[0] ?? null);

  // The help rows are read each time their section shows.
  useEffect(() => {
    if (selected === "help") groups.read("help");
  }, [selected]);

  const select = (section: string, focus: boolean) => {
    choices.current += 1;
    setWanted(null);
    setChosen(section);
    if (focus) tabs.current.get(section)?.focus();
  };

  const onSidebarKey = (e: KeyboardEvent) => {
    if (listed.length === 0) return;
    const at = Math.max(0, selected === null ? 0 : listed.indexOf(selected));
    let next: number | null = null;
    if (e.key === "ArrowDown") next = Math.min(listed.length - 1, at + 1);
    else if (e.key === "ArrowUp") next = Math.max(0, at - 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = listed.length - 1;
    if (next === null) return;
    e.preventDefault();
    select(listed[next], true);
  };

  const Pane = selected === null ? null : PANES[selected];
  return (
    <div class="qm-settings">
      <nav class="qm-settings__side">
        <div class="qm-settings__tabs" role="tablist" aria-orientation="vertical" aria-label={page_word("settings.sections")} onKeyDown={onSidebarKey}>
          {listed.map((section) => (
            <button
              key={section}
              type="button"
              role="tab"
              id={`settings-tab-${section}`}
              aria-selected={section === selected}
              aria-controls="settings-pane"
              tabIndex={section === selected ? 0 : -1}
              class={section === selected ? "qm-settings__tab qm-settings__tab--on" : "qm-settings__tab"}
              data-section={section}
              ref={(b) => {
                if (b) tabs.current.set(section, b);
                else tabs.current.delete(section);
              }}
              onClick={() => select(section, false)}
            >
              {SECTION_ICONS[section]?.()}
              <span>{sectionWord(section)}</span>
            </button>
          ))}
        </div>
        <Foot />
      </nav>
      <main class="qm-screen qm-settings__main">
        <div
          class="qm-screen__body qm-settings__pane"
          id="settings-pane"
          role="tabpanel"
          aria-labelledby={selected === null ? undefined : `settings-tab-${selected}`}
          data-section={selected ?? undefined}
        >
          <JoinLinksContext.Provider value={joinLinks}>{Pane && <Pane groups={groups} />}</JoinLinksContext.Provider>
        </div>
      </main>
    </div>
  );
}

startPage("settings", <Settings />);
