#!/usr/bin/env python3
"""The web page driven as a user in headless Chromium, against the ashgrade
tool of the linux build: pictures opened through the file chooser, the
slider moved by keyboard, the PNG, .cube and Hald CLUT downloaded and
compared with what the tool writes, the original and 1:1 views read back,
a bad file's message, the page from file://, and no request outside the
page's folder. The page is served by a server of the test's own on
127.0.0.1 only.

Usage: page_test.py SITE_DIR ASHGRADE
"""
import functools
import http.server
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy
import OpenImageIO as oiio
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SITE, TOOL = sys.argv[1], sys.argv[2]
ROOT = os.path.dirname(os.path.abspath(__file__))
PHOTO = os.path.join(ROOT, "..", "..", "assets", "coffee.png")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


# ---- fixtures, made here -------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(path, width, height, colour_type, depth, rows, extra=b""):
    """A PNG of raw sample rows (bytes per row as the type and depth say)."""
    raw = b"".join(b"\0" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def fixtures(folder):
    made = {}
    # Every alpha value, each over many colours.
    w, h = 256, 96
    made["alpha.png"] = os.path.join(folder, "alpha.png")
    png(made["alpha.png"], w, h, 6, 8,
        [bytes(v for x in range(w) for v in ((x * 7 + y * 3) & 255, (x + y * 11) & 255, (y * 29 + x) & 255, x))
         for y in range(h)])
    # 16-bit RGBA: samples whose rounding to 8 bits matters.
    w, h = 64, 48
    made["deep.png"] = os.path.join(folder, "deep.png")
    png(made["deep.png"], w, h, 6, 16,
        [b"".join(struct.pack(">HHHH", (x * 1031 + y * 17) & 0xFFFF, (x * 257 + 128 + y) & 0xFFFF,
                              (y * 1337 + x * 3) & 0xFFFF, 65535 - x * 1000) for x in range(w)) for y in range(h)])
    # Palette with transparency, and grey.
    made["palette.png"] = os.path.join(folder, "palette.png")
    plte = bytes(v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 40) & 255))
    png(made["palette.png"], 32, 16, 3, 4, [bytes(((x * 2 + y) & 15) << 4 | ((x * 2 + 1 + y) & 15)
                                                  for x in range(16)) for y in range(16)],
        chunk(b"PLTE", plte) + chunk(b"tRNS", bytes(range(0, 256, 16))))
    made["grey.png"] = os.path.join(folder, "grey.png")
    png(made["grey.png"], 40, 30, 0, 8, [bytes((x * 6 + y) & 255 for x in range(40)) for y in range(30)])
    # The tool's rule for gAMA: 1.0 is linear light (converted by the tool,
    # refused by the page), any other gamma is taken as stored.
    grey = [bytes((x * 6 + y) & 255 for x in range(40)) for y in range(30)]
    for name, gamma in (("linear.png", 100000), ("gamma22.png", 45455)):
        made[name] = os.path.join(folder, name)
        png(made[name], 40, 30, 0, 8, grey, chunk(b"gAMA", struct.pack(">I", gamma)))
    # A header asking for more pixels than the page takes.
    made["huge.png"] = os.path.join(folder, "huge.png")
    png(made["huge.png"], 20000, 20000, 2, 8, [])
    # Larger than the view, for panning at 1:1 (RGB, so that the canvas
    # reads back exactly).
    made["wide.png"] = os.path.join(folder, "wide.png")
    y, x = numpy.mgrid[0:1200, 0:2000]
    wide = numpy.stack([(x * 3 + y) & 255, (y * 5 + x // 3) & 255, (x ^ y) & 255], axis=2).astype(numpy.uint8)
    png(made["wide.png"], 2000, 1200, 2, 8, [row.tobytes() for row in wide])
    # The photograph at twice its size with every alpha value: its whole
    # frame's bands are large enough to go through their colours.
    made["photo2x.png"] = os.path.join(folder, "photo2x.png")
    big = numpy.repeat(numpy.repeat(pixels(PHOTO), 2, axis=0), 2, axis=1)
    y, x = numpy.mgrid[0:big.shape[0], 0:big.shape[1]]
    big[..., 3] = (x * 7 + y * 3) & 255
    png(made["photo2x.png"], big.shape[1], big.shape[0], 6, 8, [row.tobytes() for row in big])
    made["notes.txt"] = os.path.join(folder, "notes.png")
    with open(made["notes.txt"], "w") as f:
        f.write("not an image\n")
    made["cut.png"] = os.path.join(folder, "cut.png")
    with open(made["alpha.png"], "rb") as f:
        whole = f.read()
    with open(made["cut.png"], "wb") as f:
        f.write(whole[:len(whole) // 2])
    return made


def pixels(path):
    """RGBA uint8 samples of an image file, as stored (grey and RGB expanded;
    alpha not applied to the colours, so that a 16-bit file of the 8-bit
    results times 257 reads back as those results)."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    inp = oiio.ImageInput.open(path, config)
    spec = inp.spec()
    data = inp.read_image(0, 0, 0, spec.nchannels, oiio.UINT8)
    inp.close()
    if spec.nchannels == 3:
        data = numpy.concatenate([data, numpy.full(data.shape[:2] + (1,), 255, numpy.uint8)], axis=2)
    return data


def tool_render(src, amount, folder):
    out = os.path.join(folder, f"tool-{os.path.basename(src)}-{amount}.png")
    subprocess.run([TOOL, "render", src, out, "--saturation", str(amount), "--quiet"], check=True)
    return pixels(out)


# ---- the browser and the server -----------------------------------------

class Server(http.server.ThreadingHTTPServer):
    requests = []


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        self.server.requests.append(self.path)


class LoopbackService(Service):
    """The driver reached at 127.0.0.1 by number, as the test's own server
    is, rather than by the name localhost."""

    @property
    def service_url(self):
        return f"http://127.0.0.1:{self.port}"

    def is_connectable(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--window-size=1400,1000", "--disable-gpu", "--no-first-run",
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=LoopbackService("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait(driver, script, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(f"waited {timeout} s for: {script} (status: {status(driver)})")


def status(driver):
    return driver.find_element(By.ID, "status").text


def downloaded(folder, name, timeout=60):
    path = os.path.join(folder, name)
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
            return path
        time.sleep(0.05)
    raise TimeoutError(f"no download {name}")


def open_picture(driver, path, amount=None):
    driver.execute_script("delete document.body.dataset.rendered; delete document.body.dataset.loaded;")
    driver.find_element(By.ID, "file").send_keys(os.path.abspath(path))
    want = str(amount if amount is not None else driver.find_element(By.ID, "amount").get_attribute("value"))
    wait(driver, f"return document.body.dataset.rendered === '{want}' || "
                 "document.getElementById('status').dataset.kind === 'error'")


def canvas_rgba(driver):
    data = driver.execute_script(
        "const c = document.getElementById('view');"
        "return [c.width, c.height, Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data)];")
    w, h, values = data
    return numpy.array(values, numpy.uint8).reshape(h, w, 4)


def slider_to(driver, keys, want):
    slider = driver.find_element(By.ID, "amount")
    driver.execute_script("arguments[0].focus()", slider)  # a click would move it
    for k in keys:
        slider.send_keys(k)
    wait(driver, f"return document.body.dataset.rendered === '{want}'")
    return int(slider.get_attribute("value"))


# ---- the cases ---------------------------------------------------------------

def served_cases(driver, base, made, work, downloads):
    driver.get(base + "index.html")
    wait(driver, "return document.body.dataset.ready === '1'")
    # Every control has a name a screen reader says, and Tab reaches them in
    # the page's order (no positive tabindex), the file chooser first.
    unnamed = driver.execute_script(
        "return [...document.querySelectorAll('input, button')].filter(e => !(e.labels && e.labels.length) &&"
        " !e.textContent.trim() && !e.getAttribute('aria-label')).map(e => e.id)")
    check(not unnamed, f"every control is labelled ({unnamed})")
    order = driver.execute_script(
        "const seen = []; for (const e of document.querySelectorAll('input:not([disabled]), button:not([disabled]),"
        " [tabindex=\"0\"]')) seen.push(e.id); return seen;")
    positive = driver.execute_script("return [...document.querySelectorAll('[tabindex]')].filter(e => e.tabIndex > 0).length")
    check(positive == 0 and order[:3] == ["file", "amount", "amount-number"],
          f"focus follows the page: file, slider, number, ... ({order})")
    # The photograph at the default, then moved by keyboard.
    open_picture(driver, PHOTO, -25)
    check(status(driver).startswith("coffee.png: 600 × 400"), f"the photograph opens: {status(driver)!r}")
    value = slider_to(driver, [Keys.HOME, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT], -97)
    check(value == -97, f"Home and three Right arrows give -97 ({value})")
    check(slider_to(driver, [Keys.END], 100) == 100, "End gives 100")
    check(slider_to(driver, [Keys.PAGE_DOWN], 80) == 80, "Page Down from 100 gives 80 (a tenth of the range)")
    field = driver.find_element(By.ID, "amount-number")
    field.clear()
    field.send_keys("60", Keys.ENTER)
    wait(driver, "return document.body.dataset.rendered === '60'")
    driver.find_element(By.ID, "download").click()
    got = pixels(downloaded(downloads, "coffee-saturation60.png"))
    want = tool_render(PHOTO, 60, work)
    check(numpy.array_equal(got, want), f"photograph at 60: {int((got != want).sum())} bytes differ from ashgrade's")
    # The 1:1 view (the whole photograph fits) and the original, read back.
    driver.find_element(By.ID, "zoom-one").click()
    wait(driver, "return document.getElementById('view').dataset.amount === '60'")
    view = canvas_rgba(driver)
    check(view.shape == want.shape and numpy.array_equal(view, want), "the 1:1 view shows the rendered bytes")
    driver.find_element(By.ID, "before").click()
    wait(driver, "return document.getElementById('view').dataset.amount === 'original'")
    check(numpy.array_equal(canvas_rgba(driver), pixels(PHOTO)), "the original view shows the picture's bytes")
    driver.find_element(By.ID, "before").click()
    driver.find_element(By.ID, "zoom-fit").click()
    # LUTs at 60, against ashgrade lut.
    driver.find_element(By.ID, "cube").click()
    cube = downloaded(downloads, "ashgrade-saturation60.cube")
    subprocess.run([TOOL, "lut", os.path.join(work, "tool.cube"), "-s", "60", "--quiet"], check=True)
    with open(cube, "rb") as a, open(os.path.join(work, "tool.cube"), "rb") as b:
        check(a.read() == b.read(), ".cube byte for byte as ashgrade lut writes it")
    driver.find_element(By.ID, "hald").click()
    hald = downloaded(downloads, "ashgrade-saturation60-hald16.png", 120)
    subprocess.run([TOOL, "lut", os.path.join(work, "tool-hald.png"), "--hald", "16", "-s", "60", "--quiet"],
                   check=True)
    check(numpy.array_equal(pixels(hald), pixels(os.path.join(work, "tool-hald.png"))),
          "Hald CLUT: every sample as ashgrade lut writes it")
    # Every alpha, 16 bits, palette, grey at 60, each downloaded and compared;
    # and a frame whose bands go through their colours.
    for name in ("alpha.png", "deep.png", "palette.png", "grey.png", "gamma22.png", "photo2x.png"):
        driver.execute_script("pool.routes = {};")
        open_picture(driver, made[name], 60)
        driver.find_element(By.ID, "download").click()
        got = pixels(downloaded(downloads, name.replace(".png", "-saturation60.png")))
        want = tool_render(made[name], 60, work)
        check(numpy.array_equal(got, want), f"{name} at 60: {int((got != want).sum())} bytes differ from ashgrade's")
        if name == "photo2x.png":
            routes = driver.execute_script("return pool.routes;")
            check(not set(routes) & {"3", "4", "5"} and routes.get("1", 0) >= 4,
                  f"its bands went through their colours (bands by route: {routes})")
    pan_case(driver, made, work)
    jpeg_case(driver, made, work, downloads)
    # A file dropped on the page opens as a chosen one does.
    with open(made["grey.png"], "rb") as f:
        data = list(f.read())
    driver.execute_script("delete document.body.dataset.rendered;"
                          "const t = new DataTransfer();"
                          "t.items.add(new File([new Uint8Array(arguments[0])], 'dropped.png', {type: 'image/png'}));"
                          "document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true}));", data)
    wait(driver, "return document.body.dataset.rendered === '60'")
    check(status(driver).startswith("dropped.png: 40 × 30"), f"a dropped file opens: {status(driver)!r}")
    # Bad files get a message, and the picture before stays.
    for name, words in (("notes.txt", "not a PNG or JPEG"), ("cut.png", "cut short"),
                        ("linear.png", "linear light"), ("huge.png", "at most 134,217,728 pixels")):
        open_picture(driver, made[name])
        check("Cannot open" in status(driver) and words in status(driver), f"{name}: {status(driver)!r}")
    urls = driver.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    outside = [u for u in urls if not (u.startswith(base) or u.startswith("blob:"))]
    check(not outside, f"no request outside the folder ({outside})")


def pan_case(driver, made, work):
    """1:1 on a picture larger than the view, panned by the arrow keys: the
    view shows the rendered frame's pixels from the pan position."""
    open_picture(driver, made["wide.png"], 60)
    driver.find_element(By.ID, "zoom-one").click()
    stage = driver.find_element(By.ID, "stage")
    driver.execute_script("arguments[0].focus()", stage)
    stage.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_DOWN)
    wait(driver, "return state.panX === 80 && state.panY === 40 && !viewBusy")
    view = canvas_rgba(driver)
    want = tool_render(made["wide.png"], 60, work)[40:40 + view.shape[0], 80:80 + view.shape[1]]
    check(view.shape[1] < 2000 and numpy.array_equal(view, want),
          f"1:1 panned to (80, 40): the view's {view.shape[1]}x{view.shape[0]} pixels are the rendered frame's there")
    driver.find_element(By.ID, "zoom-fit").click()


def jpeg_case(driver, made, work, downloads):
    """A JPEG: decoded by the browser, so compared with the tool's render of
    the browser's own decoding (read back from the 1:1 original view), and
    the two decoders' difference measured and shown."""
    jpeg = os.path.join(work, "photo.jpg")
    out = oiio.ImageOutput.create(jpeg)
    spec = oiio.ImageSpec(600, 400, 3, oiio.UINT8)
    spec.attribute("Compression", "jpeg:90")
    out.open(jpeg, spec)
    out.write_image(pixels(PHOTO)[:, :, :3].copy())
    out.close()
    open_picture(driver, jpeg, 60)
    check("JPEG is decoded by the browser" in driver.find_element(By.ID, "notes").text, "a JPEG's note is shown")
    driver.find_element(By.ID, "download").click()
    got = pixels(downloaded(downloads, "photo-saturation60.png"))
    driver.find_element(By.ID, "zoom-one").click()
    driver.find_element(By.ID, "before").click()
    wait(driver, "return document.getElementById('view').dataset.amount === 'original'")
    decoded = canvas_rgba(driver)
    driver.find_element(By.ID, "before").click()
    driver.find_element(By.ID, "zoom-fit").click()
    as_decoded = os.path.join(work, "browser-decoded.png")
    out = oiio.ImageOutput.create(as_decoded)
    out.open(as_decoded, oiio.ImageSpec(600, 400, 4, oiio.UINT8))
    out.write_image(decoded)
    out.close()
    want = tool_render(as_decoded, 60, work)
    check(numpy.array_equal(got, want), f"JPEG at 60: {int((got != want).sum())} bytes differ from ashgrade's "
                                        "render of the browser's decoding")
    theirs = pixels(jpeg).astype(int)
    levels = numpy.abs(decoded.astype(int) - theirs)
    print(f"     the browser's JPEG decoder against the tool's: {int((levels > 0).sum())} samples differ, "
          f"by at most {int(levels.max())} levels", flush=True)


def file_case(driver, made, downloads):
    driver.get("file://" + os.path.abspath(os.path.join(SITE, "index.html")))
    wait(driver, "return document.body.dataset.ready === '1' || "
                 "document.getElementById('status').dataset.kind === 'error'")
    check(driver.execute_script("return document.body.dataset.ready") == "1",
          f"the page starts from file:// ({status(driver)!r})")
    open_picture(driver, made["alpha.png"], -25)
    driver.find_element(By.ID, "download").click()
    got = pixels(downloaded(downloads, "alpha-saturation-25.png"))
    check(numpy.array_equal(got, tool_render(made["alpha.png"], -25, os.path.dirname(made["alpha.png"]))),
          "from file://, every alpha at -25 as ashgrade renders it")


def main():
    with tempfile.TemporaryDirectory() as work:
        downloads = os.path.join(work, "downloads")
        os.mkdir(downloads)
        made = fixtures(work)
        server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=os.path.abspath(SITE)))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{server.server_address[1]}/"
        driver = browser(downloads)
        try:
            served_cases(driver, base, made, work, downloads)
            file_case(driver, made, downloads)
        finally:
            driver.quit()
            server.shutdown()
        files = set(os.listdir(SITE))
        strays = [r for r in Server.requests if r.split("?")[0].lstrip("/") not in files | {"", "favicon.ico"}]
        check(not strays, f"the server saw requests only for the page's files ({strays})")
    print(f"page test: {len(failures)} failed" if failures else "page test: every check passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
