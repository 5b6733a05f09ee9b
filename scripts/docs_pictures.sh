#!/bin/sh
# Makes the README's pictures (docs/) from the bundled photograph: the
# render at the default Saturation, and the sweep sheet (labels in DejaVu
# Sans) at half size. Needs the linux build of the tool and oiiotool.
set -eu
cd "$(dirname "$0")/.."

ashgrade=build/linux/cli/ashgrade
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ashgrade" render assets/coffee.png "$work/render.png" --quiet
"$ashgrade" sweep assets/coffee.png "$work/sweep.png" --quiet
oiiotool "$work/render.png" --compression jpeg:90 -o docs/coffee-ashgrade.jpg
oiiotool "$work/sweep.png" --resize 50% --compression jpeg:90 -o docs/coffee-sweep.jpg
echo "docs_pictures: docs/coffee-ashgrade.jpg and docs/coffee-sweep.jpg made afresh"
