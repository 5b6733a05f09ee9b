"""Checks of the macOS deliverable as built: the bundle tree, its Info.plist
and PkgInfo, the Mach-O binary (header, load commands, exported and imported
symbols), the registration resource inside the resource file, and the zip
that packages it all.

Nothing here runs the binary: there is no macOS loader on the build machine.

Environment (set by tests/macos/CMakeLists.txt):
  VELMORA_BUNDLE         the .plugin folder
  VELMORA_PACKAGE        the .zip
  VELMORA_MACOS_MIN      the deployment target the binary must record
  LLVM_NM, LLVM_OBJDUMP  LLVM's tools, which read Mach-O on any host
"""
import os
import plistlib
import re
import stat
import struct
import subprocess
import unittest
import zipfile

NAME = "ZYR_Velmora_Ashgrade_Mac"
BUNDLE = os.environ.get("VELMORA_BUNDLE", "")
PACKAGE = os.environ.get("VELMORA_PACKAGE", "")
MACOS_MIN = os.environ.get("VELMORA_MACOS_MIN", "11.0")
LLVM_NM = os.environ.get("LLVM_NM", "llvm-nm")
LLVM_OBJDUMP = os.environ.get("LLVM_OBJDUMP", "llvm-objdump")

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
            "CFBundleShortVersionString": "1.0",
            "CFBundleVersion": "1.0",
            "CFBundleInfoDictionaryVersion": "6.0",
            "LSMinimumSystemVersion": MACOS_MIN,
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(info.get(key), value)
        # The executable the plist names is the one in the bundle.
        self.assertTrue(os.path.isfile(os.path.join(CONTENTS, "MacOS", info["CFBundleExecutable"])))


# Mach-O constants (<mach-o/loader.h>, <mach/machine.h>).
MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPE_X86_64 = 0x01000007
CPU_SUBTYPE_X86_64_ALL = 3
MH_BUNDLE = 8
MH_NOUNDEFS, MH_DYLDLINK, MH_TWOLEVEL = 0x1, 0x4, 0x80
LC_REQ_DYLD = 0x80000000
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD
LC_REEXPORT_DYLIB = 0x1F | LC_REQ_DYLD
LC_LAZY_LOAD_DYLIB = 0x20
LC_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD
LC_RPATH = 0x1C | LC_REQ_DYLD
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
PLATFORM_MACOS = 1


def version_word(text):
    """"11.0" as Mach-O writes versions: xxxx.yy.zz in 16.8.8 bits."""
    parts = [int(p) for p in text.split(".")] + [0, 0]
    return (parts[0] << 16) | (parts[1] << 8) | parts[2]


class MachO(unittest.TestCase):
    """Read with a parser of its own, and with llvm-objdump as a second opinion."""

    @classmethod
    def setUpClass(cls):
        data = read(BINARY)
        (cls.magic, cls.cputype, cls.cpusubtype, cls.filetype, ncmds, _sizeofcmds, cls.flags,
         _reserved) = struct.unpack_from("<IiiIIIII", data, 0)
        cls.commands = []
        off = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, off)
            cls.commands.append((cmd, data[off:off + size]))
            off += size

    def dylibs(self, kinds):
        names = []
        for cmd, body in self.commands:
            if cmd in kinds:
                name_off = struct.unpack_from("<I", body, 8)[0]
                names.append(body[name_off:].split(b"\0", 1)[0].decode())
        return names

    def test_header_is_x86_64_bundle(self):
        self.assertEqual(self.magic, MH_MAGIC_64)
        self.assertEqual(self.cputype, CPU_TYPE_X86_64)
        self.assertEqual(self.cpusubtype & 0x00FFFFFF, CPU_SUBTYPE_X86_64_ALL)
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
        out = run(LLVM_OBJDUMP, "--macho", "--private-header", BINARY)
        line = next(l for l in out.splitlines() if l.strip().startswith("MH_MAGIC_64"))
        self.assertEqual(line.split()[1:5], ["X86_64", "ALL", "0x00", "BUNDLE"])

    def test_objdump_dylibs_used(self):
        out = run(LLVM_OBJDUMP, "--macho", "--dylibs-used", BINARY)
        used = [l.split(" (compatibility")[0].strip() for l in out.splitlines()[1:] if l.strip()]
        self.assertEqual(sorted(used), sorted([LIBSYSTEM, LIBCXX, CORESERVICES]))


class Symbols(unittest.TestCase):
    def test_exports_only_the_entry_point(self):
        out = run(LLVM_NM, "-gU", BINARY)
        self.assertEqual([l.split()[-1] for l in out.splitlines() if l.strip()], ["_EntryPointFunc"])

    def test_every_import_names_its_library(self):
        # Two-level namespace: each undefined symbol is bound to one library.
        out = run(LLVM_NM, "-m", "-u", BINARY)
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

    def test_exception_tables_present(self):
        # The module throws and catches inside itself: its unwind information
        # names one personality routine.
        out = run(LLVM_OBJDUMP, "--macho", "--unwind-info", BINARY)
        self.assertRegex(out, r"Number of personality functions in array:\s+0x1\b")


def pipl_property(key, data, recorded=None):
    """One property as the macOS list holds it: vendor "8BIM", key, id 0,
    length, data zero-filled to a multiple of 4 (big-endian throughout)."""
    length = len(data) if recorded is None else recorded
    body = data + b"\0" * (-len(data) % 4)
    return b"8BIM" + key + struct.pack(">II", 0, length) + body


def pstring(s):
    return bytes([len(s)]) + s


# Written out here, independently of the generator: the Windows values, in
# big-endian order, with the macOS x86-64 code property "mi64".
EXPECTED_PIPL = struct.pack(">HII", 1, 0, 11) + b"".join([
    pipl_property(b"kind", b"eFKT"),
    pipl_property(b"name", pstring(b"Velmora Ashgrade v1.0") + b"\0\0"),
    pipl_property(b"catg", pstring(b"ZYR")),
    pipl_property(b"mi64", b"EntryPointFunc\0\0"),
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
        self.assertEqual(struct.unpack_from(">HII", pipl, 0), (1, 0, 11))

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


class Package(unittest.TestCase):
    def test_zip_holds_the_bundle_and_the_note(self):
        with zipfile.ZipFile(PACKAGE) as z:
            names = {i.filename.rstrip("/") for i in z.infolist()}
            expected = {f"{NAME}.plugin/{p}" for p in tree(BUNDLE)} | {f"{NAME}.plugin", "INSTALL.txt"}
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
        for phrase in (f"{NAME}.plugin", '"ZYR"', '"Velmora Ashgrade v1.0"', "not code-signed"):
            with self.subTest(phrase=phrase):
                self.assertIn(phrase, note)


if __name__ == "__main__":
    unittest.main()
