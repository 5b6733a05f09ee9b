#!/usr/bin/env bash
# Builds and tests every form: the Linux development build in both platform
# behaviours, the same under AddressSanitizer and UndefinedBehaviorSanitizer,
# the Windows deliverable under wine, and the macOS bundle's checks; then
# fuzzes the module-file readers for a bounded time.
# Installs what is missing first. Exits non-zero if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || { echo "test: setup failed"; exit 1; }

jobs=$(nproc)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
failed_stages=()
passed=0
failed=0

# Adds up ctest's own summary lines from a stage's output.
count() {
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 0
  local f t
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f))
  failed=$((failed + f))
}

stage() {
  local name=$1; shift
  echo "=== $name"
  if "$@" 2>&1 | tee "$log/$name"; then :; else failed_stages+=("$name"); fi
  count "$log/$name"
}

preset() {
  cmake --preset "$1" >/dev/null &&
    cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs" --timeout 1500
}

stage linux preset linux
stage asan preset asan
stage windows scripts/test-windows.sh
stage macos scripts/test-macos.sh
stage fuzz scripts/test-fuzz.sh 25

echo
if [ ${#failed_stages[@]} -eq 0 ]; then
  echo "test: every stage passed"
else
  echo "test: failed stages: ${failed_stages[*]}"
fi
echo "$passed passed, $failed failed"
[ ${#failed_stages[@]} -eq 0 ] && [ "$failed" -eq 0 ]
