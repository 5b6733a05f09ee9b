// The look baked into a .cube or a Hald CLUT as the ashgrade tool bakes it:
// the same lattice, rendered by the module, the same text.
"use strict";

// The lattice value of index i on an axis of n points over 0..255, rounded
// to the nearest 8-bit value.
function velmoraLatticeValue(i, n) {
  return Math.floor((2 * i * 255 + (n - 1)) / (2 * (n - 1)));
}

// RGBA pixels of the lattice, red fastest, then green, then blue; n points
// per axis laid out width pixels a row.
function velmoraLattice(n, width) {
  const points = n * n * n;
  const rgba = new Uint8Array(points * 4);
  for (let i = 0; i < points; i++) {
    rgba[4 * i] = velmoraLatticeValue(i % n, n);
    rgba[4 * i + 1] = velmoraLatticeValue(Math.floor(i / n) % n, n);
    rgba[4 * i + 2] = velmoraLatticeValue(Math.floor(i / n / n), n);
    rgba[4 * i + 3] = 255;
  }
  return {rgba, width, height: points / width};
}

// The .cube text for a rendered lattice of n points at a whole amount.
function velmoraCubeText(rendered, n, amount, name, version, toolVersion) {
  const lines = [
    `# ${name}, Saturation ${amount}`,
    `# module version ${version}, baked by ashgrade ${toolVersion}`,
    "# input and output: display-referred sRGB code values, 0 to 1 (not scene-linear)",
    `TITLE "${name} Saturation ${amount}"`,
    `LUT_3D_SIZE ${n}`, "DOMAIN_MIN 0.0 0.0 0.0", "DOMAIN_MAX 1.0 1.0 1.0"];
  // The six decimals of v / 255 for every 8-bit value, as printf's %.6f.
  const decimals = Array.from({length: 256}, (_, v) => (v / 255).toFixed(6));
  const out = [lines.join("\n") + "\n"];
  for (let i = 0; i < rendered.length; i += 4)
    out.push(`${decimals[rendered[i]]} ${decimals[rendered[i + 1]]} ${decimals[rendered[i + 2]]}\n`);
  return out.join("");
}
