// The body of each render worker, started from a Blob of its own source so
// that it runs from a page opened from the disk too. Each worker holds one
// instance of the module and renders the bands of rows it is sent.
"use strict";

function velmoraWorkerMain() {
  let effect = null;
  self.onmessage = (event) => {
    const m = event.data;
    if (m.type === "init") {
      try {
        effect = velmoraInstantiate(m.wasm);
        self.postMessage({type: "ready", name: effect.name, version: effect.version});
      } catch (e) {
        self.postMessage({type: "failed", error: String(e.message || e)});
      }
      return;
    }
    const rgba = new Uint8Array(m.pixels);
    let code;
    try {
      code = velmoraRender(effect, rgba, m.width, m.height, m.amount);
    } catch (e) {
      // A trap: the memory a band needs could not be had, say.
      effect.width = effect.height = 0;
      self.postMessage({type: "done", id: m.id, code: -2, error: String(e.message || e)});
      return;
    }
    self.postMessage({type: "done", id: m.id, code, pixels: rgba.buffer}, [rgba.buffer]);
  };
}
