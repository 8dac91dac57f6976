// The rulers: tick layout in every unit, the ticks they paint, the View > Ruler toggle and
// the unit menu.
#include "tests/canvas/canvas_test_util.h"
#include "tests/support/timer_script.h"

namespace {

TEST_F(CanvasWindowTest, RulerTicksInEveryUnit) {
    struct Case {
        double scale;
        i32 unit, imageDpi;
        u32 dpi;
        double step;
        i32 decimals, subdivisions;
    } cases[] = {
        {1, RULER_PIXELS, 72, 96, 100, 0, 10},     // 50 screen pixels is under 60
        {8, RULER_PIXELS, 72, 96, 10, 0, 10},      // minor every pixel
        {16, RULER_PIXELS, 72, 96, 5, 0, 5},       // 5 ticks 16 pixels apart
        {64, RULER_PIXELS, 72, 96, 1, 0, 1},       // no fraction of a pixel
        {40, RULER_PIXELS, 72, 96, 2, 0, 2},       // halves of 2: whole pixels
        {0.05, RULER_PIXELS, 72, 96, 2000, 0, 4},
        {1, RULER_INCHES, 300, 96, 0.2, 1, 4},     // 300 screen pixels per inch
        {1, RULER_INCHES, 0, 96, 1, 0, 10},        // no dpi: 96 per inch
        {2, RULER_CENTIMETRES, 254, 96, 0.5, 1, 5},  // 200 pixels per cm
        {0.01, RULER_CENTIMETRES, 96, 96, 200, 0, 4},
        {1, RULER_PIXELS, 72, 192, 200, 0, 4},     // 120 interface pixels at 200 %
    };
    for (const Case &k : cases) {
        RulerTicks t;
        RulerLayoutTicks(k.scale * RulerUnitFactor(k.unit, k.imageDpi), k.unit, k.dpi, &t);
        EXPECT_NEAR(t.step, k.step, k.step * 1e-9) << k.scale << " unit " << k.unit;
        EXPECT_EQ(t.decimals, k.decimals) << k.scale << " unit " << k.unit;
        EXPECT_EQ(t.subdivisions, k.subdivisions) << k.scale << " unit " << k.unit;
        EXPECT_NEAR(t.minor, t.step / t.subdivisions, 1e-12);
    }
    wchar_t label[32];
    RulerFormatLabel(label, 1, 0.4);
    EXPECT_STREQ(label, L"0.4");
    RulerFormatLabel(label, 0, -300);
    EXPECT_STREQ(label, L"-300");
    RulerFormatLabel(label, 2, 1.25);
    EXPECT_STREQ(label, L"1.25");
}

TEST_F(CanvasWindowTest, RulerMarksMajorTicksWhereTheImageCoordinatesAre) {
    Start(L"[View]\r\nStartBrowse=0\r\nRuler=1\r\n");
    Document *doc = Open(600, 400, 0xFF808080);
    ViewSetZoomAt(doc, 1.0, 0, 0);
    ViewScrollTo(doc, 0, 0);
    HWND ruler = RulerWindow(0);
    ASSERT_TRUE(IsWindowVisible(ruler));
    i32 w, h;
    std::vector<u32> px = WindowPixels(ruler, &w, &h);
    auto at = [&](i32 x, i32 y) { return px[(size_t)y * w + x]; };
    ViewGeometry g = ViewGetGeometry(doc);
    i32 r = ViewScaleForDpi(20, gApp.dpi);
    u32 text = gApp.clrText & 0xFFFFFF;
    // Major ticks every 100 image pixels run across the whole thickness at o + 100 k.
    for (i32 k = 0; k * 100 * g.scale + g.originX < g.clientWidth - 2; k++) {
        i32 x = g.originX + r + (i32)std::floor(k * 100 * g.scale + 0.5);
        EXPECT_EQ(at(x, 1), text) << "tick " << k;
        EXPECT_EQ(at(x, h - 3), text) << "tick " << k;
    }
    // The half-way minor tick is shorter: its top stays clear.
    i32 half = g.originX + r + (i32)std::floor(50 * g.scale + 0.5);
    EXPECT_NE(at(half, 1), text);
    EXPECT_NE(at(half, h - 3), gApp.clrPanel & 0xFFFFFF);
}

TEST_F(CanvasWindowTest, RulerToggleIsForThisRunAndFollowsTheDocument) {
    Start(L"[View]\r\nStartBrowse=0\r\nRuler=0\r\n");
    EXPECT_FALSE(RulerIsVisible());
    GuiCommand(CmdRuler);
    EXPECT_TRUE(RulerIsVisible());
    EXPECT_TRUE(GuiMenuChecked(CmdRuler));
    // Without a document the rulers stay hidden; with one they frame the canvas.
    EXPECT_FALSE(IsWindowVisible(RulerWindow(0)));
    Open(300, 200);
    EXPECT_TRUE(IsWindowVisible(RulerWindow(0)));
    EXPECT_TRUE(IsWindowVisible(RulerWindow(1)));
    RECT ruler, canvas;
    GetWindowRect(RulerWindow(0), &ruler);
    GetWindowRect(gApp.canvasWnd, &canvas);
    i32 r = ViewScaleForDpi(20, gApp.dpi);
    EXPECT_EQ(ruler.bottom - ruler.top, r);
    EXPECT_EQ(canvas.top, ruler.bottom);
    EXPECT_EQ(canvas.left, ruler.left + r);
    GuiCommand(CmdRuler);
    EXPECT_FALSE(IsWindowVisible(RulerWindow(0)));
    GetWindowRect(gApp.canvasWnd, &canvas);
    EXPECT_EQ(canvas.top, ruler.top);
    EXPECT_EQ(GuiIniInt(L"View", L"Ruler", 0), 0);
}

// Picks the n-th item of the pop-up menu that opens next, with the keys a user would press.
// The timer gives up after about five seconds when no menu came.
void ChooseFromNextMenu(i32 n) {
    static i32 downs, ticks;
    downs = n;
    ticks = 0;
    SetThreadTimer(30, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (++ticks > 160) KillThreadTimer(id);
        if (!menu || !IsWindowVisible(menu)) return;
        KillThreadTimer(id);
        for (i32 i = 0; i <= downs; i++) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    });
}

TEST_F(CanvasWindowTest, RulerUnitFromItsMenuIsRemembered) {
    Start(L"[View]\r\nStartBrowse=0\r\nRuler=1\r\n");
    Open(300, 200);
    EXPECT_EQ(RulerGetUnit(), RULER_PIXELS);
    ChooseFromNextMenu(2);
    SendMessageW(RulerWindow(0), WM_RBUTTONUP, 0, ClientPoint(50, 5));
    EXPECT_EQ(RulerGetUnit(), RULER_CENTIMETRES);
    EXPECT_EQ(GuiIniInt(L"View", L"RulerUnit", 0), 2);
    RulerResetUnit();
    EXPECT_EQ(RulerGetUnit(), RULER_PIXELS);
}


}  // namespace
