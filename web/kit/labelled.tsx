// Word texts name interface labels in quotation marks; the label itself is
// set in bold and the marks stay plain text.

const RUN = /("|„|“|«\u00A0?)([^"„“”«»]+?)(\u00A0?»|"|“|”)/g;
const PAIRS: Record<string, string> = { '"': '"', "„": "“", "“": "”", "«": "»" };

export interface Piece {
  text: string;
  label: boolean;
}

export function labelPieces(text: string): Piece[] {
  const pieces: Piece[] = [];
  let cut = 0;
  for (const match of text.matchAll(RUN)) {
    const [whole, open, label, close] = match;
    if (PAIRS[open.replace("\u00A0", "")] !== close.replace("\u00A0", "")) continue;
    const at = match.index!;
    pieces.push({ text: text.slice(cut, at + open.length), label: false }, { text: label, label: true });
    cut = at + whole.length - close.length;
  }
  pieces.push({ text: text.slice(cut), label: false });
  return pieces.filter((p) => p.text !== "");
}

export function Labelled({ text }: { text: string }) {
  return (
    <>
      {labelPieces(text).map((p, i) =>
        p.label ? (
          <strong key={i} class="qm-label">
            {p.text}
          </strong>
        ) : (
          p.text
        ),
      )}
    </>
  );
}

export function writeLabelled(element: Element, text: string): void {
  const doc = element.ownerDocument;
  element.replaceChildren(
    ...labelPieces(text).map((p) => {
      if (!p.label) return doc.createTextNode(p.text);
      const strong = doc.createElement("strong");
      strong.className = "qm-label";
      strong.textContent = p.text;
      return strong;
    }),
  );
}
