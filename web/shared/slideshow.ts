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
  // The curve's polynomials in Horner's form: the animated exports ask for
  // two points of it on every frame.
  const cx = 3 * x1;
  const bx = 3 * (x2 - x1) - cx;
  const ax = 1 - cx - bx;
  const cy = 3 * y1;
  const by = 3 * (y2 - y1) - cy;
  const ay = 1 - cy - by;
  const xAt = (s: number) => ((ax * s + bx) * s + cx) * s;
  const yAt = (s: number) => ((ay * s + by) * s + cy) * s;
  const slope = (s: number) => (3 * ax * s + 2 * bx) * s + cx;
  return (t) => {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // Newton's steps from t, then halving where the slope is too flat.
    let s = t;
    for (let i = 0; i < 8; i++) {
      const error = xAt(s) - t;
      if (Math.abs(error) < 1e-7) return yAt(s);
      const d = slope(s);
      if (Math.abs(d) < 1e-6) break;
      s -= error / d;
    }
    let lo = 0;
    let hi = 1;
    s = t;
    for (let i = 0; i < 40; i++) {
      const x = xAt(s);
      if (Math.abs(x - t) < 1e-7) break;
      if (x < t) lo = s;
      else hi = s;
      s = (lo + hi) / 2;
    }
    return yAt(s);
  };
}
