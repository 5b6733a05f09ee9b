#!/usr/bin/env python3
"""Kdenlive's effect description and Shotcut's filter panel of the frei0r
filter, read as the editors read them and checked against the effect's own
description (resources/effect.json): the slider's range and default, and the
filter's value that Saturation -100, -25, 0 and 100 give through each (Shotcut:
the filter's 0 to 1; Kdenlive: its second parameter, the Saturation over 100).

  editors_test.py --description effect.json --kdenlive XML --shotcut DIR
                  --name velmora_ashgrade [unittest options]
"""
import argparse
import json
import re
import sys
import unittest
import xml.etree.ElementTree as ET
from fractions import Fraction

ARGS = None


def effect():
    with open(ARGS.description) as f:
        return json.load(f)


def filter_value(saturation):
    """The filter's value for a slider value, as the filter reads it: 0 to 1
    laid linearly over the slider's valid range."""
    p = effect()["parameter"]
    return Fraction(saturation - p["valid_min"], p["valid_max"] - p["valid_min"])


def centred_value(saturation):
    """The filter's second parameter for a slider value: the value over 100."""
    return Fraction(saturation, 100)


def filter_saturation(value):
    """The whole Saturation the filter renders at for its second parameter
    given as the double nearest to a value: rounded to the nearest 1/65536,
    then truncated, as the effect uses it."""
    fixed = round(float(value) * 100 * 65536)
    return int(Fraction(fixed, 65536))


def saturations():
    p = effect()["parameter"]
    return [p["valid_min"], p["default"], 0, p["valid_max"]]


class Kdenlive(unittest.TestCase):
    def setUp(self):
        self.root = ET.parse(ARGS.kdenlive).getroot()
        params = self.root.findall("parameter")
        self.assertEqual(len(params), 1, "one parameter, the filter's one")
        self.param = params[0]

    def test_names_the_filter(self):
        self.assertEqual(self.root.tag, "effect")
        self.assertEqual(self.root.get("tag"), f"frei0r.{ARGS.name}")
        self.assertEqual(self.root.get("id"), f"frei0r.{ARGS.name}")
        self.assertEqual(self.root.findtext("name"), "Velmora Ashgrade")

    def test_slider_is_keyframable_and_names_the_parameter(self):
        # "animated" is Kdenlive's keyframable number; the parameter is
        # found by the filter's own name for its second parameter, and
        # shown under the effect's name for the slider.
        name = effect()["parameter"]["name"]
        self.assertEqual(self.param.get("type"), "animated")
        self.assertEqual(self.param.get("name"), f"{name} centred")
        self.assertEqual(self.param.findtext("name"), name)

    def test_slider_maps_onto_the_filter(self):
        # Kdenlive 22.12 shows the filter's value times factor, and takes
        # min, max in what it shows and default in the filter's value.
        p = effect()["parameter"]
        factor = Fraction(self.param.get("factor"))
        shown = lambda s: centred_value(s) * factor
        self.assertEqual(Fraction(self.param.get("min")), p["valid_min"])
        self.assertEqual(Fraction(self.param.get("max")), p["valid_max"])
        self.assertEqual(Fraction(self.param.get("default")), centred_value(p["default"]))
        for s in saturations():
            with self.subTest(saturation=s):
                # The slider shows the Saturation itself, and what Kdenlive
                # writes back for it (shown / factor) is the filter's value.
                self.assertEqual(shown(s), s)
                self.assertEqual(shown(s) / factor, centred_value(s))
        # Every whole value as Kdenlive writes it, the double nearest to
        # shown / factor, renders at that Saturation.
        for s in range(p["valid_min"], p["valid_max"] + 1):
            self.assertEqual(filter_saturation(s / factor), s)


class Shotcut(unittest.TestCase):
    def read(self, name):
        with open(f"{ARGS.shotcut}/{name}") as f:
            return f.read()

    def field(self, text, name):
        m = re.search(rf"^\s*{name}:\s*(.+?)\s*$", text, re.M)
        self.assertIsNotNone(m, f"{name} missing")
        return m.group(1)

    def test_meta_names_the_filter_and_its_keyframes(self):
        meta = self.read("meta.qml")
        self.assertEqual(self.field(meta, "mlt_service"), f'"frei0r.{ARGS.name}"')
        self.assertEqual(self.field(meta, "name"), '"Velmora Ashgrade"')
        self.assertEqual(self.field(meta, "qml"), '"ui.qml"')
        self.assertEqual(self.field(meta, "type"), "Metadata.Filter")
        self.assertIn("saturation", self.field(meta, "keywords"))
        self.assertEqual(self.field(meta, "simpleProperties"), "['0']")
        self.assertEqual(self.field(meta, "property"), "'0'")

    def test_panel_maps_onto_the_filter(self):
        ui = self.read("ui.qml")
        p = effect()["parameter"]
        names = {"saturationMin": p["valid_min"], "saturationMax": p["valid_max"],
                 "saturationDefault": p["default"]}
        for name, want in names.items():
            with self.subTest(property=name):
                m = re.search(rf"property real {name}: (-?\d+)$", ui, re.M)
                self.assertIsNotNone(m)
                self.assertEqual(int(m.group(1)), want)
        self.assertEqual(self.field(ui, "minimumValue"), "saturationMin")
        self.assertEqual(self.field(ui, "maximumValue"), "saturationMax")
        self.assertEqual(self.field(ui, "decimals"), "0")
        self.assertRegex(ui, r"property string amount: '0'")
        # The panel's own conversions, evaluated as written (plain
        # arithmetic reads the same in JavaScript and Python).
        to_amount = re.search(r"function toAmount\(saturation\) \{\s*return (.+?);", ui, re.S).group(1)
        to_saturation = re.search(r"function toSaturation\(value\) \{\s*return (.+?);", ui, re.S).group(1)
        bound = {k: Fraction(v) for k, v in names.items()}
        for s in saturations():
            with self.subTest(saturation=s):
                amount = eval(to_amount, {}, dict(bound, saturation=Fraction(s)))
                self.assertEqual(amount, filter_value(s))
                self.assertEqual(eval(to_saturation, {}, dict(bound, value=amount)), s)
        self.assertIn("slider.value = saturationDefault", ui)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("description", "kdenlive", "shotcut", "name"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
