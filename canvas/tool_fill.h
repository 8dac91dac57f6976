// The Fill tool, the colour picker (also Alt with the painting tools), the Line, Rectangle,
// Ellipse and Rounded rectangle tools, and the placing of a buffer into a layer's whole content
// that shapes and text share.
#pragma once
#include "engine/document.h"

// Content larger than this many pixels is never made by placing a buffer into a layer.
constexpr double ToolPlaceMaxPixels = 1.5e8;

void ToolFillAt(Document *doc, double x, double y, i32 button);
void ToolPickColor(Document *doc, double x, double y, i32 button);

void ToolConstrainShape(i32 kind, double x0, double y0, double *x1, double *y1, i32 mods);
void ToolShapeBegin(Document *doc, double x, double y);
void ToolShapeDrag(Document *doc, double startX, double startY, double x, double y, i32 button, i32 mods);
void ToolShapeEnd(Document *doc, double startX, double startY, double x, double y, i32 button, i32 mods);
void ToolShapeAbort(Document *doc);

// True when placing a width x height buffer at (x, y) keeps the layer's content within
// ToolPlaceMaxPixels.
bool ToolPlaceFits(const Layer *layer, i32 x, i32 y, i32 width, i32 height);
// Blends the buffer at canvas position (x, y) into the layer's whole content (its off-canvas
// content, made when missing), through the selection. False, with the layer unchanged, when
// the content would grow past ToolPlaceMaxPixels.
bool ToolPlaceIntoLayer(Document *doc, Layer *layer, i32 x, i32 y, const u32 *src, i32 width, i32 height,
                        i32 opacityPercent);
// A message box owned by the main window, with the information icon.
void ToolTellUser(const wchar_t *caption, const wchar_t *text);
