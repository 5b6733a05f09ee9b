#!/usr/bin/env bash
# Cross-builds the macOS deliverable (the .plugin bundle with its universal
# executable, and its zip, with no Apple SDK) and runs the checks of the
# bundle as built (tests/macos).
# Installs nothing: scripts/setup.sh brings ziglang, lld and llvm.
# Usage: scripts/test-macos.sh [build dir, default build/macos]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/macos}
checks=$build-checks
jobs=$(nproc)

cmake --preset macos -B "$build" >/dev/null
echo "test-macos: Zig $(cat "$build/macos-sdk/ZIG_VERSION"), $(grep -E '^VELMORA_LD64:' "$build/CMakeCache.txt" | cut -d= -f2)"
# The bundle and its package are what this build delivers; the build also
# makes the arm64 slice, in a build of its own ($build/arm64).
cmake --build "$build" -j "$jobs"

cmake -S tests/macos -B "$checks" -DVELMORA_MACOS_BUILD="$(realpath "$build")" >/dev/null
ctest --test-dir "$checks" --output-on-failure
