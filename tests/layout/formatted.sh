#!/bin/sh
# Every C++ file the repository tracks is in the house style (.clang-format);
# lists the files that are not. `clang-format-14 -i FILE` mends one.
set -eu
cd "$1"
files=$(git ls-files '*.cpp' '*.h')
if clang-format-14 --dry-run --Werror $files 2>/dev/null; then
  echo "formatted: $(echo "$files" | wc -l) files in the house style"
else
  for f in $files; do
    clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || echo "not in the house style: $f"
  done
  exit 1
fi
