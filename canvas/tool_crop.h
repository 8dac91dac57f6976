// The Crop tool: a frame drawn, moved and resized on the canvas, applied with Enter or the
// options bar's Apply, removed with Esc, Cancel, a tab switch or another tool.
#pragma once
#include "engine/document.h"

void ToolCropPress(Document *doc, double x, double y);
void ToolCropDrag(Document *doc, double x, double y);
void ToolCropRelease(Document *doc);
void ToolCropApply(Document *doc);
void ToolCropCancel(Document *doc);
// Keeps a shown frame within the document's canvas after the canvas changed size (an undo, a
// resize); a frame with nothing left inside is removed.
void ToolCropFitCanvas(const Document *doc);
