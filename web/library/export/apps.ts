// The apps a guide was recorded in, read from its steps' metadata, and the
// spoken list of their names.

export interface GuideApp {
  key: string;
  name: string;
  icon: string | null;
}

export interface AppsOfGuide {
  // Each key once, in order of first appearance.
  apps: GuideApp[];
  // Only with two or more apps: each step whose app differs from the
  // previous step's, by step id.
  changes: Map<string, GuideApp>;
}

export const ICON_MAX_CHARS = 24_000;
const ICON_SHAPE = /^data:image\/(png|webp|jpeg);base64,/;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function siteOf(pageUrl: unknown): string | null {
  if (typeof pageUrl !== "string") return null;
  let url: URL;
  try {
    url = new URL(pageUrl);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const host = url.hostname.toLowerCase().replace(/^www\./, "");
  return host === "" ? null : host;
}

// A step's app, and whether it came with a name of its own.
function stepApp(metadata: unknown): { app: GuideApp; named: boolean } | null {
  if (!isObject(metadata)) return null;
  const app = metadata.app;
  if (
    isObject(app) &&
    (app.kind === "site" || app.kind === "app") &&
    typeof app.key === "string" &&
    app.key !== "" &&
    typeof app.name === "string" &&
    app.name.trim() !== ""
  ) {
    const icon = typeof app.icon === "string" && app.icon.length <= ICON_MAX_CHARS && ICON_SHAPE.test(app.icon) ? app.icon : null;
    return { app: { key: app.key, name: app.name, icon }, named: true };
  }
  const site = siteOf(metadata.pageUrl);
  return site ? { app: { key: site, name: site, icon: null }, named: false } : null;
}

export function guide_apps(steps: readonly { id: string; metadata: unknown }[]): AppsOfGuide {
  const byKey = new Map<string, { app: GuideApp; named: boolean }>();
  const perStep: { id: string; key: string | null }[] = [];
  for (const step of steps) {
    const found = stepApp(step.metadata);
    perStep.push({ id: step.id, key: found ? found.app.key : null });
    if (!found) continue;
    const known = byKey.get(found.app.key);
    if (!known) {
      byKey.set(found.app.key, { app: { ...found.app }, named: found.named });
      continue;
    }
    if (found.named && !known.named) {
      known.app.name = found.app.name;
      known.named = true;
    }
    if (!known.app.icon && found.app.icon) known.app.icon = found.app.icon;
  }
  // Two keys that carry one name (two desktop entries of one program) are
  // one app to the reader: the guide names it once and never says it
  // moved from it to itself.
  const byName = new Map<string, GuideApp>();
  const nameOfKey = new Map<string, string>();
  for (const { app } of byKey.values()) {
    nameOfKey.set(app.key, app.name);
    const known = byName.get(app.name);
    if (!known) byName.set(app.name, { ...app });
    else if (!known.icon && app.icon) known.icon = app.icon;
  }
  const apps = [...byName.values()];
  const changes = new Map<string, GuideApp>();
  if (apps.length >= 2) {
    let previous: string | null = null;
    for (const { id, key } of perStep) {
      // A step without an app (a text step) keeps the app before it.
      if (key === null) continue;
      const name = nameOfKey.get(key)!;
      if (name !== previous) changes.set(id, byName.get(name)!);
      previous = name;
    }
  }
  return { apps, changes };
}

// The first three names, then the counted word for the rest, as a spoken
// list with "and"; a name is said once however many apps carry it.
export function list_app_names(apps: readonly Pick<GuideApp, "name">[], language: string, more: (count: number) => string): string {
  const distinct = [...new Set(apps.map((a) => a.name))];
  const names = distinct.slice(0, 3);
  if (distinct.length > 3) names.push(more(distinct.length - 3));
  return new Intl.ListFormat(language, { type: "conjunction" }).format(names);
}
