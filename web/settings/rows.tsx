// The rows every section is built from: a label with its hint and lines,
// the control at its end, and the switch that shows only what was read or
// answered.

import { type ComponentChildren } from "preact";
import { useId, useState } from "preact/hooks";

import { useAlive } from "../bridge/component";
import { Hint, Toggle, aboutLabel } from "../kit";
import { page_word } from "../words";

export const DID_NOT_CHANGE = page_word("settings.didNotChange");

// The line under a row whose change was refused: a full disk is told, since
// trying again will not help until there is space.
export function didNotChange(rejection: unknown): string {
  return rejection === "diskFull" ? page_word("settings.diskFull") : DID_NOT_CHANGE;
}

export function Row({
  icon,
  label,
  labelId,
  hint,
  lines,
  problem,
  children,
}: {
  icon?: ComponentChildren;
  label: ComponentChildren;
  labelId?: string;
  hint?: string;
  lines?: ComponentChildren;
  problem?: string | null;
  children?: ComponentChildren;
}) {
  return (
    <div class={icon ? "qm-setting" : "qm-setting qm-setting--untiled"}>
      {icon && <span class="qm-setting__tile">{icon}</span>}
      <div class="qm-setting__text">
        <span class="qm-setting__label" id={labelId}>
          {label}
          {hint && typeof label === "string" && (
            <Hint label={aboutLabel(label)}>{hint}</Hint>
          )}
        </span>
        {lines}
        {problem && (
          <span class="qm-setting__sub qm-setting__sub--problem" role="alert">
            {problem}
          </span>
        )}
      </div>
      {children}
    </div>
  );
}

// Runs one write at a time; a failure's words are kept to show under the row.
export function useWrite(): {
  busy: boolean;
  problem: string | null;
  run: <T>(write: () => Promise<T>, onAnswer: (answer: T) => void, onFailure?: (rejection: unknown) => boolean) => void;
} {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const alive = useAlive();
  const run = <T,>(write: () => Promise<T>, onAnswer: (answer: T) => void, onFailure?: (rejection: unknown) => boolean) => {
    if (busy) return;
    setBusy(true);
    setProblem(null);
    let pending: Promise<T>;
    try {
      pending = write();
    } catch (e) {
      pending = Promise.reject(e);
    }
    pending.then(
      (answer) => {
        if (!alive.current) return;
        setBusy(false);
        onAnswer(answer);
      },
      (rejection) => {
        if (!alive.current) return;
        setBusy(false);
        // A handler that showed its own words keeps the general line away.
        if (!onFailure?.(rejection)) setProblem(didNotChange(rejection));
      },
    );
  };
  return { busy, problem, run };
}

export function SwitchRow<T>({
  icon,
  label,
  hint,
  lines,
  on,
  write,
  onAnswer,
}: {
  icon?: ComponentChildren;
  label: string;
  hint?: string;
  lines?: ComponentChildren;
  on: boolean;
  write: (on: boolean) => Promise<T>;
  // The answer, with the value that was asked for.
  onAnswer: (answer: T, asked: boolean) => void;
}) {
  const { busy, problem, run } = useWrite();
  const id = useId();
  return (
    <Row icon={icon} label={label} labelId={id} hint={hint} lines={lines} problem={problem}>
      <Toggle checked={on} disabled={busy} label={label} onChange={(next) => run(() => write(next), (a) => onAnswer(a, next))} />
    </Row>
  );
}
