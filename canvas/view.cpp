// The view operations of the canvas window: geometry of the active document in the window,
// the zoom commands, fitting, zoom about a point and re-fitting after a resize.
#include "canvas/view.h"

#include <windows.h>

#include "canvas/scrollbar.h"
#include "canvas/view_render.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"

static void CanvasClientSize(i32 *width, i32 *height) {
    RECT rc = {};
    if (gApp.canvasWnd) GetClientRect(gApp.canvasWnd, &rc);
    *width = rc.right;
    *height = rc.bottom;
}

ViewGeometry ViewGetGeometry(Document *doc) {
    i32 w, h;
    CanvasClientSize(&w, &h);
    return ViewGeometryFor(doc, w, h, gApp.dpi);
}

void ViewClampScroll(Document *doc) {
    i32 w, h;
    CanvasClientSize(&w, &h);
    ViewClampScrollFor(doc, w, h, gApp.dpi);
}

bool ViewCurrentGeometry(double *scale, i32 *originX, i32 *originY) {
    Document *doc = MainActiveDocument();
    if (!doc || !gApp.canvasWnd) return false;
    ViewGeometry g = ViewGetGeometry(doc);
    *scale = g.scale;
    *originX = g.originX;
    *originY = g.originY;
    return true;
}

double ViewScreenScale(const Document *doc) { return doc->zoom * gApp.scale; }

void ViewImageToScreen(Document *doc, double x, double y, double *sx, double *sy) {
    ViewGeometry g = ViewGetGeometry(doc);
    *sx = g.originX + x * g.scale;
    *sy = g.originY + y * g.scale;
}

void ViewScreenToImage(Document *doc, double sx, double sy, double *x, double *y) {
    ViewGeometry g = ViewGetGeometry(doc);
    *x = (sx - g.originX) / g.scale;
    *y = (sy - g.originY) / g.scale;
}

// After a zoom or fit: the scroll is clamped around the synchronisation of the bars (which
// may change the client size), then the whole view is rendered again.
static void ViewChanged(Document *doc) {
    ViewClampScroll(doc);
    CanvasSyncScrollBars();
    ViewClampScroll(doc);
    CanvasInvalidateAll();
    PanelRefresh(RefreshStatusView);
}

void ViewSetZoomAt(Document *doc, double zoom, i32 anchorX, i32 anchorY) {
    if (!doc) return;
    i32 w, h;
    CanvasClientSize(&w, &h);
    ViewZoomAtFor(doc, zoom, anchorX, anchorY, w, h, gApp.dpi);
    ViewChanged(doc);
}

void ViewZoomStep(i32 direction, i32 anchorX, i32 anchorY) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    ViewSetZoomAt(doc, ViewStepZoom(doc->zoom, direction), anchorX, anchorY);
}

void ViewFit(Document *doc, u8 noEnlarge) {
    if (!doc) return;
    i32 w, h;
    CanvasClientSize(&w, &h);
    if (!ViewFitFor(doc, noEnlarge, w, h, gApp.dpi)) return;
    ViewChanged(doc);
}

void ViewFitNoEnlarge(Document *doc) { ViewFit(doc, 1); }

static void ZoomAboutCentre(i32 direction) {
    i32 w, h;
    CanvasClientSize(&w, &h);
    ViewZoomStep(direction, w / 2, h / 2);
}

void ViewZoomIn() { ZoomAboutCentre(1); }
void ViewZoomOut() { ZoomAboutCentre(-1); }
void ViewFitToWindow() { ViewFit(MainActiveDocument(), 0); }

static void SetZoomAboutCentre(double zoom) {
    i32 w, h;
    CanvasClientSize(&w, &h);
    ViewSetZoomAt(MainActiveDocument(), zoom, w / 2, h / 2);
}

void ViewZoom100() { SetZoomAboutCentre(1.0); }
// One image pixel per screen pixel whatever the DPI.
void ViewActualPixels() { SetZoomAboutCentre(1.0 / gApp.scale); }

void CanvasRefit() {
    if (!gApp.canvasWnd) return;
    Document *doc = MainActiveDocument();
    if (doc && doc->fitMode == 1) {
        ViewFit(doc, 1);
    } else if (doc && doc->fitMode == 2) {
        ViewFit(doc, 0);
    } else {
        if (doc) ViewClampScroll(doc);
        CanvasSyncScrollBars();
    }
    i32 w, h;
    CanvasClientSize(&w, &h);
    CanvasEnsureViewBuffer(w, h);
    CanvasInvalidateAll();
    PanelRefresh(RefreshStatusView);
}
