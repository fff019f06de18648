// The steps flyout beside the recording bar: a pile of the last steps'
// pictures, the newest step's title and place, opening it in review and
// deleting it; during a single-step capture, what is being recorded.

import "./flyout.css";

import { useEffect, useRef, useState } from "preact/hooks";

import { useAlive, useSubscription, whileAlive } from "../bridge/component";
import {
  SessionPhase,
  onState,
  onStep,
  onStepsPanel,
  openReview,
  removeStepWhileRecording,
  sessionState,
  sessionSteps,
  setPageTitle,
  stopSession,
} from "../commands/recorder";
import { EmptyState, icons } from "../kit";
import { listPicture } from "../shared/list-picture";
import { startPage } from "../shared/start";
import {
  type SessionStep,
  type StepEvent,
  type StepPlace,
  type WholeSessionView,
  pausedIn,
  phaseOf,
  singleStepMode,
  stepCountOf,
  stepsText,
} from "../shared/recording";
import { page_word } from "../words";

// How long a new step's picture may take before the step joins the pile anyway.
const PENDING_MS = 1500;
const PILE = 3;

const REVIEW = page_word("review.review");

const stepName = (step: SessionStep) => step.nameOverride || step.title;
const stepPlace = (step: SessionStep) =>
  step.app
    ? page_word("panels.stepPlaceIn", { number: step.index + 1, app: step.app })
    : page_word("panels.stepPlace", { number: step.index + 1 });

// The answer of a delete, then the steps that arrived while it was on its
// way, each renumbered to its place.
export function afterDelete(answered: readonly SessionStep[], mine: readonly SessionStep[], deleted: number): SessionStep[] {
  const highest = answered.reduce((m, s) => Math.max(m, s.seq), deleted);
  return [...answered, ...mine.filter((s) => s.seq > highest)].map((s, index) => ({ ...s, index }));
}

function Header({ text }: { text: string }) {
  return (
    <header class="qm-flyout__head">
      <span class="qm-flyout__dot" aria-hidden="true" />
      <span>{text}</span>
    </header>
  );
}

function Cancel() {
  return (
    <button type="button" class="qm-btn qm-btn--secondary qm-btn--sm" onClick={() => stopSession().catch(() => {})}>
      {page_word("common.cancel")}
    </button>
  );
}

// Whether the window is on screen. The flyout is made at start and stays
// hidden through a recording unless the user opens it; while hidden its pile
// holds no pictures, since each is a whole screen that the page would
// otherwise load, step after step, for nobody to see.
function useOnScreen(): boolean {
  const [onScreen, setOnScreen] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const follow = () => setOnScreen(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", follow);
    return () => document.removeEventListener("visibilitychange", follow);
  }, []);
  return onScreen;
}

export function Flyout() {
  const alive = useAlive();
  const onScreen = useOnScreen();
  const [steps, setSteps] = useState<SessionStep[]>([]);
  const [paused, setPaused] = useState(false);
  const [recording, setRecording] = useState(false);
  const [adding, setAdding] = useState(false);
  const [place, setPlace] = useState<StepPlace | null>(null);
  const [recapture, setRecapture] = useState<{ step: SessionStep | null; total: number } | null>(null);
  const [asking, setAsking] = useState<number | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  // The highest seq whose picture has shown in the top card.
  const [shownSeq, setShownSeq] = useState(-1);
  const deleting = useRef(new Set<number>());
  const single = useRef(false);
  const recaptureAsked = useRef(0);

  // The session's list, with the steps heard since it was read that it does
  // not hold yet: matched by seq, not by place.
  const takeList = (list: readonly SessionStep[]) =>
    setSteps((mine) => {
      const last = list.length > 0 ? list[list.length - 1].seq : -1;
      return [...list, ...mine.filter((s) => s.seq > last && !list.some((l) => l.seq === s.seq))];
    });
  const counted = useRef(0);
  counted.current = steps.length;

  const apply = (view: WholeSessionView) => {
    const isRecording = phaseOf(view) === SessionPhase.recording;
    setPaused(pausedIn(view));
    setRecording(isRecording);
    setAdding(view.adding === true);
    setPlace(view.place ?? null);
    const wasSingle = single.current;
    single.current = singleStepMode(view);
    if (single.current || stepCountOf(view) === 0) {
      setSteps([]);
      deleting.current.clear();
    } else if (!wasSingle && stepCountOf(view) !== counted.current && deleting.current.size === 0) {
      // The session dropped or merged a step the page still shows, or holds
      // one it missed: its own list is the count the bar shows too.
      whileAlive(alive, sessionSteps() as Promise<SessionStep[]>, takeList).catch(() => {});
    }
    if (!isRecording) setAsking(null);
    const asked = ++recaptureAsked.current;
    if (view.recapturing !== null && view.recapturing !== undefined) {
      const seq = view.recapturing;
      whileAlive(alive, sessionSteps() as Promise<SessionStep[]>, (list) => {
        if (asked !== recaptureAsked.current) return;
        setRecapture({ step: list.find((s) => s.seq === seq) ?? null, total: list.length });
      }).catch(() => {});
    } else {
      setRecapture(null);
    }
  };

  useEffect(() => {
    setPageTitle(page_word("native.stepsWindow"));
    // A view with steps reads the list in `apply`.
    whileAlive(alive, sessionState() as Promise<unknown> as Promise<WholeSessionView>, apply).catch(() => {});
  }, []);

  useSubscription(() => onState((v) => alive.current && apply(v as unknown as WholeSessionView)));
  useSubscription(() =>
    onStep((payload) => {
      const step = (payload as StepEvent | null)?.step;
      if (!alive.current || !step || single.current || deleting.current.has(step.seq)) return;
      setSteps((list) => {
        const at = list.findIndex((s) => s.seq === step.seq);
        if (at < 0) return [...list, step];
        const next = list.slice();
        next[at] = step;
        return next;
      });
    }),
  );
  useSubscription(() => onStepsPanel((open) => alive.current && open === false && setAsking(null)));

  const newest = steps.length > 0 ? steps[steps.length - 1] : null;
  // Off screen there is no picture to wait for: a new step joins the pile at once.
  const pending = onScreen && newest !== null && newest.seq > shownSeq ? newest : null;

  // A picture that does not load in time must not hold its step back.
  useEffect(() => {
    if (pending === null) return;
    const seq = pending.seq;
    const timer = setTimeout(() => setShownSeq((s) => Math.max(s, seq)), PENDING_MS);
    return () => clearTimeout(timer);
  }, [pending?.seq]);

  // The question goes when its step does.
  useEffect(() => {
    if (asking !== null && !steps.some((s) => s.seq === asking)) setAsking(null);
  }, [steps, asking]);

  useEffect(() => {
    if (asking === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setAsking(null);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [asking]);

  const confirmDelete = () => {
    const seq = asking;
    if (seq === null || deleteBusy) return;
    deleting.current.add(seq);
    setDeleteBusy(true);
    (removeStepWhileRecording(seq) as Promise<SessionStep[]>)
      .then(
        (answered) => {
          if (!alive.current) return;
          setSteps((mine) => afterDelete(answered, mine, seq));
          setAsking(null);
        },
        () => deleting.current.delete(seq),
      )
      .finally(() => alive.current && setDeleteBusy(false));
  };

  if (adding && place) {
    return (
      <div class="qm-flyout">
        <Header text={page_word("panels.recordingStep", { number: place.number, total: place.total })} />
        <div class="qm-flyout__pile qm-flyout__pile--empty">
          <EmptyState icon={<icons.image />} title={page_word("panels.addTitle")} hint={page_word("panels.addHint")} />
        </div>
        <footer class="qm-flyout__foot">
          <Cancel />
        </footer>
      </div>
    );
  }

  if (recapture !== null) {
    const step = recapture.step;
    const number = place?.number ?? (step ? step.index + 1 : 1);
    const total = place?.total ?? recapture.total;
    const description = step ? step.descriptionOverride || step.description : null;
    return (
      <div class="qm-flyout">
        <Header text={page_word("panels.recapturing", { number, total })} />
        {step && (
          <div class="qm-flyout__card qm-flyout__card--still" style={{ aspectRatio: `${step.frame.pixelWidth} / ${step.frame.pixelHeight}` }}>
            <img src={step.frame.url} alt={page_word("panels.capturedAlt")} />
          </div>
        )}
        {step && <p class="qm-flyout__title">{stepName(step)}</p>}
        <p class="qm-flyout__hint">
          {description ? `${description} ` : ""}
          {page_word("panels.recaptureHint")}
        </p>
        <footer class="qm-flyout__foot">
          <Cancel />
        </footer>
      </div>
    );
  }

  // The cards are a list's width, so they show the list's small picture: the
  // whole frames loaded for each new step (once for each card it moved
  // through) stayed with the page long after their cards had gone.
  const pile = steps.filter((s) => s.seq <= shownSeq || pending === null).slice(-PILE).reverse();
  const top = pending ?? pile[0] ?? null;
  const ratio = top ? `${top.frame.pixelWidth} / ${top.frame.pixelHeight}` : undefined;
  const askedStep = asking === null ? null : (steps.find((s) => s.seq === asking) ?? null);

  return (
    <div class="qm-flyout">
      <header class="qm-flyout__count">{stepsText(steps.length)}</header>
      {newest === null ? (
        <div class="qm-flyout__pile qm-flyout__pile--empty">
          <EmptyState
            icon={<icons.images />}
            title={page_word("panels.noStepsTitle")}
            hint={page_word(paused ? "panels.noStepsPaused" : "panels.noStepsHint")}
          />
        </div>
      ) : (
        <div class="qm-flyout__pile" style={{ aspectRatio: ratio }}>
          {pile.map((step, depth) => {
            const picture = onScreen && <img src={listPicture(step.frame.url)} alt={page_word("review.screenAlt", { number: step.index + 1 })} />;
            return depth === 0 && pending === null ? (
              <button
                type="button"
                key={step.seq}
                class="qm-flyout__card"
                data-depth={depth}
                data-seq={step.seq}
                aria-label={page_word("review.openStep", { number: step.index + 1, review: REVIEW })}
                onClick={() => openReview(step.index).catch(() => {})}
              >
                {picture}
              </button>
            ) : (
              <div key={step.seq} class="qm-flyout__card" data-depth={depth + (pending ? 1 : 0)} data-seq={step.seq} aria-hidden="true">
                {picture}
              </div>
            );
          })}
          {pending && (
            <div key={`pending-${pending.seq}`} class="qm-flyout__card qm-flyout__card--pending" data-seq={pending.seq} data-pending="" aria-hidden="true">
              <img src={listPicture(pending.frame.url)} alt="" onLoad={() => setShownSeq((s) => Math.max(s, pending.seq))} />
            </div>
          )}
        </div>
      )}
      {newest && (
        <div class="qm-flyout__about">
          <p class="qm-flyout__title">{stepName(newest)}</p>
          <p class="qm-flyout__place">{stepPlace(newest)}</p>
        </div>
      )}
      {askedStep ? (
        <div class="qm-flyout__ask" role="alertdialog" aria-label={page_word("panels.deleteAsk")}>
          <p>{page_word("panels.deleteAsk")}</p>
          <p class="qm-flyout__hint">{page_word("panels.askedStep", { number: askedStep.index + 1, title: stepName(askedStep) })}</p>
          <div class="qm-flyout__foot">
            <button type="button" class="qm-btn qm-btn--secondary qm-btn--sm" onClick={() => setAsking(null)}>
              {page_word("common.cancel")}
            </button>
            <button type="button" class="qm-btn qm-btn--danger qm-btn--sm" disabled={deleteBusy} onClick={confirmDelete}>
              {page_word("common.delete")}
            </button>
          </div>
        </div>
      ) : (
        <footer class="qm-flyout__foot">
          <button
            type="button"
            class="qm-btn qm-btn--secondary qm-btn--sm"
            disabled={newest === null}
            onClick={() => newest && openReview(newest.index).catch(() => {})}
          >
            {page_word("panels.openIn", { review: REVIEW })}
          </button>
          <button
            type="button"
            class="qm-btn qm-btn--quiet qm-btn--sm"
            aria-label={newest ? page_word("panels.deleteStep", { number: newest.index + 1 }) : page_word("panels.deleteStepPlain")}
            title={page_word("panels.deleteStepPlain")}
            disabled={!recording || newest === null}
            onClick={() => newest && setAsking(newest.seq)}
          >
            <icons.trash2 />
          </button>
        </footer>
      )}
    </div>
  );
}

startPage("flyout", <Flyout />);
