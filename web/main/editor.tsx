// The review window's editor of the selected step: its screenshot with the
// covers and zoom, the box menu, the name and description, notes, markers,
// text steps, and the step's list edits.

import { recordStepHere, recordTextStep, removeTextStep, setStepAnnotations, setStepNotes } from "../commands/recorder";
import { Button, icons } from "../kit";
import { page_word } from "../words";
import type { EditRunner } from "./edits";
import { AnnotationsEditor, LimitedField, NotesEditor, TextStepForm } from "./fields";
import type { DraftStep, PctRect, TextEdit } from "./records";
import { Shot, type Tool } from "./shot";
import { DESCRIPTION_CHARS, NAME_CHARS, shownDescription, shownTitle } from "./text";

// The text step form that is open: under the step with this seq, editing
// the text step with that seq, or adding one (null).
export type TextForm = { seq: number; editing: number | null } | null;

export interface StepEditorProps {
  step: DraftStep;
  // Its place in the list drawn, and the list's length.
  index: number;
  count: number;
  // Its place in the latest list, when a button is pressed.
  indexOf: (seq: number) => number;
  runner: EditRunner;
  editable: boolean;
  // Editable, and no list edit is awaited.
  canEdit: boolean;
  tool: Tool;
  setTool: (tool: Tool) => void;
  picked: { seq: number; box: number } | null;
  setPicked: (picked: { seq: number; box: number } | null) => void;
  // The step's zoom, and whether the screenshot shows it.
  zoom: PctRect | null;
  zoomShown: boolean;
  onDrawn: (area: PctRect) => void;
  textEverywhere: (step: DraftStep, box: number) => void;
  coverEverywhere: (step: DraftStep, box: number) => void;
  // A list edit of this step, sent with its place in the latest list.
  edit: (send: (index: number) => Promise<unknown>) => void;
  move: (to: number) => void;
  capture: (start: () => Promise<unknown>) => void;
  recapture: () => void;
  ask: (kind: "delete" | "merge") => void;
  textForm: TextForm;
  setTextForm: (form: TextForm) => void;
  sendTextStep: (textSeq: number | null, step: TextEdit) => void;
}

export function StepEditor({
  step,
  index,
  count,
  indexOf,
  runner,
  editable,
  canEdit,
  tool,
  setTool,
  picked,
  setPicked,
  zoom: shownZoom,
  zoomShown,
  onDrawn,
  textEverywhere,
  coverEverywhere,
  edit,
  move,
  capture,
  recapture,
  ask,
  textForm,
  setTextForm,
  sendTextStep,
}: StepEditorProps) {
  const last = index === count - 1;
  const box = picked && picked.seq === step.seq && picked.box < step.frame.boxes.length ? picked.box : null;
  const zoom = zoomShown ? shownZoom : null;
  const title = runner.heldText(step.seq, "name") ?? shownTitle(step);
  return (
    <section class="qm-review__editor" aria-label={page_word("review.stepNumber", { number: index + 1 })}>
      {step.textUnread && (
        <p class="qm-review__unread" role="note">
          {page_word("review.textUnread")}
        </p>
      )}
      <Shot
        step={step}
        tool={tool}
        zoomArea={zoom}
        pickedBox={box}
        editable={editable}
        onPick={(b) => setPicked(b === null ? null : { seq: step.seq, box: b })}
        onDrawn={onDrawn}
        onReshape={(b, url, area) => runner.queueBox({ kind: "reshape", seq: step.seq, at: b, area, url })}
        onMoveCallout={(at, x, y) =>
          edit((i) => setStepAnnotations(i, step.annotations.map((a, j) => (j === at && a.type === "callout" ? { ...a, x, y } : a))))
        }
      />
      <div class="qm-review__row qm-review__tools">
        <Button size="sm" pressed={tool === "cover"} disabled={!editable} onClick={() => setTool(tool === "cover" ? "none" : "cover")}>
          <icons.eyeOff />
          {page_word("review.coverArea")}
        </Button>
        <Button size="sm" pressed={tool === "zoom"} disabled={!editable} onClick={() => setTool(tool === "zoom" ? "none" : "zoom")}>
          <icons.maximize2 />
          {page_word("review.setZoom")}
        </Button>
        {shownZoom && (
          <Button size="sm" disabled={!editable} onClick={() => runner.queueBox({ kind: "zoom", seq: step.seq, area: null })}>
            <icons.minimize2 />
            {page_word("review.removeZoom")}
          </Button>
        )}
        {tool !== "none" && <span class="qm-review__hint">{page_word("review.drawHint")}</span>}
      </div>
      {box !== null && (
        <div class="qm-review__row qm-review__box-menu" role="group" aria-label={page_word("review.boxLabel", { number: box + 1 })}>
          <Button size="sm" disabled={!editable} onClick={() => {
            runner.queueBox({ kind: "uncover", seq: step.seq, at: box, url: step.frame.url });
            setPicked(null);
          }}>
            {page_word("review.uncover")}
          </Button>
          <Button size="sm" title={page_word("review.textEverywhereTitle")} disabled={!editable || runner.isSearching} onClick={() => textEverywhere(step, box)}>
            {page_word("review.textEverywhere")}
          </Button>
          {count > 1 && (
            <Button size="sm" disabled={!editable} onClick={() => coverEverywhere(step, box)}>
              {page_word("review.coverEverywhere")}
            </Button>
          )}
        </div>
      )}
      <label class="qm-review__label">
        {page_word("review.name")}
        <LimitedField
          class="qm-review__name"
          value={title}
          limit={NAME_CHARS}
          label={page_word("review.name")}
          disabled={!editable}
          onLeave={(text) => runner.leaveField(step.seq, "name", text)}
        />
      </label>
      <label class="qm-review__label">
        {page_word("review.description")}
        <LimitedField
          class="qm-review__description"
          multiline
          value={runner.heldText(step.seq, "description") ?? shownDescription(step)}
          limit={DESCRIPTION_CHARS}
          label={page_word("review.description")}
          disabled={!editable}
          onLeave={(text) => runner.leaveField(step.seq, "description", text)}
        />
      </label>
      <h3 class="qm-review__heading">{page_word("review.notes")}</h3>
      <NotesEditor notes={step.notes} disabled={!editable} onChange={(notes) => edit((i) => setStepNotes(i, notes))} />
      <h3 class="qm-review__heading">{page_word("review.annotations")}</h3>
      <AnnotationsEditor
        annotations={step.annotations}
        click={step.action === "key" ? null : { x: step.clickX, y: step.clickY }}
        disabled={!editable}
        onChange={(list) => edit((i) => setStepAnnotations(i, list))}
      />
      <h3 class="qm-review__heading">{page_word("review.textSteps")}</h3>
      <ul class="qm-review__text-steps">
        {step.after.map((t) => (
          <li key={t.seq} class="qm-review__text-step">
            {textForm?.editing === t.seq ? (
              <TextStepForm
                start={t}
                onCancel={() => setTextForm(null)}
                onDone={(e) => {
                  setTextForm(null);
                  sendTextStep(t.seq, e);
                }}
              />
            ) : (
              <>
                <span class="qm-review__text-title">{t.title}</span>
                <Button size="xs" disabled={!canEdit} onClick={() => setTextForm({ seq: step.seq, editing: t.seq })}>
                  {page_word("review.editTextStep")}
                </Button>
                <Button size="xs" disabled={!canEdit} onClick={() => capture(() => recordTextStep(t.seq))}>
                  {page_word("review.recordTextPicture")}
                </Button>
                <Button size="xs" variant="quiet" disabled={!canEdit} onClick={() => editable && runner.run(() => removeTextStep(t.seq))}>
                  {page_word("review.removeTextStep")}
                </Button>
              </>
            )}
          </li>
        ))}
      </ul>
      {textForm && textForm.seq === step.seq && textForm.editing === null ? (
        <TextStepForm
          start={null}
          onCancel={() => setTextForm(null)}
          onDone={(e) => {
            setTextForm(null);
            sendTextStep(null, e);
          }}
        />
      ) : (
        <Button size="sm" disabled={!canEdit} onClick={() => setTextForm({ seq: step.seq, editing: null })}>
          <icons.listPlus />
          {page_word("review.addTextStep")}
        </Button>
      )}
      <div class="qm-review__row qm-review__actions">
        <Button size="sm" disabled={!canEdit} onClick={recapture}>
          <icons.rotateCcw />
          {page_word("review.recapture")}
        </Button>
        <Button size="sm" disabled={!canEdit} onClick={() => capture(() => recordStepHere(indexOf(step.seq), step.after.length))}>
          <icons.plus />
          {page_word("review.recordAfter")}
        </Button>
        {!last && (
          <Button size="sm" disabled={!canEdit} onClick={() => ask("merge")}>
            <icons.layers />
            {page_word("review.merge")}
          </Button>
        )}
        <Button size="sm" disabled={!canEdit || index === 0} onClick={() => move(index - 1)}>
          {page_word("review.moveUp")}
        </Button>
        <Button size="sm" disabled={!canEdit || last} onClick={() => move(index + 1)}>
          {page_word("review.moveDown")}
        </Button>
        <Button size="sm" variant="danger" disabled={!canEdit} onClick={() => ask("delete")}>
          <icons.trash2 />
          {page_word("review.deleteStep")}
        </Button>
      </div>
    </section>
  );
}
