// The pure core of the view geometry: mapping, scroll clamping, preset steps, zoom about an
// anchor and fitting, all from a given client size and DPI.
#include "canvas/view.h"

#include <cmath>

const double ZoomPresets[kZoomPresetCount] = {
    0.02, 0.03, 0.05, 0.0625, 0.0833, 0.125, 0.1667, 0.25, 0.3333, 0.5, 0.6667, 1.0,
    1.5,  2.0,  3.0,  4.0,    6.0,    8.0,   12.0,   16.0, 24.0,   32.0, 48.0,  64.0,
};

// Truncates toward zero like a cast, but saturates instead of overflowing: extreme zooms of
// large images give screen extents no i32 holds, and such values only ever get clamped.
i32 ViewToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return (i32)-2147483647 - 1;
    return (i32)v;
}

// MulDiv(value, dpi, 96) for the interface sizes: rounded to nearest, halves away from zero.
i32 ViewScaleForDpi(i32 value, u32 dpi) {
    i64 p = (i64)value * (i64)dpi;
    return (i32)(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

// Length in screen pixels of an image axis of `size` pixels: ceil(size x scale).
i32 ViewContentExtent(i32 size, double scale) { return ViewToInt(std::ceil(size * scale)); }

static double DpiScale(u32 dpi) { return (dpi ? dpi : 96) / 96.0; }

// An axis that fits is centred and ignores its scroll offset; one that does not starts at
// minus the offset.
static i32 AxisOrigin(i32 client, i32 size, double scale, i32 scroll) {
    double extent = size * scale;
    if (client >= extent) return ViewToInt(std::floor((client - extent) * 0.5));
    return -scroll;
}

ViewGeometry ViewGeometryFor(const Document *doc, i32 clientWidth, i32 clientHeight, u32 dpi) {
    ViewGeometry g = {};
    g.clientWidth = clientWidth;
    g.clientHeight = clientHeight;
    g.scale = doc ? doc->zoom * DpiScale(dpi) : 1.0;
    if (doc) {
        g.originX = AxisOrigin(clientWidth, doc->width, g.scale, doc->scrollX);
        g.originY = AxisOrigin(clientHeight, doc->height, g.scale, doc->scrollY);
    }
    return g;
}

static i32 ClampAxis(i32 offset, i32 size, double scale, i32 client) {
    i32 content = ViewContentExtent(size, scale);
    i32 maximum = content > client ? content - client : 0;
    if (offset < 0) return 0;
    return offset > maximum ? maximum : offset;
}

void ViewClampScrollFor(Document *doc, i32 clientWidth, i32 clientHeight, u32 dpi) {
    if (!doc) return;
    double scale = doc->zoom * DpiScale(dpi);
    doc->scrollX = ClampAxis(doc->scrollX, doc->width, scale, clientWidth);
    doc->scrollY = ClampAxis(doc->scrollY, doc->height, scale, clientHeight);
}

// One preset step from `zoom`. The factors 1.001 and 0.999 make a zoom within 0.1 % of a
// preset move on to the next one instead of to itself.
double ViewStepZoom(double zoom, i32 direction) {
    if (direction == 1) {
        for (i32 i = 0; i < kZoomPresetCount; i++)
            if (ZoomPresets[i] > zoom * 1.001) return ZoomPresets[i];
        return kZoomMax;
    }
    for (i32 i = kZoomPresetCount - 1; i >= 0; i--)
        if (ZoomPresets[i] < zoom * 0.999) return ZoomPresets[i];
    return ZoomPresets[0];
}

// Keeps the image point under the anchor fixed: the anchor's distance from the old origin
// (integers) scaled from the old to the new scale gives the new scroll offset.
static i32 AnchorScroll(i32 anchor, i32 oldOrigin, double s0, double s1, i32 client, i32 size) {
    if (client >= size * s1) return 0;
    double fromOrigin = (double)((i64)anchor - oldOrigin);
    return ViewToInt(fromOrigin / s0 * s1 - anchor);
}

void ViewZoomAtFor(Document *doc, double zoom, i32 anchorX, i32 anchorY, i32 clientWidth,
                   i32 clientHeight, u32 dpi) {
    if (!doc) return;
    if (!(zoom >= kZoomMin)) zoom = kZoomMin;
    if (zoom > kZoomMax) zoom = kZoomMax;
    ViewGeometry before = ViewGeometryFor(doc, clientWidth, clientHeight, dpi);
    doc->zoom = zoom;
    doc->fitMode = 0;
    double s1 = zoom * DpiScale(dpi);
    doc->scrollX = AnchorScroll(anchorX, before.originX, before.scale, s1, clientWidth, doc->width);
    doc->scrollY = AnchorScroll(anchorY, before.originY, before.scale, s1, clientHeight, doc->height);
    ViewClampScrollFor(doc, clientWidth, clientHeight, dpi);
}

// Fitting clamps only below: a tiny image fitted to the window may go far above the 64 limit
// of the other zoom commands.
bool ViewFitFor(Document *doc, u8 noEnlarge, i32 clientWidth, i32 clientHeight, u32 dpi) {
    if (!doc || clientWidth < 20 || clientHeight < 20) return false;
    double ds = DpiScale(dpi);
    i32 margin = ViewScaleForDpi(24, dpi);
    double zx = (clientWidth - margin) / (doc->width * ds);
    double zy = (clientHeight - margin) / (doc->height * ds);
    double z = zx < zy ? zx : zy;
    if (noEnlarge) {
        doc->fitMode = 1;
        if (z > 1.0) z = 1.0;
    } else {
        doc->fitMode = 2;
    }
    if (z < kZoomMin) z = kZoomMin;
    doc->zoom = z;
    doc->scrollX = doc->scrollY = 0;
    ViewClampScrollFor(doc, clientWidth, clientHeight, dpi);
    return true;
}

// Screen pixels one wheel message scrolls: MulDiv(60, dpi, 96) per notch of 120, in
// proportion for a high-resolution wheel, truncated toward zero.
i32 ViewWheelDistance(i32 delta, u32 dpi) {
    return (i32)((i64)ViewScaleForDpi(60, dpi) * delta / 120);
}
