#!/usr/bin/env python3
"""Draws the program's icon (a white Q on a black rounded square, as the
windows' own 32-pixel icon) as PNG files for the hicolor theme's usual sizes
and as an SVG. Run once after a change of the drawing; the files are kept in
apps/vorsel/share/icons.
    tools/make-icons.py"""
import math
import os
import struct
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
ROOT = os.path.join(os.path.dirname(__file__), "..", "apps", "vorsel", "share", "icons", "hicolor")
NAME = "io.quellmark.vorsel"

# In units of the side: the square's corner radius, the ring, the tail.
CORNER = 0.2
RING = (0.45, 0.48, 0.30, 0.22)  # centre x, centre y, outer and inner radius
TAIL = ((0.58, 0.62), (0.76, 0.80), 0.045)  # from, to, half width


def inside_square(x, y):
    cx = min(max(x, CORNER), 1 - CORNER)
    cy = min(max(y, CORNER), 1 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def on_mark(x, y):
    cx, cy, outer, inner = RING
    d = math.hypot(x - cx, y - cy)
    if inner <= d <= outer:
        return True
    (ax, ay), (bx, by), half = TAIL
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - (ax + t * vx), y - (ay + t * vy)) <= half


def pixels(side, samples=4):
    out = bytearray()
    for py in range(side):
        for px in range(side):
            square = mark = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / side
                    y = (py + (sy + 0.5) / samples) / side
                    if inside_square(x, y):
                        square += 1
                        mark += on_mark(x, y)
            n = samples * samples
            alpha = square / n
            white = mark / square if square else 0
            level = round(255 * white)
            out += bytes([level, level, level, round(255 * alpha)])
    return bytes(out)


def png(side, data):
    raw = b"".join(b"\0" + data[y * side * 4:(y + 1) * side * 4] for y in range(side))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def svg():
    cx, cy, outer, inner = RING
    (ax, ay), (bx, by), half = TAIL
    s = 256
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
        f'  <rect width="{s}" height="{s}" rx="{CORNER * s:g}" fill="#000"/>\n'
        f'  <circle cx="{cx * s:g}" cy="{cy * s:g}" r="{(outer + inner) / 2 * s:g}" fill="none" stroke="#fff" '
        f'stroke-width="{(outer - inner) * s:g}"/>\n'
        f'  <line x1="{ax * s:g}" y1="{ay * s:g}" x2="{bx * s:g}" y2="{by * s:g}" stroke="#fff" '
        f'stroke-width="{2 * half * s:g}" stroke-linecap="round"/>\n'
        "</svg>\n"
    )


def main():
    for side in SIZES:
        folder = os.path.join(ROOT, f"{side}x{side}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, NAME + ".png"), "wb") as f:
            f.write(png(side, pixels(side)))
    folder = os.path.join(ROOT, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, NAME + ".svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
