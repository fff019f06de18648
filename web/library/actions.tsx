// The actions on one guide from its card's menu: Edit, Rename, Duplicate,
// Move to collection, Run, Translate and Delete, with the problem line their
// failures leave. An unreadable guide offers only Delete.

import { useEffect, useRef, useState } from "preact/hooks";

import { deleteGuide, duplicateGuide, openGuide, parseSaveRefusal, renameGuide, runGuide, setGuideCollection } from "../commands/app";
import { runStartOutcome } from "../commands/app-helpers";
import { openReview } from "../commands/recorder";
import { runStartLine } from "../shared/run-start-line";
import { Button } from "../kit";
import { COLLECTION_CHARS, clipPoints, collapse } from "../main/text";
import { page_word } from "../words";
import type { GuideEntry } from "./model";

export interface Problem {
  text: string;
  // "Open Review" is offered with it.
  review: boolean;
}

const EDIT_REFUSALS: Record<string, string> = {
  recordingOnHand: "vorselLibrary.recordingOnHand",
  changesOnHand: "vorselLibrary.changesOnHand",
  noSuchGuide: "vorselLibrary.noSuchGuide",
  libraryAway: "vorselLibrary.libraryAway",
};

// Edit's refusal as the problem line; "changesOnHand" waits for the window
// to regain the focus, because Review came forward to show the changes.
export async function editGuide(guide: GuideEntry, show: (problem: Problem) => void): Promise<void> {
  try {
    await openGuide(guide.library, guide.id);
  } catch (refusal) {
    const why = parseSaveRefusal(refusal);
    const key = why && Object.hasOwn(EDIT_REFUSALS, why) ? EDIT_REFUSALS[why] : "vorselLibrary.notOpened";
    const problem = { text: page_word(key), review: why === "recordingOnHand" || why === "changesOnHand" };
    if (why === "changesOnHand") {
      window.addEventListener("focus", () => show(problem), { once: true });
    } else {
      show(problem);
    }
  }
}

export interface MenuProps {
  guide: GuideEntry;
  collections: readonly string[];
  libraryName: string;
  onClose: () => void;
  onRename: () => void;
  onDelete: () => void;
  onNewCollection: () => void;
  onTranslate: () => void;
  onExport?: () => void;
  onChoose: (key: string) => void;
  // Starting a run clears the choice.
  onClearChoice: () => void;
  onProblem: (problem: Problem) => void;
}

// Run's outcome as the problem line, nothing once the run started.
export async function runFromLibrary(guide: GuideEntry, clearChoice: () => void, show: (problem: Problem) => void): Promise<void> {
  const line = runStartLine(await runStartOutcome(runGuide(guide.library, guide.id), clearChoice), page_word("vorselLibrary.run"));
  if (line !== null) show({ text: line, review: false });
}

export function CardMenu({ guide, collections, libraryName, onClose, onRename, onDelete, onNewCollection, onTranslate, onExport, onChoose, onClearChoice, onProblem }: MenuProps) {
  const [moving, setMoving] = useState(false);
  const run = (act: () => void) => () => {
    onClose();
    act();
  };
  const fail = (key: string) => () => onProblem({ text: page_word(key), review: false });
  const moveTo = (collection: string | null) =>
    run(() => {
      // Its own collection: nothing to send.
      if (collection === guide.collection) return;
      void setGuideCollection(guide.library, guide.id, collection).catch(fail("vorselLibrary.notMoved"));
    });

  const item = (label: string, act: () => void) => (
    <button type="button" role="menuitem" class="qm-menu__item" onClick={act}>
      {label}
    </button>
  );
  return (
    <div class="qm-menu" role="menu">
      {guide.unreadable ? (
        item(page_word("vorselLibrary.delete"), run(onDelete))
      ) : moving ? (
        <>
          <p class="qm-menu__head">{page_word("vorselLibrary.collectionsIn", { library: libraryName })}</p>
          {collections.map((name) => item(name, moveTo(name)))}
          {item(page_word("vorselLibrary.noCollection"), moveTo(null))}
          {item(page_word("vorselLibrary.newCollectionMore"), run(onNewCollection))}
        </>
      ) : (
        <>
          {item(page_word("vorselLibrary.edit"), run(() => void editGuide(guide, onProblem)))}
          {item(page_word("vorselLibrary.rename"), run(onRename))}
          {item(
            page_word("vorselLibrary.duplicate"),
            run(() =>
              void duplicateGuide(guide.library, guide.id).then(
                (id) => onChoose(`${guide.library}:${id}`),
                fail("vorselLibrary.notDuplicated"),
              ),
            ),
          )}
          {item(page_word("vorselLibrary.moveTo"), () => setMoving(true))}
          {guide.runsHere && item(page_word("vorselLibrary.run"), run(() => void runFromLibrary(guide, onClearChoice, onProblem)))}
          {item(page_word("vorselLibrary.translate"), run(onTranslate))}
          {onExport && item(page_word("vorselExport.export"), run(onExport))}
          {item(page_word("vorselLibrary.delete"), run(onDelete))}
        </>
      )}
    </div>
  );
}

// The title field of a card being renamed: Enter or leaving it sends the
// text when, collapsed and trimmed, it differs; Escape cancels.
export function RenameField({ guide, onDone, onProblem }: { guide: GuideEntry; onDone: () => void; onProblem: (p: Problem) => void }) {
  return (
    <NameField
      initial={guide.title}
      label={page_word("vorselLibrary.rename")}
      class="qm-card__rename"
      onDone={(text) => {
        if (text !== null && text !== guide.title) {
          void renameGuide(guide.library, guide.id, text).catch(() => onProblem({ text: page_word("vorselLibrary.notRenamed"), review: false }));
        }
        onDone();
      }}
    />
  );
}

export function DeleteDialog({ guide, onDone, onProblem }: { guide: GuideEntry; onDone: () => void; onProblem: (p: Problem) => void }) {
  const [busy, setBusy] = useState(false);
  const title = guide.unreadable ? page_word("vorselLibrary.unreadableGuide") : guide.title;
  const confirm = () => {
    setBusy(true);
    deleteGuide(guide.library, guide.id)
      .catch(() => onProblem({ text: page_word("vorselLibrary.notDeleted"), review: false }))
      .finally(onDone);
  };
  return (
    <div class="qm-library__sheet" role="dialog" aria-modal="true" aria-labelledby="library-delete-title">
      <h2 id="library-delete-title">{page_word("vorselLibrary.deleteOne", { title })}</h2>
      <p>{page_word("vorselLibrary.deleteLine")}</p>
      <div class="qm-library__sheet-buttons">
        <Button onClick={onDone} disabled={busy}>
          {page_word("vorselLibrary.keepIt")}
        </Button>
        <Button variant="danger" onClick={confirm} disabled={busy}>
          {page_word("vorselLibrary.deletePermanently")}
        </Button>
      </div>
    </div>
  );
}

export function ProblemLine({ problem, onDismiss }: { problem: Problem; onDismiss: () => void }) {
  return (
    <p class="qm-library__problem" role="alert">
      {problem.text}
      {problem.review && (
        <Button
          size="sm"
          onClick={() => {
            onDismiss();
            void openReview(null).catch(() => {});
          }}
        >
          {page_word("vorselLibrary.openReview")}
        </Button>
      )}
    </p>
  );
}

// The sidebar's inline name field: at most 64 characters.
export function CollectionField({ initial, onDone }: { initial: string; onDone: (name: string | null) => void }) {
  return <NameField initial={initial} label={page_word("vorselLibrary.collectionName")} class="qm-library__field" limit={COLLECTION_CHARS} onDone={onDone} />;
}

// An inline field: Enter or leaving it gives its text collapsed and
// trimmed, an empty text or Escape gives none.
function NameField({
  initial,
  label,
  class: look,
  limit,
  onDone,
}: {
  initial: string;
  label: string;
  class: string;
  limit?: number;
  onDone: (text: string | null) => void;
}) {
  const field = useRef<HTMLInputElement>(null);
  const finished = useRef(false);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const clip = (text: string) => (limit === undefined ? text : clipPoints(text, limit));
  const finish = (send: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const text = collapse(clip(field.current?.value ?? ""));
    onDone(send && text !== "" ? text : null);
  };
  return (
    <input
      ref={field}
      class={look}
      aria-label={label}
      defaultValue={initial}
      onInput={(e) => {
        const input = e.target as HTMLInputElement;
        const clipped = clip(input.value);
        if (clipped !== input.value) input.value = clipped;
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(true);
        if (e.key === "Escape") {
          e.stopPropagation();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}

export function ConfirmDialog({
  title,
  line,
  confirm,
  keep = page_word("vorselLibrary.keepIt"),
  busy = false,
  onConfirm,
  onCancel,
}: {
  title: string;
  line: string;
  confirm: string;
  keep?: string;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <div class="qm-library__sheet" role="dialog" aria-modal="true" aria-label={title}>
      <h2>{title}</h2>
      <p>{line}</p>
      <div class="qm-library__sheet-buttons">
        <Button onClick={onCancel} disabled={busy}>
          {keep}
        </Button>
        <Button variant="danger" onClick={onConfirm} disabled={busy}>
          {confirm}
        </Button>
      </div>
    </div>
  );
}
