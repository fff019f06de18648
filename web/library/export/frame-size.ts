// The size of an animated export's frames, for the longest side asked and
// the pictures' aspect (width over height): each side rounded, made even by
// adding one when odd, and at least 2. The dialog labels its sizes with the
// very numbers the makers use.

export interface FrameSize {
  width: number;
  height: number;
}

const even = (x: number): number => {
  const r = Math.round(x);
  return Math.max(2, r % 2 === 0 ? r : r + 1);
};

export function frameSize(longSide: number, aspect: number): FrameSize {
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 16 / 10;
  let width = longSide;
  let height = longSide / a;
  if (height > longSide) {
    height = longSide;
    width = longSide * a;
  }
  return { width: even(width), height: even(height) };
}
