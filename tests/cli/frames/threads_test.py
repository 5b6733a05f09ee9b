#!/usr/bin/env python3
"""The tool's threaded paths, small enough for a race detector: raw streams
(noise, and a palette whose colours every slice of a frame meets at once)
and a PNG sequence, each rendered through the look table on 2, 4 and all
threads and compared byte for byte with the same frames rendered directly
by the module. Frames of 1024 x 512 take the table at the fourth frame; 12
of them have a row checked against the module twice.

  threads_test.py --ashgrade PATH --module PATH --work DIR

Exits 1 on the first difference, a failed run, or a run that did not take
the table; under ThreadSanitizer (TSAN_OPTIONS set) a reported race fails
the run, its report shown.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

W, H, FRAMES = 1024, 512, 12
THREADS = (2, 4, 0)  # 0: the CPUs this process may use
TABLE = "look: the module's look as a table, built at frame 4"


def noise(rng):
    return rng.randbytes(W * H * 4)


def palette(rng, colours):
    """ARGB frames whose pixels take one of a few thousand colours at random."""
    words = [struct.pack("<I", rng.getrandbits(32)) for _ in range(colours)]
    return b"".join(rng.choices(words, k=W * H))


def write_png(path, argb):
    """An 8-bit RGBA PNG of one ARGB frame, rows unfiltered."""
    rows = bytearray()
    for y in range(H):
        row = argb[y * W * 4:(y + 1) * W * 4]
        rgba = bytearray(len(row))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = row[1::4], row[2::4], row[3::4], row[0::4]
        rows += b"\0" + rgba

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + chunk(b"IEND", b""))


# Under a sanitizer, its reports go to files of their own: the tool silences
# its standard error while image codecs run, and a report made then would be
# lost. They are shown, and fail the test, after each run.
REPORTS = None


def run(args, what):
    env = dict(os.environ)
    if REPORTS and "TSAN_OPTIONS" in env:
        env["TSAN_OPTIONS"] += f":log_path={REPORTS}"
    r = subprocess.run(args, capture_output=True, text=True, env=env)
    reports = [os.path.join(os.path.dirname(REPORTS), f) for f in os.listdir(os.path.dirname(REPORTS))
               if f.startswith(os.path.basename(REPORTS) + ".")] if REPORTS else []
    for path in reports:
        with open(path) as f:
            sys.stderr.write(f.read())
    if r.returncode != 0 or reports:
        sys.exit(f"threads_test: {what} failed with status {r.returncode}:\n{r.stderr}")
    return r.stderr


def same_files(expected, actual, what):
    a, b = open(expected, "rb").read(), open(actual, "rb").read()
    if a != b:
        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        sys.exit(f"threads_test: {what} differs from the module's direct render at byte {at}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ashgrade", required=True)
    p.add_argument("--module", required=True)
    p.add_argument("--work", required=True)
    o = p.parse_args()
    shutil.rmtree(o.work, ignore_errors=True)
    os.makedirs(o.work)
    global REPORTS
    REPORTS = os.path.join(o.work, "sanitizer")
    rng = random.Random(31)
    tool = [o.ashgrade, "render", "--module", o.module, "--stats", "--saturation", "-40"]

    # Raw streams: noise, then a palette of 3000 colours.
    for name, frames in (("noise", [noise(rng) for _ in range(FRAMES)]),
                         ("palette", [palette(rng, 3000) for _ in range(FRAMES)])):
        src = os.path.join(o.work, name + ".argb")
        with open(src, "wb") as f:
            f.write(b"".join(frames))
        direct = os.path.join(o.work, name + ".direct.argb")
        run(tool + [src, direct, "--raw", f"{W}x{H}", "--direct"], f"the {name} stream, --direct")
        for t in THREADS:
            out = os.path.join(o.work, f"{name}.{t}.argb")
            err = run(tool + [src, out, "--raw", f"{W}x{H}", "--threads", str(t)], f"the {name} stream on {t} threads")
            if TABLE not in err:
                sys.exit(f"threads_test: the {name} stream on {t} threads did not take the table:\n{err}")
            same_files(direct, out, f"the {name} stream on {t} threads")
            print(f"threads_test: the {name} stream on {t or 'all'} threads equals the direct render")

    # A PNG sequence, palette and noise frames in turn.
    plates = os.path.join(o.work, "plates")
    os.makedirs(plates)
    for n in range(1, FRAMES + 1):
        write_png(os.path.join(plates, f"plate.{n:04d}.png"), palette(rng, 2000) if n % 2 else noise(rng))
    frames = ["--frames", f"1-{FRAMES}"]
    direct = os.path.join(o.work, "direct")
    os.makedirs(direct)
    run(tool + [os.path.join(plates, "plate.####.png"), os.path.join(direct, "graded.####.png"), "--direct"] + frames,
        "the sequence, --direct")
    for t in THREADS:
        out = os.path.join(o.work, f"graded.{t}")
        os.makedirs(out)
        err = run(tool + [os.path.join(plates, "plate.####.png"), os.path.join(out, "graded.####.png"), "--threads",
                          str(t)] + frames, f"the sequence on {t} threads")
        if TABLE not in err:
            sys.exit(f"threads_test: the sequence on {t} threads did not take the table:\n{err}")
        for n in range(1, FRAMES + 1):
            name = f"graded.{n:04d}.png"
            same_files(os.path.join(direct, name), os.path.join(out, name), f"frame {n} of the sequence on {t} threads")
        print(f"threads_test: the sequence on {t or 'all'} threads equals the direct render")


if __name__ == "__main__":
    main()
