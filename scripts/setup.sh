#!/usr/bin/env bash
# Installs everything the builds and tests need on a fresh Debian 12 machine
# (gcc, cmake and python3 are assumed). Safe to run again: it installs only
# what is missing.
set -euo pipefail

packages=(
  ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  # Windows cross-build and its tests under wine
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 python3-pefile
  # macOS cross-build and the Mach-O checks
  clang-14 lld-14 llvm-14
  # the command-line tool, its tests and the benchmarks
  libcli11-dev libopenimageio-dev openimageio-tools ffmpeg libopencv-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Zig's toolchain carries the macOS system headers and link stubs. One version
# is pinned so that every machine builds the bundle from the same headers.
zig_version=0.17.1
installed=$(python3 -m pip show ziglang 2>/dev/null | sed -n 's/^Version: //p')
if [ "$installed" != "$zig_version" ]; then
  echo "setup: installing ziglang $zig_version"
  python3 -m pip install -q --disable-pip-version-check "ziglang==$zig_version"
fi
