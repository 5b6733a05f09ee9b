"""The notices check against a shipped file's real link inputs and against
altered ones: a link map with a library no component names, a notice that
leaves out a component or a licence text, a header-only component the notice
does not name. Each must fail; the file as built must pass.

  notices_test.py NOTICES_SCRIPT NOTICES INPUTS_FILE
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT, NOTICES, INPUTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")


def inputs():
    with open(INPUTS) as f:
        return f.read().split("\n")


def map_of(words):
    return words[words.index("--gnu-map") + 1]


class Check(unittest.TestCase):
    def run_check(self, notices=None, extra_map_lines=(), extra_args=()):
        words = [w for w in inputs() if w]
        with tempfile.TemporaryDirectory() as tmp:
            if extra_map_lines:
                with open(map_of(words), errors="replace") as f:
                    text = f.read()
                altered = os.path.join(tmp, "altered.map")
                with open(altered, "w") as f:
                    f.write(text + "\n".join(extra_map_lines) + "\n")
                words[words.index("--gnu-map") + 1] = altered
            if notices is not None:
                path = os.path.join(tmp, "NOTICES.txt")
                with open(path, "w") as f:
                    f.write(notices)
            else:
                path = NOTICES
            done = subprocess.run([sys.executable, SCRIPT, "check", path] + words + list(extra_args),
                                  capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def test_as_built(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_altered(self):
        with open(NOTICES, errors="replace") as f:
            shipped = f.read()
        gpl = open("/usr/share/common-licenses/GPL-2").read()
        cases = [
            # (what, how the check is run, what its complaint says)
            ("a static library no component names",
             dict(extra_map_lines=["/usr/lib/x86_64-linux-gnu/libz.a(inflate.o)", "  velmora.o (inflate)"]),
             "libz.a, which no component of the catalogue names"),
            ("a component left out of the notice",
             dict(notices=re.sub(r"\(component: frei0r-header\)", "", shipped)),
             "which the notice does not name"),
            ("a licence text cut short",
             dict(notices=shipped.replace(gpl.rstrip("\n"), gpl[:2000])),
             "lacks the licence text"),
            ("a header-only component the notice does not name",
             dict(extra_args=["--compiled-in", "cli11"]),
             "CLI11"),
            ("a run-time library the notice does not name",
             dict(notices=re.sub(r"^  - libstdc\+\+\.so\.6 \(run-time library.*$", "", shipped, flags=re.M)),
             "loads libstdc++.so.6, which the notice does not name"),
        ]
        for what, how, complaint in cases:
            with self.subTest(what):
                code, out = self.run_check(**how)
                self.assertNotEqual(code, 0, out)
                self.assertIn(complaint, out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
