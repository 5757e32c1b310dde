#!/usr/bin/env python3
"""The Windows program's icon, drawn by this script: a triangulated strip of
five nodes (the shape the program computes) on a transparent ground.

    python3 packaging/windows/make_icon.py calbonestrivadumpel.ico

Writes an .ico file with one 32-bit image for each of the sizes 16, 24, 32,
48, 64 and 256 pixels: up to 64 a bitmap (colour with alpha, then the 1-bit
mask), at 256 a PNG image, as the Explorer's large views and the taskbar of a
high-resolution screen take it. The same bytes on every run: nothing but
integer and floating-point arithmetic and zlib of Python's standard library.
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
PNG_FROM = 256  # sizes from here on are stored as PNG images


def samples(size):
    """Each pixel is the mean of samples x samples points: more where a pixel
    is a large part of the drawing."""
    return 4 if size <= 64 else 2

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
    count = samples(size)
    for sx in range(count):
        for sy in range(count):
            px = (x + (sx + 0.5) / count) / size
            py = (y + (sy + 0.5) / count) / size
            if any(((px - nx) ** 2 + (py - ny) ** 2) ** 0.5 <= radius for nx, ny in NODES):
                node += 1
            elif any(distance_to_segment(px, py, *NODES[i], *NODES[j]) <= half_bar for i, j in BARS):
                bar += 1
    covered = node + bar
    if covered == 0:
        return (0, 0, 0, 0)
    colour = [(NODE_COLOUR[k] * node + BAR_COLOUR[k] * bar) // covered for k in range(3)]
    return (colour[0], colour[1], colour[2], (255 * covered) // (count * count))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(size, rows):
    """A PNG image: 8-bit RGBA rows from the top, each after its filter byte 0."""
    raw = b"".join(b"\0" + bytes(value for point in row for value in point) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9)) +
            png_chunk(b"IEND", b""))


def image(size):
    """One icon image: a PNG image from PNG_FROM on, else BITMAPINFOHEADER,
    BGRA rows from the bottom, AND mask."""
    rows = [[pixel(size, x, y) for x in range(size)] for y in range(size)]
    if size >= PNG_FROM:
        return png(size, rows)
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
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)  # 0 is 256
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
