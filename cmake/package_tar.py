#!/usr/bin/env python3
"""Writes a gzip-compressed tar archive of one folder, the same bytes for the
same files wherever and whenever it is made: entries in sorted order, every
one owned by 0:0 with no user or group names, modes 0755 for folders and
executables and 0644 for other files, and the source date (package_zip.py's:
SOURCE_DATE_EPOCH, else the commit's time) as every time, the gzip header's
included.

Usage: package_tar.py [--date-from STAMP] OUT.tar.gz FOLDER NAME
FOLDER is stored whole under the top-level folder NAME. Symbolic links and
special files are refused.
"""
import gzip
import io
import os
import stat
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_zip  # noqa: E402  (the one source date of every archive)


def add(tar, source, name, mtime):
    st = os.lstat(source)
    info = tarfile.TarInfo(name)
    info.mtime = mtime
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    if stat.S_ISDIR(st.st_mode):
        info.type = tarfile.DIRTYPE
        info.mode = 0o755
        tar.addfile(info)
        for child in sorted(os.listdir(source)):
            add(tar, os.path.join(source, child), name + "/" + child, mtime)
    elif stat.S_ISREG(st.st_mode):
        info.mode = 0o755 if st.st_mode & stat.S_IXUSR else 0o644
        info.size = st.st_size
        with open(source, "rb") as f:
            tar.addfile(info, f)
    else:
        sys.exit(f"package_tar.py: not a plain file or folder: {source}")


def main(argv):
    args = argv[1:]
    seconds = None
    if len(args) >= 2 and args[0] == "--date-from":
        with open(args[1]) as f:
            seconds = f.read().strip()
        args = args[2:]
    if len(args) != 3:
        sys.exit("usage: package_tar.py [--date-from STAMP] OUT.tar.gz FOLDER NAME")
    if seconds is None:
        seconds = package_zip.source_seconds()
    mtime = int(seconds) if seconds else 0
    out, folder, name = args
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        add(tar, folder, name, mtime)
    tmp = out + ".tmp"
    with open(tmp, "wb") as raw:
        # No file name in the gzip header, and the source date as its time.
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=mtime, compresslevel=9) as z:
            z.write(data.getvalue())
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
