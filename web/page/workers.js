// The render workers and the bands they are handed: each worker holds one
// instance of the module (started from a Blob of the page's own scripts, so
// that a page opened from the disk can start it too) and renders bands of
// rows; the page asks for frames and gets their rendered RGBA back.
"use strict";

// Pixels per band of a frame, about: small enough that a view asked for
// while a frame is under way waits little for the bands in flight, large
// enough that handing them out costs little beside rendering them.
const BAND_PIXELS = 1 << 18;

// routes: how many bands went each way (velmora_web_route's codes: 1
// through their colours; 2 to 5 directly, and why).
const pool = {workers: [], effect: {name: "", version: ""}, routes: {}};

function startWorkers() {
  const bytes = Uint8Array.from(atob(VELMORA_WASM), (c) => c.charCodeAt(0));
  const source = [velmoraInstantiate, velmoraRender, velmoraWorkerMain].map(String).join("\n") +
                 "\nvelmoraWorkerMain();\n";
  const url = URL.createObjectURL(new Blob([source], {type: "text/javascript"}));
  const count = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 4));
  const ready = [];
  for (let k = 0; k < count; k++) {
    const w = new Worker(url);
    w.pending = new Map();
    w.busy = 0;
    ready.push(new Promise((resolve, reject) => {
      w.onmessage = (e) => {
        const m = e.data;
        if (m.type === "ready") { pool.effect = m; resolve(); return; }
        if (m.type === "failed") { reject(new Error(m.error)); return; }
        const done = w.pending.get(m.id);
        w.pending.delete(m.id);
        done(m);
      };
      w.onerror = (e) => reject(new Error(e.message || "the render worker failed to start"));
    }));
    w.postMessage({type: "init", wasm: bytes.buffer.slice(0)});
    pool.workers.push(w);
  }
  return Promise.all(ready);
}

// Bands wait in jobs; an idle worker takes the next band of the first job
// that has one, and view jobs go before the whole frame's, so that the view
// follows the slider while a frame is under way. A job cancelled (the
// amount moved on) hands out no more bands.
const jobs = [];
let nextId = 1;

function pump() {
  for (const w of pool.workers) {
    if (w.busy) continue;
    const job = jobs.find((j) => !j.cancelled && j.next < j.bands.length);
    if (!job) return;
    const band = job.bands[job.next++];
    const id = nextId++;
    w.busy = 1;
    w.pending.set(id, (m) => {
      w.busy = 0;
      if (m.code === 0) pool.routes[m.route] = (pool.routes[m.route] || 0) + 1;
      job.finish(band, m);
      pump();
    });
    const copy = job.rgba.slice(band.at, band.at + band.rows * job.width * 4);
    w.postMessage({type: "render", id, width: job.width, height: band.rows, amount: job.value, pixels: copy.buffer},
                  [copy.buffer]);
  }
}

// Renders a frame through the workers in bands of rows; resolves to the
// rendered RGBA (null when cancelled), or rejects with the module's code.
function renderFrame(rgba, width, height, value, {progress = null, view = false, bandPixels = BAND_PIXELS} = {}) {
  // A whole number of bands per worker, of rows as equal as they come, so
  // that the workers finish together.
  const workers = pool.workers.length;
  const count = Math.min(height, workers * Math.max(1, Math.ceil((width * height) / (workers * bandPixels))));
  const rows = Math.ceil(height / count);
  const out = new Uint8Array(rgba.length);
  const job = {rgba, width, value, view, bands: [], next: 0, cancelled: false};
  for (let y = 0; y < height; y += rows) job.bands.push({at: y * width * 4, rows: Math.min(rows, height - y)});
  const promise = new Promise((resolve, reject) => {
    let done = 0, left = job.bands.length;
    const leave = () => jobs.splice(jobs.indexOf(job), 1);
    job.cancel = () => {
      if (job.cancelled) return;
      job.cancelled = true;
      leave();
      resolve(null);
    };
    job.finish = (band, m) => {
      if (job.cancelled) return;
      if (m.code !== 0) {
        job.cancelled = true;
        leave();
        const e = new Error(m.error ? `the module could not render (${m.error})` : `the module returned error ${m.code}`);
        e.code = m.code;
        reject(e);
        return;
      }
      out.set(new Uint8Array(m.pixels), band.at);
      done += band.rows;
      if (progress) progress(done / height);
      if (--left === 0) {
        leave();
        resolve(out);
      }
    };
  });
  const firstFrameJob = jobs.findIndex((j) => !j.view);
  if (view && firstFrameJob >= 0) jobs.splice(firstFrameJob, 0, job);
  else jobs.push(job);
  job.promise = promise;
  pump();
  return job;
}
