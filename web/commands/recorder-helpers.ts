// Rules that pages share around the recorder's commands.

import { dropWhenHeld } from "../bridge";
import { onSettingsSection, type Rect, runHitAreas, takeSettingsSection } from "./recorder";

// Each element's box, floored at its top-left and rounded up in size; the
// whole window alone while a screenshot view is open.
export function hitAreas(elements: Iterable<Element>, screenshotOpen: boolean): Rect[] {
  if (screenshotOpen) return [{ x: 0, y: 0, width: Math.ceil(window.innerWidth), height: Math.ceil(window.innerHeight) }];
  const areas: Rect[] = [];
  for (const element of elements) {
    const box = element.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) continue;
    areas.push({ x: Math.floor(box.left), y: Math.floor(box.top), width: Math.ceil(box.width), height: Math.ceil(box.height) });
  }
  return areas;
}

// Sends the run card's hit areas only when they differ from the last ones
// sent. A send that fails is forgotten, so the same areas go again next time.
export function hitAreaSender(): (areas: Rect[], dock: Rect | null, screenshot: boolean) => void {
  let last: string | null = null;
  return (areas, dock, screenshot) => {
    const text = JSON.stringify([areas, dock, screenshot]);
    if (text === last) return;
    last = text;
    runHitAreas(areas, dock, screenshot).catch(() => {
      if (last === text) last = null;
    });
  };
}

// Settings takes the section it was asked to show once on load and again on
// each announcement; a null answer changes nothing. Nor does an answer that
// comes after the user chose a section (`choices` counts their choices): it
// was asked for before, and the user's later choice stands.
export function takeSections(apply: (section: string) => void, choices: () => number = () => 0): () => void {
  let alive = true;
  const take = () => {
    const asked = choices();
    takeSettingsSection().then(
      (section) => {
        if (alive && asked === choices() && section !== null && section !== undefined) apply(section);
      },
      () => {},
    );
  };
  take();
  const drop = dropWhenHeld(onSettingsSection(take));
  return () => {
    alive = false;
    drop();
  };
}
