// Writing a page from the shared template, and reading back the inline
// scripts whose hashes the page's policy carries.

import { createHash } from "node:crypto";

// "'sha256-<padded base64>'": 53 characters.
export function hashSource(bytes) {
  return `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
}

// The exact text between the tags of every <script> without a `src`.
export function inlineScripts(html) {
  const found = [];
  const pattern = /<script(\s[^>]*)?>([\s\S]*?)<\/script\s*>/gi;
  for (const m of html.matchAll(pattern)) {
    const attributes = m[1] ?? "";
    if (/(^|\s)src\s*=/i.test(attributes)) continue;
    found.push(m[2]);
  }
  return found;
}

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");

// page: a row of PAGES; built: { sheets: {name: address}, entry, preloads, ownSheets }.
// The appearance script comes first in the head, before any sheet.
export function writePage(template, page, appearanceScript, built) {
  const head = [];
  if (page.appearance === "inline") head.push(`<script>${appearanceScript}</script>`);
  for (const name of page.sheets) {
    const address = built.sheets[name];
    if (!address) throw new Error(`no shared sheet named ${name}`);
    head.push(`<link rel="stylesheet" href="${address}" />`);
  }
  head.push(`<script type="module" src="${built.entry}"></script>`);
  for (const p of built.preloads) head.push(`<link rel="modulepreload" href="${p}" />`);
  for (const s of built.ownSheets) head.push(`<link rel="stylesheet" href="${s}" />`);

  const fill = {
    root: page.appearance === "dark" ? ' data-theme="dark"' : "",
    title: escape(page.title),
    head: head.join("\n    "),
    body: page.bodyStyle ? ` style="${escape(page.bodyStyle)}"` : page.body ? ` class="${page.body}"` : "",
  };
  return template.replace(/\{\{([a-z]+)\}\}/g, (_, key) => {
    if (!(key in fill)) throw new Error(`the page template asks for ${key}`);
    return fill[key];
  });
}
