#!/usr/bin/env bash
# Builds and tests every form, each through its CMake workflow preset
# (configure, build, test): the Linux development build in both platform
# behaviours, the same under AddressSanitizer and UndefinedBehaviorSanitizer,
# its threaded paths under ThreadSanitizer,
# the same for 64-bit Arm under qemu-user, the Windows deliverable under wine,
# the tool's farm run under a Slurm cluster of its own, the web page
# (its WebAssembly under node, the page in headless Chromium), and the macOS
# bundle's checks (before the Linux stages, which run the bundle's slices);
# then fuzzes the module-file readers for a
# bounded time. Installs what is missing first, and checks the set-up's own
# Python step. Exits non-zero if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || { echo "test: setup failed"; exit 1; }

# Tests run on every core (CMake's presets cannot say "all of them").
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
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
  local t0=$SECONDS
  if "$@" </dev/null 2>&1 | tee "$log/$name"; then :; else failed_stages+=("$name"); fi
  echo "=== $name: $((SECONDS - t0)) s"
  count "$log/$name"
}

workflow() { cmake --workflow --preset "$1"; }

stage setup tests/setup/python_step.sh
# The macOS bundle first: the Linux and Arm stages load it through the
# Mach-O loader and render through its x86-64 and arm64 slices.
stage macos workflow macos
stage linux workflow linux
# The look in a web page: the WebAssembly under node against the native
# digests, and the page in headless Chromium (skipped by name where
# Emscripten, Chromium or Selenium is missing).
stage web tests/web/run.sh
# ashgrade under a real scheduler: a single-node Slurm cluster on localhost,
# started and stopped by the stage itself (skipped by name without root).
stage slurm tests/farm/slurm.sh build/linux
stage asan workflow asan
# The threaded paths under ThreadSanitizer: the look table, the tool's
# streams and sequences at 2, 4 and all threads, the host's pool, the frei0r
# filter's instances on many threads (a subset of targets, small frames).
stage tsan workflow tsan
# The Linux development build for 64-bit Arm, its tests under qemu-user: the
# same bytes as on x86-64 (the photograph's digests, the exhaustive sweeps).
stage aarch64 workflow linux-aarch64
stage windows workflow windows
stage fuzz tests/fuzz/run.sh 25

echo
if [ ${#failed_stages[@]} -eq 0 ]; then
  echo "test: every stage passed"
else
  echo "test: failed stages: ${failed_stages[*]}"
fi
echo "$passed passed, $failed failed"
[ ${#failed_stages[@]} -eq 0 ] && [ "$failed" -eq 0 ]
