#!/usr/bin/env python3
"""Process-level benchmark of ashgrade on a 100-frame 1920x1080 PNG sequence.

Each round renders the same frames twice, one after the other:

  ashgrade render in.%04d.png out.%04d.png              one process for the shot
  for f in ...; do ashgrade render in.$f.png ...; done  one process per frame, as a shell loop does

and takes the ratio of the wall times within the round; the figures printed
are medians over the rounds, so that drift of the machine between rounds
cancels. The frames are the bundled photograph scaled to 1080p, each frame
a little different (a one-pixel roll per frame), written once before the
first round. Both ways must give the same bytes; the script checks it.

  bench/cli/sequence_bench.py [--ashgrade build/linux/cli/ashgrade] [--frames 100] [--rounds 5]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ashgrade", default=os.path.join(ROOT, "build", "linux", "cli", "ashgrade"))
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("oiiotool") is None:
        sys.exit("sequence_bench: oiiotool is needed to make the frames (Debian: openimageio-tools)")

    with tempfile.TemporaryDirectory(prefix="ashgrade-sequence-bench-") as folder:
        print(f"making {args.frames} frames of 1920x1080 ...", flush=True)
        make_frames(folder, args.frames)
        one = os.path.join(folder, "one")
        loop = os.path.join(folder, "loop")
        frames = f"1-{args.frames}"
        loop_script = (f'for f in $(seq -f %04g 1 {args.frames}); do '
                       f'"{args.ashgrade}" render "{folder}/in.$f.png" "{loop}/out.$f.png" --quiet || exit 1; done')
        seq_times, loop_times, ratios = [], [], []
        for r in range(args.rounds):
            for d in (one, loop):
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            t_seq = timed([args.ashgrade, "render", f"{folder}/in.%04d.png", f"{one}/out.%04d.png",
                           "--frames", frames, "--quiet"])
            t_loop = timed(["sh", "-c", loop_script])
            seq_times.append(t_seq)
            loop_times.append(t_loop)
            ratios.append(t_loop / t_seq)
            print(f"round {r + 1}: sequence {args.frames / t_seq:6.2f} fps, shell loop {args.frames / t_loop:6.2f} fps,"
                  f" ratio {t_loop / t_seq:.2f}", flush=True)
        for f in range(1, args.frames + 1):
            name = f"out.{f:04d}.png"
            if not filecmp.cmp(os.path.join(one, name), os.path.join(loop, name), shallow=False):
                sys.exit(f"sequence_bench: {name} differs between the two ways")

        stats = subprocess.run([args.ashgrade, "render", f"{folder}/in.%04d.png", f"{one}/out.%04d.png",
                                "--frames", frames, "--quiet", "--stats"], check=True,
                               stderr=subprocess.PIPE, text=True).stderr.strip().splitlines()[-1]
        print()
        print(f"{args.frames} frames of 1920x1080 PNG, {args.rounds} rounds, medians:")
        print(f"  one ashgrade process for the sequence: {args.frames / statistics.median(seq_times):6.2f} frames/s")
        print(f"  shell loop of single renders:          {args.frames / statistics.median(loop_times):6.2f} frames/s")
        print(f"  ratio (loop time / sequence time):     {statistics.median(ratios):6.2f}  "
              f"(range {min(ratios):.2f} to {max(ratios):.2f})")
        print(f"  outputs identical both ways; last sequence run's --stats: {stats}")


if __name__ == "__main__":
    main()
