#!/usr/bin/env python3
"""The frei0r filter's parameter text and the editors' descriptions follow
the slider of the effect's description: for a table of slider ranges and
defaults, the templates filled in by the generator pass the editors' checks
(editors_test.py) against that description, and the parameter's text names
its figures; what the generator cannot write exactly is refused.

  slider_text_test.py --generator generate.py --description effect.json
                      --frei0r-dir frei0r/ --editors-test editors_test.py
                      --work DIR [unittest options]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
from fractions import Fraction

ARGS = None
EDITOR_FILES = ["frei0r_velmora_ashgrade.xml", "shotcut/meta.qml", "shotcut/ui.qml"]


def description(**parameter):
    with open(ARGS.description) as f:
        d = json.load(f)
    d["parameter"].update(parameter)
    return d


def generate(d, name, template, out):
    """Runs the generator on description d; returns (status, stderr)."""
    path = os.path.join(ARGS.work, name + ".json")
    with open(path, "w") as f:
        json.dump(d, f)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    r = subprocess.run([sys.executable, ARGS.generator, "slider", out, "--template", template,
                        "--description", path], capture_output=True, text=True)
    return r.returncode, r.stderr, path


def fill_all(d, name):
    """Every template filled in for d under work/name; the description's path."""
    folder = os.path.join(ARGS.work, name)
    for file in EDITOR_FILES:
        status, err, path = generate(d, name, os.path.join(ARGS.frei0r_dir, "editors", file + ".in"),
                                     os.path.join(folder, file))
        assert status == 0, err
    status, err, path = generate(d, name, os.path.join(ARGS.frei0r_dir, "parameter_text.h.in"),
                                 os.path.join(folder, "parameter_text.h"))
    assert status == 0, err
    return folder, path


def c_text(header, name="kExplanation"):
    """The string the header's adjacent literals after NAME = make."""
    with open(header) as f:
        literals = re.match(r'\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', f.read().split(f" {name} =", 1)[1])
    body = literals.group(1)
    return "".join(bytes(s, "ascii").decode("unicode_escape") for s in re.findall(r'"((?:[^"\\]|\\.)*)"', body))


class SliderText(unittest.TestCase):
    # (valid_min, valid_max, default): the shipped slider and others an
    # edit of the description could make.
    SLIDERS = [(None, None, None), (-50, 150, 10), (0, 100, 40), (-200, 200, -50), (-100, 100, 0)]

    def test_descriptions_follow_the_slider(self):
        for low, high, default in self.SLIDERS:
            d = description() if low is None else description(valid_min=low, valid_max=high, slider_min=low,
                                                               slider_max=high, default=default)
            p = d["parameter"]
            name = f"slider{p['valid_min']}_{p['valid_max']}_{p['default']}"
            with self.subTest(slider=name):
                folder, path = fill_all(d, name)
                r = subprocess.run([sys.executable, ARGS.editors_test, "--description", path, "--kdenlive",
                                    os.path.join(folder, EDITOR_FILES[0]), "--shotcut",
                                    os.path.join(folder, "shotcut"), "--name", "velmora_ashgrade"],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                # The text a frei0r host shows, with the figures written
                # out independently here.
                lo, hi, de = p["valid_min"], p["valid_max"], p["default"]
                as_text = lambda s: str(float(Fraction(s - lo, hi - lo))).rstrip("0").rstrip(".")
                self.assertEqual(
                    c_text(os.path.join(folder, "parameter_text.h")),
                    f"{p['name']} shift: 0 to 1 maps linearly to the slider's {lo} to {hi} ({as_text(0)} is 0); "
                    f"the default {as_text(de)} is {de}. Values outside 0 to 1 are clamped.")
                hundredths = lambda s: str(float(Fraction(s, 100))).removesuffix(".0")
                self.assertEqual(
                    c_text(os.path.join(folder, "parameter_text.h"), "kCentredExplanation"),
                    f"{p['name']} as the slider's value divided by 100: {hundredths(lo)} to {hundredths(hi)} is "
                    f"{lo} to {hi} (0 leaves the saturation as it is); the default {hundredths(de)} is {de}. "
                    f"Values outside {hundredths(lo)} to {hundredths(hi)} are clamped. This and {p['name']} set "
                    "the one amount: the one given a new value last counts.")

    def test_a_name_with_markup_is_escaped(self):
        d = description(name='Sat & "Tone" <it\'s>')
        folder, _ = fill_all(d, "markup")
        param = ET.parse(os.path.join(folder, EDITOR_FILES[0])).getroot().find("parameter")
        self.assertEqual(param.get("name"), d["parameter"]["name"] + " centred")
        self.assertEqual(param.findtext("name"), d["parameter"]["name"])
        self.assertEqual(c_text(os.path.join(folder, "parameter_text.h")).split(" shift:")[0], d["parameter"]["name"])
        with open(os.path.join(folder, "shotcut", "ui.qml")) as f:
            self.assertIn("qsTr('Sat & \\\"Tone\\\" <it\\'s>')", f.read())

    def test_what_cannot_be_written_exactly_is_refused(self):
        template = os.path.join(ARGS.work, "unknown.in")
        with open(template, "w") as f:
            f.write("@NAME@ @NO_SUCH_WORD@\n")
        cases = [
            ("a default between decimals", description(valid_max=200, slider_max=200, default=0),
             os.path.join(ARGS.frei0r_dir, "parameter_text.h.in"), "no exact decimal"),
            ("a default outside the range", description(default=150),
             os.path.join(ARGS.frei0r_dir, "parameter_text.h.in"), "must hold its default"),
            ("an unknown word", description(), template, "unknown word @NO_SUCH_WORD@"),
        ]
        for what, d, template, message in cases:
            with self.subTest(what):
                out = os.path.join(ARGS.work, "refused", "out.h")
                if os.path.exists(out):
                    os.remove(out)
                status, err, _ = generate(d, "refused", template, out)
                self.assertNotEqual(status, 0)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(out), "nothing written")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("generator", "description", "frei0r-dir", "editors-test", "work"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)
