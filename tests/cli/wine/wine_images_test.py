"""ashgrade.exe's image files under wine, read back with OpenImageIO.

  wine_images_test.py PART --run WINE_RUN BUILD --exe ASHGRADE_EXE --work DIR
                      [--linux ASHGRADE] [--archive ZIP] [--photo PNG]

PART "files": what the Windows build refuses (EXR, DPX) and says, its help,
and its archive unpacked and run. PART "linux": the Windows tool against the
Linux tool (--linux, the linux preset's build; the test is skipped, status
77, where it is not built), on the same inputs made here: the pixels of a
lossless output the same byte for byte where both builds' decoders give the
same pixels (PNG, TIFF, BMP at 8 and 16 bits), and the samples the same at
the depth both write (a 16-bit input's 16 bits kept in PNG and TIFF); for
JPEG, whose decoders and encoders differ, no further from the Linux render
than the codec alone loses.

Wine's PNG encoder writes 16-bit samples with their bytes swapped (Windows
writes them right), so 16-bit outputs are tested here through TIFF.
"""
import argparse
import os
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib

import numpy as np
import OpenImageIO as oiio

ARGS = None


def tool(args, cwd=None):
    """Runs ashgrade.exe under wine; (status, standard error)."""
    r = subprocess.run(ARGS.run + [ARGS.exe] + args, cwd=cwd or ARGS.work, capture_output=True, text=True,
                       errors="replace")
    return r.returncode, r.stderr


def linux(args):
    r = subprocess.run([ARGS.linux] + args, cwd=ARGS.work, capture_output=True, text=True, errors="replace")
    return r.returncode, r.stderr


def path(name):
    return os.path.join(ARGS.work, name)


def write(name, pixels, fmt, **attributes):
    out = oiio.ImageOutput.create(path(name))
    spec = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], pixels.shape[2], fmt)
    for k, v in attributes.items():
        spec.attribute(k, v)
    assert out.open(path(name), spec), oiio.geterror()
    assert out.write_image(pixels), out.geterror()
    out.close()


def open_stored(name):
    """An image file opened to give its stored values, as the tools take them."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    return oiio.ImageInput.open(path(name), config)


def read(name):
    """(channels, 8-bit pixels as int) of an image file."""
    inp = open_stored(name)
    assert inp, oiio.geterror()
    pixels = inp.read_image("uint8").astype(int)
    channels = inp.spec().nchannels
    inp.close()
    return channels, pixels


def read_stored(name):
    """(sample type, samples) of an image file at the depth it stores."""
    inp = open_stored(name)
    assert inp, oiio.geterror()
    fmt = str(inp.spec().format)
    pixels = inp.read_image(fmt)
    inp.close()
    return fmt, pixels


def noise(h, w, c, dtype, seed):
    top = 256 if dtype == np.uint8 else 65536
    return np.random.default_rng(seed).integers(0, top, (h, w, c), dtype=dtype)


def packed_png(name, transparent=False, grey=False):
    """A PNG of 4-bit palette indices or grey levels, written here (the
    libraries write neither)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    w, h = 13, 7
    rows = b"".join(b"\0" + bytes(((x + y) % 16) << 4 | ((x + y + 1) % 16) for x in range((w + 1) // 2))
                    for y in range(h))
    palette = bytes(np.random.default_rng(8).integers(0, 256, 48, dtype=np.uint8))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 4, 0 if grey else 3, 0, 0, 0))
    if not grey:
        png += chunk(b"PLTE", palette) + (chunk(b"tRNS", bytes(range(0, 256, 16))) if transparent else b"")
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(png)


def make_inputs():
    packed_png("palette.png")
    packed_png("palette-alpha.png", transparent=True)
    packed_png("grey4.png", grey=True)
    write("rgba8.png", noise(37, 61, 4, np.uint8, 1), "uint8")
    write("rgba16.png", noise(23, 31, 4, np.uint16, 2), "uint16")
    write("rgb16.tif", noise(29, 19, 3, np.uint16, 3), "uint16")
    write("grey.png", noise(17, 13, 1, np.uint8, 4), "uint8")
    write("grey16.tif", noise(11, 9, 1, np.uint16, 5), "uint16")
    write("rgba.bmp", noise(15, 21, 4, np.uint8, 6), "uint8")
    write("rgb.tif", noise(16, 16, 3, np.uint8, 7), "uint8")
    for f in (1, 2, 3):
        write(f"seq.{f:04d}.png", noise(12, 20, 3, np.uint8, 10 + f), "uint8")
    photo = oiio.ImageBuf(ARGS.photo)
    assert photo.write(path("photo.png")) and photo.write(path("photo.jpg")), oiio.geterror()
    write("float.exr", np.zeros((4, 4, 3), np.float32), "half")
    with open(path("float.exr"), "rb") as f, open(path("exr-named.png"), "wb") as g:
        g.write(f.read())
    with open(path("plate.dpx"), "wb") as f:
        f.write(b"SDPX" + bytes(2044))


class Files(unittest.TestCase):
    def test_other_builds_formats_are_refused_by_name(self):
        cases = [
            ("EXR input", ["render", "float.exr", "out.png"], "float.exr: EXR files are not read or written"),
            ("DPX input", ["render", "plate.dpx", "out.png"], "plate.dpx: DPX files are not read or written"),
            ("EXR output", ["render", "rgba8.png", "out.exr"], "out.exr: EXR files are not read or written"),
            ("DPX sequence", ["render", "seq.%04d.png", "o.%04d.dpx"], "o.0001.dpx: DPX files are not read"),
            ("EXR named as PNG", ["render", "exr-named.png", "x.png"], "exr-named.png: EXR files are not read"),
            ("unknown extension", ["render", "rgba8.png", "out.xyz"], "writes PNG, JPEG, TIFF and BMP"),
            ("JPEG Hald image", ["lut", "h.jpg", "--hald", "4"], "the jpeg format would change the colours"),
            ("--depth uint16 into BMP", ["render", "rgba8.png", "d.bmp", "--depth", "uint16"],
             "d.bmp: --depth uint16: the Windows build writes the bmp format in uint8"),
            ("a depth of the Linux tool's", ["render", "rgba8.png", "d.tif", "--depth", "half"], "--depth: half"),
        ]
        for what, args, said in cases:
            with self.subTest(what):
                status, err = tool(args)
                self.assertEqual(status, 2, err)
                self.assertIn(said, err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_files_that_are_no_images_are_named_with_the_reason(self):
        with open(path("rgba8.png"), "rb") as f, open(path("truncated.png"), "wb") as g:
            g.write(f.read()[:300])
        open(path("empty.png"), "wb").close()
        os.makedirs(path("folder.png"), exist_ok=True)
        with open(path("text.png"), "w") as f:
            f.write("hello\n")
        cases = [
            ("truncated.png", "truncated.png: not an image file, or a corrupt one: unknown image format"),
            ("empty.png", "empty.png: empty file, not an image"),
            ("folder.png", "folder.png: is a folder, not an image file"),
            ("text.png", "text.png: not an image file of any format this build reads (PNG, JPEG, TIFF and BMP"),
            ("missing.png", "missing.png: no such file"),
        ]
        for name, said in cases:
            with self.subTest(name):
                status, err = tool(["render", name, "out.png"])
                self.assertEqual(status, 1, err)
                self.assertTrue(err.startswith(f"ashgrade: {said}"), err)
                self.assertFalse(os.path.exists(path("out.png")))

    def test_pages_and_devices(self):
        # The first page of a TIFF of three, with a notice; a device output
        # without an extension in the input's format.
        out = oiio.ImageOutput.create(path("pages.tif"))
        spec = oiio.ImageSpec(8, 6, 3, "uint8")
        out.open(path("pages.tif"), [spec, spec, spec])
        for page in range(3):
            if page:
                out.open(path("pages.tif"), spec, "AppendSubimage")
            out.write_image(np.full((6, 8, 3), page * 40, np.uint8))
        out.close()
        status, err = tool(["render", "pages.tif", "first.png", "-v"])
        self.assertEqual(status, 0, err)
        self.assertIn("pages.tif: holds 3 images (pages or frames); only the first is rendered", err)
        status, err = tool(["render", "rgba8.png", "NUL", "-q"])
        self.assertEqual((status, err), (0, ""))

    def test_standard_output_gets_the_bytes_of_a_file(self):
        # Standard output starts in text mode on Windows: nothing written
        # there may have its newlines turned into CR LF.
        for what, to_file, to_stdout in (("Hald image", ["lut", "hald.png", "--hald", "4"], ["lut", "-", "--hald", "4"]),
                                         ("cube", ["lut", "look.cube", "--size", "5"], ["lut", "-", "--size", "5"])):
            with self.subTest(what):
                status, err = tool(to_file + ["-q"])
                self.assertEqual(status, 0, err)
                r = subprocess.run(ARGS.run + [ARGS.exe] + to_stdout + ["-q"], cwd=ARGS.work, capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(path(to_file[1]), "rb") as f:
                    self.assertEqual(r.stdout, f.read())

    def test_help_lists_only_what_this_build_does(self):
        for args in (["--help"], ["render", "--help"], ["sweep", "--help"], ["lut", "--help"]):
            with self.subTest(" ".join(args)):
                status, _ = tool(args)
                self.assertEqual(status, 0)
                out = subprocess.run(ARGS.run + [ARGS.exe] + args, cwd=ARGS.work, capture_output=True,
                                     text=True).stdout
                for absent in (".exr", "EXR", "--channels", "--output-colorspace", "--input-colorspace",
                               "--colorconfig", "--compression", "--png-compression", "uint10", "half"):
                    self.assertNotIn(absent, out)
        out = subprocess.run(ARGS.run + [ARGS.exe, "--help"], capture_output=True, text=True).stdout
        for command in ("render", "sweep", "lut", "chroma-smooth"):
            self.assertIn(f"\n  {command} ", out)

    def test_images_equal_the_raw_stream_render(self):
        # The reference made here, without the Linux tool: the input's
        # samples, 16-bit ones rounded to 8 bits in the plain formulation,
        # rendered by the same tool as a raw ARGB stream (whose bytes the
        # wine suite proves against the look's own formulation).
        def argb(name):
            inp = open_stored(name)
            raw = inp.read_image(inp.spec().format)
            inp.close()
            if raw.dtype == np.uint16:
                raw = (raw.astype(np.uint32) * 255 + 32767) // 65535
            raw = raw.astype(np.uint8)
            c = raw.shape[2]
            rgb = np.repeat(raw[..., :1], 3, axis=2) if c <= 2 else raw[..., :3]
            alpha = raw[..., c - 1:] if c in (2, 4) else np.full(raw.shape[:2] + (1,), 255, np.uint8)
            return np.concatenate([alpha, rgb], axis=2)

        cases = [("rgba8.png", "out-rgba8.png", "-40"), ("rgb16.tif", "out-rgb16.tif", "-25"),
                 ("grey16.tif", "out-grey16.tif", "0"), ("seq.%04d.png", "out-seq.%04d.png", "100")]
        for name, out, amount in cases:
            with self.subTest(name):
                frames = [name % f for f in (1, 2, 3)] if "%" in name else [name]
                status, err = tool(["render", name, out, "-s", amount, "-q"])
                self.assertEqual(status, 0, err)
                for frame in frames:
                    source = argb(frame)
                    h, w = source.shape[:2]
                    with open(path("ref-in.raw"), "wb") as f:
                        f.write(source.tobytes())
                    status, err = tool(["render", "ref-in.raw", "ref-out.raw", "--raw", f"{w}x{h}", "-s", amount,
                                        "-q"])
                    self.assertEqual(status, 0, err)
                    want = np.fromfile(path("ref-out.raw"), np.uint8).reshape(h, w, 4).astype(int)
                    channels, got = read(out % (int(frame.split(".")[1]),) if "%" in out else out)
                    want = {1: want[..., 1:2], 3: want[..., 1:4],
                            4: np.concatenate([want[..., 1:4], want[..., :1]], axis=2)}[channels]
                    self.assertEqual(int(np.count_nonzero(got != want)), 0, frame)

    def test_names_in_any_script(self):
        # Image files are opened as the tool opens any file: by the UTF-16
        # name its UTF-8 argument stands for.
        name = "長い名前の映像 ½"
        with open(path("rgba8.png"), "rb") as f, open(path(name + ".png"), "wb") as g:
            g.write(f.read())
        for args in (["render", name + ".png", name + " out.png"], ["render", "rgba8.png", "ascii.png"]):
            status, err = tool(args + ["-q"])
            self.assertEqual(status, 0, err)
        self.assertTrue(np.array_equal(read(name + " out.png")[1], read("ascii.png")[1]))

    def test_archive_holds_a_tree_that_runs(self):
        folder = os.path.basename(ARGS.archive)[:-len(".zip")]
        with zipfile.ZipFile(ARGS.archive) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(names, sorted(f"{folder}/{n}" for n in (
                "bin/ashgrade.exe", "lib/ashgrade/modules/ZYR_Velmora_Ashgrade.aex", "share/doc/ashgrade/README.md",
                "share/doc/ashgrade/LICENSE.txt", "share/doc/ashgrade/THIRD-PARTY-NOTICES.txt")))
            with open(ARGS.exe, "rb") as f:
                self.assertEqual(z.read(f"{folder}/bin/ashgrade.exe"), f.read())
            notices = z.read(f"{folder}/share/doc/ashgrade/THIRD-PARTY-NOTICES.txt").decode()
            self.assertIn("It covers ashgrade.exe, ZYR_Velmora_Ashgrade.aex.", notices)
            self.assertTrue(z.read(f"{folder}/share/doc/ashgrade/LICENSE.txt").startswith(b"MIT License"))
            unpacked = path("unpacked")
            z.extractall(unpacked)
        # The tool finds the module beside it in the tree, wherever the tree is.
        exe = os.path.join(unpacked, folder, "bin", "ashgrade.exe")
        r = subprocess.run(ARGS.run + [exe, "render", "rgba8.png", "tree.png", "-q"], cwd=ARGS.work,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = subprocess.run(ARGS.run + [ARGS.exe, "render", "rgba8.png", "built.png", "-q"], cwd=ARGS.work,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(np.array_equal(read("tree.png")[1], read("built.png")[1]))


    def test_sixteen_bits_are_the_8_bit_result_times_257(self):
        # The depth kept, through TIFF (wine's PNG encoder swaps 16-bit
        # samples' bytes): --depth uint8 gives the result itself.
        status, err = tool(["render", "rgb16.tif", "deep.tif", "-s", "30", "-q"])
        self.assertEqual(status, 0, err)
        status, err = tool(["render", "rgb16.tif", "flat.tif", "-s", "30", "--depth", "uint8", "-q"])
        self.assertEqual(status, 0, err)
        fmt, deep = read_stored("deep.tif")
        self.assertEqual((fmt, read_stored("flat.tif")[0]), ("uint16", "uint8"))
        self.assertTrue(np.array_equal(deep, read_stored("flat.tif")[1].astype(np.uint16) * 257))


# Outputs that wine's encoders write in 8 bits where Windows' keep 16 (its
# TIFF encoder has no 16-bit grey; the tool says so and writes the 8-bit
# result): compared with the Linux tool's as 8-bit samples x 257.
WINE_8_BIT = {"grey16.tif"}


class AgainstLinux(unittest.TestCase):
    def both(self, args, outputs):
        """Runs both tools, the outputs' names given a prefix of each."""
        for prefix, run in (("win-", tool), ("linux-", linux)):
            status, err = run([a.replace("OUT", prefix) for a in args] + ["-q"])
            self.assertEqual(status, 0, f"{prefix}: {err}")
        return [(read("win-" + o), read("linux-" + o)) for o in outputs]

    def test_lossless_outputs_equal_the_linux_tools(self):
        # (what, arguments, outputs, channels the Windows build writes where they differ)
        cases = [
            ("8-bit RGBA PNG", ["render", "rgba8.png", "OUTrgba8.png", "-s", "40"], ["rgba8.png"], None),
            # 16-bit outputs through TIFF: wine's PNG encoder swaps the
            # bytes of 16-bit samples (a 16-bit PNG in is read as it is)
            ("16-bit RGBA PNG", ["render", "rgba16.png", "OUTrgba16.tif"], ["rgba16.tif"], None),
            ("16-bit TIFF", ["render", "rgb16.tif", "OUTrgb16.tif", "-s", "-100"], ["rgb16.tif"], None),
            ("16-bit grey TIFF", ["render", "grey16.tif", "OUTgrey16.tif"], ["grey16.tif"], None),
            ("16-bit in, --depth uint8", ["render", "rgb16.tif", "OUTrgb16-8.tif", "--depth", "uint8"],
             ["rgb16-8.tif"], None),
            ("8-bit in, --depth uint16", ["render", "rgba8.png", "OUTrgba8-16.tif", "--depth", "uint16"],
             ["rgba8-16.tif"], None),
            ("grey PNG", ["render", "grey.png", "OUTgrey.png", "-s", "75"], ["grey.png"], None),
            ("palette PNG", ["render", "palette.png", "OUTpalette.png"], ["palette.png"], None),
            ("palette PNG with alpha", ["render", "palette-alpha.png", "OUTpalette-a.png"], ["palette-a.png"], None),
            ("4-bit grey PNG", ["render", "grey4.png", "OUTgrey4.png"], ["grey4.png"], None),
            ("8-bit TIFF out", ["render", "rgb.tif", "OUTrgb.tif"], ["rgb.tif"], None),
            # a 32-bit BMP of the plain header: its fourth byte is alpha to
            # OpenImageIO, unused to Windows' decoder (colour compared)
            ("32-bit BMP in", ["render", "rgba.bmp", "OUTbmp.png"], ["bmp.png"], 3),
            # wine's BMP encoder keeps no alpha (Windows' keeps it): colour compared
            ("BMP out", ["render", "rgba8.png", "OUTrgba8.bmp"], ["rgba8.bmp"], 3),
            ("sequence", ["render", "seq.%04d.png", "OUTseq.####.png", "-s", "10"],
             [f"seq.{f:04d}.png" for f in (1, 2, 3)], None),
            ("chroma-smooth", ["chroma-smooth", "rgba8.png", "OUTsmooth.png", "-r", "3", "-c", "cr"],
             ["smooth.png"], None),
            ("Hald image", ["lut", "OUThald.png", "--hald", "8", "-s", "60"], ["hald.png"], None),
            ("Hald image TIFF", ["lut", "OUThald.tif", "--hald", "4"], ["hald.tif"], None),
        ]
        for what, args, outputs, windows_channels in cases:
            with self.subTest(what):
                for (wc, w), (lc, l) in self.both(args, outputs):
                    self.assertEqual(wc, windows_channels or lc)
                    self.assertEqual(w.shape[:2], l.shape[:2])
                    self.assertEqual(int(np.count_nonzero(w != l[..., :wc])), 0)
                for o in outputs:
                    (wt, w), (lt, l) = read_stored("win-" + o), read_stored("linux-" + o)
                    if o in WINE_8_BIT:
                        self.assertEqual((wt, lt), ("uint8", "uint16"))
                        (wt, w) = lt, w.astype(np.uint16) * 257
                    self.assertEqual(wt, lt, o)
                    self.assertEqual(int(np.count_nonzero(w != l[..., :w.shape[2]])), 0, o)

    def test_jpeg_within_what_the_codec_loses(self):
        # The decoders differ (wine's and OpenImageIO's take other paths
        # through the same library), so each render of the JPEG is measured
        # against the Linux render of the lossless original.
        [((_, win), (_, lin))] = self.both(["render", "photo.jpg", "OUTphoto.png"], ["photo.png"])
        [(_, (_, exact))] = self.both(["render", "photo.png", "OUTexact.png"], ["exact.png"])
        windows_loss = np.abs(win - exact).mean()
        linux_loss = np.abs(lin - exact).mean()
        self.assertLessEqual(windows_loss, 1.25 * linux_loss + 0.25, (windows_loss, linux_loss))
        # Written: the system's encoder under wine takes no quality and writes
        # at libjpeg's default, 75 (Windows takes the tool's 98); measured
        # against a JPEG of the exact render at 75, by OpenImageIO.
        status, err = tool(["render", "photo.png", "win-photo.jpg", "-q"])
        self.assertEqual(status, 0, err)
        write("exact-75.jpg", exact.astype(np.uint8), "uint8", CompressionQuality=75)
        codec_loss = np.abs(read("exact-75.jpg")[1] - exact).mean()
        written_loss = np.abs(read("win-photo.jpg")[1] - exact).mean()
        self.assertLessEqual(written_loss, 1.25 * codec_loss + 0.25, (written_loss, codec_loss))

    def test_sweep_tiles_are_the_linux_renders(self):
        # The labels differ (DejaVu Sans there, the tool's own font here):
        # each tile must be the Linux tool's render at its amount, in the
        # grid, and each label place must carry ink.
        status, err = tool(["sweep", "rgba8.png", "win-sweep.png", "-q"])
        self.assertEqual(status, 0, err)
        _, sheet = read("win-sweep.png")
        tiles = [read("rgba8.png")[1][..., :3]]
        for amount in (-100, -50, -25, 0, 50, 100):
            status, err = linux(["render", "rgba8.png", f"linux-s{amount}.png", "-s", str(amount), "-q"])
            self.assertEqual(status, 0, err)
            tiles.append(read(f"linux-s{amount}.png")[1][..., :3])
        h, w = tiles[0].shape[:2]

        def at(y, x, tile):
            return y + h <= sheet.shape[0] and x + w <= sheet.shape[1] and np.array_equal(
                sheet[y:y + h, x:x + w], tile)

        gap = next((g for g in range(1, 64) if at(g, g, tiles[0])), None)
        self.assertIsNotNone(gap, "the original is not at the sheet's top left")
        row = next((y for y in range(gap + h, sheet.shape[0] - h + 1) if at(y, gap, tiles[4])), None)
        self.assertIsNotNone(row, "no second row")
        for i, tile in enumerate(tiles):
            with self.subTest(tile=i):
                top, left = (gap, row)[i // 4], gap + (i % 4) * (w + gap)
                self.assertTrue(at(top, left, tile))
                label = sheet[top + h:top + h + gap * 2 + 9, left:left + w]
                self.assertTrue((label == 235).all(axis=2).any(), "no label drawn")
                # a label longer than its tile is cut at the tile's edge
                between = sheet[top + h:top + h + gap * 2 + 9, left + w:left + w + gap]
                self.assertFalse((between == 235).all(axis=2).any(), "a label runs past its tile")


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("part", choices=["files", "linux"])
    p.add_argument("--run", nargs=2, required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--linux")
    p.add_argument("--archive")
    p.add_argument("--photo")
    ARGS, rest = p.parse_known_args()
    ARGS.run = list(ARGS.run)
    if ARGS.part == "linux" and not (ARGS.linux and os.access(ARGS.linux, os.X_OK)):
        print(f"skipped: the Linux tool {ARGS.linux} is not built (the linux stage makes it before this one)")
        return 77
    os.makedirs(ARGS.work, exist_ok=True)
    make_inputs()
    suite = unittest.TestLoader().loadTestsFromTestCase(Files if ARGS.part == "files" else AgainstLinux)
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
