#!/usr/bin/env python3
"""Writes the fuzz targets' seed files: the smallest module files each reader
accepts, carrying a real registration resource, and a few that are broken in
the ways the readers must refuse (offsets near 2^64 that wrap when added,
sizes past the end, a resource tree that points outside itself).

    make_seeds.py PIPL.bin RSRC OUTDIR

writes OUTDIR/elf/*, OUTDIR/pe/* and OUTDIR/macho/*. PIPL.bin is the
Windows-form property list, RSRC the macOS bundle's resource file; the
Mach-O seeds are small bundles of both slices whose entry point returns 0,
with one rebase, binds with and without an addend, a lazy bind and an
export trie, and their broken variants. The same folders also hold what long
fuzz runs found, named by their SHA-1 (tests/fuzz/run.sh --merge), which
this script leaves alone.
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


X86_64, ARM64 = 0x01000007, 0x0100000C
SUBTYPE = {X86_64: 3, ARM64: 0}  # "all" of each
# The entry point's code: return 0.
RETURN_ZERO = {X86_64: bytes([0x31, 0xC0, 0xC3]), ARM64: bytes([0x00, 0x00, 0x80, 0x52, 0xC0, 0x03, 0x5F, 0xD6])}


def uleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def sleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        done = (v == 0 and not b & 0x40) or (v == -1 and b & 0x40)
        out.append(b | (0 if done else 0x80))
        if done:
            return bytes(out)


def macho(cputype, lazy_symbol=b"_sin", bind_size_cut=0, linkedit_filesize=None, chained=False, rebase_skip=None,
          memcpy_library=1):
    """One slice: __TEXT (header and the entry's code at 0x800), __DATA with
    a pointer to rebase at 0x1000 and three to bind at 0x1008 (memcpy, from
    library `memcpy_library`), 0x1010 (lazily, `lazy_symbol`) and 0x1018 (a
    vtable from library 2, addend 16), and __LINKEDIT holding the dyld
    tables. Library 1 is libSystem, library 2 libc++."""
    page = 0x1000
    rebase = bytes([0x11, 0x21]) + uleb(0)
    if rebase_skip is not None:
        rebase += bytes([0x30]) + uleb(rebase_skip)
    rebase += bytes([0x51, 0x00])
    bind = (bytes([0x10 | memcpy_library, 0x40]) + b"_memcpy\0" + bytes([0x51, 0x71]) + uleb(8) + bytes([0x90, 0x12, 0x40]) +
            b"__ZTVN10__cxxabiv117__class_type_infoE\0" + bytes([0x60]) + sleb(16) + bytes([0x71]) + uleb(0x18) +
            bytes([0x90, 0x00]))
    lazy = bytes([0x71]) + uleb(0x10) + bytes([0x11, 0x40]) + lazy_symbol + b"\0" + bytes([0x90, 0x00])
    leaf = uleb(0) + uleb(0x800)
    edge = b"_EntryPointFunc\0"
    child_at = 1 + 1 + len(edge) + 1
    trie = bytes([0, 1]) + edge + uleb(child_at) + bytes([len(leaf)]) + leaf + bytes([0])
    tables = bytearray()
    offsets = {}
    for name, table in (("rebase", rebase), ("bind", bind), ("lazy", lazy), ("export", trie)):
        offsets[name] = 2 * page + len(tables)
        tables += table
        while len(tables) % 8:
            tables += b"\0"

    def segment(name, vmaddr, vmsize, fileoff, filesize, prot, section=None):
        sections = b""
        if section is not None:
            sect_name, addr, size, flags = section
            sections = struct.pack("<16s16sQQIIIIIIII", sect_name, name, addr, size, addr, 3, 0, 0, flags, 0, 0, 0)
        return struct.pack("<II16sQQQQIIII", 0x19, 72 + len(sections), name, vmaddr, vmsize, fileoff, filesize, prot,
                           prot, len(sections) // 80, 0) + sections

    def library(name):
        name += bytes(8 - (24 + len(name)) % 8)  # at least one zero, to a multiple of 8
        return struct.pack("<6I", 0xC, 24 + len(name), 24, 2, 0x10000, 0x10000) + name
    commands = (segment(b"__TEXT", 0, page, 0, page, 5, (b"__text", 0x800, 8, 0x80000400)) +
                segment(b"__DATA", page, page, page, page, 3, (b"__data", page, 0x20, 0)) +
                segment(b"__LINKEDIT", 2 * page, page, 2 * page,
                        linkedit_filesize if linkedit_filesize is not None else len(tables), 1) +
                struct.pack("<12I", 0x80000022, 48, offsets["rebase"], len(rebase), offsets["bind"],
                            len(bind) - bind_size_cut, 0, 0, offsets["lazy"], len(lazy), offsets["export"],
                            len(trie)) +
                library(b"/usr/lib/libSystem.B.dylib") + library(b"/usr/lib/libc++.1.dylib"))
    count = 6
    if chained:
        commands += struct.pack("<4I", 0x80000034, 16, 2 * page, 0)
        count += 1
    head = struct.pack("<8I", 0xFEEDFACF, cputype, SUBTYPE[cputype], 8, count, len(commands), 0x85, 0) + commands
    text = bytearray(page)
    text[:len(head)] = head
    text[0x800:0x800 + len(RETURN_ZERO[cputype])] = RETURN_ZERO[cputype]
    data = bytearray(page)
    struct.pack_into("<Q", data, 0, 0x800)
    return bytes(text) + bytes(data) + bytes(tables)


def universal(*slices):
    """A universal file of (cputype, bytes) slices, each on a 4096-byte boundary."""
    head = struct.pack(">II", 0xCAFEBABE, len(slices))
    at = 0x1000
    body = bytearray()
    for cputype, data in slices:
        head += struct.pack(">IIIII", cputype, SUBTYPE[cputype], at + len(body), len(data), 12)
        body += data
        body += bytes(-len(body) % 0x1000)
    return head + bytes(at - len(head)) + bytes(body)


def main():
    pipl = open(sys.argv[1], "rb").read()
    rsrc = open(sys.argv[2], "rb").read()
    out = sys.argv[3]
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
        "macho/module": universal((X86_64, macho(X86_64)), (ARM64, macho(ARM64))),
        "macho/registration.rsrc": rsrc,
        "macho/x86_64-only": universal((X86_64, macho(X86_64))),
        "macho/arm64-only": universal((ARM64, macho(ARM64))),
        "macho/unknown-import": universal((X86_64, macho(X86_64, lazy_symbol=b"_fopen")),
                                          (ARM64, macho(ARM64, lazy_symbol=b"_fopen"))),
        "macho/wrong-library": universal((X86_64, macho(X86_64, memcpy_library=2)),
                                         (ARM64, macho(ARM64, memcpy_library=2))),
        "macho/opcode-past-table": macho(X86_64, bind_size_cut=len(b"xv117__class_type_infoE\0") + 8),
        "macho/segment-beyond-file": universal((X86_64, macho(X86_64, linkedit_filesize=0x10000)),
                                               (ARM64, macho(ARM64, linkedit_filesize=0x10000))),
        "macho/chained-fixups": macho(X86_64, chained=True),
        "macho/address-wraps": macho(X86_64, rebase_skip=2**64 - 8),
    }
    for name, data in seeds.items():
        os.makedirs(os.path.join(out, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
