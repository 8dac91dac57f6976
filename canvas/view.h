// View geometry and zoom: the mapping between image pixels and the canvas window's client
// area, and every operation that changes a document's zoom, scroll or fit mode.
//
// The ...For functions are the pure core: they take the client size and the DPI instead of
// reading the canvas window, so they run (and are tested) without one.
#pragma once
#include "engine/document.h"

// Computed on demand, never stored.
struct ViewGeometry {
    double scale;          // screen pixels per image pixel: zoom x DPI scale
    i32 originX, originY;  // client position of the top-left corner of image pixel (0, 0)
    i32 clientWidth, clientHeight;
};

const i32 kZoomPresetCount = 24;
extern const double ZoomPresets[kZoomPresetCount];
const double kZoomMin = 0.01, kZoomMax = 64.0;

ViewGeometry ViewGeometryFor(const Document *doc, i32 clientWidth, i32 clientHeight, u32 dpi);
void ViewClampScrollFor(Document *doc, i32 clientWidth, i32 clientHeight, u32 dpi);
double ViewStepZoom(double zoom, i32 direction);
void ViewZoomAtFor(Document *doc, double zoom, i32 anchorX, i32 anchorY, i32 clientWidth,
                   i32 clientHeight, u32 dpi);
bool ViewFitFor(Document *doc, u8 noEnlarge, i32 clientWidth, i32 clientHeight, u32 dpi);
i32 ViewWheelDistance(i32 delta, u32 dpi);
i32 ViewScaleForDpi(i32 value, u32 dpi);
i32 ViewContentExtent(i32 size, double scale);
i32 ViewToInt(double v);

// The canvas window's view of the active document (UI thread).
ViewGeometry ViewGetGeometry(Document *doc);
void ViewClampScroll(Document *doc);
bool ViewCurrentGeometry(double *scale, i32 *originX, i32 *originY);
double ViewScreenScale(const Document *doc);
void ViewImageToScreen(Document *doc, double x, double y, double *sx, double *sy);
void ViewScreenToImage(Document *doc, double sx, double sy, double *x, double *y);
void ViewSetZoomAt(Document *doc, double zoom, i32 anchorX, i32 anchorY);
void ViewZoomStep(i32 direction, i32 anchorX, i32 anchorY);
void ViewFit(Document *doc, u8 noEnlarge);
void ViewFitNoEnlarge(Document *doc);
void ViewZoomIn();
void ViewZoomOut();
void ViewFitToWindow();
void ViewZoom100();
void ViewActualPixels();
void CanvasRefit();
