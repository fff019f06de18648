import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { LANGUAGES } from "../words/lookup";

const ROOT = resolve(__dirname, "../..");
const table = (language: string): Record<string, string> =>
  JSON.parse(readFileSync(join(ROOT, "web/words/tables", language, "library.json"), "utf8")) as Record<string, string>;
const placeholders = (text: string) => [...text.matchAll(/\{([^}]+)\}/g)].map((m) => m[1]).sort().join();

// Every library word the Library window and Settings look up.
function keysLookedUp(): string[] {
  const files = ["web/library", "web/settings"].flatMap((folder) =>
    readdirSync(join(ROOT, folder))
      .filter((f) => /\.tsx?$/.test(f) && !/\.test\./.test(f))
      .map((f) => join(ROOT, folder, f)),
  );
  const keys = new Set<string>();
  for (const file of files) {
    const text = readFileSync(file, "utf8");
    const counted = new Set([...text.matchAll(/page_counted_word\(\s*"(vorselLibrary\.[A-Za-z]+)"/g)].map((m) => m[1]));
    for (const m of text.matchAll(/"(vorselLibrary\.[A-Za-z]+)"/g)) {
      if (counted.has(m[1])) keys.add(`${m[1]}_one`).add(`${m[1]}_other`);
      else keys.add(m[1]);
    }
  }
  return [...keys].sort();
}

describe("the library's words", () => {
  const english = table("en");

  it("hold every key the pages look up", () => {
    // A key handed on to be counted later is there in its two forms.
    const there = (k: string) => k in english || (`${k}_one` in english && `${k}_other` in english);
    expect(keysLookedUp().filter((k) => !there(k))).toEqual([]);
  });

  it.each(LANGUAGES.map((language) => ({ language })))("are all in $language with the English placeholders", ({ language }) => {
    const words = table(language);
    expect(Object.keys(words).sort()).toEqual(Object.keys(english).sort());
    expect(Object.keys(english).filter((k) => placeholders(words[k]) !== placeholders(english[k]))).toEqual([]);
  });
});
