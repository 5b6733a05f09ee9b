#!/usr/bin/env bash
# Builds the module-file readers' fuzz targets (ELF, PE, and Mach-O with the
# bundle's resource file) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (integer overflow
# included), and runs each for a bounded time from its seed corpus.
#
#   tests/fuzz/run.sh [SECONDS]     (per target; default 25)
#
# New inputs found go to build/fuzz/corpus-*, never into the repository's
# seeds; a crash leaves its input in build/fuzz and fails the script.
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-25}
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined,unsigned-integer-overflow,implicit-conversion
       -fno-sanitize-recover=all -fno-sanitize=implicit-integer-sign-change -Iminihost)
status=0
for reader in elf pe macho; do
  exe=$out/${reader}_reader_fuzz
  sources=(minihost/module_file.cpp minihost/pipl.cpp)
  [ $reader != macho ] || sources=(minihost/macho_reader.cpp minihost/pipl.cpp)
  clang++-14 "${flags[@]}" tests/fuzz/${reader}_reader_fuzz.cpp "${sources[@]}" -o "$exe" ||
    { echo "fuzz: building $exe failed"; exit 1; }
  corpus=$out/corpus-$reader
  mkdir -p "$corpus"
  log=$out/$reader.log
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$reader-" "$corpus" tests/fuzz/corpus/$reader >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $reader reader: ${runs:-?} executions in ${seconds} s, exit $rc"
  if [ $rc -ne 0 ]; then
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
