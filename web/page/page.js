// The page: opens a picture, renders it through the module in Web Workers
// (workers.js), shows a screen-sized view at every move of the slider and
// the whole frame once it rests, and saves the result and the baked LUTs.
// Every pixel shown or saved is the module's.
"use strict";

const MAX_PIXELS = 134217728;       // the tool's limit, 2^27
const MAX_FILE_BYTES = 1 << 30;     // a file larger than this is refused before it is read
const $ = (id) => document.getElementById(id);

const state = {
  name: "", image: null,            // {width, height, rgba}: the picture as read
  full: null, fullAmount: null,     // the whole frame rendered, and at which amount
  zoom: "fit", panX: 0, panY: 0,
  timing: {},
};

function amount() { return Number($("amount").value); }

function say(text, kind) {
  const s = $("status");
  s.textContent = text;
  s.dataset.kind = kind || "info";
}

// ---- the view ------------------------------------------------------------

// The picture's pixels that the canvas shows: every pixel 1:1 from the pan
// position, or sampled to fit. The look is per pixel, so rendering these is
// rendering the frame there. Kept until the picture, zoom, pan or window
// changes, so that a move of the slider only renders.
let sampled = null;
function viewSample() {
  const img = state.image;
  const box = $("stage").getBoundingClientRect();
  const cw = Math.max(1, Math.floor(box.width)), ch = Math.max(1, Math.floor(box.height));
  let w, h, sx = 0, sy = 0, scale = 1;
  if (state.zoom === "fit") {
    scale = Math.min(1, cw / img.width, ch / img.height);
    w = Math.max(1, Math.round(img.width * scale)), h = Math.max(1, Math.round(img.height * scale));
  } else {
    w = Math.min(cw, img.width), h = Math.min(ch, img.height);
    state.panX = Math.max(0, Math.min(Math.round(state.panX), img.width - w));
    state.panY = Math.max(0, Math.min(Math.round(state.panY), img.height - h));
    sx = state.panX, sy = state.panY;
  }
  const key = [img.rgba, w, h, sx, sy, scale];
  if (sampled && sampled.key.every((v, i) => v === key[i])) return sampled;
  const rgba = new Uint8Array(w * h * 4);
  const src = new Uint32Array(img.rgba.buffer, img.rgba.byteOffset, img.width * img.height);
  const dst = new Uint32Array(rgba.buffer);
  for (let y = 0; y < h; y++) {
    const iy = sy + (scale === 1 ? y : Math.min(img.height - 1, Math.floor((y + 0.5) / scale)));
    for (let x = 0; x < w; x++) {
      const ix = sx + (scale === 1 ? x : Math.min(img.width - 1, Math.floor((x + 0.5) / scale)));
      dst[y * w + x] = src[iy * img.width + ix];
    }
  }
  sampled = {key, rgba, w, h};
  return sampled;
}

// The view follows the slider: one render at a time, the latest amount
// next; once it shows the amount the slider rests on, the whole frame.
let viewBusy = false, viewAgain = false, inputAt = 0;
async function updateView() {
  if (!state.image) return;
  if (viewBusy) { viewAgain = true; return; }
  viewBusy = true;
  try {
    do {
      viewAgain = false;
      const sample = viewSample(), value = amount(), original = $("before").checked, since = inputAt;
      const view = original ? null : renderFrame(sample.rgba, sample.w, sample.h, value,
                                                 {view: true, bandPixels: Math.ceil(sample.w * sample.h / pool.workers.length)});
      // The whole frame at this amount starts now, its bands queued behind
      // the view's, so that each worker goes on to it as soon as its share
      // of the view is done; a move of the slider meanwhile cancels it.
      renderFull();
      const rendered = original ? sample.rgba : await view.promise;
      if (!rendered) continue;
      drawView(sample, rendered);
      $("view").dataset.amount = original ? "original" : String(value);
      if (since && !original) requestAnimationFrame(() => (state.timing.view = performance.now() - since));
    } while (viewAgain);
  } catch (e) {
    say(`Rendering failed: ${e.message}.`, "error");
  } finally {
    viewBusy = false;
  }
  renderFull();
}

// Left of the split line the original, right of it the result.
function drawView(sample, rendered) {
  const canvas = $("view");
  if (canvas.width !== sample.w || canvas.height !== sample.h) canvas.width = sample.w, canvas.height = sample.h;
  const split = Math.round((Number($("split").value) / 100) * sample.w);
  const shown = new Uint8ClampedArray(rendered.buffer, rendered.byteOffset, rendered.length);
  if (split > 0) {
    for (let y = 0; y < sample.h; y++) {
      const o = y * sample.w * 4;
      shown.set(sample.rgba.subarray(o, o + split * 4), o);
    }
  }
  canvas.getContext("2d").putImageData(new ImageData(shown, sample.w, sample.h), 0, 0);
  $("split-line").style.left = `${(split / sample.w) * 100}%`;
  $("split-line").hidden = split === 0;
}

// ---- the whole frame -----------------------------------------------------

// The whole frame at the slider's amount: a render under way at another
// amount is cancelled; the same amount's is awaited.
let full = null;  // {value, job}
function renderFull() {
  if (!state.image) return Promise.resolve(null);
  const value = amount();
  if (state.full && state.fullAmount === value) return Promise.resolve(state.full);
  if (full && full.value === value) return full.done;
  if (full) full.job.cancel();
  const img = state.image, bar = $("progress"), since = inputAt;
  bar.hidden = false, bar.value = 0;
  const job = renderFrame(img.rgba, img.width, img.height, value, {progress: (f) => (bar.value = f)});
  const mine = {value, job};
  mine.done = job.promise.then((out) => {
    if (!out) return null;
    state.full = out, state.fullAmount = value;
    if (since) state.timing.frame = performance.now() - since;
    say(`${state.name}: ${img.width} × ${img.height}, rendered at Saturation ${value}.`, "done");
    document.body.dataset.rendered = String(value);
    return out;
  }, (e) => {
    say(`Rendering failed: ${e.message}.`, "error");
    return null;
  }).finally(() => {
    if (full === mine) full = null, bar.hidden = true;
  });
  full = mine;
  return mine.done;
}

// ---- files ---------------------------------------------------------------

async function openFile(file) {
  if (!file) return;
  try {
    if (file.size > MAX_FILE_BYTES) throw new ImageError(`the file is ${Math.round(file.size / 1048576)} MiB; the page reads at most 1024 MiB`);
    say(`Reading ${file.name}…`);
    const bytes = new Uint8Array(await file.arrayBuffer());
    let img;
    if (velmoraIsPng(bytes)) img = await velmoraDecodePng(bytes, MAX_PIXELS);
    else if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) img = await decodeJpeg(bytes);
    else throw new ImageError("it is not a PNG or JPEG image");
    if (full) full.job.cancel(), (full = null);
    state.image = img, state.name = file.name, state.full = null, state.fullAmount = null;
    state.panX = state.panY = 0;
    document.body.dataset.loaded = "1";
    delete document.body.dataset.rendered;
    for (const b of document.querySelectorAll(".needs-image")) b.disabled = false;
    $("notes").textContent = img.notes.length ? `Note: ${img.notes.join("; ")}.` : "";
    say(`${file.name}: ${img.width} × ${img.height}. Rendering…`);
    await updateView();
  } catch (e) {
    const why = e instanceof ImageError ? e.message : e instanceof RangeError ? "there is not enough memory for it" : e.message;
    say(`Cannot open ${file.name}: ${why}.`, "error");
  }
}

// JPEG through the browser's decoder (it has no alpha, so nothing is
// premultiplied): colour as stored, no rotation from its metadata.
async function decodeJpeg(bytes) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes], {type: "image/jpeg"}),
                                     {colorSpaceConversion: "none", premultiplyAlpha: "none", imageOrientation: "none"});
  } catch (e) {
    throw new ImageError("the JPEG file is damaged or cut short");
  }
  velmoraCheckSize(bitmap.width, bitmap.height, MAX_PIXELS);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d");
  ctx.drawImage(bitmap, 0, 0);
  const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
  return {width: bitmap.width, height: bitmap.height, rgba: new Uint8Array(data.data.buffer),
          notes: ["JPEG is decoded by the browser, which may differ from the ashgrade tool's decoder by a level here and there"]};
}

function save(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function baseName() { return state.name.replace(/\.[^.]*$/, "") || "image"; }

async function downloadPng() {
  const out = await renderFull();
  if (!out) return;
  say("Writing the PNG…");
  save(await velmoraEncodePng(out, state.image.width, state.image.height, 4), `${baseName()}-saturation${amount()}.png`);
  say(`Saved ${baseName()}-saturation${amount()}.png.`, "done");
}

async function downloadLut(kind) {
  const value = amount();
  const n = kind === "cube" ? 65 : 256, width = kind === "cube" ? 65 * 65 : 4096;
  say(kind === "cube" ? "Baking the .cube…" : "Baking the Hald CLUT…");
  try {
    const lattice = velmoraLattice(n, width);
    const rendered = await renderFrame(lattice.rgba, lattice.width, lattice.height, value).promise;
    const name = `ashgrade-saturation${value}`;
    if (kind === "cube") {
      const text = velmoraCubeText(rendered, n, value, pool.effect.name, pool.effect.version, VELMORA_VERSION);
      save(new Blob([text], {type: "text/plain"}), `${name}.cube`);
      say(`Saved ${name}.cube.`, "done");
    } else {
      save(await velmoraEncodePng(rendered, lattice.width, lattice.height, 3), `${name}-hald16.png`);
      say(`Saved ${name}-hald16.png.`, "done");
    }
  } catch (e) {
    say(`Baking failed: ${e.message}.`, "error");
  }
}

// ---- controls ------------------------------------------------------------

function setAmount(v, fromInput) {
  if (fromInput) inputAt = performance.now();
  v = Math.max(-100, Math.min(100, Math.trunc(Number.isFinite(v) ? v : -25)));
  $("amount").value = String(v);
  $("amount-number").value = String(v);
  $("amount").setAttribute("aria-valuetext", `Saturation ${v}`);
  updateView();
}

function wire() {
  $("file").addEventListener("change", (e) => openFile(e.target.files[0]));
  const drop = document.body;
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("dragging"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("dragging"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("dragging");
    openFile(e.dataTransfer.files[0]);
  });
  $("amount").addEventListener("input", () => setAmount(Number($("amount").value), true));
  $("amount-number").addEventListener("change", () => setAmount(Number($("amount-number").value)));
  $("reset").addEventListener("click", () => setAmount(-25));
  $("before").addEventListener("change", updateView);
  $("split").addEventListener("input", updateView);
  for (const z of ["fit", "one"]) $(`zoom-${z}`).addEventListener("click", () => {
    state.zoom = z === "fit" ? "fit" : "1:1";
    $("zoom-fit").setAttribute("aria-pressed", String(z === "fit"));
    $("zoom-one").setAttribute("aria-pressed", String(z !== "fit"));
    $("stage").classList.toggle("panning", z !== "fit");
    updateView();
  });
  let drag = null;
  $("stage").addEventListener("pointerdown", (e) => { if (state.zoom !== "fit") drag = {x: e.clientX, y: e.clientY, px: state.panX, py: state.panY}; });
  window.addEventListener("pointerup", () => (drag = null));
  window.addEventListener("pointermove", (e) => {
    if (!drag) return;
    state.panX = drag.px - (e.clientX - drag.x), state.panY = drag.py - (e.clientY - drag.y);
    updateView();
  });
  $("stage").addEventListener("keydown", (e) => {
    const step = e.shiftKey ? 200 : 40, d = {ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step]}[e.key];
    if (!d || state.zoom === "fit") return;
    e.preventDefault();
    state.panX += d[0], state.panY += d[1];
    updateView();
  });
  window.addEventListener("resize", updateView);
  $("download").addEventListener("click", downloadPng);
  $("cube").addEventListener("click", () => downloadLut("cube"));
  $("hald").addEventListener("click", () => downloadLut("hald"));
}

wire();
startWorkers().then(() => {
  document.body.dataset.ready = "1";
  say("Open a PNG or JPEG image, or drop one on the page.");
}, (e) => say(`The effect could not start in this browser: ${e.message}.`, "error"));
