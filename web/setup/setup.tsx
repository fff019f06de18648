// The setup page: the permissions this system asks for, one step at a time,
// then the last step that finishes setup or asks for a restart.

import { useEffect, useRef, useState } from "preact/hooks";

import { dropWhenHeld, setPageTitle } from "../bridge";
import {
  GrantKind,
  captureReadiness,
  finishSetup,
  onPaneLanded,
  onPaneStuck,
  openPrivacyPane,
  permissionState,
  productName,
  resetAndRetry,
  restartApp,
} from "../commands/recorder";
import { Button, Hint } from "../kit";
import { appIcon } from "../shared/pictures";
import { startPage } from "../shared/start";
import { useTrayShown } from "../shared/tray";
import { english_os_words, page_language, page_word, translated_os_words } from "../words";

type Grant = keyof typeof GrantKind;

// Steps in the order they are asked for; only the system's own grants show.
const STEP_ORDER: readonly Grant[] = [GrantKind.accessibility, GrantKind.screenRecording];
export const OPENING_MS = 5000;

export function systemGrants(): Grant[] {
  const listed = english_os_words.grants;
  return Array.isArray(listed) ? listed.filter((g): g is Grant => g === "screenRecording" || g === "accessibility") : [];
}

// What is never recorded on this system, in the page's language.
function notRecordedText(): string {
  const own = translated_os_words(page_language)?.notRecorded;
  const english = english_os_words.notRecorded;
  return (typeof own === "string" && own) || (typeof english === "string" && english) || "";
}

interface Permissions {
  screenRecording: boolean;
  accessibility: boolean;
  restartPending: boolean;
  regrant: boolean;
}

async function readPermissions(): Promise<Permissions> {
  const [state, readiness] = await Promise.all([permissionState(), captureReadiness()]);
  const status = (readiness as { status?: string } | null)?.status;
  return {
    screenRecording: state.screenRecording,
    accessibility: state.accessibility,
    restartPending: status === "needsRestart",
    regrant: status === "needsRegrant",
  };
}

function refusalOf(rejection: unknown): string {
  return typeof rejection === "string" ? rejection : "";
}

function GrantStep({
  grant,
  number,
  stuck,
  regrant,
  appName,
  onRead,
}: {
  grant: Grant;
  number: number;
  stuck: string | null;
  regrant: boolean;
  appName: string;
  onRead: () => void;
}) {
  const [opening, setOpening] = useState(false);
  const [unlisted, setUnlisted] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const open = () => {
    setOpening(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpening(false), OPENING_MS);
    openPrivacyPane(grant, (moment) => {
      if (moment === "unlisted") setUnlisted(true);
    }).then(
      () => {},
      () => setOpening(false),
    );
  };
  const reset = () => {
    setProblem(null);
    resetAndRetry(grant, () => {}).then(onRead, (rejection) =>
      setProblem(page_word(refusalOf(rejection) === "recordingUnderWay" ? "setup.resetUnderWay" : "setup.resetFailed")),
    );
  };
  const title = page_word(grant === "screenRecording" ? "setup.screenRecording" : "setup.accessibility");
  const line =
    grant === "screenRecording" && regrant
      ? page_word("setup.toggleAgain", { name: appName })
      : page_word(grant === "screenRecording" ? "setup.screenRecordingLine" : "setup.accessibilityLine");
  const openButton = (
    <Button variant={stuck === "refused" ? "secondary" : "primary"} disabled={opening} onClick={open}>
      {page_word(opening ? "setup.opening" : "setup.openSettings")}
    </Button>
  );
  return (
    <li class="qm-setup__step qm-setup__step--active" data-step={grant}>
      <span class="qm-setup__number">{number}</span>
      <h2>{title}</h2>
      <p>{line}</p>
      {unlisted ? (
        <Button variant="primary" onClick={() => restartApp().then(() => {}, () => {})}>
          {page_word("setup.restartApp")}
        </Button>
      ) : (
        openButton
      )}
      {stuck !== null && (
        <Button variant={stuck === "refused" ? "primary" : "secondary"} onClick={reset}>
          {page_word("setup.reset")}
        </Button>
      )}
      {problem && <p role="alert">{problem}</p>}
    </li>
  );
}

function doneLine(grant: Grant, permissions: Permissions): string {
  if (grant === "accessibility") return page_word("setup.accessibilityDone");
  return page_word(permissions.restartPending ? "setup.screenPending" : "setup.screenDone");
}

function RestartStep({ number }: { number: number }) {
  const [problem, setProblem] = useState<string | null>(null);
  const restart = () => {
    setProblem(null);
    restartApp().then(
      () => {},
      (rejection) =>
        setProblem(
          refusalOf(rejection) === "recordingUnderWay"
            ? page_word("setup.restartUnderWay")
            : page_word("setup.restartFailed", { quit: page_word("setup.quit") }),
        ),
    );
  };
  return (
    <li class="qm-setup__step qm-setup__step--active" data-step="restart">
      <span class="qm-setup__number">{number}</span>
      <h2>{page_word("setup.restartTitle")}</h2>
      <Button variant="primary" onClick={restart}>
        {page_word("setup.restartApp")}
      </Button>
      {problem && <p role="alert">{problem}</p>}
    </li>
  );
}

function FinishStep({ number, onRestart, onRead }: { number: number; onRestart: () => void; onRead: () => void }) {
  const [problem, setProblem] = useState<string | null>(null);
  const notRecorded = notRecordedText();
  const withTray = useTrayShown();
  const finish = () => {
    setProblem(null);
    finishSetup().then(
      () => {},
      (rejection) => {
        if (refusalOf(rejection) === "needsRestart") {
          onRestart();
          return;
        }
        setProblem(page_word("setup.finishFailed"));
        onRead();
      },
    );
  };
  return (
    <li class="qm-setup__step qm-setup__step--active" data-step="finish">
      <span class="qm-setup__number">{number}</span>
      <h2>{page_word("setup.finishTitle")}</h2>
      <p>
        {page_word(withTray ? "setup.finishLine" : "setup.finishLineNoTray")}
        {notRecorded && <Hint label={page_word("setup.notRecorded")}>{notRecorded}</Hint>}
      </p>
      <Button variant="primary" onClick={finish}>
        {page_word("setup.finish")}
      </Button>
      {problem && <p role="alert">{problem}</p>}
    </li>
  );
}

export function Setup({ grants = systemGrants() }: { grants?: readonly Grant[] }) {
  const [permissions, setPermissions] = useState<Permissions | null>(null);
  const [failed, setFailed] = useState(false);
  const [stuck, setStuck] = useState<Partial<Record<Grant, string>>>({});
  const [restart, setRestart] = useState(false);
  const [appName, setAppName] = useState("");

  const read = () => {
    readPermissions().then(
      (p) => {
        setFailed(false);
        setPermissions(p);
      },
      () => setFailed(true),
    );
  };

  useEffect(() => {
    // The window table's title is English; the window goes by the user's words.
    setPageTitle(page_word("setup.title"));
    read();
    productName().then(setAppName, () => {});
    window.addEventListener("focus", read);
    const landed = dropWhenHeld(onPaneLanded(read));
    const stuckOff = dropWhenHeld(
      onPaneStuck((payload) => {
        const p = payload as { grant?: Grant; sign?: string } | null;
        if (p?.grant) setStuck((s) => ({ ...s, [p.grant as Grant]: p.sign ?? "" }));
      }),
    );
    return () => {
      window.removeEventListener("focus", read);
      landed();
      stuckOff();
    };
  }, []);

  const steps = STEP_ORDER.filter((g) => grants.includes(g));
  const done = (g: Grant) =>
    permissions !== null && (g === "screenRecording" ? permissions.screenRecording || permissions.restartPending : permissions.accessibility);
  const active = steps.find((g) => !done(g));
  const needsRestart = restart || permissions?.restartPending === true;

  return (
    <main class="qm-setup">
      <header class="qm-setup__head">
        <img class="qm-setup__icon" src={appIcon} alt="" />
        <h1>{page_word("setup.title")}</h1>
        <p>{page_word("setup.intro")}</p>
      </header>
      {failed && permissions === null && (
        <p role="alert">
          {page_word("setup.readFailed")} <Button onClick={read}>{page_word("setup.tryAgain")}</Button>
        </p>
      )}
      {permissions !== null && (
        <ol class="qm-setup__steps">
          {steps.map((g, i) =>
            g === active ? (
              <GrantStep
                key={g}
                grant={g}
                number={i + 1}
                stuck={stuck[g] ?? null}
                regrant={permissions.regrant}
                appName={appName}
                onRead={read}
              />
            ) : (
              <li key={g} class={"qm-setup__step " + (done(g) ? "qm-setup__step--done" : "qm-setup__step--upcoming")} data-step={g}>
                <span class="qm-setup__number">{i + 1}</span>
                <h2>{page_word(g === "screenRecording" ? "setup.screenRecording" : "setup.accessibility")}</h2>
                {done(g) && <p>{doneLine(g, permissions)}</p>}
              </li>
            ),
          )}
          {active === undefined &&
            (needsRestart ? (
              <RestartStep number={steps.length + 1} />
            ) : (
              <FinishStep number={steps.length + 1} onRestart={() => setRestart(true)} onRead={read} />
            ))}
        </ol>
      )}
    </main>
  );
}

startPage("setup", <Setup />);
