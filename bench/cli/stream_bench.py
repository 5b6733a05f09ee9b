#!/usr/bin/env python3
"""Process-level benchmark of ashgrade on a stream of 3840x2160 raw ARGB frames.

Each round runs, one after another on the same frames (fed through a pipe,
output piped into a sink):

  ashgrade render - - --raw 3840x2160 [--threads 1]            the look table (the default)
  ashgrade render - - --raw 3840x2160 [--threads 1] --direct   every frame through the module
  ffmpeg's chain, on all threads and strictly on one
  ffmpeg's haldclut with the tool's own Hald CLUT (ashgrade lut --hald 16),
    interp=nearest:clut=first, which gives the same bytes as the tool
  pipe_copy.py: a process that only copies through 1 MiB pipes (the floor of
    any tool in that position), and cat in the middle
  velmora_frame_copy: a process that only copies, in whole frames on two
    threads through three buffers, as ashgrade moves a stream (the floor of
    a tool that reads and writes whole frames)

and takes the ratio of the wall times within the round; the figures printed
are the medians of those ratios over the rounds, so that drift of the
machine between rounds cancels. The ffmpeg chain is the one a user would
otherwise reach for: the image overlaid on its grey copy, a saturation
change and an S-curve. Its one-thread figure is given twice: with the
flags -threads 1 -filter_threads 1, which still leave the filter graph on
all cores, and with -filter_complex_threads 1 as well, which truly keeps it
on one thread. CPU time (user + system) of the process in the middle, per
frame, is printed beside the wall time.

Also reported: peak resident memory of ashgrade for a stream and for one
three times as long, and the share of ashgrade's time spent outside the
module's render command, from its --stats line.

  bench/cli/stream_bench.py [--ashgrade build/linux/cli/ashgrade] [--frames 24] [--rounds 5]
                            [--baseline OTHER/cli/ashgrade]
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
    """Runs cat FILE | cmd | cat >/dev/null; returns (seconds, peak RSS in MB of cmd, its CPU seconds, its stderr)."""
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
    return seconds, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime, text


def make_frames(ffmpeg, photo, count, path):
    subprocess.run([ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", photo,
                    "-vf", f"scale={W}:{H},noise=alls=12:allf=t,format=argb", "-frames:v", str(count),
                    "-f", "rawvideo", path], check=True)
    assert os.path.getsize(path) == count * FRAME


def haldclut(ffmpeg, hald, thread_flags):
    return [ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", *thread_flags,
            "-f", "rawvideo", "-pix_fmt", "argb", "-s", f"{W}x{H}", "-i", "-", "-i", hald,
            "-filter_complex", "[0:v][1:v]haldclut=interp=nearest:clut=first,format=argb", "-f", "rawvideo", "-"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ashgrade", default=os.path.join(root, "build/linux/cli/ashgrade"))
    ap.add_argument("--ffmpeg", default="ffmpeg")
    ap.add_argument("--frame-copy", default=os.path.join(root, "build/linux/bench/velmora_frame_copy"))
    ap.add_argument("--photo", default=os.path.join(root, "assets/coffee.png"))
    ap.add_argument("--frames", type=int, default=24)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--baseline", help="another ashgrade build, run in the same rounds and reported beside")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="ashgrade-bench-") as tmp:
        frames = os.path.join(tmp, "frames.raw")
        make_frames(args.ffmpeg, args.photo, args.frames, frames)
        hald = os.path.join(tmp, "hald.png")
        subprocess.run([args.ashgrade, "lut", hald, "--hald", "16", "--quiet"], check=True)
        ash = [args.ashgrade, "render", "-", "-", "--raw", f"{W}x{H}", "--stats"]
        strict = ["-threads", "1", "-filter_threads", "1", "-filter_complex_threads", "1"]
        contestants = {
            "ashgrade 1 thread": ash + ["--threads", "1"],
            "ashgrade all threads": ash,
            "ashgrade --direct 1 thread": ash + ["--threads", "1", "--direct"],
            "ashgrade --direct all threads": ash + ["--direct"],
            "ffmpeg -threads 1 -filter_threads 1": ffmpeg_chain(args.ffmpeg, ["-threads", "1", "-filter_threads", "1"]),
            "ffmpeg strictly 1 thread": ffmpeg_chain(args.ffmpeg, strict),
            "ffmpeg all threads": ffmpeg_chain(args.ffmpeg, []),
            "ffmpeg haldclut strictly 1 thread": haldclut(args.ffmpeg, hald, strict),
            "ffmpeg haldclut all threads": haldclut(args.ffmpeg, hald, []),
            # The least any tool in the middle can take: a process that only
            # copies through 1 MiB pipes; and cat (128 KiB reads, pipes as
            # they come).
            "pipe copy (1 MiB pipes)": [sys.executable, os.path.join(here, "pipe_copy.py")],
            "pipes alone (cat in the middle)": ["cat"],
            "whole-frame copy (two threads)": [args.frame_copy, str(FRAME)],
        }
        if args.baseline:
            base = [args.baseline] + ash[1:]
            contestants["baseline 1 thread"] = base + ["--threads", "1"]
            contestants["baseline all threads"] = base
        # Ratios of wall times within a round: (numerator, denominator).
        pairs = {
            "all threads / pipe copy (goal <= 1.1)": ("ashgrade all threads", "pipe copy (1 MiB pipes)"),
            "all threads / ffmpeg all threads": ("ashgrade all threads", "ffmpeg all threads"),
            "all threads / ffmpeg haldclut all threads": ("ashgrade all threads", "ffmpeg haldclut all threads"),
            "1 thread / ffmpeg strictly 1 thread (goal <= 0.15)": ("ashgrade 1 thread", "ffmpeg strictly 1 thread"),
            "1 thread / ffmpeg -threads 1 -filter_threads 1": ("ashgrade 1 thread",
                                                               "ffmpeg -threads 1 -filter_threads 1"),
            "1 thread / ffmpeg haldclut strictly 1 thread": ("ashgrade 1 thread", "ffmpeg haldclut strictly 1 thread"),
            "--direct all threads / pipe copy": ("ashgrade --direct all threads", "pipe copy (1 MiB pipes)"),
            "--direct all threads / ffmpeg all threads": ("ashgrade --direct all threads", "ffmpeg all threads"),
            "--direct 1 thread / ffmpeg strictly 1 thread": ("ashgrade --direct 1 thread", "ffmpeg strictly 1 thread"),
            "pipe copy / ffmpeg all threads (the floor)": ("pipe copy (1 MiB pipes)", "ffmpeg all threads"),
            "all threads / whole-frame copy": ("ashgrade all threads", "whole-frame copy (two threads)"),
            "whole-frame copy / pipe copy": ("whole-frame copy (two threads)", "pipe copy (1 MiB pipes)"),
            "cat in the middle / pipe copy": ("pipes alone (cat in the middle)", "pipe copy (1 MiB pipes)"),
        }
        if args.baseline:
            pairs.update({
                "baseline all threads / pipe copy": ("baseline all threads", "pipe copy (1 MiB pipes)"),
                "baseline all threads / ffmpeg all threads": ("baseline all threads", "ffmpeg all threads"),
                "baseline 1 thread / ffmpeg strictly 1 thread": ("baseline 1 thread", "ffmpeg strictly 1 thread"),
                "all threads / baseline all threads": ("ashgrade all threads", "baseline all threads"),
                "1 thread / baseline 1 thread": ("ashgrade 1 thread", "baseline 1 thread"),
            })
        outside = {k: [] for k in contestants if k.startswith(("ashgrade", "baseline"))}
        times = {k: [] for k in contestants}
        cpu = {k: [] for k in contestants}
        ratios = {k: [] for k in pairs}
        for r in range(args.rounds):
            t = {}
            for name, cmd in contestants.items():
                t[name], _, cpu_seconds, err = run(cmd, frames)
                times[name].append(t[name])
                cpu[name].append(cpu_seconds)
                if name in outside:
                    m = re.search(r"\(([0-9.]+)% outside it\)", err)
                    outside[name].append(float(m.group(1)))
            for name, (a, b) in pairs.items():
                ratios[name].append(t[a] / t[b])
            print(f"round {r + 1}: " + ", ".join(f"{k} {v:.2f} s" for k, v in t.items()), flush=True)

        print(f"\n{args.frames} frames of {W}x{H} ARGB, {args.rounds} rounds, {os.cpu_count()} hardware threads")
        print(f"  {'':40s} {'wall':>8s} {'fps':>8s} {'CPU ms/frame':>13s}")
        for name, v in times.items():
            print(f"  {name:40s} {statistics.median(v):7.3f}s {args.frames / statistics.median(v):8.2f} "
                  f"{1000 * statistics.median(cpu[name]) / args.frames:13.1f}")
        print("median ratios of wall times within a round:")
        for name, v in ratios.items():
            print(f"  {name:52s} {statistics.median(v):.3f}")
        for name, v in outside.items():
            print(f"share of {name} time outside the module's render: median {statistics.median(v):.1f}%")

        # Peak memory: the same stream and one three times as long.
        long_frames = os.path.join(tmp, "long.raw")
        with open(long_frames, "wb") as out:
            for _ in range(3):
                with open(frames, "rb") as f:
                    while chunk := f.read(1 << 24):
                        out.write(chunk)
        _, short_peak, _, _ = run(ash, frames)
        long_seconds, long_peak, _, long_err = run(ash, long_frames)
        long_share = float(re.search(r"\(([0-9.]+)% outside it\)", long_err).group(1))
        # Three frames in flight, the first frame twice more until the table
        # is proven on it, the 64 MiB table with its 2 MiB of bits, and the
        # first frame's new colours (a list and a frame of them, 8 MB).
        limit = 5 * FRAME / 2**20 + 64 + 2 + 8 + 16
        print(f"ashgrade all threads on {3 * args.frames} frames: {3 * args.frames / long_seconds:.2f} fps, "
              f"{long_share:.1f}% of its time outside the module's render (once, not a median)")
        print(f"peak memory of ashgrade: {short_peak:.1f} MB for {args.frames} frames, {long_peak:.1f} MB for "
              f"{3 * args.frames} frames (limit: five frames + the table, its bits and the first new colours + 16 MB = "
              f"{limit:.1f} MB)")


if __name__ == "__main__":
    main()
