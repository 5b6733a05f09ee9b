#!/usr/bin/env python3
"""Writes the web page's folder: the page's own files as they stand, and
wasm.js, which carries the module's WebAssembly as base64 so that the page
needs no fetch (a page opened from the disk may not fetch its files)."""
import argparse
import base64
import os
import shutil


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("site", help="the folder to write")
    ap.add_argument("wasm", help="the module's WebAssembly file")
    ap.add_argument("--version", required=True, help="the project's version, as the tool reports it")
    ap.add_argument("files", nargs="+", help="the page's own files")
    args = ap.parse_args()
    # Written afresh, so that a file the page no longer has does not stay
    # (the licence and the notices are copied in after it, by the archive).
    shutil.rmtree(args.site, ignore_errors=True)
    os.makedirs(args.site)
    for f in args.files:
        shutil.copyfile(f, os.path.join(args.site, os.path.basename(f)))
    with open(args.wasm, "rb") as f:
        wasm = base64.b64encode(f.read()).decode("ascii")
    with open(os.path.join(args.site, "wasm.js"), "w", encoding="ascii", newline="\n") as f:
        f.write("// The module's WebAssembly (the Windows behaviour), written by the build.\n")
        f.write('var VELMORA_VERSION = "%s";\n' % args.version)
        f.write('var VELMORA_WASM = "%s";\n' % wasm)


if __name__ == "__main__":
    main()
