// The Home panel the tray icon toggles: a Record tab that starts and
// finishes recordings, chooses what to record and reopens the last one, a
// Journeys tab, and a footer to the library, the appearance and Settings.

import "./home.css";

import { type ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { openLibrary } from "../commands/app";
import { useAlive, useSubscription, whileAlive } from "../bridge/component";
import {
  GrantKind,
  RestartRefusal,
  SessionPhase,
  cancelAttempt,
  captureReadiness,
  currentTarget,
  discardSession,
  hideHome,
  onChooseTarget,
  onStartAnswered,
  onState,
  onStep,
  onTarget,
  openPrivacyPane,
  openReview,
  openSettings,
  openSetup,
  quitApp,
  restartApp,
  sessionState,
  sessionSteps,
  setAppAppearance,
  settingsUnreadable,
  startSession,
  stopSession,
  type TargetKind,
} from "../commands/recorder";
import { parserOf } from "../bridge";
import { icons, lowerFirst, useArmed } from "../kit";
import { wordMarkFor } from "../shared/pictures";
import {
  type SessionStep,
  type StepEvent,
  type WholeSessionView,
  errorText,
  finishingOf,
  lossLine,
  pausedIn,
  phaseOf,
  stepCountOf,
  stepsText,
} from "../shared/recording";
import { startPage } from "../shared/start";
import { useDarkTheme } from "../shared/theme";
import { useTrayShown } from "../shared/tray";
import { page_counted_word, page_word } from "../words";
import { Chooser, useChooser } from "./chooser";
import { JourneysTab } from "./journeys";
import { CHOOSING_FACES, type Face, type Readiness, type Target, ageText, faceLabel, faceOf, targetLine } from "./faces";

const AGE_REFRESH_MS = 30_000;
const parseRestartRefusal = parserOf(RestartRefusal);

type StartAnswer =
  | { outcome: "started"; session: WholeSessionView }
  | { outcome: "notReady"; readiness: Readiness }
  | { outcome: "refused"; message: string };

const TARGET_ICON_SIZE = 20;
const TARGET_ICONS: Record<TargetKind, () => ComponentChildren> = {
  screen: () => <icons.monitor size={TARGET_ICON_SIZE} />,
  app: () => <icons.layoutGrid size={TARGET_ICON_SIZE} />,
  window: () => <icons.appWindowMac size={TARGET_ICON_SIZE} />,
};

// Two commands in turn, the second whatever came of the first.
function inTurn(first: () => Promise<unknown>, second: () => Promise<unknown>): Promise<unknown> {
  return first()
    .catch(() => {})
    .then(second);
}

// The newest capture among the steps: moved or merged in review, the step
// listed last need not be the one recorded last.
const lastCapturedAt = (steps: readonly SessionStep[]): number | null =>
  steps.reduce<number | null>((newest, step) => {
    const at = step.capturedAtMs;
    return typeof at === "number" && (newest === null || at > newest) ? at : newest;
  }, null);

export function RecordTab({ onWaiting }: { onWaiting: () => void }) {
  const alive = useAlive();
  const [view, setView] = useState<WholeSessionView | null>(null);
  const [readiness, setReadiness] = useState<Readiness | null>(null);
  const [target, setTarget] = useState<Target | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [lastStepAt, setLastStepAt] = useState<number | null>(null);
  const [eventCount, setEventCount] = useState(0);
  const [waitingTitle, setWaitingTitle] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const busy = useRef(false);
  const again = useArmed();
  const targetRef = useRef<Target | null>(null);
  targetRef.current = target;
  const targetButton = useRef<HTMLButtonElement>(null);

  const chooser = useChooser({
    target: () => targetRef.current,
    alive,
    picked: (picked) => {
      setTarget(picked);
      setNote(null);
      targetButton.current?.focus();
    },
    switched: (switched) => setTarget(switched),
  });

  const readReadiness = () => whileAlive(alive, captureReadiness() as Promise<Readiness>, setReadiness).catch(() => {});
  const readTarget = () => whileAlive(alive, currentTarget() as Promise<Target>, setTarget).catch(() => {});
  const readAgain = () => {
    readReadiness();
    readTarget();
  };

  const takeStart = (answer: StartAnswer) => {
    if (answer.outcome === "started") setView(answer.session);
    else if (answer.outcome === "notReady") {
      setReadiness(answer.readiness);
      setNote(null);
    } else if (answer.outcome === "refused") setNote(answer.message);
  };

  useEffect(() => {
    readAgain();
    // Said where the user looks first; the next note takes its place.
    whileAlive(alive, settingsUnreadable(), (unreadable) => {
      if (unreadable === true) setNote((n) => n ?? page_word("settings.unreadable"));
    }).catch(() => {});
    whileAlive(alive, sessionState() as Promise<unknown> as Promise<WholeSessionView>, (v) => {
      setView(v);
      if (phaseOf(v) === SessionPhase.stopped && stepCountOf(v) > 0) {
        whileAlive(alive, sessionSteps() as Promise<SessionStep[]>, (steps) => setLastStepAt(lastCapturedAt(steps))).catch(() => {});
      }
    }).catch(() => {});
  }, []);

  useSubscription(() =>
    onStep((payload) => {
      const step = (payload as StepEvent | null)?.step;
      if (!alive.current || !step) return;
      const at = step.capturedAtMs;
      if (typeof at === "number") setLastStepAt((newest) => (newest === null || at > newest ? at : newest));
      setEventCount((c) => Math.max(c, step.index + 1));
    }),
  );
  useSubscription(() =>
    onState((payload) => {
      if (!alive.current) return;
      const v = payload as unknown as WholeSessionView;
      again.disarm();
      setView(v);
      const recording = phaseOf(v) === SessionPhase.recording;
      setEventCount(recording ? stepCountOf(v) : 0);
      if (recording || v.armed) setNote(null);
      readAgain();
    }),
  );
  useSubscription(() => onTarget(() => alive.current && readTarget()));
  useSubscription(() => onChooseTarget((side) => alive.current && chooser.open(side as TargetKind)));
  useSubscription(() =>
    onStartAnswered((answer) => {
      if (!alive.current || !answer) return;
      const a = answer as StartAnswer;
      if (a.outcome === "refused") setNote((n) => (n === a.message ? n : a.message));
      else takeStart(a);
    }),
  );

  // Coming back reads afresh; going away puts the chooser and the arming away.
  useEffect(() => {
    const away = () => {
      chooser.close();
      again.disarm();
    };
    const onVisibility = () => (document.visibilityState === "visible" ? readAgain() : away());
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (chooser.state.open) {
        chooser.close();
        targetButton.current?.focus();
      } else {
        hideHome().catch(() => {});
      }
    };
    window.addEventListener("focus", readAgain);
    window.addEventListener("blur", away);
    document.addEventListener("visibilitychange", onVisibility);
    document.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("focus", readAgain);
      window.removeEventListener("blur", away);
      document.removeEventListener("visibilitychange", onVisibility);
      document.removeEventListener("keydown", onKey);
    };
  }, [chooser.state.open]);

  const phase = phaseOf(view);
  const stopped = phase === SessionPhase.stopped;
  const waiting = stopped && view?.armed === true && view.place !== null && view.place !== undefined;
  const recapturingSeq = waiting ? (view?.recapturing ?? null) : null;

  useEffect(() => {
    if (waiting) onWaiting();
  }, [waiting]);

  useEffect(() => {
    setWaitingTitle(null);
    if (recapturingSeq === null) return;
    whileAlive(alive, sessionSteps() as Promise<SessionStep[]>, (steps) => {
      const step = steps.find((s) => s.seq === recapturingSeq);
      setWaitingTitle(step ? step.nameOverride || step.title : null);
    }).catch(() => {});
  }, [recapturingSeq]);

  // A recording that ended by itself, or lost clicks, says so here too: many
  // desktops show no tray, where the same words would be.
  const loss = stopped ? lossLine(view) : null;
  const lastShown = (stopped && (stepCountOf(view) > 0 || loss !== null)) || (view?.damaged !== null && view?.damaged !== undefined);
  useEffect(() => {
    if (!lastShown) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), AGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, [lastShown]);

  const face: Face = faceOf(view, readiness);
  const count = Math.max(stepCountOf(view), eventCount);

  // One press operation at a time; a failure's text becomes the note.
  const runPress = (operation: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    operation()
      .catch((failure) => alive.current && setNote(errorText(failure)))
      .finally(() => {
        busy.current = false;
      });
  };

  const recordAgain = async () => {
    setNote(null);
    const ready = (await captureReadiness()) as Readiness;
    if (!alive.current) return;
    if (ready?.status !== "ready") {
      takeStart({ outcome: "notReady", readiness: ready });
      return;
    }
    const chosen = (await currentTarget()) as Target;
    if (!alive.current) return;
    setTarget(chosen);
    if (chosen?.unready) {
      setNote(chosen.unready);
      return;
    }
    const discarded = (await discardSession()) as { session: WholeSessionView; problem: string | null };
    if (!alive.current) return;
    if (discarded?.session) setView(discarded.session);
    if (discarded?.problem) {
      setNote(page_word("recording.discardProblem"));
      return;
    }
    const answer = (await startSession()) as StartAnswer;
    if (alive.current) takeStart(answer);
  };

  const press = () => {
    switch (face) {
      case "finish":
        return runPress(async () => {
          const v = (await stopSession()) as unknown as WholeSessionView;
          if (alive.current && v) setView(v);
        });
      case "allow":
        return runPress(() => inTurn(hideHome, () => openSetup("permissions")).then(() => {}));
      case "restart":
        return runPress(() =>
          restartApp().then(
            () => {},
            (refusal) => {
              if (!alive.current) return;
              setNote(
                parseRestartRefusal(refusal) === RestartRefusal.recordingUnderWay
                  ? page_word("setup.stopRecordingFirst")
                  : page_word("setup.restartFailed", { quit: page_word("setup.quit") }),
              );
            },
          ),
        );
      case "regrant":
        return runPress(() => inTurn(hideHome, () => openPrivacyPane(GrantKind.screenRecording, () => {})).then(() => {}));
      case "again":
        if (busy.current || !again.press()) return;
        return runPress(recordAgain);
      default:
        return runPress(async () => {
          const answer = (await startSession()) as StartAnswer;
          if (alive.current && answer) takeStart(answer);
        });
    }
  };

  let shownNote: string | null = note;
  const finishing = face === "finish" ? finishingOf(view) : null;
  // While recording, the clicks lost so far, as the bar counts them.
  const lostNow = face === "finish" ? lossLine(view) : null;
  if (finishing) {
    shownNote = page_counted_word("tray.finishing", finishing.left);
  } else if (face === "finish") {
    const text = stepsText(count);
    shownNote = pausedIn(view) ? page_word("panels.pausedSteps", { steps: lowerFirst(text) }) : text;
  } else if (face === "allow" || face === "regrant") shownNote = null;
  else if (face === "recapture") shownNote = page_word("recording.recaptureNote");
  else if (face === "add") shownNote = page_word("recording.recordStepNote");
  else if (face === "again" && again.armed) shownNote = page_word("recording.recordAgainArmed");

  const showTarget = CHOOSING_FACES.has(face) && target !== null && !target.screenOnly;
  const line = target ? targetLine(target) : "";

  return (
    <div class="qm-home__record">
      {waiting && view?.place && (
        <div class="qm-home__waiting">
          <p class="qm-home__waiting-title">
            {view.recapturing !== null && view.recapturing !== undefined
              ? page_word("panels.recapturing", { number: view.place.number, total: view.place.total })
              : page_word("panels.recordingStep", { number: view.place.number, total: view.place.total })}
          </p>
          {waitingTitle && <p class="qm-home__waiting-step">{waitingTitle}</p>}
          <button type="button" class="qm-btn qm-btn--secondary qm-btn--sm" onClick={() => cancelAttempt().catch(() => {})}>
            {page_word("common.cancel")}
          </button>
        </div>
      )}
      <button
        type="button"
        class={`qm-home__record-button qm-home__record-button--${face}${face === "again" && again.armed ? " qm-home__record-button--armed" : ""}`}
        data-face={face}
        onClick={press}
      >
        {face === "finish" ? <icons.square /> : <icons.record />}
        <span>{faceLabel(face, view, readiness)}</span>
      </button>
      {shownNote && (
        <p class="qm-home__note" role="status">
          {shownNote}
        </p>
      )}
      {lostNow && <p class="qm-home__note qm-home__loss">{lostNow}</p>}
      {showTarget && (
        <button
          type="button"
          class="qm-home__target"
          aria-label={`${page_word("recording.target")}: ${line}`}
          aria-expanded={chooser.state.open}
          ref={targetButton}
          onClick={() => (chooser.state.open ? chooser.close() : chooser.open())}
        >
          <span class="qm-home__target-preview">
            {target.icon ? <img class="qm-home__target-icon" src={target.icon} alt="" /> : TARGET_ICONS[target.kind]?.()}
          </span>
          <span class="qm-home__target-words">
            <span class="qm-home__target-label">{page_word("recording.target")}</span>
            <span class="qm-home__target-line">{line}</span>
          </span>
          <icons.chevronsUpDown class="qm-home__target-more" />
        </button>
      )}
      <Chooser control={chooser} />
      {lastShown && !chooser.state.open && (
        <button type="button" class="qm-home__last" onClick={() => inTurn(hideHome, () => openReview(0)).catch(() => {})}>
          <span class="qm-home__last-title">{page_word("panels.lastRecording")}</span>
          <span class="qm-home__last-about">
            {view?.damaged
              ? page_word("panels.unreadable")
              : lastStepAt === null
                ? stepsText(stepCountOf(view))
                : `${stepsText(stepCountOf(view))} · ${ageText(lastStepAt, now)}`}
          </span>
          {loss && !view?.damaged && <span class="qm-home__last-loss">{loss}</span>}
        </button>
      )}
    </div>
  );
}

type Tab = "record" | "journeys";
const TABS: readonly Tab[] = ["record", "journeys"];

// A keyboard user who brings the panel up starts inside it, not on the page
// as a whole, where Tab would first have to find the way in.
function useFocusInside(panel: { current: HTMLElement | null }) {
  useEffect(() => {
    const enter = () => {
      const focused = document.activeElement;
      if (focused && focused !== document.body && panel.current?.contains(focused)) return;
      const first = panel.current?.querySelector<HTMLElement>(".qm-home__record-button:not([hidden] *)");
      (first ?? panel.current?.querySelector<HTMLElement>("button:not([tabindex='-1'])"))?.focus();
    };
    const onVisibility = () => document.visibilityState === "visible" && enter();
    // The window may have taken the focus before the page was drawn: its
    // focus event is then long gone.
    if (document.hasFocus()) enter();
    window.addEventListener("focus", enter);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", enter);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
}

export function Home() {
  const dark = useDarkTheme();
  const [tab, setTab] = useState<Tab>("record");
  const tabButtons = useRef(new Map<Tab, HTMLButtonElement>());
  const panel = useRef<HTMLDivElement>(null);
  const withTray = useTrayShown();
  useFocusInside(panel);

  const onTabKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const next = TABS[(TABS.indexOf(tab) + (e.key === "ArrowRight" ? 1 : -1) + TABS.length) % TABS.length];
    setTab(next);
    tabButtons.current.get(next)?.focus();
  };

  const tabWord: Record<Tab, string> = { record: page_word("panels.recordTab"), journeys: page_word("panels.journeysTab") };
  const darkWord = page_word("settings.darkAppearance");
  const settingsWord = page_word("settings.title");
  const quitWord = page_word("tray.quit");
  return (
    <div class="qm-home" ref={panel}>
      <header class="qm-home__head">
        <img class="qm-home__mark" src={wordMarkFor(dark)} alt="" />
        <div class="qm-home__tabs" role="tablist" onKeyDown={onTabKey}>
          {TABS.map((t) => (
            <button
              type="button"
              key={t}
              role="tab"
              id={`home-tab-${t}`}
              aria-selected={t === tab}
              aria-controls={`home-pane-${t}`}
              tabIndex={t === tab ? 0 : -1}
              class={t === tab ? "qm-home__tab qm-home__tab--on" : "qm-home__tab"}
              ref={(b) => {
                if (b) tabButtons.current.set(t, b);
                else tabButtons.current.delete(t);
              }}
              onClick={() => setTab(t)}
            >
              {tabWord[t]}
            </button>
          ))}
        </div>
      </header>
      <main class="qm-home__body">
        {/* The Record tab stays mounted so its events keep arriving. */}
        <div id="home-pane-record" role="tabpanel" aria-labelledby="home-tab-record" hidden={tab !== "record"}>
          <RecordTab onWaiting={() => setTab("record")} />
        </div>
        <div id="home-pane-journeys" role="tabpanel" aria-labelledby="home-tab-journeys" hidden={tab !== "journeys"}>
          {tab === "journeys" && <JourneysTab />}
        </div>
      </main>
      {/* Without a tray host the tray's menu is out of reach: Home says so
          and offers its Quit. */}
      {!withTray && (
        <p class="qm-home__no-tray" role="note">
          {page_word("vorselHome.noTray")}
        </p>
      )}
      <footer class="qm-home__foot">
        <button type="button" class="qm-btn qm-btn--quiet qm-btn--sm" onClick={() => inTurn(openLibrary, hideHome).catch(() => {})}>
          <icons.library />
          <span>{page_word("vorselHome.library")}</span>
        </button>
        <span class="qm-home__foot-end">
          <button
            type="button"
            class="qm-btn qm-btn--quiet qm-btn--sm qm-btn--icon"
            role="switch"
            aria-checked={dark}
            aria-label={darkWord}
            title={darkWord}
            onClick={() => setAppAppearance(dark ? "light" : "dark").catch(() => {})}
          >
            {dark ? <icons.sun /> : <icons.moon />}
          </button>
          <button
            type="button"
            class="qm-btn qm-btn--quiet qm-btn--sm qm-btn--icon"
            aria-label={settingsWord}
            title={settingsWord}
            onClick={() => inTurn(hideHome, () => openSettings(null)).catch(() => {})}
          >
            <icons.settings />
          </button>
          {!withTray && (
            <button
              type="button"
              class="qm-btn qm-btn--quiet qm-btn--sm qm-btn--icon"
              aria-label={quitWord}
              title={quitWord}
              onClick={() => quitApp().catch(() => {})}
            >
              <icons.logOut />
            </button>
          )}
        </span>
      </footer>
    </div>
  );
}

startPage("home", <Home />);
