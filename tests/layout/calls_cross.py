#!/usr/bin/env python3
"""Every function type of the host interface is checked at the Mach-O
loader's boundary: each function pointer that sdk/host_api.h declares (a
record's member or a typedef) is named in a kMeetsBoth assertion of
minihost/macho_calls.h, which proves it passes alike under Apple's arm64
calling convention and AAPCS64. A new callback that is not named there fails
here, before the arm64 slice can call it the wrong way.

    calls_cross.py SOURCE_DIR
"""
import re
import sys


def main():
    root = sys.argv[1]
    api = open(f"{root}/sdk/host_api.h").read()
    loader = open(f"{root}/minihost/macho_calls.h").read()
    asserted = " ".join(re.findall(r"static_assert\(!?kMeetsBoth<([^;]*?)>\)", loader))
    # "(*name)(" in a member or a typedef.
    names = re.findall(r"\(\s*\*\s*(\w+)\s*\)\s*\(", api)
    missing = [n for n in names if not re.search(r"\b" + n + r"\b", asserted)]
    for n in missing:
        print(f"sdk/host_api.h: {n} is not checked by a kMeetsBoth assertion in minihost/macho_calls.h")
    print(f"{len(names) - len(missing)} of {len(names)} function types of the host interface checked")
    return 1 if missing or not names else 0


if __name__ == "__main__":
    sys.exit(main())
