#!/usr/bin/env python3
"""Writes a zip archive that keeps Unix file modes (the executable bit of a
bundle's binary among them) and has fixed timestamps, so that the same input
gives the same archive.

Usage: package_zip.py OUT.zip SOURCE NAME [SOURCE NAME ...]
Each SOURCE (a file, or a folder taken whole) is stored under NAME.
"""
import os
import stat
import sys
import zipfile

# Every entry carries one time: SOURCE_DATE_EPOCH where the environment sets
# it, else the time of the commit the sources were checked out at, else the
# zip format's earliest date. Never the time of the build.
EPOCH = (1980, 1, 1, 0, 0, 0)


def source_date():
    import subprocess
    import time
    seconds = os.environ.get("SOURCE_DATE_EPOCH")
    if seconds is None:
        here = os.path.dirname(os.path.abspath(__file__))
        try:
            seconds = subprocess.run(["git", "-C", here, "log", "-1", "--format=%ct"], capture_output=True,
                                     text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return EPOCH
    if not seconds:
        return EPOCH
    return max(time.gmtime(int(seconds))[:6], EPOCH)


def entry(name, mode, is_dir):
    info = zipfile.ZipInfo(name + ("/" if is_dir else ""), date_time=EPOCH)
    info.create_system = 3                      # Unix: the high 16 bits hold st_mode
    info.external_attr = (mode & 0xFFFF) << 16
    if is_dir:
        info.external_attr |= 0x10              # MS-DOS directory flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def add(z, source, name):
    st = os.lstat(source)
    if stat.S_ISLNK(st.st_mode):
        sys.exit(f"package_zip.py: symbolic link not supported: {source}")
    if stat.S_ISDIR(st.st_mode):
        z.writestr(entry(name, stat.S_IFDIR | 0o755, True), b"")
        for child in sorted(os.listdir(source)):
            add(z, os.path.join(source, child), name + "/" + child)
    else:
        # Readable by all; executable by all where the owner may execute it.
        mode = stat.S_IFREG | (0o755 if st.st_mode & stat.S_IXUSR else 0o644)
        with open(source, "rb") as f:
            z.writestr(entry(name, mode, False), f.read())


def main(argv):
    if len(argv) < 4 or len(argv) % 2 != 0:
        sys.exit("usage: package_zip.py OUT.zip SOURCE NAME [SOURCE NAME ...]")
    global EPOCH
    EPOCH = source_date()
    out = argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for source, name in zip(argv[2::2], argv[3::2]):
            add(z, source, name)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
