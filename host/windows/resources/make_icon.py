#!/usr/bin/env python3
"""Draws the application icon (a white speech bubble on the accent-coloured rounded square) and writes
it as a Windows .ico holding PNG images of 16, 24, 32, 48, 64 and 256 pixels.

usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

ACCENT = (107, 78, 214)
SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y):
    r = 0.22
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_bubble(x, y):
    # An ellipse with a tail at the lower left.
    if ((x - 0.5) / 0.30) ** 2 + ((y - 0.46) / 0.24) ** 2 <= 1:
        return True
    # The tail: a triangle (0.30, 0.62) – (0.44, 0.66) – (0.26, 0.80).
    ax, ay, bx, by, cx, cy = 0.30, 0.60, 0.46, 0.66, 0.24, 0.80
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    a = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d
    b = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d
    return a >= 0 and b >= 0 and a + b <= 1


def pixel(px, py, size):
    square = bubble = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_rounded_square(x, y):
                square += 1
                if inside_bubble(x, y):
                    bubble += 1
    n = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    white = bubble / square
    rgb = tuple(round(c * (1 - white) + 255 * white) for c in ACCENT)
    return rgb + (round(255 * square / n),)


def png(size):
    rows = b''
    for y in range(size):
        rows += b'\0' + b''.join(bytes(pixel(x, y, size)) for x in range(size))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


images = [png(s) for s in SIZES]
out = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, data in zip(SIZES, images):
    dim = 0 if size == 256 else size
    out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b''.join(images)
open(sys.argv[1], 'wb').write(out)
