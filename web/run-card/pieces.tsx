// The small parts the run card draws: the info button with its tip, texts
// with the app's icon or bold quoted names, the screenshot with the place
// of the click, the keys to press, and the completion's confetti.

import { page_word } from "../words";
import { type CardModel, quotedParts, wholeWordAt } from "./model";

const CONFETTI_COLOURS = ["#2dd4bf", "#7dd3c8", "#f59e0b", "#0f766e", "#38bdf8"];

export function Info({ text, onTip }: { text: string; onTip: (text: string | null, at: HTMLElement | null) => void }) {
  const show = (e: Event) => onTip(text, e.currentTarget as HTMLElement);
  return (
    <button
      type="button"
      class="qm-info"
      aria-label={page_word("panels.moreInfo")}
      onPointerEnter={show}
      onFocus={show}
      onClick={show}
      onPointerLeave={() => onTip(null, null)}
      onBlur={() => onTip(null, null)}
    >
      i
    </button>
  );
}

// A text with the app's icon in front of the first whole-word mention of
// the app's name.
export function WithIcon({ text, app, icon }: { text: string; app: string | null; icon: string | null }) {
  const at = app && icon ? wholeWordAt(text, app) : -1;
  if (at < 0) return <>{text}</>;
  return (
    <>
      {text.slice(0, at)}
      <img class="qm-app-icon" src={icon!} alt="" />
      {text.slice(at)}
    </>
  );
}

export function InfoText({ text }: { text: string }) {
  return (
    <>
      {quotedParts(text).map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : <span key={i}>{p.text}</span>))}
    </>
  );
}

export function Shot({
  model,
  onOpen,
  onLoad,
}: {
  model: Pick<CardModel, "shot" | "shotRect" | "shotClick">;
  onOpen?: () => void;
  onLoad?: () => void;
}) {
  if (!model.shot) return null;
  const r = model.shotRect;
  const c = model.shotClick;
  return (
    <div class="qm-shot" onClick={onOpen}>
      <img src={model.shot} alt="" onLoad={onLoad} />
      {r && (
        <div class="qm-shot-rect" style={{ left: `${r.x}%`, top: `${r.y}%`, width: `${r.width}%`, height: `${r.height}%` }} />
      )}
      {c && <div class="qm-shot-dot" style={{ left: `${c[0]}%`, top: `${c[1]}%` }} />}
    </div>
  );
}

export function Keys({ keys, held, done }: { keys: string[]; held: string[]; done: boolean }) {
  if (keys.length === 0) return null;
  return (
    <div class={`qm-keys${done ? " qm-done" : ""}`}>
      {keys.map((k, i) => (
        <span key={i} class={`qm-key${!done && held.includes(k) ? " qm-held" : ""}`}>
          {k}
        </span>
      ))}
    </div>
  );
}

// A burst of confetti round the completion card; a new burst number starts
// a new burst.
export function Confetti({ burst }: { burst: number }) {
  return (
    <>
      {Array.from({ length: 14 }, (_, i) => {
        const angle = (2 * Math.PI * i) / 14 + Math.random() * 0.4;
        const distance = 60 + Math.random() * 70;
        const x = Math.cos(angle) * distance;
        const y = Math.sin(angle) * distance - 30;
        const turn = (Math.random() * 2 - 1) * 270;
        const delay = Math.random() * 120;
        return (
          <div
            key={`${burst}-${i}`}
            class="qm-confetti"
            style={{ background: CONFETTI_COLOURS[i % CONFETTI_COLOURS.length] }}
            ref={(el) => {
              el?.animate?.(
                [{ transform: "translate(0, 0) rotate(0deg)", opacity: 1 }, { transform: `translate(${x}px, ${y}px) rotate(${turn}deg)`, opacity: 0 }],
                { duration: 1400, delay, easing: "cubic-bezier(.2,.7,.3,1)", fill: "both" },
              );
            }}
          />
        );
      })}
    </>
  );
}
