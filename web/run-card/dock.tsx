// The dock: the run's status and step count, and its controls (back,
// next, pause, stop), on the edge of the display the frames choose.

import { type Ref } from "preact";

import { type CardPress } from "../commands/recorder";
import { page_word } from "../words";
import { type RunCard, cardModel, dockStatus } from "./model";
import { type DockEdge } from "./place";
import { Info } from "./pieces";

export interface DockProps {
  dockRef: Ref<HTMLDivElement>;
  edge: DockEdge;
  shown: boolean;
  current: RunCard | null;
  // The step card is out of sight, minimised or without room.
  cardHidden: boolean;
  minimised: boolean;
  percent: number;
  onMinimise: (on: boolean) => void;
  onPress: (press: CardPress) => void;
  onTip: (text: string | null, at: HTMLElement | null) => void;
}

export function Dock({ dockRef, edge, shown, current, cardHidden, minimised, percent, onMinimise, onPress, onTip }: DockProps) {
  const status = dockStatus(current, cardHidden);
  const hasStep = !!current && current.step !== null;
  const nextLabel = current ? cardModel(current)?.next ?? page_word("panels.next") : page_word("panels.next");
  return (
    <div class={`qm-dock qm-folded qm-dock-${edge}`} ref={dockRef} data-testid="dock" hidden={!shown}>
      <div class="qm-mark">Q</div>
      <span class="qm-chip">{page_word("panels.guidance")}</span>
      <div class="qm-status">
        <span>{status.l1}</span>
        {status.l2 && <span>{status.l2}</span>}
      </div>
      {hasStep && !status.compact && (
        <span class="qm-count" aria-label={page_word("panels.stepOf", { step: current!.step!, steps: current!.steps })}>
          {current!.step} / {current!.steps}
        </span>
      )}
      {minimised && (
        <button type="button" class="qm-dock-button" onClick={() => onMinimise(false)}>
          {page_word("panels.showStep")}
        </button>
      )}
      <span class="qm-sep" />
      <button
        type="button"
        class="qm-dock-button"
        title={page_word("panels.previousStep")}
        disabled={!current?.back}
        onClick={() => onPress("back")}
      >
        {page_word("common.back")}
      </button>
      <button
        type="button"
        class="qm-dock-button qm-next"
        title={page_word("panels.nextStep")}
        disabled={!hasStep}
        onClick={() => onPress("next")}
      >
        {nextLabel}
      </button>
      <span class="qm-sep" />
      <button
        type="button"
        class="qm-dock-button"
        title={page_word("panels.pauseResume")}
        disabled={!hasStep}
        onClick={() => onPress(current?.paused ? "resume" : "pause")}
      >
        {page_word(current?.paused ? "panels.resume" : "panels.pause")}
      </button>
      <button type="button" class="qm-dock-button" title={page_word("panels.endJourney")} onClick={() => onPress("stop")}>
        {page_word("panels.stop")}
      </button>
      <Info text={`Esc${page_word("panels.escHint")}`} onTip={onTip} />
      {cardHidden && (
        <div class="qm-dock-progress">
          <div style={{ width: `${percent}%` }} />
        </div>
      )}
    </div>
  );
}
