import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";

// A sheet's text as the page build bundles it: each `@import` of a sheet
// beside it is replaced by that sheet's own text, in place. For tests that
// read a sheet's rules.
export function readSheet(path: string): string {
  return readFileSync(path, "utf8").replace(/^@import\s+"(\.[^"]+)";$/gm, (_, imported: string) => readSheet(join(dirname(path), imported)));
}
