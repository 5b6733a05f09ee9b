#!/usr/bin/env bash
# Builds the module-file readers' fuzz targets (ELF, PE, and Mach-O with the
# bundle's resource file) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (integer overflow
# included), and runs each for a bounded time from its seed corpus.
#
#   tests/fuzz/run.sh [SECONDS] [--merge]   (per target; default 25)
#
# New inputs found go to build/fuzz/corpus-*, never into the repository's
# seeds; a crash leaves its input in build/fuzz and fails the script.
# --merge then adds to tests/fuzz/corpus/READER the inputs that reach what
# the committed ones do not (libFuzzer's -merge=1), for a commit.
#
# The committed corpus is what long runs reached, so that the short run of
# every test run starts from that ground, and each target replays it under
# the build's sanitizers in CTest too (fuzz.READER.ReplaysTheCommittedCorpus).
# The long run: the three readers at once, in the background, one core each,
# each until its coverage stops rising (ELF and PE flatten within 15
# minutes; the Mach-O reader took about 45), then merged:
#
#   for r in elf pe macho; do nice tests/fuzz/run.sh 2700 --merge --only $r &
#   done; wait
#
# Coverage ("cov:") as it grew is in build/fuzz/READER.log. The corpus stays
# modest: a merge adds only inputs with new features (for Mach-O, new
# edges), and libFuzzer keeps the smaller of two inputs that reach the same.
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=25
merge=0
readers=(elf pe macho)
while [ $# -gt 0 ]; do
  case $1 in
    --merge) merge=1 ;;
    --only) shift; readers=("$1") ;;
    *) seconds=$1 ;;
  esac
  shift
done
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined,unsigned-integer-overflow,implicit-conversion
       -fno-sanitize-recover=all -fno-sanitize=implicit-integer-sign-change -Iminihost)
status=0
for reader in "${readers[@]}"; do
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
  cov() { grep -oE "cov: [0-9]+" | tail -n 1 | cut -d' ' -f2; }
  echo "fuzz: $reader reader: ${runs:-?} executions in ${seconds} s, coverage" \
       "$(grep -m 1 INITED "$log" | cov) -> $(cov <"$log"), exit $rc"
  if [ $rc -ne 0 ]; then
    tail -n 40 "$log"
    status=1
  elif [ $merge = 1 ]; then
    before=$(ls tests/fuzz/corpus/$reader | wc -l)
    # Mach-O inputs are whole bundles' slices (up to 28 KB), so they are
    # merged on the edges they reach alone, not also on how often.
    counts=()
    [ $reader != macho ] || counts=(-use_counters=0)
    "$exe" -merge=1 "${counts[@]}" tests/fuzz/corpus/$reader "$corpus" >"$out/$reader.merge.log" 2>&1 ||
      { tail -n 20 "$out/$reader.merge.log"; status=1; }
    echo "fuzz: $reader reader: corpus $before -> $(ls tests/fuzz/corpus/$reader | wc -l) files" \
         "($(du -sh --apparent-size tests/fuzz/corpus/$reader | cut -f1))"
  fi
done
exit $status
