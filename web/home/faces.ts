// What Home shows, worked out from what it has read: the record button's
// face, the target's line, and the age of the last recording.

import { SessionPhase, TargetKind } from "../commands/recorder";
import { type WholeSessionView, phaseOf } from "../shared/recording";
import { page_counted_word, page_word } from "../words";

export interface Readiness {
  status: "ready" | "needsRestart" | "needsRegrant" | "blocked";
  missing?: string[];
}

export interface Target {
  kind: TargetKind;
  name?: string | null;
  sub?: string | null;
  unready?: string | null;
  displays?: number;
  icon?: string | null;
  screenOnly?: boolean;
  display?: string | null;
  pid?: number | null;
  window?: number | null;
  app?: string | null;
  title?: string | null;
}

export type Face = "finish" | "allow" | "restart" | "regrant" | "recapture" | "add" | "again" | "start";

// The first that applies, in this order.
export function faceOf(view: WholeSessionView | null, readiness: Readiness | null): Face {
  const phase = phaseOf(view);
  if (phase === SessionPhase.recording) return "finish";
  if (readiness?.status === "blocked") return "allow";
  if (readiness?.status === "needsRestart") return "restart";
  if (readiness?.status === "needsRegrant") return "regrant";
  if (phase === SessionPhase.stopped && view?.armed && view.place) {
    return view.recapturing !== null && view.recapturing !== undefined ? "recapture" : "add";
  }
  if (phase === SessionPhase.stopped) return "again";
  return "start";
}

export function faceLabel(face: Face, view: WholeSessionView | null, readiness: Readiness | null): string {
  switch (face) {
    case "finish":
      return page_word("tray.finish");
    case "allow":
      return readiness?.missing?.[0] === "accessibility"
        ? page_word("setup.allowAccessibility")
        : page_word("setup.allowScreenRecording");
    case "restart":
      return page_word("panels.restartToFinish");
    case "regrant":
      return page_word("setup.regrantLabel");
    case "recapture":
      return page_word("recording.recaptureStep", { number: view?.place?.number ?? 1 });
    case "add":
      return page_word("recording.recordStep", { number: view?.place?.number ?? 1 });
    case "again":
      return page_word("recording.recordAgain");
    case "start":
      return page_word("recording.start");
  }
}

// The faces under which the target can be changed.
export const CHOOSING_FACES: ReadonlySet<Face> = new Set(["start", "again", "recapture", "add"]);

export function targetLine(target: Target): string {
  switch (target.kind) {
    case TargetKind.screen:
      if (target.unready) return page_word("recording.chooseDisplay");
      if ((target.displays ?? 1) < 2) return page_word("tray.targetScreen");
      if (!target.name) return page_word("recording.allDisplays");
      return target.sub ? `${target.name} · ${target.sub}` : target.name;
    case TargetKind.app:
      if (!target.name) return page_word("recording.chooseApp");
      if (target.unready) return page_word("recording.appNotOpen", { app: target.name });
      return target.name;
    case TargetKind.window: {
      if (target.unready) return page_word("recording.chooseWindow");
      // The described target carries the window's title as its name.
      const title = target.title || target.name;
      if (title) return title;
      if (target.app) return page_word("recording.untitledWindow", { app: target.app });
      return page_word("tray.targetWindow");
    }
  }
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export function ageText(then: number, now: number): string {
  const age = Math.max(0, now - then);
  if (age < MINUTE) return page_word("panels.justNow");
  if (age < HOUR) return page_word("panels.minutesAgo", { minutes: Math.floor(age / MINUTE) });
  if (age < DAY) return page_word("panels.hoursAgo", { hours: Math.floor(age / HOUR) });
  return page_counted_word("panels.daysAgo", Math.floor(age / DAY));
}
