// The embedded faces of a PDF cut down to the glyphs it shows. Glyphs keep
// their numbers (the text is written by glyph number, and the PDF maps its
// characters to glyphs one to one), so the cut font is the whole font with
// every other glyph's outline left empty: the outlines that are kept, the
// parts of composite ones among them, and the tables a reader needs as
// they are.

const KEPT_TABLES = ["OS/2", "cmap", "hhea", "hmtx", "maxp", "name", "post"];

interface Entry {
  offset: number;
  length: number;
}

function tableDirectory(font: Uint8Array): Map<string, Entry> {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const count = view.getUint16(4);
  const tables = new Map<string, Entry>();
  for (let i = 0; i < count; i++) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(font[at], font[at + 1], font[at + 2], font[at + 3]);
    const offset = view.getUint32(at + 8);
    const length = view.getUint32(at + 12);
    if (offset + length > font.length) throw new Error(`The font's ${tag} table lies outside it`);
    tables.set(tag, { offset, length });
  }
  return tables;
}

// Composite glyph flags.
const ARGS_ARE_WORDS = 0x0001;
const HAVE_SCALE = 0x0008;
const MORE_COMPONENTS = 0x0020;
const HAVE_XY_SCALE = 0x0040;
const HAVE_TWO_BY_TWO = 0x0080;

function checksum(bytes: Uint8Array): number {
  let sum = 0;
  const whole = bytes.length & ~3;
  for (let i = 0; i < whole; i += 4) sum = (sum + ((bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3])) >>> 0;
  if (whole < bytes.length) {
    let last = 0;
    for (let i = whole; i < whole + 4; i++) last = (last << 8) | (i < bytes.length ? bytes[i] : 0);
    sum = (sum + (last >>> 0)) >>> 0;
  }
  return sum;
}

// The TrueType font with only the outlines of `used` (and of the glyphs
// they are made of); glyph 0, the missing-glyph box, always stays.
export function subsetTrueType(font: Uint8Array, used: Iterable<number>): Uint8Array {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const tables = tableDirectory(font);
  const need = (tag: string) => {
    const t = tables.get(tag);
    if (!t) throw new Error(`The font has no ${tag} table`);
    return t;
  };
  const head = need("head");
  const maxp = need("maxp");
  const loca = need("loca");
  const glyf = need("glyf");
  const glyphs = view.getUint16(maxp.offset + 4);
  const longLoca = view.getInt16(head.offset + 50) === 1;
  const start = (id: number) => (longLoca ? view.getUint32(loca.offset + 4 * id) : 2 * view.getUint16(loca.offset + 2 * id));
  const outline = (id: number) => {
    const from = start(id);
    const to = start(id + 1);
    return to > from ? font.subarray(glyf.offset + from, glyf.offset + to) : null;
  };

  const kept = new Set<number>([0]);
  const queue = [0, ...used].filter((id) => Number.isInteger(id) && id >= 0 && id < glyphs);
  while (queue.length > 0) {
    const id = queue.pop()!;
    kept.add(id);
    const g = outline(id);
    if (!g || g.length < 10 || ((g[0] << 8) | g[1]) < 0x8000) continue;
    // A composite: its parts, after the 10-byte header.
    for (let at = 10; at + 4 <= g.length; ) {
      const flags = (g[at] << 8) | g[at + 1];
      const part = (g[at + 2] << 8) | g[at + 3];
      if (part < glyphs && !kept.has(part)) queue.push(part);
      at += 4 + (flags & ARGS_ARE_WORDS ? 4 : 2);
      if (flags & HAVE_SCALE) at += 2;
      else if (flags & HAVE_XY_SCALE) at += 4;
      else if (flags & HAVE_TWO_BY_TWO) at += 8;
      if (!(flags & MORE_COMPONENTS)) break;
    }
  }

  // The kept outlines, each on four bytes, and a long loca over them.
  let glyfLength = 0;
  for (const id of kept) glyfLength += ((outline(id)?.length ?? 0) + 3) & ~3;
  const newGlyf = new Uint8Array(glyfLength);
  const newLoca = new Uint8Array(4 * (glyphs + 1));
  const locaView = new DataView(newLoca.buffer);
  let at = 0;
  for (let id = 0; id < glyphs; id++) {
    locaView.setUint32(4 * id, at);
    const g = kept.has(id) ? outline(id) : null;
    if (g) {
      newGlyf.set(g, at);
      at += (g.length + 3) & ~3;
    }
  }
  locaView.setUint32(4 * glyphs, at);
  const newHead = font.slice(head.offset, head.offset + head.length);
  const headView = new DataView(newHead.buffer);
  headView.setUint32(8, 0);
  headView.setInt16(50, 1);

  const out = new Map<string, Uint8Array>([
    ["glyf", newGlyf],
    ["head", newHead],
    ["loca", newLoca],
  ]);
  for (const tag of KEPT_TABLES) {
    const t = tables.get(tag);
    if (t) out.set(tag, font.subarray(t.offset, t.offset + t.length));
  }
  const tags = [...out.keys()].sort();
  const count = tags.length;
  const power = 2 ** Math.floor(Math.log2(count));
  let size = 12 + 16 * count;
  for (const tag of tags) size += (out.get(tag)!.length + 3) & ~3;
  const file = new Uint8Array(size);
  const fileView = new DataView(file.buffer);
  fileView.setUint32(0, view.getUint32(0));
  fileView.setUint16(4, count);
  fileView.setUint16(6, power * 16);
  fileView.setUint16(8, Math.log2(power));
  fileView.setUint16(10, count * 16 - power * 16);
  let offset = 12 + 16 * count;
  let headAt = 0;
  tags.forEach((tag, i) => {
    const data = out.get(tag)!;
    const entry = 12 + 16 * i;
    for (let c = 0; c < 4; c++) file[entry + c] = tag.charCodeAt(c);
    fileView.setUint32(entry + 4, checksum(data));
    fileView.setUint32(entry + 8, offset);
    fileView.setUint32(entry + 12, data.length);
    file.set(data, offset);
    if (tag === "head") headAt = offset;
    offset += (data.length + 3) & ~3;
  });
  fileView.setUint32(headAt + 8, (0xb1b0afba - checksum(file)) >>> 0);
  return file;
}
