#!/bin/sh
# Builds the Windows deliverable with the windows preset and runs its tests:
# the host-level suite and the x87 tests as Windows executables under wine
# against ZYR_Velmora_Ashgrade.aex, and the PE and archive checks on this
# machine. Runs without a terminal or stdin; exits non-zero on any failure.
#
#   scripts/test-windows.sh [extra configure arguments]
#       e.g. -B /tmp/win -DVELMORA_CLI=OFF
#
# The build directory is the preset's (build/windows) unless -B is given.
set -eu
cd "$(dirname "$0")/.."

build=build/windows
prev=
for arg in "$@"; do
  case $arg in
    -B*) [ "$arg" = -B ] || build=${arg#-B} ;;
  esac
  [ "$prev" = -B ] && build=$arg
  prev=$arg
done

jobs=$(nproc)
cmake --preset windows "$@" </dev/null
cmake --build "$build" -j "$jobs" </dev/null

aex=$build/modules/ZYR_Velmora_Ashgrade.aex
echo "test-windows: $aex"
x86_64-w64-mingw32-objdump -p "$aex" | grep -E 'DLL Name:|^\s+\[ *[0-9]+\] [A-Za-z_]' || true

# A throwaway wine prefix. The server and wine's background services are
# started first with their output detached: started by the first test
# instead, they inherit ctest's output pipe and hold it open, and the run
# crawls or hangs. The first start also creates the prefix (a few seconds;
# its "syswow64\rundll32.exe" complaint is expected, there is no 32-bit wine).
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
WINEARCH=win64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
export WINEDEBUG WINEDLLOVERRIDES WINEARCH WINEPREFIX
cleanup() {
  /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot.exe -i </dev/null >/dev/null 2>&1

ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 1500 </dev/null
