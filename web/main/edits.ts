// The review window's edits, one at a time. A list edit pressed while
// another edit is awaited is ignored; a name or description left meanwhile
// waits and goes after it (the last text per field wins); cover and zoom
// edits queue and run in turn, each looked up again by seq before it runs.

import { EditRefusal, parseEditRefusal } from "../commands/recorder";
import type { DraftStep, PctRect } from "./records";
import { descriptionToSend, nameToSend } from "./text";

export type BoxEdit =
  | { kind: "cover"; seq: number; area: PctRect }
  | { kind: "uncover"; seq: number; at: number; url: string }
  | { kind: "reshape"; seq: number; at: number; area: PctRect; url: string }
  | { kind: "zoom"; seq: number; area: PctRect | null };

export type Field = "name" | "description";

export interface EditHost {
  steps(): readonly DraftStep[];
  // An edit answered: the new list (the recapture notice goes with it).
  answered(list: DraftStep[]): void;
  // A refusal or a dropped edit: the kind, or null for any other failure.
  refused(kind: keyof typeof EditRefusal | null): void;
  editedByHand(seqs: readonly number[]): void;
  // The five calls the runner makes itself.
  rename(index: number, name: string): Promise<unknown>;
  describe(index: number, text: string): Promise<unknown>;
  cover(url: string, area: PctRect): Promise<unknown>;
  uncover(url: string, at: number): Promise<unknown>;
  reshape(url: string, at: number, area: PctRect): Promise<unknown>;
  zoom(url: string, area: PctRect | null): Promise<unknown>;
}

interface Queued {
  edit: BoxEdit;
  counted: boolean;
}

export interface Progress {
  done: number;
  total: number;
}

type Held = Partial<Record<Field, string>>;

export class EditRunner {
  private running: "list" | "text" | BoxEdit["kind"] | null = null;
  private runningBox: BoxEdit | null = null;
  private queue: Queued[] = [];
  private held = new Map<number, Held>();
  private sending = new Map<number, Held>();
  private searching = false;
  private counted: Progress | null = null;
  private waiters: (() => void)[] = [];
  private listeners = new Set<() => void>();

  constructor(private host: EditHost) {}

  get busy(): boolean {
    return this.running !== null;
  }

  get isSearching(): boolean {
    return this.searching;
  }

  // A cover edit is queued or running, or a search runs: no save meanwhile.
  get blurring(): boolean {
    const covering = (k: BoxEdit["kind"] | "list" | "text" | null) => k === "cover" || k === "uncover" || k === "reshape";
    return this.searching || covering(this.running) || this.queue.some((q) => covering(q.edit.kind));
  }

  get progress(): Progress | null {
    return this.counted;
  }

  // The zoom a step shows while zoom edits wait or run: the latest one's.
  queuedZoom(seq: number): { area: PctRect | null } | null {
    const edits = [...(this.runningBox ? [this.runningBox] : []), ...this.queue.map((q) => q.edit)];
    for (let i = edits.length - 1; i >= 0; i--) {
      const e = edits[i];
      if (e.kind === "zoom" && e.seq === seq) return { area: e.area };
    }
    return null;
  }

  // The text a field shows while its edit waits or is on its way.
  heldText(seq: number, field: Field): string | undefined {
    return this.held.get(seq)?.[field] ?? this.sending.get(seq)?.[field];
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  // A list edit: ignored (false) while any edit is awaited.
  run(send: () => Promise<unknown>, followUp?: (list: DraftStep[]) => void): boolean {
    if (this.running !== null) return false;
    this.start("list", send, followUp);
    return true;
  }

  leaveField(seq: number, field: Field, text: string): void {
    const held = this.held.get(seq) ?? {};
    held[field] = text;
    this.held.set(seq, held);
    this.changed();
    this.next();
  }

  queueBox(edit: BoxEdit, counted = false): void {
    this.queue.push({ edit, counted });
    if (counted) this.counted = { done: this.counted?.done ?? 0, total: (this.counted?.total ?? 0) + 1 };
    this.changed();
    this.next();
  }

  // One search at a time; its places become counted cover edits.
  search(find: () => Promise<unknown>, found: (hits: { seq: number; area: PctRect }[]) => void): boolean {
    if (this.searching) return false;
    this.searching = true;
    this.changed();
    find()
      .then(
        (hits) => {
          const list = Array.isArray(hits) ? (hits as { seq: number; area: PctRect }[]) : [];
          found(list);
          for (const hit of list) this.queueBox({ kind: "cover", seq: hit.seq, area: hit.area }, true);
        },
        (refusal) => this.host.refused(parseEditRefusal(refusal)),
      )
      .finally(() => {
        this.searching = false;
        this.changed();
        this.next();
      });
    return true;
  }

  // Resolves once nothing runs, waits or is searched.
  settled(): Promise<void> {
    if (this.idle()) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  private idle(): boolean {
    return this.running === null && this.queue.length === 0 && this.held.size === 0 && !this.searching;
  }

  private start(kind: NonNullable<EditRunner["running"]>, send: () => Promise<unknown>, after?: (list: DraftStep[]) => void, done?: () => void): void {
    this.running = kind;
    this.changed();
    let answer: Promise<unknown>;
    try {
      answer = send();
    } catch (failure) {
      answer = Promise.reject(failure);
    }
    answer
      .then(
        (list) => {
          const steps = Array.isArray(list) ? (list as DraftStep[]) : [...this.host.steps()];
          this.host.answered(steps);
          after?.(steps);
        },
        (refusal) => this.host.refused(parseEditRefusal(refusal)),
      )
      .finally(() => {
        done?.();
        this.running = null;
        this.changed();
        this.next();
      });
  }

  private countDone(item: Queued): void {
    if (!item.counted || this.counted === null) return;
    this.counted = { ...this.counted, done: this.counted.done + 1 };
  }

  // Starts what waits: left field texts first, then the queued box edits.
  private next(): void {
    while (this.running === null) {
      if (this.held.size > 0) {
        const [seq, held] = this.held.entries().next().value as [number, Held];
        const field: Field = held.name !== undefined ? "name" : "description";
        const text = held[field] as string;
        delete held[field];
        if (held.name === undefined && held.description === undefined) this.held.delete(seq);
        const steps = this.host.steps();
        const index = steps.findIndex((s) => s.seq === seq);
        if (index < 0) continue;
        const value = field === "name" ? nameToSend(steps[index], text) : descriptionToSend(steps[index], text);
        if (value === null) continue;
        const sending = this.sending.get(seq) ?? {};
        sending[field] = text;
        this.sending.set(seq, sending);
        this.host.editedByHand([seq]);
        this.start(
          "text",
          () => (field === "name" ? this.host.rename(index, value) : this.host.describe(index, value)),
          undefined,
          () => {
            const mine = this.sending.get(seq);
            if (mine?.[field] === text) delete mine[field];
            if (mine && mine.name === undefined && mine.description === undefined) this.sending.delete(seq);
          },
        );
        return;
      }
      const item = this.queue.shift();
      if (item === undefined) break;
      const edit = item.edit;
      const step = this.host.steps().find((s) => s.seq === edit.seq);
      if (step === undefined) {
        this.countDone(item);
        this.host.refused(EditRefusal.noSuchStep);
        continue;
      }
      if ((edit.kind === "uncover" || edit.kind === "reshape") && edit.url !== step.frame.url) {
        this.countDone(item);
        this.host.refused(EditRefusal.noSuchBox);
        continue;
      }
      const url = step.frame.url;
      const send = () => {
        switch (edit.kind) {
          case "cover":
            return this.host.cover(url, edit.area);
          case "uncover":
            return this.host.uncover(url, edit.at);
          case "reshape":
            return this.host.reshape(url, edit.at, edit.area);
          case "zoom":
            return this.host.zoom(url, edit.area);
        }
      };
      this.runningBox = edit;
      this.start(edit.kind, send, undefined, () => {
        this.runningBox = null;
        this.countDone(item);
      });
      return;
    }
    if (this.running === null && this.queue.length === 0 && this.counted !== null && !this.searching) {
      this.counted = null;
      this.changed();
    }
    if (this.idle()) {
      const waiting = this.waiters.splice(0);
      for (const w of waiting) w();
    }
  }
}
