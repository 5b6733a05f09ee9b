// The body of each render worker, started from a Blob of its own source so
// that it runs from a page opened from the disk too. Each worker holds one
// instance of the module and renders the bands of rows it is sent, through
// their colours where they hold far fewer than pixels (the same bytes,
// sooner for a photograph).
"use strict";

function velmoraWorkerMain() {
  let effect = null;
  // Small renders of mixed colours before the first picture: the engine
  // compiles a function with its quick tier first and the optimising one
  // once it is found hot, and a loop keeps the code it was entered with, so
  // without this the first frame's passes would all run the quick code.
  const warmUp = (e) => {
    const size = 256, rgba = new Uint8Array(size * size * 4);
    for (let i = 0, x = 1; i < rgba.length; i++) x = (x * 1103515245 + 12345) >>> 0, rgba[i] = x >>> 24;
    const few = rgba.map((v, i) => ((i & 3) === 3 ? v : v & 0xF0));  // 4096 colours, rendered by them
    for (const [frame, byColours] of [[rgba, false], [few, true]]) {
      const code = velmoraRender(e, frame, size, size, -25, byColours);
      if (code !== 0) throw new Error(`the module returned error ${code} on a test frame`);
    }
  };
  self.onmessage = (event) => {
    const m = event.data;
    if (m.type === "init") {
      try {
        effect = velmoraInstantiate(m.wasm);
        warmUp(effect);
        self.postMessage({type: "ready", name: effect.name, version: effect.version});
      } catch (e) {
        self.postMessage({type: "failed", error: String(e.message || e)});
      }
      return;
    }
    const rgba = new Uint8Array(m.pixels);
    let code;
    try {
      code = velmoraRender(effect, rgba, m.width, m.height, m.amount, true);
    } catch (e) {
      // A trap: the memory a band needs could not be had, say.
      effect.width = effect.height = 0;
      self.postMessage({type: "done", id: m.id, code: -2, error: String(e.message || e)});
      return;
    }
    self.postMessage({type: "done", id: m.id, code, route: effect.route(), pixels: rgba.buffer},
                     [rgba.buffer]);
  };
}
