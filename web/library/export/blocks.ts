// Reading a step's rich-text body into the flat blocks a Word document is
// written from: headings, paragraphs (plain, quoted or in a call-out), list
// items with their level, code, tables, rules and images.

import { linkAllowed, noteLabel } from "./model";

export type Run =
  | { kind: "text"; text: string; bold?: boolean; italic?: boolean; strike?: boolean; code?: boolean; link?: string }
  | { kind: "break" };

export type Callout = "info" | "tip" | "warning";

export type Block =
  | { kind: "heading"; level: number; runs: Run[] }
  | { kind: "paragraph"; runs: Run[]; quote?: boolean; callout?: Callout }
  | { kind: "listItem"; runs: Run[]; ordered: boolean; level: number; tick: "ticked" | "unticked" | null }
  | { kind: "code"; text: string; language: string | null }
  | { kind: "table"; rows: { header: boolean; cells: Run[][] }[] }
  | { kind: "rule" }
  | { kind: "image"; src: string; alt: string };

type Node = { type?: unknown; content?: unknown; text?: unknown; attrs?: unknown; marks?: unknown };

const isNode = (v: unknown): v is Node => !!v && typeof v === "object" && !Array.isArray(v);
const childrenOf = (n: Node): Node[] => (Array.isArray(n.content) ? n.content.filter(isNode) : []);
const attrsOf = (n: Node): Record<string, unknown> => (isNode(n.attrs) ? (n.attrs as Record<string, unknown>) : {});
const LISTS = new Set(["bulletList", "orderedList", "taskList"]);

export function calloutOf(variant: unknown): Callout {
  const v = typeof variant === "string" ? variant.toLowerCase() : "";
  return v === "tip" || v === "warning" ? v : "info";
}

export function runsOf(node: Node): Run[] {
  const out: Run[] = [];
  const walk = (n: Node) => {
    if (n.type === "text") {
      if (typeof n.text !== "string" || n.text === "") return;
      const run: Extract<Run, { kind: "text" }> = { kind: "text", text: n.text };
      for (const m of Array.isArray(n.marks) ? n.marks.filter(isNode) : []) {
        if (m.type === "bold") run.bold = true;
        else if (m.type === "italic") run.italic = true;
        else if (m.type === "strike") run.strike = true;
        else if (m.type === "code") run.code = true;
        else if (m.type === "link") {
          const href = attrsOf(m).href;
          if (linkAllowed(href)) run.link = href;
        }
      }
      out.push(run);
      return;
    }
    if (n.type === "hardBreak") {
      out.push({ kind: "break" });
      return;
    }
    childrenOf(n).forEach(walk);
  };
  walk(node);
  return out;
}

function textOf(node: Node): string {
  if (node.type === "text") return typeof node.text === "string" ? node.text : "";
  if (node.type === "hardBreak") return "\n";
  return childrenOf(node).map(textOf).join("");
}

function listItems(list: Node, level: number, out: Block[]) {
  const ordered = list.type === "orderedList";
  for (const item of childrenOf(list)) {
    const parts = childrenOf(item);
    const nested = parts.filter((p) => typeof p.type === "string" && LISTS.has(p.type));
    const runs = parts.filter((p) => !nested.includes(p)).flatMap((p) => runsOf(p));
    const tick = item.type === "taskItem" ? (attrsOf(item).checked === true ? "ticked" : "unticked") : null;
    if (runs.length > 0 || nested.length === 0) out.push({ kind: "listItem", runs, ordered, level, tick });
    for (const n of nested) listItems(n, level + 1, out);
  }
}

function read(node: Node, out: Block[]) {
  switch (node.type) {
    case "doc":
    case "infoboxGroup":
      childrenOf(node).forEach((c) => read(c, out));
      return;
    case "infobox": {
      const inner: Block[] = [];
      childrenOf(node).forEach((c) => read(c, inner));
      const callout = calloutOf(attrsOf(node).variant);
      for (const b of inner) if (b.kind === "paragraph") b.callout = callout;
      const icon = attrsOf(node).icon;
      const first = inner[0];
      // The note's kind in words, as the review and the Viewer show it, after its icon.
      if (first?.kind === "paragraph") {
        const label = noteLabel(callout === "warning" ? "warning" : "tip");
        first.runs.unshift({ kind: "text", text: label, bold: true }, { kind: "text", text: " " });
        if (typeof icon === "string" && icon !== "") first.runs.unshift({ kind: "text", text: `${icon} ` });
      }
      out.push(...inner);
      return;
    }
    case "blockquote": {
      const inner: Block[] = [];
      childrenOf(node).forEach((c) => read(c, inner));
      for (const b of inner) if (b.kind === "paragraph") b.quote = true;
      out.push(...inner);
      return;
    }
    case "heading": {
      const raw = Number(attrsOf(node).level);
      const level = Number.isFinite(raw) ? Math.min(6, Math.max(1, Math.round(raw))) : 1;
      out.push({ kind: "heading", level, runs: runsOf(node) });
      return;
    }
    case "bulletList":
    case "orderedList":
    case "taskList":
      listItems(node, 0, out);
      return;
    case "codeBlock": {
      const language = attrsOf(node).language;
      out.push({ kind: "code", text: textOf(node), language: typeof language === "string" ? language : null });
      return;
    }
    case "horizontalRule":
      out.push({ kind: "rule" });
      return;
    case "image": {
      const a = attrsOf(node);
      out.push({ kind: "image", src: typeof a.src === "string" ? a.src : "", alt: typeof a.alt === "string" ? a.alt : "" });
      return;
    }
    case "table": {
      const rows = childrenOf(node)
        .filter((r) => r.type === "tableRow")
        .map((r) => {
          const cells = childrenOf(r);
          return { header: cells.length > 0 && cells.every((c) => c.type === "tableHeader"), cells: cells.map((c) => runsOf(c)) };
        });
      if (rows.length > 0) out.push({ kind: "table", rows });
      return;
    }
    default: {
      const runs = runsOf(node);
      if (runs.length > 0) out.push({ kind: "paragraph", runs });
    }
  }
}

export function readBlocks(body: unknown): Block[] {
  const out: Block[] = [];
  if (isNode(body)) read(body, out);
  return out;
}
