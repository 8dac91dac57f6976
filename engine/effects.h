// Layer effects: the under, over and fill buffers of a layer, rendered from its alpha over the
// layer's effects dirty rectangle and composited around and in place of its pixels.
#pragma once
#include "document.h"

bool LayerHasEffects(const Layer *layer);
// False while the layer's effects are hidden, otherwise as LayerHasEffects.
bool LayerHasVisibleEffects(const Layer *layer);
// How far in pixels the enabled effects reach beyond the pixels that cause them.
i32 FxMargin(const Layer *layer);
// Marks a changed rectangle of a layer: its effects (grown by the margin) and the composite.
void LayerInvalidateRect(Document *doc, i32 layerIndex, Rect r);
// Brings the layer's three buffers up to date over its effects dirty rectangle and clears it.
void FxRender(Document *doc, Layer *layer);
// Canvas-sized buffers FxRender keeps with a layer: 0, or 2 and 3 with a fill buffer.
i32 FxKeptBuffers(const Layer *layer);
// Canvas-sized buffers of 4 bytes a pixel that the working planes of one render of a whole
// layer hold at their peak: with every effect on, seven byte planes (alpha, shadow, both glows,
// bloom, both stroke rings) and the bevel's two 32-bit height planes, 15 bytes a pixel.
constexpr i32 FxWorkingBuffers = 4;
// Tints one pixel in place by colour (0x00RRGGBB) at percent 0..100 in a blend mode.
void FxOverlayPixel(u32 *pixel, u32 color, i32 percent, i32 mode);
// One-dimensional squared distance transform; v holds n integers, z n + 1 floats.
void FxDistanceTransform1D(const float *in, float *out, i32 n, i32 *v, float *z);
