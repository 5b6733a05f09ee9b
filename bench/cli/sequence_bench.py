#!/usr/bin/env python3
"""Process-level benchmark of ashgrade on a 100-frame 1920x1080 PNG sequence.

Each round runs, one after the other, on the same frames:

  ashgrade render in.%04d.png out.%04d.png              one process for the shot
  oiiotool --frames 1-100 in.%04d.png -o out.%04d.png   the same files decoded and encoded with no look:
                                                        the format's floor, one frame after another
  w oiiotool processes at once, each a w-th of the frames  the same floor at ashgrade's count of readers and
                                                        writers (w: a quarter of the CPUs, 1 to 4; --parallel)
  for f in ...; do ashgrade render in.$f.png ...; done  one process per frame, as a shell loop does
  (with --baseline) another build's ashgrade on the same shot

and takes the ratios of the wall times within the round; the figures printed
are medians over the rounds, so that drift of the machine between rounds
cancels. The frames are the bundled photograph scaled to 1080p, each frame
a little different (a one-pixel roll per frame), written once before the
first round. The sequence and the loop must give the same bytes, and
oiiotool's frames must hold the input's pixels; the script checks both.

  bench/cli/sequence_bench.py [--ashgrade build/linux/cli/ashgrade] [--baseline OTHER/ashgrade]
                              [--frames 100] [--rounds 5] [--no-loop] [-- extra render arguments]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make_frames(folder, frames):
    """Writes in.0001.png ... with oiiotool from the bundled photograph."""
    base = os.path.join(folder, "base.png")
    subprocess.run(["oiiotool", os.path.join(ROOT, "assets", "coffee.png"), "--resize", "1920x1080",
                    "-d", "uint8", "-o", base], check=True)
    for f in range(1, frames + 1):
        subprocess.run(["oiiotool", base, "--cshift", f"+{f}+0", "-o", os.path.join(folder, f"in.{f:04d}.png")],
                       check=True)
    os.remove(base)


def timed(cmd, shell=False):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, shell=shell, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def median_line(label, values, unit=""):
    return f"  {label:<46}{statistics.median(values):7.3f}{unit}  (range {min(values):.3f} to {max(values):.3f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ashgrade", default=os.path.join(ROOT, "build", "linux", "cli", "ashgrade"))
    parser.add_argument("--baseline", help="another build's ashgrade, run in the same rounds")
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--parallel", type=int, default=min(4, max(1, len(os.sched_getaffinity(0)) // 4)),
                        help="oiiotool processes at once for the parallel floor (default: ashgrade's readers)")
    parser.add_argument("--no-loop", action="store_true", help="leave out the shell loop of single renders")
    parser.add_argument("extra", nargs="*", help="more arguments for both ashgrade renders of the shot")
    args = parser.parse_args()
    if shutil.which("oiiotool") is None:
        sys.exit("sequence_bench: oiiotool is needed (Debian: openimageio-tools)")

    with tempfile.TemporaryDirectory(prefix="ashgrade-sequence-bench-") as folder:
        print(f"making {args.frames} frames of 1920x1080 ...", flush=True)
        make_frames(folder, args.frames)
        frames = f"1-{args.frames}"
        ways = {"sequence": os.path.join(folder, "one"), "oiiotool": os.path.join(folder, "oiio"),
                "oiiotool-parallel": os.path.join(folder, "oiiop")}
        if args.baseline:
            ways["baseline"] = os.path.join(folder, "base")
        if not args.no_loop:
            ways["loop"] = os.path.join(folder, "loop")

        def command(way):
            out = ways[way]
            if way in ("sequence", "baseline"):
                tool = args.ashgrade if way == "sequence" else args.baseline
                return [tool, "render", f"{folder}/in.%04d.png", f"{out}/out.%04d.png", "--frames", frames,
                        "--quiet"] + args.extra
            if way == "oiiotool":
                return ["oiiotool", "--frames", frames, f"{folder}/in.%04d.png", "-o", f"{out}/out.%04d.png"]
            if way == "oiiotool-parallel":
                n = args.parallel
                chunks = [f"{1 + args.frames * i // n}-{args.frames * (i + 1) // n}" for i in range(n)]
                return ["sh", "-c", " ".join(f'oiiotool --frames {c} "{folder}/in.%04d.png" -o "{out}/out.%04d.png" &'
                                             for c in chunks) + " wait"]
            return ["sh", "-c", f'for f in $(seq -f %04g 1 {args.frames}); do "{args.ashgrade}" render '
                                f'"{folder}/in.$f.png" "{out}/out.$f.png" --quiet || exit 1; done']

        times = {way: [] for way in ways}
        ratios = {way: [] for way in ways if way != "sequence"}
        for r in range(args.rounds):
            for d in ways.values():
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            # Each round in another order, so that no way always follows the same one.
            order = list(ways)
            order = order[r % len(order):] + order[:r % len(order)]
            took = {way: timed(command(way)) for way in order}
            for way, t in took.items():
                times[way].append(t)
            for way in ratios:
                ratios[way].append(took["sequence"] / took[way])
            print(f"round {r + 1}: " + ", ".join(f"{way} {args.frames / took[way]:6.2f} fps" for way in ways) +
                  "; sequence / oiiotool " + f"{took['sequence'] / took['oiiotool']:.3f}", flush=True)
        for f in range(1, args.frames + 1):
            name = f"out.{f:04d}.png"
            if "loop" in ways and not filecmp.cmp(os.path.join(ways["sequence"], name),
                                                  os.path.join(ways["loop"], name), shallow=False):
                sys.exit(f"sequence_bench: {name} differs between the sequence and the loop")
        same = subprocess.run(["oiiotool", f"{folder}/in.0001.png", os.path.join(ways["oiiotool"], "out.0001.png"),
                               "--diff"], stdout=subprocess.PIPE, text=True)
        if same.returncode != 0:
            sys.exit("sequence_bench: oiiotool's frames do not hold the input's pixels")

        stats = subprocess.run(command("sequence")[:-len(args.extra) or None] + ["--stats"] + args.extra,
                               check=True, stderr=subprocess.PIPE, text=True).stderr.strip().splitlines()
        print()
        print(f"{args.frames} frames of 1920x1080 PNG, {args.rounds} rounds, medians"
              f"{' (' + ' '.join(args.extra) + ')' if args.extra else ''}:")
        for way in ways:
            print(f"  {way:<46}{args.frames / statistics.median(times[way]):7.2f} frames/s")
        print(median_line("ratio sequence time / oiiotool time", ratios["oiiotool"]))
        print(median_line(f"ratio sequence time / {args.parallel} oiiotools' time", ratios["oiiotool-parallel"]))
        if "baseline" in ratios:
            print(median_line("ratio sequence time / baseline's", ratios["baseline"]))
        if "loop" in ratios:
            print(median_line("ratio loop time / sequence time", [1 / x for x in ratios["loop"]]))
        print("  last sequence run's --stats:")
        for line in stats:
            print(f"    {line}")


if __name__ == "__main__":
    main()
