#include "shell/splash.h"

#include <gtest/gtest.h>

#include "tests/shell/test_dib.h"

namespace {

// This process's splash window (another Velmora may be running beside the tests).
HWND FindSplash() {
    HWND hwnd = nullptr;
    while ((hwnd = FindWindowExW(nullptr, hwnd, L"VelmoraSplash", nullptr))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == GetCurrentProcessId()) return hwnd;
    }
    return nullptr;
}

// Dispatches messages for about ms milliseconds, the way the main loop would.
void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

// The splash registers its class once per process; each test starts from a fresh class.
class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override { UnregisterClassW(L"VelmoraSplash", GetModuleHandleW(nullptr)); }
    void TearDown() override {
        if (HWND hwnd = FindSplash()) DestroyWindow(hwnd);
    }
};

TEST(SplashMetrics, ScaleWithTheScreenDpiButNeverBelowFullSize) {
    struct Case {
        i32 dpi, scale, width, height, nameFont, authorFont, versionFont;
    } cases[] = {
        {96, 100, 540, 310, 36, 16, 13},
        {144, 150, 810, 465, 54, 24, 20},  // 13 x 1.5 = 19.5 rounds to 20
        {72, 100, 540, 310, 36, 16, 13},   // below 96 DPI the card keeps its full size
        {120, 125, 675, 388, 45, 20, 16},  // 387.5 -> 388, 16.25 -> 16
    };
    for (const Case &c : cases) {
        SplashMetrics m = SplashMetricsForDpi(c.dpi);
        EXPECT_EQ(m.scale, c.scale) << c.dpi;
        EXPECT_EQ(m.width, c.width) << c.dpi;
        EXPECT_EQ(m.height, c.height) << c.dpi;
        EXPECT_EQ(m.nameFont, c.nameFont) << c.dpi;
        EXPECT_EQ(m.authorFont, c.authorFont) << c.dpi;
        EXPECT_EQ(m.versionFont, c.versionFont) << c.dpi;
    }
}

TEST_F(SplashTest, WindowSizeStylesAndPlace) {
    HWND before = GetForegroundWindow();
    SplashShow(GetModuleHandleW(nullptr));
    HWND hwnd = FindSplash();
    ASSERT_NE(hwnd, nullptr);
    HDC screen = GetDC(nullptr);
    SplashMetrics m = SplashMetricsForDpi(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);

    RECT rc;
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.right - rc.left, m.width);
    EXPECT_EQ(rc.bottom - rc.top, m.height);
    EXPECT_EQ(rc.left, (GetSystemMetrics(SM_CXSCREEN) - m.width) / 2);
    EXPECT_EQ(rc.top, (GetSystemMetrics(SM_CYSCREEN) - m.height) / 2);

    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_NOACTIVATE);
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
    wchar_t title[32];
    GetWindowTextW(hwnd, title, 32);
    EXPECT_STREQ(title, L"Velmora");

    // Rounded corners: the region leaves out the very corner but keeps the middle of the edges.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(hwnd, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_TRUE(PtInRegion(region, m.width / 2, 0));
    EXPECT_TRUE(PtInRegion(region, 0, m.height / 2));
    EXPECT_TRUE(PtInRegion(region, m.width - 1, m.height / 2));
    DeleteObject(region);

    // It never takes activation, not even on a click.
    EXPECT_EQ(SendMessageW(hwnd, WM_MOUSEACTIVATE, (WPARAM)hwnd, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_NE(GetActiveWindow(), hwnd);
    EXPECT_EQ(GetForegroundWindow() == hwnd, before == hwnd);
}

TEST_F(SplashTest, CloseWaitsForTheMinimumTime) {
    SplashShow(GetModuleHandleW(nullptr));
    HWND hwnd = FindSplash();
    ASSERT_NE(hwnd, nullptr);
    // Generous times: a loaded test machine must not turn this into a race.
    SplashClose(1500);
    EXPECT_TRUE(IsWindow(hwnd)) << "shown just now: it stays for the rest of the 1500 ms";
    Pump(100);
    EXPECT_TRUE(IsWindow(hwnd));
    Pump(3000);
    EXPECT_FALSE(IsWindow(hwnd)) << "its timer destroys it";
    SplashClose(0);  // no splash any more: nothing happens
}

TEST_F(SplashTest, CloseAfterTheMinimumDestroysAtOnce) {
    SplashShow(GetModuleHandleW(nullptr));
    HWND hwnd = FindSplash();
    ASSERT_NE(hwnd, nullptr);
    Sleep(120);  // the tick count may advance in steps of about 16 ms
    SplashClose(50);
    EXPECT_FALSE(IsWindow(hwnd));
}

// A dialog or message box made while the card is up must not end up under it: the card goes
// first. Other windows leave it alone.
TEST_F(SplashTest, ADialogMadeWhileTheCardIsUpClosesIt) {
    struct Case {
        const wchar_t *cls;
        DWORD style;
        bool closes;
    } cases[] = {
        {L"#32770", WS_POPUP | WS_CAPTION, true},  // a message box or system dialog
        {L"STATIC", WS_POPUP, false},
        {L"BUTTON", WS_POPUP, false},
    };
    for (const Case &c : cases) {
        SplashShow(GetModuleHandleW(nullptr));
        HWND splash = FindSplash();
        ASSERT_NE(splash, nullptr);
        HWND w = CreateWindowExW(0, c.cls, L"box", c.style, 10, 10, 200, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(!IsWindow(splash), c.closes) << c.cls;
        DestroyWindow(w);
        if (IsWindow(splash)) DestroyWindow(splash);
    }
    // With the card gone, a dialog is made as usual.
    HWND w = CreateWindowExW(0, L"#32770", L"box", WS_POPUP, 10, 10, 200, 100, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(w, nullptr);
    DestroyWindow(w);
}

TEST_F(SplashTest, PaintsTheGradientBorderAndName) {
    SplashShow(GetModuleHandleW(nullptr));
    ASSERT_NE(FindSplash(), nullptr);
    HDC screen = GetDC(nullptr);
    SplashMetrics m = SplashMetricsForDpi(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    if (m.scale != 100) GTEST_SKIP() << "the layout below is checked at 100 %";
    TestDib dib(m.width, m.height, 0);
    SplashPaint(dib.dc, m.width, m.height);
    i32 border = MulDiv(3, m.scale, 100);
    // The 3-px frame in 4A90E2, then the gradient, darker at the bottom.
    EXPECT_EQ(dib.Rgb(m.width / 2, 1), 0x4A90E2u);
    EXPECT_EQ(dib.Rgb(1, m.height / 2), 0x4A90E2u);
    u32 top = dib.Rgb(20, border + 2), bottom = dib.Rgb(20, m.height - border - 3);
    EXPECT_NEAR((int)(top >> 16), 0x2C, 3);
    EXPECT_NEAR((int)(top & 0xFF), 0x42, 3);
    EXPECT_NEAR((int)(bottom >> 16), 0x0F, 3);
    EXPECT_NEAR((int)(bottom & 0xFF), 0x16, 3);
    // The white name sits in its 48-px line: 56 + 96 + 12 + 24 + 2 = 190 .. 238 at 100 %.
    int white = 0, whiteElsewhere = 0;
    for (i32 y = 0; y < m.height; y++)
        for (i32 x = 0; x < m.width; x++)
            if (dib.Rgb(x, y) == 0xFFFFFF) (y >= 190 && y < 238 ? white : whiteElsewhere)++;
    EXPECT_GT(white, 100);
    EXPECT_EQ(whiteElsewhere, 0);
}

}  // namespace
