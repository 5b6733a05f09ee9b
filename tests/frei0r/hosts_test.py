#!/usr/bin/env python3
"""The frei0r filter inside the real hosts: ffmpeg's frei0r filter, MLT's
melt and GStreamer's frei0r element, each found through FREI0R_PATH, give
the same bytes as `ashgrade render` of the same frames through the module.

  hosts_test.py --filter-dir DIR --name velmora_ashgrade --ashgrade EXE
                --module MODULE --photo PNG --png-to-argb SCRIPT --work DIR
                [unittest options]

Every picture is compared decoded, pixel for pixel with its alpha; an exit
status is never taken for a result (melt, for one, skips a filter it cannot
load and writes the unfiltered picture).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest

ARGS = None
ENV = None


def run(cmd, **kwargs):
    """Runs a command; fails the test with its output if it fails."""
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, **kwargs)
    if r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')[-2000:]}")
    return r


def ffmpeg(*args):
    return run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args])


def work(name):
    return os.path.join(ARGS.work, name)


def decode(png):
    """(width, height, ARGB bytes) of an 8-bit RGB or RGBA PNG, read without ffmpeg."""
    out = png + ".argb"
    run([sys.executable, ARGS.png_to_argb, png, out])
    with open(out, "rb") as f:
        data = f.read()
    w, h = struct.unpack_from("<II", data)
    return w, h, data[8:]


def rgba_to_argb(data):
    out = bytearray(len(data))
    out[0::4], out[1::4], out[2::4], out[3::4] = data[3::4], data[0::4], data[1::4], data[2::4]
    return bytes(out)


def slider(amount):
    """The slider's value for a parameter value: 0 to 1 over -100 to 100."""
    return -100 + 200 * amount


class Pictures(unittest.TestCase):
    def assertSamePixels(self, want, got, width):
        """ARGB bytes equal; otherwise how many pixels differ, and where first."""
        self.assertEqual(len(want), len(got), "the pictures differ in size")
        if want == got:
            return
        bad = [i // 4 for i in range(0, len(want), 4) if want[i:i + 4] != got[i:i + 4]]
        i = bad[0]
        self.fail(f"{len(bad)} of {len(want) // 4} pixels differ, the first at ({i % width}, {i // width}): "
                  f"want {want[4 * i:4 * i + 4].hex()}, got {got[4 * i:4 * i + 4].hex()}")

    def reference(self, png, amount, name):
        """ashgrade's render of a picture, decoded."""
        out = work(name + ".ashgrade.png")
        run([ARGS.ashgrade, "render", png, out, "--saturation", repr(slider(amount)), "--module", ARGS.module,
             "--quiet"])
        return decode(out)

    def assertRendersLikeTheTool(self, png, amount, made, name):
        w, h, want = self.reference(png, amount, name)
        gw, gh, got = decode(made)
        self.assertEqual((gw, gh), (w, h))
        self.assertSamePixels(want, got, w)


def photo_cropped(width, height, name, x=0, y=0):
    """A part of the photograph as a PNG of its own, made once."""
    out = work(name + ".png")
    if not os.path.exists(out):
        ffmpeg("-i", ARGS.photo, "-vf", f"crop={width}:{height}:{x}:{y}", out)
    return out


# A clip whose amount changes and comes back: frames of 1024 x 512 (the look
# table takes them once the amount has held for two frames and the frames
# hold enough pixels), noise and few-colour frames in turn.
CLIP_W, CLIP_H, CLIP_FRAMES = 1024, 512, 30
CLIP_AMOUNTS = [0.375] * 12 + [0.8] * 6 + [0.375] * 12
TABLE_SAID = ": the module's look as a table"


def changing_clip(opaque):
    """The clip's RGBA bytes, made once per kind."""
    path = work("changing.opaque.rgba" if opaque else "changing.rgba")
    if not os.path.exists(path):
        rng = random.Random(31)
        frames = []
        for n in range(CLIP_FRAMES):
            if n % 3 == 2:
                words = [rng.randbytes(4) for _ in range(2500)]
                frame = bytearray(b"".join(rng.choices(words, k=CLIP_W * CLIP_H)))
            else:
                frame = bytearray(rng.randbytes(CLIP_W * CLIP_H * 4))
            if opaque:
                frame[3::4] = b"\xff" * (CLIP_W * CLIP_H)
            frames.append(bytes(frame))
        with open(path, "wb") as f:
            f.write(b"".join(frames))
    return path


class ChangingAmount(Pictures):
    def assertFramesLikeTheTool(self, src, out):
        """Each frame as `ashgrade --direct` renders it at that frame's amount."""
        size = CLIP_W * CLIP_H * 4
        with open(src, "rb") as f:
            clip = rgba_to_argb(f.read())
        with open(out, "rb") as f:
            got = rgba_to_argb(f.read())
        self.assertEqual(len(got), len(clip))
        want = {}
        for amount in sorted(set(CLIP_AMOUNTS)):
            want[amount] = run([ARGS.ashgrade, "render", "-", "-", "--raw", f"{CLIP_W}x{CLIP_H}", "--direct",
                                "--saturation", repr(slider(amount)), "--module", ARGS.module, "--quiet"],
                               input=clip).stdout
        for n, amount in enumerate(CLIP_AMOUNTS):
            with self.subTest(frame=n, amount=amount):
                self.assertSamePixels(want[amount][n * size:(n + 1) * size], got[n * size:(n + 1) * size], CLIP_W)

    def test_ffmpeg(self):
        # One instance; the amount sent to it between frames 11 and 12 and
        # between 17 and 18 (25 frames a second).
        src, out = changing_clip(False), work("changing.ffmpeg.rgba")
        commands = "0.46 frei0r filter_params 0.8;0.70 frei0r filter_params 0.375"
        r = ffmpeg("-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{CLIP_W}x{CLIP_H}", "-r", "25", "-i", src,
                   "-vf", f"sendcmd=c='{commands}',frei0r=filter_name={ARGS.name}:filter_params=0.375",
                   "-f", "rawvideo", "-pix_fmt", "rgba", out)
        self.assertIn(TABLE_SAID, r.stderr.decode())
        self.assertFramesLikeTheTool(src, out)

    def test_melt_on_two_threads(self):
        # Keyframes that hold, on two workers: melt makes an instance per
        # worker, each taking every other frame, the two sharing a table.
        src, out = changing_clip(True), work("changing.melt.rgba")
        video = work("changing.mkv")
        if not os.path.exists(video):
            ffmpeg("-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{CLIP_W}x{CLIP_H}", "-r", "25", "-i", src,
                   "-c:v", "png", video)
        profile = out + ".profile"
        with open(profile, "w") as f:
            f.write(f"description=clip\nframe_rate_num=25\nframe_rate_den=1\nwidth={CLIP_W}\nheight={CLIP_H}\n"
                    f"progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num={CLIP_W}\n"
                    f"display_aspect_den={CLIP_H}\ncolorspace=709\n")
        r = run(["melt", "-quiet", "-profile", profile, video, "-filter", f"frei0r.{ARGS.name}",
                 "0=0|=0.375;12|=0.8;18|=0.375", "-consumer", f"avformat:{out}", "f=rawvideo", "vcodec=rawvideo",
                 "pix_fmt=rgba", "real_time=-2"])
        self.assertIn(TABLE_SAID, r.stderr.decode())
        self.assertFramesLikeTheTool(src, out)


def sized_frames(stem):
    """Frames 1 to 4 named STEM.size.N.png, two of 64x48, then two of 32x24
    (widths that ffmpeg hands over packed), each a different part of the
    photograph; (path, width, height) of each."""
    frames = []
    for i, (w, h) in enumerate(((64, 48), (64, 48), (32, 24), (32, 24)), 1):
        part = photo_cropped(w, h, f"part{i}", 100 * i, 60 * i)
        shutil.copyfile(part, work(f"{stem}.size.{i}.png"))
        frames.append((part, w, h))
    return frames

class Ffmpeg(Pictures):
    def frei0r(self, amount):
        return f"frei0r=filter_name={ARGS.name}:filter_params={amount!r}"

    def test_photograph_at_three_amounts(self):
        # ffmpeg 5.1 hands the filter rows padded to a multiple of 64 bytes:
        # through it, a width that is a multiple of 16 pixels.
        photo = photo_cropped(592, 400, "photo592")
        for amount in (0.375, 0.0, 0.875):
            with self.subTest(amount=amount):
                out = work(f"ffmpeg.{amount}.png")
                ffmpeg("-i", photo, "-vf", self.frei0r(amount), "-pix_fmt", "rgba", out)
                self.assertRendersLikeTheTool(photo, amount, out, f"photo592.{amount}")

    def test_any_width_padded_to_sixteen_and_cropped_back(self):
        # The README's way round the padded rows, on the whole 600-pixel-wide
        # photograph.
        out = work("ffmpeg.padded.png")
        ffmpeg("-i", ARGS.photo, "-vf", f"pad=ceil(iw/16)*16:ih,{self.frei0r(0.375)},crop=600:400:0:0",
               "-pix_fmt", "rgba", out)
        self.assertRendersLikeTheTool(ARGS.photo, 0.375, out, "photo.padded")

    def test_clip_of_several_frames_keeps_alpha(self):
        # Six frames of 64x48 with every alpha value among their pixels,
        # through ffmpeg's filter and through ashgrade's raw stream.
        w, h, frames, amount = 64, 48, 6, 0.6
        rng = random.Random(20)
        clip = bytes(rng.getrandbits(8) for _ in range(w * h * 4 * frames))
        src, out = work("clip.rgba"), work("clip.ffmpeg.rgba")
        with open(src, "wb") as f:
            f.write(clip)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{w}x{h}", "-r", "25", "-i", src,
               "-vf", self.frei0r(amount), "-f", "rawvideo", "-pix_fmt", "rgba", out)
        with open(out, "rb") as f:
            got = rgba_to_argb(f.read())
        want = run([ARGS.ashgrade, "render", "-", "-", "--raw", f"{w}x{h}", "--saturation", repr(slider(amount)),
                    "--module", ARGS.module, "--quiet"], input=rgba_to_argb(clip)).stdout
        self.assertEqual(len(got), len(clip))
        self.assertEqual(got[0::4], clip[3::4], "alpha changed")
        self.assertSamePixels(want, got, w)

    def test_filter_params_set_either_parameter(self):
        # ffmpeg gives the parameters in filter_params their values in
        # order; the second, the Saturation over 100, counts where it is
        # given a value of its own (not its default).
        photo = photo_cropped(64, 48, "photo64")
        for params, amount in (("0.75", 0.75), ("0.375|0.5", 0.75), ("0.75|-0.5", 0.25), ("0.75|-0.25", 0.75),
                               ("0.5|-0.29", 0.355)):
            with self.subTest(filter_params=params):
                out = work(f"ffmpeg.params.{params}.png")
                ffmpeg("-i", photo, "-vf", f"frei0r=filter_name={ARGS.name}:filter_params='{params}'", "-pix_fmt",
                       "rgba", out)
                self.assertRendersLikeTheTool(photo, amount, out, f"photo64.{params}")

    def test_a_new_input_size_gets_a_new_instance(self):
        # Where the decoded input changes size, ffmpeg builds its filters
        # again, the frei0r filter with a new instance of the new size (a
        # filter that changes the size in front of it, scale's eval=frame,
        # is not seen: the README says so). The small frames are padded
        # back to the first size, as ffmpeg would scale them for the
        # encoder.
        frames = sized_frames("ffmpeg")
        ffmpeg("-i", work("ffmpeg.size.%d.png"), "-vf", f"{self.frei0r(0.375)},pad=64:48:0:0", "-pix_fmt", "rgba",
               work("ffmpeg.size.out.%d.png"))
        for i, (png, w, h) in enumerate(frames, 1):
            with self.subTest(frame=i):
                _, _, want = self.reference(png, 0.375, f"ffmpeg.size.{i}")
                gw, gh, got = decode(work(f"ffmpeg.size.out.{i}.png"))
                self.assertEqual((gw, gh), (64, 48))
                self.assertSamePixels(want, b"".join(got[y * gw * 4:(y * gw + w) * 4] for y in range(h)), w)


class Melt(Pictures):
    def setUp(self):
        # melt writes the unfiltered picture when it cannot load a filter:
        # it must know this one first.
        query = run(["melt", "-query", f"filter=frei0r.{ARGS.name}"]).stdout.decode()
        self.assertIn(f"identifier: frei0r.{ARGS.name}", query)

    def melt(self, png, width, height, amount, out, param="0"):
        # A profile of the picture's own size, so that nothing is scaled.
        profile = out + ".profile"
        with open(profile, "w") as f:
            f.write(f"description={width}x{height}\nframe_rate_num=25\nframe_rate_den=1\nwidth={width}\n"
                    f"height={height}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                    f"display_aspect_num={width}\ndisplay_aspect_den={height}\ncolorspace=709\n")
        run(["melt", "-quiet", "-profile", profile, png, "out=0", "-filter", f"frei0r.{ARGS.name}", f"{param}={amount}",
             "-consumer", f"avformat:{out}", "vcodec=png", "pix_fmt=rgba"])

    def test_photograph(self):
        for amount in (0.375, 1.0):
            with self.subTest(amount=amount):
                out = work(f"melt.{amount}.png")
                self.melt(ARGS.photo, 600, 400, amount, out)
                self.assertRendersLikeTheTool(ARGS.photo, amount, out, f"photo.{amount}")

    def test_second_parameter_by_name_with_keyframes(self):
        # As a Kdenlive project names it: the Saturation over 100, keyframed
        # in Kdenlive's time format; the first frame is at its first value.
        out = work("melt.centred.png")
        self.melt(ARGS.photo, 600, 400, "00:00:00.000=-0.29;00:00:01.000=1", out, param="Saturation centred")
        self.assertRendersLikeTheTool(ARGS.photo, 0.355, out, "photo.centred")

    def test_odd_size(self):
        odd = photo_cropped(37, 23, "odd", 300, 150)
        out = work("melt.odd.png")
        self.melt(odd, 37, 23, 0.0, out)
        self.assertRendersLikeTheTool(odd, 0.0, out, "odd.0.0")


class GStreamer(Pictures):
    def setUp(self):
        # The element the frei0r plug-in registers for the filter, named
        # after its name: "Velmora Ashgrade" becomes ...-velmora-ashgrade.
        self.element = "frei0r-filter-" + ARGS.title.lower().replace(" ", "-")
        listing = run(["gst-inspect-1.0", "frei0r"]).stdout.decode()
        self.assertIn(self.element + ":", listing)

    def gst(self, png, amount, out, prop="saturation"):
        run(["gst-launch-1.0", "-q", "filesrc", f"location={png}", "!", "pngdec", "!", "videoconvert", "!",
             self.element, f"{prop}={amount!r}", "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!",
             "pngenc", "!", "filesink", f"location={out}"])

    def test_photograph(self):
        out = work("gst.png")
        self.gst(ARGS.photo, 0.375, out)
        self.assertRendersLikeTheTool(ARGS.photo, 0.375, out, "photo.0.375")

    def test_odd_size(self):
        odd = photo_cropped(37, 23, "odd", 300, 150)
        out = work("gst.odd.png")
        self.gst(odd, 0.875, out)
        self.assertRendersLikeTheTool(odd, 0.875, out, "odd.0.875")

    def test_second_parameter(self):
        # GStreamer gives every frei0r number a range of 0 to 1, so only the
        # Saturation's 0 to 100 through the second; and it gives every
        # parameter its value when it constructs the filter, which keeps
        # the first's (the odd size above) where only the first was set.
        odd = photo_cropped(37, 23, "odd", 300, 150)
        out = work("gst.centred.png")
        self.gst(odd, 0.5, out, prop="saturation-centred")
        self.assertRendersLikeTheTool(odd, 0.75, out, "odd.0.75")

    def test_a_new_size_gets_a_new_instance(self):
        # A stream whose pictures change size: GStreamer negotiates the new
        # size and constructs the filter anew for it.
        frames = sized_frames("gst")
        run(["gst-launch-1.0", "-q", "multifilesrc", f"location={work('gst.size.%d.png')}", "start-index=1",
             "stop-index=4", "caps=image/png,framerate=1/1", "!", "pngdec", "!", "videoconvert", "!", self.element,
             "saturation=0.375", "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!", "pngenc", "!",
             "multifilesink", f"location={work('gst.size.out.%d.png')}", "index=1"])
        for i, (png, w, h) in enumerate(frames, 1):
            with self.subTest(frame=i):
                self.assertRendersLikeTheTool(png, 0.375, work(f"gst.size.out.{i}.png"), f"gst.size.{i}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("filter-dir", "name", "title", "ashgrade", "module", "photo", "png-to-argb", "work"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    # Only the build's filters, and a GStreamer registry of the test's own, so
    # that no cached list of elements from another run stands in for this one.
    ENV = dict(os.environ, FREI0R_PATH=ARGS.filter_dir, GST_REGISTRY=work("gst-registry.bin"),
               VELMORA_ASHGRADE_STATS="1")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
