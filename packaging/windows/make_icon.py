#!/usr/bin/env python3
"""The Windows program's icon, drawn by this script: a triangulated strip of
five nodes (the shape the program computes) on a transparent ground.

    python3 packaging/windows/make_icon.py calbonestrivadumpel.ico

Writes an .ico file with one 32-bit image (colour with alpha, then the 1-bit
mask) for each of the sizes 16, 32 and 48 pixels. The same bytes on every run:
nothing but integer and floating-point arithmetic of Python's standard library.
"""

import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4  # each pixel is the mean of SAMPLES x SAMPLES points

# The truss in a unit square (y downwards): nodes 1, 3, 5 below, 2 and 4 above;
# node i joined to i+1 and i+2.
NODES = [(0.08, 0.78), (0.29, 0.26), (0.50, 0.78), (0.71, 0.26), (0.92, 0.78)]
BARS = [(i, j) for i in range(len(NODES)) for j in (i + 1, i + 2) if j < len(NODES)]
BAR_COLOUR = (0x1F, 0x4E, 0x79)  # red, green, blue
NODE_COLOUR = (0xC0, 0x2B, 0x2B)


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx - px, ay + t * dy - py
    return (cx * cx + cy * cy) ** 0.5


def pixel(size, x, y):
    """(red, green, blue, alpha) of pixel x, y (y downwards) at this size."""
    half_bar = max(0.55, 0.035 * size) / size
    radius = max(1.1, 0.075 * size) / size
    node = bar = 0
    for sx in range(SAMPLES):
        for sy in range(SAMPLES):
            px = (x + (sx + 0.5) / SAMPLES) / size
            py = (y + (sy + 0.5) / SAMPLES) / size
            if any(((px - nx) ** 2 + (py - ny) ** 2) ** 0.5 <= radius for nx, ny in NODES):
                node += 1
            elif any(distance_to_segment(px, py, *NODES[i], *NODES[j]) <= half_bar for i, j in BARS):
                bar += 1
    covered = node + bar
    if covered == 0:
        return (0, 0, 0, 0)
    colour = [(NODE_COLOUR[k] * node + BAR_COLOUR[k] * bar) // covered for k in range(3)]
    return (colour[0], colour[1], colour[2], (255 * covered) // (SAMPLES * SAMPLES))


def image(size):
    """One icon image: BITMAPINFOHEADER, BGRA rows from the bottom, AND mask."""
    rows = [[pixel(size, x, y) for x in range(size)] for y in range(size)]
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:  # transparent where the colour image is
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def icon():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main(argv):
    if len(argv) != 1:
        print("usage: make_icon.py OUTPUT.ico", file=sys.stderr)
        return 2
    with open(argv[0], "wb") as f:
        f.write(icon())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
