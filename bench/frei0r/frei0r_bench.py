#!/usr/bin/env python3
"""Process-level benchmark of the frei0r filter inside ffmpeg, on 3840x2160
frames (the bundled photograph scaled up), read from a raw file and thrown
away at the end (ffmpeg's null muxer, /dev/null for ashgrade).

Each round runs, one after another on the same frames:

  ffmpeg -vf frei0r=filter_name=velmora_ashgrade        the look through the filter
  ffmpeg -vf hue=s=0.9,curves=...                       the built-in chain a user would write
                                                        instead: hue for the saturation,
                                                        curves for the S-shaped tone
  ashgrade render - - --raw 3840x2160                   the look through the tool
  ffmpeg with no filter                                 the floor: ffmpeg's own reading and
                                                        passing of the frames

and takes the ratios of the wall times within the round; the figures printed
are the medians over the rounds, so that drift of the machine between rounds
cancels. Every process uses all threads it would by default: the filter's
instance runs the effect's passes over a pool of worker threads of its own,
ffmpeg threads curves by slices (hue has no threading), ashgrade renders and
reads and writes on threads of its own.

With --baseline DIR, the filter in that folder (another build's frei0r-1)
runs in the same rounds as well, and its ratio to this build's is printed.

With --stream, a 4K stream as a user grades one instead: the photograph
with moving grain (so that every frame brings new colours), encoded once
as H.264, decoded, turned into RGBA, through the filter or not, and encoded
again (x264, ultrafast) to the null muxer; the ratio printed is ffmpeg with
the filter over the same ffmpeg without it (the RGBA conversion kept).

  bench/frei0r/frei0r_bench.py [--build build/linux] [--frames 8] [--rounds 5] [--baseline DIR] [--stream]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

W, H = 3840, 2160
CHAIN = "hue=s=0.9,curves=all='0/0 0.25/0.18 0.5/0.5 0.75/0.82 1/1'"


def timed(cmd, stdin=None, env=None):
    """Wall time of one run; its output is thrown away."""
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        r = subprocess.run(cmd, stdin=source, stdout=sink, stderr=subprocess.PIPE, env=env)
        seconds = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')[-2000:]}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/linux")
    parser.add_argument("--frames", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--baseline", help="another build's frei0r-1 folder, timed in the same rounds")
    parser.add_argument("--stream", action="store_true", help="an H.264 4K stream decoded and encoded again")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    filters = os.path.join(args.build, "frei0r-1")
    ashgrade = os.path.join(args.build, "cli", "ashgrade")
    if not os.path.exists(os.path.join(filters, "velmora_ashgrade.so")) or not os.path.exists(ashgrade):
        sys.exit(f"frei0r_bench.py: build {args.build} first (its frei0r-1/velmora_ashgrade.so and cli/ashgrade)")
    env = dict(os.environ, FREI0R_PATH=filters)
    ffmpeg = [args.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"]
    raw_in = ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{W}x{H}", "-i", "-"]

    if args.stream:
        return stream(args, ffmpeg, env, root)

    with tempfile.TemporaryDirectory() as tmp:
        rgba, argb = os.path.join(tmp, "frames.rgba"), os.path.join(tmp, "frames.argb")
        photo = os.path.join(root, "assets", "coffee.png")
        for path, fmt in ((rgba, "rgba"), (argb, "argb")):
            subprocess.run(ffmpeg + ["-loop", "1", "-i", photo, "-vf", f"scale={W}:{H}:flags=lanczos",
                                     "-frames:v", str(args.frames), "-pix_fmt", fmt, "-f", "rawvideo", "-y", path],
                           check=True)
        runs = {
            "frei0r": (ffmpeg + raw_in + ["-vf", "frei0r=filter_name=velmora_ashgrade:filter_params=0.375",
                                          "-f", "null", "-"], rgba),
            "chain": (ffmpeg + raw_in + ["-vf", CHAIN, "-f", "null", "-"], rgba),
            "ashgrade": ([ashgrade, "render", "-", "-", "--raw", f"{W}x{H}", "--quiet"], argb),
            "floor": (ffmpeg + raw_in + ["-f", "null", "-"], rgba),
        }
        envs = {name: env for name in runs}
        if args.baseline:
            runs["baseline"] = runs["frei0r"]
            envs["baseline"] = dict(os.environ, FREI0R_PATH=args.baseline)
        times = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, (cmd, frames) in runs.items():
                times[name].append(timed(cmd, frames, envs[name]))

    def median(name):
        return statistics.median(times[name])

    def ratio(a, b):
        return statistics.median(x / y for x, y in zip(times[a], times[b]))

    print(f"{args.frames} frames of {W}x{H}, {args.rounds} rounds, {os.cpu_count()} hardware threads")
    for name, label in (("frei0r", "ffmpeg, frei0r=velmora_ashgrade"), ("chain", f"ffmpeg, {CHAIN}"),
                        ("ashgrade", "ashgrade render --raw"), ("floor", "ffmpeg, no filter")):
        print(f"  {label:<72} median {median(name):6.3f} s  {args.frames / median(name):5.1f} fps")
    print(f"  frei0r filter / ffmpeg's hue+curves chain (median of ratios)  {ratio('frei0r', 'chain'):.3f}")
    print(f"  frei0r filter / ashgrade render (median of ratios)            {ratio('frei0r', 'ashgrade'):.3f}")
    print(f"  ffmpeg with no filter / ffmpeg with the frei0r filter         {ratio('floor', 'frei0r'):.3f}")
    if args.baseline:
        print(f"  frei0r filter / the baseline's ({args.baseline}), median {median('baseline'):.3f} s  "
              f"{ratio('frei0r', 'baseline'):.3f}")


def stream(args, ffmpeg, env, root):
    """The --stream rounds: ffmpeg with the filter over ffmpeg without it."""
    photo = os.path.join(root, "assets", "coffee.png")
    with tempfile.TemporaryDirectory() as tmp:
        clip = os.path.join(tmp, "clip.mp4")
        subprocess.run(ffmpeg + ["-loop", "1", "-i", photo, "-vf",
                                 f"scale={W}:{H}:flags=lanczos,noise=alls=12:allf=t+u,format=yuv420p",
                                 "-frames:v", str(args.frames), "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12",
                                 "-y", clip], check=True)
        out = ["-c:v", "libx264", "-preset", "ultrafast", "-f", "null", "-"]
        filt = "frei0r=filter_name=velmora_ashgrade:filter_params=0.375"
        runs = {"frei0r": (ffmpeg + ["-i", clip, "-vf", f"format=rgba,{filt}"] + out, env),
                "floor": (ffmpeg + ["-i", clip, "-vf", "format=rgba"] + out, env)}
        if args.baseline:
            runs["baseline"] = (runs["frei0r"][0], dict(os.environ, FREI0R_PATH=args.baseline))
        times = {name: [] for name in runs}
        cpu = {name: [] for name in runs}  # user + system of the process and its threads
        load = os.getloadavg()[0]
        for _ in range(args.rounds):
            for name, (cmd, e) in runs.items():
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                times[name].append(timed(cmd, None, e))
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    median = {name: statistics.median(t) for name, t in times.items()}
    print(f"{args.frames} frames of {W}x{H} H.264 with grain, decoded, RGBA, x264 ultrafast; {args.rounds} rounds, "
          f"{os.cpu_count()} hardware threads, load average {load:.1f} to {os.getloadavg()[0]:.1f}")
    for name in runs:
        print(f"  {name:<10} median {median[name]:6.3f} s  {1000 * median[name] / args.frames:6.1f} ms a frame  "
              f"CPU {statistics.median(cpu[name]):6.2f} s")
    ratios = lambda a, b: statistics.median(x / y for x, y in zip(times[a], times[b]))
    print(f"  ffmpeg with the filter / ffmpeg without it (median of ratios)   {ratios('frei0r', 'floor'):.3f}")
    if args.baseline:
        print(f"  the baseline's filter / ffmpeg without it (median of ratios)    {ratios('baseline', 'floor'):.3f}")
        print(f"  ffmpeg with this filter / with the baseline's (median of ratios) {ratios('frei0r', 'baseline'):.3f}")


if __name__ == "__main__":
    main()
