#!/usr/bin/env python3
"""Process-level benchmark of ashgrade on a movie: a 1920x1080 ProRes 422 HQ
clip (10 s at 25 fps, 24-bit PCM audio, a timecode, BT.709 tags, made once
by ffmpeg from its test source). Each round runs, one after the other:

  ashgrade render in.mov out.mov            the look, the same codec, profile and tags, audio copied
  (with --baseline) another build's ashgrade on the same clip
  ffmpeg -c:v prores_ks -profile:v 3 ...    the same re-encode with no look at all: the encoder's floor
  the same re-encode of ashgrade's output   what the encoder alone costs on the graded picture (more
                                            contrast, so more to code): the floor for this content
  ffmpeg ... frei0r ...                     the best all-ffmpeg route that keeps the same things: the
                                            look as the frei0r filter in its four-filter chain (accurate
                                            BT.709 conversion to RGB and back, the tags set again)

and takes the ratios of the wall times within the round; the figures
printed are medians over the rounds. The peak resident memory of each
ashgrade run is printed too (it is bounded by a few frames, not the clip).
The ffmpeg route and ashgrade must give the same pixels, and the baseline
the same file byte for byte; the script checks. The last line is the
goal's ratio alone, for a quick look on a quiet machine.

  bench/cli/movie_bench.py [--ashgrade build/linux/cli/ashgrade] [--baseline OTHER/cli/ashgrade]
                           [--seconds 10] [--rounds 3]
"""
import argparse
import filecmp
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FFMPEG = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
ACCURATE = "flags=accurate_rnd+full_chroma_int+full_chroma_inp"
TAGS = "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv"


def timed(cmd, env=None):
    """Wall seconds of one run, its CPU seconds (user + system), and the peak resident memory (MiB)
    of the children so far (the first run's own: ashgrade runs first)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL, env=env)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, cpu, after.ru_maxrss / 1024


def frames_md5(path):
    out = subprocess.run(FFMPEG + ["-i", path, "-map", "0:v", "-vf", f"scale=in_color_matrix=bt709:in_range=tv:"
                                   f"{ACCURATE},format=argb", "-f", "md5", "-"],
                         check=True, capture_output=True, text=True)
    return out.stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ashgrade", default=os.path.join(ROOT, "build", "linux", "cli", "ashgrade"))
    parser.add_argument("--frei0r", default=os.path.join(ROOT, "build", "linux", "frei0r-1"))
    parser.add_argument("--baseline", help="another build's ashgrade, run in the same rounds")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="movie-bench-") as d:
        clip = os.path.join(d, "in.mov")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                                 "sine=sample_rate=48000", "-t", str(args.seconds), "-vf", TAGS, "-c:v", "prores_ks",
                                 "-profile:v", "3", "-pix_fmt", "yuv422p10le", "-timecode", "01:00:00:00", "-c:a",
                                 "pcm_s24le", clip], check=True)
        ours = [args.ashgrade, "render", clip, os.path.join(d, "ours.mov"), "--quiet"]

        def reencode(source, target):
            return FFMPEG + ["-i", source, "-map", "0:v", "-map", "0:a", "-c:v", "prores_ks", "-profile:v", "3",
                             "-c:a", "copy", os.path.join(d, target)]

        chain = (f"scale=in_color_matrix=bt709:in_range=tv:{ACCURATE},format=rgba,"
                 "frei0r=filter_name=velmora_ashgrade:filter_params=0.375,"
                 f"scale=out_color_matrix=bt709:out_range=tv:{ACCURATE},format=yuv422p10le,{TAGS}")
        frei0r = FFMPEG + ["-i", clip, "-map", "0:v", "-map", "0:a", "-vf", chain, "-c:v", "prores_ks",
                           "-profile:v", "3", "-c:a", "copy", os.path.join(d, "frei0r.mov")]
        runs = {"ashgrade": (ours, None)}
        if args.baseline:
            runs["baseline"] = ([args.baseline] + ours[1:3] + [os.path.join(d, "base.mov"), "--quiet"], None)
        # The graded picture's re-encode takes the output of the round's own
        # ashgrade run, which comes first.
        runs.update({"re-encode": (reencode(clip, "floor.mov"), None),
                     "re-encode of the graded picture": (reencode(os.path.join(d, "ours.mov"), "content.mov"), None),
                     "frei0r route": (frei0r, dict(os.environ, FREI0R_PATH=args.frei0r))})
        wall = {name: [] for name in runs}
        cpu = {name: [] for name in runs}
        peaks = []
        for r in range(args.rounds):
            for name, (cmd, env) in runs.items():
                t, c, peak = timed(cmd, env)
                wall[name].append(t)
                cpu[name].append(c)
                if name == "ashgrade":
                    peaks.append(peak)
            print(f"round {r + 1}: " + ", ".join(f"{name} {wall[name][-1]:.2f} s ({cpu[name][-1]:.1f} s CPU)"
                                                  for name in runs), file=sys.stderr)
        same = frames_md5(os.path.join(d, "ours.mov")) == frames_md5(os.path.join(d, "frei0r.mov"))
        same_file = not args.baseline or filecmp.cmp(os.path.join(d, "ours.mov"), os.path.join(d, "base.mov"),
                                                     shallow=False)

        def ratios(values, of, to):
            return [a / b for a, b in zip(values[of], values[to])]

        def line(what, of, to):
            w, c = ratios(wall, of, to), ratios(cpu, of, to)
            return (f"  {what}: median {statistics.median(w):.3f} (range {min(w):.3f} to {max(w):.3f}); "
                    f"CPU time {statistics.median(c):.3f}")

        print(f"ashgrade render, {args.seconds} s of 1080p ProRes 422 HQ: median "
              f"{statistics.median(wall['ashgrade']):.2f} s ({statistics.median(cpu['ashgrade']):.1f} s CPU), "
              f"peak memory {peaks[0]:.0f} MiB")
        print(line("÷ ffmpeg's plain ProRes re-encode (goal ≤ 1.05)", "ashgrade", "re-encode"))
        print(line("÷ the same re-encode of the graded picture (the content's floor)", "ashgrade",
                   "re-encode of the graded picture"))
        print(line("÷ the frei0r route (goal ≤ 0.9)", "ashgrade", "frei0r route"))
        print(line("the content's floor ÷ the plain re-encode", "re-encode of the graded picture", "re-encode"))
        if args.baseline:
            print(line("÷ the baseline", "ashgrade", "baseline"))
            print(line("the baseline ÷ ffmpeg's plain ProRes re-encode", "baseline", "re-encode"))
            print(f"  the same file as the baseline's: {'yes' if same_file else 'NO'}")
        print(f"  the same pixels as the frei0r route: {'yes' if same else 'NO'}")
        goal = statistics.median(ratios(wall, "ashgrade", "re-encode"))
        floor_ratio = statistics.median(ratios(wall, "ashgrade", "re-encode of the graded picture"))
        route = statistics.median(ratios(wall, "ashgrade", "frei0r route"))
        print(f"goal: ÷ re-encode {goal:.3f} (≤ 1.05), ÷ content floor {floor_ratio:.3f}, "
              f"÷ frei0r route {route:.3f} (≤ 0.9)")
        return 0 if same and same_file else 1


if __name__ == "__main__":
    sys.exit(main())
