#!/usr/bin/env python3
"""Generates everything that describes the effect from resources/effect.json.

One description feeds every consumer, so the values cannot drift apart:

  header OUT.h         C++ constants read by global setup, the About text and
                       parameter setup
  pipl-win OUT.bin     the Windows "PIPL" resource bytes (little-endian,
                       four-character codes reversed, code property "8664")
  pipl-inc OUT.inc     the same bytes as a C array initialiser, embedded in the
                       Linux development module

The registration properties themselves are described once, in properties().
"""
import json
import os
import struct
import sys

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


def properties(d, code_key):
    """The 11 registration properties, in order, as (key, kind, value).

    kinds: code (four-character code), pstring (length-prefixed string),
    cstring16 (zero-terminated, zero-filled to 16 bytes), u16x2, u32,
    u16 (recorded length 2). code_key is the platform's code property.
    """
    return [
        ("kind", "code", d["kind"]),
        ("name", "pstring", d["name"]),
        ("catg", "pstring", d["category"]),
        (code_key, "cstring16", d["entry_point"]),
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


def property_list(d, code_key, endian):
    """A property list: 16-bit version 1, 32-bit 0, 32-bit count, properties."""
    props = properties(d, code_key)
    out = struct.pack(endian + "HII", 1, 0, len(props))
    for key, kind, value in props:
        length, data = property_data(kind, value, endian)
        out += fourcc("8BIM", endian) + fourcc(key, endian) + struct.pack(endian + "II", 0, length) + data
    return out


def pipl_windows(d):
    return property_list(d, "8664", "<")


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
        "}  // namespace effect_info",
        "",
    ]
    return "\n".join(lines)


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
    if len(argv) != 3:
        sys.exit("usage: generate.py header|pipl-win|pipl-inc OUT")
    what, out = argv[1], argv[2]
    d = load()
    if what == "header":
        write(out, header(d))
    elif what == "pipl-win":
        write(out, pipl_windows(d))
    elif what == "pipl-inc":
        write(out, c_array(pipl_windows(d)))
    else:
        sys.exit(f"generate.py: unknown output {what!r}")


if __name__ == "__main__":
    main(sys.argv)
