// The Layers menu's transforms of the active layer alone: quarter, half and free rotation,
// resizing, flip and mirror, also used by the commit of the interactive Layer Rotate and
// Layer Resize. Rotation and resizing work on the layer's content (the bounding box of its
// non-transparent pixels, off-canvas parts included), keep it centred where it was and store
// the result as off-canvas content, so nothing is lost past the canvas edges.
#pragma once
#include "document.h"

// Most pixels a rotated or resized layer content may hold.
constexpr double LayerTransformMaxPixels = 1.5e8;

u32 *LayerCopyContent(const Layer *layer, i32 *outWidth, i32 *outHeight, double *centerX, double *centerY);
u32 *LayerCopyContentEntry(const Layer *layer, i32 *outWidth, i32 *outHeight, double *centerX, double *centerY);
bool LayerIsTransformable(Document *doc, i32 *outWidth, i32 *outHeight);
bool ImageCmdRotateLayerAt(Document *doc, i32 mode, double angle, u8 hasCenter, double centerX, double centerY);
bool ImageCmdRotateLayer(Document *doc, i32 mode, double angle);
bool ImageCmdResizeLayerAt(Document *doc, i32 width, i32 height, u8 hasCenter, double centerX, double centerY,
                           i32 method);
bool ImageCmdResizeLayer(Document *doc, i32 width, i32 height, i32 method);
bool ImageCmdFlipLayer(Document *doc, u8 vertical);
