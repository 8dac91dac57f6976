// The canvas window's input in the running program: mouse drags reaching the tools as image
// positions, capture loss, wheel zoom and scroll, panning, the Zoom tool, the pointer shapes,
// the pointer read-out, the Polygon Select double click and the start screen.
#include <algorithm>

#include "tests/canvas/canvas_test_util.h"

namespace {

TEST_F(CanvasWindowTest, DragReachesTheToolAsImagePositionsButtonsAndModifiers) {
    Start();
    Document *doc = Open(400, 300);
    // At zoom 1.5 client and image coordinates differ, so each expected position comes from
    // ImageAt rather than from the client numbers.
    ViewSetZoomAt(doc, 1.5, 0, 0);
    SelectTool(ToolIdRectSelect);
    HWND c = gApp.canvasWnd;
    ViewGeometry g = ViewGetGeometry(doc);
    // Two points over the image, wherever it lies in the window.
    const i32 x0 = MaxI(g.originX, 0) + 37, y0 = MaxI(g.originY, 0) + 41;
    const i32 x1 = x0 + 113, y1 = y0 + 81;
    struct Case {
        UINT down, up;
        WPARAM keys;
        i32 mods, button;
    } cases[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0, ToolButtonLeft},
        {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON | MK_SHIFT, ToolModShift, ToolButtonLeft},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON | MK_CONTROL, ToolModCtrl | ToolModAlt, ToolButtonRight},
    };
    for (const Case &k : cases) {
        // The modifier keys are held for this case only.
        HeldKeys held(k.mods);
        double u, v;
        ImageAt(doc, x0, y0, &u, &v);
        SendMessageW(c, k.down, k.keys, ClientPoint(x0, y0));
        // The button down alone starts the drag and puts the capture on the canvas.
        EXPECT_TRUE(gToolDrag.dragging);
        EXPECT_EQ(GetCapture(), c);
        EXPECT_EQ(gToolDrag.button, k.button);
        EXPECT_EQ(gToolDrag.mods, k.mods);
        EXPECT_DOUBLE_EQ(gToolDrag.startX, u);
        EXPECT_DOUBLE_EQ(gToolDrag.startY, v);
        ImageAt(doc, x1, y1, &u, &v);
        SendMessageW(c, WM_MOUSEMOVE, k.keys, ClientPoint(x1, y1));
        EXPECT_DOUBLE_EQ(gToolDrag.lastX, u);
        EXPECT_DOUBLE_EQ(gToolDrag.lastY, v);
        // The button up carries no key flags and must still end the drag and give back the
        // capture.
        SendMessageW(c, k.up, 0, ClientPoint(x1, y1));
        EXPECT_FALSE(gToolDrag.dragging);
        EXPECT_NE(GetCapture(), c);
    }
    // A plain drag on a document without a selection selects the rectangle under it.
    GuiCommand(CmdDeselect);
    ASSERT_EQ(doc->selMask, nullptr);
    HeldKeys none(0);
    SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(x0, y0));
    SendMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(x1, y1));
    SendMessageW(c, WM_LBUTTONUP, 0, ClientPoint(x1, y1));
    ASSERT_NE(doc->selMask, nullptr);
    double u0, v0, u1, v1;
    ImageAt(doc, x0, y0, &u0, &v0);
    ImageAt(doc, x1, y1, &u1, &v1);
    // Within one pixel, since ImageAt gives fractional image positions.
    EXPECT_NEAR(doc->selBounds.x0, u0, 1.0);
    EXPECT_NEAR(doc->selBounds.y0, v0, 1.0);
    EXPECT_NEAR(doc->selBounds.x1, u1, 1.0);
    EXPECT_NEAR(doc->selBounds.y1, v1, 1.0);
}

// The capture taken away mid-drag (a dialog, Alt+Tab) cancels what the tool was doing: no
// selection from a half-drawn marquee, and a brush stroke leaves the layer as it was.
TEST_F(CanvasWindowTest, LosingTheCaptureCancelsTheToolDrag) {
    Start();
    Document *doc = Open(200, 150);
    GuiCommand(CmdZoom100);
    HWND c = gApp.canvasWnd;
    ViewGeometry g = ViewGetGeometry(doc);
    Layer *layer = doc->layers[0];
    // A copy of the layer's pixels, taken before either tool runs, to check that the cancelled
    // brush stroke restores them exactly.
    const std::vector<u32> before(layer->pixels, layer->pixels + 200 * 150);
    for (i32 tool : {ToolIdRectSelect, ToolIdBrush}) {
        SelectTool(tool);
        // Black paint on the layer, which the check at 752 expects to be white there, so the
        // stroke shows.
        gTool.primary = 0xFF000000;
        SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(g.originX + 20, g.originY + 20));
        SendMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(g.originX + 90, g.originY + 80));
        EXPECT_TRUE(gToolDrag.dragging) << "tool " << tool;
        if (tool == ToolIdBrush) {
            // With one image pixel per client pixel, (55, 50) is the midpoint of the stroke from
            // (20, 20) to (90, 80).
            EXPECT_NE(layer->pixels[50 * 200 + 55], 0xFFFFFFFFu) << "the stroke paints as it goes";
        }
        // Taking the capture for the main window takes it from the canvas; the checks below expect
        // the cancel to have happened by the time this call returns.
        SetCapture(gApp.mainWnd);  // as a dialog or Alt+Tab would take it
        ReleaseCapture();
        EXPECT_FALSE(gToolDrag.dragging) << "tool " << tool;
        EXPECT_FALSE(gToolOverlay.marqueeShown) << "tool " << tool;
        EXPECT_EQ(doc->selMask, nullptr) << "tool " << tool;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), layer->pixels)) << "tool " << tool;
    }
}

// A rubber-band drag skips a move when a newer one already waits in the queue, so a slow
// repaint never builds a backlog; a brush stroke takes every move.
TEST_F(CanvasWindowTest, RubberBandMovesAreCoalescedAndBrushMovesAreNot) {
    Start();
    Document *doc = Open(200, 150);
    GuiCommand(CmdZoom100);
    HWND c = gApp.canvasWnd;
    ViewGeometry g = ViewGetGeometry(doc);
    struct Case {
        i32 tool;
        bool coalesced;
    } cases[] = {{ToolIdRectSelect, true}, {ToolIdEllipseSelect, true}, {ToolIdBrush, false}};
    for (const Case &k : cases) {
        SelectTool(k.tool);
        // Pumping after the press leaves nothing queued but the two moves posted next.
        SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(g.originX + 10, g.originY + 10));
        GuiPumpPending();
        double firstU, firstV;
        ImageAt(doc, g.originX + 60, g.originY + 50, &firstU, &firstV);
        PostMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(g.originX + 60, g.originY + 50));
        PostMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(g.originX + 90, g.originY + 70));
        // Only the first of the two moves is handled here; the second still waits.
        MSG m;
        // The first move is taken and dispatched by hand, while the second still waits in the
        // queue for the handler to see.
        ASSERT_TRUE(PeekMessageW(&m, c, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
        ASSERT_EQ(m.lParam, ClientPoint(g.originX + 60, g.originY + 50));
        DispatchMessageW(&m);
        // A rubber-band tool sees the newer move waiting and skips this one; the brush handles it
        // and stands at the first point.
        if (k.coalesced) {
            EXPECT_NE(gToolDrag.lastX, firstU) << "tool " << k.tool;
        } else {
            EXPECT_DOUBLE_EQ(gToolDrag.lastX, firstU) << "tool " << k.tool;
            EXPECT_DOUBLE_EQ(gToolDrag.lastY, firstV) << "tool " << k.tool;
        }
        double lastU, lastV;
        ImageAt(doc, g.originX + 90, g.originY + 70, &lastU, &lastV);
        // Delivering the second move brings every tool to the last point.
        GuiPumpPending();
        EXPECT_DOUBLE_EQ(gToolDrag.lastX, lastU) << "tool " << k.tool;
        EXPECT_DOUBLE_EQ(gToolDrag.lastY, lastV) << "tool " << k.tool;
        SendMessageW(c, WM_LBUTTONUP, 0, ClientPoint(g.originX + 90, g.originY + 70));
        EXPECT_FALSE(gToolDrag.dragging);
    }
}

TEST_F(CanvasWindowTest, CtrlWheelZoomsAboutThePointerAndTheWheelScrolls) {
    Start();
    Document *doc = Open(3000, 2000);
    HWND c = gApp.canvasWnd;
    GuiCommand(CmdZoom100);
    ViewScrollTo(doc, 500, 400);
    double u0, v0;
    ImageAt(doc, 130, 90, &u0, &v0);
    // Wheel messages carry screen coordinates, hence ScreenPoint. One notch (120) with Ctrl steps
    // the zoom from 1.0 to 1.5.
    SendMessageW(c, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), ScreenPoint(c, 130, 90));
    EXPECT_EQ(doc->zoom, 1.5);
    ViewGeometry g = ViewGetGeometry(doc);
    // The image point that was under the pointer before the zoom is still under it, within a
    // pixel.
    EXPECT_NEAR(g.originX + u0 * g.scale, 130, 1.0);
    EXPECT_NEAR(g.originY + v0 * g.scale, 90, 1.0);
    SendMessageW(c, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -120), ScreenPoint(c, 130, 90));
    EXPECT_EQ(doc->zoom, 1.0);

    // One notch scrolls this many pixels. A negative delta scrolls down and Shift makes it
    // horizontal. A horizontal half notch (60) scrolls half a step, so 30 when step is 60.
    i32 step = ViewScaleForDpi(60, gApp.dpi);
    i32 sx = doc->scrollX, sy = doc->scrollY;
    SendMessageW(c, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), ScreenPoint(c, 10, 10));
    EXPECT_EQ(doc->scrollY, sy + step);
    SendMessageW(c, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -120), ScreenPoint(c, 10, 10));
    EXPECT_EQ(doc->scrollX, sx + step);
    SendMessageW(c, WM_MOUSEHWHEEL, MAKEWPARAM(0, 60), ScreenPoint(c, 10, 10));
    EXPECT_EQ(doc->scrollX, sx + step + step / 2);
    // Wheel scrolling leaves the view out of fit mode.
    EXPECT_EQ(doc->fitMode, 0);
    // The wheel over a scroll bar or a ruler acts as over the canvas.
    SendMessageW(gScrollBarWnd[1], WM_MOUSEWHEEL, MAKEWPARAM(0, 120), ScreenPoint(c, 10, 10));
    EXPECT_EQ(doc->scrollY, sy);
}

TEST_F(CanvasWindowTest, SpaceDragAndMiddleDragPanWithoutTheTool) {
    Start();
    Document *doc = Open(3000, 2000);
    SelectTool(ToolIdRectSelect);
    HWND c = gApp.canvasWnd;
    GuiCommand(CmdZoom100);
    ViewScrollTo(doc, 600, 500);
    SetFocus(c);
    // Holding Space on the focused canvas turns the left drag into panning instead of a selection.
    SendMessageW(c, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(200, 150));
    EXPECT_EQ(GetCapture(), c);
    SendMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(150, 120));
    // The view scrolls opposite to the pointer: moving (200, 150) to (150, 120) is -50, -30 on
    // screen, so scroll 600, 500 becomes 650, 530.
    EXPECT_EQ(doc->scrollX, 650);
    EXPECT_EQ(doc->scrollY, 530);
    SendMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(260, 190));
    SendMessageW(c, WM_LBUTTONUP, 0, ClientPoint(260, 190));
    SendMessageW(c, WM_KEYUP, VK_SPACE, 0);
    // The total move from the press is +60, +40, so the scroll ends at 540, 460.
    EXPECT_EQ(doc->scrollX, 540);
    EXPECT_EQ(doc->scrollY, 460);
    EXPECT_FALSE(gToolDrag.dragging);
    EXPECT_EQ(doc->selMask, nullptr);
    EXPECT_NE(GetCapture(), c);

    SendMessageW(c, WM_MBUTTONDOWN, MK_MBUTTON, ClientPoint(100, 100));
    SendMessageW(c, WM_MOUSEMOVE, MK_MBUTTON, ClientPoint(90, 60));
    SendMessageW(c, WM_MBUTTONUP, 0, ClientPoint(90, 60));
    // Middle drag from (100, 100) to (90, 60) moves -10, -40, so scroll 540, 460 becomes 550, 500.
    EXPECT_EQ(doc->scrollX, 550);
    EXPECT_EQ(doc->scrollY, 500);
    EXPECT_EQ(doc->selMask, nullptr);
}

TEST_F(CanvasWindowTest, ZoomToolStepsAboutTheClick) {
    Start();
    Document *doc = Open(3000, 2000);
    SelectTool(ToolIdZoom);
    HWND c = gApp.canvasWnd;
    GuiCommand(CmdZoom100);
    struct Case {
        UINT msg;
        i32 mods;
        double zoom;
    } cases[] = {{WM_LBUTTONDOWN, 0, 1.5}, {WM_LBUTTONDOWN, 0, 2.0}, {WM_RBUTTONDOWN, 0, 1.5},
                 {WM_LBUTTONDOWN, ToolModAlt, 1.0}};
    for (const Case &k : cases) {
        HeldKeys held(k.mods);
        double u, v;
        ImageAt(doc, 210, 140, &u, &v);
        SendMessageW(c, k.msg, 0, ClientPoint(210, 140));
        // Each button-up message is its button-down value plus one, for both the left and the
        // right button.
        SendMessageW(c, k.msg + 1, 0, ClientPoint(210, 140));
        EXPECT_EQ(doc->zoom, k.zoom);
        // A Zoom click holds no capture once the button is up.
        EXPECT_NE(GetCapture(), c);
        ViewGeometry g = ViewGetGeometry(doc);
        EXPECT_NEAR(g.originX + u * g.scale, 210, 1.0);
    }
}

// Cursor sizes follow the DPI; a DPI change must not destroy the cursor on the screen before
// the new one is set.
TEST_F(CanvasWindowTest, CursorsAreBuiltPerDpiAndReplacedSafely) {
    Start();
    Open(200, 150);
    SelectTool(ToolIdRectSelect);
    struct Size {
        u32 dpi;
        i32 size, hot;
    } sizes[] = {{96, 32, 12}, {144, 48, 18}, {192, 64, 24}, {48, 24, 9}};
    u32 saved = gApp.dpi;
    for (const Size &s : sizes) {
        gApp.dpi = s.dpi;
        HCURSOR c = CanvasGetCursor(CURSOR_CROSSHAIR, 1);
        ASSERT_NE(c, nullptr);
        ICONINFO ii = {};
        ASSERT_TRUE(GetIconInfo(c, &ii));
        BITMAP bm = {};
        GetObjectW(ii.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, s.size) << s.dpi;
        EXPECT_EQ((i32)ii.xHotspot, s.hot) << s.dpi;
        EXPECT_EQ((i32)ii.yHotspot, s.hot) << s.dpi;
        DeleteObject(ii.hbmColor);
        DeleteObject(ii.hbmMask);
    }
    gApp.dpi = 96;
    HWND c = gApp.canvasWnd;
    // The cursor is shown at 96 DPI first.
    SendMessageW(c, WM_SETCURSOR, (WPARAM)c, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    HCURSOR shown = GetCursor();
    EXPECT_EQ(shown, CanvasGetCursor(CURSOR_CROSSHAIR, 0));
    gApp.dpi = 144;
    // Building the 144 DPI cursor must leave the cursor on the screen valid, which GetIconInfo
    // checks next.
    HCURSOR next = CanvasGetCursor(CURSOR_CROSSHAIR, 0);
    ICONINFO ii = {};
    EXPECT_TRUE(GetIconInfo(shown, &ii)) << "the cursor on the screen was destroyed";
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    // Only the next WM_SETCURSOR shows the new cursor.
    SendMessageW(c, WM_SETCURSOR, (WPARAM)c, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), next);
    gApp.dpi = saved;
}

TEST_F(CanvasWindowTest, CursorFollowsToolAndKeys) {
    Start();
    Open(200, 150);
    struct Case {
        i32 tool, mods;
        u8 space;
        i32 kind, variant;  // kind -1: a system cursor
        LPCWSTR system;
    } cases[] = {
        {ToolIdRectSelect, 0, 0, CURSOR_CROSSHAIR, 0, nullptr},
        {ToolIdRectSelect, ToolModCtrl, 0, CURSOR_CROSSHAIR, 1, nullptr},
        {ToolIdLasso, ToolModAlt, 0, CURSOR_CROSSHAIR, 2, nullptr},
        {ToolIdMagicWand, ToolModCtrl | ToolModAlt, 0, CURSOR_CROSSHAIR, 3, nullptr},
        {ToolIdZoom, 0, 0, CURSOR_MAGNIFIER, 1, nullptr},
        {ToolIdZoom, ToolModAlt, 0, CURSOR_MAGNIFIER, 2, nullptr},
        {ToolIdBrush, 0, 0, CURSOR_CROSSHAIR, 0, nullptr},
        {ToolIdBrush, 0, 1, -1, 0, IDC_SIZEALL},
        {ToolIdPan, 0, 0, -1, 0, IDC_SIZEALL},
        {ToolIdMove, 0, 0, -1, 0, IDC_SIZEALL},
        {ToolIdLayerRotate, 0, 0, -1, 0, IDC_ARROW},
    };
    for (const Case &k : cases) {
        // The tool is set directly, without SelectTool, so only the cursor choice is exercised.
        gTool.tool = k.tool;
        HeldKeys held(k.mods);
        HCURSOR want = k.kind < 0 ? LoadCursorW(nullptr, k.system) : CanvasGetCursor(k.kind, k.variant);
        // For selection tools Ctrl gives variant 1, Alt 2 and both 3. Space overrides the brush's
        // crosshair with the size-all arrow.
        EXPECT_EQ(CanvasChooseCursor(1, k.space), want) << "tool " << k.tool << " mods " << k.mods;
    }
    // With a first argument of 0 the plain arrow comes back, whatever the tool.
    EXPECT_EQ(CanvasChooseCursor(0, 0), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(CanvasWindowTest, StartScreenWithoutADocument) {
    Start();
    ASSERT_EQ(MainActiveDocument(), nullptr);
    i32 w, h;
    std::vector<u32> px = CanvasPixels(&w, &h);
    // Compared without the palette colour's alpha byte.
    EXPECT_EQ(px[0], gApp.clrCanvas & 0xFFFFFF);
    EXPECT_EQ(gScrollBars[0].range, 0);
    EXPECT_EQ(gScrollBars[1].range, 0);
    // Some title text is drawn in the middle band.
    bool text = false;
    // The band from 60 to 24 scaled pixels above the middle row must differ from the canvas colour
    // somewhere.
    for (i32 y = h / 2 - ViewScaleForDpi(60, gApp.dpi); y < h / 2 - ViewScaleForDpi(24, gApp.dpi); y++)
        for (i32 x = 0; x < w; x++) text = text || px[(size_t)y * w + x] != (gApp.clrCanvas & 0xFFFFFF);
    EXPECT_TRUE(text);
}

TEST_F(CanvasWindowTest, PointerReadoutShowsTheCompositePixel) {
    Start();
    Document *doc = Open(100, 80, 0xFF336699);
    // Pixel (20, 10) differs from the fill, so the read-out must report this exact pixel and not a
    // neighbour.
    doc->layers[0]->pixels[10 * 100 + 20] = 0xFFAA5500;
    DocInvalidateRect(doc, Rect{20, 10, 21, 11});
    GuiCommand(CmdZoom100);
    ViewGeometry g = ViewGetGeometry(doc);
    HWND c = gApp.canvasWnd;
    // The centre of image pixel (20, 10) in client coordinates.
    i32 x = g.originX + (i32)(20.5 * g.scale), y = g.originY + (i32)(10.5 * g.scale);
    SendMessageW(c, WM_MOUSEMOVE, 0, ClientPoint(x, y));
    EXPECT_TRUE(gPointerReadout.inside);
    EXPECT_EQ(gPointerReadout.x, 20);
    EXPECT_EQ(gPointerReadout.y, 10);
    EXPECT_EQ(gPointerReadout.colour, 0xFFAA5500u);
    SendMessageW(c, WM_MOUSEMOVE, 0, ClientPoint(g.originX - 3, y));
    EXPECT_FALSE(gPointerReadout.inside);
    // Three pixels left of the image gives a negative x, -3 at a scale of 1, with inside false and
    // colour 0.
    EXPECT_EQ(gPointerReadout.x, (i32)std::floor(-3 / g.scale));
    EXPECT_EQ(gPointerReadout.colour, 0u);
    SendMessageW(c, WM_MOUSELEAVE, 0, 0);
    // Leaving the window clears both the leave tracking and the read-out.
    EXPECT_FALSE(gCanvasInput.tracked);
    EXPECT_FALSE(gPointerReadout.inside);
}

TEST_F(CanvasWindowTest, PolygonDoubleClickClosesWithoutAnotherPress) {
    Start();
    Document *doc = Open(200, 150);
    GuiCommand(CmdZoom100);
    SelectTool(ToolIdPolygonSelect);
    ViewGeometry g = ViewGetGeometry(doc);
    HWND c = gApp.canvasWnd;
    const i32 pts[3][2] = {{20, 20}, {150, 30}, {90, 120}};
    for (auto &p : pts) {
        // Each click places a vertex of the polygon without closing it.
        SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(g.originX + p[0], g.originY + p[1]));
        SendMessageW(c, WM_LBUTTONUP, 0, ClientPoint(g.originX + p[0], g.originY + p[1]));
    }
    EXPECT_TRUE(ToolPolygonActive());
    i32 points = gToolOverlay.lassoCount;
    // The double click lands on the last vertex and closes the polygon with no press after it.
    SendMessageW(c, WM_LBUTTONDBLCLK, MK_LBUTTON, ClientPoint(g.originX + 90, g.originY + 120));
    EXPECT_FALSE(ToolPolygonActive());
    ASSERT_NE(doc->selMask, nullptr);
    EXPECT_GT(points, 2);
    // The closed triangle: its inside is selected, a corner of the image is not.
    EXPECT_EQ(doc->selMask[60 * 200 + 90], 255);
    EXPECT_EQ(doc->selMask[140 * 200 + 5], 0);
    // The button up that follows the double click must not start a new polygon.
    SendMessageW(c, WM_LBUTTONUP, 0, ClientPoint(g.originX + 90, g.originY + 120));
    EXPECT_FALSE(ToolPolygonActive());
}


}  // namespace
