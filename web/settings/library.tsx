// The library section: one row per library that is set up, with its guide
// count, its switch and its folder, and the folder choice and backup.

import { useEffect, useState } from "preact/hooks";

import { type LibraryView, backUpLibrary, chooseLibraryFolder, revealLibrary, setLibraryOn } from "../commands/app";
import { followLibraries } from "../commands/app-helpers";
import { Button, Notice, Section, Toggle, icons } from "../kit";
import { page_counted_word, page_word } from "../words";
import { type Groups } from "./groups";
import { readLibraries } from "./library-reads";
import { DID_NOT_CHANGE, Row } from "./rows";
import { ServerGroup } from "./server";

const BACK_UP_WORDS: Record<string, string> = {
  noSuchGuide: "vorselSettings.nothingToBackUp",
  notRedacted: "vorselSettings.backUpNotRedacted",
  notWritten: "vorselSettings.backUpNotWritten",
};

function libraryName(view: LibraryView): string {
  const name = typeof view.name === "string" ? view.name : null;
  if (view.library === "local") return page_word("vorselLibrary.local");
  return name ?? page_word(view.library === "folder" ? "vorselLibrary.folder" : "vorselLibrary.server");
}

const LIBRARY_ICONS = {
  local: () => <icons.library />,
  folder: () => <icons.folder />,
  server: () => <icons.server />,
};

// The section: the libraries and the library server, each once its read answers.
export function LibrarySection({ groups }: { groups: Groups }) {
  return (
    <>
      {groups.state.libraries.shown && <LibrariesGroup groups={groups} />}
      {groups.state.server.shown && <ServerGroup groups={groups} />}
    </>
  );
}

function LibrariesGroup({ groups }: { groups: Groups }) {
  const views = (Array.isArray(groups.state.libraries.value) ? groups.state.libraries.value : []) as LibraryView[];
  // One native dialog or write at a time; its buttons wait meanwhile.
  const [busy, setBusy] = useState(false);
  // Per library, the line its last action left.
  const [problems, setProblems] = useState<Record<string, string>>({});
  const [outcome, setOutcome] = useState<{ tone: string; text: string } | null>(null);

  useEffect(() => followLibraries((v) => groups.set("libraries", v), { read: readLibraries }), []);

  const reread = () => {
    readLibraries().then(
      (v) => groups.set("libraries", v),
      () => {},
    );
  };
  const problem = (library: string, text: string | null) =>
    setProblems((all) => {
      const next = { ...all };
      if (text === null) delete next[library];
      else next[library] = text;
      return next;
    });
  const act = <T,>(work: () => Promise<T>, done: (answer: T) => void, failed: (why: unknown) => void) => {
    if (busy) return;
    setBusy(true);
    setOutcome(null);
    let pending: Promise<T>;
    try {
      pending = work();
    } catch (e) {
      pending = Promise.reject(e);
    }
    pending.then(
      (answer) => {
        setBusy(false);
        done(answer);
      },
      (why) => {
        setBusy(false);
        failed(why);
      },
    );
  };

  const turn = (view: LibraryView, on: boolean) => {
    problem(view.library, null);
    act(
      () => setLibraryOn(view.library, on),
      (written) => {
        // Not written: the switch stays; the change notice re-reads anyway.
        if (written === true) groups.set("libraries", views.map((v) => (v.library === view.library ? { ...v, on } : v)));
        else problem(view.library, DID_NOT_CHANGE);
      },
      () => problem(view.library, DID_NOT_CHANGE),
    );
  };
  const reveal = (view: LibraryView) => {
    problem(view.library, null);
    act(
      () => revealLibrary(view.library),
      (opened) => {
        if (opened === true) return;
        // A folder that is there and was not shown had no file manager to
        // show it: the user is told where it is instead.
        const at = view.folder;
        const folder = !view.away && typeof at === "string" ? at : "";
        problem(view.library, folder !== "" ? page_word("vorselSettings.revealNotOpened", { folder }) : page_word("review.revealFailed"));
      },
      () => problem(view.library, page_word("review.revealFailed")),
    );
  };
  const choose = () =>
    act(
      () => chooseLibraryFolder(),
      (chosen) => {
        if (chosen === true) reread();
      },
      () => setOutcome({ tone: "warning", text: page_word("vorselSettings.chooseFailed") }),
    );
  const backUp = () =>
    act(
      () => backUpLibrary(),
      (written) => {
        if (written === true) setOutcome({ tone: "success", text: page_word("vorselSettings.backedUp") });
      },
      (why) =>
        setOutcome({
          tone: "warning",
          text: page_word(typeof why === "string" && why in BACK_UP_WORDS ? BACK_UP_WORDS[why] : "vorselSettings.backUpFailed"),
        }),
    );

  const chooseButton = (
    <Button size="xs" disabled={busy} onClick={choose}>
      {page_word("vorselSettings.chooseFolder")}
    </Button>
  );
  const hasFolder = views.some((v) => v.library === "folder");
  return (
    <Section title={page_word("settings.sectionLibrary")}>
      {views.map((view) => {
        const name = libraryName(view);
        const folder = view.library === "folder" && typeof view.folder === "string" ? view.folder : null;
        const guides = typeof view.guides === "number" ? view.guides : 0;
        return (
          <Row
            key={view.library}
            icon={LIBRARY_ICONS[view.library]?.()}
            label={name}
            problem={problems[view.library] ?? null}
            lines={
              <>
                {folder !== null && <span class="qm-setting__sub qm-settings__path">{folder}</span>}
                <span class="qm-setting__sub">{page_counted_word("vorselLibrary.guides", guides)}</span>
                {view.away && <span class="qm-setting__sub qm-setting__sub--problem">{page_word("vorselLibrary.away")}</span>}
              </>
            }
          >
            <div class="qm-settings__actions">
              {view.library === "folder" && chooseButton}
              <Button size="xs" label={`${page_word("vorselSettings.showFolder")}: ${name}`} disabled={busy} onClick={() => reveal(view)}>
                {page_word("vorselSettings.showFolder")}
              </Button>
              <Toggle checked={view.on} disabled={busy} label={name} onChange={(on) => turn(view, on)} />
            </div>
          </Row>
        );
      })}
      {!hasFolder && (
        <Row icon={<icons.folder />} label={page_word("vorselLibrary.folder")} lines={<span class="qm-setting__sub">{page_word("vorselSettings.noFolder")}</span>}>
          {chooseButton}
        </Row>
      )}
      <Row icon={<icons.archive />} label={page_word("vorselSettings.backUp")} hint={page_word("vorselSettings.backUpHint")}>
        <Button size="xs" disabled={busy} onClick={backUp}>
          {page_word("vorselSettings.backUpAction")}
        </Button>
      </Row>
      {outcome && (
        <Notice tone={outcome.tone} onDismiss={() => setOutcome(null)}>
          {outcome.text}
        </Notice>
      )}
    </Section>
  );
}
