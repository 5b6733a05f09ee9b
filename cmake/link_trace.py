#!/usr/bin/env python3
"""A link launcher: runs the link command after "--" and keeps what it writes
on standard output (the linker's -t trace of its inputs) in TRACE, for the
notices (cmake/notices.py). Errors and warnings pass through.

Usage: link_trace.py TRACE -- LINK COMMAND...
"""
import os
import subprocess
import sys


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        sys.exit(__doc__)
    trace = argv[1]
    done = subprocess.run(argv[3:], stdout=subprocess.PIPE)
    if done.returncode == 0:
        os.makedirs(os.path.dirname(os.path.abspath(trace)), exist_ok=True)
        with open(trace + ".tmp", "wb") as f:
            f.write(done.stdout)
        os.replace(trace + ".tmp", trace)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main(sys.argv)
