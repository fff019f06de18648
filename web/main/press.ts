// One press of the main button that may become a drag: it drags only while
// the button stays down and once the pointer has gone past the threshold,
// and it ends on the release, a lost capture, a cancel, a move or wheel
// with no button held, Escape, or the window losing the focus. The
// listeners go on at the press itself, so a quick tap's release is never
// missed, whatever the page draws in between.

export const DRAG_THRESHOLD_PX = 4;

export interface PressHandlers {
  // The pointer moved while dragging, by this much from the press.
  moved: (e: PointerEvent, dx: number, dy: number) => void;
  // Released after a drag, at this event.
  dropped: (e: PointerEvent) => void;
  // The press is over, dropped or not.
  ended: () => void;
}

const mainHeld = (e: MouseEvent) => (e.buttons & 1) === 1;

// Starts following the press `e` on `element`; answers the function that
// ends it without a drop.
export function followPress(e: PointerEvent, element: HTMLElement, handlers: PressHandlers): () => void {
  const pointer = e.pointerId;
  const startX = e.clientX;
  const startY = e.clientY;
  let dragging = false;
  let over = false;
  try {
    element.setPointerCapture?.(pointer);
  } catch {
    // A pointer the page no longer knows: the document's listeners still end the press.
  }
  const onMove = (ev: PointerEvent) => {
    if (ev.pointerId !== pointer) return;
    if (!mainHeld(ev)) return end(null);
    const dx = ev.clientX - startX;
    const dy = ev.clientY - startY;
    if (!dragging && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
    dragging = true;
    handlers.moved(ev, dx, dy);
  };
  const onUp = (ev: PointerEvent) => ev.pointerId === pointer && end(ev);
  const onCancel = (ev: PointerEvent) => ev.pointerId === pointer && end(null);
  const onWheel = (ev: WheelEvent) => !mainHeld(ev) && end(null);
  const onKey = (ev: KeyboardEvent) => ev.key === "Escape" && end(null);
  const onBlur = () => end(null);
  function end(drop: PointerEvent | null) {
    if (over) return;
    over = true;
    document.removeEventListener("pointermove", onMove);
    document.removeEventListener("pointerup", onUp);
    document.removeEventListener("pointercancel", onCancel);
    document.removeEventListener("wheel", onWheel);
    document.removeEventListener("keydown", onKey);
    element.removeEventListener("lostpointercapture", onCancel);
    window.removeEventListener("blur", onBlur);
    handlers.ended();
    if (drop && dragging) handlers.dropped(drop);
  }
  document.addEventListener("pointermove", onMove);
  document.addEventListener("pointerup", onUp);
  document.addEventListener("pointercancel", onCancel);
  document.addEventListener("wheel", onWheel, { passive: true });
  document.addEventListener("keydown", onKey);
  element.addEventListener("lostpointercapture", onCancel);
  window.addEventListener("blur", onBlur);
  return () => end(null);
}
