#!/usr/bin/env python3
"""Process-level benchmark of ashgrade on a movie: a 1920x1080 ProRes 422 HQ
clip (10 s at 25 fps, 24-bit PCM audio, a timecode, BT.709 tags, made once
by ffmpeg from its test source). Each round runs, one after the other:

  ashgrade render in.mov out.mov            the look, the same codec, profile and tags, audio copied
  ffmpeg -c:v prores_ks -profile:v 3 ...    the same re-encode with no look at all: the encoder's floor
  ffmpeg ... frei0r ...                     the best all-ffmpeg route that keeps the same things: the
                                            look as the frei0r filter in its four-filter chain (accurate
                                            BT.709 conversion to RGB and back, the tags set again)

and takes the ratios of the wall times within the round; the figures
printed are medians over the rounds. The peak resident memory of each
ashgrade run is printed too (it is bounded by a few frames, not the clip).
The ffmpeg route and ashgrade must give the same pixels; the script checks.

  bench/cli/movie_bench.py [--ashgrade build/linux/cli/ashgrade] [--seconds 10] [--rounds 3]
"""
import argparse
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
        floor = FFMPEG + ["-i", clip, "-map", "0:v", "-map", "0:a", "-c:v", "prores_ks", "-profile:v", "3",
                          "-c:a", "copy", os.path.join(d, "floor.mov")]
        chain = (f"scale=in_color_matrix=bt709:in_range=tv:{ACCURATE},format=rgba,"
                 "frei0r=filter_name=velmora_ashgrade:filter_params=0.375,"
                 f"scale=out_color_matrix=bt709:out_range=tv:{ACCURATE},format=yuv422p10le,{TAGS}")
        frei0r = FFMPEG + ["-i", clip, "-map", "0:v", "-map", "0:a", "-vf", chain, "-c:v", "prores_ks",
                           "-profile:v", "3", "-c:a", "copy", os.path.join(d, "frei0r.mov")]
        env = dict(os.environ, FREI0R_PATH=args.frei0r)
        to_floor, to_frei0r, cpu_floor, cpu_frei0r, seconds, peaks = [], [], [], [], [], []
        for r in range(args.rounds):
            t_ours, c_ours, peak = timed(ours)
            t_floor, c_floor, _ = timed(floor)
            t_frei0r, c_frei0r, _ = timed(frei0r, env)
            seconds.append(t_ours)
            peaks.append(peak)
            to_floor.append(t_ours / t_floor)
            to_frei0r.append(t_ours / t_frei0r)
            cpu_floor.append(c_ours / c_floor)
            cpu_frei0r.append(c_ours / c_frei0r)
            print(f"round {r + 1}: ashgrade {t_ours:.2f} s ({c_ours:.1f} s CPU), ffmpeg re-encode {t_floor:.2f} s "
                  f"({c_floor:.1f} s CPU), frei0r route {t_frei0r:.2f} s ({c_frei0r:.1f} s CPU)", file=sys.stderr)
        same = frames_md5(os.path.join(d, "ours.mov")) == frames_md5(os.path.join(d, "frei0r.mov"))
        print(f"ashgrade render, {args.seconds} s of 1080p ProRes 422 HQ: median {statistics.median(seconds):.2f} s, "
              f"peak memory {peaks[0]:.0f} MiB")
        print(f"  ÷ ffmpeg's plain ProRes re-encode: median {statistics.median(to_floor):.3f} "
              f"(range {min(to_floor):.3f} to {max(to_floor):.3f})")
        print(f"  ÷ the frei0r route: median {statistics.median(to_frei0r):.3f} "
              f"(range {min(to_frei0r):.3f} to {max(to_frei0r):.3f})")
        print(f"  CPU time ÷ the re-encode's: median {statistics.median(cpu_floor):.3f}; ÷ the frei0r route's: "
              f"median {statistics.median(cpu_frei0r):.3f}")
        print(f"  the same pixels as the frei0r route: {'yes' if same else 'NO'}")
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
