#!/usr/bin/env python3
"""Generates everything that describes the effect from resources/effect.json.

One description feeds every consumer, so the values cannot drift apart:

  header OUT.h         C++ constants read by global setup, the About text and
                       parameter setup
  pipl-win OUT.bin     the Windows "PIPL" resource bytes (little-endian,
                       four-character codes reversed, code property "8664")
  pipl-inc OUT.inc     the same bytes as a C array initialiser, embedded in the
                       Linux development module
  rc-header OUT.h      the resource id, as a #define for the Windows resource
                       script
  rsrc OUT.rsrc        the macOS bundle's resource file: a classic resource map
                       holding one "PiPL" resource (id 16000), the same list
                       big-endian (codes in natural order), with a code
                       property for each slice of the universal executable:
                       "mi64" (x86-64) and, right after it, "ma64" (arm64)
  plist OUT [--executable NAME] [--minimum-system VERSION]
            [--architectures ARCH...] [--release VERSION]
                       the macOS bundle's Info.plist; its version strings
                       are the release's (the build passes its project
                       version), the registration's own version word is not
  pkginfo OUT          the macOS bundle's PkgInfo: package type and signature
  slider OUT --template IN
                       IN with every @WORD@ replaced by a figure of the
                       slider (slider_words()), escaped for OUT's kind of
                       file: the frei0r filter's parameter text and the
                       editors' descriptions of the filter

The registration properties themselves are described once, in properties().
"""
import argparse
import json
import os
import plistlib
import re
import struct
import sys
from decimal import Decimal
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))


def load(path=None):
    with open(path or os.path.join(HERE, "effect.json"), encoding="utf-8") as f:
        return json.load(f)


def version_word(v):
    """The host's version layout: major in bits 19-21, minor 15-18, bug 11-14,
    stage 9-10, build 0-8."""
    limits = {"major": 7, "minor": 15, "bug": 15, "stage": 3, "build": 511}
    for k, hi in limits.items():
        if not 0 <= v[k] <= hi:
            raise ValueError(f"version field {k}={v[k]} out of range 0..{hi}")
    return (v["major"] << 19) | (v["minor"] << 15) | (v["bug"] << 11) | (v["stage"] << 9) | v["build"]


def properties(d, code_keys):
    """The registration properties, in order, as (key, kind, value): the 11
    of every platform, with one code property per key of code_keys, the
    platform's code properties (one per processor the module runs on, each
    naming the same entry point), in the place of the first.

    kinds: code (four-character code), pstring (length-prefixed string),
    cstring16 (zero-terminated, zero-filled to 16 bytes), u16x2, u32,
    u16 (recorded length 2).
    """
    return [
        ("kind", "code", d["kind"]),
        ("name", "pstring", d["name"]),
        ("catg", "pstring", d["category"]),
    ] + [(key, "cstring16", d["entry_point"]) for key in code_keys] + [
        ("ePVR", "u16x2", d["pipl_version"]),
        ("eSVR", "u16x2", d["spec_version"]),
        ("eVER", "u32", version_word(d["version"])),
        ("eINF", "u16", d["info_flags"]),
        ("eGLO", "u32", d["global_out_flags"]),
        ("eMNA", "pstring", d["match_name"]),
        ("aeFL", "u32", d["reserved_flags"]),
    ]


def fourcc(code, endian):
    b = code.encode("ascii")
    if len(b) != 4:
        raise ValueError(f"four-character code {code!r}")
    # The code is a 32-bit number whose most significant byte is the first
    # character; little-endian storage shows it reversed in the file.
    return struct.pack(endian + "I", int.from_bytes(b, "big"))


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def property_data(kind, value, endian):
    """Returns (recorded length, data padded to a multiple of 4)."""
    if kind == "code":
        data = fourcc(value, endian)
        return len(data), data
    if kind == "pstring":
        s = value.encode("ascii")
        if len(s) > 255:
            raise ValueError(f"string too long: {value!r}")
        data = pad4(bytes([len(s)]) + s)
        return len(data), data          # the recorded length includes the zero fill
    if kind == "cstring16":
        s = value.encode("ascii") + b"\0"
        if len(s) > 16:
            raise ValueError(f"entry point name too long: {value!r}")
        data = s + b"\0" * (16 - len(s))
        return 16, data
    if kind == "u16x2":
        data = struct.pack(endian + "HH", *value)
        return 4, data
    if kind == "u32":
        data = struct.pack(endian + "I", value)
        return 4, data
    if kind == "u16":
        data = struct.pack(endian + "H", value) + b"\0\0"
        return 2, data                  # recorded length 2, two zero bytes of fill
    raise ValueError(kind)


def property_list(d, code_keys, endian):
    """A property list: 16-bit version 1, 32-bit 0, 32-bit count, properties."""
    props = properties(d, code_keys)
    out = struct.pack(endian + "HII", 1, 0, len(props))
    for key, kind, value in props:
        length, data = property_data(kind, value, endian)
        out += fourcc("8BIM", endian) + fourcc(key, endian) + struct.pack(endian + "II", 0, length) + data
    return out


# The code property of each processor: Windows x64; macOS x86-64 and arm64.
CODE_KEYS_WINDOWS = ["8664"]
CODE_KEYS_MACOS = ["mi64", "ma64"]


def pipl_windows(d):
    return property_list(d, CODE_KEYS_WINDOWS, "<")


def pipl_macos(d):
    return property_list(d, CODE_KEYS_MACOS, ">")


# The macOS bundle: the host looks for the property list as resource "PiPL"
# (id resource_id) in the bundle's resource file, and for the package type
# and creator in Info.plist and PkgInfo.
BUNDLE_SIGNATURE = "FXTC"


def resource_file(resources):
    """A file in the classic resource-map format (all numbers big-endian).

    resources: [(type, id, data)], one type list entry per distinct type.

      header   data offset, map offset, data length, map length (4 x u32)
      0x10     zeros up to 0x100 (reserved for the system and the application)
      data     each resource: u32 length, then its bytes
      map      a copy of the header, u32 next map 0, u16 file ref 0,
               u16 attributes 0, u16 type list offset 28, u16 name list offset
      type list (at map + 28): u16 types - 1, then per type: the type code,
               u16 resources - 1, u16 offset of its reference list from the
               start of the type list
      reference lists: per resource u16 id, u16 name offset (0xFFFF: no name),
               u8 attributes, u24 data offset from the start of the data,
               u32 0 (the loaded resource's handle)
      name list: empty
    """
    data_offset = 0x100
    data = b""
    offsets = []
    for _, _, blob in resources:
        offsets.append(len(data))
        data += struct.pack(">I", len(blob)) + blob
        if len(data) > 0xFFFFFF:
            raise ValueError("resource data too large for 24-bit offsets")

    types = []
    for (rtype, rid, _), off in zip(resources, offsets):
        if not types or types[-1][0] != rtype:
            if any(t == rtype for t, _ in types):
                raise ValueError(f"resources of type {rtype!r} must be adjacent")
            types.append((rtype, []))
        types[-1][1].append((rid, off))

    type_list_offset = 28
    type_list = struct.pack(">H", len(types) - 1)
    ref_lists = b""
    refs_start = 2 + 8 * len(types)
    for rtype, refs in types:
        type_list += fourcc(rtype, ">") + struct.pack(">HH", len(refs) - 1, refs_start + len(ref_lists))
        for rid, off in refs:
            ref_lists += struct.pack(">hHB", rid, 0xFFFF, 0) + off.to_bytes(3, "big") + b"\0" * 4
    name_list_offset = type_list_offset + len(type_list) + len(ref_lists)
    map_length = name_list_offset
    map_offset = data_offset + len(data)
    header = struct.pack(">IIII", data_offset, map_offset, len(data), map_length)
    res_map = header + struct.pack(">IHHHH", 0, 0, 0, type_list_offset, name_list_offset) + type_list + ref_lists
    assert len(res_map) == map_length
    return header + b"\0" * (data_offset - len(header)) + data + res_map


def rsrc_macos(d):
    return resource_file([("PiPL", d["resource_id"], pipl_macos(d))])


def rc_header(d):
    # For windres, whose preprocessor knows #define but not C++.
    return ("// Generated from resources/effect.json by resources/generate.py. Do not edit.\n"
            f"#define VELMORA_PIPL_RESOURCE_ID {d['resource_id']}\n")


def info_plist(d, executable, minimum_system, architectures=None, release=None):
    # The bundle says the release it ships in (the build's one version,
    # major.minor.patch); without one, the registration's major.minor.
    v = d["version"]
    version = release or f"{v['major']}.{v['minor']}"
    info = {
        "CFBundleDevelopmentRegion": "en",
        "CFBundleExecutable": executable,
        "CFBundleIdentifier": d["bundle_identifier"],
        "CFBundleInfoDictionaryVersion": "6.0",
        "CFBundleName": executable,
        "CFBundlePackageType": d["kind"],
        "CFBundleSignature": BUNDLE_SIGNATURE,
        "CFBundleShortVersionString": version,
        "CFBundleVersion": version,
        "NSHumanReadableCopyright": d["copyright"],
    }
    if minimum_system:
        info["LSMinimumSystemVersion"] = minimum_system
    if architectures:
        # The executable's slices, the host's own processor first: a
        # universal bundle runs natively on Apple silicon and on Intel.
        order = {"arm64": 0, "x86_64": 1}
        info["LSArchitecturePriority"] = sorted(architectures, key=lambda a: (order.get(a, 2), a))
    return plistlib.dumps(info, fmt=plistlib.FMT_XML, sort_keys=True)


def pkginfo(d):
    # Eight bytes, no newline: the package type, then the signature.
    return (d["kind"] + BUNDLE_SIGNATURE).encode("ascii")


def c_string(s):
    return json.dumps(s)  # ASCII text: JSON escapes are valid C escapes


def header(d):
    v = d["version"]
    p = d["parameter"]
    lines = [
        "// Generated from resources/effect.json by resources/generate.py. Do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace effect_info {",
        f"constexpr const char* kTitle = {c_string(d['title'])};",
        f"constexpr const char* kName = {c_string(d['name'])};",
        f"constexpr const char* kCategory = {c_string(d['category'])};",
        f"constexpr const char* kMatchName = {c_string(d['match_name'])};",
        f"constexpr const char* kEntryPoint = {c_string(d['entry_point'])};",
        f"constexpr const char* kCopyright = {c_string(d['copyright'])};",
        f"constexpr const char* kAuthor = {c_string(d['author'])};",
        f"constexpr int kMajorVersion = {v['major']};",
        f"constexpr int kMinorVersion = {v['minor']};",
        f"constexpr uint32_t kVersionWord = 0x{version_word(v):X}u;",
        f"constexpr int32_t kGlobalOutFlags = 0x{d['global_out_flags']:X};",
        f"constexpr const char* kParamName = {c_string(p['name'])};",
        f"constexpr int32_t kParamId = {p['id']};",
        f"constexpr int32_t kParamFlags = 0x{p['flags']:X};",
        f"constexpr int32_t kParamValidMin = {p['valid_min']};",
        f"constexpr int32_t kParamValidMax = {p['valid_max']};",
        f"constexpr int32_t kParamSliderMin = {p['slider_min']};",
        f"constexpr int32_t kParamSliderMax = {p['slider_max']};",
        f"constexpr int32_t kParamDefault = {p['default']};",
        f"constexpr int16_t kParamPrecision = {p['precision']};",
        "// The host's input layer, parameter 0, and the slider.",
        f"constexpr int32_t kParamCount = {1 + len([p])};",
        "}  // namespace effect_info",
        "",
    ]
    return "\n".join(lines)


def decimal_text(value):
    """A fraction as the shortest decimal that is exactly it ("0.375", "1")."""
    places = 0
    while (value * 10**places).denominator != 1:
        places += 1
        if places > 30:
            raise ValueError(f"{value} has no exact decimal")
    return f"{Decimal(int(value * 10**places)).scaleb(-places):f}"


# The frei0r filter's centred parameter is the slider's value over this.
CENTRED_SCALE = 100


def slider_words(d):
    """The slider's figures as the frei0r filter and the editors show them.
    The filter takes 0 to 1 laid linearly over the slider's valid range, the
    number the instance maps back (frei0r/instance.cpp); Kdenlive can only
    scale that number, so it shows the filter's value times SPAN, the
    slider's value plus SHIFT. The filter's second parameter, CENTRED_NAME,
    is the slider's own value divided by CENTRED_SCALE, which Kdenlive
    shows as the slider itself."""
    p = d["parameter"]
    low, high, default = p["valid_min"], p["valid_max"], p["default"]
    if not low <= 0 <= high or not low <= default <= high or low >= high:
        raise ValueError(f"the slider's range {low}..{high} must hold its default {default} and 0")
    filter_value = lambda s: decimal_text(Fraction(s - low, high - low))
    centred = lambda s: decimal_text(Fraction(s, CENTRED_SCALE))
    return {
        "NAME": p["name"],
        "MIN": str(low),
        "MAX": str(high),
        "MAX_SIGNED": f"{high:+d}",
        "DEFAULT": str(default),
        "SPAN": str(high - low),
        "SHIFT": str(-low),
        "SHOWN_DEFAULT": str(default - low),
        "FILTER_DEFAULT": filter_value(default),
        "FILTER_ZERO": filter_value(0),
        "CENTRED_NAME": f"{p['name']} centred",
        "CENTRED_SCALE": str(CENTRED_SCALE),
        "CENTRED_MIN": centred(low),
        "CENTRED_MAX": centred(high),
        "CENTRED_DEFAULT": centred(default),
    }


def escape(text, path):
    """A value made safe inside an XML attribute or text, or a C++ or QML
    string literal of either quote."""
    if path.endswith(".xml"):
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("'", "\\'")


def fill(d, template, out):
    """The template's text with its @WORD@s replaced; an unknown word is an
    error, not left in the output."""
    words = slider_words(d)
    with open(template, encoding="utf-8") as f:
        text = f.read()

    def word(m):
        if m.group(1) not in words:
            raise ValueError(f"{template}: unknown word @{m.group(1)}@")
        return escape(words[m.group(1)], out)

    return re.sub(r"@([A-Z_]+)@", word, text)


def c_array(data):
    rows = [", ".join(f"0x{b:02x}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return ",\n".join(rows) + "\n"


def write(path, content):
    mode = "wb" if isinstance(content, bytes) else "w"
    tmp = path + ".tmp"
    with open(tmp, mode) as f:
        f.write(content)
    os.replace(tmp, path)


def main(argv):
    outputs = {
        "header": lambda d, a: header(d),
        "pipl-win": lambda d, a: pipl_windows(d),
        "pipl-inc": lambda d, a: c_array(pipl_windows(d)),
        "rc-header": lambda d, a: rc_header(d),
        "rsrc": lambda d, a: rsrc_macos(d),
        "plist": lambda d, a: info_plist(d, a.executable, a.minimum_system, a.architectures, a.release),
        "pkginfo": lambda d, a: pkginfo(d),
        "slider": lambda d, a: fill(d, a.template, a.out),
    }
    p = argparse.ArgumentParser(prog="generate.py")
    p.add_argument("what", choices=outputs)
    p.add_argument("out")
    p.add_argument("--executable", default="ZYR_Velmora_Ashgrade_Mac", help="plist: the bundle's binary")
    p.add_argument("--minimum-system", help="plist: the lowest macOS version it runs on")
    p.add_argument("--release", help="plist: the release version (the build's project version)")
    p.add_argument("--architectures", nargs="+", help="plist: the slices of the executable (x86_64, arm64)")
    p.add_argument("--template", help="slider: the file whose @WORD@s are filled in")
    p.add_argument("--description", help="the effect's description (default: effect.json beside this script)")
    a = p.parse_args(argv[1:])
    if a.what == "slider" and not a.template:
        p.error("slider needs --template")
    try:
        content = outputs[a.what](load(a.description), a)
    except ValueError as e:
        sys.exit(f"generate.py: {e}")
    write(a.out, content)


if __name__ == "__main__":
    main(sys.argv)
