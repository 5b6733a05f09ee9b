// PNG read and written exactly, byte for byte, by the page itself: the
// browser's own decoders and encoders premultiply or convert colour where
// alpha is below 255. Inflate and deflate are the browser's streams.
"use strict";

class ImageError extends Error {}

async function velmoraInflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
  try {
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch (e) {
    throw new ImageError("the PNG's image data is damaged or cut short");
  }
}

async function velmoraDeflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

const velmoraCrcTable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function velmoraCrc(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = velmoraCrcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function velmoraIsPng(bytes) {
  const sig = [137, 80, 78, 71, 13, 10, 26, 10];
  return bytes.length >= 8 && sig.every((v, i) => bytes[i] === v);
}

// The chunks of a PNG file, checked; throws ImageError on a cut or damaged file.
function velmoraPngChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  let off = 8;
  while (true) {
    if (off + 12 > bytes.length) throw new ImageError("the PNG file is cut short (no end chunk)");
    const length = view.getUint32(off);
    if (off + 12 + length > bytes.length) throw new ImageError("the PNG file is cut short");
    const type = String.fromCharCode(...bytes.subarray(off + 4, off + 8));
    const body = bytes.subarray(off + 8, off + 8 + length);
    if (velmoraCrc(bytes.subarray(off + 4, off + 8 + length)) !== view.getUint32(off + 8 + length))
      throw new ImageError(`the PNG file is damaged (bad checksum in its ${type} chunk)`);
    chunks.push({type, body});
    off += 12 + length;
    if (type === "IEND") return chunks;
  }
}

// Undoes the filters of one (sub)image of w x h pixels into samples.
function velmoraUnfilter(data, pos, w, h, bpp, bitsPerPixel) {
  const stride = Math.ceil((w * bitsPerPixel) / 8);
  const out = new Uint8Array(stride * h);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < h; y++) {
    if (pos + 1 + stride > data.length) throw new ImageError("the PNG's image data is cut short");
    const filter = data[pos++];
    const line = out.subarray(y * stride, (y + 1) * stride);
    line.set(data.subarray(pos, pos + stride));
    pos += stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new ImageError("the PNG's image data is damaged (unknown row filter)");
      }
      line[i] = (line[i] + p) & 255;
    }
    prev = line;
  }
  return {rows: out, stride, pos};
}

// Decodes a PNG into 8-bit RGBA as the ashgrade tool reads it: samples as
// stored, grey expanded, 16-bit samples rounded to 8 bits, low bit depths
// scaled, palette and tRNS expanded to alpha, alpha unassociated.
// Returns {width, height, rgba, notes}.
async function velmoraDecodePng(bytes, maxPixels) {
  const chunks = velmoraPngChunks(bytes);
  const ihdr = chunks[0];
  if (ihdr.type !== "IHDR" || ihdr.body.length !== 13) throw new ImageError("the PNG file has no valid header");
  const hv = new DataView(ihdr.body.buffer, ihdr.body.byteOffset, 13);
  const width = hv.getUint32(0), height = hv.getUint32(4);
  const depth = ihdr.body[8], type = ihdr.body[9], interlace = ihdr.body[12];
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
  if (!channels || ![1, 2, 4, 8, 16].includes(depth) || interlace > 1)
    throw new ImageError("the PNG file's header is not valid");
  velmoraCheckSize(width, height, maxPixels);
  const notes = [];
  let palette = null, trns = null, idat = [], gamma = 0, srgb = false;
  for (const c of chunks) {
    if (c.type === "PLTE") palette = c.body;
    else if (c.type === "tRNS") trns = c.body;
    else if (c.type === "IDAT") idat.push(c.body);
    else if (c.type === "sRGB") srgb = true;
    else if (c.type === "gAMA" && c.body.length === 4) gamma = new DataView(c.body.buffer, c.body.byteOffset).getUint32(0);
    else if (c.type === "iCCP") notes.push("its ICC profile is not applied (samples are taken as stored)");
  }
  // The tool's rule: a gAMA chunk of 1.0 (to the hundredth, and no sRGB
  // chunk) marks linear light, which the tool converts to sRGB before the
  // effect sees it; any other gamma is taken as sRGB, samples as stored.
  if (gamma > 0 && !srgb && Math.round(10000000 / gamma) === 100)
    throw new ImageError("its gAMA chunk marks the samples as linear light, which the ashgrade tool converts to " +
                         "sRGB before rendering and this page does not; render it with ashgrade");
  if (gamma > 0 && !srgb) notes.push("its gAMA chunk is not applied (samples are taken as stored, as the ashgrade tool takes them)");
  if (type === 3 && !palette) throw new ImageError("the PNG file has a palette image but no palette");
  const total = idat.reduce((n, b) => n + b.length, 0);
  const packed = new Uint8Array(total);
  let o = 0;
  for (const b of idat) packed.set(b, o), (o += b.length);
  const data = await velmoraInflate(packed);
  const bitsPerPixel = depth * channels, bpp = Math.max(1, bitsPerPixel >> 3);
  const rgba = new Uint8Array(width * height * 4);
  const passes = interlace
    ? [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]]
    : [[0, 0, 1, 1]];
  let pos = 0;
  for (const [x0, y0, dx, dy] of passes) {
    const w = Math.ceil((width - x0) / dx), h = Math.ceil((height - y0) / dy);
    if (w <= 0 || h <= 0) continue;
    const r = velmoraUnfilter(data, pos, w, h, bpp, bitsPerPixel);
    pos = r.pos;
    for (let y = 0; y < h; y++)
      velmoraExpandRow(r.rows.subarray(y * r.stride), w, depth, type, palette, trns, rgba,
                       ((y0 + y * dy) * width + x0) * 4, dx * 4);
  }
  return {width, height, rgba, notes};
}

// One row of samples into RGBA at out[at], at + step, ...
function velmoraExpandRow(row, w, depth, type, palette, trns, out, at, step) {
  const sample = (i) => {
    if (depth === 8) return row[i];
    if (depth === 16) return row[2 * i] * 256 + row[2 * i + 1];
    const perByte = 8 / depth, shift = 8 - depth * ((i % perByte) + 1);
    return (row[Math.floor(i / perByte)] >> shift) & ((1 << depth) - 1);
  };
  // To 8 bits: 16-bit rounded (v / 257 to the nearest), low depths scaled.
  const eight = (v) => (depth === 16 ? Math.floor((v + 128) / 257) : depth === 8 ? v : (v * 255) / ((1 << depth) - 1));
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
  const key = trns && (type === 0 || type === 2) ? Array.from({length: type === 0 ? 1 : 3},
                                                              (_, k) => trns[2 * k] * 256 + trns[2 * k + 1]) : null;
  for (let x = 0; x < w; x++, at += step) {
    const s = (k) => sample(x * channels + k);
    if (type === 3) {
      const i = s(0);
      if (3 * i + 2 >= palette.length) throw new ImageError("the PNG file uses a colour its palette lacks");
      out[at] = palette[3 * i], out[at + 1] = palette[3 * i + 1], out[at + 2] = palette[3 * i + 2];
      out[at + 3] = trns && i < trns.length ? trns[i] : 255;
    } else if (type === 0 || type === 4) {
      const g = eight(s(0));
      out[at] = out[at + 1] = out[at + 2] = g;
      out[at + 3] = type === 4 ? eight(s(1)) : key && s(0) === key[0] ? 0 : 255;
    } else {
      out[at] = eight(s(0)), out[at + 1] = eight(s(1)), out[at + 2] = eight(s(2));
      out[at + 3] = type === 6 ? eight(s(3)) : key && s(0) === key[0] && s(1) === key[1] && s(2) === key[2] ? 0 : 255;
    }
  }
}

function velmoraCheckSize(width, height, maxPixels) {
  if (width < 1 || height < 1) throw new ImageError("the image has no pixels");
  if (height > 32767)
    throw new ImageError(`the image is ${height} rows tall; the effect takes at most 32,767 (as the ashgrade tool)`);
  if (width * height > maxPixels)
    throw new ImageError(`the image is ${width} × ${height} pixels; the page takes at most ` +
                         `${maxPixels.toLocaleString("en")} pixels (as the ashgrade tool)`);
}

// An 8-bit PNG of channels 3 (RGB) or 4 (RGBA) from RGBA bytes: every row
// unfiltered, one IDAT; the samples are exactly the bytes given.
async function velmoraEncodePng(rgba, width, height, channels) {
  const stride = width * channels + 1;
  const raw = new Uint8Array(stride * height);
  for (let y = 0, i = 0; y < height; y++) {
    let o = y * stride + 1;
    for (let x = 0; x < width; x++, i += 4) {
      raw[o++] = rgba[i], raw[o++] = rgba[i + 1], raw[o++] = rgba[i + 2];
      if (channels === 4) raw[o++] = rgba[i + 3];
    }
  }
  const ihdr = new Uint8Array(13);
  const v = new DataView(ihdr.buffer);
  v.setUint32(0, width), v.setUint32(4, height);
  ihdr.set([8, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  const chunk = (type, body) => {
    const c = new Uint8Array(12 + body.length), cv = new DataView(c.buffer);
    cv.setUint32(0, body.length);
    for (let k = 0; k < 4; k++) c[4 + k] = type.charCodeAt(k);
    c.set(body, 8);
    cv.setUint32(8 + body.length, velmoraCrc(c.subarray(4, 8 + body.length)));
    return c;
  };
  const sig = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
  return new Blob([sig, chunk("IHDR", ihdr), chunk("IDAT", await velmoraDeflate(raw)), chunk("IEND", new Uint8Array(0))],
                  {type: "image/png"});
}
