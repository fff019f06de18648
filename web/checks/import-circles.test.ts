import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

import { afterEach, describe, expect, it } from "vitest";

import { importCircles, importGraph } from "./import-circles";

const WEB = resolve(__dirname, "..");

describe("import circles", () => {
  it("finds none among the pages' modules", () => {
    const graph = importGraph(WEB);
    // The walk must have read the pages, or an empty graph would pass.
    expect(graph.get("library/export/make.ts")).toContain("library/export/model.ts");
    expect(importCircles(graph)).toEqual([]);
  });

  let folder = "";
  afterEach(() => {
    if (folder) rmSync(folder, { recursive: true, force: true });
    folder = "";
  });

  function tree(files: Record<string, string>): string {
    folder = mkdtempSync(join(tmpdir(), "import-circles-"));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(folder, path)), { recursive: true });
      writeFileSync(join(folder, path), text);
    }
    return folder;
  }

  it.each<[string, Record<string, string>, string[][]]>([
    ["two modules importing each other", { "a.ts": 'import { b } from "./b";', "b.ts": 'import { a } from "./a";' }, [["a.ts", "b.ts"]]],
    [
      "a ring of three across folders, through an index and a .tsx",
      {
        "one/a.ts": 'export { b } from "../two";',
        "two/index.ts": 'import { C } from "./c";',
        "two/c.tsx": 'import "../one/a.js";',
      },
      [["one/a.ts", "two/c.tsx", "two/index.ts"]],
    ],
    ["a type-only import back", { "a.ts": 'import { b } from "./b";', "b.ts": 'import type { A } from "./a";' }, [["a.ts", "b.ts"]]],
    ["a dynamic import back", { "a.ts": 'import { b } from "./b";', "b.ts": 'const a = () => import("./a");' }, [["a.ts", "b.ts"]]],
    ["a module importing itself", { "a.ts": 'import * as me from "./a";' }, [["a.ts"]]],
    [
      "two separate circles, each on its own",
      { "a.ts": 'import "./b";', "b.ts": 'import "./a"; import "./c";', "c.ts": 'import "./d";', "d.ts": 'import "./c";' },
      [
        ["a.ts", "b.ts"],
        ["c.ts", "d.ts"],
      ],
    ],
    [
      "a shared module both sides import",
      { "a.ts": 'import "./shared"; import "./b";', "b.ts": 'import "./shared";', "shared.ts": 'import { x } from "preact";' },
      [],
    ],
    ["an import named only in a comment or a string", { "a.ts": '// import "./b"\nconst s = \'import "./b"\';', "b.ts": 'import "./a";' }, []],
  ])("%s", (_name, files, circles) => {
    expect(importCircles(importGraph(tree(files)))).toEqual(circles);
  });

  it("follows a long chain without running out of stack", () => {
    const graph = new Map(Array.from({ length: 50_000 }, (_, i) => [`m${i}`, i + 1 < 50_000 ? [`m${i + 1}`] : ["m0"]]));
    expect(importCircles(graph).map((circle) => circle.length)).toEqual([50_000]);
  });
});
