#!/usr/bin/env bash
# The web stage: builds the page (the web workflow), runs its WebAssembly
# under node against the digests of the native modules, then drives the page
# in headless Chromium with Selenium against the tool of the linux build.
# What cannot run here is skipped by name, never passed silently.
set -uo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

missing=()
for tool in em++ node; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web: SKIPPED: ${missing[*]} not installed (Debian's emscripten)"
  exit 0
fi
cmake --workflow --preset web || exit 1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 tests/support/png_to_argb.py assets/coffee.png "$tmp/coffee.argb" || exit 1
echo "=== web: the WebAssembly under node"
node tests/web/wasm_test.js build/web/wasm "$tmp/coffee.argb" || exit 1

echo "=== web: the site's archive built again elsewhere, byte for byte"
zip=build/web/dist/velmora_ashgrade-web-$(sed -n 's/^project(VelmoraAshgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt).zip
cmake --preset web -B "$tmp/again" >/dev/null && cmake --build "$tmp/again" >/dev/null || exit 1
if cmp "$zip" "$tmp/again/dist/$(basename "$zip")"; then
  echo "ok   $(basename "$zip") is the same from two build folders"
else
  echo "FAIL $(basename "$zip") differs between two build folders"
  exit 1
fi

tool=build/linux/package-tool/bin/ashgrade
# Debian's Python, where python3-selenium and python3-openimageio live.
py=/usr/bin/python3
if ! command -v chromium >/dev/null || ! command -v chromedriver >/dev/null ||
   ! "$py" -c 'import selenium, OpenImageIO, numpy' 2>/dev/null; then
  echo "web: SKIPPED: the page in Chromium (chromium, chromium-driver, python3-selenium or python3-openimageio not installed)"
  exit 0
fi
if [ ! -x "$tool" ]; then
  echo "web: SKIPPED: the page in Chromium ($tool not built: run the linux stage first)"
  exit 0
fi
# The browser's driver reaches the browser by the name localhost, which a
# bare root or container without a hosts file does not resolve.
if ! getent hosts localhost >/dev/null; then
  echo "web: SKIPPED: the page in Chromium (the name localhost has no address here: no hosts entry for it)"
  exit 0
fi
echo "=== web: the page in headless Chromium"
"$py" tests/web/page_test.py build/web/site "$tool"
