// The recording bar: the countdown, whether capture is live, paused or
// waiting, the step count, and four buttons. It keeps nothing the engine
// does not also keep, except the discard arming and a count that steps
// raise ahead of the state event.

import "./overlay.css";

import { useEffect, useRef, useState } from "preact/hooks";

import { useAlive, useSubscription, whileAlive } from "../bridge/component";
import {
  SessionPhase,
  discardSession,
  onCountdown,
  onDropped,
  onState,
  onStep,
  onStepsPanel,
  pauseSession,
  resumeSession,
  sessionState,
  setPageTitle,
  setStepsOpen,
  stepsOpen,
  stopSession,
} from "../commands/recorder";
import { Spinner, icons, lowerFirst, useArmed } from "../kit";
import { prefersMotion } from "../kit/motion";
import { startPage } from "../shared/start";
import {
  type StepEvent,
  type WholeSessionView,
  type LossFields,
  droppedByOf,
  droppedClicksOf,
  finishingOf,
  lossLine,
  lostClicksText,
  pausedIn,
  phaseOf,
  singleStepMode,
  stepCountOf,
  stepsText,
} from "../shared/recording";
import { page_counted_word, page_word } from "../words";

const TICK_MS = 100;

export interface Tally {
  taken: number;
  gone: number;
}

// While recording the tally only grows, so a view that lags behind the
// step events never lowers the count.
export function nextTally(previous: Tally, view: WholeSessionView): Tally {
  const phase = phaseOf(view);
  if (phase === SessionPhase.idle) return { taken: 0, gone: 0 };
  const removed = view.removedWhileRecording ?? 0;
  const c = stepCountOf(view) + removed;
  if (phase === SessionPhase.recording) {
    return { taken: Math.max(previous.taken, c), gone: Math.max(previous.gone, removed) };
  }
  return { taken: c, gone: removed };
}

// Each reason's count at least as high as the other's.
function raisedCounts(a: Record<string, number>, b: Record<string, number>): Record<string, number> {
  const out = { ...a };
  for (const [reason, n] of Object.entries(b)) out[reason] = Math.max(out[reason] ?? 0, n);
  return out;
}

function statusLabel(view: WholeSessionView | null, count: number): string {
  if (singleStepMode(view) && view?.place) return page_word("panels.stepPlace", { number: view.place.number });
  const text = stepsText(count);
  if (pausedIn(view)) return page_word("panels.pausedSteps", { steps: lowerFirst(text) });
  if (view?.waitingForMacos) return `${page_word("tray.waitingLine")}, ${lowerFirst(text)}`;
  return text;
}

// The live dot dims and comes back in three shades, one change every
// 400 ms, driven by a timer rather than a CSS animation: a running
// animation keeps the web view's frame clock ticking between its steps,
// and every drawing of the bar costs the web process and the program
// their share of an idle recording's processor time.
export const LIVE_SHADES = [1, 0.725, 0.45, 0.725] as const;
export const LIVE_SHADE_MS = 400;

function LiveDot() {
  const [shade, setShade] = useState(0);
  useEffect(() => {
    if (!prefersMotion()) return;
    const timer = setInterval(() => setShade((s) => (s + 1) % LIVE_SHADES.length), LIVE_SHADE_MS);
    return () => clearInterval(timer);
  }, []);
  return <span class="qm-bar__dot qm-bar__dot--live" style={{ opacity: LIVE_SHADES[shade] }} aria-hidden="true" />;
}

export function Overlay() {
  const alive = useAlive();
  const [view, setView] = useState<WholeSessionView | null>(null);
  const [tally, setTally] = useState<Tally>({ taken: 0, gone: 0 });
  // Clicks that could not be recorded: the view's count, raised ahead of it
  // by the drop and step events.
  const [dropped, setDropped] = useState(0);
  // And why, by reason: the view's counts, raised by the drop events'.
  const [droppedBy, setDroppedBy] = useState<Record<string, number>>({});
  const single = useRef(false);
  const [flyoutOpen, setFlyoutOpen] = useState(false);
  const [deadline, setDeadline] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const inFlight = useRef(false);
  const discard = useArmed();

  const take = (next: WholeSessionView) => {
    single.current = singleStepMode(next);
    setView(next);
    if (phaseOf(next) !== SessionPhase.recording) discard.disarm();
    setTally((previous) => nextTally(previous, next));
    const counted = droppedClicksOf(next);
    const recordingNow = phaseOf(next) === SessionPhase.recording;
    setDropped((previous) => (recordingNow ? Math.max(previous, counted) : counted));
    setDroppedBy((previous) => (recordingNow ? raisedCounts(previous, droppedByOf(next)) : droppedByOf(next)));
  };
  const raiseDropped = (payload: unknown) => {
    const count = (payload as { droppedClicks?: unknown } | null)?.droppedClicks;
    if (alive.current && typeof count === "number") setDropped((previous) => Math.max(previous, count));
    if (alive.current) setDroppedBy((previous) => raisedCounts(previous, droppedByOf(payload as LossFields)));
  };

  useEffect(() => {
    setPageTitle(page_word("native.recordingWindow"));
    whileAlive(alive, sessionState() as Promise<unknown> as Promise<WholeSessionView>, take)
      .catch(() => {})
      .then(() => whileAlive(alive, stepsOpen(), (open) => setFlyoutOpen(open === true)))
      .catch(() => {});
  }, []);

  useSubscription(() => onState((v) => alive.current && take(v as unknown as WholeSessionView)));
  useSubscription(() =>
    onStep((payload) => {
      const seq = (payload as StepEvent | null)?.step?.seq;
      raiseDropped(payload);
      if (!alive.current || single.current || typeof seq !== "number") return;
      setTally((t) => (t.taken >= seq + 1 ? t : { ...t, taken: seq + 1 }));
    }),
  );
  useSubscription(() =>
    onCountdown((ms) => {
      if (!alive.current) return;
      const at = Date.now();
      setNow(at);
      setDeadline(at + (typeof ms === "number" ? ms : 0));
      discard.disarm();
    }),
  );
  useSubscription(() => onStepsPanel((open) => alive.current && setFlyoutOpen(open === true)));
  useSubscription(() => onDropped(raiseDropped));

  useEffect(() => {
    if (deadline === null) return;
    const timer = setInterval(() => {
      const at = Date.now();
      setNow(at);
      if (at >= deadline) setDeadline(null);
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [deadline]);

  const left = deadline === null ? 0 : deadline - now;
  const counting = left > 0;
  const phase = phaseOf(view);
  const recording = phase === SessionPhase.recording;
  const paused = pausedIn(view);
  const singleNow = singleStepMode(view);
  const waiting = view?.waitingForMacos === true && !paused;
  const count = tally.taken - tally.gone;
  // Finished by the user, the clicks made before become steps first.
  const finishing = recording ? finishingOf(view) : null;
  const lossView = { ...(view ?? {}), droppedBy };

  // One of finish, pause, resume and discard at a time; a failure changes nothing.
  const run = (command: () => Promise<unknown>, use: (answer: unknown) => void) => {
    if (inFlight.current) return;
    inFlight.current = true;
    command()
      .then(
        (answer) => alive.current && use(answer),
        () => {},
      )
      .finally(() => {
        inFlight.current = false;
      });
  };
  const takeAnswer = (answer: unknown) => answer && take(answer as WholeSessionView);

  const onFinish = () => run(stopSession, takeAnswer);
  const onPause = () => run(paused ? resumeSession : pauseSession, takeAnswer);
  const onSteps = () => {
    setStepsOpen(!flyoutOpen).then(
      (open) => alive.current && setFlyoutOpen(open === true),
      () => {},
    );
  };
  const onDiscard = () => {
    // A finish still waiting for its steps gives way to a discard.
    if (inFlight.current && !finishing) return;
    if (!discard.press()) return;
    const use = (answer: unknown) => {
      const session = (answer as { session?: WholeSessionView } | null)?.session;
      if (session) take(session);
    };
    if (finishing) discardSession().then((answer) => alive.current && use(answer), () => {});
    else run(discardSession, use);
  };

  let status;
  if (counting) {
    const seconds = Math.max(0, Math.ceil(left / 1000));
    status = (
      <span class="qm-bar__countdown" role="timer" aria-label={page_word("panels.startsIn", { seconds })}>
        {seconds}
      </span>
    );
  } else if (finishing) {
    const label = page_counted_word("tray.finishing", finishing.left);
    const done = finishing.total - finishing.left;
    const lost = lostClicksText(dropped, lossView);
    status = (
      <span
        class="qm-bar__status qm-bar__finishing"
        role="progressbar"
        aria-label={lost ? `${label}. ${lost}` : label}
        aria-valuemin={0}
        aria-valuemax={finishing.total}
        aria-valuenow={done}
        title={label}
      >
        <Spinner class="qm-bar__waiting" />
        <span class="qm-bar__number" aria-hidden="true">
          {finishing.left}
        </span>
        <span class="qm-bar__progress" aria-hidden="true">
          <span class="qm-bar__progress-done" style={{ width: `${Math.round((100 * done) / finishing.total)}%` }} />
        </span>
      </span>
    );
  } else {
    const number = singleNow && view?.place ? view.place.number : count;
    const live = recording && !paused && !waiting;
    const loss = lossLine(lossView, dropped);
    const lost = recording ? lostClicksText(dropped, lossView) : null;
    status = (
      <span class="qm-bar__status" role="status" aria-label={loss ? `${statusLabel(view, count)}. ${loss}` : statusLabel(view, count)}>
        {waiting ? (
          <Spinner class="qm-bar__waiting" />
        ) : (
          live ? <LiveDot /> : <span class="qm-bar__dot" aria-hidden="true" />
        )}
        <span class="qm-bar__number" aria-hidden="true">
          {number}
        </span>
        {lost && (
          <span class="qm-bar__lost" title={lost} aria-hidden="true">
            <icons.triangleAlert />
            {dropped}
          </span>
        )}
      </span>
    );
  }

  const finishWord = page_word("tray.finish");
  const pauseWord = page_word(paused ? "tray.resume" : "tray.pause");
  const stepsWord = page_word(flyoutOpen ? "tray.hideSteps" : "tray.showSteps");
  const discardWord = page_word(discard.armed ? "recording.discardArmed" : "tray.discard");
  const liveControls = !counting && recording && !singleNow && !finishing;
  return (
    <div class="qm-bar" data-phase={phase}>
      <div class="qm-bar__head">{status}</div>
      <button type="button" class="qm-bar__button qm-bar__button--finish" aria-label={finishWord} title={finishWord} disabled={counting || finishing !== null} onClick={onFinish}>
        <icons.square />
      </button>
      <button type="button" class="qm-bar__button" aria-label={pauseWord} title={pauseWord} disabled={!liveControls} onClick={onPause}>
        {paused ? <icons.play /> : <icons.pause />}
      </button>
      <button
        type="button"
        class="qm-bar__button"
        aria-label={stepsWord}
        title={stepsWord}
        aria-pressed={flyoutOpen}
        disabled={!liveControls}
        onClick={onSteps}
      >
        <icons.layers />
      </button>
      <button
        type="button"
        class={discard.armed ? "qm-bar__button qm-bar__button--armed" : "qm-bar__button"}
        aria-label={discardWord}
        title={discardWord}
        disabled={counting || singleNow}
        onClick={onDiscard}
      >
        <icons.trash2 />
      </button>
    </div>
  );
}

startPage("overlay", <Overlay />);
