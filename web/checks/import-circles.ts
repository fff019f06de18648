// Finds circles of imports among the pages' modules: every relative import
// (static, type-only, re-export or dynamic) of every script under a folder
// is resolved to its file, and each group of files that reach each other
// through their imports is reported. A page whose modules form a circle
// runs its top-level code in an order that depends on which one is loaded
// first, and no part of the circle can be used or tested without the rest.

import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

import ts from "typescript";

const SCRIPT = /\.(tsx?|jsx?|mjs)$/;
// How an import without its extension is found, in the bundler's order.
const TRIED = ["", ".ts", ".tsx", ".js", ".jsx", ".mjs", "/index.ts", "/index.tsx", "/index.js"];

/** Every script under `folder`, its tests too, leaving out type declarations. */
// The files under `folder` whose names `keep` takes, outside node_modules.
export function filesUnder(folder: string, keep: (name: string) => boolean): string[] {
  return readdirSync(folder).flatMap((name) => {
    if (name === "node_modules") return [];
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return filesUnder(path, keep);
    return keep(name) ? [path] : [];
  });
}

export function scripts(folder: string): string[] {
  return filesUnder(folder, (name) => SCRIPT.test(name) && !name.endsWith(".d.ts"));
}

function resolveImport(from: string, specifier: string, known: Set<string>): string | undefined {
  if (!specifier.startsWith("./") && !specifier.startsWith("../")) return undefined;
  const base = resolve(dirname(from), specifier);
  // A module may name its neighbour by the ".js" the build writes.
  const bases = /\.jsx?$/.test(base) ? [base, base.replace(/\.jsx?$/, "")] : [base];
  for (const b of bases) for (const end of TRIED) if (known.has(b + end)) return b + end;
  return undefined;
}

/** Every script under `root` and the scripts under `root` it imports, as paths relative to `root`. */
export function importGraph(root: string): Map<string, string[]> {
  const files = scripts(root);
  const known = new Set(files);
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
    const targets = importedFiles.flatMap(({ fileName }) => resolveImport(file, fileName, known) ?? []);
    graph.set(relative(root, file), [...new Set(targets.map((t) => relative(root, t)))].sort());
  }
  return graph;
}

/**
 * The circles of `graph`: each group of modules that all reach each other
 * (a module importing itself is a group of one), its members sorted, the
 * groups in the order of their first member.
 */
export function importCircles(graph: Map<string, string[]>): string[][] {
  // Tarjan's strongly connected components, iterative so that a long chain
  // of imports cannot run out of stack.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const onStack = new Set<string>();
  const stack: string[] = [];
  const circles: string[][] = [];
  let next = 0;
  for (const start of graph.keys()) {
    if (index.has(start)) continue;
    const work: { node: string; edge: number }[] = [{ node: start, edge: 0 }];
    index.set(start, next);
    low.set(start, next++);
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const top = work[work.length - 1];
      const edges = graph.get(top.node) ?? [];
      if (top.edge < edges.length) {
        const to = edges[top.edge++];
        if (!index.has(to)) {
          index.set(to, next);
          low.set(to, next++);
          stack.push(to);
          onStack.add(to);
          work.push({ node: to, edge: 0 });
        } else if (onStack.has(to)) {
          low.set(top.node, Math.min(low.get(top.node)!, index.get(to)!));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].node;
        low.set(parent, Math.min(low.get(parent)!, low.get(top.node)!));
      }
      if (low.get(top.node) !== index.get(top.node)) continue;
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        group.push(member);
      } while (member !== top.node);
      if (group.length > 1 || edges.includes(top.node)) circles.push(group.sort());
    }
  }
  return circles.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}
