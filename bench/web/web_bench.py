#!/usr/bin/env python3
"""The web page's speed, two measurements in one run:

1. the WebAssembly on one thread (under node, the page's own loader) against
   the native module on one thread (velmora_render_bench's
   RenderThroughHost/1), a 3840x2160 frame each, rounds alternating;
2. a 12-megapixel photograph in headless Chromium with the page's 4 workers:
   ms from a slider input event (an arrow key) to the view on the screen,
   and to the whole frame rendered.

With --baseline OTHER (another checkout whose web build is done, main's say)
the same is measured for its page too, in alternating rounds, and the
ratios of this page's figures to the other's printed beside them.

Usage: bench/web/web_bench.py [--rounds 5] [--baseline OTHER] [--no-browser]
       (after the linux and web builds)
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


def wasm_file(top):
    return os.path.join(top, "build/web/wasm/velmora_ashgrade_windows.wasm")


def site_folder(top):
    return os.path.join(top, "build/web/site")


NODE_RENDER = r"""
const {velmoraInstantiate, velmoraRender} = require(process.argv[1]);
const e = velmoraInstantiate(require("fs").readFileSync(process.argv[2]));
const w = 3840, h = 2160, frame = new Uint8Array(w * h * 4);
let x = 7;
for (let i = 0; i < frame.length; i++) x = (x * 1103515245 + 12345) >>> 0, frame[i] = x >>> 24;
// Steady state, as the native figure is: the first calls grow the memory
// and let the engine's optimising tier take over the hot functions.
for (let k = 0; k < 2; k++) velmoraRender(e, frame.slice(), w, h, -25);
const times = [];
for (let k = 0; k < 5; k++) {
  const f = frame.slice(), t = performance.now(), c = process.cpuUsage();
  if (velmoraRender(e, f, w, h, -25) !== 0) process.exit(1);
  const cpu = process.cpuUsage(c);
  times.push([performance.now() - t, (cpu.user + cpu.system) / 1000]);
}
times.sort((a, b) => a[0] - b[0]);
// The face's render alone, the frame written into its buffer untimed: the
// effect and the conversions, not the page's copies in and out.
const alone = [];
for (let k = 0; k < 5; k++) {
  new Uint8Array(e.memory(), e.exports.velmora_web_buffer(), frame.length).set(frame);
  const t = performance.now();
  if (e.exports.velmora_web_render(-25) !== 0) process.exit(1);
  alone.push(performance.now() - t);
}
alone.sort((a, b) => a - b);
console.log(times[2].join(" "), alone[2]);  // the median's wall and CPU ms, the render alone's wall ms
"""


def wasm_ms(top):
    env = dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH", "/usr/share/nodejs"))
    out = subprocess.run(["node", "-e", NODE_RENDER, os.path.join(top, "web/page/loader.js"), wasm_file(top)],
                         check=True, capture_output=True, text=True, env=env).stdout
    return [float(v) for v in out.split()]  # wall, CPU, the face's render alone


def native_ms():
    out = subprocess.run([NATIVE, "--benchmark_filter=RenderThroughHost/1/", "--benchmark_format=json",
                          "--benchmark_min_time=1"], check=True, capture_output=True, text=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    unit = {"ms": 1, "us": 1e-3, "ns": 1e-6}[bench["time_unit"]]
    return [bench["real_time"] * unit, bench["cpu_time"] * unit]  # wall, CPU


def photograph_12mp(path):
    import OpenImageIO as oiio
    src = oiio.ImageBuf(os.path.join(TOP, "assets/coffee.png"))
    big = oiio.ImageBufAlgo.resize(src, roi=oiio.ROI(0, 4000, 0, 3000, 0, 1, 0, src.nchannels))
    big.write(path, "uint8")


def browser_ms(tops, rounds):
    """For each page in tops, in alternating rounds: ms from input to view and to whole frame."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    with tempfile.TemporaryDirectory() as work:
        photo = os.path.join(work, "photo12mp.png")
        photograph_12mp(photo)
        servers = []
        for top in tops:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(Quiet, directory=site_folder(top)))
            threading.Thread(target=server.serve_forever, daemon=True).start()
            servers.append(server)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--window-size=1920,1200", "--no-first-run"):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        results = [{"views": [], "frames": [], "busy_views": []} for _ in tops]
        try:
            # The pages' order turns each round, so that neither always
            # meets the browser after the other has filled it.
            for k in range(rounds):
                order = list(zip(servers, results))
                for server, result in order[::-1] if k % 2 else order:
                    result["size"] = page_round(driver, server, photo, result)
        finally:
            driver.quit()
            for server in servers:
                server.shutdown()
    return results


def page_round(driver, server, photo, result):
    """One round on one page: the photograph opened, the slider moved right and left, then moved
    twice, the second time as soon as the first move's view is shown (its whole frame under way)."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
    until(driver, "return document.body.dataset.ready === '1'")
    driver.find_element(By.ID, "file").send_keys(photo)
    until(driver, "return document.body.dataset.rendered === '-25'", 120)
    size = driver.execute_script("const c = document.getElementById('view'); return [c.width, c.height];")
    slider = driver.find_element(By.ID, "amount")
    driver.execute_script("arguments[0].focus()", slider)
    until(driver, "return jobs.length === 0")
    for k in range(2):
        time.sleep(0.2)
        want = int(slider.get_attribute("value")) + (1 if k % 2 == 0 else -1)
        driver.execute_script("state.timing = {};")
        slider.send_keys(Keys.ARROW_RIGHT if k % 2 == 0 else Keys.ARROW_LEFT)
        until(driver, f"return document.body.dataset.rendered === '{want}' && state.timing.frame"
                      " && state.timing.view")
        t = driver.execute_script("return state.timing;")
        result["views"].append(t["view"])
        result["frames"].append(t["frame"])
    time.sleep(0.2)
    want = int(slider.get_attribute("value")) + 1
    slider.send_keys(Keys.ARROW_RIGHT)
    until(driver, f"return document.getElementById('view').dataset.amount === '{want}'")
    driver.execute_script("state.timing = {};")
    slider.send_keys(Keys.ARROW_RIGHT)
    until(driver, f"return document.body.dataset.rendered === '{want + 1}' && state.timing.frame && state.timing.view")
    result["busy_views"].append(driver.execute_script("return state.timing.view;"))
    slider.send_keys(Keys.ARROW_LEFT, Keys.ARROW_LEFT)  # back where the round began
    until(driver, f"return document.body.dataset.rendered === '{want - 1}'")
    return size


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


def spread(values, digits=0):
    return (f"{statistics.median(values):.{digits}f} (range {min(values):.{digits}f}-{max(values):.{digits}f})")


def wall(times):
    return [t[0] for t in times]


def cpu(times):
    return [t[1] for t in times]


def cpu_load():
    return f"load average {os.getloadavg()[0]:.1f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--baseline", metavar="OTHER", help="another checkout whose web build to measure beside this one")
    ap.add_argument("--no-browser", action="store_true", help="the wasm against the native module only")
    args = ap.parse_args()
    tops = [TOP] + ([os.path.abspath(args.baseline)] if args.baseline else [])
    names = ["this page", "the baseline"]
    print(f"start: {cpu_load()}")
    native, wasm = [], [[] for _ in tops]
    for k in range(args.rounds):
        native.append(native_ms())
        order = list(zip(tops, wasm))
        for top, times in order[::-1] if k % 2 else order:
            times.append(wasm_ms(top))
    for name, times in zip(names, wasm):
        ratios = [w / n for w, n in zip(wall(times), wall(native))]
        cpu_ratios = [w / n for w, n in zip(cpu(times), cpu(native))]
        print(f"3840x2160, one thread, {name}: wasm {statistics.median(wall(times)):.0f} ms (node; CPU "
              f"{statistics.median(cpu(times)):.0f} ms), native {statistics.median(wall(native)):.0f} ms (CPU "
              f"{statistics.median(cpu(native)):.0f} ms); wasm / native median {spread(ratios, 2)}, "
              f"in CPU time {spread(cpu_ratios, 2)}")
    for name, times in zip(names, wasm):
        ratios = [w[2] / n for w, n in zip(times, wall(native))]
        print(f"  {name}: the face's render alone (no copies in and out) {statistics.median(t[2] for t in times):.0f}"
              f" ms, / native median {spread(ratios, 2)}")
    if args.baseline:
        ratios = [a[0] / b[0] for a, b in zip(*wasm)]
        print(f"  this wasm / the baseline's, within rounds: median {spread(ratios, 3)}")
    results = [] if args.no_browser else browser_ms(tops, args.rounds)
    for name, r in zip(names, results):
        print(f"12 MP in Chromium, 4 workers, a {r['size'][0]}x{r['size'][1]} view, {name}: input -> view median "
              f"{spread(r['views'])} ms; input -> whole frame median {spread(r['frames'])} ms; input -> view "
              f"while the amount before's whole frame renders {spread(r['busy_views'])} ms")
    if args.baseline and results:
        for what in ("views", "frames", "busy_views"):
            ratios = [a / b for a, b in zip(results[0][what], results[1][what])]
            print(f"  this page's {what} / the baseline's, within rounds: median {spread(ratios, 3)}")
    for name, top in zip(names, tops):
        site = site_folder(top)
        size = sum(os.path.getsize(os.path.join(site, f)) for f in os.listdir(site)
                   if f not in ("THIRD-PARTY-NOTICES.txt", "LICENSE.txt"))
        print(f"{name}: {os.path.getsize(wasm_file(top)) / 1000:.0f} KB of wasm, {size / 1000:.0f} KB of site "
              "(wasm inlined, no notices)")
    print(f"end: {cpu_load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
