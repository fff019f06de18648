// What the page tests of the recording windows share: answers by command
// through the fake transport, the calls made, session views, and time.

import { type ComponentChild } from "preact";
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, vi } from "vitest";

import { shell } from "../bridge/fake-transport";
import type { WholeSessionView } from "./recording";

export type Answers = Record<string, unknown>;

// A refusal as the native side sends it.
export class Refusal {
  constructor(public why: unknown) {}
}

// Answers by command; a function answers from the arguments, a Refusal
// refuses; a command not listed answers null.
export function answer(table: Answers): void {
  shell.answer = (name, args) => {
    let value: unknown = table[name] ?? null;
    if (typeof value === "function") value = (value as (a: unknown) => unknown)(args);
    if (value instanceof Refusal) throw value.why;
    return value;
  };
}

// Answers as a build in which some rows have no body yet: a command not
// listed is refused the way the dispatcher refuses such a row.
export function answerOnly(table: Answers): void {
  shell.answer = (name, args) => {
    if (!(name in table)) throw `the command ${name} has no body in this build yet`;
    let value = table[name];
    if (typeof value === "function") value = (value as (a: unknown) => unknown)(args);
    if (value instanceof Refusal) throw value.why;
    return value;
  };
}

// Lets answers land on real timers: a few turns of the task queue.
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await new Promise((r) => setTimeout(r, 0));
  });

export const calls = (name: string) => shell.invoked.filter((c) => c.name === name).map((c) => c.args);

// Lets answers land and moves the fake clock on.
export const advance = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function sessionView(fields: {
  phase?: "idle" | "recording" | "stopped";
  stepCount?: number;
  paused?: boolean;
  removed?: number;
  waiting?: boolean;
  recapturing?: number | null;
  adding?: boolean;
  armed?: boolean;
  place?: { number: number; total: number } | null;
  damaged?: "damaged" | "newer" | null;
}): WholeSessionView {
  const phase = fields.phase ?? "recording";
  const state =
    phase === "idle"
      ? { phase, paused: false }
      : phase === "recording"
        ? { phase, startedAt: 1, stepCount: fields.stepCount ?? 0, paused: fields.paused ?? false }
        : { phase, stepCount: fields.stepCount ?? 0, paused: false };
  return {
    state,
    removedWhileRecording: fields.removed ?? 0,
    waitingForMacos: fields.waiting ?? false,
    recapturing: fields.recapturing ?? null,
    adding: fields.adding ?? false,
    armed: fields.armed ?? false,
    place: fields.place ?? null,
    damaged: fields.damaged ?? null,
  } as WholeSessionView;
}

export function recordedStep(seq: number, index = seq, extra: Record<string, unknown> = {}) {
  return {
    index,
    seq,
    frame: { url: `http://qmframe.localhost/s/${seq}.webp`, pixelWidth: 1600, pixelHeight: 1000, scale: 2 },
    capturedAtMs: 1_000 + seq,
    title: `Click step ${seq}`,
    description: null,
    app: null,
    ...extra,
  };
}

// Each test starts with a fresh fake shell on a fake clock.
export function onFakeClock(): void {
  beforeEach(() => {
    shell.reset();
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
}

// Renders the page with these answers and lets its first reads land.
export async function openPage(page: ComponentChild, answers: Answers): Promise<void> {
  answer(answers);
  render(page);
  await advance();
}
