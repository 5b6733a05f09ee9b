// Instantiates the module's WebAssembly without Emscripten's generated
// loader: the file is standalone, and its few imports (the clock, exit, the
// memory's growth) are answered here. Used by the page's workers (as the
// source of velmoraInstantiate) and by the tests under node.
"use strict";

// Returns {exports, memory(), name, version}; throws when the bytes are not
// the module's WebAssembly.
function velmoraInstantiate(bytes) {
  const module = new WebAssembly.Module(bytes);
  const answers = {
    emscripten_notify_memory_growth() {},
    clock_time_get(id, precision, out) {
      const now = BigInt(Math.round(performance.now() * 1e6));
      new DataView(instance.exports.memory.buffer).setBigUint64(out, now, true);
      return 0;
    },
    proc_exit(code) {
      throw new Error("the module stopped (status " + code + ")");
    },
  };
  const imports = {};
  for (const imp of WebAssembly.Module.imports(module)) {
    const answer = answers[imp.name] || (() => 52);  // ENOSYS for anything else
    (imports[imp.module] = imports[imp.module] || {})[imp.name] = answer;
  }
  const instance = new WebAssembly.Instance(module, imports);
  const e = instance.exports;
  if (!e.velmora_web_open || !e.velmora_web_render) throw new Error("not the effect's WebAssembly");
  e._initialize();
  const text = (p) => {
    const m = new Uint8Array(e.memory.buffer, p);
    return new TextDecoder().decode(m.subarray(0, m.indexOf(0)));
  };
  return {exports: e, memory: () => e.memory.buffer, route: () => e.velmora_web_route(),
          name: text(e.velmora_web_name()), version: text(e.velmora_web_version())};
}

// Renders rgba (width x height x 4 bytes, rows packed) in place through an
// instance at a whole-number amount; returns the module's code, 0 for
// success (the bytes are then the rendered ones). With byColours, the
// module renders the frame's colours once each where they are far fewer
// than its pixels, with the same bytes (effect.route() tells how it went).
function velmoraRender(effect, rgba, width, height, amount, byColours = false) {
  const e = effect.exports;
  if (effect.width !== width || effect.height !== height) {
    const opened = e.velmora_web_open(width, height);
    if (opened !== 0) {
      effect.width = effect.height = 0;
      return opened;
    }
    effect.width = width;
    effect.height = height;
  }
  new Uint8Array(effect.memory(), e.velmora_web_buffer(), rgba.length).set(rgba);
  const code = byColours ? e.velmora_web_render_colours(amount) : e.velmora_web_render(amount);
  if (code === 0) rgba.set(new Uint8Array(effect.memory(), e.velmora_web_buffer(), rgba.length));
  return code;
}

if (typeof module !== "undefined") module.exports = {velmoraInstantiate, velmoraRender};
