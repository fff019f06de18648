// How the slideshow moves: how long a step stays when no time is chosen,
// how far the camera zooms into a click, and how long and on which curve
// the camera and the pointer move. The Viewer plays with these, and the
// animated exports draw their frames with the very same values.

export const SlideshowTiming = Object.freeze({
  stepMs: 4000,
  zoomScale: 1.6,
  moveMs: 640,
  easing: Object.freeze([0.22, 1, 0.36, 1] as const),
});

export type Bezier = readonly [number, number, number, number];

// The easing as CSS writes it.
export function bezierCss(curve: Bezier = SlideshowTiming.easing): string {
  return `cubic-bezier(${curve.join(", ")})`;
}

// The curve as a function of time from 0 to 1, as CSS works it out: the
// curve's x is solved for the time, and its y at that point is the progress.
export function cubicBezier(curve: Bezier = SlideshowTiming.easing): (t: number) => number {
  const [x1, y1, x2, y2] = curve;
  const at = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  const slope = (a: number, b: number, s: number) => 3 * a * (1 - s) ** 2 + 6 * (b - a) * s * (1 - s) + 3 * (1 - b) * s * s;
  return (t) => {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // Newton's steps from t, then halving where the slope is too flat.
    let s = t;
    for (let i = 0; i < 8; i++) {
      const error = at(x1, x2, s) - t;
      if (Math.abs(error) < 1e-7) return at(y1, y2, s);
      const d = slope(x1, x2, s);
      if (Math.abs(d) < 1e-6) break;
      s -= error / d;
    }
    let lo = 0;
    let hi = 1;
    s = t;
    for (let i = 0; i < 40; i++) {
      const x = at(x1, x2, s);
      if (Math.abs(x - t) < 1e-7) break;
      if (x < t) lo = s;
      else hi = s;
      s = (lo + hi) / 2;
    }
    return at(y1, y2, s);
  };
}
