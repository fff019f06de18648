// The review window: the list of a stopped recording's steps, the selected
// step's editor, the notices about the recording, and the save panel at
// its foot. Edits run one at a time (see edits.ts); the page keeps its
// selection and hand-edited marks by seq and sends positions looked up in
// the latest list.

import "./review.css";

import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { useAlive, useSubscription, whileAlive } from "../bridge/component";
import {
  addTextStep,
  coverStep,
  describeStep,
  discardSession,
  editTextStep,
  findTextEverywhere,
  keepRecapture,
  mergeStep,
  moveStep,
  onReview,
  onState,
  onStep,
  recaptureStep,
  recordStepHere,
  removeStep,
  renameStep,
  reshapeBox,
  revealSessionFolder,
  sessionState,
  sessionSteps,
  setPageTitle,
  uncoverStep,
  undoRecapture,
  zoomStep,
} from "../commands/recorder";
import { Button, EmptyState, Notice, TitleBar, icons, useArmed } from "../kit";
import { lossLine } from "../shared/recording";
import { page_word } from "../words";
import { EditRunner } from "./edits";
import { StepEditor, type TextForm } from "./editor";
import { ConfirmBox } from "./fields";
import {
  type CapturedStep,
  type DraftStep,
  type FullSessionView,
  type PctRect,
  type SessionAnswer,
  type StartAnswer,
  type TextEdit,
  asDraftStep,
  phaseOfView,
  stepCountOfView,
} from "./records";
import { followPress } from "./press";
import { PolishPanel } from "./polish";
import { refusalWords } from "./problems";
import { SavePanel } from "./save-panel";
import { type Tool } from "./shot";
import {
  type Suggestion,
  acceptedEdits,
  afterRemoveIndex,
  dropTarget,
  moveByKey,
  shownTitle,
  zoomArea,
} from "./text";

const SETTLE_MS = 300;

type Asked = { kind: "delete" | "merge"; seq: number };


import { listPicture } from "../shared/list-picture";

export { listPicture };
export function Review() {
  const alive = useAlive();
  const [view, setView] = useState<FullSessionView | null>(null);
  const [steps, setStepsState] = useState<DraftStep[]>([]);
  const stepsRef = useRef<DraftStep[]>([]);
  const [selectedSeq, setSelectedSeq] = useState<number | null>(null);
  const [recaptured, setRecaptured] = useState<number | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [asked, setAsked] = useState<Asked | null>(null);
  const [saving, setSaving] = useState(false);
  const [zoomShown, setZoomShown] = useState(true);
  const [tool, setTool] = useState<Tool>("none");
  const [picked, setPicked] = useState<{ seq: number; box: number } | null>(null);
  const [textForm, setTextForm] = useState<TextForm>(null);
  const [settling, setSettling] = useState(false);
  const [drag, setDrag] = useState<{ seq: number; from: number; startY: number; y: number } | null>(null);
  const [, setTick] = useState(0);
  const rerender = () => setTick((n) => n + 1);
  const editedByHand = useRef(new Set<number>());
  // Polish suggestions waiting to be accepted, by seq; the polish panel fills them.
  const suggestions = useRef(new Map<number, Suggestion>());
  // The position a review event asked for, taken from the first list read
  // after it: the list held when the event comes may be the one from before
  // a recapture, whose step at that position had another seq.
  const wantedAt = useRef<{ at: number; read: number } | null>(null);
  const reads = useRef(0);
  // The step last sent for a recapture: the new screenshot comes without the
  // old one's markers, which the notice then says.
  const recaptureAsked = useRef<{ index: number; markers: number } | null>(null);
  const focusSeq = useRef<number | null>(null);
  const listRef = useRef<HTMLOListElement>(null);
  const discard = useArmed();

  const setSteps = (list: DraftStep[]) => {
    stepsRef.current = list;
    setStepsState(list);
  };

  const runner = useMemo(
    () =>
      new EditRunner({
        steps: () => stepsRef.current,
        answered: (list) => {
          if (!alive.current) return;
          setSteps(list);
          setRecaptured(null);
          setProblem(null);
        },
        refused: (kind) => alive.current && setProblem(refusalWords(kind)),
        editedByHand: (seqs) => {
          for (const seq of seqs) {
            editedByHand.current.add(seq);
            suggestions.current.delete(seq);
          }
        },
        rename: (index, name) => renameStep(index, name),
        describe: (index, text) => describeStep(index, text),
        cover: (url, area) => coverStep(url, area),
        uncover: (url, at) => uncoverStep(url, at),
        reshape: (url, at, area) => reshapeBox(url, at, area),
        zoom: (url, area) => zoomStep(url, area),
      }),
    [],
  );
  useEffect(() => runner.subscribe(rerender), [runner]);

  const readSteps = () => {
    const read = ++reads.current;
    whileAlive(alive, sessionSteps() as Promise<DraftStep[]>, (answered) => {
      // A read that answers after a later one brings an older list.
      if (read !== reads.current) return;
      const list = answered.map(asDraftStep);
      setSteps(list);
      const wanted = wantedAt.current;
      if (wanted !== null && read >= wanted.read && list.length > 0) {
        wantedAt.current = null;
        setSelectedSeq(list[Math.min(wanted.at, list.length - 1)].seq);
      }
    }).catch(() => {});
  };
  const takeView = (next: FullSessionView) => {
    setView(next);
    setRecaptured(next.recaptured ?? null);
    if (stepCountOfView(next) === 0) setSteps([]);
    else readSteps();
  };

  useEffect(() => {
    setPageTitle(page_word("review.review"));
    whileAlive(alive, sessionState() as Promise<unknown> as Promise<FullSessionView>, takeView).catch(() => {});
  }, []);
  useSubscription(() => onState((v) => alive.current && takeView(v as unknown as FullSessionView)));
  useSubscription(() =>
    onReview((at) => {
      if (!alive.current) return;
      const list = stepsRef.current;
      if (typeof at === "number") {
        wantedAt.current = { at, read: reads.current + 1 };
        readSteps();
      } else {
        setSelectedSeq((seq) => (list.some((s) => s.seq === seq) ? seq : (list[0]?.seq ?? null)));
      }
    }),
  );
  useSubscription(() =>
    onStep((payload) => {
      const step = (payload as { step?: CapturedStep } | null)?.step;
      if (!alive.current || !step) return;
      const list = stepsRef.current.slice();
      const placed = asDraftStep(step);
      if (step.index < list.length) list[step.index] = placed;
      else list.push(placed);
      setSteps(list);
    }),
  );

  // The selection stays on its seq while listed, else falls to the first step.
  const selected = steps.find((s) => s.seq === selectedSeq) ?? steps[0] ?? null;
  useEffect(() => {
    if (selected && selected.seq !== selectedSeq) setSelectedSeq(selected.seq);
  }, [selected?.seq]);
  useEffect(() => {
    if (focusSeq.current === null) return;
    const item = listRef.current?.querySelector<HTMLElement>(`[data-seq="${focusSeq.current}"]`);
    focusSeq.current = null;
    item?.focus();
  });

  const phase = phaseOfView(view);
  const damaged = view?.damaged ?? null;
  const editable = phase === "stopped" && damaged === null && !saving;
  const busy = runner.busy;
  const canEdit = editable && !busy;

  const select = (seq: number | null, focus = false) => {
    setSelectedSeq(seq);
    setTool("none");
    setPicked(null);
    if (focus) focusSeq.current = seq;
  };
  const selectIndex = (list: DraftStep[], index: number) => {
    const step = list[index];
    if (step) select(step.seq, true);
  };
  const indexOf = (seq: number) => stepsRef.current.findIndex((s) => s.seq === seq);

  // A list edit on the step with this seq, at its place in the latest list.
  const edit = (seq: number, send: (index: number) => Promise<unknown>, followUp?: (list: DraftStep[], index: number) => void) => {
    if (!editable) return;
    const index = indexOf(seq);
    if (index < 0) {
      setProblem(refusalWords("noSuchStep"));
      return;
    }
    runner.run(() => send(index), followUp && ((list) => followUp(list, index)));
  };

  const remove = (seq: number) =>
    edit(seq, (i) => removeStep(i), (list, i) => selectIndex(list, afterRemoveIndex(i, list.length)));
  const merge = (seq: number) => {
    const index = indexOf(seq);
    const next = stepsRef.current[index + 1];
    edit(
      seq,
      (i) => {
        for (const s of [seq, next?.seq]) {
          if (s === undefined) continue;
          editedByHand.current.add(s);
          suggestions.current.delete(s);
        }
        return mergeStep(i);
      },
      (list, i) => selectIndex(list, i),
    );
  };
  const move = (seq: number, to: number, settle = false) => {
    if (!canEdit) return;
    const from = indexOf(seq);
    if (from < 0 || to === from) return;
    runner.run(
      () => moveStep(from, to),
      (list) => {
        selectIndex(list, to);
        if (settle) {
          setSettling(true);
          setTimeout(() => alive.current && setSettling(false), SETTLE_MS);
        }
      },
    );
  };

  // Taken suggestions go as the user's own name and description edits,
  // each at its step's place when it is sent.
  const acceptSuggestions = (taken: Suggestion[]) => {
    if (!editable) return;
    const list = stepsRef.current;
    for (const e of acceptedEdits(taken, list, editedByHand.current)) {
      runner.leaveField(list[e.index].seq, e.kind === "rename" ? "name" : "description", e.text);
    }
  };

  const confirmAsked = () => {
    const a = asked;
    setAsked(null);
    if (a === null) return;
    if (a.kind === "delete") remove(a.seq);
    else merge(a.seq);
  };

  // ---------------------------------------------------------------- keys and drags

  const onItemKey = (e: KeyboardEvent, step: DraftStep) => {
    if (e.target !== e.currentTarget) return;
    const index = indexOf(step.seq);
    const list = stepsRef.current;
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const down = e.key === "ArrowDown";
      if (e.altKey) {
        const to = moveByKey(index, list.length, down);
        if (to !== null) move(step.seq, to);
        return;
      }
      const next = list[index + (down ? 1 : -1)];
      if (next) select(next.seq, true);
    } else if ((e.key === "Delete" || e.key === "Backspace") && canEdit) {
      e.preventDefault();
      setAsked({ kind: "delete", seq: step.seq });
    }
  };

  // A press on a step drags it only with the main button held past the
  // threshold (see followPress); the drop is worked out from the release.
  const endPress = useRef<(() => void) | null>(null);
  useEffect(() => () => endPress.current?.(), []);

  const dropAt = (seq: number, startY: number, e: PointerEvent) => {
    const list = listRef.current;
    if (!list) return;
    const box = list.getBoundingClientRect();
    const items = [...list.querySelectorAll<HTMLElement>("[data-seq]")];
    const centres = items.map((item) => {
      const r = item.getBoundingClientRect();
      return r.top + r.height / 2;
    });
    const from = items.findIndex((item) => Number(item.dataset.seq) === seq);
    if (from < 0) return;
    const dropped = centres[from] + (e.clientY - startY);
    const to = dropTarget(centres, from, dropped, e.clientX >= box.left && e.clientX <= box.right);
    if (to !== null) move(seq, to, true);
  };
  const latestDrop = useRef(dropAt);
  latestDrop.current = dropAt;

  const onItemDown = (e: PointerEvent, step: DraftStep) => {
    if (e.button !== 0 || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || !canEdit || settling) return;
    endPress.current?.();
    const { seq } = step;
    const startY = e.clientY;
    const end = followPress(e, e.currentTarget as HTMLElement, {
      moved: (ev) => setDrag({ seq, from: indexOf(seq), startY, y: ev.clientY }),
      dropped: (ev) => latestDrop.current(seq, startY, ev),
      ended: () => {
        if (endPress.current === end) endPress.current = null;
        setDrag(null);
      },
    });
    endPress.current = end;
  };

  // Escape puts the drawing tool away and lets go of a picked box.
  useEffect(() => {
    if (tool === "none" && picked === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setTool("none");
      setPicked(null);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [tool, picked]);

  // ---------------------------------------------------------------- capture, recapture, discard

  const capture = (start: () => Promise<unknown>) => {
    if (!canEdit) return;
    setProblem(null);
    whileAlive(alive, start() as Promise<StartAnswer>, (answer) => {
      if (answer?.outcome === "refused" || answer?.outcome === "declined") setProblem(answer.message);
      else if (answer?.outcome === "notReady") setProblem(page_word("review.needsRestart"));
    }).catch(() => alive.current && setProblem(page_word("review.editFailed")));
  };

  // The new screenshot comes without the old one's markers; the notice says so.
  const recapture = (step: DraftStep) => {
    recaptureAsked.current = { index: indexOf(step.seq), markers: step.annotations.length };
    capture(() => recaptureStep(indexOf(step.seq)));
  };

  const doDiscard = () => {
    if (!discard.press()) return;
    whileAlive(alive, discardSession() as Promise<SessionAnswer>, (answer) => {
      if (answer?.session) takeView(answer.session);
      setProblem(answer?.problem ? page_word("review.discardProblem") : null);
    }).catch(() => alive.current && setProblem(page_word("review.editFailed")));
  };

  const reveal = () => {
    whileAlive(alive, revealSessionFolder(), (shown) => {
      if (shown === false) setProblem(page_word("review.revealFailed"));
    }).catch(() => alive.current && setProblem(page_word("review.revealFailed")));
  };

  // ---------------------------------------------------------------- covers and zoom

  const zoomOf = (step: DraftStep): PctRect | null => {
    const queued = runner.queuedZoom(step.seq);
    if (queued) return queued.area;
    return step.zoom ? step.zoomRegion : null;
  };

  const onDrawn = (area: PctRect) => {
    if (!selected || !editable) return;
    if (tool === "zoom") runner.queueBox({ kind: "zoom", seq: selected.seq, area: zoomArea(area) });
    else runner.queueBox({ kind: "cover", seq: selected.seq, area });
    setTool("none");
  };

  const coverEverywhere = (step: DraftStep, box: number) => {
    const area = step.frame.boxes[box];
    if (!area || !editable) return;
    for (const other of stepsRef.current) {
      if (other.seq !== step.seq) runner.queueBox({ kind: "cover", seq: other.seq, area }, true);
    }
  };

  const textEverywhere = (step: DraftStep, box: number) => {
    if (!editable) return;
    setNote(null);
    runner.search(
      () => findTextEverywhere(step.frame.url, box),
      (hits) => alive.current && hits.length === 0 && setNote(page_word("review.noOtherText")),
    );
  };

  // ---------------------------------------------------------------- rendering

  const titleOf = (step: DraftStep) => runner.heldText(step.seq, "name") ?? shownTitle(step);
  const progress = runner.progress;
  const status = runner.isSearching
    ? page_word("review.findingText")
    : progress
      ? page_word("review.blurring", { done: progress.done, total: progress.total })
      : note;
  const recapturedStep = recaptured === null ? null : (steps.find((s) => s.seq === recaptured) ?? null);

  const body = (() => {
    if (damaged !== null) {
      return (
        <EmptyState
          tone="problem"
          icon={<icons.triangleAlert />}
          title={page_word("review.damaged")}
          hint={page_word(damaged === "newer" ? "review.damagedNewer" : "review.damagedBroken")}
        />
      );
    }
    if (steps.length === 0) {
      return <EmptyState icon={<icons.images />} title={page_word(phase === "idle" ? "review.nothingWaiting" : "review.noSteps")} />;
    }
    return (
      <div class="qm-review__body">
        <div class="qm-review__side">
          <Button size="sm" variant="quiet" disabled={!canEdit} onClick={() => capture(() => recordStepHere(null, 0))}>
            <icons.plus />
            {page_word("review.recordFirst")}
          </Button>
          <ol
            ref={listRef}
            class="qm-review__list"
            role="listbox"
            aria-label={page_word("review.stepsLabel")}
            data-settling={settling ? "" : undefined}
          >
            {steps.map((step) => {
              const isSelected = step.seq === selected?.seq;
              return (
                <li
                  key={step.seq}
                  data-seq={step.seq}
                  role="option"
                  class={isSelected ? "qm-review__item qm-review__item--on" : "qm-review__item"}
                  aria-selected={isSelected}
                  tabIndex={isSelected ? 0 : -1}
                  data-dragging={drag?.seq === step.seq ? "" : undefined}
                  style={drag?.seq === step.seq ? { transform: `translateY(${drag.y - drag.startY}px)` } : undefined}
                  onClick={() => select(step.seq)}
                  onKeyDown={(e) => onItemKey(e, step)}
                  onPointerDown={(e) => onItemDown(e, step)}
                >
                  <img class="qm-review__thumb" src={listPicture(step.frame.url)} alt={page_word("review.screenAlt", { number: step.index + 1 })} draggable={false} />
                  <span class="qm-review__item-words">
                    <span class="qm-review__item-number">{page_word("review.stepNumber", { number: step.index + 1 })}</span>
                    <span class="qm-review__item-title">{titleOf(step)}</span>
                  </span>
                  {step.after.length > 0 && (
                    <ul class="qm-review__after">
                      {step.after.map((t) => (
                        <li key={t.seq} class="qm-review__after-item">
                          {t.title}
                        </li>
                      ))}
                    </ul>
                  )}
                </li>
              );
            })}
          </ol>
        </div>
        {selected && (
          <StepEditor
            step={selected}
            index={indexOf(selected.seq)}
            count={steps.length}
            indexOf={indexOf}
            runner={runner}
            editable={editable}
            canEdit={canEdit}
            tool={tool}
            setTool={setTool}
            picked={picked}
            setPicked={setPicked}
            zoom={zoomOf(selected)}
            zoomShown={zoomShown}
            onDrawn={onDrawn}
            textEverywhere={textEverywhere}
            coverEverywhere={coverEverywhere}
            edit={(send) => edit(selected.seq, send)}
            move={(to) => move(selected.seq, to)}
            capture={capture}
            recapture={() => recapture(selected)}
            ask={(kind) => setAsked({ kind, seq: selected.seq })}
            textForm={textForm}
            setTextForm={setTextForm}
            sendTextStep={(textSeq, text) => sendTextStep(selected.seq, textSeq, text)}
          />
        )}
      </div>
    );
  })();

  function sendTextStep(seq: number, textSeq: number | null, step: TextEdit) {
    if (textSeq !== null) {
      if (editable) runner.run(() => editTextStep(textSeq, step));
      return;
    }
    const owner = stepsRef.current.find((s) => s.seq === seq);
    edit(seq, (i) => addTextStep(i, owner?.after.length ?? 0, step));
  }

  const markersGone =
    recapturedStep !== null &&
    recapturedStep.annotations.length === 0 &&
    recaptureAsked.current !== null &&
    recaptureAsked.current.index === recapturedStep.index &&
    recaptureAsked.current.markers > 0;
  const newTitleBar =
    recapturedStep !== null && recapturedStep.nameOverride !== null && recapturedStep.nameOverride !== recapturedStep.title;

  return (
    <div class="qm-review">
      <TitleBar title={page_word("review.review")} />
      <div class="qm-review__row qm-review__bar">
        {view?.folder && (
          <Button size="sm" variant="quiet" onClick={reveal}>
            <icons.folder />
            {page_word("review.revealFolder")}
          </Button>
        )}
        {phase === "stopped" && (
          <Button size="sm" variant={discard.armed ? "danger" : "quiet"} disabled={saving} onClick={doDiscard}>
            <icons.trash2 />
            {page_word(discard.armed ? "review.discardAgain" : "review.discard")}
          </Button>
        )}
      </div>
      {phase === "stopped" && (
        <PolishPanel
          steps={steps}
          enabled={editable}
          suggestions={suggestions.current}
          editedByHand={editedByHand.current}
          onAccept={acceptSuggestions}
        />
      )}
      <div class="qm-review__notices">
        {phase === "stopped" && lossLine(view) && (
          <Notice tone="warning" icon={<icons.triangleAlert />}>
            {lossLine(view)}
          </Notice>
        )}
        {view?.unsaved && (
          <Notice tone="warning" icon={<icons.triangleAlert />}>
            {page_word("review.unsaved")}
          </Notice>
        )}
        {recapturedStep !== null && editable && (
          <Notice
            tone="ready"
            icon={<icons.rotateCcw />}
            action={
              newTitleBar ? (
                <>
                  <Button size="sm" disabled={busy} onClick={() => runner.run(() => keepRecapture())}>
                    {page_word("review.keepName")}
                  </Button>
                  <Button size="sm" disabled={busy} onClick={() => edit(recapturedStep.seq, (i) => renameStep(i, ""))}>
                    {page_word("review.rename")}
                  </Button>
                </>
              ) : (
                <>
                  <Button size="sm" disabled={busy} onClick={() => runner.run(() => keepRecapture())}>
                    {page_word("review.keep")}
                  </Button>
                  <Button size="sm" disabled={busy} onClick={() => runner.run(() => undoRecapture())}>
                    {page_word("review.undo")}
                  </Button>
                </>
              )
            }
          >
            {newTitleBar ? page_word("review.newTitle", { title: recapturedStep.title }) : page_word("review.recaptured")}
            {markersGone && <> {page_word("review.recapturedMarkersGone")}</>}
          </Notice>
        )}
        {problem && (
          <p class="qm-review__problem" role="alert">
            {problem}
            <button type="button" class="qm-notice__close" aria-label={page_word("common.close")} onClick={() => setProblem(null)}>
              <icons.x />
            </button>
          </p>
        )}
        {status && (
          <p class="qm-review__status" role="status">
            {status}
          </p>
        )}
      </div>
      {body}
      <SavePanel
        phase={phase}
        blurring={runner.blurring}
        waitForEdits={() => runner.settled()}
        onProblem={setProblem}
        onRefused={readSteps}
        onSaving={setSaving}
        onZoomShown={setZoomShown}
      />
      {asked &&
        (() => {
          const step = steps.find((s) => s.seq === asked.seq);
          if (!step) return null;
          return asked.kind === "delete" ? (
            <ConfirmBox
              title={page_word("review.deleteStepTitle")}
              line={page_word("review.deleteStepLine", { number: step.index + 1, title: shownTitle(step) })}
              confirm={page_word("common.delete")}
              onCancel={() => setAsked(null)}
              onConfirm={confirmAsked}
            />
          ) : (
            <ConfirmBox
              title={page_word("review.mergeTitle")}
              line={page_word("review.mergeLine")}
              confirm={page_word("review.mergeConfirm")}
              onCancel={() => setAsked(null)}
              onConfirm={confirmAsked}
            />
          );
        })()}
    </div>
  );
}
