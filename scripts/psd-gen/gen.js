// Writes the layered PSD test files with ag-psd, a PSD writer independent of Velmora.
// Usage: node gen.js <output folder>. Every pixel value here is what the tests expect back.
'use strict';
const fs = require('fs');
const path = require('path');
const { writePsdBuffer } = require('ag-psd');

const out = process.argv[2];
if (!out) {
  console.error('usage: node gen.js <output folder>');
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

function image(width, height, rgba) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) data.set(rgba(x, y), (y * width + x) * 4);
  return { width, height, data };
}

function solid(width, height, rgba) {
  return image(width, height, () => rgba);
}

// A composite that is not uniform, so that a reader falling back to it can be told apart.
function gradient(width, height) {
  return image(width, height, (x, y) => [x * 30, y * 40, 90, 255]);
}

function save(name, psd) {
  const buffer = writePsdBuffer(psd, { generateThumbnail: false });
  fs.writeFileSync(path.join(out, name), buffer);
}

// The 14 blend modes in Velmora's order, one full-canvas layer each. Layer i has colour
// (i * 17, 255 - i * 17, i * 50 % 256), opacity round(255 * (i + 1) / 14), and is hidden when
// i % 3 == 2. The bottom layer is opaque, so ag-psd writes it without a transparency channel.
const modes = ['normal', 'multiply', 'screen', 'overlay', 'darken', 'lighten', 'difference',
  'soft light', 'hard light', 'color dodge', 'color burn', 'exclusion', 'linear dodge',
  'linear burn'];
save('blend-modes.psd', {
  width: 4, height: 2,
  children: modes.map((mode, i) => ({
    name: mode, blendMode: mode, opacity: (i + 1) / 14, hidden: i % 3 === 2, left: 0, top: 0,
    imageData: solid(4, 2, [i * 17, 255 - i * 17, (i * 50) % 256, i === 0 ? 255 : 200]),
  })),
});

// Bounds on a 6 x 5 canvas: "Patch" 2 x 2 opaque at (1, 1) with no transparency channel,
// "Off" 4 x 3 at (-2, -1) and "Past" 4 x 4 at (4, 3), both with pixel (x, y) of the layer
// coloured (x * 40, y * 60, 200, 255 - x - y).
const coded = (w, h) => image(w, h, (x, y) => [x * 40, y * 60, 200, 255 - x - y]);
save('bounds.psd', {
  width: 6, height: 5,
  children: [
    { name: 'Patch', left: 1, top: 1, imageData: solid(2, 2, [10, 20, 30, 255]) },
    { name: 'Off', left: -2, top: -1, imageData: coded(4, 3) },
    { name: 'Past', left: 4, top: 3, imageData: coded(4, 4) },
  ],
});

// One layer with straight alpha 0, 128 and 255 over the canvas.
save('transparent.psd', {
  width: 3, height: 3,
  children: [{ name: 'Glass', left: 0, top: 0,
    imageData: image(3, 3, (x, y) => [50 + x, 60 + y, 70, [0, 128, 255][x]]) }],
});

// Names outside Latin-1 and outside the Basic Multilingual Plane, stored through "luni".
save('unicode.psd', {
  width: 2, height: 2,
  children: ['Ünïcödé', 'Слой 2', '图层 😀'].map((name, i) => ({
    name, left: 0, top: 0, imageData: solid(2, 2, [i * 80, 0, 0, 255]),
  })),
});

// A levels adjustment layer above a pixel layer: with a composite that is not uniform the
// composite opens; without one (ag-psd then writes an all-black composite) the layers load
// leniently and the adjustment, having no pixels, is left out.
const levels = { type: 'levels', rgb: { shadowInput: 10, highlightInput: 240, shadowOutput: 0,
  highlightOutput: 255, midtoneInput: 1 } };
const pixelLayer = () => ({ name: 'Pixels', left: 0, top: 0,
  imageData: image(4, 3, (x, y) => [x * 60, y * 100, 20, 255]) });
save('levels-merged.psd', {
  width: 4, height: 3, imageData: gradient(4, 3),
  children: [pixelLayer(), { name: 'Levels', adjustment: levels }],
});
save('levels-uniform.psd', {
  width: 4, height: 3,
  children: [pixelLayer(), { name: 'Levels', adjustment: levels }],
});

// A layer mask makes the layers unsupported: the composite opens.
save('mask-merged.psd', {
  width: 4, height: 3, imageData: gradient(4, 3),
  children: [{ name: 'Masked', left: 0, top: 0, imageData: solid(4, 3, [200, 0, 0, 255]),
    mask: { left: 0, top: 0, imageData: solid(4, 3, [255, 255, 255, 255]) } }],
});

// A blend mode outside the 14 ("diss") with a uniform composite: lenient reading loads the
// layer as Normal.
save('dissolve-uniform.psd', {
  width: 2, height: 2,
  children: [{ name: 'Dissolve', blendMode: 'dissolve', left: 0, top: 0,
    imageData: solid(2, 2, [1, 2, 3, 255]) }],
});

// A group holding "A" and "B" below a top-level "C": the group markers are not layers.
save('groups.psd', {
  width: 2, height: 2,
  children: [
    { name: 'G', opened: true, children: [
      { name: 'A', left: 0, top: 0, imageData: solid(2, 2, [255, 0, 0, 255]) },
      { name: 'B', left: 0, top: 0, imageData: solid(1, 1, [0, 255, 0, 255]) },
    ] },
    { name: 'C', left: 1, top: 1, imageData: solid(1, 1, [0, 0, 255, 255]) },
  ],
});

// Nested groups: a hidden group (with a group inside it) hides all its layers; a shown group
// shows its own layers but not those of the hidden group within it. The composite is what
// shows: the blue pixel of "S1" on the white "Base".
save('groups-hidden.psd', {
  width: 2, height: 2,
  imageData: image(2, 2, (x, y) => (x === 0 && y === 0 ? [0, 0, 255, 255] : [255, 255, 255, 255])),
  children: [
    { name: 'Base', left: 0, top: 0, imageData: solid(2, 2, [255, 255, 255, 255]) },
    { name: 'Hidden group', hidden: true, opened: true, children: [
      { name: 'H1', left: 0, top: 0, imageData: solid(2, 2, [255, 0, 0, 255]) },
      { name: 'Inner', opened: false, children: [
        { name: 'H2', left: 1, top: 1, imageData: solid(1, 1, [0, 255, 0, 255]) },
      ] },
    ] },
    { name: 'Shown group', opened: true, children: [
      { name: 'S1', left: 0, top: 0, imageData: solid(1, 1, [0, 0, 255, 255]) },
      { name: 'Hidden inner', hidden: true, children: [
        { name: 'H3', left: 1, top: 0, imageData: solid(1, 1, [255, 255, 0, 255]) },
      ] },
    ] },
  ],
});

// 400 layers load; 401 are too many and the composite opens instead. Layer i is 1 x 1 at
// (i % 4, i / 4 % 4) coloured (i % 256, i / 256, 7).
function manyLayers(count) {
  const children = [];
  for (let i = 0; i < count; i++)
    children.push({ name: 'L' + i, left: i % 4, top: Math.floor(i / 4) % 4,
      imageData: solid(1, 1, [i % 256, Math.floor(i / 256), 7, 255]) });
  return { width: 4, height: 4, imageData: gradient(4, 4), children };
}
save('layers-400.psd', manyLayers(400));
save('layers-401.psd', manyLayers(401));

// 300 pixels per inch in the resolution resource.
save('resolution-300.psd', {
  width: 2, height: 2,
  imageResources: { resolutionInfo: { horizontalResolution: 300, horizontalResolutionUnit: 'PPI',
    widthUnit: 'Inches', verticalResolution: 300, verticalResolutionUnit: 'PPI',
    heightUnit: 'Inches' } },
  children: [{ name: 'One', left: 0, top: 0, imageData: solid(2, 2, [9, 9, 9, 255]) }],
});
