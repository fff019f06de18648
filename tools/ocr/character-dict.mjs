// Writes a recogniser's character list, shipped as a plain file of one
// character a line, in the configuration form the engine reads: a
// `character_dict:` header and one "  - " item a line. An entry that begins
// with a quote is put in single quotes with its own single quotes doubled,
// so that the reader takes it back exactly.
//
// node character-dict.mjs <list.txt> <out.yml>
import { readFileSync, writeFileSync } from "node:fs";

const [listPath, outPath] = process.argv.slice(2);
if (!listPath || !outPath) {
  console.error("usage: character-dict.mjs <list.txt> <out.yml>");
  process.exit(2);
}
let text;
try {
  text = readFileSync(listPath, "utf8");
} catch (error) {
  console.error(`The character list ${listPath} cannot be read: ${error.message}`);
  process.exit(1);
}
const entries = text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
// A final line feed ends the last entry; it starts none.
if (entries.length > 0 && entries[entries.length - 1] === "") entries.pop();
const items = entries.map((entry) => {
  const quoted = entry.startsWith("'") || entry.startsWith('"');
  return "  - " + (quoted ? "'" + entry.replaceAll("'", "''") + "'" : entry);
});
writeFileSync(outPath, ["PostProcess:", "  name: CTCLabelDecode", "character_dict:", ...items, ""].join("\n"));
