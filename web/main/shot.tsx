// The selected step's picture: the screenshot at its natural size, the
// click target and annotations drawn over it, the numbered callouts that
// can be dragged or moved with the arrow keys, the blurred boxes that can be
// picked, moved and resized, the zoom area, and the drawing of a new box or
// zoom area with the pointer. Held still (for the Viewer), it only shows:
// a new picture loads behind the one shown and takes its place once
// decoded, the step's covered areas standing in until then.

import { type JSX, h } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { Picture } from "../kit";
import { type Shape, markerGeometry, markerShapes } from "../shared/markers";
import { page_word } from "../words";
import { followPress } from "./press";
import type { Annotation, DraftStep, PctRect } from "./records";
import { drawnBox, movedCallout } from "./text";

export type Tool = "none" | "cover" | "zoom";

function drawShape(shape: Shape, key: number): JSX.Element {
  return h(shape.tag, { key, ...shape.attrs }, shape.text ?? shape.children?.map(drawShape));
}

// The covered areas of a picture still loading that the one shown lacks.
export function coveringBoxes(coming: readonly PctRect[], shown: readonly PctRect[]): PctRect[] {
  const same = (a: PctRect, b: PctRect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
  return coming.filter((box) => !shown.some((had) => same(had, box)));
}

const pct = (r: PctRect) => ({ left: `${r.x}%`, top: `${r.y}%`, width: `${r.width}%`, height: `${r.height}%` });

interface Drag {
  kind: "draw" | "move" | "resize";
  box: number | null;
  url: string;
  startX: number;
  startY: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export function Shot({
  step: asked,
  still = false,
  tool,
  zoomArea,
  pickedBox,
  editable,
  onPick,
  onDrawn,
  onReshape,
  onMoveCallout,
}: {
  step: DraftStep;
  // Read-only, loading each new picture behind the one shown.
  still?: boolean;
  tool: Tool;
  zoomArea: PctRect | null;
  pickedBox: number | null;
  editable: boolean;
  onPick: (box: number | null) => void;
  onDrawn: (area: PctRect) => void;
  onReshape: (box: number, url: string, area: PctRect) => void;
  // A callout (by its place in the step's annotations) was put at x, y.
  onMoveCallout: (at: number, x: number, y: number) => void;
}) {
  // Held still, the step whose picture is on screen, and the one coming in.
  const [onScreen, setOnScreen] = useState(asked);
  const incoming = still && asked.frame.url !== onScreen.frame.url ? asked : null;
  useEffect(() => {
    if (!still || asked.frame.url === onScreen.frame.url) setOnScreen(asked);
  }, [asked, still]);
  const step = still ? onScreen : asked;
  const frame = step.frame;
  // The address of a picture that did not load: its file is damaged or
  // gone, which is said where the picture would be rather than left blank.
  const [damaged, setDamaged] = useState<string | null>(null);
  const place = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  // A picked box moved (arrows) or resized (Shift and arrows) from the
  // keyboard, sent once with Enter; Escape drops it.
  const [nudged, setNudged] = useState<{ box: number; url: string; area: PctRect } | null>(null);
  // A callout being dragged or moved from the keyboard, shown where it goes
  // until it is sent; and the callout last pressed.
  const [placed, setPlaced] = useState<{ at: number; x: number; y: number } | null>(null);
  const [chosenCallout, setChosenCallout] = useState<number | null>(null);
  const endPress = useRef<(() => void) | null>(null);
  useEffect(() => () => endPress.current?.(), []);
  useEffect(() => {
    setPlaced(null);
    setChosenCallout(null);
  }, [step.seq]);
  const annotations: Annotation[] = step.annotations.map((a, i) =>
    placed && placed.at === i && a.type === "callout" ? { ...a, x: placed.x, y: placed.y } : a,
  );
  const geometry = markerGeometry(frame.pixelWidth, frame.pixelHeight);
  const shapes = markerShapes(
    geometry,
    { targetRect: step.targetRect, click: { x: step.clickX, y: step.clickY }, annotations },
    `qm-marker-${step.seq}`,
  );
  const scale = frame.scale > 0 ? frame.scale : 1;

  useEffect(() => {
    if (drag === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setDrag(null);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [drag !== null]);

  const shown = () => place.current?.getBoundingClientRect() ?? { left: 0, top: 0, width: 0, height: 0 };
  const begin = (kind: Drag["kind"], box: number | null) => (e: MouseEvent) => {
    if (!editable || e.button !== 0 || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    const r = shown();
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    setDrag({ kind, box, url: frame.url, startX: x, startY: y, x, y, width: r.width, height: r.height });
  };
  const onMove = (e: MouseEvent) => {
    if (drag === null) return;
    const r = shown();
    setDrag({ ...drag, x: e.clientX - r.left, y: e.clientY - r.top });
  };
  const finish = (e: MouseEvent) => {
    if (drag === null) return;
    const r = shown();
    const end = { x: e.clientX - r.left, y: e.clientY - r.top };
    const d = drag;
    setDrag(null);
    const size = { width: r.width, height: r.height };
    if (d.kind === "draw") {
      const area = drawnBox({ x: d.startX, y: d.startY }, end, size);
      if (area) onDrawn(area);
      return;
    }
    const box = d.box === null ? undefined : frame.boxes[d.box];
    if (box === undefined || size.width <= 0 || size.height <= 0) return;
    const dx = ((end.x - d.startX) / size.width) * 100;
    const dy = ((end.y - d.startY) / size.height) * 100;
    if (dx === 0 && dy === 0) return;
    const area =
      d.kind === "move"
        ? { ...box, x: Math.min(100 - box.width, Math.max(0, box.x + dx)), y: Math.min(100 - box.height, Math.max(0, box.y + dy)) }
        : { ...box, width: Math.max(0.1, Math.min(100 - box.x, box.width + dx)), height: Math.max(0.1, Math.min(100 - box.y, box.height + dy)) };
    onReshape(d.box as number, d.url, area);
  };

  const onBoxKey = (e: KeyboardEvent, i: number) => {
    if (!editable) return;
    const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
    const start = nudged && nudged.box === i && nudged.url === frame.url ? nudged.area : frame.boxes[i];
    if (step && start) {
      e.preventDefault();
      e.stopPropagation();
      const [dx, dy] = step;
      const area = e.shiftKey
        ? { ...start, width: Math.max(1, Math.min(100 - start.x, start.width + dx)), height: Math.max(1, Math.min(100 - start.y, start.height + dy)) }
        : { ...start, x: Math.min(100 - start.width, Math.max(0, start.x + dx)), y: Math.min(100 - start.height, Math.max(0, start.y + dy)) };
      setNudged({ box: i, url: frame.url, area });
    } else if (e.key === "Enter" && nudged && nudged.box === i) {
      e.preventDefault();
      setNudged(null);
      onReshape(i, nudged.url, nudged.area);
    } else if (e.key === "Escape" && nudged) {
      setNudged(null);
    }
  };
  const onCalloutDown = (e: PointerEvent, at: number) => {
    const callout = step.annotations[at];
    if (!editable || tool !== "none" || e.button !== 0 || callout?.type !== "callout") return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as HTMLElement).focus();
    setChosenCallout(at);
    endPress.current?.();
    const size = shown();
    let to: { x: number; y: number } | null = null;
    const end = followPress(e, e.currentTarget as HTMLElement, {
      moved: (_ev, dx, dy) => {
        to = movedCallout(callout, (dx / Math.max(1, size.width)) * 100, (dy / Math.max(1, size.height)) * 100);
        setPlaced({ at, ...to });
      },
      dropped: () => to && onMoveCallout(at, to.x, to.y),
      ended: () => {
        if (endPress.current === end) endPress.current = null;
        setPlaced(null);
      },
    });
    endPress.current = end;
  };
  // Arrows move the chosen callout by 1 % of the picture (Shift: 5 %); Enter
  // or leaving it puts it there, Escape takes it back.
  const onCalloutKey = (e: KeyboardEvent, at: number) => {
    const callout = step.annotations[at];
    if (!editable || callout?.type !== "callout") return;
    const arrow = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
    if (arrow) {
      e.preventDefault();
      e.stopPropagation();
      const by = e.shiftKey ? 5 : 1;
      const from = placed && placed.at === at ? placed : callout;
      setPlaced({ at, ...movedCallout(from, arrow[0] * by, arrow[1] * by) });
    } else if (e.key === "Enter") {
      e.preventDefault();
      putCallout(at);
    } else if (e.key === "Escape" && placed) {
      e.stopPropagation();
      setPlaced(null);
    }
  };
  const putCallout = (at: number) => {
    if (!placed || placed.at !== at) return;
    setPlaced(null);
    onMoveCallout(at, placed.x, placed.y);
  };
  const calloutSide = { x: (2 * geometry.calloutRadius * 100) / geometry.width, y: (2 * geometry.calloutRadius * 100) / geometry.height };

  // Enter on the drawing layer draws a box in the middle of the picture.
  const onDrawKey = (e: KeyboardEvent) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    onDrawn(tool === "zoom" ? { x: 25, y: 25, width: 50, height: 50 } : { x: 40, y: 40, width: 20, height: 20 });
  };

  const band =
    drag && drag.kind === "draw"
      ? {
          left: `${Math.min(drag.startX, drag.x)}px`,
          top: `${Math.min(drag.startY, drag.y)}px`,
          width: `${Math.abs(drag.x - drag.startX)}px`,
          height: `${Math.abs(drag.y - drag.startY)}px`,
        }
      : null;

  return (
    <div class="qm-review__shot" style={{ maxWidth: `${frame.pixelWidth / scale}px` }}>
      <div
        ref={place}
        class="qm-review__place"
        data-tool={tool}
        style={{ aspectRatio: `${frame.pixelWidth} / ${frame.pixelHeight}` }}
        onMouseMove={onMove}
        onMouseUp={finish}
      >
        <Picture
          class="qm-review__picture"
          src={frame.url}
          alt={page_word("review.screenAlt", { number: step.index + 1 })}
          draggable={false}
          onError={() => setDamaged(frame.url)}
        />
        {damaged === frame.url && (
          <p class="qm-review__damaged" role="status">
            {page_word("review.pictureDamaged", { number: step.index + 1 })}
          </p>
        )}
        {incoming && (
          <Picture
            key={incoming.frame.url}
            class="qm-review__picture qm-review__picture--incoming"
            src={incoming.frame.url}
            alt=""
            draggable={false}
            onLoad={(e) => {
              const picture = e.currentTarget as HTMLImageElement;
              const take = () => setOnScreen(incoming);
              (picture.decode ? picture.decode() : Promise.resolve()).then(take, take);
            }}
            // Waiting for a picture that never loads would leave the step
            // before's picture under this step's title.
            onError={() => {
              setDamaged(incoming.frame.url);
              setOnScreen(incoming);
            }}
          />
        )}
        <svg
          class="qm-review__markers"
          viewBox={`0 0 ${geometry.width} ${geometry.height}`}
          preserveAspectRatio="none"
          aria-hidden="true"
        >
          {shapes.filter((s) => s.tag === "radialGradient").length > 0 && <defs>{shapes.filter((s) => s.tag === "radialGradient").map(drawShape)}</defs>}
          {shapes.filter((s) => s.tag !== "radialGradient").map(drawShape)}
        </svg>
        {zoomArea && <div class="qm-review__zoom-area" data-zoom="" style={pct(zoomArea)} aria-label={page_word("review.zoomArea")} role="img" />}
        {!still && annotations.map((a, i) =>
          a.type !== "callout" ? null : (
            <button
              type="button"
              key={a.id}
              class={i === chosenCallout ? "qm-review__callout qm-review__callout--chosen" : "qm-review__callout"}
              style={{ left: `${a.x - calloutSide.x / 2}%`, top: `${a.y - calloutSide.y / 2}%`, width: `${calloutSide.x}%`, height: `${calloutSide.y}%` }}
              aria-label={page_word("review.calloutItem", { number: a.number })}
              aria-pressed={i === chosenCallout}
              data-callout={i}
              disabled={!editable}
              onPointerDown={(e) => onCalloutDown(e, i)}
              onClick={() => setChosenCallout(i)}
              onKeyDown={(e) => onCalloutKey(e, i)}
              onBlur={() => putCallout(i)}
            />
          ),
        )}
        {incoming && incoming.seq === step.seq &&
          coveringBoxes(incoming.frame.boxes, frame.boxes).map((box, i) => <div key={i} class="qm-review__box qm-review__box--covering" style={pct(box)} />)}
        {!still && frame.boxes.map((box, i) => (
          <button
            type="button"
            key={i}
            class={i === pickedBox ? "qm-review__box qm-review__box--picked" : "qm-review__box"}
            style={pct(nudged && nudged.box === i && nudged.url === frame.url ? nudged.area : box)}
            aria-label={page_word("review.boxLabel", { number: i + 1 })}
            aria-pressed={i === pickedBox}
            disabled={!editable}
            onMouseDown={tool === "none" ? begin("move", i) : undefined}
            onClick={() => onPick(i === pickedBox ? null : i)}
            onKeyDown={(e) => onBoxKey(e, i)}
          >
            {i === pickedBox && editable && <span class="qm-review__handle" aria-hidden="true" onMouseDown={begin("resize", i)} />}
          </button>
        ))}
        {tool !== "none" && editable && (
          <div
            class="qm-review__draw"
            role="button"
            tabIndex={0}
            aria-label={page_word("review.drawHere")}
            onMouseDown={begin("draw", null)}
            onKeyDown={onDrawKey}
          >
            {band && <div class="qm-review__band" style={band} />}
          </div>
        )}
      </div>
    </div>
  );
}
