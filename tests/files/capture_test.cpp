// Screen capture under the test display: a known window on the screen is found in the whole-
// screen capture, a region dragged on the picker gives that rectangle, the delay prompt's
// values are used, commands wait while a capture runs, and a quit request inside the picker's
// loop reaches the main loop.
#include <windows.h>

#include "canvas/tools.h"
#include "dialogs/dialog.h"
#include "engine/document.h"
#include "engine/selection.h"
#include "files/capture.h"
#include "shell/mainwnd.h"
#include "shell/posted_filter.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/timer_script.h"

namespace {

// A topmost window of four coloured quadrants at a known place on the screen.
const u32 kQuadrants[4] = {0xFFE02020, 0xFF20C040, 0xFF2040E0, 0xFFF0D020};  // TL, TR, BL, BR
const int kPatX = 300, kPatY = 200, kPatW = 240, kPatH = 160;

LRESULT CALLBACK PatternProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        for (int q = 0; q < 4; q++) {
            RECT r = {(q & 1) * kPatW / 2, (q >> 1) * kPatH / 2, (q & 1) * kPatW / 2 + kPatW / 2,
                      (q >> 1) * kPatH / 2 + kPatH / 2};
            u32 c = kQuadrants[q];
            HBRUSH b = CreateSolidBrush(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND ShowPattern() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PatternProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CaptureTestPattern";
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_CROSS);  // its hot spot is its centre
        registered = RegisterClassW(&wc) != 0;
    }
    HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"CaptureTestPattern", L"pattern", WS_POPUP, kPatX, kPatY,
                             kPatW, kPatH, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    UpdateWindow(w);
    GuiPumpPending();
    return w;
}

u32 PixelAt(Document *doc, int x, int y) { return doc->layers[0]->pixels[(size_t)y * doc->width + x]; }

HWND Picker() {
    HWND w = FindWindowW(L"VLCapture", nullptr);
    return w && IsWindowVisible(w) ? w : nullptr;
}

class Capture : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        pattern = ShowPattern();
    }
    void TearDown() override {
        DestroyWindow(pattern);
        GuiTest::TearDown();
    }
    // The quadrant colours at their centres in a capture whose top-left is at screen (x0, y0).
    void ExpectPattern(Document *doc, int x0, int y0) {
        for (int q = 0; q < 4; q++) {
            int x = kPatX + (q & 1) * kPatW / 2 + kPatW / 4 - x0, y = kPatY + (q >> 1) * kPatH / 2 + kPatH / 4 - y0;
            ASSERT_TRUE(x >= 0 && y >= 0 && x < doc->width && y < doc->height);
            EXPECT_EQ(PixelAt(doc, x, y), kQuadrants[q]) << "quadrant " << q;
        }
    }
    int left = 0, top = 0;
    HWND pattern = nullptr;
};

}  // namespace

TEST(CaptureGeometry, SizeLabelSitsAboveTheSelectionOrInsideAtTheTop) {
    struct Case {
        RECT sel;
        u32 dpi;
        RECT label;
    };
    const Case cases[] = {
        {{100, 200, 300, 400}, 96, {100, 174, 210, 196}},
        {{100, 20, 300, 400}, 96, {100, 24, 210, 46}},     // no room above: inside, 4 px down
        {{1550, 200, 1590, 260}, 96, {1490, 174, 1600, 196}},  // kept inside the window's width
        {{100, 200, 300, 400}, 144, {100, 161, 265, 194}},
    };
    for (const Case &c : cases) {
        RECT r = CaptureLabelRect(c.sel, 1600, c.dpi);
        EXPECT_TRUE(EqualRect(&r, &c.label)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    RECT hint = CaptureHintRect(1920, -1280, 0, 96);
    RECT expected = {960 + 1280 - 220, 24, 960 + 1280 + 220, 60};
    EXPECT_TRUE(EqualRect(&hint, &expected));
}

TEST_F(Capture, WholeScreenCapturesInARowAreNumberedWithUntitledDocuments) {
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    GuiCommand(CmdCaptureScreen);
    ASSERT_EQ(gApp.docCount, 2);
    Document *doc = MainActiveDocument();
    EXPECT_EQ(doc->width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(doc->height, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    EXPECT_EQ(std::wstring(doc->title), L"Capture-2");
    EXPECT_TRUE(doc->modified);
    EXPECT_FALSE(IsIconic(gApp.mainWnd));
    ExpectPattern(doc, left, top);
    GuiKey('F', KeyCtrl | KeyShift, gApp.mainWnd);
    ASSERT_EQ(gApp.docCount, 3);
    EXPECT_EQ(std::wstring(MainActiveDocument()->title), L"Capture-3");
    EXPECT_EQ(gApp.untitledCounter, 3);
}

TEST_F(Capture, RegionDragGivesThatRectangleAndTinyDragsDoNotEndThePicker) {
    int stage = 0;
    RECT pickerRect = {};
    TimerScript script([&] {
        HWND p = Picker();
        if (!p) return false;
        int x = kPatX - left, y = kPatY - top;
        if (stage == 0) {
            GetWindowRect(p, &pickerRect);
            GuiMouse(p, WM_LBUTTONDOWN, x + 5, y + 5, MK_LBUTTON);
            GuiMouse(p, WM_MOUSEMOVE, x + 8, y + 8, MK_LBUTTON);
            GuiMouse(p, WM_LBUTTONUP, x + 8, y + 8);
            stage = 1;
            return false;
        }
        EXPECT_TRUE(IsWindowVisible(p)) << "a 3 x 3 drag ends nothing";
        GuiMouse(p, WM_LBUTTONDOWN, x + 130, y + 90, MK_LBUTTON);
        GuiMouse(p, WM_MOUSEMOVE, x + 60, y + 40, MK_LBUTTON);
        GuiMouse(p, WM_MOUSEMOVE, x + 10, y + 10, MK_LBUTTON);
        GuiMouse(p, WM_LBUTTONUP, x + 10, y + 10);
        return true;
    });
    GuiKey('R', KeyCtrl | KeyShift, gApp.mainWnd);
    ASSERT_EQ(gApp.docCount, 1);
    RECT screen = {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    EXPECT_TRUE(EqualRect(&pickerRect, &screen));
    Document *doc = MainActiveDocument();
    EXPECT_EQ(doc->width, 120);
    EXPECT_EQ(doc->height, 80);
    EXPECT_EQ(PixelAt(doc, 0, 0), kQuadrants[0]);
    EXPECT_EQ(PixelAt(doc, 119, 0), kQuadrants[1]);
    EXPECT_EQ(PixelAt(doc, 0, 79), kQuadrants[2]);
    EXPECT_EQ(PixelAt(doc, 119, 79), kQuadrants[3]);
    EXPECT_FALSE(Picker());
}

TEST_F(Capture, ADragRepaintsWhereTheSizeLabelWas) {
    // The label (110 px wide) reaches past a narrow selection; when the selection moves left,
    // the picker shows the darkened screen again where the old label stood.
    u32 before = 0, after = 0;
    TimerScript script([&] {
        HWND p = Picker();
        if (!p) return false;
        int x = kPatX - left, y = kPatY - top;
        auto shown = [p](int px, int py) {
            UpdateWindow(p);
            HDC dc = GetDC(p);
            COLORREF c = GetPixel(dc, px, py);
            ReleaseDC(p, dc);
            return 0xFF000000u | (u32)GetRValue(c) << 16 | (u32)GetGValue(c) << 8 | GetBValue(c);
        };
        GuiMouse(p, WM_LBUTTONDOWN, x + 20, y + 60, MK_LBUTTON);
        GuiMouse(p, WM_MOUSEMOVE, x + 30, y + 70, MK_LBUTTON);
        before = shown(x + 100, y + 45);  // inside the label above the selection
        GuiMouse(p, WM_MOUSEMOVE, x - 50, y + 75, MK_LBUTTON);
        after = shown(x + 100, y + 45);   // past the new label's right end
        SendMessageW(p, WM_KEYDOWN, VK_ESCAPE, 1);
        return true;
    });
    GuiCommand(CmdCaptureRegion);
    EXPECT_EQ(before, 0xFF202024u);
    // The red quadrant darkened to 40 %.
    u32 red = kQuadrants[0];
    u32 dark = 0xFF000000u | (((red >> 16) & 0xFF) * 40 / 100) << 16 | (((red >> 8) & 0xFF) * 40 / 100) << 8 |
               (red & 0xFF) * 40 / 100;
    EXPECT_EQ(after, dark);
}

TEST_F(Capture, EscapeOrTheRightButtonCancelTheRegion) {
    for (UINT how : {(UINT)WM_KEYDOWN, (UINT)WM_RBUTTONDOWN}) {
        TimerScript script([&] {
            HWND p = Picker();
            if (!p) return false;
            if (how == WM_KEYDOWN)
                SendMessageW(p, WM_KEYDOWN, VK_ESCAPE, 1);
            else
                GuiMouse(p, WM_RBUTTONDOWN, 40, 40, MK_RBUTTON);
            return true;
        });
        GuiCommand(CmdCaptureRegion);
        EXPECT_EQ(gApp.docCount, 0);
        EXPECT_FALSE(IsIconic(gApp.mainWnd));
        EXPECT_FALSE(Picker());
    }
}

TEST_F(Capture, DelayPromptChoosesTheModeAndTheWait) {
    ULONGLONG started = 0, pickerSeen = 0;
    GuiExpectDialog(L"VLDlg", L"Screen Capture", [&](HWND d) {
        started = GetTickCount64();
        SendMessageW(GetDlgItem(d, 1 + DlgItemIdOffset), CB_SETCURSEL, 1, 0);
        SetWindowTextW(GetDlgItem(d, 2 + DlgItemIdOffset + DlgValueBoxOffset), L"1");
        GuiPressButton(d, IDOK);
    });
    TimerScript script([&] {
        HWND p = Picker();
        if (!p) return false;
        pickerSeen = GetTickCount64();
        SendMessageW(p, WM_KEYDOWN, VK_ESCAPE, 1);
        return true;
    });
    GuiCommand(CmdCaptureDelay);
    ASSERT_NE(pickerSeen, 0u) << "the region picker came up";
    // The picker came no sooner than the second asked for after the prompt's OK.
    EXPECT_GE(pickerSeen - started, 1000u);
    EXPECT_EQ(gApp.docCount, 0);
}

TEST_F(Capture, ActiveWindowCaptureTakesTheForegroundWindowsFrame) {
    bool inFront = false;
    TimerScript script([&] {
        if (!IsIconic(gApp.mainWnd)) return false;
        SetForegroundWindow(pattern);
        inFront = GetForegroundWindow() == pattern;
        return true;
    });
    GuiCommand(CmdCaptureWindow);
    ASSERT_TRUE(inFront);
    ASSERT_EQ(gApp.docCount, 1);
    Document *doc = MainActiveDocument();
    EXPECT_EQ(doc->width, kPatW);
    EXPECT_EQ(doc->height, kPatH);
    ExpectPattern(doc, kPatX, kPatY);
}

TEST_F(Capture, TheCursorIsDrawnWithItsHotSpotOnThePointer) {
    const int px = kPatX + 60, py = kPatY + 40;  // over the red quadrant
    SetCursorPos(px, py);
    SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_CROSS));
    CaptureScreen(CaptureWholeScreen, 0, false);
    CaptureScreen(CaptureWholeScreen, 0, true);
    ASSERT_EQ(gApp.docCount, 2);
    Document *plain = gApp.docs[0], *withCursor = gApp.docs[1];
    ASSERT_EQ(plain->width, withCursor->width);
    // Where the two differ is the cross; its centre is the hot spot, on the pointer.
    int x0 = plain->width, y0 = plain->height, x1 = -1, y1 = -1;
    for (int y = py - top - 64; y < py - top + 64; y++)
        for (int x = px - left - 64; x < px - left + 64; x++)
            if (PixelAt(plain, x, y) != PixelAt(withCursor, x, y)) {
                x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
                y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
            }
    ASSERT_GE(x1, x0) << "no cursor drawn";
    EXPECT_NEAR((x0 + x1) / 2.0, px - left, 3.0);
    EXPECT_NEAR((y0 + y1) / 2.0, py - top, 3.0);
    EXPECT_EQ(PixelAt(plain, px - left, py - top), kQuadrants[0]);
}

TEST_F(Capture, CommandsWaitUntilTheCaptureEndsAndNoneStartsASecondOne) {
    Document *first = GuiNewDocument(40, 30, 0xFFFFFFFF);
    bool acted = false;
    TimerScript script([&] {
        if (!IsIconic(gApp.mainWnd)) return false;
        // As a shortcut or a menu would: posted, and sent as a button's click does.
        PostMessageW(gApp.mainWnd, WM_COMMAND, CmdSelectAll, 0);
        SendMessageW(gApp.mainWnd, WM_COMMAND, CmdCaptureScreen, 0);
        CaptureScreen(CaptureWholeScreen, 0, false);
        acted = true;
        return true;
    });
    GuiCommand(CmdCaptureScreen);
    ASSERT_TRUE(acted);
    ASSERT_EQ(gApp.docCount, 2) << "nothing captured inside the capture";
    Document *shot = MainActiveDocument();
    EXPECT_FALSE(SelExists(first));
    // The waiting commands: Select All on the capture, then the second capture.
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 3; }, "the waiting capture", 10000));
    EXPECT_TRUE(SelExists(shot));
    EXPECT_EQ(std::wstring(MainActiveDocument()->title), L"Capture-3");
}

// With a window manager the activation can leave the picker after it came up (to the minimised
// main window, say): the picker takes the activation and the keyboard focus back, so Esc as
// typed cancels, as its hint says.
TEST_F(Capture, ThePickerTakesTheKeyboardFocusBackSoEscapeAsTypedCancels) {
    int stage = 0;
    DWORD since = 0;
    bool keyboard = false, cancelledByTest = false;
    TimerScript script([&] {
        HWND p = Picker();
        DWORD now = GetTickCount();
        if (stage == 0) {
            if (!p) return false;
            SetForegroundWindow(gApp.mainWnd);
            stage = 1;
            since = now;
            return false;
        }
        if (stage == 1) {
            if (!p) return true;
            if (GetFocus() != p && now - since < 3000) return false;
            keyboard = GetFocus() == p;
            PostMessageW(GetFocus() ? GetFocus() : gApp.mainWnd, WM_KEYDOWN, VK_ESCAPE, 1);
            stage = 2;
            since = now;
            return false;
        }
        // The picker ends on the Esc inside its own loop; this runs only when it did not.
        if (!p) return true;
        if (now - since < 3000) return false;
        cancelledByTest = true;
        GuiMouse(p, WM_RBUTTONDOWN, 40, 40, MK_RBUTTON);
        return true;
    });
    GuiCommand(CmdCaptureRegion);
    EXPECT_TRUE(keyboard) << "the picker did not take the keyboard focus back";
    EXPECT_EQ(stage, 2);
    EXPECT_FALSE(cancelledByTest) << "Esc did not cancel the picker";
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_FALSE(Picker());
}

// Keys typed while the capture waits reach no window of the program, as a modal loop drops the
// input of the windows it disables: kept and delivered after the capture, Ctrl+J would run with
// Ctrl released by then, as the plain J that picks a tool.
TEST_F(Capture, ShortcutTypedDuringTheWaitDoesNotRunLater) {
    Document *doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
    i32 tool = gTool.tool;
    ASSERT_NE(tool, ToolIdSpotHeal) << "the tool J picks";
    bool typed = false;
    TimerScript script([&] {
        if (!IsIconic(gApp.mainWnd)) return false;  // the wait before the screen copy
        const struct {
            UINT msg;
            WPARAM key;
        } keys[] = {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'J'}, {WM_KEYUP, 'J'}, {WM_KEYUP, VK_CONTROL}};
        for (const auto &k : keys)
            PostMessageW(gApp.canvasWnd, k.msg, k.key, k.msg == WM_KEYUP ? (LPARAM)0xC0000001 : 1);
        typed = true;
        return true;
    });
    GuiCommand(CmdCaptureScreen);
    ASSERT_TRUE(typed);
    ASSERT_EQ(gApp.docCount, 2);
    GuiPumpPending();
    EXPECT_EQ(gTool.tool, tool) << "the shortcut ran as a plain key after the capture";
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_EQ(MainActiveDocument()->layerCount, 1) << "the shortcut ran after the capture";
}

// Files handed over by another program and an Upscayl result that come while the capture waits
// or picks would restore the minimised window into the shot: they open once it has ended.
TEST_F(Capture, DocumentsArrivingDuringTheCaptureOpenOnlyAfterIt) {
    std::wstring handed = GuiScratchPath(L"handed.png"), upscaled = GuiScratchPath(L"upscaled.png");
    CopyTestPicture(handed);
    CopyTestPicture(upscaled);
    int stage = 0;
    i32 docsWhilePicking = -1;
    bool minimisedWhilePicking = false;
    TimerScript script([&] {
        if (stage == 0) {
            if (!IsIconic(gApp.mainWnd)) return false;  // the wait before the screen copy
            EXPECT_EQ(HandOverPath(handed), 1);
            PostUpscaylResult(upscaled);
            stage = 1;
            return false;
        }
        HWND p = Picker();
        if (!p) return false;
        docsWhilePicking = gApp.docCount;
        minimisedWhilePicking = IsIconic(gApp.mainWnd) != 0;
        SendMessageW(p, WM_KEYDOWN, VK_ESCAPE, 1);
        return true;
    });
    GuiCommand(CmdCaptureRegion);
    EXPECT_EQ(docsWhilePicking, 0);
    EXPECT_TRUE(minimisedWhilePicking);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2; }, "both documents after the capture"));
    EXPECT_STREQ(gApp.docs[0]->title, L"handed.png");
    EXPECT_STREQ(gApp.docs[1]->title, L"upscaled.png");
    EXPECT_FALSE(IsIconic(gApp.mainWnd));
}

// Last in this program: the quit request leaves a second one in the queue for the fixture.
TEST_F(Capture, QuitRequestDuringThePickerReachesTheMainLoop) {
    TimerScript script([&] {
        if (!Picker()) return false;
        PostedFilterQuit(7);  // the program's own request
        return true;
    });
    GuiCommand(CmdCaptureRegion);
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_FALSE(Picker());
    EXPECT_TRUE(GuiPumpUntil([] { return GuiQuitSeen(); }, "the quit message"));
}
