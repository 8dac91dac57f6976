// The full-screen view and the slideshow: the fitted rendering, the centred drawing with its
// offset and alpha, the window over the monitor with the keys and the click that end it, the
// slideshow's advance through the preloaded slides, the settings and the quit request.
#include "shell/fullview.h"

#include <string>
#include <vector>

#include "dialogs/dialog.h"
#include "engine/document.h"
#include "shell/mainwnd.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/other_thread_window.h"
#include "tests/support/timer_script.h"

namespace {

const u32 kRed = 0xFFD02020, kBlue = 0xFF2030D0, kGreen = 0xFF20B040, kBlack = 0xFF000000;

// The 32-bit pixels of a DIB section.
const u32 *Bits(HBITMAP b) {
    DIBSECTION ds = {};
    GetObjectW(b, sizeof ds, &ds);
    return (const u32 *)ds.dsBm.bmBits;
}

// A black surface whose pixels read as opaque (GDI drawing leaves their alpha at 0).
struct Surface : TestDib {
    Surface(int w, int h) : TestDib(w, h, 0) {}
    u32 At(int x, int y) const { return TestDib::At(x, y) | 0xFF000000u; }
};

HWND View() {
    HWND w = FindWindowW(L"VLFullView", nullptr);
    return w && IsWindowVisible(w) ? w : nullptr;
}

// What the view shows at a point of its client area.
u32 ViewPixel(HWND w, int x, int y) {
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return 0xFF000000u | (u32)GetRValue(c) << 16 | (u32)GetGValue(c) << 8 | GetBValue(c);
}

class FullView : public GuiTest {
  protected:
    void Start(const wchar_t *slideshowIni = L"") {
        GuiStart start;
        start.ini = std::wstring(L"[View]\r\nStartBrowse=0\r\n") + slideshowIni;
        GuiStartApp(start);
    }
    // Answers the Slideshow prompt.
    void ExpectSlideshow(const wchar_t *seconds, int startEntry, int transition) {
        std::wstring s = seconds;
        GuiExpectDialog(L"VLDlg", L"Slideshow", [=](HWND d) {
            SetWindowTextW(GetDlgItem(d, 1 + DlgItemIdOffset), s.c_str());
            SendMessageW(GetDlgItem(d, 2 + DlgItemIdOffset), CB_SETCURSEL, startEntry, 0);
            SendMessageW(GetDlgItem(d, 3 + DlgItemIdOffset), CB_SETCURSEL, transition, 0);
            GuiPressButton(d, IDOK);
        });
    }
};

}  // namespace

TEST(FullViewDrawing, SlideOffsetEasesFromTheRightEdgeToNothing) {
    struct Case {
        double t;
        i32 offset;
    };
    // e = 1 - (3 - 2t) t^2 of 1920 pixels, rounded.
    const Case cases[] = {{0, 1920}, {0.25, 1620}, {0.5, 960}, {0.75, 300}, {1, 0}, {1.5, 0}};
    for (const Case &c : cases) EXPECT_EQ(FullViewSlideOffset(c.t, 1920), c.offset) << c.t;
}

TEST(FullViewDrawing, DocumentsAreFittedOverBlackAndDrawnCentred) {
    struct Case {
        i32 w, h, maxW, maxH, fitW, fitH;
    };
    // Small images are enlarged too; wide and tall ones meet the monitor's edges.
    const Case cases[] = {{100, 100, 1920, 1080, 1080, 1080}, {4000, 1000, 1920, 1080, 1920, 480},
                          {30, 3000, 1600, 1200, 12, 1200}, {1600, 1200, 1600, 1200, 1600, 1200}};
    for (const Case &c : cases) {
        Document *doc = DocNew(c.w, c.h, 96, 0x80FF0000, 16777216);  // half-transparent red
        i32 w = 0, h = 0;
        HBITMAP b = FullViewRenderDocument(doc, c.maxW, c.maxH, &w, &h);
        ASSERT_TRUE(b);
        EXPECT_EQ(w, c.fitW);
        EXPECT_EQ(h, c.fitH);
        // Laid over opaque black: half the red, opaque.
        const u32 *px = Bits(b);
        EXPECT_EQ(px[(size_t)(h / 2) * w + w / 2], 0xFF800000u) << c.w << "x" << c.h;
        if (c.maxW == 1920 && c.w == 100) {
            // Centred on the 1920 x 1080 area: 420 black columns on each side.
            Surface s(1920, 1080);
            FullViewDrawCentered(s.dc, b, w, h, 1920, 1080, 0, 255);
            EXPECT_EQ(s.At(419, 540), kBlack);
            EXPECT_EQ(s.At(420, 540), 0xFF800000u);
            EXPECT_EQ(s.At(1499, 540), 0xFF800000u);
            EXPECT_EQ(s.At(1500, 540), kBlack);
        }
        DeleteObject(b);
        DocDestroy(doc);
    }
}

TEST(FullViewDrawing, OffsetAndAlphaMoveAndFadeTheImage) {
    Document *doc = DocNew(10, 10, 96, 0xFFFFFFFF, 16777216);
    i32 w = 0, h = 0;
    HBITMAP b = FullViewRenderDocument(doc, 10, 10, &w, &h);
    ASSERT_TRUE(b);
    Surface s(40, 10);
    FullViewDrawCentered(s.dc, b, w, h, 40, 10, 0, 0);  // alpha 0: nothing
    FullViewDrawCentered(s.dc, nullptr, w, h, 40, 10, 0, 255);
    EXPECT_EQ(s.At(20, 5), kBlack);
    FullViewDrawCentered(s.dc, b, w, h, 40, 10, 12, 255);  // centred at 15..24, moved to 27..36
    EXPECT_EQ(s.At(26, 5), kBlack);
    EXPECT_EQ(s.At(27, 5), 0xFFFFFFFFu);
    EXPECT_EQ(s.At(36, 5), 0xFFFFFFFFu);
    EXPECT_EQ(s.At(37, 5), kBlack);
    FullViewDrawCentered(s.dc, b, w, h, 40, 10, -15, 128);  // half over black
    u32 half = s.At(5, 5) & 0xFF;
    EXPECT_NEAR((int)half, 128, 2);
    DeleteObject(b);
    DocDestroy(doc);
}

TEST_F(FullView, CoversTheMonitorStepsWithTheKeysAndEndsOnEsc) {
    Start();
    GuiNewDocument(100, 50, kRed);
    GuiNewDocument(60, 60, kBlue);
    TabActivate(0);
    RECT monitor = {}, covered = {};
    u32 first[3] = {}, stepped[2] = {};
    int stage = 0;
    TimerScript script([&] {
        HWND v = View();
        if (!v) return false;
        if (stage == 0) {
            MONITORINFO mi = {sizeof mi};
            GetMonitorInfoW(MonitorFromWindow(gApp.mainWnd, MONITOR_DEFAULTTONEAREST), &mi);
            monitor = mi.rcMonitor;
            GetWindowRect(v, &covered);
            // 100 x 50 fitted into the monitor's width: black bands above and below.
            int w = monitor.right - monitor.left, h = monitor.bottom - monitor.top;
            first[0] = ViewPixel(v, w / 2, h / 2);
            first[1] = ViewPixel(v, w / 2, (h - w / 2) / 2 - 2);
            first[2] = ViewPixel(v, 1, h / 2);
            SendMessageW(v, WM_KEYDOWN, VK_RIGHT, 0);
            stage = 1;
            return false;
        }
        if (ViewPixel(v, 800, 600) != kBlue) return false;  // the step shows at once
        stepped[0] = ViewPixel(v, (monitor.right - monitor.left) / 2, 2);
        stepped[1] = ViewPixel(v, 2, 2);
        SendMessageW(v, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    });
    GuiKey(VK_F11, 0, gApp.mainWnd);
    EXPECT_FALSE(View());
    EXPECT_TRUE(EqualRect(&monitor, &covered));
    EXPECT_EQ(first[0], kRed);
    EXPECT_EQ(first[1], kBlack);
    EXPECT_EQ(first[2], kRed);
    EXPECT_EQ(stepped[0], kBlue);
    EXPECT_EQ(stepped[1], kBlack);
    // The document shown last is the active tab.
    EXPECT_EQ(gApp.activeTab, 1);
}

TEST_F(FullView, AClickOrAnotherWindowEndsTheView) {
    Start();
    GuiNewDocument(30, 30, kRed);
    GuiNewDocument(30, 30, kBlue);
    // A click: the view ends on the release, the tab stays.
    TimerScript click([&] {
        HWND v = View();
        if (!v) return false;
        GuiMouse(v, WM_LBUTTONDOWN, 50, 50, MK_LBUTTON);
        GuiMouse(v, WM_RBUTTONDOWN, 50, 50, MK_LBUTTON | MK_RBUTTON);
        GuiMouse(v, WM_LBUTTONUP, 50, 50, MK_RBUTTON);
        EXPECT_TRUE(View()) << "a button is still held";
        GuiMouse(v, WM_RBUTTONUP, 50, 50);
        return true;
    });
    GuiCommand(CmdFullScreen);
    EXPECT_FALSE(View());
    EXPECT_EQ(gApp.activeTab, 1);

    // Another program taking the activation after a step back.
    OtherThreadWindow other;
    TimerScript away([&] {
        HWND v = View();
        if (!v) return false;
        SendMessageW(v, WM_KEYDOWN, VK_PRIOR, 0);
        if (ViewPixel(v, 800, 600) != kRed) return false;
        SetForegroundWindow(other.hwnd());
        return true;
    });
    GuiCommand(CmdFullScreen);
    EXPECT_FALSE(View());
    EXPECT_EQ(gApp.activeTab, 0);
}

// With a window manager the activation passes through the main window while the view comes up
// (the manager falls back to it once the Slideshow prompt has gone, then gives the view its
// turn): the view keeps the keyboard and ends on Esc as typed, not on those steps.
TEST_F(FullView, ActivationPassingThroughTheMainWindowDoesNotEndTheSlideshow) {
    Start();
    GuiNewDocument(30, 30, kRed);
    GuiNewDocument(30, 30, kBlue);
    ExpectSlideshow(L"60", 0, 0);
    int stage = 0;
    DWORD since = 0;
    bool survived = false, keyboard = false, closedByTest = false;
    TimerScript script([&] {
        HWND v = View();
        DWORD now = GetTickCount();
        if (stage == 0) {
            if (!v) return false;
            SetForegroundWindow(gApp.mainWnd);  // the manager's fallback to the owner
            stage = 1;
            since = now;
            return false;
        }
        if (stage == 1) {
            if (!v) return true;  // the view ended on the way
            if ((GetForegroundWindow() != v || GetFocus() != v) && now - since < 3000) return false;
            survived = true;
            keyboard = GetFocus() == v;
            // Esc as the keyboard delivers it: to the window with the focus.
            PostMessageW(GetFocus() ? GetFocus() : gApp.mainWnd, WM_KEYDOWN, VK_ESCAPE, 1);
            stage = 2;
            since = now;
            return false;
        }
        // The view ends on the Esc inside its own loop; this runs only when it did not.
        if (!v) return true;
        if (now - since < 3000) return false;
        closedByTest = true;
        SendMessageW(v, WM_CLOSE, 0, 0);
        return true;
    });
    GuiCommand(CmdSlideshow);
    EXPECT_TRUE(survived) << "the activation steps ended the slideshow";
    EXPECT_TRUE(keyboard) << "the view did not take the keyboard focus back";
    EXPECT_EQ(stage, 2);
    EXPECT_FALSE(closedByTest) << "Esc did not end the view";
    EXPECT_FALSE(View());
}

// The view shows the documents as they were when it began: a file handed over by another
// program or an Upscayl result opens once it has ended, and the tab shown last stays active.
TEST_F(FullView, DocumentsArrivingDuringTheViewOpenAfterIt) {
    Start();
    GuiNewDocument(30, 30, kRed);
    GuiNewDocument(30, 30, kBlue);
    std::wstring handed = GuiScratchPath(L"handed.png"), upscaled = GuiScratchPath(L"upscaled.png");
    CopyTestPicture(handed);
    CopyTestPicture(upscaled);
    int stage = 0;
    i32 docsDuring = -1, activeDuring = -1;
    bool viewStayed = false;
    TimerScript script([&] {
        HWND v = View();
        if (!v) return false;
        if (stage == 0) {
            EXPECT_EQ(HandOverPath(handed), 1);
            PostUpscaylResult(upscaled);
            stage = 1;
            return false;
        }
        // A tick later: a posted result that went through would have been handled by now.
        docsDuring = gApp.docCount;
        activeDuring = gApp.activeTab;
        viewStayed = View() != nullptr;
        SendMessageW(v, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    });
    GuiCommand(CmdFullScreen);
    EXPECT_EQ(docsDuring, 2);
    EXPECT_EQ(activeDuring, 1);
    EXPECT_TRUE(viewStayed);
    EXPECT_FALSE(View());
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 4; }, "both documents after the view"));
    EXPECT_STREQ(gApp.docs[2]->title, L"handed.png");
    EXPECT_STREQ(gApp.docs[3]->title, L"upscaled.png");
}

TEST_F(FullView, SlideshowShowsEveryDocumentInTurnFromThePreloadedSlides) {
    Start();
    GuiNewDocument(40, 30, kRed);
    GuiNewDocument(40, 30, kBlue);
    GuiNewDocument(40, 30, kGreen);
    ExpectSlideshow(L"1", 1, 0);  // start on the first image, no transition
    std::vector<u32> shown;
    TimerScript script([&] {
        HWND v = View();
        if (!v) return false;
        u32 c = ViewPixel(v, 800, 600);
        if (shown.empty() || shown.back() != c) shown.push_back(c);
        if (shown.size() < 4) return false;
        SendMessageW(v, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    });
    GuiCommand(CmdSlideshow);
    EXPECT_FALSE(View());
    // Every step replaces the image at once with the next one, round and round; a preloaded
    // slide that was freed would show as black.
    EXPECT_EQ(shown, (std::vector<u32>{kRed, kBlue, kGreen, kRed}));
    // The document shown last is the active tab, though the show started on another.
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_EQ(GuiIniInt(L"Slideshow", L"Seconds", 0), 1);
    EXPECT_EQ(GuiIniInt(L"Slideshow", L"StartOnFirst", 0), 1);
    EXPECT_EQ(GuiIniInt(L"Slideshow", L"Transition", 9), 0);
}

TEST_F(FullView, SlideAndFadeTransitionsEndOnTheNextImage) {
    Start();
    GuiNewDocument(40, 30, kRed);
    GuiNewDocument(40, 30, kBlue);
    TabActivate(0);
    for (int transition : {1, 2}) {
        ExpectSlideshow(L"1", 0, transition);
        std::vector<u32> settled;
        TimerScript script([&] {
            HWND v = View();
            if (!v) return false;
            // Once a transition has ended the whole image shows the new colour.
            u32 a = ViewPixel(v, 400, 600), b = ViewPixel(v, 800, 600), c = ViewPixel(v, 1200, 600);
            if (a == b && b == c && (b == kRed || b == kBlue) && (settled.empty() || settled.back() != b))
                settled.push_back(b);
            if (settled.size() < 2) return false;
            SendMessageW(v, WM_KEYDOWN, VK_ESCAPE, 0);
            return true;
        });
        GuiCommand(CmdSlideshow);
        EXPECT_EQ(settled, (std::vector<u32>{kRed, kBlue})) << "transition " << transition;
        EXPECT_EQ(gApp.activeTab, 1);
        TabActivate(0);
    }
}

TEST_F(FullView, SlideshowOfOneDocumentStaysOnIt) {
    Start();
    GuiNewDocument(40, 30, kRed);
    ULONGLONG began = 0;
    bool changed = false;
    ExpectSlideshow(L"1", 0, 1);
    TimerScript script([&] {
        HWND v = View();
        if (!v) return false;
        if (!began) {
            began = GetTickCount64();
            SendMessageW(v, WM_KEYDOWN, VK_RIGHT, 0);
        }
        changed = changed || ViewPixel(v, 800, 600) != kRed;
        if (GetTickCount64() - began < 1500) return false;  // past the second per image
        SendMessageW(v, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    });
    GuiCommand(CmdSlideshow);
    EXPECT_FALSE(changed);
    EXPECT_EQ(gApp.docCount, 1);
}

TEST_F(FullView, SlideshowSettingsAreClampedBeforeThePrompt) {
    struct Case {
        const wchar_t *ini;
        std::wstring seconds, transition;
    };
    const Case cases[] = {
        {L"[Slideshow]\r\nSeconds=0\r\nTransition=-3\r\n", L"1", L"None"},
        {L"[Slideshow]\r\nSeconds=5000\r\nTransition=7\r\n", L"3600", L"Fade"},
    };
    for (const Case &c : cases) {
        Start(c.ini);
        GuiNewDocument(10, 10, kRed);
        std::wstring seconds, transition;
        GuiExpectDialog(L"VLDlg", L"Slideshow", [&](HWND d) {
            seconds = GuiWindowText(GetDlgItem(d, 1 + DlgItemIdOffset));
            transition = GuiWindowText(GetDlgItem(d, 3 + DlgItemIdOffset));
            GuiPressButton(d, IDCANCEL);
        });
        GuiCommand(CmdSlideshow);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(transition, c.transition);
        EXPECT_FALSE(View());
        GuiStopApp();
    }
}

// Last in this program: the quit request leaves a second one in the queue for the fixture.
TEST_F(FullView, QuitRequestDuringTheViewReachesTheMainLoop) {
    Start();
    GuiNewDocument(10, 10, kRed);
    TimerScript script([&] {
        if (!View()) return false;
        PostedFilterQuit(3);  // the program's own request
        return true;
    });
    GuiCommand(CmdFullScreen);
    EXPECT_FALSE(View());
    EXPECT_TRUE(GuiPumpUntil([] { return GuiQuitSeen(); }, "the quit message"));
}
