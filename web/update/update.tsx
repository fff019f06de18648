// The Software Update window: offers a found update, follows its download
// and install, and says why an attempt failed. It holds nothing but the
// last state it read.

import "./update.css";

import { useEffect, useId, useRef, useState } from "preact/hooks";

import { useSubscription } from "../bridge/component";
import { dismissUpdate, installUpdate, onUpdate, updateState } from "../commands/recorder";
import { Button, TitleBar } from "../kit";
import { appIcon } from "../shared/pictures";
import { startPage } from "../shared/start";
import { page_word } from "../words";

export interface UpdateState {
  updater: boolean;
  current: string;
  phase: string;
  version: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  reason: string | null;
}

type Action = "install" | "dismiss";

interface ViewButton {
  word: string;
  action: Action;
  variant: "primary" | "secondary";
}

export interface UpdateView {
  heading: string;
  line: string | null;
  notes: string | null;
  // A fraction from 0 to 1; "moving" when none can be given.
  progress: number | "moving" | null;
  buttons: ViewButton[];
}

const REASON_WORDS: Record<string, string> = {
  recording: "update.reasonRecording",
  review: "update.reasonReview",
  upload: "update.reasonUpload",
  run: "update.reasonRun",
  network: "update.reasonNetwork",
  unverified: "update.reasonUnverified",
  notReplaced: "update.reasonNotReplaced",
  diskFull: "update.reasonDiskFull",
};

const LATER: ViewButton = { word: "update.later", action: "dismiss", variant: "secondary" };
const OK: ViewButton = { word: "update.ok", action: "dismiss", variant: "primary" };

function fraction(state: UpdateState): number | "moving" {
  if (state.total === null || !(state.total > 0)) return "moving";
  return Math.min(1, Math.max(0, state.downloaded / state.total));
}

export function updateView(state: UpdateState): UpdateView {
  const version = state.version ?? "";
  const bare = { line: null, notes: null, progress: null, buttons: [] };
  switch (state.phase) {
    case "available": {
      const notes = state.notes?.trim() ?? "";
      return {
        heading: page_word("update.availableHeading"),
        line: page_word("update.availableBody", { version, current: state.current }),
        notes: notes === "" ? null : notes,
        progress: null,
        buttons: [LATER, { word: "update.install", action: "install", variant: "primary" }],
      };
    }
    case "downloading":
      return { ...bare, heading: page_word("update.downloading", { version }), progress: fraction(state) };
    case "installing":
      return { ...bare, heading: page_word("update.installing"), progress: "moving" };
    case "failed": {
      const reason = state.reason === null ? undefined : REASON_WORDS[state.reason];
      return {
        ...bare,
        heading: page_word("update.installFailed"),
        line: reason ? page_word(reason) : null,
        buttons: [LATER, { word: "common.tryAgain", action: "install", variant: "primary" }],
      };
    }
    case "upToDate":
      return { ...bare, heading: page_word("update.newest", { version: state.current }), buttons: [OK] };
    case "checkFailed":
      return { ...bare, heading: page_word("update.checkFailed"), buttons: [OK] };
    default:
      return { ...bare, heading: page_word("update.checking"), progress: "moving" };
  }
}

function act(action: Action): void {
  // What the command comes to arrives as the next state.
  (action === "install" ? installUpdate() : dismissUpdate()).catch(() => {});
}

function useUpdateState(): UpdateState | null {
  const [state, setState] = useState<UpdateState | null>(null);
  const read = useRef(() => {
    // A failed read keeps what was shown.
    updateState()
      .then((s) => setState(s as UpdateState))
      .catch(() => {});
  });
  useEffect(() => {
    const again = read.current;
    again();
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, []);
  useSubscription(() => onUpdate(() => read.current()), []);
  return state;
}

function Progress({ progress, labelledBy }: { progress: number | "moving"; labelledBy: string }) {
  const percent = progress === "moving" ? null : Math.round(progress * 100);
  return (
    <div
      class={percent === null ? "qm-update__bar qm-update__bar--moving" : "qm-update__bar"}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent ?? undefined}
      aria-labelledby={labelledBy}
    >
      <div class="qm-update__fill" style={percent === null ? undefined : { width: `${percent}%` }} />
    </div>
  );
}

export function UpdateWindow() {
  const state = useUpdateState();
  const headingId = useId();
  const primary = useRef<HTMLButtonElement>(null);
  const view = state ? updateView(state) : null;
  const phase = state?.phase ?? null;

  useEffect(() => {
    primary.current?.focus();
  }, [phase]);

  const dismiss = view?.buttons.find((b) => b.action === "dismiss") ?? null;
  useEffect(() => {
    if (!dismiss) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      act("dismiss");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dismiss !== null]);

  return (
    <div class="qm-update">
      <TitleBar />
      {view && (
        <main class="qm-update__body">
          <div class="qm-update__top">
            <img class="qm-update__icon" src={appIcon} alt="" />
            <div class="qm-update__text">
              <h1 class="qm-update__heading" id={headingId}>
                {view.heading}
              </h1>
              {view.line !== null && <p class="qm-update__line">{view.line}</p>}
              {view.progress !== null && <Progress progress={view.progress} labelledBy={headingId} />}
            </div>
          </div>
          {view.notes !== null && (
            <div class="qm-update__notes" tabIndex={0}>
              {view.notes}
            </div>
          )}
          {view.buttons.length > 0 && (
            <div class="qm-update__buttons">
              {view.buttons.map((b) => (
                <Button
                  key={b.word}
                  size="sm"
                  variant={b.variant}
                  buttonRef={b.variant === "primary" ? primary : undefined}
                  onClick={() => act(b.action)}
                >
                  {page_word(b.word)}
                </Button>
              ))}
            </div>
          )}
        </main>
      )}
    </div>
  );
}

startPage("update", <UpdateWindow />);
