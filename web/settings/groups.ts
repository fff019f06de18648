// The Settings page's groups of rows: each has one read, and shows once that
// read answers. Which commands have a body is the native side's to say: a
// rejection that is none of the group's own refusals leaves the group out,
// and the next focus asks again.

import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { type RefusalParser } from "../bridge";
import {
  appAppearance,
  appLanguage,
  automaticUpdates,
  crashReports,
  dataMasking,
  helpView,
  neverRecordedApps,
  openAtLoginState,
  outlineShown,
  parseAppListRefusal,
  railShown,
  settingsUnreadable,
  shortcutSteps,
  shortcuts,
  unblurredKinds,
  updateState,
} from "../commands/recorder";
import { aiSettings, fullResolution } from "../commands/app";
import { readLibraries, readServer } from "./library-reads";
import sectionsTable from "../../contracts/settings-sections.json";

export interface GroupSpec {
  section: string;
  read: () => Promise<unknown>;
  refusals?: RefusalParser<string>;
}

// In the order the sections show them.
export const GROUPS = {
  unreadable: { section: "general", read: settingsUnreadable },
  language: { section: "general", read: appLanguage },
  appearance: { section: "general", read: appAppearance },
  openAtLogin: { section: "general", read: openAtLoginState },
  outline: { section: "general", read: outlineShown },
  crashReports: { section: "general", read: crashReports },
  automaticUpdates: { section: "general", read: automaticUpdates },
  updateState: { section: "general", read: updateState },
  shortcuts: { section: "recording", read: shortcuts },
  rail: { section: "recording", read: railShown },
  shortcutSteps: { section: "recording", read: shortcutSteps },
  fullResolution: { section: "recording", read: fullResolution },
  neverRecorded: { section: "recording", read: neverRecordedApps, refusals: parseAppListRefusal },
  blur: { section: "redaction", read: unblurredKinds },
  dataMasking: { section: "redaction", read: dataMasking },
  help: { section: "help", read: helpView },
  libraries: { section: "library", read: readLibraries },
  server: { section: "library", read: readServer },
  ai: { section: "ai", read: aiSettings },
} satisfies Record<string, GroupSpec>;

export type GroupName = keyof typeof GROUPS;
export const GROUP_NAMES = Object.keys(GROUPS) as GroupName[];

// The sidebar's order is the sections table's; this system asks for no
// permissions, so that section is never listed.
export const SECTION_ORDER: readonly string[] = Object.keys(sectionsTable.sections).filter((s) => s !== "permissions");

export interface GroupState {
  shown: boolean;
  // The first read has come back, one way or the other.
  answered: boolean;
  value: unknown;
  // The group's own refusal of its last read, shown with its line.
  refusal: string | null;
}

const HIDDEN: GroupState = { shown: false, answered: false, value: null, refusal: null };

export interface Groups {
  state: Record<GroupName, GroupState>;
  read: (name: GroupName) => void;
  readAll: () => void;
  // A write's answer or an event's value: newer than any read still on its way.
  set: (name: GroupName, value: unknown) => void;
}

export function useGroups(): Groups {
  const [state, setState] = useState<Record<GroupName, GroupState>>(
    () => Object.fromEntries(GROUP_NAMES.map((n) => [n, HIDDEN])) as Record<GroupName, GroupState>,
  );
  const alive = useRef(true);
  const inFlight = useRef(new Set<GroupName>());
  const again = useRef(new Set<GroupName>());
  const generation = useRef(new Map<GroupName, number>());

  const update = useCallback((name: GroupName, change: (s: GroupState) => GroupState) => {
    if (!alive.current) return;
    setState((all) => ({ ...all, [name]: change(all[name]) }));
  }, []);

  const read = useCallback(
    (name: GroupName) => {
      // One read at a time per group; a wish for another runs after it.
      if (inFlight.current.has(name)) {
        again.current.add(name);
        return;
      }
      inFlight.current.add(name);
      const startedAt = generation.current.get(name) ?? 0;
      const group: GroupSpec = GROUPS[name];
      const done = () => {
        inFlight.current.delete(name);
        if (again.current.delete(name) && alive.current) read(name);
      };
      let answer: Promise<unknown>;
      try {
        answer = group.read();
      } catch (e) {
        answer = Promise.reject(e);
      }
      answer.then(
        (value) => {
          if ((generation.current.get(name) ?? 0) === startedAt) {
            update(name, () => ({ shown: true, answered: true, value, refusal: null }));
          }
          done();
        },
        (rejection) => {
          const kind = group.refusals?.(rejection) ?? null;
          if (kind !== null) update(name, (s) => ({ ...s, shown: true, answered: true, refusal: kind }));
          else update(name, (s) => ({ ...s, shown: false, answered: true }));
          done();
        },
      );
    },
    [update],
  );

  const readAll = useCallback(() => GROUP_NAMES.forEach(read), [read]);

  const set = useCallback(
    (name: GroupName, value: unknown) => {
      generation.current.set(name, (generation.current.get(name) ?? 0) + 1);
      update(name, (s) => ({ ...s, value, refusal: null }));
    },
    [update],
  );

  useEffect(() => {
    alive.current = true;
    readAll();
    window.addEventListener("focus", readAll);
    return () => {
      alive.current = false;
      window.removeEventListener("focus", readAll);
    };
  }, [readAll]);

  return { state, read, readAll, set };
}

// The sections with at least one group shown, in sidebar order.
export function listedSections(state: Record<GroupName, GroupState>): string[] {
  return SECTION_ORDER.filter((section) => GROUP_NAMES.some((g) => GROUPS[g].section === section && state[g].shown));
}
