#!/usr/bin/env bash
# Cross-builds the macOS deliverable (the .plugin bundle and its zip, with no
# Apple SDK) and runs the checks of the bundle as built (tests/macos).
# Installs nothing: scripts/setup.sh brings ziglang, lld and llvm.
# Usage: scripts/test-macos.sh [build dir, default build/macos]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/macos}
checks=$build-checks
jobs=$(nproc)

cmake --preset macos -B "$build" >/dev/null
echo "test-macos: Zig $(cat "$build/macos-sdk/ZIG_VERSION"), $(grep -E '^VELMORA_LD64:' "$build/CMakeCache.txt" | cut -d= -f2)"
# The bundle and its package are what this build delivers.
cmake --build "$build" -j "$jobs" --target velmora_module_macos velmora_module_macos_package

cmake -S tests/macos -B "$checks" -DVELMORA_MACOS_BUILD="$(realpath "$build")" >/dev/null
ctest --test-dir "$checks" --output-on-failure
