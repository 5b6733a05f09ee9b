"""A release archive of one file: a folder named like the archive, for the
build's version, holding the file (the very bytes built), an install note,
the project's licence and the file's third-party notices, which name the
file, the version and what its link took in.

  archive_check.py ARCHIVE FILE VERSION [--extra=NAME...] [PHRASE...]
NAME: another file the archive holds, by its name inside the folder.
PHRASE: more text the notices must hold.
"""
import os
import sys
import unittest
import zipfile

ARCHIVE, FILE, VERSION = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
EXTRA = [a[len("--extra="):] for a in sys.argv[4:] if a.startswith("--extra=")]
PHRASES = [a for a in sys.argv[4:] if not a.startswith("--extra=")]


class Archive(unittest.TestCase):
    def test_archive(self):
        folder = os.path.basename(ARCHIVE)[:-len(".zip")]
        self.assertIn(f"-{VERSION}-", folder)
        name = os.path.basename(FILE)
        with zipfile.ZipFile(ARCHIVE) as z:
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(files, sorted(f"{folder}/{n}" for n in
                                           [name, "INSTALL.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"] + EXTRA))
            with open(FILE, "rb") as f:
                self.assertEqual(z.read(f"{folder}/{name}"), f.read())
            self.assertTrue(z.read(f"{folder}/LICENSE.txt").startswith(b"MIT License"))
            notices = z.read(f"{folder}/THIRD-PARTY-NOTICES.txt").decode("utf-8", "replace")
        for phrase in [f"Third-party notices for {name} (Velmora Ashgrade {VERSION})"] + PHRASES:
            with self.subTest(phrase=phrase):
                self.assertIn(phrase, notices)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
