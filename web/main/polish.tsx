// The review window's Polish with AI panel: one ask of the chosen model at
// a time, its suggestions by step, and taking them one by one or all at
// once through the review's own rename and describe edits.

import { useRef, useState } from "preact/hooks";

import { useAlive } from "../bridge/component";
import { parseAiRefusal, polishDraft } from "../commands/app";
import { openSettings } from "../commands/recorder";
import { Button, icons } from "../kit";
import { page_word } from "../words";
import type { DraftStep } from "./records";
import type { Suggestion } from "./text";

export interface PolishProps {
  steps: readonly DraftStep[];
  // The review takes edits now.
  enabled: boolean;
  // Shared with the review: a hand edit drops the step's suggestion and
  // leaves its seq among the marks.
  suggestions: Map<number, Suggestion>;
  editedByHand: Set<number>;
  // The suggestions the user took, for the review to send.
  onAccept(taken: Suggestion[]): void;
}

// The words of a polish refusal; the kinds that need the AI settings open them.
function refusalLine(refusal: unknown): string {
  const kind = parseAiRefusal(refusal);
  if (kind === "notSetUp" || kind === "keyMissing") void openSettings("ai").catch(() => {});
  return page_word(kind === null ? "ai.somethingWrong" : `ai.${kind}`);
}

function isSuggestion(value: unknown): value is Suggestion {
  const s = value as Suggestion | null;
  return typeof s?.seq === "number" && typeof s.title === "string" && typeof s.description === "string";
}

export function PolishPanel({ steps, enabled, suggestions, editedByHand, onAccept }: PolishProps) {
  const alive = useAlive();
  const running = useRef(false);
  const [, setRunningShown] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [, setTick] = useState(0);
  const rerender = () => setTick((n) => n + 1);

  const polish = () => {
    if (running.current || !enabled || steps.length === 0) return;
    running.current = true;
    setRunningShown(true);
    setLine(null);
    suggestions.clear();
    // From here on the marks say which steps were edited by hand while the model was asked.
    editedByHand.clear();
    polishDraft()
      .then(
        (answer) => {
          if (!alive.current) return;
          const list = Array.isArray(answer) ? answer.filter(isSuggestion) : [];
          for (const s of list) if (!editedByHand.has(s.seq)) suggestions.set(s.seq, s);
          if (list.length === 0) setLine(page_word("review.polishNothing"));
        },
        (refusal) => alive.current && setLine(refusalLine(refusal)),
      )
      .finally(() => {
        running.current = false;
        if (alive.current) setRunningShown(false);
      });
  };

  // In the order the steps stand now; suggestions for steps gone are not shown.
  const shown = steps.flatMap((step) => {
    const s = suggestions.get(step.seq);
    return s ? [{ step, suggestion: s }] : [];
  });
  const take = (taken: Suggestion[]) => {
    for (const s of taken) suggestions.delete(s.seq);
    onAccept(taken);
    rerender();
  };

  return (
    <section class="qm-review__polish" aria-label={page_word("review.polishSuggestions")}>
      <div class="qm-review__row">
        <Button size="sm" disabled={running.current || !enabled || steps.length === 0} onClick={polish}>
          <icons.sparkles />
          {page_word(running.current ? "review.polishing" : "review.polish")}
        </Button>
        {shown.length > 0 && (
          <Button size="sm" disabled={!enabled} onClick={() => take(shown.map((s) => s.suggestion))}>
            {page_word("review.polishUseAll")}
          </Button>
        )}
      </div>
      {line && (
        <p class="qm-review__status" role="status">
          {line}
        </p>
      )}
      {shown.length > 0 && (
        <ul class="qm-review__suggestions">
          {shown.map(({ step, suggestion }) => (
            <li key={step.seq} class="qm-review__suggestion" data-seq={step.seq}>
              <span class="qm-review__suggestion-step">{page_word("review.polishStep", { number: step.index + 1 })}</span>
              <strong class="qm-review__suggestion-title">{suggestion.title}</strong>
              {suggestion.description === "" ? (
                <em class="qm-review__suggestion-cleared">{page_word("review.polishClears")}</em>
              ) : (
                <span class="qm-review__suggestion-text">{suggestion.description}</span>
              )}
              <Button size="xs" disabled={!enabled} onClick={() => take([suggestion])}>
                {page_word("review.polishUse")}
              </Button>
              <Button
                size="xs"
                variant="quiet"
                onClick={() => {
                  suggestions.delete(suggestion.seq);
                  rerender();
                }}
              >
                {page_word("review.polishDismiss")}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
