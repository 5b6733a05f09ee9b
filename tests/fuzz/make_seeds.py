#!/usr/bin/env python3
"""Writes the fuzz targets' seed files: the smallest module files each reader
accepts, carrying a real registration resource, and a few that are broken in
the ways the readers must refuse (offsets near 2^64 that wrap when added,
sizes past the end, a resource tree that points outside itself).

    make_seeds.py PIPL.bin OUTDIR     (writes OUTDIR/elf/* and OUTDIR/pe/*)
"""
import os
import struct
import sys


def elf(pipl, names_offset=None, names_size=None, pipl_offset=None, pipl_size=None, shoff=None):
    names = b"\0.shstrtab\0.pipl\0"
    body = bytearray(64)
    names_at = len(body)
    body += names
    while len(body) % 8:
        body += b"\0"
    pipl_at = len(body)
    body += pipl
    while len(body) % 8:
        body += b"\0"
    table = len(body)

    def section(name, kind, offset, size):
        return struct.pack("<IIQQQQIIQQ", name, kind, 0, 0, offset, size, 0, 0, 1, 0)

    body += section(0, 0, 0, 0)
    body += section(1, 3, names_offset if names_offset is not None else names_at,
                    names_size if names_size is not None else len(names))
    body += section(11, 1, pipl_offset if pipl_offset is not None else pipl_at,
                    pipl_size if pipl_size is not None else len(pipl))
    ident = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
    header = ident + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 0, shoff if shoff is not None else table, 0, 64,
                                 0, 0, 64, 3, 1)
    body[0:64] = header
    return bytes(body)


def pe(pipl, type_name="PIPL", ident=16000, language=1033, data_size=None, name_offset=None):
    # DOS header with e_lfanew at 0x3C, then the PE signature and COFF header.
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    section_rva, section_raw = 0x1000, 0x200
    # The resource tree: root -> named type -> id -> language -> data entry.
    tree = bytearray()
    name_utf16 = type_name.encode("utf-16-le")

    def directory(named, numbered):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, named, numbered)

    root = directory(1, 0)
    level2_at = 16 + 8
    level3_at = level2_at + 16 + 8
    data_entry_at = level3_at + 16 + 8
    name_at = data_entry_at + 16
    bytes_at = name_at + 2 + len(name_utf16)
    bytes_at += (-bytes_at) % 4
    tree += root + struct.pack("<II", 0x80000000 | (name_offset if name_offset is not None else name_at),
                               0x80000000 | level2_at)
    tree += directory(0, 1) + struct.pack("<II", ident, 0x80000000 | level3_at)
    tree += directory(0, 1) + struct.pack("<II", language, data_entry_at)
    tree += struct.pack("<IIII", section_rva + bytes_at, data_size if data_size is not None else len(pipl), 0, 0)
    tree += struct.pack("<H", len(type_name)) + name_utf16
    while len(tree) < bytes_at:
        tree += b"\0"
    tree += pipl
    while len(tree) % 0x200:
        tree += b"\0"

    optional = bytearray(112 + 16 * 8)
    struct.pack_into("<H", optional, 0, 0x20B)
    struct.pack_into("<I", optional, 108, 16)
    struct.pack_into("<II", optional, 112 + 2 * 8, section_rva, len(tree))
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, len(optional), 0x2022)
    section = b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", len(tree), section_rva, len(tree), section_raw, 0, 0, 0, 0,
                                           0x40000040)
    head = bytes(dos) + coff + bytes(optional) + section
    head += bytes(section_raw - len(head))
    return head + bytes(tree)


def main():
    pipl = open(sys.argv[1], "rb").read()
    out = sys.argv[2]
    wrap = 2**64 - 8
    seeds = {
        "elf/module": elf(pipl),
        "elf/names-offset-wraps": elf(pipl, names_offset=wrap, names_size=16),
        "elf/pipl-offset-wraps": elf(pipl, pipl_offset=wrap, pipl_size=64),
        "elf/pipl-past-end": elf(pipl, pipl_size=1 << 20),
        "elf/table-offset-wraps": elf(pipl, shoff=wrap),
        "pe/module": pe(pipl),
        "pe/other-language": pe(pipl, language=1031),
        "pe/size-past-end": pe(pipl, data_size=0xFFFFFFF0),
        "pe/name-outside-tree": pe(pipl, name_offset=0x7FFFFFF0),
    }
    for name, data in seeds.items():
        os.makedirs(os.path.join(out, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
