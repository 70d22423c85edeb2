#!/usr/bin/env python3
"""Draws the uninstaller's icon: a shaded blue software box with a red badge holding a white
minus sign. Writes a 32x32, 256-colour (8 bits per pixel) .ico with one image, whose colour table holds
only the colours it uses.

    resources/uninstall_icon.py resources/uninstall.ico

The palette is a 6x6x6 colour cube followed by 40 greys; each pixel is drawn at 4x4 samples and
mapped to the nearest palette entry, so edges come out smooth. Only the standard library is
used, and the output is the same on every run.
"""
import struct
import sys

SIZE = 32
SAMPLES = 4


def palette():
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(round(i * 255 / 41),) * 3 for i in range(1, 41)]
    return colours


def inside_polygon(x, y, points):
    hit = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def shade(colour, factor):
    return tuple(max(0, min(255, round(c * factor))) for c in colour)


# The box in a simple oblique view: front face, right side, top.
FRONT = [(3, 11), (19, 11), (19, 29), (3, 29)]
SIDE = [(19, 11), (27, 5), (27, 23), (19, 29)]
TOP = [(3, 11), (11, 5), (27, 5), (19, 11)]
BLUE = (40, 100, 200)
BADGE_CENTRE = (22.5, 22.5)
BADGE_RADIUS = 8.5


def sample(x, y):
    """Colour at one point, or None where the icon is transparent."""
    bx, by = BADGE_CENTRE
    distance = ((x - bx) ** 2 + (y - by) ** 2) ** 0.5
    if distance <= BADGE_RADIUS:
        if abs(y - by) <= 1.5 and abs(x - bx) <= 5.0:
            return (255, 255, 255)
        if distance >= BADGE_RADIUS - 1.0:
            return (120, 0, 0)
        # Lighter towards the upper left, like a lit sphere.
        light = 1.15 - 0.35 * ((x - bx + y - by) / (2 * BADGE_RADIUS) + 0.5)
        return shade((220, 30, 30), light)
    if inside_polygon(x, y, TOP):
        return shade(BLUE, 1.45)
    if inside_polygon(x, y, FRONT):
        # The tape across the front.
        if 9.5 <= x <= 12.5:
            return (230, 200, 120)
        return shade(BLUE, 1.1 - 0.3 * (y - 11) / 18)
    if inside_polygon(x, y, SIDE):
        return shade(BLUE, 0.65)
    return None


def nearest(colours, colour):
    r, g, b = colour
    return min(range(len(colours)),
               key=lambda i: (colours[i][0] - r) ** 2 * 3 + (colours[i][1] - g) ** 2 * 4
               + (colours[i][2] - b) ** 2 * 2)


def draw():
    colours = palette()
    pixels = [[0] * SIZE for _ in range(SIZE)]
    opaque = [[False] * SIZE for _ in range(SIZE)]
    for py in range(SIZE):
        for px in range(SIZE):
            hits = []
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is not None:
                        hits.append(c)
            if len(hits) * 2 < SAMPLES * SAMPLES:
                continue
            mean = tuple(sum(c[k] for c in hits) / len(hits) for k in range(3))
            pixels[py][px] = nearest(colours, mean)
            opaque[py][px] = True
    return colours, pixels, opaque


def used_only(colours, pixels):
    """The palette cut to the colours that the picture uses, in their order: the image stays 8
    bits per pixel, and its colour table (biClrUsed entries) takes no bytes for the others."""
    used = sorted({i for row in pixels for i in row})
    index = {old: new for new, old in enumerate(used)}
    return [colours[i] for i in used], [[index[i] for i in row] for row in pixels]


def ico(colours, pixels, opaque):
    colours, pixels = used_only(colours, pixels)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 8, 0, 0, 0, 0, len(colours), 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in colours)
    xor = b''.join(bytes(pixels[y]) for y in reversed(range(SIZE)))  # bottom row first
    mask = b''
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (0 if opaque[y][x] else 1)
        mask += struct.pack('>I', bits)
    image = header + table + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: uninstall_icon.py OUT.ico')
    with open(sys.argv[1], 'wb') as out:
        out.write(ico(*draw()))


if __name__ == '__main__':
    main()
