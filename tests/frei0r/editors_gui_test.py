#!/usr/bin/env python3
"""Kdenlive and Shotcut themselves, under a private X server, with the
filter, its Kdenlive description and its Shotcut panel taken from the
installed component (cmake --install --component frei0r): each editor finds
the effect by search and adds it at its default, its slider takes a value
as an editor types it, the project it saves holds the filter's value for
it, and that project renders (through
kdenlive_render, and through melt for Shotcut) with the bytes of
`ashgrade render` at that Saturation.

  editors_gui_test.py --cmake CMAKE --build DIR --ashgrade EXE --module MODULE --photo PNG
                      --work DIR [unittest options]

Exits with 77 (skipped), naming what is missing, where Kdenlive, Shotcut,
Xvfb, xdotool or D-Bus's session runner are not installed. The clicks are
at places in a 1600x1000 window with Kdenlive's and Shotcut's first-run
layouts; a screenshot of the screen is kept in the work folder when a step
does not come out.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

ARGS = None
SKIP = 77
PROGRAMS = ("kdenlive", "kdenlive_render", "shotcut", "melt", "ffmpeg", "Xvfb", "xdotool", "dbus-run-session")
WIDTH, HEIGHT = 600, 400


def work(*names):
    return os.path.join(ARGS.work, *names)


def run(cmd, **kwargs):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')[-2000:]}")
    return r


def rgba(png):
    """The decoded picture's RGBA bytes."""
    return run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba",
                "-"]).stdout


class Display:
    """A private X server on a free display number, and the input and
    screenshots that the steps need."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                                        "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()

    def close(self):
        self.server.terminate()
        self.server.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.name), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode(errors="replace")

    def click(self, x, y, times=1):
        self.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(times), "1")
        time.sleep(1)

    def type_value(self, text):
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--", text)
        self.xdotool("key", "Return")
        time.sleep(1.5)

    def screenshot(self, out):
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        "1600x1000", "-i", self.name, "-frames:v", "1", out])

    def window(self, wm_class, title_part, timeout=90):
        """The editor's main window once its title names the project, moved
        and sized to fill the screen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.xdotool("search", "--onlyvisible", "--class", wm_class).split():
                if title_part in self.xdotool("getwindowname", w):
                    time.sleep(3)  # the project's clips and the monitor
                    self.xdotool("windowmove", "--sync", w, "0", "0")
                    self.xdotool("windowsize", "--sync", w, "1600", "1000")
                    time.sleep(2)
                    return w
            time.sleep(0.5)
        raise AssertionError(f"no {wm_class} window naming {title_part} within {timeout} s")


class Editor(unittest.TestCase):
    """One editor run: a private home, the installed filter through
    FREI0R_PATH, its process group ended with the test."""

    def start(self, name, cmd, extra_env):
        home = work(name, "home")
        for d in ("home", "tmp", "run"):
            os.makedirs(work(name, d), mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, TMPDIR=work(name, "tmp"), XDG_RUNTIME_DIR=work(name, "run"),
                   DISPLAY=DISPLAY.name, FREI0R_PATH=os.path.join(PREFIX, "lib", "frei0r-1"),
                   LC_ALL="C.UTF-8", **extra_env)
        env.pop("QT_QPA_PLATFORM", None)
        self.log = work(name, "log.txt")
        with open(self.log, "wb") as log:
            self.app = subprocess.Popen(["dbus-run-session", *cmd], env=env, stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.name = name
        self.addCleanup(self.stop)

    def stop(self):
        try:
            os.killpg(self.app.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.app.wait()

    def step(self, what, act, check, attempts=3, timeout=10):
        """Does act() until check() holds within the timeout, a few times
        (a loaded machine may open a panel after the click meant for it);
        fails with a screenshot otherwise."""
        for _ in range(attempts):
            act()
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if check():
                    return
                time.sleep(0.5)
        shot = work(self.name, "failed.png")
        DISPLAY.screenshot(shot)
        self.fail(f"{self.name}: {what} did not come out after {attempts} tries (screen in {shot})")

    def saved(self, project, text):
        with open(project) as f:
            return text in f.read()

    def assertRendersLikeTheTool(self, png, saturation):
        want = work(self.name, "ashgrade.png")
        run([ARGS.ashgrade, "render", ARGS.photo, want, "--saturation", str(saturation), "--module", ARGS.module,
             "--quiet"])
        got, expected = rgba(png), rgba(want)
        self.assertEqual(len(got), len(expected))
        differing = sum(1 for i in range(0, len(got), 4) if got[i:i + 4] != expected[i:i + 4])
        self.assertEqual(differing, 0, f"{differing} of {len(got) // 4} pixels differ from ashgrade render")


# The photograph as a Kdenlive clip of two seconds: once in the project's
# bin, once on the track, as Kdenlive saves a clip.
KDENLIVE_CLIP = """ <producer id="{id}" in="0" out="49">
  <property name="length">50</property>
  <property name="eof">pause</property>
  <property name="resource">{photo}</property>
  <property name="ttl">25</property>
  <property name="mlt_service">qimage</property>
  <property name="kdenlive:id">2</property>{extra}
 </producer>
"""
KDENLIVE_BIN_EXTRA = """
  <property name="kdenlive:duration">50</property>
  <property name="kdenlive:clip_type">0</property>"""

# A Kdenlive 22.12 project (document version 1.04) of the photograph on
# track V1, as Kdenlive saves one, with no effect yet.
KDENLIVE_PROJECT = """<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0" root="{root}">
 <profile description="{w}x{h} 25" width="{w}" height="{h}" progressive="1" sample_aspect_num="1"
  sample_aspect_den="1" display_aspect_num="{w}" display_aspect_den="{h}" frame_rate_num="25" frame_rate_den="1"
  colorspace="709"/>
{bin_clip} <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="xml_retain">1</property>
  <entry producer="producer0" in="0" out="49"/>
 </playlist>
 <producer id="black_track" in="0" out="49">
  <property name="length">2147483647</property>
  <property name="eof">continue</property>
  <property name="resource">black</property>
  <property name="mlt_service">color</property>
 </producer>
{track_clip} <playlist id="playlist0">
  <entry producer="producer1" in="0" out="49">
   <property name="kdenlive:id">2</property>
  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="0" out="49">
  <track producer="playlist0"/>
  <track producer="playlist1"/>
 </tractor>
 <tractor id="tractor1" global_feed="1" in="0" out="49">
  <track producer="black_track"/>
  <track producer="tractor0"/>
 </tractor>
</mlt>
"""

# A Shotcut 22.12 project of the photograph for two seconds on track V1,
# with no filter yet.
SHOTCUT_PROJECT = """<?xml version="1.0" standalone="no"?>
<mlt LC_NUMERIC="C" version="7.12.0" title="Shotcut version 22.12.21" producer="main_bin">
  <profile description="{w}x{h} 25" width="{w}" height="{h}" progressive="1" sample_aspect_num="1"
    sample_aspect_den="1" display_aspect_num="{w}" display_aspect_den="{h}" frame_rate_num="25"
    frame_rate_den="1" colorspace="709"/>
  <playlist id="main_bin">
    <property name="xml_retain">1</property>
  </playlist>
  <producer id="black" in="00:00:00.000" out="00:00:01.960">
    <property name="length">00:00:02.000</property>
    <property name="eof">pause</property>
    <property name="resource">0</property>
    <property name="mlt_service">color</property>
    <property name="mlt_image_format">rgba</property>
    <property name="set.test_audio">0</property>
  </producer>
  <playlist id="background">
    <entry producer="black" in="00:00:00.000" out="00:00:01.960"/>
  </playlist>
  <producer id="producer0" in="00:00:00.000" out="00:00:01.960">
    <property name="length">00:00:02.000</property>
    <property name="eof">pause</property>
    <property name="resource">{photo}</property>
    <property name="ttl">1</property>
    <property name="meta.media.progressive">1</property>
    <property name="seekable">1</property>
    <property name="meta.media.width">{w}</property>
    <property name="meta.media.height">{h}</property>
    <property name="mlt_service">qimage</property>
    <property name="shotcut:caption">photo</property>
  </producer>
  <playlist id="playlist0">
    <property name="shotcut:video">1</property>
    <property name="shotcut:name">V1</property>
    <entry producer="producer0" in="00:00:00.000" out="00:00:01.960"/>
  </playlist>
  <tractor id="tractor0" title="Shotcut version 22.12.21" in="00:00:00.000" out="00:00:01.960">
    <property name="shotcut">1</property>
    <track producer="background"/>
    <track producer="playlist0"/>
    <transition id="transition0">
      <property name="a_track">0</property>
      <property name="b_track">1</property>
      <property name="mlt_service">mix</property>
      <property name="always_active">1</property>
      <property name="sum">1</property>
    </transition>
  </tractor>
</mlt>
"""


def write_project(template, path):
    photo = os.path.abspath(ARGS.photo)
    clips = {"bin_clip": KDENLIVE_CLIP.format(id="producer0", photo=photo, extra=KDENLIVE_BIN_EXTRA),
             "track_clip": KDENLIVE_CLIP.format(id="producer1", photo=photo, extra="")}
    with open(path, "w") as f:
        f.write(template.format(root=os.path.dirname(path), photo=photo, w=WIDTH, h=HEIGHT, **clips))


class Kdenlive(Editor):
    def test_found_added_moved_and_rendered_exactly(self):
        project = work("kdenlive", "graded.kdenlive")
        os.makedirs(work("kdenlive"), exist_ok=True)
        write_project(KDENLIVE_PROJECT, project)
        # The description from the installed prefix, a folder of
        # XDG_DATA_DIRS, as a system-wide install would be found.
        data_dirs = os.path.join(PREFIX, "share") + ":/usr/local/share:/usr/share"
        own_categories(work("kdenlive", "home", ".local", "share", "kdenlive"))
        self.start("kdenlive", ["kdenlive", project], {"XDG_DATA_DIRS": data_dirs})
        DISPLAY.window("kdenlive", "graded")

        def add_from_the_list():
            DISPLAY.click(182, 570)              # the clip on V1
            DISPLAY.click(213, 393)              # the Effects tab
            DISPLAY.click(150, 76)               # its search field
            DISPLAY.xdotool("key", "ctrl+a")
            DISPLAY.xdotool("type", "velmora")
            time.sleep(1.5)
            DISPLAY.click(117, 117, times=2)     # the one effect found: onto the selected clip
            DISPLAY.xdotool("key", "ctrl+s")

        def typed(text):
            def act():
                DISPLAY.click(182, 570)          # the clip on V1: its effect stack opens
                DISPLAY.click(1570, 562, times=2)  # the slider's number
                DISPLAY.type_value(text)
                DISPLAY.xdotool("key", "ctrl+s")
            return act

        # Added once only: a second try would add a second effect. The
        # slider is the Saturation itself: Kdenlive writes what it shows
        # over 100, the filter's second parameter, as a keyframe.
        self.step("adding the effect at its default, -25", add_from_the_list,
                  lambda: self.saved(project, '<property name="Saturation centred">00:00:00.000=-0.25</property>'),
                  attempts=1, timeout=20)
        DISPLAY.screenshot(work("kdenlive", "effect.png"))
        self.step("saving the slider's end, -100, as -1", typed("-100"), lambda: self.saved(project, "=-1</property>"))
        self.step("saving Saturation -29 as -0.29", typed("-29"), lambda: self.saved(project, "=-0.29</property>"))

        # kdenlive_render's MELT SCRIPT DEST form runs melt on a render
        # script: the project with its consumer.
        script, out = work("kdenlive", "render.mlt"), work("kdenlive", "render.png")
        with open(project) as f:
            text = f.read()
        head = text.index(">", text.index("<mlt")) + 1
        consumer = (f'\n <consumer mlt_service="avformat" target="{out}" vcodec="png" pix_fmt="rgba" in="0" '
                    'out="0" real_time="-1"/>')
        with open(script, "w") as f:
            f.write(text[:head] + consumer + text[head:])
        env = dict(self_env(), QT_QPA_PLATFORM="offscreen")
        run(["kdenlive_render", shutil.which("melt"), script, out], env=env, timeout=120)
        self.assertRendersLikeTheTool(out, -29)


class Shotcut(Editor):
    def test_found_added_moved_keyframed_and_rendered_exactly(self):
        os.makedirs(work("shotcut"), exist_ok=True)
        project = work("shotcut", "graded.mlt")
        write_project(SHOTCUT_PROJECT, project)
        self.start("shotcut", [shotcut_with_installed_panel(), project], {})
        DISPLAY.window("shotcut", "graded")
        with open(self.log, errors="replace") as f:
            self.assertIn('added filter "Velmora Ashgrade"', f.read(), "Shotcut did not take the panel")

        def add_by_search():
            DISPLAY.click(165, 850)              # the clip on V1
            DISPLAY.click(103, 710)              # the Filters tab
            DISPLAY.click(21, 289)               # +: the filter menu, its search field focused
            DISPLAY.xdotool("key", "ctrl+a")
            DISPLAY.xdotool("type", "velmora")
            time.sleep(1.5)
            DISPLAY.click(117, 206)              # the one filter found
            DISPLAY.xdotool("key", "ctrl+s")

        def type_plus_50():
            DISPLAY.click(461, 348, times=3)     # the slider's number
            DISPLAY.type_value("50")
            DISPLAY.xdotool("key", "ctrl+s")

        # Added once only: a second try would add a second filter.
        self.step("adding the filter at its default, 0.375", add_by_search,
                  lambda: self.saved(project, '<property name="0">0.375</property>'), attempts=1, timeout=20)
        self.step("saving Saturation +50 as 0.75", type_plus_50,
                  lambda: self.saved(project, '<property name="0">0.75</property>'))

        def keyframe_minus_100_at_the_end():
            DISPLAY.click(558, 348)              # the keyframes button: +50 becomes the first keyframe
            DISPLAY.click(940, 400)              # the player, for its keys
            DISPLAY.xdotool("key", "End")
            time.sleep(1)
            DISPLAY.click(461, 348, times=3)
            DISPLAY.type_value("-100")
            DISPLAY.xdotool("key", "ctrl+s")

        # The toggle is not tried twice: a second click turns keyframes off.
        self.step("keyframes 0.75 at the start and 0 at the end", keyframe_minus_100_at_the_end,
                  lambda: self.saved(project, '=0.75;') and self.saved(project, '=0</property>'), attempts=1)
        out = work("shotcut", "render.png")
        run(["melt", "-quiet", project, "out=0", "-consumer", f"avformat:{out}", "vcodec=png", "pix_fmt=rgba"],
            env=self_env(), timeout=120)
        self.assertRendersLikeTheTool(out, 50)


def own_categories(folder):
    """The README's one-user copy of Kdenlive's category list, with the
    effect added to "Color and Image correction", where the search lists it."""
    with open("/usr/share/kdenlive/kdenliveeffectscategory.rc") as f:
        text = f.read()
    group = '<group list="invert,'
    assert text.count(group) == 1, "Kdenlive's category list has changed"
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kdenliveeffectscategory.rc"), "w") as f:
        f.write(text.replace(group, '<group list="frei0r.velmora_ashgrade,invert,'))


def self_env():
    return dict(os.environ, FREI0R_PATH=os.path.join(PREFIX, "lib", "frei0r-1"), HOME=work("render-home"))


def shotcut_with_installed_panel():
    """Debian's Shotcut reads filter panels only from share/shotcut/qml
    beside its executable: a private copy of the executable beside a qml
    folder of links to Shotcut's own, with the installed panel among the
    filters."""
    app = work("shotcut", "app")
    qml = os.path.join(app, "share", "shotcut", "qml")
    os.makedirs(os.path.join(qml, "filters"), exist_ok=True)
    os.makedirs(os.path.join(app, "bin"), exist_ok=True)
    shutil.copy2(shutil.which("shotcut"), os.path.join(app, "bin", "shotcut"))
    system = "/usr/share/shotcut"
    for entry in os.listdir(system):
        if entry != "qml":
            os.symlink(os.path.join(system, entry), os.path.join(app, "share", "shotcut", entry))
    for entry in os.listdir(os.path.join(system, "qml")):
        if entry != "filters":
            os.symlink(os.path.join(system, "qml", entry), os.path.join(qml, entry))
    for entry in os.listdir(os.path.join(system, "qml", "filters")):
        os.symlink(os.path.join(system, "qml", "filters", entry), os.path.join(qml, "filters", entry))
    panel = os.path.join(PREFIX, "share", "shotcut", "qml", "filters", "velmora_ashgrade")
    os.symlink(panel, os.path.join(qml, "filters", "velmora_ashgrade"))
    return os.path.join(app, "bin", "shotcut")


DISPLAY = None
PREFIX = None

if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("cmake", "build", "ashgrade", "module", "photo", "work"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    missing = [p for p in PROGRAMS if shutil.which(p) is None]
    if missing:
        print(f"SKIPPED: editors.gui: not installed: {' '.join(missing)}")
        sys.exit(SKIP)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    PREFIX = work("prefix")
    run([ARGS.cmake, "--install", ARGS.build, "--prefix", PREFIX, "--component", "frei0r"])
    DISPLAY = Display()
    try:
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    finally:
        DISPLAY.close()
    sys.exit(0 if result.wasSuccessful() else 1)
