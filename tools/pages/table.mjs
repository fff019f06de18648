// The asset table: every stored file brotli-compressed into one blob that
// the program embeds with .incbin, and a constant sorted map beside it.

import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";

import { hashSource, inlineScripts } from "./html.mjs";
import { STORED_EXTENSIONS } from "./pages.mjs";

export function compress(brotli, bytes) {
  const run = spawnSync(brotli, ["--stdout", "--quality=11", "-"], { input: bytes, maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`brotli failed: ${run.stderr}`);
  return run.stdout;
}

function cString(text) {
  return JSON.stringify(text);
}

// files: [{ path: "/index.html", bytes: Buffer }]
export function makeTable(files, { brotli, blobPath, cppPath, asmPath }) {
  for (const f of files) {
    if (!STORED_EXTENSIONS.some((e) => f.path.endsWith(e))) {
      throw new Error(`${f.path}: only ${STORED_EXTENSIONS.join(" ")} files are stored`);
    }
  }
  const sorted = [...files].sort((a, b) => Buffer.compare(Buffer.from(a.path), Buffer.from(b.path)));
  const chunks = [];
  const entries = [];
  let offset = 0;
  for (const f of sorted) {
    const packed = compress(brotli, f.bytes);
    chunks.push(packed);
    entries.push({ path: f.path, offset, size: packed.length, decoded: f.bytes.length });
    offset += packed.length;
  }
  const blob = Buffer.concat(chunks);
  writeFileSync(blobPath, blob);

  const global = sorted.filter((f) => f.path.endsWith(".js")).map((f) => hashSource(f.bytes));
  const pages = sorted
    .filter((f) => f.path.endsWith(".html"))
    .map((f) => ({ path: f.path, hashes: inlineScripts(f.bytes.toString("utf8")).map((s) => hashSource(s)) }));

  const size = Math.max(blob.length, 1);
  const lines = [
    "// Made by tools/pages at build time; do not edit.",
    '#include "vorsel/context_pages.hpp"',
    "",
    `extern "C" const std::uint8_t vorsel_pages_blob[${size}];`,
    "",
    "namespace vorsel {",
    "namespace {",
    "",
    "constinit const StoredAsset kAssets[] = {",
    ...entries.map((e) => `    {${cString(e.path)}, {vorsel_pages_blob + ${e.offset}, ${e.size}}, ${e.decoded}},`),
    "};",
    "",
    `constinit const HashSource kGlobal[] = {`,
    ...global.map((h) => `    {${cString(h)}, HashKind::Script},`),
    ...(global.length ? [] : ['    {"", HashKind::Script},']),
    "};",
    "",
  ];
  pages.forEach((p, i) => {
    if (!p.hashes.length) return;
    lines.push(`constinit const HashSource kPage${i}[] = {`);
    for (const h of p.hashes) lines.push(`    {${cString(h)}, HashKind::Script},`);
    lines.push("};");
  });
  lines.push("", "constinit const PageHashes kPages[] = {");
  pages.forEach((p, i) => {
    const span = p.hashes.length ? `{kPage${i}, ${p.hashes.length}}` : "{}";
    lines.push(`    {${cString(p.path)}, ${span}},`);
  });
  lines.push(
    "};",
    "",
    `constinit const StoredPages kTable{{kAssets, ${entries.length}}, {kGlobal, ${global.length}}, {kPages, ${pages.length}}};`,
    "",
    "}  // namespace",
    "",
    "const StoredPages& stored_pages() { return kTable; }",
    "",
    "}  // namespace vorsel",
    "",
  );
  writeFileSync(cppPath, lines.join("\n"));

  writeFileSync(
    asmPath,
    [
      "// Made by tools/pages at build time; do not edit.",
      "  .section .rodata",
      "  .balign 16",
      "  .global vorsel_pages_blob",
      "  .type vorsel_pages_blob, @object",
      "vorsel_pages_blob:",
      `  .incbin ${cString(blobPath)}`,
      ...(blob.length ? [] : ["  .byte 0"]),
      `  .size vorsel_pages_blob, ${size}`,
      '  .section .note.GNU-stack,"",@progbits',
      "",
    ].join("\n"),
  );
  return { entries, global, pages };
}
