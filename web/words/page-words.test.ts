import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { LANGUAGES } from "./lookup";

const ROOT = resolve(__dirname, "../..");
// The recording windows' pages and what they share.
const SOURCES = ["web/overlay", "web/flyout", "web/home", "web/shared/recording.ts", "web/main"];
const NAMESPACES = "recording|panels|common|review|setup|settings|vorselHome|tray|native|save|vorselReview";

function sourceFiles(path: string): string[] {
  const full = join(ROOT, path);
  if (path.endsWith(".ts")) return [full];
  return readdirSync(full)
    .filter((f) => /\.tsx?$/.test(f) && !/\.test\./.test(f))
    .map((f) => join(full, f));
}

function keysLookedUp(): { plain: Set<string>; counted: Set<string> } {
  const plain = new Set<string>();
  const counted = new Set<string>();
  for (const file of SOURCES.flatMap(sourceFiles)) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(/page_counted_word\(\s*"([^"]+)"/g)) counted.add(m[1]);
    for (const m of text.matchAll(new RegExp(`"((?:${NAMESPACES})\\.[A-Za-z]+)"`, "g"))) {
      if (!counted.has(m[1])) plain.add(m[1]);
    }
  }
  for (const key of counted) plain.delete(key);
  return { plain, counted };
}

function tablesOf(language: string): Record<string, string> {
  const folders = [join(ROOT, "contracts/words", language), join(ROOT, "web/words/tables", language)];
  return Object.assign(
    {},
    ...folders.flatMap((folder) =>
      readdirSync(folder)
        .filter((f) => f.endsWith(".json"))
        .map((f) => JSON.parse(readFileSync(join(folder, f), "utf8")) as Record<string, string>),
    ),
  );
}

const placeholders = (text: string) => [...text.matchAll(/\{([^}]+)\}/g)].map((m) => m[1]).sort();

describe("the recording windows' words", () => {
  const { plain, counted } = keysLookedUp();
  const keys = [...plain, ...[...counted].flatMap((k) => [`${k}_one`, `${k}_other`])].sort();
  const english = tablesOf("en");

  it("finds the keys the pages look up", () => {
    expect(keys).toContain("panels.startsIn");
    expect(keys).toContain("common.steps_one");
    expect(keys).toContain("tray.targetApp");
  });

  it.each(LANGUAGES.map((language) => ({ language })))("are all in $language with the English placeholders", ({ language }) => {
    const table = tablesOf(language);
    const missing = keys.filter((k) => typeof table[k] !== "string" || table[k] === "");
    expect(missing).toEqual([]);
    const differing = keys.filter((k) => placeholders(table[k]).join() !== placeholders(english[k]).join());
    expect(differing).toEqual([]);
  });
});
