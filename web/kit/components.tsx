// The kit's components. Every button it renders has type "button", so no
// kit control ever submits a form.

import { type ComponentChildren, type JSX, type Ref } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";

import { startWindowDrag, toggleWindowMaximised } from "../bridge";
import { page_word } from "../words";
import { usePresence, type Key, useLingering } from "./hooks";
import { icons } from "./icons";
import { TIMING, prefersMotion } from "./motion";

// Looked up once: the page language is settled before any page script runs.
const CLOSE = page_word("common.close");
const COPY = page_word("settings.copy");
const COPIED = page_word("settings.copied");

export function aboutLabel(name: string): string {
  return page_word("ui.about", { name });
}

export function lowerFirst(text: string): string {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const char = String.fromCodePoint(first);
  return char.toLowerCase() + text.slice(char.length);
}

export type ButtonVariant = "primary" | "secondary" | "quiet" | "danger" | "destructive";

export interface ButtonProps {
  children?: ComponentChildren;
  // Only the looks the shared sheet styles.
  variant?: ButtonVariant;
  size?: "xs" | "sm" | "md";
  label?: string;
  title?: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick?: (event: MouseEvent) => void;
  buttonRef?: Ref<HTMLButtonElement>;
}

export function Button({ children, variant = "secondary", size = "md", label, title, pressed, disabled, onClick, buttonRef }: ButtonProps) {
  return (
    <button
      type="button"
      class={`qm-btn qm-btn--${variant} qm-btn--${size}`}
      aria-label={label}
      title={title}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
      ref={buttonRef}
    >
      {children}
    </button>
  );
}

export function Toggle({ checked, disabled, label, onChange }: { checked: boolean; disabled?: boolean; label?: string; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      class={checked ? "qm-switch qm-switch--on" : "qm-switch"}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span class="qm-switch__knob" />
    </button>
  );
}

export function Notice({ tone, icon, children, action, onDismiss }: { tone: string; icon?: ComponentChildren; children?: ComponentChildren; action?: ComponentChildren; onDismiss?: () => void }) {
  return (
    <p class={`qm-notice qm-notice--${tone}`}>
      <span class="qm-notice__icon">{icon}</span>
      <span class="qm-notice__words">{children}</span>
      {action !== undefined && action !== null && <span class="qm-notice__action">{action}</span>}
      {onDismiss && (
        <button type="button" class="qm-notice__close" aria-label={CLOSE} title={CLOSE} onClick={() => onDismiss()}>
          <icons.x />
        </button>
      )}
    </p>
  );
}

export function EmptyState({ icon, title, hint, action, tone = "empty" }: { icon?: ComponentChildren; title: ComponentChildren; hint?: ComponentChildren; action?: ComponentChildren; tone?: string }) {
  return (
    <div class={`qm-state qm-state--${tone}`}>
      <div class="qm-state__icon">{icon}</div>
      <p class="qm-state__title">{title}</p>
      {hint !== undefined && hint !== null && <p class="qm-state__hint">{hint}</p>}
      {action !== undefined && action !== null && <div class="qm-state__action">{action}</div>}
    </div>
  );
}

const CLIPPING = new Set(["auto", "scroll", "hidden"]);

// Opens the panel where it hides least: the default place, then above, then
// below, each tried only while something is still hidden; a tie keeps the
// earlier place.
export function placeHint(panel: HTMLElement): void {
  panel.removeAttribute("data-side");
  let top = 0;
  let bottom = window.innerHeight;
  for (let a = panel.parentElement; a; a = a.parentElement) {
    if (!CLIPPING.has(getComputedStyle(a).overflowY)) continue;
    const box = a.getBoundingClientRect();
    top = Math.max(top, box.top);
    bottom = Math.min(bottom, box.bottom);
  }
  const hidden = () => {
    const box = panel.getBoundingClientRect();
    return Math.max(0, top - box.top) + Math.max(0, box.bottom - bottom);
  };
  let best = hidden();
  let bestSide: string | null = null;
  for (const side of ["above", "below"]) {
    if (best <= 0) break;
    panel.setAttribute("data-side", side);
    const h = hidden();
    if (h < best) {
      best = h;
      bestSide = side;
    }
  }
  if (bestSide === null) panel.removeAttribute("data-side");
  else panel.setAttribute("data-side", bestSide);
}

export function Hint({ label, children }: { label: string; children?: ComponentChildren }) {
  const panel = useRef<HTMLSpanElement>(null);
  const id = useId();
  const place = () => panel.current && placeHint(panel.current);
  return (
    <span class="qm-hint" onMouseEnter={place}>
      <button type="button" class="qm-hint__trigger" aria-label={label} aria-describedby={id} onFocus={place}>
        <icons.info class="qm-hint__glyph" />
      </button>
      <span class="qm-hint__panel" role="tooltip" id={id} ref={panel}>
        {children}
      </span>
    </span>
  );
}

export function Section({ title, hint, children, after }: { title: ComponentChildren; hint?: ComponentChildren; children?: ComponentChildren; after?: ComponentChildren }) {
  return (
    <section class="qm-section">
      <h2 class="qm-section__title">
        {title}
        {hint}
      </h2>
      <div class="qm-group">{children}</div>
      <Reveal>{after}</Reveal>
    </section>
  );
}

// A press on a control inside the bar is that control's, not a window move.
const CONTROLS = "button, a, input, select, textarea, [role='switch']";

export function TitleBar({ title, hint, aside }: { title?: ComponentChildren; hint?: ComponentChildren; aside?: ComponentChildren }) {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail > 1) return;
    if ((event.target as Element | null)?.closest?.(CONTROLS)) return;
    startWindowDrag().catch(() => {});
  };
  const onDblClick = (event: MouseEvent) => {
    if ((event.target as Element | null)?.closest?.(CONTROLS)) return;
    toggleWindowMaximised().catch(() => {});
  };
  return (
    <header class="qm-titlebar" data-drag-region="" onMouseDown={onMouseDown} onDblClick={onDblClick}>
      {title !== undefined && title !== null && (
        <h1 class="qm-titlebar__title">
          {title}
          {hint}
        </h1>
      )}
      {aside !== undefined && aside !== null && <div class="qm-titlebar__aside">{aside}</div>}
    </header>
  );
}

export function Spinner({ class: extra }: { class?: string }) {
  return <span class={extra ? `qm-spinner ${extra}` : "qm-spinner"} aria-hidden="true" />;
}

// A shown picture whose decoded pixels go as it leaves the page. A removed
// element keeps its picture until the page's memory is next collected,
// which a slideshow of screen-sized pictures outruns by hundreds of MB.
export function Picture(props: JSX.ImgHTMLAttributes<HTMLImageElement>) {
  const picture = useRef<HTMLImageElement>(null);
  useEffect(() => {
    const shown = picture.current;
    return () => shown?.removeAttribute("src");
  }, []);
  return <img ref={picture} {...props} />;
}

const present = (content: ComponentChildren) => content !== null && content !== undefined && content !== false && content !== "";

// Content that is there when the page opens does not animate in.
export function Reveal({ children }: { children?: ComponentChildren }) {
  const motion = prefersMotion();
  const here = present(children);
  const everAbsent = useRef(!here);
  if (!here) everAbsent.current = true;
  const { shown, closing } = useLingering(here ? children : null, motion ? TIMING.reveal : 0);
  if (shown === null || (closing && !motion)) return null;
  const state = closing ? "closing" : everAbsent.current ? "open" : undefined;
  return (
    <div class="qm-reveal" data-state={state} aria-hidden={closing ? "true" : undefined} inert={closing || undefined}>
      <div class="qm-reveal__inner">{shown}</div>
    </div>
  );
}

export function RevealList<T>({
  items,
  keyOf,
  children,
  as = "div",
  class: extra,
  label,
}: {
  items: readonly T[];
  keyOf: (item: T) => Key;
  children: (item: T) => ComponentChildren;
  as?: "div" | "ol";
  class?: string;
  label?: string;
}) {
  const entries = usePresence(items, keyOf, prefersMotion() ? TIMING.reveal : 0);
  const List = as;
  const Item = as === "ol" ? "li" : "div";
  const empty = entries.every((e) => e.presence === "going");
  return (
    <List class={extra} aria-label={label} data-empty={empty ? "" : undefined}>
      {entries.map((e) => (
        <Item
          key={e.key}
          class="qm-reveal"
          data-state={e.presence === "come" ? "open" : e.presence === "going" ? "closing" : undefined}
          aria-hidden={e.presence === "going" ? "true" : undefined}
          inert={e.presence === "going" || undefined}
        >
          {children(e.item)}
        </Item>
      ))}
    </List>
  );
}

const COPIED_FOR_MS = 2000;

export function CopyButton({ text, label = COPY }: { text: string; label?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = () => {
    let writing: Promise<void>;
    try {
      writing = navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    writing.then(
      () => {
        if (!alive.current) return;
        if (timer.current !== null) clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => {
          timer.current = null;
          setCopied(false);
        }, COPIED_FOR_MS);
      },
      () => {},
    );
  };
  return (
    <Button size="xs" disabled={text === ""} onClick={copy}>
      {copied ? COPIED : label}
    </Button>
  );
}
