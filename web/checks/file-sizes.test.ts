import { readFileSync } from "node:fs";
import { relative, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { filesUnder, scripts } from "./import-circles";

// A script or sheet past this many lines holds more than one thing; the
// pages split along their components, hooks and groups of tests, and the
// sheets along what they style, well before it.
const MOST_LINES = 800;
const WEB = resolve(__dirname, "..");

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
    const files = filesUnder(WEB, (name) => name.endsWith(".css"));
    expect(files.length).toBeGreaterThan(10);
    expect(tooLong(files)).toEqual([]);
  });
});
