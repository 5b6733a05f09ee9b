#!/usr/bin/env python3
"""Checks that every platform difference lives in a file named for its platform

  platform_conditions.py SOURCE_DIR

A platform condition is a preprocessor #if, #ifdef, #ifndef or #elif that
tests a macro naming a system, a processor or its vector set (_WIN32,
__APPLE__, __linux__, __aarch64__, __SSE2__, ...). In the product's folders
such a condition may stand only in a file whose name ends in a platform's
name (cpus_linux.cpp, output_windows.cpp, kernels_sse2.cpp, ...), or in one
of the few headers below that must choose for every file including them.
Each condition elsewhere is reported with its file and line; the exit status
is 1 if there was any.
"""
import os
import re
import sys

# The product's folders: the module, the embedded host, the look table and
# the faces. Tests and benchmarks are not scanned.
FOLDERS = ["sdk", "common", "colour", "render", "host", "resources", "minihost", "look", "frei0r", "cli", "web"]

# The endings that name a platform: a system, a family of systems, a
# processor or its vector set.
PLATFORM_ENDINGS = ("_posix", "_windows", "_linux", "_macos", "_sse2", "_avx2", "_aarch64", "_neon", "_x86_64",
                    "_arm64", "_wasm")

PLATFORM_MACROS = re.compile(
    r"\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__APPLE__|__MACH__|__linux__|__linux|"
    r"__unix__|__unix|__FreeBSD__|__EMSCRIPTEN__|__x86_64__|__amd64__|_M_X64|_M_AMD64|__i386__|_M_IX86|"
    r"__aarch64__|__arm64__|_M_ARM64|__arm__|_M_ARM|__SSE2__|__SSE4_1__|__AVX__|__AVX2__|__ARM_NEON|"
    r"__ARM_NEON__|__wasm__|__wasm32__)\b")

CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b(.*)$")

# Headers that must choose for every file that includes them, each with why.
MUST_CHOOSE = {
    "colour/vector_set.h": "the one place that says which vector set this build's kernels use",
    "sdk/host_api.h": "how a module exports its entry point is part of the host interface",
}

# Known debts: files that still hold a platform condition, each with a
# one-line reason; a file leaves this list when its condition moves into a
# file named for its platform (the test fails on an entry that no longer
# holds one).
KNOWN_DEBTS = {}

SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp", ".mm", ".inc")


def named_for_platform(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.endswith(PLATFORM_ENDINGS)


def conditions(path):
    found = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = CONDITION.match(line)
            if m and PLATFORM_MACROS.search(m.group(2)):
                found.append((number, line.strip()))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = sys.argv[1]
    crossings = 0
    seen_listed = set()
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if named_for_platform(rel):
                    continue
                found = conditions(path)
                if rel in MUST_CHOOSE or rel in KNOWN_DEBTS:
                    if found:
                        seen_listed.add(rel)
                    continue
                for number, text in found:
                    print(f"{rel}:{number}: a platform condition outside a file named for its platform: {text}")
                    crossings += 1
    for rel in sorted(set(MUST_CHOOSE) | set(KNOWN_DEBTS)):
        if rel not in seen_listed:
            print(f"{rel}: listed here but holds no platform condition (remove it from the list)")
            crossings += 1
    return 1 if crossings else 0


if __name__ == "__main__":
    sys.exit(main())
