#!/usr/bin/env python3
"""ashgrade renders the bundled photograph as a raw ARGB stream through the
macOS bundle (this processor's slice, by the Mach-O loader) and through the
Linux module in the macOS behaviour, at the slider's default and two other
amounts: the two give the same bytes, and those are the digests of the
x86-64 renders.

    ashgrade_bundle.py PHOTO.argb BUNDLE REFERENCE ASHGRADE [EMULATOR...]
"""
import subprocess
import sys

# FNV-1a, 64 bits, of the x86-64 renders (the host-level photograph test's).
DIGESTS = {None: 0xc02340855ddf3694, "60": 0x87ef359784e2fe8b, "-100": 0xa7d4004c31f3b557}


def fnv1a(data):
    d = 0xcbf29ce484222325
    for b in data:
        d = ((d ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return d


def main():
    photo, bundle, reference, ashgrade = sys.argv[1:5]
    emulator = sys.argv[5:]
    raw = open(photo, "rb").read()
    width = int.from_bytes(raw[0:4], "little")
    height = int.from_bytes(raw[4:8], "little")
    pixels = raw[8:]
    assert len(pixels) == width * height * 4, "photograph of the wrong size"
    failed = False
    for amount, digest in DIGESTS.items():
        outputs = []
        for module in (bundle, reference):
            command = emulator + [ashgrade, "render", "-", "-", "--raw", f"{width}x{height}", "--module", module,
                                  "--quiet"]
            if amount is not None:
                command += ["--saturation", amount]
            run = subprocess.run(command, input=pixels, capture_output=True)
            if run.returncode != 0:
                print(f"{' '.join(command)}: exit {run.returncode}: {run.stderr.decode(errors='replace')}")
                return 1
            outputs.append(run.stdout)
        ours, theirs = outputs
        differ = sum(a != b for a, b in zip(ours, theirs)) + abs(len(ours) - len(theirs))
        got = fnv1a(ours)
        name = amount if amount is not None else "the default"
        print(f"amount {name}: {len(ours)} bytes through the bundle, {differ} unlike the Linux module's, "
              f"digest 0x{got:016x}")
        if differ != 0 or got != digest:
            print(f"  FAILED: expected digest 0x{digest:016x} and no byte different")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
