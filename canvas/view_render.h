// View rendering: the cached view of the active document, its dirty rectangle, the sampling of
// the composite into it at any zoom (in parallel row bands), the checkerboard, the selection
// outline, and scrolling that re-renders only what it uncovers.
//
// The ViewCache functions are pure (no window, no GDI) so that they run in tests and
// benchmarks; the Canvas... operations and ViewScrollTo drive them for the canvas window.
#pragma once
#include "canvas/view.h"

enum ViewSampling : i32 {
    VIEW_SAMPLE_NEAREST = 0,
    VIEW_SAMPLE_BILINEAR = 1,
    VIEW_SAMPLE_BOX = 2,
};

// What one client column maps to in the image; the same for every row, so computed once per
// render. Rows use the same record, built per row.
struct ViewAxisSample {
    i32 center;      // image pixel under the centre, -1 when the centre lies outside the image
    i32 lo, hi;      // bilinear neighbours, clamped into the image
    i32 frac;        // bilinear weight of hi in 1/256 steps
    i32 boxStart, boxEnd, boxStep;  // box-average samples: boxStart, +boxStep, ... below boxEnd
    u8 beforeImage;  // the pixel before this one (left or above) has its centre before the image
};

// The cached view. pixels is what the window shows under the overlays; samples keeps the
// sampled image before the checkerboard and the selection outline, which are anchored to the
// window: a scroll moves the samples and lays those two again, so that it gives exactly the
// pixels of a full render at the new position.
struct ViewCache {
    u32 *pixels;           // width x height; not owned (the view bitmap's bits on Windows)
    u32 *samples;          // width x height, owned
    ViewAxisSample *columns;  // width + 1 entries, owned
    i32 width, height;
    Rect dirty;            // stale area in client coordinates, valid while dirtyFlag is set
    u8 dirtyFlag;
};

// The context of one render, handed to the band function.
struct CanvasRenderJob {
    Document *document;     // its composite must be current
    double scale;
    i32 originX, originY;
    i32 clientWidth, clientHeight;
    Rect dirty;             // area being rendered
    u32 workspaceColor;     // around the image, alpha FF
    i32 checkerCell;        // side of a checkerboard square in screen pixels
    i32 sampling;           // ViewSampling, chosen once for the whole render
    ViewCache *cache;       // not owned
};

i32 ViewChooseSampling(u8 smooth, double zoom, double scale);
void ViewRenderJobInit(CanvasRenderJob *job, Document *doc, const ViewGeometry &g, u8 smooth, u32 dpi,
                       u32 workspaceColor);
void ViewCacheResize(ViewCache *cache, u32 *pixels, i32 width, i32 height);
void ViewCacheFree(ViewCache *cache);
void ViewCacheAddDirty(ViewCache *cache, Rect r);
void ViewCacheMarkAll(ViewCache *cache);
bool ViewCacheRender(ViewCache *cache, CanvasRenderJob *job);
void ViewCacheScroll(ViewCache *cache, CanvasRenderJob *job, i32 dx, i32 dy);
Rect ViewImageRectOnScreen(const ViewGeometry &g, Rect r, u8 hasSelection);
void CanvasRenderRowsBand(i32 start, i32 end, void *job);
void ViewDrawSelectionOutline(CanvasRenderJob *job, Rect r);

// The canvas window's view buffer (UI thread).
void CanvasEnsureViewBuffer(i32 width, i32 height);
void CanvasAddDirtyRect(Rect r);
void CanvasInvalidateAll();
void CanvasRepaint();
void CanvasInvalidateImageRect(Document *doc, Rect r);
void ViewScrollTo(Document *doc, i32 scrollX, i32 scrollY);
