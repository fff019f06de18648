import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { readSheet } from "./read-sheet";

// Every custom property a page reads must be set somewhere: a var() of an
// unknown name falls back to nothing, and a dialog's background or a bar's
// fill silently turns transparent.

const ROOT = resolve(__dirname, "../..");
const WEB = join(ROOT, "web");

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(css|tsx?|html)$/.test(name) && !/\.test\./.test(name) ? [path] : [];
  });
}

const FILES = sources(WEB).map((path) => ({ path: relative(ROOT, path), text: readFileSync(path, "utf8") }));

// Declarations in sheets and in the style text of scripts, and properties
// set from script (setProperty, or a style object's "--name" key).
function definedNames(): Set<string> {
  const names = new Set<string>();
  for (const { text } of FILES) {
    for (const m of text.matchAll(/(?:^|[;{\s])(--[\w-]+)\s*:/g)) names.add(m[1]);
    for (const m of text.matchAll(/setProperty\(\s*["'`](--[\w-]+)/g)) names.add(m[1]);
    for (const m of text.matchAll(/["'](--[\w-]+)["']\s*:/g)) names.add(m[1]);
  }
  return names;
}

function usedNames(): Map<string, string[]> {
  const used = new Map<string, string[]>();
  for (const { path, text } of FILES) {
    for (const m of text.matchAll(/var\(\s*(--[\w-]+)/g)) used.set(m[1], [...(used.get(m[1]) ?? []), path]);
  }
  return used;
}

// The shared sheet's two appearances: the light block on :root and the
// dark block that overrides it.
function themeBlock(selector: string): Map<string, string> {
  const sheet = readSheet(join(WEB, "styles/styles.css"));
  const start = sheet.indexOf(`${selector} {`);
  expect(start, selector).toBeGreaterThanOrEqual(0);
  const body = sheet.slice(sheet.indexOf("{", start) + 1, sheet.indexOf("\n}", start));
  const block = new Map<string, string>();
  for (const m of body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) block.set(m[1], m[2].trim());
  return block;
}

describe("custom properties", () => {
  it("every var() names a property that some sheet or script sets", () => {
    const defined = definedNames();
    const undefinedUses = [...usedNames()].filter(([name]) => !defined.has(name)).map(([name, where]) => `${name} in ${[...new Set(where)].join(", ")}`);
    expect(undefinedUses).toEqual([]);
  });

  it("the shared tokens resolve to a value in the light and in the dark appearance", () => {
    const light = themeBlock(":root");
    const dark = new Map([...light, ...themeBlock(':root[data-theme="dark"]')]);
    for (const [appearance, tokens] of [
      ["light", light],
      ["dark", dark],
    ] as const) {
      const unresolved: string[] = [];
      const resolveToken = (name: string, seen: string[]): void => {
        const value = tokens.get(name);
        if (value === undefined || seen.includes(name)) {
          unresolved.push([...seen, name].join(" → "));
          return;
        }
        for (const m of value.matchAll(/var\(\s*(--[\w-]+)/g)) resolveToken(m[1], [...seen, name]);
      };
      for (const name of tokens.keys()) resolveToken(name, []);
      expect(unresolved, appearance).toEqual([]);
    }
  });
});
