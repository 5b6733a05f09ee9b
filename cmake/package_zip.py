#!/usr/bin/env python3
"""Writes a zip archive that keeps Unix file modes (the executable bit of a
bundle's binary among them) and has fixed timestamps, so that the same input
gives the same archive.

Usage: package_zip.py [--date-from STAMP] OUT.zip SOURCE NAME [SOURCE NAME ...]
       package_zip.py --stamp STAMP
Each SOURCE (a file, or a folder taken whole) is stored under NAME. --stamp
writes the source date (below) into STAMP, touching it only when the date
has changed, so that a build can make its archives again exactly then;
--date-from takes the date from such a file.
"""
import os
import stat
import sys
import zipfile

# Every entry carries one time: SOURCE_DATE_EPOCH where the environment sets
# it, else the time of the commit the sources were checked out at, else the
# zip format's earliest date. Never the time of the build.
EPOCH = (1980, 1, 1, 0, 0, 0)


def source_seconds():
    """The source date in seconds since 1970, as text; "" when unknown."""
    import subprocess
    seconds = os.environ.get("SOURCE_DATE_EPOCH")
    if seconds is None:
        here = os.path.dirname(os.path.abspath(__file__))
        try:
            seconds = subprocess.run(["git", "-C", here, "log", "-1", "--format=%ct"], capture_output=True,
                                     text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            seconds = ""
    return seconds.strip()


def as_date_time(seconds):
    import time
    if not seconds:
        return EPOCH
    return max(time.gmtime(int(seconds))[:6], EPOCH)


def write_stamp(path):
    seconds = source_seconds() + "\n"
    try:
        with open(path) as f:
            if f.read() == seconds:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "w") as f:
        f.write(seconds)
    os.replace(path + ".tmp", path)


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
    args = argv[1:]
    if len(args) == 2 and args[0] == "--stamp":
        write_stamp(args[1])
        return
    stamp = None
    if len(args) >= 2 and args[0] == "--date-from":
        stamp, args = args[1], args[2:]
    if len(args) < 3 or len(args) % 2 != 1:
        sys.exit("usage: package_zip.py [--date-from STAMP] OUT.zip SOURCE NAME [SOURCE NAME ...]\n"
                 "       package_zip.py --stamp STAMP")
    global EPOCH
    if stamp is not None:
        with open(stamp) as f:
            EPOCH = as_date_time(f.read().strip())
    else:
        EPOCH = as_date_time(source_seconds())
    out = args[0]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for source, name in zip(args[1::2], args[2::2]):
            add(z, source, name)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
