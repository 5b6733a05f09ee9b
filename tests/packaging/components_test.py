#!/usr/bin/env python3
"""`cmake --install BUILD --component NAME` gives the tree its release
archive holds, file for file and byte for byte: the tool's tar.gz is that
tree under one folder; the frei0r filter's zip holds each installed file
flat, under the name its install note gives it.

  components_test.py CMAKE BUILD TOOL.tar.gz FREI0R.zip WORK
"""
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

CMAKE = "cmake"

# Where each entry of the filter's archive (after its top folder) goes in an
# install prefix, as INSTALL.txt tells a user to copy it.
FREI0R_PLACES = [
    ("kdenlive/", "share/kdenlive/effects/"),
    ("shotcut/", "share/shotcut/qml/filters/"),
    ("velmora_ashgrade.so", "lib/frei0r-1/velmora_ashgrade.so"),
    ("", "share/doc/velmora_ashgrade-frei0r/"),
]


def installed(build, component, prefix):
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run([CMAKE, "--install", build, "--prefix", prefix, "--component", component], check=True,
                   stdout=subprocess.DEVNULL)
    tree = {}
    for folder, _, files in os.walk(prefix):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, prefix)] = f.read()
    return tree


def without_top(name):
    return name.split("/", 1)[1]


def tool_archive(tar):
    with tarfile.open(tar) as t:
        return {without_top(m.name): t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


def frei0r_place(name):
    for archived, place in FREI0R_PLACES:
        if name.startswith(archived):
            return place + name[len(archived):]
    raise AssertionError(name)


def frei0r_archive(zip_path):
    with zipfile.ZipFile(zip_path) as z:
        return {frei0r_place(without_top(i.filename)): z.read(i) for i in z.infolist() if not i.is_dir()}


def compare(component, archive, tree):
    faults = [f"{component}: in the archive, not installed: {n}" for n in sorted(archive.keys() - tree.keys())]
    faults += [f"{component}: installed, not in the archive: {n}" for n in sorted(tree.keys() - archive.keys())]
    faults += [f"{component}: {n} differs" for n in sorted(archive.keys() & tree.keys()) if archive[n] != tree[n]]
    for fault in faults:
        print(fault)
    print(f"{component}: {len(archive.keys() & tree.keys())} files compared")
    return not faults


def main(cmake, build, tar, zip_path, work):
    global CMAKE
    CMAKE = cmake
    ok = compare("tool", tool_archive(tar), installed(build, "tool", os.path.join(work, "tool")))
    ok &= compare("frei0r", frei0r_archive(zip_path), installed(build, "frei0r", os.path.join(work, "frei0r")))
    return 0 if ok else 1


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
