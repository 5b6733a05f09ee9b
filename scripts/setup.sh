#!/usr/bin/env bash
# Installs everything the builds and tests need, on a stock Debian 12 machine
# (gcc, g++, make, cmake, python3 and git are assumed), as root or through
# sudo. Safe to run again: it installs only what is missing, so an installed
# machine passes through in about a second.
#
#   scripts/setup.sh [--python-only] [--venv DIR]
#
# Debian packages come from apt-get. Python packages (Zig's toolchain, which
# carries the macOS system headers and link stubs) go into a project-local
# virtual environment, build/venv unless --venv says otherwise, made with
# Debian's own python3 and python3-venv: never into a system Python, which
# Debian marks as externally managed. The builds use that environment's
# interpreter (cmake/toolchains/macos-x86_64.cmake).
#
# --python-only skips the Debian packages and sets up the environment alone.
# Each step says what it does; a failing one ends the script with a message
# naming the step and its command, and exit status 1.
set -uo pipefail
cd "$(dirname "$0")/.."

python_only=0
venv=build/venv
while [ $# -gt 0 ]; do
  case $1 in
    --python-only) python_only=1; shift ;;
    --venv) venv=${2:?--venv needs a folder}; shift 2 ;;
    *) echo "setup: unknown argument '$1' (usage: scripts/setup.sh [--python-only] [--venv DIR])" >&2; exit 2 ;;
  esac
done

# Zig's toolchain, pinned so that every machine builds the bundle from the
# same headers and stubs.
zig_version=0.17.1

# step DESCRIPTION COMMAND...: runs one step, or ends the set-up naming it.
step() {
  local what=$1; shift
  echo "setup: $what"
  "$@"
  local rc=$?
  if [ $rc -ne 0 ]; then
    local shown=("$@")
    [ "$1" != quiet ] || shown=("${@:3}")
    echo "setup: FAILED: $what (exit $rc): ${shown[*]}" >&2
    exit 1
  fi
}

# quiet LOG COMMAND...: runs a chatty command with its output in LOG, shown
# only when it fails.
quiet() {
  local log=$1; shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || tail -n 25 "$log" | sed 's/^/    /' >&2
  return $rc
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ $python_only -eq 0 ]; then
  # Every tool a build or test calls is named here under the name it is
  # called by (llvm-ar-14, ld64.lld-16, x86_64-w64-mingw32-strip, ...).
  packages=(
    ninja-build pkg-config python3-venv
    googletest libgtest-dev libbenchmark-dev
    # Windows cross-build (binutils: ar, ranlib, strip, objcopy, objdump,
    # windres) and its tests under wine
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 python3-pefile
    # the web page: Emscripten (with node), and the page's tests in headless
    # Chromium driven by Selenium
    emscripten chromium chromium-driver python3-selenium
    # OpenImageIO and numpy for Debian's python3, with which the web page's
    # and the Windows tool's tests read the images they compare
    python3-openimageio python3-numpy
    # macOS cross-build: lld-16 for ld64.lld-16 (which strips local symbols
    # at link time), llvm-14 for llvm-ar-14, llvm-ranlib-14, llvm-strip-14,
    # llvm-lipo-14, llvm-objdump-14, llvm-nm-14 and dsymutil-14
    clang-14 lld-16 llvm-14
    # the Linux build for 64-bit Arm and its tests under qemu-aarch64
    g++-aarch64-linux-gnu libc6-arm64-cross libc6-dev-arm64-cross qemu-user
    # libFuzzer for the module-file readers' fuzz targets (tests/fuzz/run.sh),
    # and clang-format for the house style
    libclang-rt-14-dev clang-format-14
    # ThreadSanitizer's runtime for g++ (the tsan stage)
    libtsan2
    # the command-line tool, its tests and the benchmarks; DejaVu Sans for
    # the sweep sheet's labels
    libcli11-dev libopenimageio-dev openimageio-tools ffmpeg libopencv-dev fonts-dejavu-core
    # ociocheck, which the tests run over the tool's own colour configuration
    opencolorio-tools
    # the tool's movie library: FFmpeg's libraries to build it against
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
    # the frei0r filter: frei0r.h to build it against, and the hosts its
    # tests run it in (melt for MLT; GStreamer's frei0r element and
    # gst-launch-1.0); ffmpeg, above, carries its frei0r filter
    frei0r-plugins-dev melt gstreamer1.0-plugins-bad gstreamer1.0-tools
    # the editors that show the filter with their own controls, tried under
    # a private X server (Xvfb), clicked by xdotool, each in a D-Bus
    # session of its own (dbus-run-session)
    kdenlive shotcut xvfb xdotool dbus-daemon
    # the tool's farm stage: a single-node Slurm cluster on localhost
    # (slurmctld, slurmd, sbatch ...) and its authentication daemon; the
    # stage runs its own, never the system's services
    slurm-wlm munge
  )
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
      echo "setup: FAILED: these Debian packages are missing and this is not root and has no sudo: ${missing[*]}" >&2
      exit 1
    fi
    step "updating Debian's package lists" quiet build/setup-apt.log $sudo apt-get update -qq
    step "installing ${missing[*]} (log: build/setup-apt.log)" quiet build/setup-apt.log \
      $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# Debian's own interpreter makes the environment even where another python3
# comes first on PATH; its python3-venv brings pip into the environment.
base_python=/usr/bin/python3
[ -x "$base_python" ] || base_python=$(command -v python3)
py=$venv/bin/python3
if [ ! -x "$py" ] || ! "$py" -m pip --version >/dev/null 2>&1; then
  if ! "$base_python" -c 'import ensurepip' 2>/dev/null; then
    [ $python_only -eq 0 ] || { echo "setup: FAILED: $base_python has no venv support (install python3-venv)" >&2; exit 1; }
  fi
  step "making the Python environment $venv" "$base_python" -m venv --clear "$venv"
fi

# The version installed, or nothing: `pip show` fails for a package that is
# not there, which is an answer here, not an error.
installed=$("$py" -m pip show ziglang 2>/dev/null | sed -n 's/^Version: //p' || true)
if [ "$installed" = "$zig_version" ]; then
  echo "setup: ziglang $zig_version already in $venv"
else
  step "installing ziglang $zig_version into $venv${installed:+ (replacing $installed)}" \
    "$py" -m pip install -q --disable-pip-version-check "ziglang==$zig_version"
fi
exit 0
