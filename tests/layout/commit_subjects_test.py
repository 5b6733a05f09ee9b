#!/usr/bin/env python3
"""The commit-message checker (commit_subjects.py) on a table of messages,
and its list of areas as docs/DEVELOPING.md gives it: every area is a
folder of the tree, or one of the few areas that are not."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commit_subjects  # noqa: E402

# The areas that name no folder, each with what it covers instead.
NOT_FOLDERS = {"README", "ARCHITECTURE", "CHANGELOG", "bench/README", "build", "notices", "style"}


class CommitSubjects(unittest.TestCase):
    def setUp(self):
        with open(commit_subjects.DEVELOPING, encoding="utf-8") as f:
            self.known = commit_subjects.areas(f.read())

    def test_messages(self):
        # (message, is a merge, the start of each problem expected; none: in form)
        cases = [
            ("frames: the stages' hand-over in a file of its own\n\nWhy and what was measured.\n", False, []),
            ("images, commands: ReadPicture and SweepCommand split\n", False, []),
            ("bench/README: the frei0r stream with small renders\n", False, []),
            ("layout: " + "x" * 64 + "\n", False, []),
            ("layout: " + "x" * 65 + "\n", False, ["the subject is 73 characters"]),
            ("frames: a subject\nand a body with no blank line\n", False, ["no blank line"]),
            ("Render benchmark, setup and test scripts\n", False, ["the subject is not 'area: summary'"]),
            ("frames:no space after the colon\n", False, ["the subject is not 'area: summary'"]),
            ("ashgrade: an area that is no folder\n", False, ["not an area of docs/DEVELOPING.md: 'ashgrade'"]),
            ("frames, nowhere: one area known, one not\n", False, ["not an area of docs/DEVELOPING.md: 'nowhere'"]),
            ("frames, images, output: three areas\n", False, ["more than two areas"]),
            ("Merge minihost made easier to carry\n\nOne registration check.\n", True, []),
            ("Merge the rooms\n\nWhy.\n\n# Conflicts:\n#\tcli/frames/pipeline.cpp\n", True,
             ["the merge's body holds git's '# Conflicts:' lines"]),
            ("frames: merged by hand\n", True, ["a merge's subject begins with 'Merge '"]),
        ]
        for message, is_merge, expected in cases:
            with self.subTest(message=message.splitlines()[0]):
                got = commit_subjects.problems(message, is_merge, self.known)
                self.assertEqual(len(got), len(expected), got)
                for g, e in zip(got, expected):
                    self.assertTrue(g.startswith(e), (g, e))

    def test_areas_are_folders(self):
        self.assertTrue(NOT_FOLDERS <= self.known, NOT_FOLDERS - self.known)
        files = subprocess.run(["git", "ls-files"], cwd=commit_subjects.ROOT, check=True, stdout=subprocess.PIPE,
                               text=True).stdout.split()
        folders = {part for f in files for part in f.split("/")[:-1]}
        for area in sorted(self.known - NOT_FOLDERS):
            with self.subTest(area=area):
                self.assertIn(area, folders, "an area of docs/DEVELOPING.md that is no folder of the tree")


if __name__ == "__main__":
    unittest.main()
