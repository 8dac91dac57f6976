// What the canvas draws over the view for the tool at work: marquee, lasso, crop frame,
// layer transform frame, live shape, brush circle and clone source marker. Drawn into the
// paint buffer only, never into the cached view.
#pragma once
#include <windows.h>

#include "canvas/view.h"
#include "engine/document.h"

// The frame of a Layer Rotate or Layer Resize in progress, in image coordinates.
struct XformFrame {
    double corners[4][2];
    double handles[16][2];
    i32 handleCount;
    wchar_t label[48];
};

void CanvasDrawMarquee(HDC dc, Rect r, bool ellipse);
void CanvasDimRect(HDC dc, i32 x0, i32 y0, i32 x1, i32 y1);
void CanvasFormatSize(wchar_t out[64], i32 width, i32 height);
void CanvasInvalidateBrushCursor(Document *doc, i32 x, i32 y);
Rect CanvasXformLabelRect(const XformFrame &frame, const ViewGeometry &g, u32 dpi);
void CanvasDrawXformFrame(HDC dc, const XformFrame &frame, const ViewGeometry &g);
