#!/usr/bin/env python3
"""Draws the setup program's artwork and writes it in the formats its resources need:

    splash.bmp  the splash image: 243 x 106, 8 bits per pixel, uncompressed, with a colour table
                of the colours it uses (of a 256-colour palette)
    setup.ico   the program file's icon: 32 x 32, 16 colours

    resources/art/make_art.py [OUTDIR]     (default: resources/)

Everything is drawn here from a few shapes and a small pixel font, so the pictures are
reproducible byte for byte; the generated files are committed next to this script.
"""

import os
import struct
import sys

WIDTH, HEIGHT = 243, 106

# A 5 x 7 pixel font, just the letters the artwork uses.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "p": [".....", ".....", "####.", "#...#", "####.", "#....", "#...."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

# Palette: 0-127 the background's diagonal ramp, 128-191 the accent ramp of the mark,
# 192-255 a grey ramp for the lettering and its shadow.
BACK_FROM, BACK_TO = (16, 34, 78), (18, 112, 138)
ACCENT_FROM, ACCENT_TO = (255, 196, 64), (196, 92, 20)


def ramp(a, b, n):
    return [tuple(round(a[c] + (b[c] - a[c]) * i / (n - 1)) for c in range(3)) for i in range(n)]


PALETTE = ramp(BACK_FROM, BACK_TO, 128) + ramp(ACCENT_FROM, ACCENT_TO, 64) + \
    ramp((0, 0, 0), (255, 255, 255), 64)
WHITE, SHADOW = 255, 200


def splash_pixels():
    px = [[0] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            t = (x / (WIDTH - 1)) * 0.7 + (y / (HEIGHT - 1)) * 0.3
            px[y][x] = min(127, int(t * 128))

    def dot(x, y, c):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            px[y][x] = c

    # The mark: a parcel seen from a corner, three faces in three shades of the accent.
    cx, top, s = 44, 22, 26
    for y in range(top, top + 2 * s + 12):
        for x in range(cx - s, cx + s + 1):
            dx = abs(x - cx)
            lid_top = top + dx // 2
            lid_bottom = top + s - dx // 2
            if lid_top <= y < lid_bottom:
                dot(x, y, 128)                            # lid
            elif lid_bottom <= y < lid_bottom + s + 8 - (s - dx) // 8:
                dot(x, y, 150 if x < cx else 185)         # left and right sides
    for y in range(top + s, top + 2 * s + 6):
        dot(cx, y, 191)                                   # the front edge

    def text(s, x, y, scale, colour):
        for ch in s:
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(row):
                    if bit == "#":
                        for sy in range(scale):
                            for sx in range(scale):
                                dot(x + gx * scale + sx, y + gy * scale + sy, colour)
            x += 6 * scale

    for colour, off in ((SHADOW, 2), (WHITE, 0)):
        text("Tarvex", 90 + off, 26 + off, 4, colour)
    text("Setup", 92, 70, 2, 240)
    # A thin rule along the bottom in the accent colour.
    for x in range(0, WIDTH):
        for y in range(HEIGHT - 4, HEIGHT):
            px[y][x] = 140
    return px


def write_bmp(path, px):
    # The colour table holds only the colours the picture uses (biClrUsed), in the order of the
    # 256-colour palette: the bitmap stays 8 bits per pixel, and the setup program carries no
    # table entries that no pixel names.
    used = sorted({i for row in px for i in row})
    index = {old: new for new, old in enumerate(used)}
    stride = (WIDTH + 3) & ~3
    image = bytearray()
    for row in reversed(px):                              # bottom-up rows
        image += bytes(index[i] for i in row) + b"\0" * (stride - WIDTH)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in (PALETTE[i] for i in used))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(image), 2835, 2835, len(used),
                       len(used))
    with open(path, "wb") as f:
        f.write(header + info + palette + image)


# The icon in the 16 standard colours: 0 black ... 15 white.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
       (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def icon_pixels():
    """32 x 32 colour indices, None where the icon is transparent: the parcel of the splash."""
    px = [[None] * 32 for _ in range(32)]
    cx, top, s = 16, 2, 14
    for y in range(32):
        for x in range(2, 31):
            dx = abs(x - cx)
            lid_top, lid_bottom = top + dx // 2, top + s - dx // 2
            if lid_top <= y < lid_bottom:
                px[y][x] = 11                             # yellow lid
            elif lid_bottom <= y < min(31, lid_bottom + s + 2):
                px[y][x] = 3 if x < cx else 1             # olive and maroon sides
    for y in range(top + s, 31):
        px[y][cx] = 0
    for x in range(2, 31):                                # dark outline of the lid's top edges
        y = top + abs(x - cx) // 2
        px[y][x] = 0
    return px


def write_ico(path, px):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):
        for x in range(0, 32, 2):
            a, b = row[x] or 0, row[x + 1] or 0
            xor.append((a << 4) | b)
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in VGA)
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    body = info + palette + xor + mask
    head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4,
                                                      len(body), 6 + 16)
    with open(path, "wb") as f:
        f.write(head + body)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    write_bmp(os.path.join(out, "splash.bmp"), splash_pixels())
    write_ico(os.path.join(out, "setup.ico"), icon_pixels())


if __name__ == "__main__":
    main()
