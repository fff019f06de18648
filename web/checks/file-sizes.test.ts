import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { scripts } from "./import-circles";

// A script or sheet past this many lines holds more than one thing; the
// pages split along their components, hooks and groups of tests, and the
// sheets along what they style, well before it.
const MOST_LINES = 800;
const WEB = resolve(__dirname, "..");

function sheets(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    if (name === "node_modules") return [];
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sheets(path);
    return name.endsWith(".css") ? [path] : [];
  });
}

const tooLong = (files: string[]) =>
  files
    .map((path) => ({ path: relative(WEB, path), lines: readFileSync(path, "utf8").split("\n").length - 1 }))
    .filter(({ lines }) => lines > MOST_LINES);

describe("file sizes", () => {
  it(`keeps every script under web/ within ${MOST_LINES} lines`, () => {
    const files = scripts(WEB);
    expect(files.length).toBeGreaterThan(100);
    expect(tooLong(files)).toEqual([]);
  });

  it(`keeps every sheet under web/ within ${MOST_LINES} lines`, () => {
    const files = sheets(WEB);
    expect(files.length).toBeGreaterThan(10);
    expect(tooLong(files)).toEqual([]);
  });
});
