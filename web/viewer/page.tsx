// The Viewer window: one library guide as a slideshow of a cover, a slide
// per step and per text step, and an end; played by hand or on a timer at
// the chosen speed, windowed or in full screen. Edit hands the guide to
// Review; a text step's link opens in the browser.

import "../main/review.css";
import "./viewer.css";

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

import { dropWhenHeld, setPageTitle } from "../bridge";
import {
  closeViewer,
  onLibraryChanged,
  onViewerPresent,
  openGuide,
  openStepLink,
  parseSaveRefusal,
  presentedGuide,
  setViewerFullscreen,
} from "../commands/app";
import { Button, EmptyState, Picture, clearedOnAction, icons, motionMs } from "../kit";
import { Shot } from "../main/shot";
import type { Annotation, DraftStep, Note } from "../main/records";
import { bezierCss, SlideshowTiming } from "../shared/slideshow";
import { stepKeyCaps } from "../shared/shortcut-keys";
import { page_counted_word, page_word } from "../words";
import {
  type GuideApp,
  type Place,
  type PresentedGuide,
  type Size,
  type Slide,
  SPEEDS,
  appsOf,
  bubblePlace,
  cameraFor,
  fitted,
  moved,
  pictureAt,
  ringGap,
  shownRect,
  slidesOf,
} from "./model";

export const FADE_MS = 320;

type Loaded = { kind: "loading" } | { kind: "gone" } | { kind: "away" } | { kind: "guide"; guide: PresentedGuide };

type Kind = "cover" | "end" | "step" | "text";

function kindAt(slides: readonly Slide[], at: number): Kind {
  if (at < 0) return "cover";
  if (at >= slides.length) return "end";
  return slides[at].kind;
}

// The callouts with a label, as the numbered list beside a picture.
export function MarkersList({ annotations }: { annotations: readonly Annotation[] }) {
  const labelled = annotations.filter((a) => a.type === "callout" && a.label.trim() !== "");
  if (labelled.length === 0) return null;
  return (
    <ol class="qm-viewer__markers">
      {labelled.map((a) => (
        <li key={a.id}>
          <span class="qm-viewer__marker-number">{a.type === "callout" ? a.number : ""}</span> {a.label}
        </li>
      ))}
    </ol>
  );
}

function Notes({ notes }: { notes: readonly Note[] }) {
  if (notes.length === 0) return null;
  return (
    <ul class="qm-viewer__notes">
      {notes.map((n, i) => (
        <li key={i} class={`qm-viewer__note qm-viewer__note--${n.kind}`}>
          <strong>{page_word(n.kind === "warning" ? "vorselViewer.warning" : "vorselViewer.tip")}</strong> {n.text}
        </li>
      ))}
    </ul>
  );
}

function stepCount(n: number): string {
  return n === 0 ? page_word("vorselViewer.noSteps") : page_counted_word("vorselViewer.steps", n);
}

function useStageSize(stage: { current: HTMLElement | null }): Size {
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const measure = () => {
      const r = stage.current?.getBoundingClientRect();
      if (r) setSize((s) => (s.width === r.width && s.height === r.height ? s : { width: r.width, height: r.height }));
    };
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "function" && stage.current ? new ResizeObserver(measure) : null;
    if (observer && stage.current) observer.observe(stage.current);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, []);
  return size;
}

export function ViewerPage() {
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const [place, setPlace] = useState<Place>({ at: -1, turn: 0 });
  const [playing, setPlaying] = useState(false);
  // The turn on which the slideshow was paused, so that its segment stays as it was.
  const [pausedOn, setPausedOn] = useState<number | null>(null);
  const [speed, setSpeed] = useState<number>(SlideshowTiming.stepMs);
  const [fullScreen, setFullScreen] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const preloaded = useRef(new Map<string, HTMLImageElement>());

  const guide = loaded.kind === "guide" ? loaded.guide : null;
  const slides = useMemo(() => (guide ? slidesOf(guide) : []), [guide]);
  const apps = useMemo(() => (guide ? appsOf(guide.apps) : []), [guide]);
  const n = slides.length;
  const { at, turn } = place;

  const load = () => {
    presentedGuide().then(
      (answer) => {
        preloaded.current.clear();
        setProblem(null);
        setPlaying(false);
        setPausedOn(null);
        setFullScreen(false);
        setPlace((p) => ({ at: -1, turn: p.turn + 1 }));
        setLoaded(answer ? { kind: "guide", guide: answer as PresentedGuide } : { kind: "gone" });
      },
      (refusal) => {
        preloaded.current.clear();
        setLoaded(refusal === "libraryAway" ? { kind: "away" } : { kind: "gone" });
      },
    );
  };
  useEffect(() => {
    load();
    return dropWhenHeld(onViewerPresent(load));
  }, []);
  const away = loaded.kind === "away";
  useEffect(() => (away ? dropWhenHeld(onLibraryChanged(load)) : undefined), [away]);
  useEffect(() => {
    if (guide) setPageTitle(guide.title);
  }, [guide]);

  const go = (target: number) => setPlace((p) => moved(p, target, n));

  // The next two slides' pictures are fetched and decoded once each. Only
  // those and the shown one are held: each holds a screen's decoded
  // pixels, and a long guide stepped through would keep them all.
  useEffect(() => {
    const near = new Set([at, at + 1, at + 2].map((i) => pictureAt(slides, i)));
    for (const [url, picture] of [...preloaded.current]) {
      if (near.has(url)) continue;
      // Its pixels go now, not when the page's memory is next collected.
      picture.removeAttribute("src");
      preloaded.current.delete(url);
    }
    for (const next of [at + 1, at + 2]) {
      const url = pictureAt(slides, next);
      if (url === null || preloaded.current.has(url)) continue;
      const picture = new Image();
      picture.src = url;
      picture.decode?.().catch(() => {});
      preloaded.current.set(url, picture);
    }
  }, [at, turn, slides]);

  // Time spent on this slide in this turn while playing.
  const clock = useRef({ turn: -1, spent: 0, since: 0 });
  useEffect(() => {
    if (!playing) return;
    if (at < 0 || at >= n) {
      setPlaying(false);
      return;
    }
    const spent = clock.current.turn === turn ? clock.current.spent : 0;
    clock.current = { turn, spent, since: Date.now() };
    const timer = setTimeout(() => go(at + 1), Math.max(0, speed - spent));
    return () => {
      clearTimeout(timer);
      clock.current.spent += Date.now() - clock.current.since;
    };
  }, [playing, turn, speed, n]);

  const playFromStart = () => {
    setPausedOn(null);
    go(0);
    setPlaying(true);
  };
  const playOrPause = () => {
    if (playing) {
      setPlaying(false);
      setPausedOn(turn);
      return;
    }
    setPausedOn(null);
    if (at < 0 || at >= n) go(0);
    setPlaying(true);
  };
  const toggleFullScreen = () => {
    void setViewerFullscreen(!fullScreen).then((state) => setFullScreen(state === true), () => {});
  };
  const leave = () => {
    if (fullScreen) {
      void setViewerFullscreen(false).then((state) => setFullScreen(state === true), () => {});
    } else {
      setPlaying(false);
      void closeViewer().catch(() => {});
    }
  };
  const edit = () => {
    if (!guide) return;
    setProblem(null);
    openGuide(guide.library, guide.id).then(
      () => void closeViewer().catch(() => {}),
      (refusal) => {
        const why = parseSaveRefusal(refusal);
        if (why === "changesOnHand") {
          window.addEventListener("focus", () => setProblem(page_word("vorselViewer.editChangesRefused")), { once: true });
        } else {
          setProblem(
            page_word(
              why === "recordingOnHand" ? "vorselViewer.editRefused" : why === "libraryAway" ? "vorselViewer.awayTitle" : "vorselViewer.goneTitle",
            ),
          );
        }
      },
    );
  };

  const keys = useRef({ playOrPause, go, at, n, toggleFullScreen, leave });
  keys.current = { playOrPause, go, at, n, toggleFullScreen, leave };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const focus = document.activeElement;
      if (focus && focus.closest?.("select, input, textarea")) return;
      const k = keys.current;
      const act: Record<string, () => void> = {
        " ": k.playOrPause,
        ArrowRight: () => k.go(k.at + 1),
        ArrowDown: () => k.go(k.at + 1),
        ArrowLeft: () => k.go(k.at - 1),
        ArrowUp: () => k.go(k.at - 1),
        Home: () => k.go(-1),
        End: () => k.go(k.n - 1),
        f: k.toggleFullScreen,
        F: k.toggleFullScreen,
        Escape: k.leave,
      };
      const action = act[e.key];
      if (!action) return;
      e.preventDefault();
      action();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  // A change to a slide of another kind leaves the old one fading on top.
  const [fading, setFading] = useState<number | null>(null);
  const shownAt = useRef(at);
  useEffect(() => {
    const before = shownAt.current;
    shownAt.current = at;
    if (before === at) return;
    const from = kindAt(slides, before);
    const to = kindAt(slides, at);
    const ms = motionMs(FADE_MS);
    if (from === to && from === "step") return;
    if (ms === 0) return;
    setFading(before);
    const timer = setTimeout(() => setFading(null), ms);
    return () => clearTimeout(timer);
  }, [at, turn]);

  if (loaded.kind === "loading") return <div class="qm-viewer" />;
  if (loaded.kind !== "guide" || !guide) {
    const isAway = loaded.kind === "away";
    return (
      <div class="qm-viewer qm-viewer--empty">
        <EmptyState
          title={page_word(isAway ? "vorselViewer.awayTitle" : "vorselViewer.goneTitle")}
          hint={page_word(isAway ? "vorselViewer.awayHint" : "vorselViewer.goneHint")}
        />
      </div>
    );
  }

  const segmentState = (i: number) => {
    if (i < at) return "filled";
    if (i > at) return "empty";
    if (playing) return "filling";
    if (pausedOn === turn) return "paused";
    return "filled";
  };
  const number = at < 0 ? null : Math.min(at + 1, n);

  return (
    <div class={`qm-viewer${fullScreen ? " qm-viewer--full" : ""}`} onClickCapture={clearedOnAction(problem !== null, () => setProblem(null), ".qm-viewer__problem")}>
      {problem && (
        <p class="qm-viewer__problem" role="alert">
          {problem}
        </p>
      )}
      <Stage guide={guide} slides={slides} apps={apps} at={at} fading={fading} onStart={playFromStart} />
      <footer class="qm-viewer__foot">
        <div class="qm-viewer__segments">
          {slides.map((s, i) => (
            <button
              type="button"
              key={s.key}
              class={`qm-viewer__segment qm-viewer__segment--${segmentState(i)}`}
              aria-label={page_word("vorselViewer.stepOf", { number: i + 1, total: n })}
              aria-current={i === at ? "step" : undefined}
              onClick={() => go(i)}
            >
              <span
                key={`${turn}`}
                class="qm-viewer__segment-fill"
                style={{ animationDuration: `${speed}ms`, animationPlayState: segmentState(i) === "paused" ? "paused" : "running" }}
              />
            </button>
          ))}
        </div>
        <div class="qm-viewer__controls">
          <span class="qm-viewer__count">{number === null ? stepCount(n) : page_word("vorselViewer.stepOf", { number, total: n })}</span>
          <Button size="sm" variant="quiet" label={page_word("vorselViewer.previous")} disabled={at <= -1} onClick={() => go(at - 1)}>
            <icons.chevronLeft />
          </Button>
          <Button size="sm" label={page_word(playing ? "vorselViewer.pause" : "vorselViewer.play")} onClick={playOrPause}>
            {playing ? <icons.pause /> : <icons.play />}
          </Button>
          <Button size="sm" variant="quiet" label={page_word("vorselViewer.next")} disabled={at >= n} onClick={() => go(at + 1)}>
            <icons.chevronRight />
          </Button>
          <select
            class="qm-viewer__speed"
            aria-label={page_word("vorselViewer.speed")}
            value={String(speed)}
            onChange={(e) => setSpeed(Number((e.target as HTMLSelectElement).value))}
          >
            {SPEEDS.map((s) => (
              <option key={s.ms} value={String(s.ms)}>
                {page_word(s.key)}
              </option>
            ))}
          </select>
          {!fullScreen && (
            <Button size="sm" onClick={edit}>
              {page_word("vorselViewer.edit")}
            </Button>
          )}
          <Button size="sm" onClick={toggleFullScreen}>
            {page_word(fullScreen ? "vorselViewer.exitFullScreen" : "vorselViewer.fullScreen")}
          </Button>
        </div>
      </footer>
    </div>
  );
}

function Stage({
  guide,
  slides,
  apps,
  at,
  fading,
  onStart,
}: {
  guide: PresentedGuide;
  slides: readonly Slide[];
  apps: readonly GuideApp[];
  at: number;
  fading: number | null;
  onStart: () => void;
}) {
  const stage = useRef<HTMLDivElement>(null);
  const size = useStageSize(stage);
  const scene = (position: number, leaving: boolean) => {
    const s = slides[position];
    const look = `qm-viewer__scene${leaving ? " qm-viewer__scene--leaving" : ""}`;
    if (position < 0) {
      return <Cover key="cover" class={look} guide={guide} slides={slides} apps={apps} onStart={onStart} />;
    }
    if (!s) return <End key="end" class={look} guide={guide} slides={slides} onReplay={onStart} />;
    const badge = apps.length > 1 && s.app ? <AppBadge app={s.app} moved={slides[position - 1]?.app?.key !== undefined && slides[position - 1]?.app?.key !== s.app.key} /> : null;
    if (s.kind === "text") return <TextSlide key={`t${s.key}`} class={look} slide={s} size={size} badge={badge} />;
    // One step slide for all steps: the picture shown stays underneath while the next comes in.
    return <StepSlide key="step" class={look} guide={guide} step={s.step} size={size} badge={badge} />;
  };
  return (
    <div class="qm-viewer__stage" ref={stage}>
      {scene(at, false)}
      {fading !== null && fading !== at && scene(fading, true)}
    </div>
  );
}

function Cover({ class: look, guide, slides, apps, onStart }: { class: string; guide: PresentedGuide; slides: readonly Slide[]; apps: readonly GuideApp[]; onStart: () => void }) {
  const backdrop = guide.steps[0]?.frame.url;
  return (
    <section class={`${look} qm-viewer__cover`}>
      {backdrop && <Picture class="qm-viewer__backdrop" src={backdrop} alt="" />}
      <div class="qm-viewer__card">
        <h1 class="qm-viewer__title">{guide.title}</h1>
        <p class="qm-viewer__steps">{stepCount(slides.length)}</p>
        {apps.length > 0 && (
          <ul class="qm-viewer__apps">
            {apps.map((app) => (
              <li key={app.key} title={page_word("vorselViewer.recordedIn", { name: app.name })}>
                <AppIcon app={app} /> {app.name}
              </li>
            ))}
          </ul>
        )}
        <Button variant="primary" onClick={onStart}>
          {page_word("vorselViewer.start")}
        </Button>
      </div>
    </section>
  );
}

function End({ class: look, guide, slides, onReplay }: { class: string; guide: PresentedGuide; slides: readonly Slide[]; onReplay: () => void }) {
  return (
    <section class={`${look} qm-viewer__end`}>
      <div class="qm-viewer__card">
        <p class="qm-viewer__reached">{page_word("vorselViewer.reachedEnd")}</p>
        <h1 class="qm-viewer__title">{guide.title}</h1>
        <p class="qm-viewer__steps">{stepCount(slides.length)}</p>
        <div class="qm-viewer__buttons">
          <Button variant="primary" onClick={onReplay}>
            {page_word("vorselViewer.replay")}
          </Button>
          <Button onClick={() => void closeViewer().catch(() => {})}>{page_word("vorselViewer.close")}</Button>
        </div>
      </div>
    </section>
  );
}

function AppIcon({ app }: { app: GuideApp }) {
  return app.icon ? <img class="qm-viewer__app-icon" src={app.icon} alt="" /> : <span class="qm-viewer__app-icon qm-viewer__app-icon--none" aria-hidden="true" />;
}

function AppBadge({ app, moved: isMoved }: { app: GuideApp; moved: boolean }) {
  return (
    <p class={`qm-viewer__badge${isMoved ? " qm-viewer__badge--moved" : ""}`}>
      <AppIcon app={app} /> {isMoved ? page_word("vorselViewer.nowIn", { name: app.name }) : app.name}
    </p>
  );
}

function TextSlide({ class: look, slide, size, badge }: { class: string; slide: Extract<Slide, { kind: "text" }>; size: Size; badge: preact.ComponentChildren }) {
  const box = fitted(size, slide.step.frame);
  const { text } = slide;
  return (
    <section class={`${look} qm-viewer__text`}>
      <div class="qm-viewer__frame" style={{ width: `${box.width}px`, height: `${box.height}px` }}>
        <Picture class="qm-viewer__dimmed" src={slide.step.frame.url} alt="" />
      </div>
      <div class="qm-viewer__card qm-viewer__text-card">
        <h2 class="qm-viewer__text-title">{text.title}</h2>
        {text.description && <p class="qm-viewer__body">{text.description}</p>}
        <Notes notes={text.notes} />
        {text.link && (
          <Button variant="primary" onClick={() => void openStepLink(text.seq).catch(() => {})}>
            {text.link.label}
          </Button>
        )}
      </div>
      {badge}
    </section>
  );
}

function StepSlide({ class: look, guide, step, size, badge }: { class: string; guide: PresentedGuide; step: DraftStep; size: Size; badge: preact.ComponentChildren }) {
  const box = fitted(size, step.frame);
  const camera = cameraFor(step, guide.zoomEnabled, box);
  const bubble = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const h = bubble.current?.getBoundingClientRect().height ?? 0;
    setHeight(h > 0 ? h : null);
  }, [step.seq, box.width, box.height]);
  const key = step.action === "key";
  const title = step.nameOverride ?? step.title;
  const body = step.descriptionOverride ?? step.description;
  const gap = ringGap(box.width, step.frame, camera.scale);
  const target = step.targetRect ? shownRect(step.targetRect, box, camera) : null;
  const placed = bubblePlace({
    stage: box,
    focal: camera.focal,
    target: target && { left: target.left - gap, top: target.top - gap, right: target.right + gap, bottom: target.bottom + gap },
    height,
  });
  const position = key
    ? { left: `${Math.max(0, (box.width - placed.width) / 2)}px`, top: "50%", transform: "translateY(-50%)", width: `${placed.width}px` }
    : placed.top !== null
      ? { left: `${placed.left}px`, top: `${placed.top}px`, width: `${placed.width}px` }
      : placed.side === "below"
        ? { left: `${placed.left}px`, top: `${placed.anchor}px`, width: `${placed.width}px` }
        : { left: `${placed.left}px`, bottom: `${box.height - placed.anchor}px`, width: `${placed.width}px` };
  return (
    <section class={`${look} qm-viewer__step`}>
      <div class="qm-viewer__frame" style={{ width: `${box.width}px`, height: `${box.height}px` }}>
        <div
          class="qm-viewer__camera"
          style={{
            transform: `translate(${camera.x}px, ${camera.y}px) scale(${camera.scale})`,
            transition: `transform ${SlideshowTiming.moveMs}ms ${bezierCss()}`,
          }}
        >
          <Shot
            step={step}
            still
            tool="none"
            zoomArea={null}
            pickedBox={null}
            editable={false}
            onPick={() => {}}
            onDrawn={() => {}}
            onReshape={() => {}}
            onMoveCallout={() => {}}
          />
        </div>
        <div
          ref={bubble}
          class={`qm-viewer__bubble qm-viewer__bubble--${key ? "keys" : placed.side}`}
          style={position}
          data-side={key ? "middle" : placed.side}
        >
          {key ? (
            <p class="qm-viewer__caps">
              {stepKeyCaps(title).map((cap, i) => (
                <kbd key={i}>{cap}</kbd>
              ))}
            </p>
          ) : (
            <h2 class="qm-viewer__step-title">{title}</h2>
          )}
          {body && <p class="qm-viewer__body">{body}</p>}
          <Notes notes={step.notes} />
          <MarkersList annotations={step.annotations} />
          {!key && <span class="qm-viewer__arrow" style={{ left: `${placed.arrow}px` }} aria-hidden="true" />}
        </div>
      </div>
      {badge}
    </section>
  );
}
