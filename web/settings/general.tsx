// The general section: language and its restart, appearance, open at
// login, the outline, crash reports and the software-update rows.

import { useId, useRef, useState } from "preact/hooks";

import { useSubscription } from "../bridge/component";
import {
  RestartRefusal,
  onAppearance,
  onUpdate,
  checkForUpdates,
  openAtLoginState,
  restartApp,
  setAppAppearance,
  setAppLanguage,
  setAutomaticUpdates,
  setCrashReports,
  setOpenAtLogin,
  setOutlineShown,
} from "../commands/recorder";
import { Button, Notice, Section, Spinner, icons } from "../kit";
import { PRODUCT_NAME, page_word } from "../words";
import { type Groups } from "./groups";
import { Row, SwitchRow, useWrite } from "./rows";

// Each language by its own name.
export const LANGUAGE_NAMES: Record<string, string> = {
  en: "English",
  de: "Deutsch",
  fr: "Français",
  es: "Español",
  it: "Italiano",
};

interface LanguageView {
  chosen: string;
  inUse: string;
  system: string;
  next: string;
}

function LanguageRow({ groups }: { groups: Groups }) {
  const view = groups.state.language.value as LanguageView | null;
  const { busy, problem, run } = useWrite();
  const [restartProblem, setRestartProblem] = useState<string | null>(null);
  const [restarting, setRestarting] = useState(false);
  const id = useId();
  if (!view) return null;
  const choose = (chosen: string) => {
    setRestartProblem(null);
    run(() => setAppLanguage(chosen), (answer) => groups.set("language", answer));
  };
  const restart = () => {
    setRestarting(true);
    setRestartProblem(null);
    // Success does not answer: the program is gone.
    restartApp().then(
      () => setRestarting(false),
      (why) => {
        setRestarting(false);
        setRestartProblem(page_word(why === RestartRefusal.recordingUnderWay ? "settings.restartRecording" : "settings.restartFailed"));
      },
    );
  };
  const nextName = LANGUAGE_NAMES[view.next] ?? view.next;
  return (
    <>
      <Row icon={<icons.languages />} label={page_word("settings.language")} labelId={id} problem={problem}>
        <select
          class="qm-field qm-field--row"
          aria-labelledby={id}
          value={view.chosen}
          disabled={busy}
          onChange={(e) => choose((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="system">{page_word("settings.languageSystem", { language: LANGUAGE_NAMES[view.system] ?? view.system })}</option>
          {Object.entries(LANGUAGE_NAMES).map(([code, name]) => (
            <option key={code} value={code}>
              {name}
            </option>
          ))}
        </select>
      </Row>
      {view.inUse !== view.next && (
        <div class="qm-settings__notice">
          <Notice
            tone="info"
            icon={<icons.rotateCcw />}
            action={
              <Button size="xs" variant="primary" disabled={restarting} onClick={restart}>
                {page_word("settings.restartNow")}
              </Button>
            }
          >
            {page_word("settings.languageNext", { language: nextName })}
            {restartProblem && <span class="qm-settings__problem" role="alert">{restartProblem}</span>}
          </Notice>
        </div>
      )}
    </>
  );
}

const APPEARANCES = [
  { name: "system", word: "settings.appearanceSystem", icon: icons.laptop },
  { name: "light", word: "settings.appearanceLight", icon: icons.sun },
  { name: "dark", word: "settings.appearanceDark", icon: icons.moon },
] as const;

function AppearanceRow({ groups }: { groups: Groups }) {
  const chosen = groups.state.appearance.value as string | null;
  const { busy, problem, run } = useWrite();
  const id = useId();
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  if (chosen === null) return null;
  const choose = (name: string) => {
    if (name === chosen) return;
    run(() => setAppAppearance(name as "system" | "light" | "dark"), (answer) => groups.set("appearance", answer));
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const at = APPEARANCES.findIndex((a) => a.name === chosen);
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (step === 0 || busy) return;
    e.preventDefault();
    const next = (Math.max(at, 0) + step + APPEARANCES.length) % APPEARANCES.length;
    buttons.current[next]?.focus();
    choose(APPEARANCES[next].name);
  };
  return (
    <Row icon={<icons.sun />} label={page_word("settings.appearance")} labelId={id} problem={problem}>
      <div class="qm-settings__choices" role="radiogroup" aria-labelledby={id} onKeyDown={onKeyDown}>
        {APPEARANCES.map((a, i) => {
          const Icon = a.icon;
          const on = a.name === chosen;
          return (
            <button
              key={a.name}
              type="button"
              role="radio"
              aria-checked={on}
              tabIndex={on || (i === 0 && !APPEARANCES.some((x) => x.name === chosen)) ? 0 : -1}
              class={on ? "qm-settings__choice qm-settings__choice--on" : "qm-settings__choice"}
              disabled={busy}
              ref={(b) => {
                buttons.current[i] = b;
              }}
              onClick={() => choose(a.name)}
            >
              <Icon />
              {page_word(a.word)}
            </button>
          );
        })}
      </div>
    </Row>
  );
}

function OpenAtLoginRow({ groups }: { groups: Groups }) {
  const state = groups.state.openAtLogin.value as string | null;
  if (state === null) return null;
  // The plug-in's own answer says nothing of the entry: it is read again
  // whatever came of the switch.
  const write = (on: boolean) =>
    setOpenAtLogin(on).then(
      () => openAtLoginState(),
      () => openAtLoginState(),
    );
  return (
    <SwitchRow
      icon={<icons.clock />}
      label={page_word("settings.openAtLogin")}
      hint={page_word("settings.openAtLoginHint")}
      on={state !== "off"}
      write={write}
      onAnswer={(answer) => groups.set("openAtLogin", answer)}
    />
  );
}

interface UpdateState {
  updater: boolean;
  current: string;
  phase: string;
  version: string | null;
}

function updateLine(state: UpdateState): string {
  if (!state.updater) return page_word("update.noUpdater");
  const named = state.version === null ? `${PRODUCT_NAME} ${state.current}` : page_word("update.available", { version: state.version });
  switch (state.phase) {
    case "checking":
      return page_word("update.checking");
    case "checkFailed":
      return page_word("update.checkFailed");
    case "upToDate":
      return page_word("update.newest", { version: state.current });
    case "available":
    case "downloading":
    case "installing":
    case "failed":
      return named;
    default:
      return `${PRODUCT_NAME} ${state.current}`;
  }
}

const BUSY_PHASES = new Set(["checking", "downloading", "installing"]);

function UpdateStatusRow({ groups }: { groups: Groups }) {
  const state = groups.state.updateState.value as UpdateState | null;
  const line = state ? updateLine(state) : "";
  const disabled = !state || !state.updater || BUSY_PHASES.has(state.phase);
  return (
    <Row icon={<icons.download />} label={page_word("settings.softwareUpdate")} lines={<span class="qm-setting__sub">{line}</span>}>
      <Button
        size="xs"
        disabled={disabled}
        onClick={() => {
          // What the check comes to arrives as the next state.
          checkForUpdates().catch(() => {});
        }}
      >
        {state?.phase === "checking" && <Spinner />}
        {page_word("settings.checkForUpdates")}
      </Button>
    </Row>
  );
}

// What other windows change reaches the page whichever section it shows.
export function useGeneralEvents(groups: Groups): void {
  useSubscription(() => onAppearance((name) => typeof name === "string" && groups.set("appearance", name)), []);
  useSubscription(() => onUpdate(() => groups.read("updateState")), []);
}

export function GeneralSection({ groups }: { groups: Groups }) {
  const s = groups.state;
  return (
    <>
      {s.unreadable.value === true && (
        <Notice tone="warning" icon={<icons.triangleAlert />}>
          {page_word("settings.unreadable")}
        </Notice>
      )}
      {(s.language.shown || s.appearance.shown || s.openAtLogin.shown || s.outline.shown || s.crashReports.shown) && (
        <Section title={page_word("settings.sectionGeneral")}>
          {s.language.shown && <LanguageRow groups={groups} />}
          {s.appearance.shown && <AppearanceRow groups={groups} />}
          {s.openAtLogin.shown && <OpenAtLoginRow groups={groups} />}
          {s.outline.shown && (
            <SwitchRow
              icon={<icons.route />}
              label={page_word("settings.outline")}
              on={s.outline.value === true}
              write={setOutlineShown}
              onAnswer={(_, asked) => groups.set("outline", asked)}
            />
          )}
          {s.crashReports.shown && (
            <SwitchRow
              icon={<icons.bug />}
              label={page_word("settings.crashReports")}
              hint={page_word("settings.crashReportsHint")}
              on={s.crashReports.value === true}
              write={setCrashReports}
              onAnswer={(_, asked) => groups.set("crashReports", asked)}
            />
          )}
        </Section>
      )}
      {(s.automaticUpdates.shown || s.updateState.shown) && (
        <Section title={page_word("settings.softwareUpdate")}>
          {s.automaticUpdates.shown && (
            <SwitchRow
              icon={<icons.rotateCcw />}
              label={page_word("settings.automaticUpdates")}
              hint={page_word("settings.automaticUpdatesHint")}
              on={s.automaticUpdates.value === true}
              write={setAutomaticUpdates}
              onAnswer={(_, asked) => groups.set("automaticUpdates", asked)}
            />
          )}
          {s.updateState.shown && <UpdateStatusRow groups={groups} />}
        </Section>
      )}
    </>
  );
}
