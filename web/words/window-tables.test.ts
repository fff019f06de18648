import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { LANGUAGES } from "./lookup";

const ROOT = resolve(__dirname, "../..");

// A window's own table: the folders whose pages look its words up, and their prefix.
const TABLES = [
  { table: "viewer", prefix: "vorselViewer", folders: ["web/viewer"] },
  { table: "export", prefix: "vorselExport", folders: ["web/library"] },
];

const table = (language: string, name: string): Record<string, string> =>
  JSON.parse(readFileSync(join(ROOT, "web/words/tables", language, `${name}.json`), "utf8")) as Record<string, string>;
const placeholders = (text: string) => [...text.matchAll(/\{([^}]+)\}/g)].map((m) => m[1]).sort().join();

function sources(folder: string): string[] {
  return readdirSync(join(ROOT, folder)).flatMap((f) => {
    const path = join(ROOT, folder, f);
    if (statSync(path).isDirectory()) return sources(join(folder, f));
    return /\.tsx?$/.test(f) && !/\.test\./.test(f) ? [path] : [];
  });
}

function keysLookedUp(prefix: string, folders: readonly string[]): string[] {
  const keys = new Set<string>();
  for (const file of folders.flatMap(sources)) {
    const text = readFileSync(file, "utf8");
    const counted = new Set([...text.matchAll(new RegExp(`page_counted_word\\(\\s*"(${prefix}\\.[A-Za-z]+)"`, "g"))].map((m) => m[1]));
    for (const m of text.matchAll(new RegExp(`"(${prefix}\\.[A-Za-z]+)"`, "g"))) {
      if (counted.has(m[1])) keys.add(`${m[1]}_one`).add(`${m[1]}_other`);
      else keys.add(m[1]);
    }
  }
  return [...keys].sort();
}

describe.each(TABLES)("the $table words", ({ table: name, prefix, folders }) => {
  const english = table("en", name);

  it("hold every key the pages look up", () => {
    const keys = keysLookedUp(prefix, folders);
    expect(keys.length).toBeGreaterThan(0);
    expect(keys.filter((k) => !(k in english))).toEqual([]);
  });

  it.each(LANGUAGES.map((language) => ({ language })))("are all in $language with the English placeholders", ({ language }) => {
    const words = table(language, name);
    expect(Object.keys(words).sort()).toEqual(Object.keys(english).sort());
    expect(Object.keys(english).filter((k) => placeholders(words[k]) !== placeholders(english[k]))).toEqual([]);
  });
});
