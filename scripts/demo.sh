#!/bin/sh
# The main job: renders the bundled photograph through the plug-in module
# with ashgrade, and writes the render and the contact sheet of the
# Saturation sweep into out/. Installs what is missing first, and builds
# with the linux preset, if missing or out of date, the tool and what the
# README's install steps take: the tool's tree and archive, and the frei0r
# filters with Kdenlive's and Shotcut's files and the filter's archive.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh || { echo "demo: the set-up failed (its last line says which step)" >&2; exit 1; }

build=build/linux
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset linux </dev/null
fi
cmake --build --preset linux --target velmora_package_tool velmora_package_frei0r velmora_frei0r_macos </dev/null

ashgrade=$build/cli/ashgrade
photo=assets/coffee.png
mkdir -p out
"$ashgrade" render "$photo" out/coffee-ashgrade.png
"$ashgrade" sweep "$photo" out/coffee-sweep.png
echo "demo: out/coffee-ashgrade.png  the photograph through ZYR_Velmora_Ashgrade at the default Saturation -25"
echo "demo: out/coffee-sweep.png     the original beside Saturation -100, -50, -25, 0, +50 and +100"
