import { readFileSync } from "node:fs";
import { relative, resolve } from "node:path";

import { describe, expect, it } from "vitest";

import { scripts } from "./import-circles";

// A script past this many lines holds more than one thing; the pages split
// along their components, hooks and groups of tests well before it.
const MOST_LINES = 800;
const WEB = resolve(__dirname, "..");

describe("script sizes", () => {
  it(`keeps every script under web/ within ${MOST_LINES} lines`, () => {
    const files = scripts(WEB);
    expect(files.length).toBeGreaterThan(100);
    const long = files
      .map((path) => ({ path: relative(WEB, path), lines: readFileSync(path, "utf8").split("\n").length - 1 }))
      .filter(({ lines }) => lines > MOST_LINES);
    expect(long).toEqual([]);
  });
});
