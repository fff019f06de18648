// Builds the stored pages: esbuild bundles every page's module script and
// the shared sheets into /assets/<name>-<tag>.<ext>; each page is then
// written from the shared template, and the asset table is made from the result.
//
//   node tools/pages/build.mjs --source <repo> --out <folder> [--brotli <encoder>]

import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { parseArgs } from "node:util";

import * as esbuild from "esbuild";

import { writePage } from "./html.mjs";
import { FONTS, PAGES, SHEETS } from "./pages.mjs";
import { makeTable } from "./table.mjs";

const { values } = parseArgs({
  options: { source: { type: "string" }, out: { type: "string" }, brotli: { type: "string", default: "brotli" } },
});
const source = values.source;
const out = values.out;
if (!source || !out) throw new Error("usage: build.mjs --source <repo> --out <folder>");

const dist = join(out, "dist");
rmSync(dist, { recursive: true, force: true });
mkdirSync(join(dist, "assets"), { recursive: true });

const result = await esbuild.build({
  absWorkingDir: source,
  entryPoints: [
    ...PAGES.map(({ page, folder }) => ({ in: `web/${folder}/${page}.tsx`, out: page })),
    ...SHEETS.map((sheet) => ({ in: `web/styles/${sheet}.css`, out: sheet })),
  ],
  outdir: join(dist, "assets"),
  publicPath: "/assets",
  entryNames: "[name]-[hash]",
  chunkNames: "[name]-[hash]",
  assetNames: "[name]-[hash]",
  bundle: true,
  splitting: true,
  format: "esm",
  target: "es2022",
  minify: true,
  legalComments: "none",
  jsx: "automatic",
  jsxImportSource: "preact",
  loader: { ".png": "file" },
  metafile: true,
  logLevel: "warning",
});
writeFileSync(join(out, "metafile.json"), JSON.stringify(result.metafile, null, 2));

const outputs = result.metafile.outputs;
const address = (output) => "/" + relative(dist, join(source, output)).split("\\").join("/");
const outputOf = (entry) => {
  const found = Object.keys(outputs).find((o) => outputs[o].entryPoint === entry);
  if (!found) throw new Error(`esbuild made nothing for ${entry}`);
  return found;
};

const sheets = Object.fromEntries(SHEETS.map((s) => [s, address(outputOf(`web/styles/${s}.css`))]));

// Every chunk the entry imports statically, so the web view can fetch them at once.
function preloadsOf(output, seen = new Set()) {
  for (const i of outputs[output].imports) {
    if (i.kind !== "import-statement" || i.external || seen.has(i.path)) continue;
    seen.add(i.path);
    preloadsOf(i.path, seen);
  }
  return [...seen];
}

const template = readFileSync(join(source, "web/shared/page.html"), "utf8");
const appearance = readFileSync(join(source, "web/shared/appearance.js"), "utf8");
for (const row of PAGES) {
  const entry = outputOf(`web/${row.folder}/${row.page}.tsx`);
  const css = outputs[entry].cssBundle;
  const html = writePage(template, row, appearance, {
    sheets,
    entry: address(entry),
    preloads: preloadsOf(entry).map(address),
    ownSheets: css ? [address(css)] : [],
  });
  writeFileSync(join(dist, `${row.page}.html`), html);
}

mkdirSync(join(dist, "assets", "fonts"), { recursive: true });
for (const font of FONTS) copyFileSync(font.from, join(dist, font.to));

function walk(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((d) =>
    d.isDirectory() ? walk(join(folder, d.name)) : [join(folder, d.name)],
  );
}
const files = walk(dist).map((file) => ({ path: "/" + relative(dist, file).split("\\").join("/"), bytes: readFileSync(file) }));

makeTable(files, {
  brotli: values.brotli,
  blobPath: join(out, "pages.blob"),
  cppPath: join(out, "pages_table.cpp"),
  asmPath: join(out, "pages_blob.S"),
});
