#!/usr/bin/env python3
"""Checks that the architecture page names only files that exist

  map_paths.py SOURCE_DIR

Every name in backticks on ARCHITECTURE.md that reads as a path of the tree
(it holds a slash, or ends in a source file's extension; a * or {a,b} in it
is expanded as the shell would) must match a file or folder the repository
tracks. In the "Where to change it" section a path is written from the top
of the tree and must match exactly; elsewhere the page names files within
the room its sentence is about ("frames/pipeline.*", "handover.h"), so a
name there matches any tracked path that ends with it. Names holding a
placeholder ("module_<platform>.cpp") and the files a build or an install
makes (below) are not paths of the tree.

Each name that matches nothing is reported with its line; the exit status
is 1 if there was any.
"""
import fnmatch
import os
import re
import subprocess
import sys

PAGE = "ARCHITECTURE.md"
EXACT_SECTION = "## Where to change it"
EXTENSIONS = (".cpp", ".h", ".py", ".cmake", ".json", ".js", ".md", ".txt", ".in", ".rc", ".ocio", ".sh", ".qml",
              ".xml", ".html", ".css", ".map", ".tbd", ".supp")
# Files the build or an install writes, which the page names as they will be.
MADE = {
    "wasm.js": "the page's WebAssembly as base64, written by web/make_site.py",
    "LICENSE.txt": "the licence as every archive carries it",
    "THIRD-PARTY-NOTICES.txt": "the notices each archive's link is written into",
    "compile_commands.json": "written by every configured build",
    "lib/ashgrade/": "the installed tool's own folder",
    "lib/ashgrade/colour/": "the installed tool's colour configuration",
    "dist/": "the build's archives",
}
NAME = re.compile(r"`([^`\n]+)`")
PATHLIKE = re.compile(r"^[A-Za-z0-9_.*{},/-]+$")


def expand(name):
    """The names a {a,b} in `name` stands for."""
    m = re.search(r"\{([^{}]*)\}", name)
    if not m:
        return [name]
    return [n for alt in m.group(1).split(",") for n in expand(name[:m.start()] + alt + name[m.end():])]


def is_path(name):
    if not PATHLIKE.match(name) or name.startswith(("-", ".")) or name in MADE:
        return False
    return "/" in name or name.endswith(EXTENSIONS) or "*" in name


def tracked(root):
    files = subprocess.run(["git", "ls-files"], cwd=root, check=True, stdout=subprocess.PIPE,
                           text=True).stdout.split()
    folders = {os.path.dirname(f) + "/" for f in files}
    for f in list(folders):
        while "/" in f.rstrip("/"):
            f = f.rstrip("/").rsplit("/", 1)[0] + "/"
            folders.add(f)
    return files, folders


def found(name, exact, files, folders):
    pool = folders if name.endswith("/") else files
    if exact:
        return any(fnmatch.fnmatchcase(p, name) for p in pool)
    return any(fnmatch.fnmatchcase(p, name) or fnmatch.fnmatchcase(p, "*/" + name) for p in pool)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    root = argv[1]
    files, folders = tracked(root)
    missing, checked, exact = [], 0, False
    with open(os.path.join(root, PAGE), encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            if line.startswith("## "):
                exact = line.strip() == EXACT_SECTION
            for name in NAME.findall(line):
                if not is_path(name):
                    continue
                for one in expand(name):
                    checked += 1
                    if not found(one, exact, files, folders):
                        missing.append(f"{PAGE}:{number}: `{one}`" + (" (written from the top of the tree)"
                                                                      if exact else "") + " is no file of the tree")
    for m in missing:
        print(f"FAIL: {m}")
    print(f"map paths: {checked} names checked, {len(missing)} missing")
    return 1 if missing or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
