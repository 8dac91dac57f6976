// The canvas window's view in the running program: the scroll bars, the View commands, the
// standard scroll requests, the pixel grid, scrolling against a full render, and the tool
// overlays.
#include "tests/canvas/canvas_test_util.h"

namespace {

TEST_F(CanvasWindowTest, ScrollBarThumbGeometry) {
    struct Case {
        u8 vertical;
        i32 range, page, position, clientW, clientH;
        u32 dpi;
        bool thumb;
        i32 start, length;
    } cases[] = {
        {0, 1000, 1000, 0, 515, 15, 96, false, 0, 0},       // fits: no thumb
        {0, 2000, 500, 0, 515, 15, 96, true, 0, 125},       // track 500, thumb 500 x 500 / 2000
        {0, 2000, 500, 1500, 515, 15, 96, true, 375, 125},  // at the end
        {0, 2000, 500, 750, 515, 15, 96, true, 188, 125},   // (375 x 750 / 1500 + 0.5)
        {1, 100000, 400, 0, 15, 400, 96, true, 0, 28},      // never shorter than 28
        {1, 100000, 400, 0, 30, 800, 192, true, 0, 56},     // at 200 %: 56
        {1, 500, 400, 0, 15, 7, 96, false, 0, 0},           // a track under 8 pixels
        // 30000 pixels at zoom 64 on a 200 % screen: products far past 2^31.
        {0, 3840000, 1585, 3840000 - 1585, 1615, 15, 192, true, 1585 - 56, 56},
        {0, 3840000, 1585, 1919208, 1615, 15, 192, true, 765, 56},
    };
    for (const Case &k : cases) {
        ScrollBarState s = {};
        s.vertical = k.vertical;
        s.range = k.range;
        s.page = k.page;
        s.position = k.position;
        i32 start, length, track;
        bool has = ScrollBarThumbFor(&s, k.clientW, k.clientH, k.dpi, &start, &length, &track);
        EXPECT_EQ(has, k.thumb) << k.range << " " << k.position;
        if (!has) continue;
        EXPECT_EQ(start, k.start) << k.range << " " << k.position;
        EXPECT_EQ(length, k.length) << k.range << " " << k.position;
        // A drag to the end of the track is exactly the last position.
        s.grabOffset = 0;
        EXPECT_EQ(ScrollBarDragPosition(&s, track - length, track, length), k.range - k.page);
    }
}

TEST_F(CanvasWindowTest, DraggingTheThumbAndPagingScrollTheDocument) {
    Start();
    Document *doc = Open(4000, 3000);
    GuiCommand(CmdZoom100);
    ViewScrollTo(doc, 0, 0);
    GuiPumpPending();
    HWND bar = gScrollBarWnd[0];
    ScrollBarState &s = gScrollBars[0];
    ASSERT_EQ(s.range, 4000);
    i32 start, length, track;
    ASSERT_TRUE(CanvasScrollBarThumb(bar, &s, &start, &length, &track));
    i32 mid = start + length / 2;
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(mid, 7));
    EXPECT_EQ(GetCapture(), bar);
    SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(mid + 40, 7));
    EXPECT_EQ(doc->scrollX, (i32)((i64)(s.range - s.page) * 40 / (track - length)));
    SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(mid + track, 7));
    SendMessageW(bar, WM_LBUTTONUP, 0, ClientPoint(mid + track, 7));
    EXPECT_EQ(doc->scrollX, s.range - s.page);
    EXPECT_EQ(GetFocus(), gApp.canvasWnd);
    // A click before the thumb pages back by nine tenths of the view.
    i32 before = doc->scrollX;
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(2, 7));
    SendMessageW(bar, WM_LBUTTONUP, 0, ClientPoint(2, 7));
    EXPECT_EQ(doc->scrollX, before - s.page * 9 / 10);
    EXPECT_EQ(s.position, doc->scrollX);
}

TEST_F(CanvasWindowTest, ViewCommandsZoomAndFitTheActiveDocument) {
    Start();
    Document *doc = Open(3000, 2000);
    EXPECT_EQ(doc->fitMode, 1);
    EXPECT_LT(doc->zoom, 1.0);
    for (u32 id : {CmdZoomIn, CmdZoomOut, CmdFitInWindow, CmdZoom100, CmdActualPixels, CmdRuler})
        EXPECT_FALSE(GuiMenuGrayed(id)) << id;
    GuiCommand(CmdZoom100);
    EXPECT_EQ(doc->zoom, 1.0);
    EXPECT_EQ(doc->fitMode, 0);
    GuiCommand(CmdZoomIn);
    EXPECT_EQ(doc->zoom, 1.5);
    GuiCommand(CmdZoomOut);
    GuiCommand(CmdZoomOut);
    EXPECT_EQ(doc->zoom, 0.6667);
    GuiCommand(CmdActualPixels);
    EXPECT_DOUBLE_EQ(ViewGetGeometry(doc).scale, 1.0);
    GuiCommand(CmdFitInWindow);
    EXPECT_EQ(doc->fitMode, 2);
    ViewGeometry g = ViewGetGeometry(doc);
    EXPECT_LE(ViewContentExtent(doc->width, g.scale), g.clientWidth);
    EXPECT_LE(ViewContentExtent(doc->height, g.scale), g.clientHeight);
    // A fitted view follows the window's size.
    double before = doc->zoom;
    RECT wr;
    GetWindowRect(gApp.mainWnd, &wr);
    SetWindowPos(gApp.mainWnd, nullptr, 0, 0, (wr.right - wr.left) * 3 / 4, (wr.bottom - wr.top) * 3 / 4,
                 SWP_NOMOVE | SWP_NOZORDER);
    GuiPumpPending();
    EXPECT_LT(doc->zoom, before);
    EXPECT_EQ(doc->fitMode, 2);
}

TEST_F(CanvasWindowTest, StandardScrollRequestsMoveTheView) {
    Start();
    Document *doc = Open(4000, 3000);
    GuiCommand(CmdZoom100);
    ViewScrollTo(doc, 2000, 1000);
    ViewGeometry g = ViewGetGeometry(doc);
    HWND c = gApp.canvasWnd;
    i32 line = ViewScaleForDpi(40, gApp.dpi);
    SendMessageW(c, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(doc->scrollY, 1000 + line);
    SendMessageW(c, WM_HSCROLL, SB_PAGELEFT, 0);
    EXPECT_EQ(doc->scrollX, 2000 - g.clientWidth * 9 / 10);
    SendMessageW(c, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 1234), 0);
    EXPECT_EQ(doc->scrollX, 1234);
    SendMessageW(c, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(doc->scrollY, 3000 - g.clientHeight);
    SendMessageW(c, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(doc->scrollY, 0);
    EXPECT_EQ(gScrollBars[1].position, 0);
    EXPECT_EQ(gScrollBars[0].position, 1234);
}

TEST_F(CanvasWindowTest, PixelGridLinesLieBetweenImagePixels) {
    Start();
    Document *doc = Open(40, 30, 0xFF808080);
    ViewSetZoomAt(doc, 8.0, 0, 0);
    gApp.grid = 1;
    CanvasInvalidateAll();
    i32 w, h;
    std::vector<u32> px = CanvasPixels(&w, &h);
    ViewGeometry g = ViewGetGeometry(doc);
    ASSERT_GE(g.originX, 0);  // the image is centred with room around it
    i32 y = g.originY + 3;    // inside the first pixel row, on no horizontal line
    for (i32 x = g.originX; x < g.originX + 40 * 8; x++) {
        bool line = (x - g.originX) % 8 == 0;
        EXPECT_EQ(px[(size_t)y * w + x], line ? 0xB0B0B0u : 0x808080u) << x;
    }
    // Below zoom 8 at 96 DPI there is no grid.
    ViewSetZoomAt(doc, 6.0, 0, 0);
    px = CanvasPixels(&w, &h);
    g = ViewGetGeometry(doc);
    for (i32 x = g.originX; x < g.originX + 40 * 6; x++) EXPECT_EQ(px[(size_t)(g.originY + 3) * w + x], 0x808080u);
    gApp.grid = 0;
}

// The window after a scroll shows what a full render at the new place shows, checkerboard
// and selection outline included.
TEST_F(CanvasWindowTest, ScrolledViewEqualsAFreshRender) {
    Start();
    Document *doc = Open(2000, 1600, 0x00000000);
    Layer *l = doc->layers[0];
    for (i32 y = 0; y < 1600; y++)
        for (i32 x = 0; x < 2000; x++) l->pixels[(size_t)y * 2000 + x] = (u32)((x * 3 + y) & 255) << 24 | 0x2050A0;
    doc->selMask = (u8 *)XCalloc(2000 * 1600, 1);
    for (i32 y = 100; y < 500; y++)
        for (i32 x = 50; x < 600; x++) doc->selMask[(size_t)y * 2000 + x] = 255;
    doc->selBounds = Rect{50, 100, 600, 500};
    DocInvalidateAll(doc);
    GuiCommand(CmdZoom100);
    ViewScrollTo(doc, 10, 10);
    i32 w, h;
    CanvasPixels(&w, &h);
    const i32 moves[][2] = {{7, 0}, {0, 13}, {-5, 9}, {21, -3}};
    for (auto &m : moves) {
        i32 sx = doc->scrollX + m[0], sy = doc->scrollY + m[1];
        ViewScrollTo(doc, sx, sy);
        ASSERT_EQ(doc->scrollX, sx);
        ASSERT_EQ(doc->scrollY, sy);
        std::vector<u32> scrolled = CanvasPixels(&w, &h);
        CanvasInvalidateAll();
        std::vector<u32> fresh = CanvasPixels(&w, &h);
        size_t bad = 0;
        for (size_t i = 0; i < fresh.size(); i++) bad += scrolled[i] != fresh[i];
        EXPECT_EQ(bad, 0u) << "after moving by " << m[0] << ", " << m[1];
    }
}

TEST_F(CanvasWindowTest, OverlaysAreDrawnOverTheViewAndLeaveNothingBehind) {
    Start();
    Document *doc = Open(200, 150, 0xFF808080);
    GuiCommand(CmdZoom100);
    i32 w, h;
    std::vector<u32> plain = CanvasPixels(&w, &h);
    ViewGeometry g = ViewGetGeometry(doc);
    // A filled red rectangle at 50 % opacity shows half-transparent over the grey: alpha 127,
    // premultiplied red 127, over 128 grey: 127 + 128 x 128 / 255 = 191, 128 x 128 / 255 = 64.
    ToolOverlayState &o = gToolOverlay;
    o.previewShown = 1;
    o.previewKind = 1;
    o.previewFillMode = 1;
    o.previewOpacity = 50;
    o.previewAntialias = 0;
    o.previewStartX = 20;
    o.previewStartY = 20;
    o.previewEndX = 120;
    o.previewEndY = 100;
    o.previewWidth = 1;
    o.previewFill = o.previewStroke = 0xFFFF0000;
    CanvasRepaint();
    std::vector<u32> shown = CanvasPixels(&w, &h);
    u32 inside = shown[(size_t)(g.originY + 60) * w + g.originX + 70];
    EXPECT_NEAR((i32)((inside >> 16) & 255), 191, 3);
    EXPECT_NEAR((i32)((inside >> 8) & 255), 64, 3);
    EXPECT_NEAR((i32)(inside & 255), 64, 3);
    // Marquee and crop frame with its label.
    o.previewShown = 0;
    o.marqueeShown = 1;
    o.marqueeRect = Rect{10, 10, 60, 40};
    o.cropShown = 1;
    o.cropRect = Rect{100, 50, 180, 140};
    CanvasRepaint();
    shown = CanvasPixels(&w, &h);
    u32 edge = shown[(size_t)(g.originY + 25) * w + g.originX + 10];                  // marquee: black and white
    EXPECT_TRUE(edge == 0 || edge == 0xFFFFFFu) << std::hex << edge;
    u32 dimmed = shown[(size_t)(g.originY + 20) * w + g.originX + 150];              // outside the crop box:
    EXPECT_NEAR((i32)(dimmed & 255), 128 * 105 / 255, 2);                            // black at 150 / 255
    EXPECT_EQ(shown[(size_t)(g.originY + 90) * w + g.originX + 150], 0x808080u);     // inside it
    // Everything hidden again: the view is as before.
    o.marqueeShown = 0;
    o.cropShown = 0;
    CanvasRepaint();
    std::vector<u32> after = CanvasPixels(&w, &h);
    EXPECT_TRUE(after == plain);
    wchar_t label[64];
    CanvasFormatSize(label, 1920, 1080);
    EXPECT_STREQ(label, L"1920 \u00D7 1080");
}


// A paint of part of the window (the system's update rectangle) draws the view, the grid, the
// image border and the overlays at the same places as a paint of the whole, and only there; so
// does the start screen without a document.
TEST_F(CanvasWindowTest, APaintOfPartOfTheWindowShowsWhatAWholePaintShowsThere) {
    Start();
    const RECT parts[] = {{3, 5, 90, 61}, {150, 40, 151, 300}, {200, 120, 420, 260}};
    for (bool document : {false, true}) {
        SCOPED_TRACE(document ? "document" : "start screen");
        Document *doc = document ? Open(60, 40, 0xFF808080) : nullptr;
        if (doc) {
            ViewSetZoomAt(doc, 8.0, 0, 0);
            gApp.grid = 1;
        }
        i32 w, h;
        CanvasPixels(&w, &h);
        // Whole, with overlays: what each part must show.
        ToolOverlayState &o = gToolOverlay;
        o.marqueeShown = o.cropShown = doc != nullptr;
        o.marqueeRect = Rect{5, 5, 30, 20};
        o.cropRect = Rect{10, 8, 50, 35};
        std::vector<u32> whole = CanvasPixels(&w, &h);
        // The same drawing again, fresh only in the parts: a screen filled black elsewhere.
        HDC dc = GetDC(gApp.canvasWnd);
        RECT all = {0, 0, w, h};
        FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        ReleaseDC(gApp.canvasWnd, dc);
        ValidateRect(gApp.canvasWnd, nullptr);
        for (const RECT &r : parts) InvalidateRect(gApp.canvasWnd, &r, FALSE);
        UpdateWindow(gApp.canvasWnd);
        std::vector<u32> patched = WindowShownPixels(gApp.canvasWnd, &w, &h);  // without painting it again
        size_t wrong = 0;
        for (i32 y = 0; y < h; y++)
            for (i32 x = 0; x < w; x++) {
                POINT p = {x, y};
                bool painted = false;
                for (const RECT &r : parts) painted |= PtInRect(&r, p) != 0;
                wrong += patched[(size_t)y * w + x] != (painted ? whole[(size_t)y * w + x] : 0u);
            }
        EXPECT_EQ(wrong, 0u);
        o.marqueeShown = o.cropShown = 0;
        gApp.grid = 0;
    }
}

}  // namespace
