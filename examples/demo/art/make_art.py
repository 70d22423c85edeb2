#!/usr/bin/env python3
"""Draws the Demo product's brand and writes it as the manifest's [brand] takes it:

    splash.png  the splash, drawn at twice the splash window's size (486 x 212, true colour)
                with smooth ramps, so that the tool's scaling and 256-colour palette show
    demo.ico    the setup file's icon: 16, 32 and 48 pixels as 32-bit bitmaps, 256 as a PNG

    examples/demo/art/make_art.py [OUTDIR]     (default: this folder)

Everything is drawn here from a few shapes and a small pixel font, so the pictures are
reproducible byte for byte; the generated files are committed next to this script.
"""

import math
import os
import struct
import sys
import zlib

# A 5 x 7 pixel font, just the letters the artwork uses.
GLYPHS = {
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

TOP, BOTTOM = (110, 20, 90), (240, 120, 40)   # the background's ramp: plum to orange
MARK = (255, 236, 160)
INK, SHADOW = (255, 255, 255), (60, 10, 50)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def text_mask(text, scale):
    """The pixels (x, y) of text in the pixel font, each glyph pixel scale x scale."""
    cells = set()
    for n, ch in enumerate(text):
        for y, row in enumerate(GLYPHS[ch]):
            for x, c in enumerate(row):
                if c == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            cells.add(((n * 6 + x) * scale + dx, y * scale + dy))
    return cells


def splash(width, height):
    px = [[None] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            t = (x / width * 0.6 + y / height * 0.4)
            px[y][x] = mix(TOP, BOTTOM, t)
    # The mark: a ring with a soft edge, left of the lettering.
    cx, cy, r = height * 0.55, height / 2, height * 0.32
    for y in range(height):
        for x in range(width):
            d = math.hypot(x - cx, y - cy)
            cover = max(0.0, 1.0 - abs(d - r) / (height * 0.07))
            if cover > 0:
                px[y][x] = mix(px[y][x], MARK, min(1.0, cover * 1.6))
    for text, scale, top in (("DEMO", 8, 48), ("DEMO WORKS", 3, 128)):
        left = int(height * 1.05)
        mask = text_mask(text, scale)
        for (x, y) in mask:
            for (ox, oy, colour) in ((3, 3, SHADOW), (0, 0, INK)):
                X, Y = left + x + ox, top + y + oy
                if 0 <= X < width and 0 <= Y < height and (colour is INK or (x + ox - 3, y + oy - 3) in mask):
                    px[Y][X] = colour
    return px


def icon(size):
    """RGBA rows of the icon: the ring on a rounded plum square."""
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = (x + 0.5) / size, (y + 0.5) / size
            corner = 0.18
            dx, dy = max(corner - u, 0, u - (1 - corner)), max(corner - v, 0, v - (1 - corner))
            inside = math.hypot(dx, dy) <= corner
            if not inside:
                row.append((0, 0, 0, 0))
                continue
            c = mix(TOP, BOTTOM, (u + v) / 2)
            d = math.hypot(u - 0.5, v - 0.5)
            if abs(d - 0.28) < 0.09:
                c = MARK
            row.append(c + (255,))
        px.append(row)
    return px


def png(width, height, rows, alpha):
    raw = b"".join(b"\0" + bytes(v for p in row for v in (p if alpha else p[:3])) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico_bitmap(size, rows):
    """An icon image as a 32-bit bitmap: header (double height), BGRA rows bottom up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def write_ico(path):
    images = [(s, ico_bitmap(s, icon(s))) for s in (16, 32, 48)]
    images.append((256, png(256, 256, icon(256), True)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    w, h = 486, 212
    with open(os.path.join(out, "splash.png"), "wb") as f:
        f.write(png(w, h, splash(w, h), False))
    write_ico(os.path.join(out, "demo.ico"))


if __name__ == "__main__":
    main()
