#!/usr/bin/env python3
"""Builds the stand-in macOS SDK that the macOS cross-build compiles against.

No Apple SDK is used. PyPI's ziglang package carries what a compile and a
link need: the macOS C headers, libc++ and libc++abi headers, clang's own
headers, a clang driver (`zig clang`), and a text stub of libSystem. This
script lays them out as an SDK folder, so that clang with -isysroot finds them
where it looks in a real one:

  OUT/SDKSettings.json               SDK version, recorded in the binary
  OUT/usr/include/                   the macOS C headers
  OUT/usr/include/c++/v1/            libc++ and libc++abi headers, with a
                                     __config_site for the system's libc++
  OUT/usr/lib/libSystem.tbd          libSystem's stub, cut to the targets
                                     ld64.lld understands, with plain arm64
                                     beside every arm64e target
  OUT/bin/clang, OUT/bin/clang++     the compiler: `zig clang`, with clang's
                                     headers and no LIBRARY_PATH

The project's own stubs (libc++ and CoreServices, cmake/macos/) are not
copied here: the link names them directly, so that a change to them relinks.

Usage: macos_sdk.py OUT
The ziglang package is the one the running Python imports, or the folder
named by VELMORA_ZIG_DIR. The folder is rebuilt only when its inputs change.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Architectures whose names ld64.lld reads in a stub's target lists; newer
# stubs also list arm64e sub-variants that older lld versions reject.
KNOWN_ARCHS = {"i386", "x86_64", "x86_64h", "armv7", "armv7s", "armv7k", "arm64", "arm64e", "arm64_32"}


def zig_dir():
    d = os.environ.get("VELMORA_ZIG_DIR")
    if not d:
        try:
            import ziglang
        except ImportError:
            sys.exit("macos_sdk.py: the ziglang package is not installed for " + sys.executable +
                     " (python3 -m pip install ziglang)")
        d = os.path.dirname(ziglang.__file__)
    zig = os.path.join(d, "zig")
    if not os.access(zig, os.X_OK):
        sys.exit(f"macos_sdk.py: no zig executable in {d}")
    return d, zig


def libcxx_defines(zig):
    """The libc++ configuration macros Zig passes for a macOS compile.

    Zig's libc++ headers come without __config_site; Zig passes its
    configuration as -D flags instead. Reading them from Zig keeps them right
    for whichever libc++ version the package carries."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "probe.cpp")
        with open(src, "w") as f:
            f.write("int probe;\n")
        env = {k: v for k, v in os.environ.items() if k != "LIBRARY_PATH"}
        env["ZIG_LOCAL_CACHE_DIR"] = env["ZIG_GLOBAL_CACHE_DIR"] = os.path.join(tmp, "cache")
        p = subprocess.run([zig, "c++", "-target", "x86_64-macos", "-E", src, "-o", os.devnull, "-v"],
                           env=env, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("macos_sdk.py: zig c++ failed:\n" + p.stderr)
    defines = []
    for name, value in re.findall(r"-D (_LIBC(?:PP|XXABI)_[A-Z0-9_]+)(?:=(\S*))?", p.stderr):
        if (name, value) not in defines:
            defines.append((name, value))
    if not defines:
        sys.exit("macos_sdk.py: found no libc++ configuration in zig's compile command")
    return defines


def config_site(defines):
    """__config_site for the system's shared libc++ rather than Zig's static
    copy: visibility annotations kept (so that std:: symbols stay visible
    references into /usr/lib/libc++.1.dylib under -fvisibility=hidden), the
    vendor availability markup switched on (so that anything newer than the
    deployment target is a compile error) and no hardening mode by default."""
    drop = {"_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS", "_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS",
            "_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS", "_LIBCPP_HAS_VENDOR_AVAILABILITY_ANNOTATIONS",
            "_LIBCPP_HARDENING_MODE"}
    lines = ["// Written by cmake/macos_sdk.py: libc++ as macOS ships it.",
             "#ifndef _LIBCPP___CONFIG_SITE", "#define _LIBCPP___CONFIG_SITE"]
    names = {n for n, _ in defines}
    for name, value in defines:
        if name not in drop:
            lines.append(f"#define {name} {value or '1'}")   # -D NAME means NAME=1
    if "_LIBCPP_HAS_VENDOR_AVAILABILITY_ANNOTATIONS" in names:
        lines.append("#define _LIBCPP_HAS_VENDOR_AVAILABILITY_ANNOTATIONS 1")
    lines.append("#define _LIBCPP_HARDENING_MODE_DEFAULT _LIBCPP_HARDENING_MODE_NONE")
    lines += ["#endif", ""]
    return "\n".join(lines)


def include_config_site(config_path):
    """Makes Zig's __config include __config_site again."""
    with open(config_path) as f:
        text = f.read()
    if "#include <__config_site>" in text:
        return
    text, n = re.subn(r"^/\* zig patch: instead of including __config_site.*$", "#include <__config_site>",
                      text, count=1, flags=re.M)
    if n == 0:
        text, n = re.subn(r"^(#define _LIBCPP___CONFIG\s*)$", r"\1\n#include <__config_site>", text,
                          count=1, flags=re.M)
    if n == 0:
        sys.exit(f"macos_sdk.py: cannot find where {config_path} should include __config_site")
    with open(config_path, "w") as f:
        f.write(text)


def cut_targets(tbd):
    """Drops, from every target list of a stub, the entries whose architecture
    ld64.lld does not know, and adds plain arm64 beside each arm64e entry.

    Zig's libSystem stub lists Apple silicon only as arm64e (the variant with
    pointer authentication), and ld64.lld refuses such a stub for an arm64
    link. The libSystem on those machines serves arm64 and arm64e processes
    alike, with the same symbols, so each arm64e entry stands for both. No
    list is left empty."""
    def keep(match):
        entries = [e.strip() for e in match.group(2).split(",") if e.strip()]
        kept = []
        for e in entries:
            arch, _, platform = e.partition("-")
            if arch not in KNOWN_ARCHS:
                continue
            if arch == "arm64e" and f"arm64-{platform}" not in entries and f"arm64-{platform}" not in kept:
                kept.append(f"arm64-{platform}")
            if e not in kept:
                kept.append(e)
        if not kept:
            sys.exit("macos_sdk.py: a libSystem stub entry has no known architecture: " + match.group(0))
        return match.group(1) + "[ " + ", ".join(kept) + " ]"
    return re.sub(r"(targets:\s*)\[([^\]]*)\]", keep, tbd)


def libc_include_dirs(lib):
    base = os.path.join(lib, "libc", "include")
    names = [n for n in ("any-macos-any", "any-darwin-any") if os.path.isdir(os.path.join(base, n))]
    # Older packages split the headers by version and architecture as well.
    names += sorted(n for n in os.listdir(base) if re.match(r"(any|x86_64)-macos\.", n))
    if not names:
        sys.exit(f"macos_sdk.py: no macOS headers under {base}")
    return [os.path.join(base, n) for n in names]


def libsystem_stub(lib):
    darwin = os.path.join(lib, "libc", "darwin")
    plain = os.path.join(darwin, "libSystem.tbd")
    if os.path.exists(plain):
        return plain
    versioned = sorted((f for f in os.listdir(darwin) if re.match(r"libSystem\.\d+\.tbd$", f)),
                       key=lambda f: int(f.split(".")[1]))
    if not versioned:
        sys.exit(f"macos_sdk.py: no libSystem stub in {darwin}")
    return os.path.join(darwin, versioned[-1])


def sdk_version(lib):
    try:
        with open(os.path.join(lib, "libc", "darwin", "SDKSettings.json")) as f:
            s = json.load(f)
        v = s.get("Version") or s.get("MinimalDisplayName")
        if v and re.match(r"^\d+(\.\d+)*$", v):
            return v
    except (OSError, ValueError):
        pass
    return "11.0"


def wrapper(zig, lib, driver_mode):
    mode = f" --driver-mode={driver_mode}" if driver_mode else ""
    # LIBRARY_PATH (a machine may point it at Linux libraries) would reach the
    # Darwin link as -L; CPATH and friends would reach the compile.
    return ("#!/bin/sh\n"
            "# Written by cmake/macos_sdk.py: Zig's clang driver with clang's own headers.\n"
            "unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH\n"
            f"exec '{zig}' clang{mode} -resource-dir '{lib}' \"$@\"\n")


def build(out, d, zig):
    lib = os.path.join(d, "lib")
    tmp = out + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    inc = os.path.join(tmp, "usr", "include")
    for src in libc_include_dirs(lib):
        shutil.copytree(src, inc, dirs_exist_ok=True)
    cxx = os.path.join(inc, "c++", "v1")
    shutil.copytree(os.path.join(lib, "libcxx", "include"), cxx)
    abi = os.path.join(lib, "libcxxabi", "include")
    for f in os.listdir(abi):
        shutil.copy2(os.path.join(abi, f), cxx)
    with open(os.path.join(cxx, "__config_site"), "w") as f:
        f.write(config_site(libcxx_defines(zig)))
    include_config_site(os.path.join(cxx, "__config"))

    os.makedirs(os.path.join(tmp, "usr", "lib"))
    with open(libsystem_stub(lib)) as f:
        stub = cut_targets(f.read())
    with open(os.path.join(tmp, "usr", "lib", "libSystem.tbd"), "w") as f:
        f.write(stub)

    v = sdk_version(lib)
    with open(os.path.join(tmp, "SDKSettings.json"), "w") as f:
        json.dump({"CanonicalName": f"macosx{v}", "DisplayName": f"macOS {v} (from Zig's headers)",
                   "Version": v, "MaximumDeploymentTarget": f"{v}.99"}, f, indent=1)

    os.makedirs(os.path.join(tmp, "bin"))
    for name, mode in (("clang", None), ("clang++", "g++")):
        path = os.path.join(tmp, "bin", name)
        with open(path, "w") as f:
            f.write(wrapper(zig, lib, mode))
        os.chmod(path, 0o755)

    shutil.rmtree(out, ignore_errors=True)
    os.replace(tmp, out)


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: macos_sdk.py OUT")
    out = os.path.abspath(argv[1])
    d, zig = zig_dir()
    version = subprocess.run([zig, "version"], capture_output=True, text=True, check=True).stdout.strip()
    with open(os.path.abspath(__file__), "rb") as f:
        stamp = hashlib.sha256(f.read() + d.encode() + version.encode()).hexdigest()
    stamp_file = os.path.join(out, ".stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        return
    build(out, d, zig)
    with open(os.path.join(out, "ZIG_VERSION"), "w") as f:
        f.write(version + "\n")
    with open(stamp_file, "w") as f:
        f.write(stamp)
    print(f"macos_sdk.py: stand-in SDK from Zig {version} in {out}")


if __name__ == "__main__":
    main(sys.argv)
