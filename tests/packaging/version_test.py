"""The build's one version, read back from what carries it: the tool's
--version, the release archives' names and the changelog, which must have a
section for it. (The frei0r filter's plug-in info and the bundle's Info.plist
are checked by their own tests against the same version.)

  version_test.py VERSION [--tool EXE] [--archive ZIP]... [--changelog FILE]
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None


class Version(unittest.TestCase):
    def test_tool_says_the_version(self):
        if not ARGS.tool:
            self.skipTest("this build has no tool")
        out = subprocess.run([ARGS.tool, "--version"], capture_output=True, text=True, check=True).stdout
        # The first line is the tool's own; the next one names the module a run would use.
        self.assertEqual(out.splitlines()[0].strip(), f"ashgrade {ARGS.version}")

    def test_archives_are_named_for_the_version(self):
        for archive in ARGS.archive:
            with self.subTest(archive=os.path.basename(archive)):
                self.assertIn(f"-{ARGS.version}-", os.path.basename(archive))
                self.assertTrue(os.path.isfile(archive))

    def test_changelog_has_the_version(self):
        with open(ARGS.changelog) as f:
            text = f.read()
        headings = re.findall(r"^## \[([^\]]+)\]", text, re.M)
        self.assertIn(ARGS.version, headings)
        # Newest first: Unreleased, if there, then the releases in descending order.
        releases = [h for h in headings if h != "Unreleased"]
        self.assertEqual(releases, sorted(releases, key=lambda v: [int(x) for x in v.split(".")], reverse=True))
        self.assertIn(headings.index(ARGS.version), (0, 1) if "Unreleased" in headings else (0,))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("version")
    p.add_argument("--tool")
    p.add_argument("--archive", action="append", default=[])
    p.add_argument("--changelog", required=True)
    ARGS = p.parse_args()
    unittest.main(argv=sys.argv[:1])
