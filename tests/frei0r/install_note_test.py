#!/usr/bin/env python3
"""The ffmpeg line of the filter's INSTALL.txt, run as written (the picture's
size put in for W:H, a still for the movie), gives the bytes of `ashgrade
render` at a width that is not a multiple of 16 (1998x1080, DCI flat), where
the plain line loses the bottom rows; so does the README's padded line on
the photograph it names.

  install_note_test.py --note INSTALL.txt --readme README.md --filter-dir DIR
                       --ashgrade EXE --module MODULE --photo PNG --work DIR
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

ARGS = None


def run(cmd):
    env = dict(os.environ, FREI0R_PATH=ARGS.filter_dir)
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')[-2000:]}")
    return r.stdout


def ffmpeg(*args):
    return run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args])


def rgba(png):
    return ffmpeg("-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-")


def work(name):
    return os.path.join(ARGS.work, name)


def ffmpeg_line(path, pattern):
    with open(path) as f:
        for line in f:
            if re.search(pattern, line):
                return shlex.split(line.strip())
    raise AssertionError(f"{path}: no line matching {pattern}")


class Lines(unittest.TestCase):
    def assertLineExact(self, words, picture, out):
        self.assertEqual(words[0], "ffmpeg")
        run([words[0], "-nostdin", "-loglevel", "error", "-y"] + words[1:])
        want = work(os.path.basename(out) + ".ashgrade.png")
        run([ARGS.ashgrade, "render", picture, want, "--module", ARGS.module, "--quiet"])
        got, expected = rgba(out), rgba(want)
        self.assertEqual(len(got), len(expected))
        differing = 0 if got == expected else sum(1 for i in range(0, len(got), 4)
                                                   if got[i:i + 3] != expected[i:i + 3])
        self.assertEqual(differing, 0, f"{differing} pixels differ from ashgrade render")

    def test_install_note(self):
        line = ffmpeg_line(ARGS.note, r"^\s*ffmpeg -i in\.mov")
        for w, h in ((1998, 1080),):
            with self.subTest(size=f"{w}x{h}"):
                picture = work(f"in.{w}.png")
                ffmpeg("-i", ARGS.photo, "-vf", f"scale={w}:{h}", "-pix_fmt", "rgb24", picture)
                out = work(f"out.{w}.png")
                words = [{"in.mov": picture, "out.mov": out}.get(x, x).replace("W:H", f"{w}:{h}") for x in line]
                self.assertLineExact(words + ["-pix_fmt", "rgba"], picture, out)

    def test_readme_padded_line(self):
        line = ffmpeg_line(ARGS.readme, r"^ffmpeg -i in\.png -vf \"pad=")
        out = work("readme.png")
        words = [{"in.png": ARGS.photo, "out.png": out}.get(x, x) for x in line]
        self.assertLineExact(words + ["-pix_fmt", "rgba"], ARGS.photo, out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("note", "readme", "filter-dir", "ashgrade", "module", "photo", "work"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest)
