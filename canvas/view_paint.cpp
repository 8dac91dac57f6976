// The canvas window's view buffer: the device-independent bitmap that holds the cached view,
// its dirty rectangle, invalidation from image changes, scrolling, and the present step that
// draws grid, border and overlays over a copy of the cache.
#include <windows.h>

#include <cmath>

#include "canvas/canvas_p.h"
#include "canvas/scrollbar.h"
#include "canvas/view_render.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/paint_buffer.h"
#include "shell/theme.h"

// The view buffer (one for the program, shared by every document) and the paint buffer.
struct ViewBuffers {
    HDC memDc;              // created once; the view bitmap stays selected into it
    HBITMAP bitmap;         // top-down 32-bit section of the client size
    HGDIOBJ firstBitmap;    // what memDc held when it was made
    ViewCache cache;        // pixels point into the bitmap
    PaintBuffer paint;      // grown to the largest client so far, never shrunk
};
static ViewBuffers gView;

HBITMAP CanvasCreateDib(HDC dc, i32 width, i32 height, void **bits) {
    BITMAPINFO bi = UiTopDownDib(width, height);
    *bits = nullptr;
    return CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

void CanvasEnsureViewBuffer(i32 width, i32 height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (gView.bitmap && gView.cache.width == width && gView.cache.height == height) return;
    if (!gView.memDc) {
        gView.memDc = CreateCompatibleDC(nullptr);
        if (!gView.memDc) return;
    }
    void *bits = nullptr;
    HBITMAP bitmap = CanvasCreateDib(gView.memDc, width, height, &bits);
    if (gView.bitmap) {
        SelectObject(gView.memDc, gView.firstBitmap);
        DeleteObject(gView.bitmap);
        gView.bitmap = nullptr;
    }
    if (!bitmap) {
        // No view buffer: the paint shows the workspace colour until a size that fits.
        ViewCacheFree(&gView.cache);
        return;
    }
    HGDIOBJ old = SelectObject(gView.memDc, bitmap);
    if (!gView.firstBitmap) gView.firstBitmap = old;
    gView.bitmap = bitmap;
    ViewCacheResize(&gView.cache, (u32 *)bits, width, height);
}

void CanvasFreeViewBuffers() {
    if (gView.memDc) {
        SelectObject(gView.memDc, gView.firstBitmap);
        DeleteDC(gView.memDc);
    }
    if (gView.bitmap) DeleteObject(gView.bitmap);
    PaintBufferFree(&gView.paint);
    ViewCacheFree(&gView.cache);
    gView = ViewBuffers{};
}

void CanvasAddDirtyRect(Rect r) { ViewCacheAddDirty(&gView.cache, r); }

void CanvasInvalidateAll() {
    ViewCacheMarkAll(&gView.cache);
    if (gApp.canvasWnd) InvalidateRect(gApp.canvasWnd, nullptr, FALSE);
}

void CanvasRepaint() {
    if (gApp.canvasWnd) InvalidateRect(gApp.canvasWnd, nullptr, FALSE);
}

void CanvasInvalidateImageRect(Document *doc, Rect r) {
    if (!doc || doc != MainActiveDocument() || !gApp.canvasWnd) return;
    ViewGeometry g = ViewGetGeometry(doc);
    Rect s = ViewImageRectOnScreen(g, r, doc->selMask != nullptr);
    CanvasAddDirtyRect(s);
    Rect c = RectClip(s, g.clientWidth, g.clientHeight);
    RECT rc = {c.x0, c.y0, c.x1, c.y1};
    if (!RectIsEmpty(c)) InvalidateRect(gApp.canvasWnd, &rc, FALSE);
}

static void FillRenderJob(CanvasRenderJob *job, Document *doc) {
    ViewRenderJobInit(job, doc, ViewGetGeometry(doc), gApp.smooth, gApp.dpi, gApp.clrCanvas);
}

void ViewScrollTo(Document *doc, i32 scrollX, i32 scrollY) {
    if (!doc) return;
    i32 oldX = doc->scrollX, oldY = doc->scrollY;
    doc->scrollX = scrollX;
    doc->scrollY = scrollY;
    ViewClampScroll(doc);
    if (doc->scrollX == oldX && doc->scrollY == oldY) return;
    doc->fitMode = 0;
    if (doc == MainActiveDocument()) {
        CanvasRenderJob job;
        FillRenderJob(&job, doc);
        GdiFlush();
        ViewCacheScroll(&gView.cache, &job, oldX - doc->scrollX, oldY - doc->scrollY);
    }
    CanvasSyncScrollBars();
    if (gApp.canvasWnd) InvalidateRect(gApp.canvasWnd, nullptr, FALSE);
}

void CanvasRenderView(Document *doc) {
    RECT rc = {};
    GetClientRect(gApp.canvasWnd, &rc);
    CanvasEnsureViewBuffer(rc.right, rc.bottom);
    if (!gView.bitmap || !gView.cache.dirtyFlag) return;
    CanvasRenderJob job;
    FillRenderJob(&job, doc);
    GdiFlush();
    ViewCacheRender(&gView.cache, &job);
}

// The paint buffer holds the client area at its own coordinates; overlays are drawn into it
// so that they never reach the cache. It grows to the largest client so far and never shrinks.
HDC CanvasPaintBegin(HDC dc, const RECT &area, i32 clientWidth, i32 clientHeight) {
    i32 width = MaxI(MaxI(gView.paint.width, clientWidth), (i32)area.right);
    i32 height = MaxI(MaxI(gView.paint.height, clientHeight), (i32)area.bottom);
    return PaintBufferBegin(&gView.paint, dc, width, height, area);
}

void CanvasPaintEnd(HDC dc, const RECT &area) { PaintBufferEnd(&gView.paint, dc, area); }

// Lines between image pixels from a scale of 8 up, XOR-drawn so they show on any colour.
static void DrawPixelGrid(HDC dc, const Document *doc, const ViewGeometry &g) {
    if (!gApp.grid || g.scale < 8) return;
    i32 i0 = MaxI(0, ViewToInt(std::floor(-g.originX / g.scale)));
    i32 i1 = MinI(doc->width, ViewToInt(std::ceil((g.clientWidth - g.originX) / g.scale)));
    i32 j0 = MaxI(0, ViewToInt(std::floor(-g.originY / g.scale)));
    i32 j1 = MinI(doc->height, ViewToInt(std::ceil((g.clientHeight - g.originY) / g.scale)));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x30, 0x30, 0x30));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    int oldRop = SetROP2(dc, R2_XORPEN);
    // Lines at the pixel edges i0..i1 of one axis, spanning j0..j1 of the other.
    auto lines = [&](bool vertical, i32 i0, i32 i1, i32 j0, i32 j1) {
        double o = vertical ? g.originX : g.originY, across = vertical ? g.originY : g.originX;
        i32 limit = vertical ? g.clientHeight : g.clientWidth;
        i32 from = MaxI(0, ViewToInt(j0 * g.scale + across)), to = MinI(limit, ViewToInt(j1 * g.scale + across));
        for (i32 i = i0; i <= i1; i++) {
            i32 at = ViewToInt(i * g.scale + o);
            MoveToEx(dc, vertical ? at : from, vertical ? from : at, nullptr);
            LineTo(dc, vertical ? at : to, vertical ? to : at);
        }
    };
    lines(true, i0, i1, j0, j1);
    lines(false, j0, j1, i0, i1);
    SetROP2(dc, oldRop);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// A frame just outside the image.
static void DrawImageBorder(HDC dc, const Document *doc, const ViewGeometry &g) {
    HPEN pen = CreatePen(PS_SOLID, 1, ThemeGdiColor(gApp.clrBorder));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, g.originX - 1, g.originY - 1, ViewToInt(std::ceil(doc->width * g.scale + g.originX)) + 1,
              ViewToInt(std::ceil(doc->height * g.scale + g.originY)) + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void CanvasPresent(HDC dc, const RECT &paint, Document *doc) {
    i32 pw = paint.right - paint.left, ph = paint.bottom - paint.top;
    if (pw <= 0 || ph <= 0) return;
    ViewGeometry g = ViewGetGeometry(doc);
    HDC pdc = CanvasPaintBegin(dc, paint, g.clientWidth, g.clientHeight);
    if (!pdc) return;
    if (gView.bitmap)
        BitBlt(pdc, paint.left, paint.top, pw, ph, gView.memDc, paint.left, paint.top, SRCCOPY);
    else
        UiFillRect(pdc, &paint, gApp.clrCanvas);
    SetBkMode(pdc, TRANSPARENT);
    DrawPixelGrid(pdc, doc, g);
    DrawImageBorder(pdc, doc, g);
    CanvasDrawOverlays(pdc, doc, g);
    CanvasPaintEnd(dc, paint);
}
