#!/usr/bin/env python3
"""Writes COUNT numbered RGB PNG frames, each a different picture (a noisy
gradient that moves with the frame number, so that encoding takes a while), for the farm tests.

  make_frames.py PATTERN FIRST COUNT WIDTH HEIGHT     (PATTERN: plate.%04d.png)
"""
import struct
import sys
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def main(pattern, first, count, width, height):
    # One long row of bands; each picture row is a window into it, shifted
    # by the row and the frame.
    import random
    n = 3 * (width + height + 5 * count)
    noise = random.Random(1001).randbytes(n)
    band = bytes(((x // 3) * 7 + (noise[x] >> 2)) % 256 for x in range(n))
    for i in range(count):
        rows = [band[3 * (y + 5 * i):3 * (y + 5 * i + width)] for y in range(height)]
        with open(pattern % (first + i), "wb") as f:
            f.write(png(width, height, rows))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
