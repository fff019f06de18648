// The review window's small editors: a text field that counts code points
// and is never overwritten while it is being edited, the notes of a step or
// a text step, the annotation list, the text-step form and the confirm box.

import { type JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { Button, icons } from "../kit";
import { page_word } from "../words";
import type { Annotation, Note, NoteKind, TextEdit, TextStep } from "./records";
import { ANNOTATIONS_PER_STEP, DESCRIPTION_CHARS, LINK_LABEL_CHARS, NOTES_PER_STEP, TEXT_TITLE_CHARS, clipPoints, collapse, newCalloutPlace, textEdit } from "./text";

// How long typing may rest before what was typed is sent, and how long the
// first unsent keystroke may wait at most: a field never left still loses at
// most the last second to a crash.
export const TYPED_REST_MS = 400;
export const TYPED_LONGEST_MS = 1000;

// A field limited to `limit` code points. While focused it shows what is
// typed; otherwise the value it is given. What is typed is handed to
// `onLeave` when the field is left, and meanwhile whenever typing rests
// (never an empty text: a field cleared to be typed again must not take its
// note or label away under the typist).
export function LimitedField({
  value,
  limit,
  label,
  multiline = false,
  disabled,
  onLeave,
  class: extra,
  placeholder,
  leaveOnEnter = false,
}: {
  value: string;
  limit: number;
  label: string;
  multiline?: boolean;
  disabled?: boolean;
  onLeave: (text: string) => void;
  class?: string;
  placeholder?: string;
  // A one-line field that Enter leaves, as a form's field would.
  leaveOnEnter?: boolean;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const hand = useRef(onLeave);
  hand.current = onLeave;
  const unsent = useRef<{ text: string; since: number; timer: ReturnType<typeof setTimeout> } | null>(null);
  const send = () => {
    const waiting = unsent.current;
    if (!waiting) return;
    clearTimeout(waiting.timer);
    unsent.current = null;
    if (collapse(waiting.text) !== "") hand.current(waiting.text);
  };
  // A field taken away while typed into (another step chosen) keeps its text.
  useEffect(() => send, []);
  const onInput = (event: JSX.TargetedEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    const element = event.currentTarget;
    const clipped = clipPoints(element.value, limit);
    if (clipped !== element.value) element.value = clipped;
    setTyped(clipped);
    const now = Date.now();
    const since = unsent.current?.since ?? now;
    if (unsent.current) clearTimeout(unsent.current.timer);
    const wait = Math.max(0, Math.min(TYPED_REST_MS, since + TYPED_LONGEST_MS - now));
    unsent.current = { text: clipped, since, timer: setTimeout(send, wait) };
  };
  const leave = (event: JSX.TargetedFocusEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    const text = event.currentTarget.value;
    if (unsent.current) clearTimeout(unsent.current.timer);
    unsent.current = null;
    setTyped(null);
    onLeave(text);
  };
  const props = {
    class: extra ? `qm-field ${extra}` : "qm-field",
    "aria-label": label,
    placeholder,
    value: typed ?? value,
    disabled,
    onFocus: (e: JSX.TargetedFocusEvent<HTMLInputElement | HTMLTextAreaElement>) => setTyped(e.currentTarget.value),
    onInput,
    onBlur: leave,
    onKeyDown: leaveOnEnter ? (e: KeyboardEvent) => e.key === "Enter" && (e.currentTarget as HTMLElement).blur() : undefined,
  };
  return multiline ? <textarea {...props} rows={3} /> : <input type="text" {...props} />;
}

const NOTE_KINDS: NoteKind[] = ["tip", "warning"];

// Notes as a list that is sent whole when one of them is left, changed or removed.
export function NotesEditor({ notes, disabled, onChange }: { notes: readonly Note[]; disabled?: boolean; onChange: (notes: Note[]) => void }) {
  const [added, setAdded] = useState<Note[]>([]);
  useEffect(() => setAdded([]), [notes]);
  const all = [...notes, ...added];
  const commit = (list: Note[]) => {
    const kept = list.map((n) => ({ kind: n.kind, text: collapse(n.text) })).filter((n) => n.text !== "");
    setAdded(list.slice(notes.length).filter((n) => collapse(n.text) === ""));
    onChange(kept);
  };
  const replace = (i: number, note: Note) => all.map((n, j) => (j === i ? note : n));
  return (
    <div class="qm-review__notes">
      {all.map((note, i) => (
        <div class="qm-review__note" key={i} data-kind={note.kind}>
          <select
            class="qm-field qm-field--narrow"
            aria-label={page_word("review.noteKind")}
            value={note.kind}
            disabled={disabled}
            onChange={(e) => commit(replace(i, { ...note, kind: e.currentTarget.value as NoteKind }))}
          >
            {NOTE_KINDS.map((k) => (
              <option key={k} value={k}>
                {page_word(k === "tip" ? "review.noteTip" : "review.noteWarning")}
              </option>
            ))}
          </select>
          <LimitedField
            value={note.text}
            limit={DESCRIPTION_CHARS}
            label={page_word("review.noteText", { number: i + 1 })}
            disabled={disabled}
            onLeave={(text) => {
              if (collapse(text) !== collapse(note.text)) commit(replace(i, { ...note, text }));
            }}
          />
          <Button size="xs" variant="quiet" label={page_word("review.removeNote", { number: i + 1 })} disabled={disabled} onClick={() => commit(all.filter((_, j) => j !== i))}>
            <icons.x />
          </Button>
        </div>
      ))}
      <Button size="sm" disabled={disabled || all.length >= NOTES_PER_STEP} onClick={() => setAdded((a) => [...a, { kind: "tip", text: "" }])}>
        <icons.plus />
        {page_word("review.addNote")}
      </Button>
    </div>
  );
}

let madeIds = 0;
function newAnnotationId(): string {
  madeIds++;
  return `m${Date.now().toString(36)}${madeIds.toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
}

// Callouts numbered 1, 2, 3 … in list order; rectangles and arrows carry "".
function numbered(list: Annotation[]): Annotation[] {
  let n = 0;
  return list.map((a) => (a.type === "callout" ? { ...a, number: ++n } : { ...a, label: "" }));
}

export function AnnotationsEditor({
  annotations,
  click,
  disabled,
  onChange,
}: {
  annotations: readonly Annotation[];
  // The step's click in percent of its picture, which new callouts go beside.
  click: { x: number; y: number } | null;
  disabled?: boolean;
  onChange: (list: Annotation[]) => void;
}) {
  const full = annotations.length >= ANNOTATIONS_PER_STEP;
  const add = (a: Annotation) => onChange(numbered([...annotations, a]));
  const item = (a: Annotation) =>
    a.type === "callout"
      ? page_word("review.calloutItem", { number: a.number })
      : page_word(a.type === "rectangle" ? "review.rectangleItem" : "review.arrowItem");
  return (
    <div class="qm-review__marks">
      <ul class="qm-review__mark-list">
        {annotations.map((a, i) => (
          <li key={a.id} class="qm-review__mark">
            <span>{item(a)}</span>
            {a.type === "callout" && (
              <LimitedField
                value={a.label}
                limit={200}
                label={page_word("review.calloutLabel", { number: a.number })}
                disabled={disabled}
                onLeave={(text) => {
                  const label = collapse(text);
                  if (label !== a.label) onChange(annotations.map((b, j) => (j === i ? { ...a, label } : b)));
                }}
              />
            )}
            <Button size="xs" variant="quiet" label={page_word("review.removeMark", { name: item(a) })} disabled={disabled} onClick={() => onChange(numbered(annotations.filter((_, j) => j !== i)))}>
              <icons.x />
            </Button>
          </li>
        ))}
      </ul>
      <div class="qm-review__row">
        <Button size="sm" disabled={disabled || full} onClick={() => add({ type: "callout", id: newAnnotationId(), number: 0, ...newCalloutPlace(click, annotations.filter((a) => a.type === "callout").length), label: "" })}>
          {page_word("review.addCallout")}
        </Button>
        <Button size="sm" disabled={disabled || full} onClick={() => add({ type: "rectangle", id: newAnnotationId(), x: 40, y: 40, width: 20, height: 20, label: "" })}>
          {page_word("review.addRectangle")}
        </Button>
        <Button size="sm" disabled={disabled || full} onClick={() => add({ type: "arrow", id: newAnnotationId(), x1: 35, y1: 65, x2: 50, y2: 50, label: "" })}>
          {page_word("review.addArrow")}
        </Button>
      </div>
    </div>
  );
}

// The form of a new or changed text step. Escape closes it.
export function TextStepForm({ start, onDone, onCancel }: { start: TextStep | null; onDone: (edit: TextEdit) => void; onCancel: () => void }) {
  const [title, setTitle] = useState(start?.title ?? "");
  const [description, setDescription] = useState(start?.description ?? "");
  const [linkLabel, setLinkLabel] = useState(start?.link && start.link.label !== start.link.url ? start.link.label : "");
  const [linkUrl, setLinkUrl] = useState(start?.link?.url ?? "");
  const [notes, setNotes] = useState<Note[]>(start?.notes ?? []);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  const input = (limit: number, set: (v: string) => void) => (e: JSX.TargetedEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    const clipped = clipPoints(e.currentTarget.value, limit);
    if (clipped !== e.currentTarget.value) e.currentTarget.value = clipped;
    set(clipped);
  };
  const done = () => onDone(textEdit({ title, description, linkLabel, linkUrl, notes }));
  return (
    <div
      class="qm-review__text-form"
      role="group"
      aria-label={page_word(start ? "review.editTextStep" : "review.addTextStep")}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onCancel();
        }
      }}
    >
      <label class="qm-review__label">
        {page_word("review.textTitle")}
        <input ref={first} type="text" class="qm-field" value={title} onInput={input(TEXT_TITLE_CHARS, setTitle)} />
      </label>
      <label class="qm-review__label">
        {page_word("review.description")}
        <textarea class="qm-field" rows={3} value={description} onInput={input(DESCRIPTION_CHARS, setDescription)} />
      </label>
      <label class="qm-review__label">
        {page_word("review.linkLabel")}
        <input type="text" class="qm-field" value={linkLabel} onInput={input(LINK_LABEL_CHARS, setLinkLabel)} />
      </label>
      <label class="qm-review__label">
        {page_word("review.linkUrl")}
        <input type="url" class="qm-field" value={linkUrl} onInput={(e) => setLinkUrl(e.currentTarget.value)} />
      </label>
      <NotesEditor notes={notes} onChange={setNotes} />
      <div class="qm-review__row">
        <Button onClick={onCancel}>{page_word("common.cancel")}</Button>
        <Button variant="primary" onClick={done}>
          {page_word("review.textDone")}
        </Button>
      </div>
    </div>
  );
}

export function ConfirmBox({
  title,
  line,
  confirm,
  onConfirm,
  onCancel,
}: {
  title: string;
  line: string;
  confirm: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <div class="qm-review__veil">
      <div
        class="qm-review__confirm"
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            onCancel();
          }
        }}
      >
        <p class="qm-review__confirm-title">{title}</p>
        <p class="qm-review__confirm-line">{line}</p>
        <div class="qm-review__row">
          <Button buttonRef={cancel} onClick={onCancel}>
            {page_word("common.cancel")}
          </Button>
          <Button variant="danger" onClick={onConfirm}>
            {confirm}
          </Button>
        </div>
      </div>
    </div>
  );
}
