// Shared by the files of the canvas window (canvas, view painting, overlays, cursors): the
// input state of the window and the paint steps.
#pragma once
#include <windows.h>

#include "canvas/view.h"

// The canvas's input state (one instance, UI thread).
struct CanvasInput {
    u8 tracked;                   // the pointer is over the canvas, a leave notice is requested
    i32 x, y;                     // last pointer position, client coordinates
    u8 toolDrag;                  // a press went to the tool dispatcher; the canvas holds the capture
    u8 panning;                   // a pan drag is in progress; the canvas holds the capture
    i32 panStartX, panStartY;     // pointer at the start of the pan
    i32 panScrollX, panScrollY;   // the document's scroll offsets at the start of the pan
    u8 spaceHeld;                 // Space is down while the canvas has the focus
};
extern CanvasInput gCanvasInput;

// Paint steps: bring the cached view up to date, then copy the paint rectangle of it into the
// paint buffer, draw grid, border and overlays over the copy, and put it on the screen.
void CanvasRenderView(Document *doc);
void CanvasPresent(HDC dc, const RECT &paint, Document *doc);
void CanvasDrawOverlays(HDC dc, Document *doc, const ViewGeometry &g);
void CanvasFreeViewBuffers();
// The canvas's kept paint buffer, readied for a paint of area in a client of that size (client
// coordinates), and put on the screen; Begin returns null when the buffer cannot be made.
HDC CanvasPaintBegin(HDC dc, const RECT &area, i32 clientWidth, i32 clientHeight);
void CanvasPaintEnd(HDC dc, const RECT &area);
// A top-down 32-bit section of width x height for dc, its pixels in *bits; null on failure.
HBITMAP CanvasCreateDib(HDC dc, i32 width, i32 height, void **bits);
