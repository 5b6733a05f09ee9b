#!/usr/bin/env python3
"""Checks that every test of every GoogleTest executable is registered with
CTest, so that a suite nobody names in a filter cannot be built and then
never run.

  every_suite_runs.py EXECUTABLES CTEST BUILD_DIR [EMULATOR...]

EXECUTABLES is a file the build writes, one test executable's path a line.
Each is asked for its tests (--gtest_list_tests, through the emulator in a
cross-build); CTest is asked what it has registered (--show-only=json-v1,
which also runs the test discovery). A registered test covers the tests of
an executable that its command names when that command carries
--gtest_filter (the discovered tests do); a command without a filter runs
the executable whole and covers all of them, unless it is a fixture's set-up
or clean-up, which prepares a run rather than being one. Every test must be
covered by some registered test; what is not is reported by suite, and the
exit status is then 1.
"""
import fnmatch
import json
import os
import subprocess
import sys


def listed_tests(exe, emulator):
    """The full names (Suite.Test) an executable reports."""
    out = subprocess.run(emulator + [exe, "--gtest_list_tests"], check=True, stdout=subprocess.PIPE,
                         text=True, errors="replace").stdout
    names, suite = [], None
    for line in out.splitlines():
        text = line.split("#", 1)[0].rstrip()
        if not text.strip():
            continue
        if not line.startswith(" "):
            # Output from before the listing (a wrapper's notes) has no dot.
            suite = text.strip() if text.strip().endswith(".") else None
        elif suite is not None:
            names.append(suite + text.strip())
    return names


def covered_by(args, names):
    """The names a command's --gtest_filter selects, or None without one."""
    pattern = None
    for a in args:
        if a.startswith("--gtest_filter="):
            pattern = a[len("--gtest_filter="):]
    if pattern is None:
        return None
    positive, _, negative = pattern.partition("-")
    pos = [p for p in positive.split(":") if p] or ["*"]
    neg = [p for p in negative.split(":") if p]
    return {n for n in names if any(fnmatch.fnmatchcase(n, p) for p in pos)
            and not any(fnmatch.fnmatchcase(n, p) for p in neg)}


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    exes = [line.strip() for line in open(argv[1]) if line.strip()]
    ctest, build, emulator = argv[2], argv[3], argv[4:]
    shown = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, stdout=subprocess.PIPE,
                           text=True).stdout
    registered = json.loads(shown)["tests"]
    missing = 0
    for exe in exes:
        names = listed_tests(exe, emulator)
        real = os.path.realpath(exe)
        covered = set()
        for test in registered:
            command = test.get("command", [])
            if not any(os.path.realpath(c) == real for c in command):
                continue
            props = {p["name"] for p in test.get("properties", [])}
            selected = covered_by(command, names)
            if selected is None:
                if props & {"FIXTURES_SETUP", "FIXTURES_CLEANUP"}:
                    continue
                selected = set(names)
            covered |= selected
        left = [n for n in names if n not in covered]
        suites = sorted({n.split(".", 1)[0] for n in left})
        for s in suites:
            print(f"FAIL: {os.path.basename(exe)}: suite {s} is built but not registered "
                  f"({sum(1 for n in left if n.split('.', 1)[0] == s)} of its tests run nowhere)")
        missing += len(left)
        print(f"{os.path.basename(exe)}: {len(names) - len(left)} of {len(names)} tests registered")
    return 1 if missing or not exes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
