// Start-up through the interface harness: window placement, the first start, the command line,
// the settings read at start and written at the end.
#include "shell/startup.h"

#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/splash.h"
#include "tests/support/gui_harness.h"
#include "tests/support/other_process.h"

namespace {

// Each TEST_F starts the program inside this process with GuiStartApp, optionally passing a
// GuiStart that carries settings-file text, command-line arguments and a show command. It then
// checks gApp, the main window, its menu and the settings file through the harness helpers. Tests
// that loop over cases call GuiStopApp after each case so the next start begins afresh.
// PlacementTest needs no window and calls MainPlacementFits directly with fixed work areas.
// WorkArea, NormalRect and OwnSplash read the nearest monitor's work area, the restored rectangle
// and this process's own splash window.
class StartupTest : public GuiTest {};

RECT WorkArea(HWND hwnd) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    // MONITOR_DEFAULTTONEAREST still yields a monitor when the window lies on none, so the
    // expected centring always has a work area to measure against.
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

// This process's splash (other test programs may show theirs at the same time).
HWND OwnSplash() {
    HWND hwnd = nullptr;
    // FindWindowExW resumes after the previous hwnd, so the loop walks every top-level window of
    // the class in turn and ends with null when none has this process's id.
    while ((hwnd = FindWindowExW(nullptr, hwnd, L"VelmoraSplash", nullptr))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == GetCurrentProcessId()) return hwnd;
    }
    return nullptr;
}

RECT NormalRect(HWND hwnd) {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd, &wp);
    // rcNormalPosition is the restored rectangle, so it can be compared with the stored X and Y
    // whether the window is shown normal, minimised or maximised.
    return wp.rcNormalPosition;
}

TEST_F(StartupTest, FirstStartIsCentredAtTheDefaultSizeWritesTheThemeAndOpensBrowse) {
    GuiStartApp();
    ASSERT_NE(gApp.mainWnd, nullptr);
    RECT rc;
    GetWindowRect(gApp.mainWnd, &rc);
    RECT work = WorkArea(gApp.mainWnd);
    // The default size is 1360 by 860 at 96 DPI, scaled by MulDiv and then clamped to the work
    // area. At 144 DPI the width is 1360*144/96 = 2040, which a 1920-wide work area cuts to 1920.
    i32 w = MulDiv(1360, (int)gApp.dpi, 96), h = MulDiv(860, (int)gApp.dpi, 96);
    w = w < work.right - work.left ? w : work.right - work.left;
    h = h < work.bottom - work.top ? h : work.bottom - work.top;
    EXPECT_EQ(rc.right - rc.left, w);
    EXPECT_EQ(rc.bottom - rc.top, h);
    // Integer centring: a 1920-wide work area and a 1360-wide window give left = work.left + 280.
    EXPECT_EQ(rc.left, work.left + (work.right - work.left - w) / 2);
    EXPECT_EQ(rc.top, work.top + (work.bottom - work.top - h) / 2);
    EXPECT_TRUE(IsWindowVisible(gApp.mainWnd));
    // With no settings file the theme is written as 2 while the program is still running, not only
    // when it closes.
    EXPECT_EQ(GuiIniString(L"View", L"Theme"), L"2");
    EXPECT_EQ(gApp.themeMode, 2);
    EXPECT_TRUE(gApp.browseOpen);
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Browse \u2014 Velmora");
    EXPECT_EQ(GetMenu(gApp.mainWnd), gApp.menuBar);
    wchar_t cls[32];
    GetClassNameW(gApp.mainWnd, cls, 32);
    EXPECT_STREQ(cls, L"VelmoraMain");
    EXPECT_TRUE(GetWindowLongW(gApp.mainWnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_TRUE(GetWindowLongW(gApp.mainWnd, GWL_STYLE) & WS_CLIPCHILDREN);
}

TEST_F(StartupTest, RememberedPlacementNeedsMoreThan400By300OnAMonitor) {
    struct Case {
        const wchar_t *window;
        bool kept;
    } cases[] = {
        {L"X=100\r\nY=50\r\nW=400\r\nH=600\r\n", false},
        {L"X=100\r\nY=50\r\nW=900\r\nH=300\r\n", false},
        {L"X=100\r\nY=50\r\nW=401\r\nH=301\r\n", true},
        {L"X=120\r\nY=60\r\nW=1000\r\nH=700\r\n", true},
        {L"X=-20000\r\nY=-20000\r\nW=1000\r\nH=700\r\n", false},  // on no monitor
    };
    for (const Case &c : cases) {
        GuiStart start;
        // StartBrowse=0 keeps a Browse tab from opening, and the case's lines are appended under
        // [Window].
        start.ini = std::wstring(L"[View]\r\nStartBrowse=0\r\n[Window]\r\n") + c.window;
        GuiStartApp(start);
        RECT rc = NormalRect(gApp.mainWnd);
        i32 x = GuiIniInt(L"Window", L"X", 0), y = GuiIniInt(L"Window", L"Y", 0);
        if (c.kept) {
            EXPECT_EQ(rc.left, x) << c.window;
            EXPECT_EQ(rc.top, y) << c.window;
        } else {
            RECT work = WorkArea(gApp.mainWnd);
            i32 w = rc.right - rc.left;
            // A rejected placement falls back to the default width, clamped to the work area and
            // centred in it.
            EXPECT_EQ(w, std::min<i32>(MulDiv(1360, (int)gApp.dpi, 96), work.right - work.left)) << c.window;
            EXPECT_EQ(rc.left, work.left + (work.right - work.left - w) / 2) << c.window;
        }
        GuiStopApp();
    }
}

// Two monitors side by side, the left one with a taskbar of 40 along its bottom, and a title
// strip of 30.
TEST(PlacementTest, TheTitleStripMustLieOnAWorkArea) {
    // The left monitor is 1920 wide with 1040 usable rows, and the right one spans x 1920 to 3200
    // with 1024 rows. The title strip is 30 rows, passed as the last argument.
    const RECT work[2] = {{0, 0, 1920, 1040}, {1920, 0, 3200, 1024}};
    struct Case {
        RECT r;
        bool usable;
    } cases[] = {
        {{100, 50, 1100, 750}, true},
        {{100, -850, 1100, 1}, false},         // touches the screen, title bar above it
        {{100, -29, 1100, 671}, true},         // one row of the strip on the screen
        {{100, -30, 1100, 670}, false},
        {{100, 1040, 1100, 1740}, false},      // the strip on the taskbar only
        {{100, 1039, 1100, 1739}, true},
        {{-999, 10, 1, 710}, true},            // one column on the left monitor
        {{-1000, 10, 0, 710}, false},
        {{2000, 500, 3000, 1200}, true},       // on the second monitor
        {{3200, 100, 4000, 700}, false},       // right of every monitor
        {{2500, 1000, 3100, 1700}, true},      // strip on the second monitor's work area
        {{2500, 1024, 3100, 1724}, false},     // below it
        {{100, 50, 500, 750}, false},          // 400 wide
        {{100, 50, 501, 350}, false},          // 300 high
        {{100, 50, 501, 351}, true},
    };
    for (const Case &c : cases) {
        // For instance, top -29 puts strip rows -29..0 on screen, and row 0 is on the work area,
        // so the window fits; top -30 leaves rows -30..-1, all off screen. A top of 1039 fits
        // because row 1039 is still above the left work area's bottom of 1040.
        EXPECT_EQ(MainPlacementFits(c.r, work, 2, 30), c.usable)
            << c.r.left << ", " << c.r.top << ", " << c.r.right << ", " << c.r.bottom;
    }
    // With no work areas to test against, no rectangle fits.
    EXPECT_FALSE(MainPlacementFits(RECT{100, 50, 1100, 750}, work, 0, 30));
}

// A remembered window whose title bar lies above every screen, though its bottom edge touches
// one, opens at the default place where the user can reach it.
TEST_F(StartupTest, ARememberedWindowWithItsTitleBarOffScreenOpensCentred) {
    RECT primary;
    // The cases are offset from the primary work area's top so they hold on any screen layout.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0);
    struct Case {
        i32 y, h;
        bool kept;
    } cases[] = {
        {(i32)primary.top - 850, 851, false},
        {(i32)primary.top + 40, 700, true},
    };
    for (const Case &c : cases) {
        wchar_t ini[256];
        swprintf(ini, 256, L"[View]\r\nStartBrowse=0\r\n[Window]\r\nX=%d\r\nY=%d\r\nW=900\r\nH=%d\r\n",
                 (int)primary.left + 60, c.y, c.h);
        GuiStart start;
        start.ini = ini;
        GuiStartApp(start);
        RECT rc = NormalRect(gApp.mainWnd);
        if (c.kept) {
            EXPECT_EQ(rc.top, c.y) << ini;
        } else {
            RECT work = WorkArea(gApp.mainWnd);
            i32 h = rc.bottom - rc.top;
            // The fallback height is 860 at 96 DPI, scaled and clamped to the work area, and the
            // window is centred vertically.
            EXPECT_EQ(h, std::min<i32>(MulDiv(860, (int)gApp.dpi, 96), work.bottom - work.top)) << ini;
            EXPECT_EQ(rc.top, work.top + (work.bottom - work.top - h) / 2) << ini;
        }
        GuiStopApp();
    }
}

TEST_F(StartupTest, ClosingStoresThePlacementAndAMaximisedWindowComesBackMaximised) {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n[Window]\r\nX=110\r\nY=70\r\nW=1000\r\nH=700\r\n";
    GuiStartApp(start);
    // The window is maximised before closing, so Max is written as 1 while X, Y, W and H keep the
    // restored rectangle 110, 70, 1000, 700 from the settings given.
    ShowWindow(gApp.mainWnd, SW_MAXIMIZE);
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    // The stored placement is read only after the quit message shows the close has run to its end.
    ASSERT_TRUE(GuiPumpUntil([] { return GuiQuitSeen(); }, "the window to close"));
    EXPECT_EQ(GuiIniInt(L"Window", L"Max", -1), 1);
    EXPECT_EQ(GuiIniInt(L"Window", L"X", -1), 110);
    EXPECT_EQ(GuiIniInt(L"Window", L"Y", -1), 70);
    EXPECT_EQ(GuiIniInt(L"Window", L"W", -1), 1000);
    EXPECT_EQ(GuiIniInt(L"Window", L"H", -1), 700);
    // The file text is captured before GuiStopApp so it can be fed into the second start.
    std::wstring ini = GuiIniFileText();
    GuiStopApp();

    // "Max" shows the window maximised even with a minimised show command.
    start.ini = ini.substr(ini.size() && ini[0] == 0xFEFF ? 1 : 0);
    start.show = SW_SHOWMINNOACTIVE;
    GuiStartApp(start);
    EXPECT_TRUE(IsZoomed(gApp.mainWnd));
}

TEST_F(StartupTest, ShowCommandWithoutMax) {
    struct Case {
        int show;
    } cases[] = {{SW_SHOWNORMAL}, {SW_SHOWMINIMIZED}, {SW_HIDE}};
    for (const Case &c : cases) {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        start.show = c.show;
        GuiStartApp(start);
        // Any non-zero show command gives a normal window; 0 gives SW_SHOW, which shows it too.
        EXPECT_TRUE(IsWindowVisible(gApp.mainWnd)) << c.show;
        EXPECT_FALSE(IsIconic(gApp.mainWnd)) << c.show;
        EXPECT_FALSE(IsZoomed(gApp.mainWnd)) << c.show;
        GuiStopApp();
    }
}

TEST_F(StartupTest, ViewSettingsAreReadAndAThemeOutOfRangeIsWrittenBackClamped) {
    struct Case {
        const wchar_t *theme;
        i32 expected;
        const wchar_t *written;
    } cases[] = {
        {L"7", 2, L"2"},
        {L"-3", 0, L"0"},
        {L"1", 1, L"1"},
    };
    for (const Case &c : cases) {
        GuiStart start;
        // Theme 7 is clamped to 2 and -3 to 0, and the clamped value replaces the one in the file.
        // Grid=5 is expected to end up as 1.
        start.ini = std::wstring(L"[View]\r\nStartBrowse=0\r\nSmooth=0\r\nGrid=5\r\nTheme=") + c.theme + L"\r\n";
        GuiStartApp(start);
        EXPECT_EQ(gApp.themeMode, c.expected) << c.theme;
        EXPECT_EQ(GuiIniString(L"View", L"Theme"), c.written) << c.theme;
        EXPECT_EQ(gApp.smooth, 0);
        EXPECT_EQ(gApp.grid, 1);
        // The theme menu item that is checked is CmdThemeSystem plus the mode.
        EXPECT_TRUE(GuiMenuChecked(CmdThemeSystem + (u32)c.expected)) << c.theme;
        GuiStopApp();
    }
}

TEST_F(StartupTest, RecentFilesLoadWithoutGapsAndTheLastFolderRoundTrips) {
    GuiStart start;
    // There is no r1: r0 and r2 must load into slots 0 and 1 with no gap between them.
    start.ini = L"[View]\r\nStartBrowse=0\r\n[Recent]\r\nr0=C:\\a.png\r\nr2=C:\\b & c.png\r\n"
                L"[Paths]\r\nLastDir=C:\\pictures\r\n";
    GuiStartApp(start);
    ASSERT_EQ(gApp.recentCount, 2);
    EXPECT_STREQ(gApp.recent[0], L"C:\\a.png");
    EXPECT_STREQ(gApp.recent[1], L"C:\\b & c.png");
    EXPECT_STREQ(gApp.lastDir, L"C:\\pictures");
    // The menu shows an ampersand once (doubled in the item text).
    EXPECT_EQ(GuiMenuText(1051), L"&2  C:\\b && c.png");
}

TEST_F(StartupTest, LastFolderIsWrittenAfterTheLoop) {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    GuiStartApp(start);
    // Only the in-memory value changes here; GuiStopApp ends the loop, after which it is written
    // to the file.
    CopyWide(gApp.lastDir, 260, L"C:\\elsewhere");
    GuiStopApp();
    EXPECT_EQ(GuiIniString(L"Paths", L"LastDir"), L"C:\\elsewhere");
}

TEST_F(StartupTest, StartBrowseOffLeavesTheWindowEmpty) {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    GuiStartApp(start);
    EXPECT_FALSE(gApp.browseOpen);
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Velmora");
    EXPECT_FALSE(GuiMenuChecked(CmdStartBrowse));
}

TEST_F(StartupTest, CommandLineFoldersOpenBrowseAndMissingPathsAreSkipped) {
    std::wstring a = GuiScratchPath(L"one", true), b = GuiScratchPath(L"two", true);
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    // Two folders surround a path that does not exist. The missing path is skipped without any
    // dialog, and only folders are given, so no document tab becomes active.
    start.args = {a, L"C:\\no\\such\\file.png", b};
    GuiStartApp(start);
    EXPECT_TRUE(GuiPumpUntil([] { return gApp.browseOpen; }, "the Browse tab"));
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

TEST_F(StartupTest, TheSplashIsNoLongerTopmostOnceTheCommandLineIsOpened) {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    GuiStartApp(start);
    HWND splash = OwnSplash();
    ASSERT_NE(splash, nullptr) << "the splash stays up for its 2000 ms";
    // The splash is still shown for its minimum time but has already lost WS_EX_TOPMOST; the 4000
    // ms wait covers its 2000 ms minimum.
    EXPECT_FALSE(GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GuiPumpUntil([] { return !OwnSplash(); }, "the splash to close", 4000));
}

TEST_F(StartupTest, StartBrowseIsReadOnceAndWrittenByItsSetter) {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    GuiStartApp(start);
    // StartBrowse is read once at start. The direct file write that follows must not change the
    // cached value, and only the menu command and MainSetStartBrowse update it and the file.
    EXPECT_FALSE(MainGetStartBrowse());
    // The cache holds: a change of the file behind its back is not seen.
    WritePrivateProfileStringW(L"View", L"StartBrowse", L"1", GuiIniPath().c_str());
    EXPECT_FALSE(MainGetStartBrowse());
    GuiCommand(CmdStartBrowse);
    EXPECT_TRUE(MainGetStartBrowse());
    EXPECT_EQ(GuiIniString(L"View", L"StartBrowse"), L"1");
    EXPECT_TRUE(GuiMenuChecked(CmdStartBrowse));
    MainSetStartBrowse(false);
    EXPECT_EQ(GuiIniString(L"View", L"StartBrowse"), L"0");
}

// Copies of a PNG made by an independent tool into this run's scratch folder.
std::wstring ScratchPicture(const wchar_t *name) {
    std::wstring path = GuiScratchPath(name);
    CopyFileW((HostPath(VELMORA_TEST_DATA) + L"\\codecs\\rgba.png").c_str(), path.c_str(), FALSE);
    return path;
}

TEST_F(StartupTest, CommandLineOfAFileAFolderAndAFileOpensTwoTabsWithBrowseBehind) {
    std::wstring first = ScratchPicture(L"first.png"), second = ScratchPicture(L"second.png");
    std::wstring folder = GuiScratchPath(L"pictures", true);
    GuiStart start;  // no settings file: "StartBrowse" is on
    // The first file named again shows its tab instead of opening it twice.
    start.args = {first, folder, second, first};
    GuiStartApp(start);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2 && gApp.activeTab == 0; }, "the tabs"));
    EXPECT_STREQ(gApp.docs[0]->title, L"first.png");
    EXPECT_STREQ(gApp.docs[1]->title, L"second.png");
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_TRUE(gApp.browseOpen) << "the folder's Browse tab stays open behind the documents";
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"first.png \u2014 Velmora");
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

TEST_F(StartupTest, WithAFileOpenStartBrowseOpensNoBrowseTab) {
    GuiStart start;
    // With no settings file StartBrowse is on, but a file on the command line means no Browse tab
    // is opened.
    start.args = {ScratchPicture(L"only.png")};
    GuiStartApp(start);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 1; }, "the tab"));
    EXPECT_FALSE(gApp.browseOpen);
}

TEST_F(StartupTest, AFileThatCannotBeOpenedIsReportedWithTheSplashGoneAndTheNextOneOpens) {
    std::wstring broken = GuiScratchPath(L"broken.png");
    HANDLE h = CreateFileW(broken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    // Thirteen bytes of plain text make a .png that cannot be decoded.
    WriteFile(h, "not a picture", 13, &written, nullptr);
    CloseHandle(h);
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    start.args = {broken, ScratchPicture(L"good.png")};
    // A window manager may keep the card above the box whatever its styles say: it must be gone.
    bool splashShown = true;
    // The handler records whether this process's splash is still visible when the error box
    // appears, then dismisses the box with OK so start-up can go on to the next file.
    GuiExpectDialog(L"#32770", L"This file could not be opened.", [&splashShown](HWND box) {
        HWND splash = OwnSplash();
        splashShown = splash && IsWindowVisible(splash);
        GuiPressButton(box, IDOK);
    });
    GuiStartApp(start);
    // No pending expectations means the expected box was seen and handled.
    ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the message"));
    EXPECT_FALSE(splashShown) << "the box must not sit behind the splash";
    EXPECT_FALSE(OwnSplash());
    // The broken file adds no tab; only good.png opens.
    ASSERT_EQ(gApp.docCount, 1);
    EXPECT_STREQ(gApp.docs[0]->title, L"good.png");
}

}  // namespace
