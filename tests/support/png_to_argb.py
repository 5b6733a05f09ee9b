#!/usr/bin/env python3
"""Decodes an 8-bit RGB or RGBA PNG (not interlaced) into the plain form the
tests read on any machine, without an image library:

  OUT: u32 width, u32 height (little-endian), then width x height pixels of
       4 bytes, alpha red green blue, rows top to bottom (alpha 255 for RGB)

Usage: png_to_argb.py IN.png OUT
"""
import struct
import sys
import zlib


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("png_to_argb.py: not a PNG file")
    off = 8
    while off < len(data):
        length, kind = struct.unpack_from(">I4s", data, off)
        body = data[off + 8:off + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack_from(">I", data, off + 8 + length)[0]:
            sys.exit(f"png_to_argb.py: bad checksum in chunk {kind!r}")
        yield kind, body
        off += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode(data):
    header, idat = None, b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit("png_to_argb.py: only 8-bit RGB or RGBA PNG without interlacing")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                sys.exit(f"png_to_argb.py: unknown filter {kind} in row {y}")
        rows.append(bytes(line))
        prev = line
    out = bytearray(struct.pack("<II", width, height))
    for line in rows:
        for x in range(width):
            p = line[x * bpp:(x + 1) * bpp]
            out += bytes([p[3] if bpp == 4 else 255, p[0], p[1], p[2]])
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: png_to_argb.py IN.png OUT")
    with open(argv[1], "rb") as f:
        out = decode(f.read())
    with open(argv[2] + ".tmp", "wb") as f:
        f.write(out)
    import os
    os.replace(argv[2] + ".tmp", argv[2])


if __name__ == "__main__":
    main(sys.argv)
