// The page's WebAssembly under node, against the digests the host-level
// tests hold for the native modules: every colour (the macOS behaviour, as
// the bundle's test has them) and the bundled photograph in both behaviours;
// and the whole frame's route through its colours against the direct render.
// Usage: node wasm_test.js WASM_DIR PHOTO.argb
"use strict";
const fs = require("fs");
const path = require("path");
const {velmoraInstantiate, velmoraRender} = require("../../web/page/loader.js");

const [wasmDir, photoPath] = process.argv.slice(2);
let failures = 0;
const check = (ok, what) => {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
};

// FNV-1a, 64 bits, over ARGB bytes as the host tests lay them out.
function digestArgbOfRgba(rgba) {
  let d = 0xcbf29ce484222325n;
  const mask = (1n << 64n) - 1n;
  for (let i = 0; i < rgba.length; i += 4)
    for (const k of [3, 0, 1, 2]) d = ((d ^ BigInt(rgba[i + k])) * 0x100000001b3n) & mask;
  return d;
}

function load(behaviour) {
  return velmoraInstantiate(fs.readFileSync(path.join(wasmDir, `velmora_ashgrade_${behaviour}.wasm`)));
}

// The photograph: u32 width, u32 height, then ARGB pixels.
const raw = fs.readFileSync(photoPath);
const pw = raw.readUInt32LE(0), ph = raw.readUInt32LE(4);
const photo = new Uint8Array(pw * ph * 4);
for (let i = 0; i < pw * ph; i++)
  for (let k = 0; k < 4; k++) photo[4 * i + k] = raw[8 + 4 * i + ((k + 1) % 4)];

const photoCases = [
  [-25, 0xfc62037015b350a7n, 0xc02340855ddf3694n],
  [60, 0x12a84564f537cb6an, 0x87ef359784e2fe8bn],
  [-100, 0xbcaf799427d2efe6n, 0xa7d4004c31f3b557n],
];
for (const behaviour of ["windows", "macos"]) {
  const effect = load(behaviour);
  for (const [amount, windows, macos] of photoCases) {
    const frame = photo.slice();
    const code = velmoraRender(effect, frame, pw, ph, amount);
    const d = digestArgbOfRgba(frame);
    check(code === 0 && d === (behaviour === "windows" ? windows : macos),
          `photograph, ${behaviour}, amount ${amount}: code ${code}, digest 0x${d.toString(16)}`);
  }
}

// Every colour, 4096 x 4096, alpha r*7 + g*3 + b, in 16 bands of rows as
// the page's workers render it.
const every = new Uint8Array(4096 * 4096 * 4);
for (let i = 0; i < 1 << 24; i++) {
  const r = i >> 16, g = (i >> 8) & 255, b = i & 255;
  every.set([r, g, b, (r * 7 + g * 3 + b) & 255], 4 * i);
}
const effect = load("macos");
for (const [amount, want] of [[-100, 0xca825ef9de6199bdn], [-25, 0x3f5ad3d0f8bc4074n], [100, 0x53b880fe81182156n]]) {
  const frame = every.slice();
  let code = 0;
  const band = 256 * 4096 * 4;
  for (let o = 0; o < frame.length && code === 0; o += band)
    code = velmoraRender(effect, frame.subarray(o, o + band), 4096, 256, amount);
  const d = digestArgbOfRgba(frame);
  check(code === 0 && d === want, `every colour, macos, amount ${amount}: code ${code}, digest 0x${d.toString(16)}`);
}

// Through the frame's colours (the whole frame's route), against the direct
// render byte for byte: the photograph at two amounts in turn in one
// instance, a frame of few colours with every alpha value, and the
// all-colours frame, which has too many colours and goes directly (its
// digest above).
function sameByColours(effect, what, rgba, width, height, amount, route) {
  const direct = rgba.slice(), colours = rgba.slice();
  const a = velmoraRender(effect, direct, width, height, amount);
  const b = velmoraRender(effect, colours, width, height, amount, true);
  const same = a === 0 && b === 0 && Buffer.compare(direct, colours) === 0;
  check(same && effect.route() === route, `${what} through its colours, amount ${amount}: codes ${a} ${b}, ` +
        `${same ? "the same bytes" : "DIFFERENT bytes"}, route ${effect.route()} (want ${route})`);
}
const byColours = load("windows");
for (const amount of [-25, 60, -100]) sameByColours(byColours, "photograph", photo, pw, ph, amount, 1);
const few = new Uint8Array(1024 * 256 * 4);
for (let i = 0; i < 1024 * 256; i++) {
  const c = (i * 2654435761) % 300;  // 300 colours, alpha through every value
  few.set([(c * 37) & 255, (c * 91) & 255, (c * 13 + 7) & 255, (i * 7) & 255], 4 * i);
}
for (const amount of [-25, 100]) sameByColours(byColours, "300 colours, every alpha", few, 1024, 256, amount, 1);
sameByColours(byColours, "every colour's first 1024 x 256", every.subarray(0, 1024 * 256 * 4), 1024, 256, -25, 3);
{
  const frame = every.slice();
  let code = 0;
  const band = 256 * 4096 * 4;
  for (let o = 0; o < frame.length && code === 0; o += band)
    code = velmoraRender(effect, frame.subarray(o, o + band), 4096, 256, -25, true);
  const d = digestArgbOfRgba(frame);
  check(code === 0 && d === 0x3f5ad3d0f8bc4074n && effect.route() === 3,
        `every colour through its colours, macos, amount -25: code ${code}, route ${effect.route()}, digest 0x${d.toString(16)}`);
}
sameByColours(byColours, "a 200 x 100 frame", photo.subarray(0, 200 * 100 * 4), 200, 100, -25, 2);

// Failures come back as codes, not traps.
check(velmoraRender(load("windows"), new Uint8Array(0), 0, 5, 0) === -1, "an empty frame is refused (-1)");
const unopened = load("windows");
check(unopened.exports.velmora_web_render(0) === -3, "a render before a frame is opened is refused (-3)");
check(velmoraRender(unopened, new Uint8Array(0), 5, 0, 0) === -1 && unopened.exports.velmora_web_render(0) === -3,
      "and after a frame that could not be opened (-3)");
check(effect.name.length > 0 && /release|build|\d/.test(effect.version), `name "${effect.name}", version "${effect.version}"`);
process.exit(failures === 0 ? 0 : 1);
