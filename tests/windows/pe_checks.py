#!/usr/bin/python3
"""Checks of the Windows module file itself, run on the build machine.

  pe_checks.py tables OBJDUMP MODULE.aex
      The import and export tables, as objdump -p and pefile read them: a DLL
      that imports from KERNEL32.dll and msvcrt.dll only and exports
      EntryPointFunc only, by that unmangled name; and, as shipped, no
      symbol table and no debug sections.
  pe_checks.py pipl MODULE.aex
      The registration resource found through the PE resource directory:
      one resource of type "PIPL", id 16000, language 1033, whose bytes match
      the layout below property by property.

  pe_checks.py package ARCHIVE.zip MODULE.aex VERSION
      The release archive: one folder named like the archive, for the
      build's version, holding the module (the very bytes built), an install
      note that names the category and the name under which the host lists
      the effect, the project's licence and the module's third-party notices.

Every mismatch is reported, not only the first; the exit status is 1 if
there was any.
"""
import os
import re
import struct
import subprocess
import sys

import zipfile

import pefile

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
    return ok


def finish(name):
    for f in FAILURES:
        print(f"FAIL: {f}")
    print(f"{name}: {'FAILED' if FAILURES else 'passed'} ({len(FAILURES)} failures)")
    return 1 if FAILURES else 0


def tables(objdump, path):
    text = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    dlls = re.findall(r"^\s*DLL Name: (\S+)$", text, re.M)
    check(dlls == ["KERNEL32.dll", "msvcrt.dll"], f"objdump: imported DLLs are {dlls}")
    names = re.search(r"^\[Ordinal/Name Pointer\] Table\n((?:\s+\[\s*\d+\] .*\n)*)", text, re.M)
    exported = re.findall(r"\]\s+(\S+)", names.group(1)) if names else []
    check(exported == ["EntryPointFunc"], f"objdump: exported names are {exported}")

    pe = pefile.PE(path)
    check(pe.is_dll(), "the file is not a DLL")
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "the file is not x86-64")
    imports = [e.dll.decode() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    check(imports == ["KERNEL32.dll", "msvcrt.dll"], f"pefile: imported DLLs are {imports}")
    # What the module computes depends on its build and inputs alone, never on
    # the host process's environment.
    functions = {i.name.decode() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) for i in e.imports if i.name}
    environment = sorted(functions & {"getenv", "_wgetenv", "getenv_s", "_dupenv_s", "GetEnvironmentVariableA",
                                      "GetEnvironmentVariableW"})
    check(not environment, f"pefile: the module reads the environment through {environment}")
    export_dir = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    symbols = [(s.name.decode() if s.name else None, s.ordinal) for s in export_dir.symbols] if export_dir else []
    check([n for n, _ in symbols] == ["EntryPointFunc"], f"pefile: exports are {symbols}")
    check(pe.FILE_HEADER.NumberOfSymbols == 0 and pe.FILE_HEADER.PointerToSymbolTable == 0,
          f"the module carries a symbol table of {pe.FILE_HEADER.NumberOfSymbols} entries")
    # Section names longer than 8 bytes (all of DWARF's) live in the string
    # table and show as "/N"; a stripped file has neither.
    sections = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
    extra = [n for n in sections if n.startswith("/") or n.startswith(".debug")]
    check(not extra, f"the module carries debug sections {extra}")
    return finish("import and export tables")


# The resource as it must appear in the file, written out from the layout:
# a 10-byte header (16-bit 1, 32-bit 0, 32-bit count 11), then per property
# the vendor and key as little-endian numbers whose high byte is the first
# character (so the file shows them reversed), a 32-bit id 0, the 32-bit
# recorded length, and the data zero-filled to a multiple of 4.
HEADER = bytes([1, 0, 0, 0, 0, 0, 11, 0, 0, 0])
VENDOR = b"MIB8"  # "8BIM"
PROPERTIES = [
    # (key as the file shows it, recorded length, data with its fill)
    (b"dnik", 4, b"TKFe"),                                          # kind: "eFKT", reversed too
    (b"eman", 24, b"\x15Velmora Ashgrade v1.0" + b"\0\0"),           # name: 21 characters, 1 + 21 + 2 fill
    (b"gtac", 4, b"\x03ZYR"),                                       # catg
    (b"4668", 16, b"EntryPointFunc\0\0"),                            # 8664: terminator and one zero
    (b"RVPe", 4, bytes([2, 0, 0, 0])),                              # ePVR 2, 0
    (b"RVSe", 4, bytes([13, 0, 0, 0])),                             # eSVR 13, 0
    (b"REVe", 4, bytes([0x01, 0x06, 0x08, 0x00])),                  # eVER 0x00080601
    (b"FNIe", 2, bytes([0, 0, 0, 0])),                              # eINF 0, recorded length 2
    (b"OLGe", 4, bytes([0x40, 0x04, 0, 0])),                        # eGLO 0x440
    (b"ANMe", 16, b"\x0dZYRASHGRADE10" + b"\0\0"),                   # eMNA: 13 characters
    (b"LFea", 4, bytes(4)),                                         # aeFL 0
]


def pipl_resources(pe):
    """(type, id, language, bytes) of every resource in the file."""
    found = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in root.entries if root else []:
        tname = str(rtype.name) if rtype.name is not None else rtype.id
        for rid in rtype.directory.entries:
            iname = str(rid.name) if rid.name is not None else rid.id
            for lang in rid.directory.entries:
                d = lang.data.struct
                found.append((tname, iname, lang.id, pe.get_data(d.OffsetToData, d.Size)))
    return found


def pipl(path):
    pe = pefile.PE(path)
    found = pipl_resources(pe)
    check([(t, i, l) for t, i, l, _ in found] == [("PIPL", 16000, 1033)],
          f"resources are {[(t, i, l) for t, i, l, _ in found]}, want one PIPL 16000 language 1033")
    entries = [b for t, i, l, b in found if (t, i, l) == ("PIPL", 16000, 1033)]
    if not entries:
        return finish("registration resource")
    data = entries[0]

    check(data[:10] == HEADER, f"header is {data[:10].hex(' ')}")
    at = 10
    for n, (key, length, body) in enumerate(PROPERTIES, 1):
        head = data[at:at + 16]
        if not check(len(head) == 16, f"property {n} ({key[::-1].decode()}): truncated head at {at}"):
            break
        vendor, got_key, pid, got_length = head[0:4], head[4:8], struct.unpack("<I", head[8:12])[0], \
            struct.unpack("<I", head[12:16])[0]
        name = f"property {n} ({key[::-1].decode()}) at offset {at}"
        check(vendor == VENDOR, f"{name}: vendor {vendor!r}")
        check(got_key == key, f"{name}: key {got_key!r}, want {key!r}")
        check(pid == 0, f"{name}: id {pid}")
        check(got_length == length, f"{name}: recorded length {got_length}, want {length}")
        got = data[at + 16:at + 16 + len(body)]
        check(got == body, f"{name}: data {got.hex(' ')}, want {body.hex(' ')}")
        at += 16 + len(body)
    check(at == len(data), f"resource is {len(data)} bytes, the layout {at}")
    return finish("registration resource")


def package(archive, module, version):
    folder = os.path.basename(archive)[:-len(".zip")]
    with zipfile.ZipFile(archive) as z:
        files = sorted(n for n in z.namelist() if not n.endswith("/"))
        want = sorted([f"{folder}/{os.path.basename(module)}", f"{folder}/INSTALL.txt", f"{folder}/LICENSE.txt",
                       f"{folder}/THIRD-PARTY-NOTICES.txt"])
        check(files == want, f"archive holds {files}, want {want}")
        if f"{folder}/{os.path.basename(module)}" in files:
            with open(module, "rb") as f:
                check(z.read(f"{folder}/{os.path.basename(module)}") == f.read(),
                      "the archived module differs from the built one")
        if f"{folder}/INSTALL.txt" in files:
            note = z.read(f"{folder}/INSTALL.txt").decode("ascii")
            for text in ["plug-ins folder", os.path.basename(module), 'category\r\n"ZYR"',
                         '"Velmora Ashgrade v1.0"']:
                check(text in note, f"install note lacks {text!r}")
        if f"{folder}/LICENSE.txt" in files:
            check(z.read(f"{folder}/LICENSE.txt").startswith(b"MIT License\r\n"), "LICENSE.txt is not the MIT licence")
        if f"{folder}/THIRD-PARTY-NOTICES.txt" in files:
            notices = z.read(f"{folder}/THIRD-PARTY-NOTICES.txt").decode("utf-8", "replace")
            for text in [os.path.basename(module), f"Velmora Ashgrade {version}", "(component: mingw-w64-crt)",
                         "(component: gcc-runtime)", "GCC RUNTIME LIBRARY EXCEPTION"]:
                check(text in notices, f"the notices lack {text!r}")
    check(folder.endswith(f"-{version}-win64"), f"archive name {folder!r} carries not the version {version}")
    return finish("release archive")


def main(argv):
    if len(argv) == 4 and argv[1] == "tables":
        return tables(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "pipl":
        return pipl(argv[2])
    if len(argv) == 5 and argv[1] == "package":
        return package(argv[2], argv[3], argv[4])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
