// The run card page: a transparent page over one whole display that draws,
// for the current step of a guided run, the ring round the control to use,
// the veil round the ring, outlines round look-alike controls, the step
// card, the dock with the run's controls, the screenshot view and the
// completion card. Everything is drawn in a shadow root on one container
// that ignores the pointer; the native side lets presses through except
// over the hit areas the page reports, and hands the page the pointer.

import { type ComponentChild, render } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { type CardPress, onRunCard, runCard, runHitAreas, runPress } from "../commands/recorder";
import { markPageSystem } from "../shared/system";
import { page_word } from "../words";
import { type RunCard, cardModel, contentKey, problemText, progressPercent } from "./model";
import {
  type Box,
  type DockEdge,
  type Placed,
  SPOT_MARGIN,
  dockBox,
  dockEdge,
  grow,
  originOf,
  placeCard,
  placeCompletion,
} from "./place";
import { Dock } from "./dock";
import { Confetti, Info, InfoText, Keys, Shot, WithIcon } from "./pieces";
import { RUN_CARD_SHEET } from "./style";

const CARD_SIZE = { width: 320, height: 140 };
const COMPLETION_SIZE = { width: 320, height: 120 };
const DOCK_SIZE = { width: 460, height: 46 };
const FOLD_MS = 100;
const DONE_CLOSE_MS = 2600;
const JUMP_SHARE = 0.35;
const FRAME_MS = 1000 / 60;

const HOLDING_PHASES = new Set(["looking", "showing", "waiting"]);

type Point = { x: number; y: number };

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function scheduleFrame(run: (now: number) => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(run);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(() => run(performance.now()), FRAME_MS);
  return () => clearTimeout(id);
}

// Whole pixels: left and top down, width and height up.
export function wholePixels(box: Box): Box {
  return { x: Math.floor(box.x), y: Math.floor(box.y), width: Math.ceil(box.width), height: Math.ceil(box.height) };
}

function near(a: number, b: number) {
  return Math.abs(a - b) <= 0.5;
}

// The card and the dock are placed with `translate`, so that their opening
// and closing scales never move them back to the corner.

// ---------------------------------------------------------------- the page

interface Tip {
  text: string;
  x: number;
  y: number;
}

export function RunCardPage({ shadow }: { shadow: ShadowRoot }) {
  const [card, setCard] = useState<RunCard | null>(null);
  const [body, setBody] = useState<RunCard | null>(null);
  const [minimised, setMinimised] = useState(false);
  const [noRoom, setNoRoom] = useState(false);
  const [dockShown, setDockShown] = useState(false);
  const [edge, setEdge] = useState<DockEdge>("bottom");
  const [lightbox, setLightbox] = useState(false);
  const [tip, setTip] = useState<Tip | null>(null);
  const [completion, setCompletion] = useState<RunCard | null>(null);
  const [confetti, setConfetti] = useState<number>(0);

  const ringEl = useRef<HTMLDivElement>(null);
  const veilEl = useRef<HTMLDivElement>(null);
  const cardEl = useRef<HTMLDivElement>(null);
  const dockEl = useRef<HTMLDivElement>(null);
  const tipEl = useRef<HTMLDivElement>(null);

  // What the frames work on, outside Preact's state.
  const live = useRef({
    card: null as RunCard | null,
    key: null as string | null,
    ring: null as Box | null,
    ringShown: false,
    cardAt: null as Point | null,
    cardTarget: null as Placed | null,
    cardShown: false,
    folded: true,
    dockShown: false,
    dockFolded: true,
    edge: "bottom" as DockEdge,
    heldHeight: null as number | null,
    minimised: false,
    noRoom: false,
    lightbox: false,
    completion: false,
    lastHits: null as string | null,
    lastFrame: null as number | null,
    stopFrame: null as (() => void) | null,
    timers: new Set<ReturnType<typeof setTimeout>>(),
    cardFold: null as ReturnType<typeof setTimeout> | null,
    dockFold: null as ReturnType<typeof setTimeout> | null,
    hovered: [] as Element[],
    request: 0,
  });

  const page = () => {
    const area = live.current.card?.area;
    return area ? { width: area.width, height: area.height } : { width: innerWidth, height: innerHeight };
  };
  const insets = () => {
    const a = live.current.card?.area;
    return a ? { top: a.top, bottom: a.bottom, left: a.left, right: a.right } : { top: 0, bottom: 0, left: 0, right: 0 };
  };
  const sizeOf = (el: HTMLElement | null, assumed: { width: number; height: number }) => {
    const w = el?.offsetWidth ?? 0;
    const h = el?.offsetHeight ?? 0;
    return w > 0 && h > 0 ? { width: w, height: h } : assumed;
  };
  const later = (ms: number, run: () => void) => {
    const id = setTimeout(() => {
      live.current.timers.delete(id);
      run();
    }, ms);
    live.current.timers.add(id);
    return id;
  };
  const press = (p: CardPress) => {
    runPress(p).catch(() => {});
  };

  // ------------------------------------------------------------ hit areas
  const reportHits = () => {
    const s = live.current;
    const areas: Box[] = [];
    let dock: Box | null = null;
    if (s.lightbox) {
      const p = page();
      areas.push({ x: 0, y: 0, width: p.width, height: p.height });
    } else {
      if (s.cardShown && !s.folded && s.cardAt) {
        const size = sizeOf(cardEl.current, s.completion ? COMPLETION_SIZE : CARD_SIZE);
        areas.push(wholePixels({ ...s.cardAt, ...size }));
      }
      if (s.dockShown && !s.dockFolded) {
        dock = wholePixels(dockBox(page(), insets(), sizeOf(dockEl.current, DOCK_SIZE), s.edge));
        areas.push(dock);
      }
    }
    const sent = JSON.stringify([areas, dock, s.lightbox]);
    if (sent === s.lastHits) return;
    s.lastHits = sent;
    runHitAreas(areas, dock, s.lightbox).catch(() => {});
  };

  // ------------------------------------------------------------ visibility
  const setCardVisible = (visible: boolean) => {
    const s = live.current;
    const el = cardEl.current;
    if (visible === s.cardShown && (visible ? !s.folded : true)) return;
    s.cardShown = visible;
    if (s.cardFold) clearTimeout(s.cardFold);
    s.cardFold = null;
    if (visible) {
      s.folded = false;
      el?.classList.remove("qm-folded", "qm-closing");
      el?.classList.add("qm-opening");
      later(150, () => el?.classList.remove("qm-opening"));
    } else if (!s.cardAt) {
      s.folded = true;
      el?.classList.add("qm-folded");
    } else {
      el?.classList.add("qm-closing");
      s.cardFold = later(FOLD_MS, () => {
        s.folded = true;
        el?.classList.add("qm-folded");
        reportHits();
      });
    }
    reportHits();
  };
  const setDockVisible = (visible: boolean) => {
    const s = live.current;
    const el = dockEl.current;
    if (visible === s.dockShown) return;
    s.dockShown = visible;
    setDockShown(visible);
    if (s.dockFold) clearTimeout(s.dockFold);
    s.dockFold = null;
    if (visible) {
      s.dockFolded = false;
      el?.classList.remove("qm-folded", "qm-closing");
    } else {
      el?.classList.add("qm-closing");
      s.dockFold = later(FOLD_MS, () => {
        s.dockFolded = true;
        el?.classList.add("qm-folded");
        reportHits();
      });
    }
    reportHits();
  };
  const updateCardVisibility = () => {
    const s = live.current;
    const c = s.card;
    const hasBody = !!c && (cardModel(c) !== null || c.phase === "problem");
    setCardVisible(s.completion || (hasBody && !s.minimised && !s.noRoom));
  };

  // ------------------------------------------------------------ frames
  const frame = (now: number) => {
    const s = live.current;
    s.stopFrame = null;
    const c = s.card;
    if (!c || c.phase === "done") return;
    const dt = s.lastFrame === null ? FRAME_MS : Math.min(100, now - s.lastFrame);
    s.lastFrame = now;
    const e = reducedMotion() ? 1 : 1 - Math.pow(1 - 0.15, dt / FRAME_MS);
    const p = page();
    const ins = insets();
    const ringBox = s.ringShown && c.target ? grow(c.target, SPOT_MARGIN) : null;

    // The dock's edge, then the card round the ring.
    const dockSize = sizeOf(dockEl.current, DOCK_SIZE);
    const newEdge = dockEdge(p, ins, dockSize, [ringBox, c.menu]);
    if (newEdge !== s.edge) {
      s.edge = newEdge;
      setEdge(newEdge);
      dockEl.current?.classList.remove("qm-swap");
      void dockEl.current?.offsetWidth;
      dockEl.current?.classList.add("qm-swap");
    }
    const dock = s.dockShown ? dockBox(p, ins, dockSize, s.edge) : null;
    if (dockEl.current && dock) dockEl.current.style.translate = `${dock.x}px ${dock.y}px`;
    const cardSize = sizeOf(cardEl.current, CARD_SIZE);
    const placed = placeCard({
      ring: ringBox,
      card: cardSize,
      page: p,
      menu: c.menu,
      window: c.window ?? null,
      dock,
      insets: ins,
      holding: HOLDING_PHASES.has(c.phase),
      held: s.cardAt,
      heldHeight: s.heldHeight,
    });
    s.heldHeight = placed.heldHeight;
    const roomless = placed.placed === null;
    if (roomless !== s.noRoom) {
      s.noRoom = roomless;
      setNoRoom(roomless);
      // Back from no room: no slide from the old place.
      if (!roomless) s.cardAt = null;
      updateCardVisibility();
    }
    let arrived = true;
    if (placed.placed) {
      s.cardTarget = placed.placed;
      if (!s.cardAt) {
        s.cardAt = { x: placed.placed.x, y: placed.placed.y };
      } else {
        s.cardAt = { x: s.cardAt.x + (placed.placed.x - s.cardAt.x) * e, y: s.cardAt.y + (placed.placed.y - s.cardAt.y) * e };
        if (near(s.cardAt.x, placed.placed.x) && near(s.cardAt.y, placed.placed.y)) s.cardAt = { x: placed.placed.x, y: placed.placed.y };
        else arrived = false;
      }
      if (cardEl.current) {
        cardEl.current.style.translate = `${s.cardAt.x}px ${s.cardAt.y}px`;
        cardEl.current.style.transformOrigin = originOf(placed.placed.side);
      }
    }
    // The ring.
    if (ringBox) {
      const r = s.ring;
      const far =
        !r ||
        Math.abs(ringBox.x - r.x) > JUMP_SHARE * p.width ||
        Math.abs(ringBox.y - r.y) > JUMP_SHARE * p.height;
      if (far) {
        s.ring = ringBox;
      } else {
        const moved = {
          x: r.x + (ringBox.x - r.x) * e,
          y: r.y + (ringBox.y - r.y) * e,
          width: r.width + (ringBox.width - r.width) * e,
          height: r.height + (ringBox.height - r.height) * e,
        };
        const done = ["x", "y", "width", "height"].every((k) => near(moved[k as keyof Box], ringBox[k as keyof Box]));
        s.ring = done ? ringBox : moved;
        if (!done) arrived = false;
      }
      const ring = s.ring!;
      if (ringEl.current) {
        ringEl.current.hidden = false;
        ringEl.current.style.transform = `translate(${ring.x - 10}px, ${ring.y - 10}px)`;
        ringEl.current.style.width = `${ring.width + 20}px`;
        ringEl.current.style.height = `${ring.height + 20}px`;
      }
      const veil = veilEl.current;
      if (veil) {
        if (arrived) {
          veil.hidden = false;
          veil.style.left = `${ringBox.x}px`;
          veil.style.top = `${ringBox.y}px`;
          veil.style.width = `${ringBox.width}px`;
          veil.style.height = `${ringBox.height}px`;
          veil.style.setProperty("--spread", `${p.width + p.height}px`);
          veil.classList.add("qm-shown");
        } else {
          veil.classList.remove("qm-shown");
        }
      }
    }
    reportHits();
    if (!arrived) s.stopFrame = scheduleFrame(frame);
    else s.lastFrame = null;
  };
  const animate = () => {
    const s = live.current;
    if (s.stopFrame) return;
    s.stopFrame = scheduleFrame(frame);
  };
  const stopAnimation = () => {
    const s = live.current;
    s.stopFrame?.();
    s.stopFrame = null;
    s.lastFrame = null;
  };
  const hideRing = (forget: boolean) => {
    const s = live.current;
    s.ringShown = false;
    if (ringEl.current) ringEl.current.hidden = true;
    if (veilEl.current) {
      veilEl.current.hidden = true;
      veilEl.current.classList.remove("qm-shown");
    }
    if (forget) s.ring = null;
  };

  // ------------------------------------------------------------ cards
  const reset = () => {
    const s = live.current;
    stopAnimation();
    for (const id of s.timers) clearTimeout(id);
    s.timers.clear();
    s.cardFold = s.dockFold = null;
    s.lightbox = false;
    setLightbox(false);
    setTip(null);
    s.card = null;
    s.key = null;
    s.completion = false;
    setCompletion(null);
    s.cardShown = false;
    s.folded = true;
    cardEl.current?.classList.add("qm-folded");
    s.dockShown = false;
    s.dockFolded = true;
    setDockShown(false);
    dockEl.current?.classList.add("qm-folded");
    hideRing(true);
    s.edge = "bottom";
    setEdge("bottom");
    s.cardAt = null;
    s.heldHeight = null;
    s.minimised = false;
    setMinimised(false);
    s.noRoom = false;
    setNoRoom(false);
    setCard(null);
    setBody(null);
    reportHits();
  };

  const complete = (c: RunCard) => {
    const s = live.current;
    stopAnimation();
    hideRing(true);
    setTip(null);
    setDockVisible(false);
    s.completion = true;
    setCompletion(c);
    setConfetti((n) => n + 1);
    const placed = placeCompletion(COMPLETION_SIZE, page());
    s.cardAt = { x: placed.x, y: placed.y };
    if (cardEl.current) {
      cardEl.current.style.translate = `${placed.x}px ${placed.y}px`;
      cardEl.current.style.transformOrigin = "center";
    }
    setCardVisible(true);
    reportHits();
    later(DONE_CLOSE_MS, () => press("close"));
  };

  const show = (c: RunCard | null) => {
    const s = live.current;
    if (c === null) return reset();
    if (c.phase === "loading") s.lastHits = null;
    const previous = s.card;
    if (c.phase === "done") {
      if (previous?.phase === "done" && s.completion) return;
      s.card = c;
      setCard(c);
      return complete(c);
    }
    s.completion = false;
    setCompletion(null);
    s.card = c;
    if (!previous || previous.phase === "done") {
      s.edge = "bottom";
      setEdge("bottom");
    }
    setDockVisible(c.phase !== "problem");
    const ringWanted = !!c.target && !(c.target.width === 0 && c.target.height === 0) && c.phase !== "problem";
    if (ringWanted) {
      s.ringShown = true;
    } else {
      hideRing(!HOLDING_PHASES.has(c.phase));
    }
    const key = contentKey(c);
    if (key !== s.key) {
      s.key = key;
      setBody(c);
    }
    setCard(c);
    updateCardVisibility();
    animate();
  };

  // ------------------------------------------------------------ hover and globals
  const pointerAt = (x: number | null, y: number | null) => {
    const s = live.current;
    const now: Element[] = [];
    if (x !== null && y !== null) {
      let el = (shadow as ShadowRoot & { elementFromPoint?: (x: number, y: number) => Element | null }).elementFromPoint?.(x, y) ?? null;
      while (el && shadow.contains(el)) {
        now.unshift(el);
        el = el.parentElement;
      }
    }
    for (const el of s.hovered) {
      if (now.includes(el)) continue;
      el.classList.remove("qm-hover");
      el.dispatchEvent(new Event("pointerleave"));
    }
    for (const el of now) {
      if (s.hovered.includes(el)) continue;
      el.classList.add("qm-hover");
      el.dispatchEvent(new Event("pointerenter"));
    }
    s.hovered = now;
  };

  const openShot = () => {
    live.current.lightbox = true;
    setLightbox(true);
  };
  const closeShot = () => {
    live.current.lightbox = false;
    setLightbox(false);
  };
  useEffect(() => {
    reportHits();
  }, [lightbox]);

  useEffect(() => {
    const w = window as unknown as Record<string, unknown>;
    w.__qmRunPointer = pointerAt;
    w.__qmRunCloseShot = closeShot;
    const s = live.current;
    const ask = () => {
      const n = ++s.request;
      runCard()
        .then((answer) => {
          if (n === s.request) show((answer as RunCard | null) ?? null);
        })
        .catch(() => {});
    };
    let drop: (() => void) | null = null;
    let gone = false;
    onRunCard(ask)
      .then((unsubscribe) => {
        if (gone) unsubscribe();
        else drop = unsubscribe;
      })
      .catch(() => {});
    ask();
    return () => {
      gone = true;
      drop?.();
      reset();
      delete w.__qmRunPointer;
      delete w.__qmRunCloseShot;
    };
  }, []);

  // Re-measures once the body is drawn.
  useLayoutEffect(() => {
    if (live.current.card) animate();
  }, [body, minimised]);

  const onTip = (text: string | null, at: HTMLElement | null) => {
    if (!text || !at) return setTip(null);
    const r = at.getBoundingClientRect();
    const box = tipEl.current;
    const h = box?.offsetHeight ?? 0;
    const w = box?.offsetWidth ?? 0;
    const above = r.top - 8 - h >= 8;
    const p = page();
    const x = Math.min(Math.max(8, r.left + r.width / 2 - w / 2), Math.max(8, p.width - w - 8));
    setTip({ text, x, y: above ? r.top - 8 - h : r.bottom + 8 });
  };

  const minimise = (on: boolean) => {
    live.current.minimised = on;
    setMinimised(on);
    updateCardVisibility();
    animate();
  };

  // ------------------------------------------------------------ drawing
  const model = body && body.phase !== "problem" ? cardModel(body) : null;
  const current = card;
  const hidden = !!current && current.step !== null && (minimised || noRoom);
  const percent = progressPercent(current);
  const looks = current && (current.phase === "looking" || current.phase === "notFound") ? current.lookAlikes : [];

  let cardBody: ComponentChild = null;
  if (completion) {
    cardBody = (
      <div class="qm-complete">
        <div class="qm-check">✓</div>
        <h2>{page_word("panels.journeyComplete")}</h2>
        <p>{page_word("panels.everyStepDone")}</p>
      </div>
    );
  } else if (body?.phase === "problem") {
    cardBody = (
      <div class="qm-body qm-problem" key={live.current.key ?? ""}>
        <div class="qm-eyebrow">{body.guide}</div>
        <h2>{problemText(body.problem)}</h2>
        <button type="button" class="qm-primary" onClick={() => press("close")}>
          {page_word("common.close")}
        </button>
      </div>
    );
  } else if (model && current) {
    const eyebrow = cardModel(current)?.eyebrow ?? model.eyebrow;
    cardBody = (
      <div class="qm-body" key={live.current.key ?? ""}>
        <div class="qm-head">
          <div class="qm-eyebrow">{eyebrow}</div>
          <button type="button" class="qm-icon-button" aria-label={page_word("panels.minimise")} onClick={() => minimise(true)}>
            –
          </button>
        </div>
        {model.title && <div class="qm-title">{model.title}</div>}
        <Keys keys={model.keys} held={current.keysHeld} done={current.keysDone} />
        {model.description && (
          <div class="qm-description">
            <WithIcon text={model.description} app={model.app} icon={model.appIcon} />
          </div>
        )}
        {model.note && (
          <div class={`qm-note qm-note-${model.note.kind}`}>
            <span>
              {model.note.kind === "info" ? (
                <InfoText text={model.note.text} />
              ) : (
                <WithIcon text={model.note.text} app={model.app} icon={model.appIcon} />
              )}
            </span>
            {model.note.explain && <Info text={model.note.explain} onTip={onTip} />}
          </div>
        )}
        {model.action && (
          <div class="qm-action">
            <button type="button" class="qm-primary" onClick={() => press(model.action!.press)}>
              {model.action.label}
            </button>
            {model.action.explain && <Info text={model.action.explain} onTip={onTip} />}
          </div>
        )}
        <Shot model={model} onOpen={openShot} onLoad={animate} />
      </div>
    );
  }

  return (
    <div class="qm-root">
      <div class="qm-layer">
        <div class="qm-veil" ref={veilEl} hidden />
        {looks.map((b, i) => (
          <div
            key={i}
            class="qm-look"
            style={{ left: `${b.x - 4}px`, top: `${b.y - 4}px`, width: `${b.width + 8}px`, height: `${b.height + 8}px` }}
          />
        ))}
        <div class="qm-ring" ref={ringEl} hidden />
        <div class="qm-card qm-folded" ref={cardEl} data-testid="card">
          {cardBody}
          {model && current && !completion && <div class="qm-progress" style={{ width: `${percent}%` }} />}
        </div>
        <Dock
          dockRef={dockEl}
          edge={edge}
          shown={dockShown}
          current={current}
          cardHidden={hidden}
          minimised={minimised}
          percent={percent}
          onMinimise={minimise}
          onPress={press}
          onTip={onTip}
        />
        {completion && <Confetti burst={confetti} />}
        {lightbox && current?.shot && (
          <div class="qm-lightbox" data-testid="lightbox" onClick={(e) => e.target === e.currentTarget && closeShot()}>
            <div class="qm-lightbox-panel">
              <div>{page_word("panels.shotCaption")}</div>
              <Shot model={{ shot: current.shot, shotRect: current.shotRect, shotClick: current.shotClick }} />
              <button type="button" class="qm-lightbox-close" aria-label={page_word("panels.closeShot")} onClick={closeShot}>
                ✕
              </button>
              <div class="qm-hint">{page_word("panels.shotHint")}</div>
            </div>
          </div>
        )}
        <div class="qm-tooltip" ref={tipEl} hidden={!tip} style={tip ? { left: `${tip.x}px`, top: `${tip.y}px` } : {}}>
          {tip?.text}
        </div>
      </div>
    </div>
  );
}

// Puts the page into a shadow root on one full-window container that
// ignores the pointer; answers the root.
export function mountRunCard(host: HTMLElement): ShadowRoot {
  const container = document.createElement("div");
  container.style.cssText = "position: fixed; inset: 0; pointer-events: none;";
  host.appendChild(container);
  const shadow = container.attachShadow({ mode: "open" });
  const style = document.createElement("style");
  style.textContent = RUN_CARD_SHEET;
  shadow.appendChild(style);
  const mount = document.createElement("div");
  shadow.appendChild(mount);
  render(<RunCardPage shadow={shadow} />, mount);
  return shadow;
}

export function startRunCardPage(): void {
  markPageSystem();
  mountRunCard(document.body);
}
