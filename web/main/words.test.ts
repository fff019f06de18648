import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { LANGUAGES } from "../words/lookup";

// The keys the page looks up are checked with the other windows' words;
// here the review and save tables themselves: the same keys in every
// language, with the English placeholders.
const ROOT = resolve(__dirname, "../..");
const table = (language: string, name: string) =>
  JSON.parse(readFileSync(join(ROOT, "web/words/tables", language, name), "utf8")) as Record<string, string>;
const placeholders = (text: string) => [...text.matchAll(/\{([^}]+)\}/g)].map((m) => m[1]).sort().join();

describe("the review window's own tables", () => {
  it.each(LANGUAGES.flatMap((language) => ["review.json", "save.json"].map((name) => ({ language, name }))))(
    "$name in $language",
    ({ language, name }) => {
      const mine = table(language, name);
      const english = table("en", name);
      expect(Object.keys(mine).sort()).toEqual(Object.keys(english).sort());
      expect(Object.keys(mine).filter((k) => mine[k] === "" || placeholders(mine[k]) !== placeholders(english[k]))).toEqual([]);
    },
  );
});
