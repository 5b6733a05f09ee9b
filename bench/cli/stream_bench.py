#!/usr/bin/env python3
"""Process-level benchmark of ashgrade on a stream of 3840x2160 raw ARGB frames.

Each round runs, one after another on the same frames (fed through a pipe,
output piped into a sink):

  ashgrade render - - --raw 3840x2160 --threads 1      and ffmpeg's chain on one thread
  ashgrade render - - --raw 3840x2160                  and ffmpeg's chain on all threads

and takes the ratio of the wall times within the round; the figures printed
are the medians of those ratios over the rounds, so that drift of the
machine between rounds cancels. The ffmpeg chain is the one a user would
otherwise reach for: the image overlaid on its grey copy, a saturation
change and an S-curve. Its one-thread figure is given twice: with the
flags -threads 1 -filter_threads 1, which still leave the filter graph on
all cores, and with -filter_complex_threads 1 as well, which truly keeps it
on one thread.

Also timed: the same pipes with cat in the middle, the floor that the feed
and the sink set for any tool (its ratio to ffmpeg is the least the all-
threads ratio can be on this machine).

Also reported: peak resident memory of ashgrade for a stream and for one
three times as long (against three frames plus 64 MB), and the share of
ashgrade's time spent outside the module's render command (pipes, copies),
from its --stats line.

  bench/cli/stream_bench.py [--ashgrade build/linux/cli/ashgrade] [--frames 8] [--rounds 5]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

W, H = 3840, 2160
FRAME = W * H * 4
CURVE = "255*(0.5+0.5*sin(PI*val/255-PI/2))"
CHAIN = ("[0:v]format=gbrap,split[a][b];"
         "[b]colorchannelmixer=rr=0.29891:rg=0.58661:rb=0.11448:gr=0.29891:gg=0.58661:gb=0.11448:"
         "br=0.29891:bg=0.58661:bb=0.11448[g];"
         "[a][g]blend=c0_mode=overlay:c1_mode=overlay:c2_mode=overlay,hue=s=0.9,"
         f"lutrgb=r='{CURVE}':g='{CURVE}':b='{CURVE}',format=argb")


def ffmpeg_chain(ffmpeg, thread_flags):
    return [ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", *thread_flags,
            "-f", "rawvideo", "-pix_fmt", "argb", "-s", f"{W}x{H}", "-i", "-",
            "-filter_complex", CHAIN, "-f", "rawvideo", "-"]


def run(cmd, frames_file):
    """Runs cat FILE | cmd | cat >/dev/null; returns (seconds, peak RSS in MB of cmd, its stderr)."""
    start = time.perf_counter()
    source = subprocess.Popen(["cat", frames_file], stdout=subprocess.PIPE)
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, stdin=source.stdout, stdout=subprocess.PIPE, stderr=err)
        source.stdout.close()
        sink = subprocess.Popen(["cat"], stdin=proc.stdout, stdout=subprocess.DEVNULL)
        proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        sink.wait()
        source.wait()
        seconds = time.perf_counter() - start
        err.seek(0)
        text = err.read().decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"stream_bench: {' '.join(cmd[:3])} failed ({proc.returncode}): {text}")
    return seconds, usage.ru_maxrss / 1024.0, text


def make_frames(ffmpeg, photo, count, path):
    subprocess.run([ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", photo,
                    "-vf", f"scale={W}:{H},noise=alls=12:allf=t,format=argb", "-frames:v", str(count),
                    "-f", "rawvideo", path], check=True)
    assert os.path.getsize(path) == count * FRAME


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ashgrade", default=os.path.join(root, "build/linux/cli/ashgrade"))
    ap.add_argument("--ffmpeg", default="ffmpeg")
    ap.add_argument("--photo", default=os.path.join(root, "assets/coffee.png"))
    ap.add_argument("--frames", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--baseline", help="another ashgrade build, run in the same rounds and reported beside")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="ashgrade-bench-") as tmp:
        frames = os.path.join(tmp, "frames.raw")
        make_frames(args.ffmpeg, args.photo, args.frames, frames)
        ash = [args.ashgrade, "render", "-", "-", "--raw", f"{W}x{H}", "--stats"]
        contestants = {
            "ashgrade 1 thread": ash + ["--threads", "1"],
            "ashgrade all threads": ash,
            "ffmpeg -threads 1 -filter_threads 1": ffmpeg_chain(args.ffmpeg, ["-threads", "1", "-filter_threads", "1"]),
            "ffmpeg strictly 1 thread": ffmpeg_chain(
                args.ffmpeg, ["-threads", "1", "-filter_threads", "1", "-filter_complex_threads", "1"]),
            "ffmpeg all threads": ffmpeg_chain(args.ffmpeg, []),
            # The least any tool in the middle can take: the same pipes with
            # cat in its place, which only moves the bytes.
            "pipes alone (cat in the middle)": ["cat"],
        }
        outside = {"ashgrade 1 thread": [], "ashgrade all threads": []}
        ratios = {"1 thread (-threads 1 -filter_threads 1)": [], "1 thread (strict)": [], "all threads": [],
                  "pipes alone / ffmpeg all threads (floor)": []}
        if args.baseline:
            base = [args.baseline] + ash[1:]
            contestants["baseline 1 thread"] = base + ["--threads", "1"]
            contestants["baseline all threads"] = base
            outside.update({"baseline 1 thread": [], "baseline all threads": []})
            ratios.update({"baseline 1 thread (strict)": [], "baseline all threads": []})
        times = {k: [] for k in contestants}
        for r in range(args.rounds):
            t = {}
            for name, cmd in contestants.items():
                t[name], _, err = run(cmd, frames)
                times[name].append(t[name])
                if name in outside:
                    m = re.search(r"\(([0-9.]+)% outside it\)", err)
                    outside[name].append(float(m.group(1)))
            ratios["1 thread (-threads 1 -filter_threads 1)"].append(t["ashgrade 1 thread"] / t["ffmpeg -threads 1 -filter_threads 1"])
            ratios["1 thread (strict)"].append(t["ashgrade 1 thread"] / t["ffmpeg strictly 1 thread"])
            ratios["all threads"].append(t["ashgrade all threads"] / t["ffmpeg all threads"])
            ratios["pipes alone / ffmpeg all threads (floor)"].append(
                t["pipes alone (cat in the middle)"] / t["ffmpeg all threads"])
            if args.baseline:
                ratios["baseline 1 thread (strict)"].append(t["baseline 1 thread"] / t["ffmpeg strictly 1 thread"])
                ratios["baseline all threads"].append(t["baseline all threads"] / t["ffmpeg all threads"])
            print(f"round {r + 1}: " + ", ".join(f"{k} {v:.2f} s" for k, v in t.items()), flush=True)

        print(f"\n{args.frames} frames of {W}x{H} ARGB, {args.rounds} rounds, {os.cpu_count()} hardware threads")
        for name, v in times.items():
            print(f"  {name:40s} median {statistics.median(v):7.3f} s  ({args.frames / statistics.median(v):6.2f} fps)")
        print("median ratios ashgrade / ffmpeg (target: 0.5 on one thread, 0.25 on all):")
        for name, v in ratios.items():
            print(f"  {name:40s} {statistics.median(v):.3f}")
        for name, v in outside.items():
            print(f"share of {name} time outside the module's render: median {statistics.median(v):.1f}%")

        # Peak memory: the same stream and one three times as long.
        long_frames = os.path.join(tmp, "long.raw")
        with open(long_frames, "wb") as out:
            for _ in range(3):
                with open(frames, "rb") as f:
                    while chunk := f.read(1 << 24):
                        out.write(chunk)
        _, short_peak, _ = run(ash, frames)
        long_seconds, long_peak, long_err = run(ash, long_frames)
        long_share = float(re.search(r"\(([0-9.]+)% outside it\)", long_err).group(1))
        limit = 3 * FRAME / 2**20 + 64
        print(f"ashgrade all threads on {3 * args.frames} frames: {3 * args.frames / long_seconds:.2f} fps, "
              f"{long_share:.1f}% of its time outside the module's render (once, not a median)")
        print(f"peak memory of ashgrade: {short_peak:.1f} MB for {args.frames} frames, {long_peak:.1f} MB for "
              f"{3 * args.frames} frames (limit: three frames + 64 MB = {limit:.1f} MB)")


if __name__ == "__main__":
    main()
