"""Checks of the macOS deliverable as built: the bundle tree, its Info.plist
and PkgInfo, the universal executable and each of its slices (header, load
commands, exported and imported symbols, stripping, arithmetic, the arm64
slice's code signature), the registration resource inside the resource file,
and the zip that packages it all. Every check reads the shipped executable.

Nothing here runs the binary: there is no macOS loader on the build machine.

Environment (set by tests/macos/CMakeLists.txt):
  VELMORA_BUNDLE         the .plugin folder
  VELMORA_PACKAGE        the .zip
  VELMORA_SLICES         the build's slices/ folder (one subfolder per architecture)
  VELMORA_UNSTRIPPED     the build's unstripped/ folder
  VELMORA_PACKAGE_SCRIPT the packaging command (cmake/package_zip.py)
  VELMORA_INSTALL_NOTE   the install note packaged beside the bundle
  VELMORA_MACOS_MIN      the deployment target the binary must record
  VELMORA_VERSION        the build's version (the top-level project()'s)
  VELMORA_LICENCE, VELMORA_NOTICES
                         the licence and third-party notices packaged with it
  LLVM_NM, LLVM_OBJDUMP, LLVM_LIPO
                         LLVM's tools, which read Mach-O on any host
"""
import hashlib
import os
import plistlib
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

NAME = os.environ.get("VELMORA_NAME", "ZYR_Velmora_Ashgrade_Mac")
BUNDLE = os.environ.get("VELMORA_BUNDLE", "")
PACKAGE = os.environ.get("VELMORA_PACKAGE", "")
MACOS_MIN = os.environ.get("VELMORA_MACOS_MIN", "11.0")
VERSION = os.environ.get("VELMORA_VERSION", "")
LLVM_NM = os.environ.get("LLVM_NM", "llvm-nm")
LLVM_OBJDUMP = os.environ.get("LLVM_OBJDUMP", "llvm-objdump")
LLVM_LIPO = os.environ.get("LLVM_LIPO", "llvm-lipo")
SLICES_DIR = os.environ.get("VELMORA_SLICES", "")
UNSTRIPPED_DIR = os.environ.get("VELMORA_UNSTRIPPED", "")
PACKAGE_SCRIPT = os.environ.get("VELMORA_PACKAGE_SCRIPT", "")
INSTALL_NOTE = os.environ.get("VELMORA_INSTALL_NOTE", "")
LICENCE = os.environ.get("VELMORA_LICENCE", "")
NOTICES = os.environ.get("VELMORA_NOTICES", "")

CONTENTS = os.path.join(BUNDLE, "Contents")
BINARY = os.path.join(CONTENTS, "MacOS", NAME)
RSRC = os.path.join(CONTENTS, "Resources", NAME + ".rsrc")

LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
LIBCXX = "/usr/lib/libc++.1.dylib"
CORESERVICES = "/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def tree(root):
    """Every file and folder below root, as paths relative to it."""
    found = set()
    for here, dirs, files in os.walk(root):
        rel = os.path.relpath(here, root)
        for n in dirs + files:
            found.add(os.path.normpath(os.path.join(rel, n)))
    return found


class BundleTree(unittest.TestCase):
    def test_holds_exactly_the_four_files(self):
        self.assertEqual(tree(BUNDLE), {
            "Contents", "Contents/Info.plist", "Contents/PkgInfo",
            "Contents/MacOS", f"Contents/MacOS/{NAME}",
            "Contents/Resources", f"Contents/Resources/{NAME}.rsrc"})

    def test_binary_is_executable(self):
        self.assertTrue(os.stat(BINARY).st_mode & stat.S_IXUSR)

    def test_pkginfo_is_type_and_signature(self):
        self.assertEqual(read(os.path.join(CONTENTS, "PkgInfo")), b"eFKTFXTC")

    def test_info_plist(self):
        raw = read(os.path.join(CONTENTS, "Info.plist"))
        self.assertTrue(raw.startswith(b"<?xml"), "Info.plist is an XML property list")
        info = plistlib.loads(raw, fmt=plistlib.FMT_XML)
        expected = {
            "CFBundlePackageType": "eFKT",
            "CFBundleSignature": "FXTC",
            "CFBundleIdentifier": "com.zyr.velmora.ashgrade",
            "CFBundleExecutable": NAME,
            "CFBundleName": NAME,
            # The release's version, the build's one (the registration's
            # version word is checked with the resource).
            "CFBundleShortVersionString": VERSION,
            "CFBundleVersion": VERSION,
            "CFBundleInfoDictionaryVersion": "6.0",
            "LSMinimumSystemVersion": MACOS_MIN,
            # Universal: Apple silicon first, then Intel.
            "LSArchitecturePriority": ["arm64", "x86_64"],
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(info.get(key), value)
        # The executable the plist names is the one in the bundle.
        self.assertTrue(os.path.isfile(os.path.join(CONTENTS, "MacOS", info["CFBundleExecutable"])))


# Mach-O constants (<mach-o/loader.h>, <mach-o/fat.h>, <mach/machine.h>).
FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPE_X86_64 = 0x01000007
CPU_TYPE_ARM64 = 0x0100000C
CPU_SUBTYPE_X86_64_ALL = 3
CPU_SUBTYPE_ARM64_ALL = 0
MH_BUNDLE = 8
MH_NOUNDEFS, MH_DYLDLINK, MH_TWOLEVEL = 0x1, 0x4, 0x80
LC_REQ_DYLD = 0x80000000
LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD
LC_REEXPORT_DYLIB = 0x1F | LC_REQ_DYLD
LC_LAZY_LOAD_DYLIB = 0x20
LC_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD
LC_RPATH = 0x1C | LC_REQ_DYLD
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
PLATFORM_MACOS = 1
N_STAB, N_EXT, N_TYPE, N_UNDF = 0xE0, 0x01, 0x0E, 0x0

# Each slice as lipo's and objdump's names know it, and its header values.
ARCHS = {
    "x86_64": {"cputype": CPU_TYPE_X86_64, "subtype": CPU_SUBTYPE_X86_64_ALL, "objdump": ["X86_64", "ALL"]},
    "arm64": {"cputype": CPU_TYPE_ARM64, "subtype": CPU_SUBTYPE_ARM64_ALL, "objdump": ["ARM64", "ALL"]},
}
# Fused multiply-adds, scalar and vector: one rounding where the arithmetic
# needs two, so none may appear in the module's code.
FUSED = {
    "x86_64": re.compile(r"\bv?f(n)?m(add|sub)\w*", re.I),
    "arm64": re.compile(r"\b(fn?madd|fn?msub|fmla|fmls)\b", re.I),
}


def version_word(text):
    """"11.0" as Mach-O writes versions: xxxx.yy.zz in 16.8.8 bits."""
    parts = [int(p) for p in text.split(".")] + [0, 0]
    return (parts[0] << 16) | (parts[1] << 8) | parts[2]


def fat_slices(data):
    """The slices of a universal file: [(cputype, cpusubtype, offset, size, align)],
    read from its header (big-endian)."""
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != FAT_MAGIC:
        raise ValueError(f"not a universal file (magic 0x{magic:08x})")
    return [struct.unpack_from(">iiIII", data, 8 + 20 * i) for i in range(count)]


def slice_bytes(arch):
    """The bytes of one architecture's slice of the shipped executable."""
    data = read(BINARY)
    for cputype, _, offset, size, _ in fat_slices(data):
        if cputype == ARCHS[arch]["cputype"]:
            return data[offset:offset + size]
    raise AssertionError(f"no {arch} slice in {BINARY}")


def load_commands(data):
    """(header fields, [(cmd, command bytes)]) of a 64-bit Mach-O file."""
    header = struct.unpack_from("<IiiIIIII", data, 0)
    commands = []
    off = 32
    for _ in range(header[4]):
        cmd, size = struct.unpack_from("<II", data, off)
        commands.append((cmd, data[off:off + size]))
        off += size
    return header, commands


def symbols(data, commands):
    """The symbol table: [(name, n_type, n_sect)]."""
    (body,) = [b for c, b in commands if c == LC_SYMTAB]
    symoff, nsyms, stroff, _ = struct.unpack_from("<IIII", body, 8)
    out = []
    for i in range(nsyms):
        strx, ntype, nsect, _, _ = struct.unpack_from("<IBBhQ", data, symoff + 16 * i)
        out.append((data[stroff + strx:].split(b"\0", 1)[0].decode(), ntype, nsect))
    return out


def segments(commands):
    return [body[8:24].rstrip(b"\0").decode() for cmd, body in commands if cmd == LC_SEGMENT_64]


class Universal(unittest.TestCase):
    """The executable as a whole: one slice per architecture, each as linked."""

    def test_lipo_lists_x86_64_and_arm64(self):
        out = run(LLVM_LIPO, "-info", BINARY)
        self.assertRegex(out.strip(), r"^Architectures in the fat file: .* are: x86_64 arm64$")

    def test_header_holds_the_two_slices_page_aligned(self):
        data = read(BINARY)
        found = fat_slices(data)
        self.assertEqual([(t, s & 0x00FFFFFF) for t, s, _, _, _ in found],
                         [(ARCHS[a]["cputype"], ARCHS[a]["subtype"]) for a in ("x86_64", "arm64")])
        # Each slice starts on a page of its processor: 4 KB on Intel, 16 KB on Apple silicon.
        page = {CPU_TYPE_X86_64: 12, CPU_TYPE_ARM64: 14}
        end = 8 + 20 * len(found)
        for cputype, _, offset, size, align in sorted(found, key=lambda f: f[2]):
            self.assertEqual(align, page[cputype])
            self.assertEqual(offset % (1 << align), 0)
            self.assertGreaterEqual(offset, end)
            end = offset + size
        self.assertEqual(end, len(data))

    def test_slices_are_the_linked_files_unchanged(self):
        # The arm64 signature covers the slice as the linker wrote it.
        for arch in ARCHS:
            with self.subTest(arch=arch):
                self.assertEqual(slice_bytes(arch), read(os.path.join(SLICES_DIR, arch, NAME)))

    def test_unstripped_links_are_kept_for_debugging(self):
        for arch in ARCHS:
            with self.subTest(arch=arch):
                data = read(os.path.join(UNSTRIPPED_DIR, arch, NAME))
                syms = symbols(data, load_commands(data)[1])
                self.assertTrue(any(t & N_STAB for _, t, _ in syms), "a debug map")
                self.assertTrue(any(not t & (N_STAB | N_EXT) and t & N_TYPE != N_UNDF for _, t, _ in syms),
                                "local symbols")


class SliceChecks:
    """The checks of one slice; ARCH names it. Read with a parser of its own,
    and with LLVM's tools (pointed at the slice inside the shipped file) as a
    second opinion."""
    ARCH = None

    @classmethod
    def setUpClass(cls):
        cls.data = slice_bytes(cls.ARCH)
        (cls.magic, cls.cputype, cls.cpusubtype, cls.filetype, _ncmds, _size, cls.flags, _), cls.commands = \
            load_commands(cls.data)

    def tool(self, tool, *args):
        return run(tool, f"--arch={self.ARCH}", *args, BINARY)

    def dylibs(self, kinds):
        names = []
        for cmd, body in self.commands:
            if cmd in kinds:
                name_off = struct.unpack_from("<I", body, 8)[0]
                names.append(body[name_off:].split(b"\0", 1)[0].decode())
        return names

    def test_header_is_a_bundle_of_this_architecture(self):
        self.assertEqual(self.magic, MH_MAGIC_64)
        self.assertEqual(self.cputype, ARCHS[self.ARCH]["cputype"])
        self.assertEqual(self.cpusubtype & 0x00FFFFFF, ARCHS[self.ARCH]["subtype"])
        self.assertEqual(self.filetype, MH_BUNDLE)
        for flag in (MH_NOUNDEFS, MH_DYLDLINK, MH_TWOLEVEL):
            self.assertTrue(self.flags & flag, f"flag 0x{flag:x}")

    def test_loads_libsystem_libcxx_and_coreservices_only(self):
        self.assertEqual(sorted(self.dylibs({LC_LOAD_DYLIB})), sorted([LIBSYSTEM, LIBCXX, CORESERVICES]))
        self.assertEqual(self.dylibs({LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB,
                                      LC_UPWARD_DYLIB}), [])

    def test_no_rpath(self):
        self.assertNotIn(LC_RPATH, [cmd for cmd, _ in self.commands])

    def test_records_the_deployment_target(self):
        builds = [body for cmd, body in self.commands if cmd == LC_BUILD_VERSION]
        self.assertEqual(len(builds), 1)
        platform, minos = struct.unpack_from("<II", builds[0], 8)
        self.assertEqual(platform, PLATFORM_MACOS)
        self.assertEqual(minos, version_word(MACOS_MIN))
        self.assertNotIn(LC_VERSION_MIN_MACOSX, [cmd for cmd, _ in self.commands])

    def test_objdump_private_header_says_bundle(self):
        out = self.tool(LLVM_OBJDUMP, "--macho", "--private-header")
        line = next(l for l in out.splitlines() if l.strip().startswith("MH_MAGIC_64"))
        self.assertEqual(line.split()[1:5], ARCHS[self.ARCH]["objdump"] + ["0x00", "BUNDLE"])

    def test_objdump_dylibs_used(self):
        out = self.tool(LLVM_OBJDUMP, "--macho", "--dylibs-used")
        used = [l.split(" (compatibility")[0].strip() for l in out.splitlines()[1:] if l.strip()]
        self.assertEqual(sorted(used), sorted([LIBSYSTEM, LIBCXX, CORESERVICES]))

    def test_exports_only_the_entry_point(self):
        out = self.tool(LLVM_NM, "-gU")
        self.assertEqual([l.split()[-1] for l in out.splitlines() if l.strip()], ["_EntryPointFunc"])

    def test_every_import_names_its_library(self):
        # Two-level namespace: each undefined symbol is bound to one library.
        out = self.tool(LLVM_NM, "-m", "-u")
        imports = {}
        for line in out.splitlines():
            m = re.match(r"\s*\(undefined\) (?:weak )?external (\S+) \(from (\S+)\)$", line)
            self.assertIsNotNone(m, line)
            imports[m.group(1)] = m.group(2)
        self.assertEqual(imports.get("_NewHandle"), "CoreServices")
        self.assertEqual(imports.get("_DisposeHandle"), "CoreServices")
        self.assertEqual(imports.get("_GetHandleSize"), "CoreServices")
        self.assertEqual(imports.get("___gxx_personality_v0"), "libc++")
        self.assertEqual(imports.get("___cxa_throw"), "libc++")
        self.assertEqual(set(imports.values()), {"libSystem", "libc++", "CoreServices"})
        self.assertEqual(sorted(s for s, lib in imports.items() if lib == "CoreServices"),
                         ["_DisposeHandle", "_GetHandleSize", "_NewHandle"])
        # What the module computes depends on its build and inputs alone.
        self.assertEqual([s for s in imports if s in ("_getenv", "__NSGetEnviron", "_environ")], [])

    def test_exception_tables_present(self):
        # The module throws and catches inside itself: its unwind information
        # names one personality routine.
        out = self.tool(LLVM_OBJDUMP, "--macho", "--unwind-info")
        self.assertRegex(out, r"Number of personality functions in array:\s+0x1\b")

    def test_stripped_of_debug_information_and_local_symbols(self):
        # What the symbol table keeps: the entry point and the imports.
        syms = symbols(self.data, self.commands)
        self.assertEqual([n for n, t, _ in syms if t & N_STAB], [], "debug map entries")
        self.assertEqual([n for n, t, _ in syms if not t & N_EXT], [], "local symbols")
        self.assertEqual([n for n, t, _ in syms if t & N_TYPE != N_UNDF], ["_EntryPointFunc"])
        self.assertNotIn("__DWARF", segments(self.commands))
        out = self.tool(LLVM_NM, "-a", "--defined-only")
        self.assertEqual([l.split()[-1] for l in out.splitlines() if l.strip()], ["_EntryPointFunc"])

    def test_no_fused_multiply_add_in_the_code(self):
        listing = self.tool(LLVM_OBJDUMP, "--macho", "-d", "--no-show-raw-insn")
        instructions = [l for l in listing.splitlines() if l.startswith((" ", "\t")) and ":" not in l[:2]]
        self.assertGreater(len(instructions), 1000, "the disassembly covers the module's code")
        # Double-precision multiplies are there, so the check would see their fusion.
        self.assertTrue(re.search(r"\bfmul\b|\bmulsd\b", listing))
        self.assertEqual([l.strip() for l in instructions if FUSED[self.ARCH].search(l)], [])


class Slice_x86_64(SliceChecks, unittest.TestCase):
    ARCH = "x86_64"


class Slice_arm64(SliceChecks, unittest.TestCase):
    ARCH = "arm64"


# Code signature blobs (<kern/cs_blobs.h>), all fields big-endian.
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_HASHTYPE_SHA256 = 2
CS_ADHOC = 0x2
CS_LINKER_SIGNED = 0x20000


def code_directory(data):
    """The arm64 slice's code directory, as {field: value}, with the blob."""
    _, commands = load_commands(data)
    sigs = [body for cmd, body in commands if cmd == LC_CODE_SIGNATURE]
    if len(sigs) != 1:
        raise AssertionError(f"{len(sigs)} LC_CODE_SIGNATURE commands")
    dataoff, datasize = struct.unpack_from("<II", sigs[0], 8)
    magic, length, count = struct.unpack_from(">III", data, dataoff)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE or length > datasize:
        raise AssertionError(f"no embedded signature at {dataoff} (magic 0x{magic:08x})")
    index = dict(struct.unpack_from(">II", data, dataoff + 12 + 8 * i) for i in range(count))
    at = dataoff + index[CSSLOT_CODEDIRECTORY]
    fields = ("magic", "length", "version", "flags", "hashOffset", "identOffset", "nSpecialSlots",
              "nCodeSlots", "codeLimit")
    cd = dict(zip(fields, struct.unpack_from(">9I", data, at)))
    cd["hashSize"], cd["hashType"], cd["platform"], cd["pageSize"] = struct.unpack_from(">BBBB", data, at + 36)
    cd["blob"] = data[at:at + cd["length"]]
    cd["dataoff"], cd["datasize"] = dataoff, datasize
    return cd


def bad_pages(data, cd):
    """The code pages whose hash in the code directory is not the SHA-256 of
    the slice's bytes as they are now."""
    page = 1 << cd["pageSize"]
    bad = []
    for k in range(cd["nCodeSlots"]):
        want = cd["blob"][cd["hashOffset"] + k * cd["hashSize"]:cd["hashOffset"] + (k + 1) * cd["hashSize"]]
        got = hashlib.sha256(data[k * page:min((k + 1) * page, cd["codeLimit"])]).digest()
        if got != want:
            bad.append(k)
    return bad


class CodeSignature(unittest.TestCase):
    """The arm64 slice's ad-hoc signature, written by the linker, checked
    page by page against the slice inside the shipped file."""

    @classmethod
    def setUpClass(cls):
        cls.data = slice_bytes("arm64")
        cls.cd = code_directory(cls.data)

    def test_code_directory_is_an_ad_hoc_sha256_one(self):
        cd = self.cd
        self.assertEqual(cd["magic"], CSMAGIC_CODEDIRECTORY)
        self.assertEqual((cd["hashType"], cd["hashSize"], cd["pageSize"]), (CS_HASHTYPE_SHA256, 32, 12))
        self.assertEqual(cd["flags"] & (CS_ADHOC | CS_LINKER_SIGNED), CS_ADHOC | CS_LINKER_SIGNED)
        ident = cd["blob"][cd["identOffset"]:].split(b"\0", 1)[0]
        self.assertEqual(ident, NAME.encode())

    def test_hashes_cover_everything_before_the_signature(self):
        cd = self.cd
        self.assertEqual(cd["codeLimit"], cd["dataoff"])
        self.assertEqual(cd["nCodeSlots"], -(-cd["codeLimit"] // 4096))
        self.assertLessEqual(cd["dataoff"] + cd["datasize"], len(self.data))

    def test_every_page_hash_matches(self):
        self.assertEqual(bad_pages(self.data, self.cd), [])

    def test_a_changed_byte_is_caught(self):
        # The checker itself: one byte changed in the last page of the code.
        changed = bytearray(self.data)
        changed[self.cd["codeLimit"] - 1] ^= 0xFF
        self.assertEqual(bad_pages(bytes(changed), self.cd), [self.cd["nCodeSlots"] - 1])

    def test_x86_64_slice_needs_none(self):
        # Intel Macs run unsigned code; the linker adds no signature there.
        _, commands = load_commands(slice_bytes("x86_64"))
        self.assertNotIn(LC_CODE_SIGNATURE, [cmd for cmd, _ in commands])


def pipl_property(key, data, recorded=None):
    """One property as the macOS list holds it: vendor "8BIM", key, id 0,
    length, data zero-filled to a multiple of 4 (big-endian throughout)."""
    length = len(data) if recorded is None else recorded
    body = data + b"\0" * (-len(data) % 4)
    return b"8BIM" + key + struct.pack(">II", 0, length) + body


def pstring(s):
    return bytes([len(s)]) + s


# Written out here, independently of the generator: the Windows values, in
# big-endian order, with a code property for each slice in the place of the
# Windows one, "mi64" (x86-64) and "ma64" (arm64): 12 properties.
EXPECTED_PIPL = struct.pack(">HII", 1, 0, 12) + b"".join([
    pipl_property(b"kind", b"eFKT"),
    pipl_property(b"name", pstring(b"Velmora Ashgrade v1.0") + b"\0\0"),
    pipl_property(b"catg", pstring(b"ZYR")),
    pipl_property(b"mi64", b"EntryPointFunc\0\0"),
    pipl_property(b"ma64", b"EntryPointFunc\0\0"),
    pipl_property(b"ePVR", struct.pack(">HH", 2, 0)),
    pipl_property(b"eSVR", struct.pack(">HH", 13, 0)),
    pipl_property(b"eVER", struct.pack(">I", 0x00080601)),
    pipl_property(b"eINF", struct.pack(">H", 0) + b"\0\0", recorded=2),
    pipl_property(b"eGLO", struct.pack(">I", 0x00000440)),
    pipl_property(b"eMNA", pstring(b"ZYRASHGRADE10") + b"\0\0"),
    pipl_property(b"aeFL", struct.pack(">I", 0)),
])


def read_resource_file(data):
    """Parses a classic resource map: {(type, id): (name, attributes, bytes)}."""
    data_off, map_off, data_len, map_len = struct.unpack_from(">IIII", data, 0)
    if data_off + data_len > len(data) or map_off + map_len > len(data):
        raise ValueError("data or map beyond the end of the file")
    type_list_off, name_list_off = struct.unpack_from(">HH", data, map_off + 24)
    type_list = map_off + type_list_off
    ntypes = struct.unpack_from(">H", data, type_list)[0] + 1
    found = {}
    for t in range(ntypes):
        rtype, count, ref_off = struct.unpack_from(">4sHH", data, type_list + 2 + 8 * t)
        for r in range(count + 1):
            ref = type_list + ref_off + 12 * r
            rid, name_off, attrs = struct.unpack_from(">hHB", data, ref)
            res_off = int.from_bytes(data[ref + 5:ref + 8], "big")
            name = None
            if name_off != 0xFFFF:
                at = map_off + name_list_off + name_off
                name = data[at + 1:at + 1 + data[at]]
            at = data_off + res_off
            length = struct.unpack_from(">I", data, at)[0]
            if res_off + 4 + length > data_len:
                raise ValueError("resource beyond the data area")
            found[(rtype, rid)] = (name, attrs, data[at + 4:at + 4 + length])
    return found, (data_off, map_off, data_len, map_len)


class RegistrationResource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.raw = read(RSRC)
        cls.resources, cls.header = read_resource_file(cls.raw)

    def test_header_and_map_fit_the_file(self):
        data_off, map_off, data_len, map_len = self.header
        self.assertEqual(data_off, 256)
        self.assertEqual(map_off, data_off + data_len)
        self.assertEqual(map_off + map_len, len(self.raw))
        # The map begins with a copy of the header.
        self.assertEqual(self.raw[map_off:map_off + 16], self.raw[:16])

    def test_holds_one_pipl_with_id_16000(self):
        self.assertEqual(list(self.resources), [(b"PiPL", 16000)])
        name, attrs, _ = self.resources[(b"PiPL", 16000)]
        self.assertIsNone(name)
        self.assertEqual(attrs, 0)

    def test_pipl_bytes(self):
        _, _, pipl = self.resources[(b"PiPL", 16000)]
        self.assertEqual(pipl.hex(" ", 4), EXPECTED_PIPL.hex(" ", 4))

    def test_pipl_properties_one_by_one(self):
        # The same comparison property by property, so that a failure names the key.
        _, _, pipl = self.resources[(b"PiPL", 16000)]
        self.assertEqual(struct.unpack_from(">HII", pipl, 0), (1, 0, 12))

        def walk(blob):
            off, out = 10, []
            while off < len(blob):
                vendor, key, pid, length = struct.unpack_from(">4s4sII", blob, off)
                out.append((vendor, key, pid, length, blob[off + 16:off + 16 + length]))
                off += 16 + length + (-length % 4)
            return out

        got, want = walk(pipl), walk(EXPECTED_PIPL)
        self.assertEqual([k for _, k, _, _, _ in got], [k for _, k, _, _, _ in want])
        for g, w in zip(got, want):
            with self.subTest(key=w[1]):
                self.assertEqual(g, w)
        # Both slices' code properties name the one exported entry point.
        codes = {key: data.split(b"\0", 1)[0] for _, key, _, _, data in got if key in (b"mi64", b"ma64")}
        self.assertEqual(codes, {b"mi64": b"EntryPointFunc", b"ma64": b"EntryPointFunc"})


class Package(unittest.TestCase):
    def test_zip_is_named_for_the_version(self):
        self.assertEqual(os.path.basename(PACKAGE), f"{NAME}-{VERSION}-macos-universal.zip")

    def test_zip_holds_the_bundle_and_the_note(self):
        with zipfile.ZipFile(PACKAGE) as z:
            names = {i.filename.rstrip("/") for i in z.infolist()}
            expected = {f"{NAME}.plugin/{p}" for p in tree(BUNDLE)} | {f"{NAME}.plugin", "INSTALL.txt", "LICENSE.txt",
                                                                        "THIRD-PARTY-NOTICES.txt"}
            self.assertEqual(names, expected)
            for rel in tree(BUNDLE):
                path = os.path.join(BUNDLE, rel)
                if os.path.isfile(path):
                    with self.subTest(file=rel):
                        self.assertEqual(z.read(f"{NAME}.plugin/{rel}"), read(path))

    def test_zip_keeps_the_executable_bit(self):
        with zipfile.ZipFile(PACKAGE) as z:
            modes = {i.filename: i.external_attr >> 16 for i in z.infolist()}
        self.assertEqual(modes[f"{NAME}.plugin/Contents/MacOS/{NAME}"], stat.S_IFREG | 0o755)
        self.assertEqual(modes[f"{NAME}.plugin/Contents/Info.plist"], stat.S_IFREG | 0o644)
        self.assertEqual(modes[f"{NAME}.plugin/Contents/MacOS/"], stat.S_IFDIR | 0o755)

    def test_install_note(self):
        with zipfile.ZipFile(PACKAGE) as z:
            note = z.read("INSTALL.txt").decode()
        for phrase in (f"{NAME}.plugin", '"ZYR"', '"Velmora Ashgrade v1.0"', "universal", "Apple silicon",
                       "Intel", "ad-hoc signature", "not notarised"):
            with self.subTest(phrase=phrase):
                self.assertIn(phrase, note)

    def test_licence_and_notices(self):
        with zipfile.ZipFile(PACKAGE) as z:
            self.assertTrue(z.read("LICENSE.txt").startswith(b"MIT License\n"))
            notices = z.read("THIRD-PARTY-NOTICES.txt").decode()
        # libc++ is the system's: its headers' code is inside, the library loaded.
        for phrase in (f"{NAME}.plugin (Velmora Ashgrade {VERSION})", "(component: libcxx-headers)",
                       "LLVM Exceptions", "/usr/lib/libc++.1.dylib (run-time library"):
            with self.subTest(phrase=phrase):
                self.assertIn(phrase, notices)

    def package(self, out, bundle):
        subprocess.run([sys.executable, PACKAGE_SCRIPT, out, bundle, f"{NAME}.plugin", INSTALL_NOTE, "INSTALL.txt",
                        LICENCE, "LICENSE.txt", NOTICES, "THIRD-PARTY-NOTICES.txt"],
                       check=True)
        return read(out)

    def test_zip_is_byte_reproducible(self):
        # The packaging command, run again on the same bundle and on a copy
        # with other timestamps and looser modes, writes the shipped bytes.
        shipped = read(PACKAGE)
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(self.package(os.path.join(tmp, "again.zip"), BUNDLE), shipped)
            copy = os.path.join(tmp, f"{NAME}.plugin")
            shutil.copytree(BUNDLE, copy)
            for here, dirs, files in os.walk(copy):
                for n in dirs + files:
                    path = os.path.join(here, n)
                    os.utime(path, (1_700_000_000, 1_700_000_000))
                    os.chmod(path, os.stat(path).st_mode | 0o070)
            self.assertEqual(self.package(os.path.join(tmp, "copy.zip"), copy), shipped)


if __name__ == "__main__":
    unittest.main()
