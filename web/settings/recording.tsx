// The recording section: the two shortcuts taken from the keyboard, the
// recording bar, shortcut steps, full-resolution pictures and the apps that
// are never recorded.

import { Fragment } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";

import { setFullResolution } from "../commands/app";
import {
  ShortcutRefusal,
  type Which,
  capturingShortcut,
  chooseNeverRecordedApps,
  openShortcutStepsPane,
  parseAppListRefusal,
  parseShortcutRefusal,
  recordAppAgain,
  setRailShown,
  setShortcut,
  setShortcutSteps,
} from "../commands/recorder";
import { Button, Section, icons } from "../kit";
import { page_word } from "../words";
import { type Modifier, captureKey, keyCaps, keysJoin, modifierCaps, modifierName } from "../shared/shortcut-keys";
import { type Groups } from "./groups";
import { Row, SwitchRow, useWrite } from "./rows";

interface ShortcutState {
  keys: string;
  registered: boolean;
}
type ShortcutStates = Record<Which, ShortcutState>;

function needsAModifierWords(): string {
  return page_word("settings.needsAModifier", { ctrl: modifierName("Ctrl"), alt: modifierName("Alt"), cmd: modifierName("Cmd") });
}

function refusalWords(rejection: unknown): string {
  switch (parseShortcutRefusal(rejection)) {
    case ShortcutRefusal.needsAModifier:
      return needsAModifierWords();
    case ShortcutRefusal.theOtherOne:
      return page_word("settings.theOtherOne");
    case ShortcutRefusal.taken:
      return page_word("settings.shortcutTaken");
    default:
      // Any other failure, too, is shown as keys that cannot be a shortcut.
      return page_word("settings.notAShortcut");
  }
}

export function KeyCaps({ caps }: { caps: readonly string[] }) {
  const join = keysJoin();
  return (
    <span class="qm-settings__keys">
      {caps.map((cap, i) => (
        <Fragment key={i}>
          {i > 0 && join.trim() !== "" && <span class="qm-settings__join">{join.trim()}</span>}
          <kbd class="qm-keycap">{cap}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

function ShortcutRow({ which, label, states, onAnswer }: { which: Which; label: string; states: ShortcutStates; onAnswer: (s: ShortcutStates) => void }) {
  const state = states[which];
  const [capturing, setCapturing] = useState(false);
  const [held, setHeld] = useState<Modifier[]>([]);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const capturingNow = useRef(false);
  const id = useId();

  const end = () => {
    if (!capturingNow.current) return;
    capturingNow.current = false;
    setCapturing(false);
    setHeld([]);
    capturingShortcut(false).catch(() => {});
  };
  const start = () => {
    if (capturingNow.current || busy) return;
    capturingNow.current = true;
    setCapturing(true);
    setHeld([]);
    setProblem(null);
    capturingShortcut(true).catch(() => {});
  };

  // Leaving the section, or the window going away, ends the capture.
  useEffect(() => {
    const onHidden = () => {
      if (document.visibilityState === "hidden") end();
    };
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      document.removeEventListener("visibilitychange", onHidden);
      end();
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (!capturingNow.current) return;
    // Tab moves on as always; the blur ends the capture.
    if (e.key === "Tab") return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === "Escape") {
      end();
      return;
    }
    const got = captureKey(e);
    if (got.kind === "held") {
      setHeld(got.held);
      setProblem(null);
      return;
    }
    if (got.kind === "bare") {
      setHeld([]);
      setProblem(needsAModifierWords());
      return;
    }
    if (got.kind === "other") {
      setHeld([]);
      setProblem(page_word("settings.notAShortcut"));
      return;
    }
    end();
    setBusy(true);
    setShortcut(which, got.keys).then(
      (answer) => {
        setBusy(false);
        onAnswer(answer as ShortcutStates);
      },
      (rejection) => {
        setBusy(false);
        setProblem(refusalWords(rejection));
      },
    );
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (!capturingNow.current) return;
    const still = held.filter((m) => {
      if (m === "Ctrl") return e.ctrlKey && e.key !== "Control";
      if (m === "Alt") return e.altKey && e.key !== "Alt";
      if (m === "Shift") return e.shiftKey && e.key !== "Shift";
      return e.metaKey && e.key !== "Meta";
    });
    setHeld(still);
  };

  const shown = capturing ? (held.length > 0 ? <KeyCaps caps={modifierCaps(held)} /> : <span class="qm-settings__press">{page_word("settings.pressKeys")}</span>) : <KeyCaps caps={keyCaps(state.keys)} />;
  const warning = !state.registered && !problem ? page_word("settings.shortcutTaken") : null;
  return (
    <Row
      icon={which === "record" ? <icons.record /> : <icons.pause />}
      label={label}
      labelId={id}
      problem={problem}
      lines={warning && <span class="qm-setting__sub qm-setting__sub--warning">{warning}</span>}
    >
      <button
        type="button"
        class={capturing ? "qm-field qm-settings__shortcut qm-settings__shortcut--capturing" : "qm-field qm-settings__shortcut"}
        aria-labelledby={id}
        aria-pressed={capturing}
        disabled={busy}
        onClick={start}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onBlur={end}
      >
        {shown}
      </button>
    </Row>
  );
}

interface ShortcutSteps {
  on: boolean;
  granted: boolean;
}

interface ListedApp {
  bundle: string;
  name: string;
  icon: string | null;
}

function NeverRecordedGroup({ groups }: { groups: Groups }) {
  const group = groups.state.neverRecorded;
  const apps = ((group.value as { apps?: ListedApp[] } | null)?.apps ?? []) as ListedApp[];
  const { busy, problem, run } = useWrite();
  const [unread, setUnread] = useState(false);
  const change = (write: () => Promise<unknown>) =>
    run(
      () => {
        setUnread(false);
        return write();
      },
      (answer) => groups.set("neverRecorded", answer),
      (why) => {
        if (parseAppListRefusal(why) !== "unread") return false;
        setUnread(true);
        return true;
      },
    );
  const unreadLine = unread || group.refusal === "unread";
  return (
    <Section title={page_word("settings.neverRecorded")}>
      <Row
        icon={<icons.eyeOff />}
        label={page_word("settings.neverRecorded")}
        hint={page_word("settings.neverRecordedHint")}
        problem={problem ?? (unreadLine ? page_word("settings.neverRecordedUnread") : null)}
        lines={apps.length === 0 && <span class="qm-setting__sub">{page_word("settings.neverRecordedNone")}</span>}
      >
        <Button size="xs" disabled={busy} onClick={() => change(() => chooseNeverRecordedApps())}>
          <icons.plus />
          {page_word("settings.addApp")}
        </Button>
      </Row>
      {apps.map((app) => (
        <Row
          key={app.bundle}
          icon={app.icon === null ? <icons.appWindowMac /> : <img class="qm-settings__app-icon" src={app.icon} alt="" />}
          label={app.name}
        >
          <Button size="xs" label={`${page_word("settings.removeApp")}: ${app.name}`} disabled={busy} onClick={() => change(() => recordAppAgain(app.bundle))}>
            {page_word("settings.removeApp")}
          </Button>
        </Row>
      ))}
    </Section>
  );
}

export function RecordingSection({ groups }: { groups: Groups }) {
  const s = groups.state;
  const states = s.shortcuts.value as ShortcutStates | null;
  const steps = s.shortcutSteps.value as ShortcutSteps | null;
  return (
    <>
      {s.shortcuts.shown && states && (
        <Section title={page_word("settings.sectionRecording")}>
          <ShortcutRow which="record" label={page_word("settings.recordShortcut")} states={states} onAnswer={(a) => groups.set("shortcuts", a)} />
          <ShortcutRow which="pause" label={page_word("settings.pauseShortcut")} states={states} onAnswer={(a) => groups.set("shortcuts", a)} />
        </Section>
      )}
      {(s.rail.shown || s.shortcutSteps.shown || s.fullResolution.shown) && (
        <Section title={s.shortcuts.shown ? page_word("settings.whileRecording") : page_word("settings.sectionRecording")}>
          {s.rail.shown && (
            <SwitchRow
              icon={<icons.layers />}
              label={page_word("settings.recordingBar")}
              on={s.rail.value === true}
              write={setRailShown}
              onAnswer={(_, asked) => groups.set("rail", asked)}
            />
          )}
          {s.shortcutSteps.shown && steps && (
            <SwitchRow
              icon={<icons.keyRound />}
              label={page_word("settings.shortcutSteps")}
              on={steps.on === true}
              write={setShortcutSteps}
              onAnswer={(answer) => groups.set("shortcutSteps", answer)}
              lines={
                steps.granted === false && (
                  <span class="qm-setting__sub qm-setting__sub--warning">
                    {page_word("settings.shortcutStepsNotAllowed")}{" "}
                    <button type="button" class="qm-settings__link" onClick={() => openShortcutStepsPane().catch(() => {})}>
                      {page_word("settings.allowShortcutSteps")}
                    </button>
                  </span>
                )
              }
            />
          )}
          {s.fullResolution.shown && (
            <SwitchRow
              icon={<icons.image />}
              label={page_word("settings.fullResolution")}
              hint={page_word("settings.fullResolutionHint")}
              on={s.fullResolution.value === true}
              write={setFullResolution}
              onAnswer={(answer) => groups.set("fullResolution", answer)}
            />
          )}
        </Section>
      )}
      {s.neverRecorded.shown && <NeverRecordedGroup groups={groups} />}
    </>
  );
}
