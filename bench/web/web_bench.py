#!/usr/bin/env python3
"""The web page's speed, two measurements in one run:

1. the WebAssembly on one thread (under node, the page's own loader) against
   the native module on one thread (velmora_render_bench's
   RenderThroughHost/1), a 3840x2160 frame each, rounds alternating;
2. a 12-megapixel photograph in headless Chromium with the page's 4 workers:
   ms from a slider input event (an arrow key) to the view on the screen,
   and to the whole frame rendered.

Usage: bench/web/web_bench.py [--rounds 5]   (after the linux and web builds)
"""
import argparse
import functools
import http.server
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
NATIVE = os.path.join(TOP, "build/linux/bench/velmora_render_bench")
WASM = os.path.join(TOP, "build/web/wasm/velmora_ashgrade_windows.wasm")
SITE = os.path.join(TOP, "build/web/site")

NODE_RENDER = r"""
const {velmoraInstantiate, velmoraRender} = require(process.argv[1]);
const e = velmoraInstantiate(require("fs").readFileSync(process.argv[2]));
const w = 3840, h = 2160, frame = new Uint8Array(w * h * 4);
let x = 7;
for (let i = 0; i < frame.length; i++) x = (x * 1103515245 + 12345) >>> 0, frame[i] = x >>> 24;
velmoraRender(e, frame.slice(), w, h, -25);  // the first call grows the memory
const times = [];
for (let k = 0; k < 3; k++) {
  const f = frame.slice(), t = performance.now();
  if (velmoraRender(e, f, w, h, -25) !== 0) process.exit(1);
  times.push(performance.now() - t);
}
times.sort((a, b) => a - b);
console.log(times[1]);
"""


def wasm_ms():
    env = dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH", "/usr/share/nodejs"))
    out = subprocess.run(["node", "-e", NODE_RENDER, os.path.join(TOP, "web/page/loader.js"), WASM],
                         check=True, capture_output=True, text=True, env=env).stdout
    return float(out)


def native_ms():
    out = subprocess.run([NATIVE, "--benchmark_filter=RenderThroughHost/1/", "--benchmark_format=json",
                          "--benchmark_min_time=1"], check=True, capture_output=True, text=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    return bench["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6}[bench["time_unit"]]


def photograph_12mp(path):
    import OpenImageIO as oiio
    src = oiio.ImageBuf(os.path.join(TOP, "assets/coffee.png"))
    big = oiio.ImageBufAlgo.resize(src, roi=oiio.ROI(0, 4000, 0, 3000, 0, 1, 0, src.nchannels))
    big.write(path, "uint8")


def browser_ms(rounds):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    with tempfile.TemporaryDirectory() as work:
        photo = os.path.join(work, "photo12mp.png")
        photograph_12mp(photo)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=SITE))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--window-size=1920,1200", "--no-first-run"):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
            until(driver, "return document.body.dataset.ready === '1'")
            driver.find_element(By.ID, "file").send_keys(photo)
            until(driver, "return document.body.dataset.rendered === '-25'", 120)
            size = driver.execute_script("const c = document.getElementById('view'); return [c.width, c.height];")
            slider = driver.find_element(By.ID, "amount")
            driver.execute_script("arguments[0].focus()", slider)
            until(driver, "return jobs.length === 0")
            views, frames = [], []
            for k in range(rounds * 2):
                want = int(slider.get_attribute("value")) + (1 if k % 2 == 0 else -1)
                driver.execute_script("state.timing = {};")
                slider.send_keys(Keys.ARROW_RIGHT if k % 2 == 0 else Keys.ARROW_LEFT)
                until(driver, f"return document.body.dataset.rendered === '{want}' && state.timing.frame"
                              " && state.timing.view")
                t = driver.execute_script("return state.timing;")
                views.append(t["view"])
                frames.append(t["frame"])
                time.sleep(0.2)
        finally:
            driver.quit()
            server.shutdown()
    return size, views, frames


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def until(driver, script, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if driver.execute_script(script):
            return
        time.sleep(0.01)
    raise TimeoutError(script)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    wasm, native = [], []
    for _ in range(args.rounds):
        native.append(native_ms())
        wasm.append(wasm_ms())
    ratios = [w / n for w, n in zip(wasm, native)]
    print(f"3840x2160, one thread: wasm {statistics.median(wasm):.0f} ms (node), native "
          f"{statistics.median(native):.0f} ms; wasm / native median {statistics.median(ratios):.2f} "
          f"(range {min(ratios):.2f}-{max(ratios):.2f})")
    size, views, frames = browser_ms(args.rounds)
    print(f"12 MP in Chromium, 4 workers, a {size[0]}x{size[1]} view: input -> view median "
          f"{statistics.median(views):.0f} ms (range {min(views):.0f}-{max(views):.0f}); input -> whole frame median "
          f"{statistics.median(frames):.0f} ms (range {min(frames):.0f}-{max(frames):.0f})")
    wasm_bytes = os.path.getsize(WASM)
    site = sum(os.path.getsize(os.path.join(SITE, f)) for f in os.listdir(SITE)
               if f not in ("THIRD-PARTY-NOTICES.txt", "LICENSE.txt"))
    print(f"the page: {wasm_bytes / 1000:.0f} KB of wasm, {site / 1000:.0f} KB of site (wasm inlined, no notices)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
