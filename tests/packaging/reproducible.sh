#!/bin/sh
# Builds a release archive a second time, from the same sources in another
# build folder, and compares it byte for byte with the one the main build
# made. Any build time, build path or file order that leaks into the module
# or the archive shows up here as a difference.
#
#   reproducible.sh SOURCE_DIR PRESET BUILD_DIR TARGET ARCHIVE [CMAKE_ARG...]
#
# ARCHIVE is the main build's archive; the second build's is found at the
# same path below BUILD_DIR. CMAKE_ARGs go to the second configuration
# after the defaults (the tool's archive needs -DVELMORA_CLI=ON).
set -eu
src=$1 preset=$2 build=$3 target=$4 archive=$5
shift 5
# One folder per archive: the archives of one build are checked at once.
second=$build/reproducible-$target
rel=${archive#"$build"/}

rm -rf "$second"
cmake --preset "$preset" -S "$src" -B "$second" -DVELMORA_TESTS=OFF -DVELMORA_CLI=OFF "$@" >/dev/null
cmake --build "$second" --target "$target" >/dev/null
if cmp "$archive" "$second/$rel"; then
  echo "reproducible: $rel is the same $(wc -c <"$archive") bytes from a second build"
  rm -rf "$second"
else
  echo "reproducible: $rel differs between two builds of the same sources" >&2
  case $archive in *.zip) ;; *) exit 1 ;; esac
  python3 - "$archive" "$second/$rel" <<'PY' >&2
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
for x, y in zip(a.infolist(), b.infolist()):
    if (x.filename, x.date_time, x.external_attr, x.CRC) != (y.filename, y.date_time, y.external_attr, y.CRC):
        print(f"  {x.filename} {x.date_time} {x.external_attr:o} {x.CRC:08x}"
              f"  vs  {y.filename} {y.date_time} {y.external_attr:o} {y.CRC:08x}")
PY
  exit 1
fi
