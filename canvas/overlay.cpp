// The tool overlays of the canvas, drawn during the present step in client coordinates.
#include "canvas/overlay.h"

#include <cmath>
#include <cwchar>

#include "canvas/canvas_p.h"
#include "canvas/textshape.h"
#include "canvas/tools.h"
#include "canvas/view.h"
#include "canvas/xform.h"
#include "shell/app.h"
#include "shell/theme.h"

static i32 Dpi(i32 v) { return ViewScaleForDpi(v, gApp.dpi); }

// Image to client, truncated.
static i32 ToScreen(double v, double scale, i32 origin) { return ViewToInt(v * scale + origin); }

void CanvasFormatSize(wchar_t out[64], i32 width, i32 height) { swprintf(out, 64, L"%d \u00D7 %d", width, height); }

// Draws a line figure twice: solid black, then white dots over it, visible on any image.
template <typename Draw> static void BlackThenDots(HDC dc, Draw draw) {
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HPEN dots = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(dc, black);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    draw();
    SelectObject(dc, dots);
    draw();
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(black);
    DeleteObject(dots);
}

void CanvasDrawMarquee(HDC dc, Rect r, bool ellipse) {
    BlackThenDots(dc, [&] {
        if (ellipse)
            Ellipse(dc, r.x0, r.y0, r.x1, r.y1);
        else
            Rectangle(dc, r.x0, r.y0, r.x1, r.y1);
    });
}

// Black laid over the rectangle at 150 / 255.
void CanvasDimRect(HDC dc, i32 x0, i32 y0, i32 x1, i32 y1) {
    if (x1 <= x0 || y1 <= y0) return;
    void *bits;
    HDC src = CreateCompatibleDC(dc);
    HBITMAP black = CanvasCreateDib(dc, 1, 1, &bits);
    if (src && black) {
        *(u32 *)bits = 0;
        HGDIOBJ old = SelectObject(src, black);
        BLENDFUNCTION bf = {AC_SRC_OVER, 0, 150, 0};
        AlphaBlend(dc, x0, y0, x1 - x0, y1 - y0, src, 0, 0, 1, 1, bf);
        SelectObject(src, old);
    }
    if (black) DeleteObject(black);
    if (src) DeleteDC(src);
}

static void DrawLasso(HDC dc, const ToolOverlayState *o, const ViewGeometry &g) {
    if (!o->lassoShown || o->lassoCount < 2 || !o->lassoPoints) return;
    POINT *pts = (POINT *)XMalloc((size_t)o->lassoCount * sizeof(POINT));
    for (i32 i = 0; i < o->lassoCount; i++) {
        pts[i].x = ToScreen(o->lassoPoints[i].x + 0.5, g.scale, g.originX);
        pts[i].y = ToScreen(o->lassoPoints[i].y + 0.5, g.scale, g.originY);
    }
    BlackThenDots(dc, [&] { Polyline(dc, pts, o->lassoCount); });
    XFree(pts);
}

static void DrawLabel(HDC dc, const wchar_t *text, i32 x0, i32 y0, i32 x1, i32 y1) {
    RECT rc = {x0, y0, x1, y1};
    UiDrawText(dc, text, &rc, 0xFFFFFFFFu, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP, gApp.fontSmall);
}

static void DrawCrop(HDC dc, const Document *doc, const ToolOverlayState *o, const ViewGeometry &g) {
    if (!o->cropShown) return;
    const Rect &c = o->cropRect;
    i32 bx0 = ToScreen(c.x0, g.scale, g.originX), by0 = ToScreen(c.y0, g.scale, g.originY);
    i32 bx1 = ToScreen(c.x1, g.scale, g.originX), by1 = ToScreen(c.y1, g.scale, g.originY);
    i32 ir = ToScreen(doc->width, g.scale, g.originX), ib = ToScreen(doc->height, g.scale, g.originY);
    CanvasDimRect(dc, g.originX, g.originY, ir, by0);
    CanvasDimRect(dc, g.originX, by1, ir, ib);
    CanvasDimRect(dc, g.originX, by0, bx0, by1);
    CanvasDimRect(dc, bx1, by0, ir, by1);
    CanvasDrawMarquee(dc, Rect{bx0, by0, bx1, by1}, false);
    // Thirds.
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(dc, white);
    int oldRop = SetROP2(dc, R2_MERGEPEN);
    for (i32 k = 1; k <= 2; k++) {
        i32 x = bx0 + k * (bx1 - bx0) / 3, y = by0 + k * (by1 - by0) / 3;
        MoveToEx(dc, x, by0, nullptr);
        LineTo(dc, x, by1);
        MoveToEx(dc, bx0, y, nullptr);
        LineTo(dc, bx1, y);
    }
    SetROP2(dc, oldRop);
    // Eight handles: white squares with a black edge.
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(dc, black);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    i32 h = Dpi(4), mx = (bx0 + bx1) / 2, my = (by0 + by1) / 2;
    const i32 centres[8][2] = {{bx0, by0}, {mx, by0}, {bx1, by0}, {bx1, my}, {bx1, by1}, {mx, by1}, {bx0, by1}, {bx0, my}};
    for (const auto &p : centres) Rectangle(dc, p[0] - h, p[1] - h, p[0] + h + 1, p[1] + h + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(black);
    wchar_t label[64];
    CanvasFormatSize(label, c.x1 - c.x0, c.y1 - c.y0);
    DrawLabel(dc, label, bx0, by1 + Dpi(6), bx0 + Dpi(120), by1 + Dpi(26));
}

// A point of the transform frame in client coordinates, rounded.
static POINT XformScreen(const double *p, const ViewGeometry &g) {
    return POINT{ViewToInt(p[0] * g.scale + g.originX + 0.5), ViewToInt(p[1] * g.scale + g.originY + 0.5)};
}

// Where the read-out of a Layer Rotate or Layer Resize goes: under the frame's lowest corner
// (on a tie the leftmost), in client coordinates. Where the frame leaves no room under it (a
// layer filling the canvas at Fit zoom) it goes inside, above that corner and as far to its
// right, clear of the edges that meet there (for an upright frame the left edge rises from the
// corner and the bottom edge runs right). It is kept inside the client area; the left and top
// edges win in a window too small for it.
Rect CanvasXformLabelRect(const XformFrame &f, const ViewGeometry &g, u32 dpi) {
    POINT low = XformScreen(f.corners[0], g);
    for (i32 i = 1; i < 4; i++) {
        POINT p = XformScreen(f.corners[i], g);
        if (p.y > low.y || (p.y == low.y && p.x < low.x)) low = p;
    }
    const i32 width = ViewScaleForDpi(140, dpi), height = ViewScaleForDpi(20, dpi), gap = ViewScaleForDpi(8, dpi);
    i32 x = low.x, y = low.y + gap;
    if (y + height > g.clientHeight) {
        x = low.x + gap;
        y = low.y - gap - height;
    }
    x = MaxI(0, MinI(x, g.clientWidth - width));
    y = MaxI(0, MinI(y, g.clientHeight - height));
    return Rect{x, y, x + width, y + height};
}

// The frame of a Layer Rotate or Layer Resize: a 3-pixel black line under a 1-pixel white one,
// round white handles, and the label (CanvasXformLabelRect).
void CanvasDrawXformFrame(HDC dc, const XformFrame &f, const ViewGeometry &g) {
    POINT frame[5];
    for (i32 i = 0; i < 4; i++) frame[i] = XformScreen(f.corners[i], g);
    frame[4] = frame[0];
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HPEN thin = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, wide);
    Polyline(dc, frame, 5);
    SelectObject(dc, thin);
    Polyline(dc, frame, 5);
    SelectObject(dc, black);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    i32 r = Dpi(5);
    for (i32 i = 0; i < f.handleCount && i < 16; i++) {
        POINT c = XformScreen(f.handles[i], g);
        Ellipse(dc, c.x - r, c.y - r, c.x + r + 1, c.y + r + 1);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(wide);
    DeleteObject(thin);
    DeleteObject(black);
    const Rect label = CanvasXformLabelRect(f, g, gApp.dpi);
    DrawLabel(dc, f.label, label.x0, label.y0, label.x1, label.y1);
}

// The live shape, drawn by the shape renderer into a buffer around it, faded by the tool's
// opacity and blended over the view.
static void DrawShapePreview(HDC dc, const ToolOverlayState *o, const ViewGeometry &g) {
    if (!o->previewShown) return;
    double x0 = o->previewStartX * g.scale + g.originX, y0 = o->previewStartY * g.scale + g.originY;
    double x1 = o->previewEndX * g.scale + g.originX, y1 = o->previewEndY * g.scale + g.originY;
    double w = o->previewWidth * g.scale, margin = 1.5 * w + 3;
    i32 bx0 = ViewToInt(std::floor(std::fmin(x0, x1) - margin)), by0 = ViewToInt(std::floor(std::fmin(y0, y1) - margin));
    i32 bx1 = ViewToInt(std::ceil(std::fmax(x0, x1) + margin)), by1 = ViewToInt(std::ceil(std::fmax(y0, y1) + margin));
    if (bx0 < 0) bx0 = 0;
    if (by0 < 0) by0 = 0;
    if (bx1 > g.clientWidth) bx1 = g.clientWidth;
    if (by1 > g.clientHeight) by1 = g.clientHeight;
    if (bx1 <= bx0 || by1 <= by0) return;
    i32 bw = bx1 - bx0, bh = by1 - by0;
    void *bits;
    HBITMAP bmp = CanvasCreateDib(dc, bw, bh, &bits);
    HDC src = bmp ? CreateCompatibleDC(dc) : nullptr;
    if (src) {
        u32 *px = (u32 *)bits;
        size_t n = (size_t)bw * bh;
        for (size_t i = 0; i < n; i++) px[i] = 0;
        GpDrawShape(px, bw, bh, o->previewKind, (float)(x0 - bx0), (float)(y0 - by0), (float)(x1 - bx0),
                    (float)(y1 - by0), (float)w, (float)(o->previewRadius * g.scale), o->previewFillMode,
                    o->previewStroke, o->previewFill, o->previewAntialias);
        u32 opacity = o->previewOpacity < 0 ? 0 : o->previewOpacity > 100 ? 100 : (u32)o->previewOpacity;
        for (size_t i = 0; i < n; i++) {
            u32 p = px[i], a = p >> 24;
            if (!a) continue;
            a = a * opacity / 100;
            u32 r = ((p >> 16) & 255) * a / 255, gr = ((p >> 8) & 255) * a / 255, b = (p & 255) * a / 255;
            px[i] = a << 24 | r << 16 | gr << 8 | b;
        }
        GdiFlush();
        HGDIOBJ old = SelectObject(src, bmp);
        BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, bx0, by0, bw, bh, src, 0, 0, bw, bh, bf);
        SelectObject(src, old);
        DeleteDC(src);
    }
    if (bmp) DeleteObject(bmp);
}

static bool ShowsBrushCircle(i32 tool) {
    switch (tool) {
    case ToolIdBrush: case ToolIdEraser: case ToolIdBlur: case ToolIdSmudge: case ToolIdSharpen:
    case ToolIdClone: case ToolIdSpotHeal: case ToolIdHeal: case ToolIdSponge: case ToolIdBurn:
        return true;
    }
    return false;
}

static bool HasCloneMarker(i32 tool) { return tool == ToolIdClone || tool == ToolIdHeal; }

// The clone source for the pointer at client (x, y), in client coordinates.
static bool CloneMarker(const ViewGeometry &g, i32 x, i32 y, i32 *cx, i32 *cy) {
    double sx, sy;
    if (!ToolCloneSource((x - g.originX) / g.scale, (y - g.originY) / g.scale, &sx, &sy)) return false;
    *cx = ToScreen(sx, g.scale, g.originX);
    *cy = ToScreen(sy, g.scale, g.originY);
    return true;
}

static void Circle(HDC dc, HPEN pen, double x0, double y0, double x1, double y1) {
    SelectObject(dc, pen);
    Ellipse(dc, ViewToInt(x0), ViewToInt(y0), ViewToInt(x1), ViewToInt(y1));
}

static void Segment(HDC dc, i32 x0, i32 y0, i32 x1, i32 y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

static void DrawBrushCursor(HDC dc, const ViewGeometry &g) {
    const CanvasInput &in = gCanvasInput;
    if (!in.tracked || in.panning || !ShowsBrushCircle(gTool.tool)) return;
    double R = ToolBrushRadius() * g.scale;
    if (R < 1.5) R = 1.5;
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, white);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    double px = in.x, py = in.y;
    Circle(dc, white, px - R - 1, py - R - 1, px + R + 2, py + R + 2);
    Circle(dc, black, px - R, py - R, px + R + 1, py + R + 1);
    i32 cx, cy;
    if (HasCloneMarker(gTool.tool) && CloneMarker(g, in.x, in.y, &cx, &cy)) {
        i32 r = (i32)R;
        Circle(dc, white, cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2);
        Segment(dc, cx - 7, cy, cx + 8, cy);
        Segment(dc, cx, cy - 7, cx, cy + 8);
        Circle(dc, black, cx - r, cy - r, cx + r + 1, cy + r + 1);
        Segment(dc, cx - 6, cy, cx + 7, cy);
        Segment(dc, cx, cy - 6, cx, cy + 7);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(black);
}

void CanvasDrawOverlays(HDC dc, Document *doc, const ViewGeometry &g) {
    const ToolOverlayState *o = ToolGetOverlay();
    if (o->marqueeShown) {
        const Rect &m = o->marqueeRect;
        CanvasDrawMarquee(dc,
                          Rect{ToScreen(m.x0, g.scale, g.originX), ToScreen(m.y0, g.scale, g.originY),
                               ToScreen(m.x1, g.scale, g.originX), ToScreen(m.y1, g.scale, g.originY)},
                          o->marqueeShape == 1);
    }
    DrawLasso(dc, o, g);
    DrawCrop(dc, doc, o, g);
    DrawShapePreview(dc, o, g);
    XformFrame frame;
    if (XformOverlay(frame.corners, frame.handles, &frame.handleCount, frame.label, 48))
        CanvasDrawXformFrame(dc, frame, g);
    DrawBrushCursor(dc, g);
}

// The square the brush circle covers at the pointer, and the one around the clone marker,
// large enough for its cross however small the brush.
void CanvasInvalidateBrushCursor(Document *doc, i32 x, i32 y) {
    if (!doc || !gApp.canvasWnd) return;
    ViewGeometry g = ViewGetGeometry(doc);
    i32 R = ViewToInt(ToolBrushRadius() * g.scale) + 4;
    RECT rc = {x - R, y - R, x + R + 2, y + R + 2};
    InvalidateRect(gApp.canvasWnd, &rc, FALSE);
    i32 cx, cy;
    if (HasCloneMarker(gTool.tool) && CloneMarker(g, x, y, &cx, &cy)) {
        i32 m = R > 10 ? R : 10;
        RECT mk = {cx - m, cy - m, cx + m + 2, cy + m + 2};
        InvalidateRect(gApp.canvasWnd, &mk, FALSE);
    }
}
