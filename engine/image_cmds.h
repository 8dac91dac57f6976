// The Image menu's commands that change every layer of a document at once: resizing, canvas
// size, crop, quarter and free rotation, flip and mirror, and colour depth. Each is one step of
// the undo history (Color Depth may add a "Flatten" step before its own).
#pragma once
#include "document.h"
#include "resize.h"

Layer *LayerCloneResized(const Layer *layer, u32 *pixels, i32 width, i32 height);
void ImageCmdResize(Document *doc, i32 width, i32 height, const ResizeOptions *options);
void ImageCmdCanvasSize(Document *doc, i32 width, i32 height, i32 horizontalAnchor, i32 verticalAnchor, u32 color);
void ImageCmdCrop(Document *doc, Rect r);
void ImageCmdRotate90(Document *doc, i32 direction);
void ImageCmdFreeRotate(Document *doc, double angle, u32 color, u8 expand);
void ImageCmdFlip(Document *doc, u8 vertical);
void ImageCmdColorDepth(Document *doc, i32 colorCount, u8 dither, i32 mode);
