/*
 * Drives the manual window with messages and faked key states, and also tests its geometry and
 * search helpers without a window. ManualWindowTest sets up the theme, the fonts and a plain owner
 * window, then opens the manual. It reads back scroll, match and CONTENTS state through
 * ManualGetState and checks painted pixels on a test DIB. ManualInProgramTest starts the whole
 * program through the GUI harness and reaches the manual through menu commands and the program's
 * message loop. The remaining tests call placement, scroll-thumb, button and row geometry, query
 * building and the search index with fixed numbers, so every expected value can be traced by hand.
 */
#include "shell/manual.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "dialogs/dialog.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/theme.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

namespace {

// Dispatches messages the way the main loop does until done() holds; false on time-out.
template <class F>
bool PumpUntil(F done, DWORD timeoutMs = 5000) {
    // The tick difference is unsigned, so the time-out still works across the counter's wrap.
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // done is tested only after the queue is drained, so a condition met by the last
        // dispatched message is seen before the time-out check.
        if (done()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        // Waits at most 10 ms, waking early when any message or input arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpPending() {
    // With a zero time-out and a condition that always holds, this dispatches what is already
    // queued and returns.
    PumpUntil([] { return true; }, 0);
}

ManualViewState State() {
    ManualViewState s;
    ManualGetState(&s);
    return s;
}

// Writes the thread's key state so that GetKeyState reports Shift as down or up. Control is
// cleared, so Enter and F3 are seen with Shift alone.
void SetShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// Leaves Shift as it is, unlike SetShift.
void SetControl(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Client coordinates packed the way mouse messages carry them.
LPARAM At(i32 x, i32 y) { return MAKELPARAM(x, y); }

LRESULT CALLBACK StandInMainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The program's theme at 96 DPI and a stand-in main window that owns the manual.
class ManualWindowTest : public ::testing::Test {
  protected:
    // Codecs are started once for the whole suite.
    static void SetUpTestSuite() { CodecStartup(); }

    // The theme comes first because ThemeCreateFonts follows it. RegisterClassW runs before every
    // test; its result is ignored, so a failed repeat registration goes unnoticed and the class
    // from the first registration is used.
    void SetUp() override {
        gApp.instance = GetModuleHandleW(nullptr);
        gApp.dpi = 96;
        gApp.scale = 1.0;
        SetTheme(THEME_DARK);
        ThemeCreateFonts();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StandInMainProc;
        wc.hInstance = gApp.instance;
        wc.lpszClassName = L"ManualTestMain";
        RegisterClassW(&wc);
        // The owner is 1200 × 900 at (60, 40). The manual's centring and placement checks are
        // worked from this rectangle.
        gApp.mainWnd = CreateWindowExW(0, L"ManualTestMain", L"Velmora", WS_OVERLAPPEDWINDOW, 60,
                                       40, 1200, 900, nullptr, nullptr, gApp.instance, nullptr);
        ShowWindow(gApp.mainWnd, SW_SHOW);
        SetShift(false);
    }

    void TearDown() override {
        SetShift(false);
        // The manual is destroyed before its owner. The pump then drains messages the destroyed
        // windows left queued, so they cannot reach the next test.
        if (HWND w = State().wnd) DestroyWindow(w);
        DestroyWindow(gApp.mainWnd);
        gApp.mainWnd = nullptr;
        PumpPending();
    }

    static void SetTheme(i32 mode) {
        gApp.themeMode = mode;
        // The palette is loaded before the brushes are created.
        ThemeLoadPalette();
        ThemeCreateBrushes();
    }

    // Opens the manual and lets it paint once, so that it is laid out.
    static HWND OpenLaidOut() {
        ManualOpen();
        HWND w = State().wnd;
        // UpdateWindow paints at once when an update is pending, and that paint lays the manual
        // out. A null window is returned as is, so the caller's ASSERT reports it.
        if (w) UpdateWindow(w);
        return w;
    }

    static i32 ClientHeight(HWND w) {
        RECT rc;
        GetClientRect(w, &rc);
        // The client rectangle's top is 0, so its bottom is the height.
        return rc.bottom;
    }
};

TEST_F(ManualWindowTest, OpensOnceOwnedByTheMainWindowAndComesBackWhenOpenedAgain) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    wchar_t text[64];
    GetClassNameW(w, text, 64);
    EXPECT_STREQ(text, L"VLReadme");
    GetWindowTextW(w, text, 64);
    EXPECT_STREQ(text, L"Velmora Manual");
    EXPECT_EQ(GetWindow(w, GW_OWNER), gApp.mainWnd);
    EXPECT_TRUE(IsWindowVisible(w));

    RECT work, rc, main;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(w, &rc);
    GetWindowRect(gApp.mainWnd, &main);
    // The size is 1040 × 740, cut to the work area. With the owner at (60, 40) and 1200 × 900,
    // centring gives x = 60 + 160 / 2 = 140 and y = 40 + 160 / 2 = 120, unless the work area's top
    // left is further in.
    i32 width = 1040 < work.right - work.left ? 1040 : work.right - work.left;
    i32 height = 740 < work.bottom - work.top ? 740 : work.bottom - work.top;
    EXPECT_EQ(rc.right - rc.left, width);
    EXPECT_EQ(rc.bottom - rc.top, height);
    i32 x = main.left + (main.right - main.left - width) / 2;
    i32 y = main.top + (main.bottom - main.top - height) / 2;
    EXPECT_EQ(rc.left, x < work.left ? work.left : x);
    EXPECT_EQ(rc.top, y < work.top ? work.top : y);

    HWND find = State().find;
    ASSERT_NE(find, nullptr);
    GetClassNameW(find, text, 64);
    EXPECT_EQ(_wcsicmp(text, L"Edit"), 0);
    EXPECT_EQ(GetDlgCtrlID(find), MANUAL_FIND_ID);
    EXPECT_EQ(SendMessageW(find, EM_GETLIMITTEXT, 0, 0), 100);
    wchar_t cue[32] = {};
    EXPECT_TRUE(SendMessageW(find, EM_GETCUEBANNER, (WPARAM)cue, 32));
    EXPECT_STREQ(cue, L"Find (Ctrl+F)");
    RECT box;
    GetWindowRect(find, &box);
    MapWindowPoints(nullptr, w, (POINT *)&box, 2);
    // The box sits 18 px in from the left and top, and is the 230-px sidebar less 18 px on each
    // side.
    EXPECT_EQ(box.left, 18);
    EXPECT_EQ(box.top, 18);
    EXPECT_EQ(box.right - box.left, 230 - 36);
    EXPECT_EQ(box.bottom - box.top, 20);

    MINMAXINFO mmi = {};
    SendMessageW(w, WM_GETMINMAXINFO, 0, (LPARAM)&mmi);
    EXPECT_EQ(mmi.ptMinTrackSize.x, 560);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 320);

    // Minimising first shows that a second ManualOpen restores the existing window rather than
    // creating another.
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(w));
    ManualOpen();
    EXPECT_EQ(State().wnd, w) << "the same window, not a second one";
    EXPECT_FALSE(IsIconic(w)) << "restored";
}

// How often a word occurs in the manual's source, ignoring case: the laid-out text holds the
// same words, each whole within one run.
i32 CountInSource(const wchar_t *word) {
    i32 length = 0;
    const wchar_t *text = ManualSourceText(&length);
    std::wstring lower(text, length);
    for (wchar_t &c : lower) c = (wchar_t)towlower(c);
    i32 n = 0;
    // Counts non-overlapping occurrences, since each search resumes just past the previous match.
    // Only the source is lowered, so word must already be lowercase.
    for (size_t at = lower.find(word); at != std::wstring::npos; at = lower.find(word, at + wcslen(word)))
        n++;
    return n;
}

// With the main window near the bottom right of the screen the manual still opens wholly on
// the work area.
TEST_F(ManualWindowTest, OpensInsideTheWorkAreaWhereverTheMainWindowIs) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const i32 ww = work.right - work.left, wh = work.bottom - work.top;
    // One place hangs off the work area's bottom right and the other off its top left, each by
    // more than the manual's size.
    const POINT places[] = {{work.right - 300, work.bottom - 200}, {work.left - 900, work.top - 700}};
    for (const POINT &at : places) {
        // Any manual still open is destroyed, so ManualOpen creates a new window and places it for
        // the moved owner.
        if (HWND w = State().wnd) DestroyWindow(w);
        SetWindowPos(gApp.mainWnd, nullptr, at.x, at.y, 1200, 900, SWP_NOZORDER | SWP_NOACTIVATE);
        ManualOpen();
        HWND w = State().wnd;
        ASSERT_NE(w, nullptr);
        RECT rc;
        GetWindowRect(w, &rc);
        EXPECT_EQ(rc.right - rc.left, std::min<i32>(1040, ww));
        EXPECT_EQ(rc.bottom - rc.top, std::min<i32>(740, wh));
        EXPECT_GE(rc.left, work.left) << at.x;
        EXPECT_GE(rc.top, work.top) << at.y;
        EXPECT_LE(rc.right, work.right) << at.x;
        EXPECT_LE(rc.bottom, work.bottom) << at.y;
    }
}

TEST_F(ManualWindowTest, FindCountsMatchesAndEnterStepsThroughThemWrappingAround) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    HWND find = State().find;
    // Setting the text is enough to start a search: the count is read with no further message.
    SetWindowTextW(find, L"Layer");
    ManualViewState s = State();
    i32 expected = CountInSource(L"layer");
    ASSERT_GT(expected, 5);
    EXPECT_EQ(s.matchCount, expected);
    EXPECT_EQ(s.currentMatch, 0) << "the first match at or below the top of the view";

    // Each Enter advances one match, so expected − 1 presses from match 0 reach the last one.
    for (i32 i = 1; i < expected; i++) {
        SendMessageW(find, WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_EQ(State().currentMatch, i);
    }
    i32 lastScroll = State().scroll;
    EXPECT_GT(lastScroll, 0) << "the view followed the matches down";
    SendMessageW(find, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(State().currentMatch, 0) << "Enter wraps from the last match to the first";
    EXPECT_LT(State().scroll, lastScroll);

    // Shift+Enter on the first match wraps to the last, Shift+F3 steps back once more, and F3
    // without Shift steps forward again.
    SetShift(true);
    SendMessageW(find, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(State().currentMatch, expected - 1) << "Shift+Enter wraps back to the last";
    SendMessageW(w, WM_KEYDOWN, VK_F3, 0);
    EXPECT_EQ(State().currentMatch, expected - 2) << "Shift+F3 goes back too";
    SetShift(false);
    SendMessageW(w, WM_KEYDOWN, VK_F3, 0);
    EXPECT_EQ(State().currentMatch, expected - 1);

    // The arrow buttons in the sidebar do the same.
    RECT prev, next;
    // Index 0 is the previous-match button and 1 the next. Each click lands 5 px inside the
    // button.
    ManualMatchButtonRect(&prev, 0, 230, 96);
    ManualMatchButtonRect(&next, 1, 230, 96);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(next.left + 5, next.top + 5));
    EXPECT_EQ(State().currentMatch, 0);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(prev.left + 5, prev.top + 5));
    EXPECT_EQ(State().currentMatch, expected - 1);

    i32 before = State().scroll;
    SetWindowTextW(find, L"no such words anywhere");
    EXPECT_EQ(State().matchCount, 0);
    EXPECT_EQ(State().scroll, before) << "a query without matches leaves the view where it is";
}

TEST_F(ManualWindowTest, TypingJumpsToTheFirstMatchAtOrBelowTheView) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    // End scrolls to the bottom, so the first match at or below the view is a late one and its
    // index is above zero.
    SendMessageW(w, WM_KEYDOWN, VK_END, 0);
    i32 bottom = State().scroll;
    ASSERT_GT(bottom, 0);
    // "velmora" occurs early and late: the match chosen is the first one near the view.
    SetWindowTextW(State().find, L"velmora");
    ManualViewState s = State();
    ASSERT_GT(s.matchCount, 2);
    EXPECT_GT(s.currentMatch, 0);
}

TEST_F(ManualWindowTest, EscEmptiesTheFindBoxAndASecondEscClosesAfterTheKeyIsHandled) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    HWND find = State().find;
    SetWindowTextW(find, L"tool");
    ASSERT_GT(State().matchCount, 0);
    // With text in the box, Esc only empties it; the emptied box searches again and finds nothing.
    SendMessageW(find, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(GetWindowTextLengthW(find), 0);
    EXPECT_EQ(State().matchCount, 0) << "emptying the box searched again";
    EXPECT_TRUE(IsWindow(w));

    // With the box empty, Esc closes the manual, but not within the key message. The box still
    // exists when SendMessageW returns, and the window goes only while messages are pumped.
    SendMessageW(find, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindow(find)) << "the find box outlives its own key message";
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); })) << "then the manual closes";
    EXPECT_EQ(State().wnd, nullptr);

    // It opens again afresh.
    w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(State().matchCount, 0);
    EXPECT_EQ(State().scroll, 0);
}

TEST_F(ManualWindowTest, KeysScrollFocusTheFindBoxAndClose) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    i32 h = ClientHeight(w);
    i32 max = State().contentHeight - h;
    // More than two pages of range, so the page steps before End never reach the end. A page is
    // nine tenths of the client height and an arrow 50 px: with h = 700, PgDn gives 630 and Space
    // 1260.
    ASSERT_GT(max, 2 * h);
    struct Step {
        WPARAM key;
        i32 expected;
    } steps[] = {
        {VK_NEXT, h * 9 / 10}, {VK_SPACE, 2 * (h * 9 / 10)}, {VK_PRIOR, h * 9 / 10},
        {VK_DOWN, h * 9 / 10 + 50}, {VK_UP, h * 9 / 10}, {VK_END, max}, {VK_NEXT, max},
        {VK_HOME, 0}, {VK_UP, 0},
    };
    for (const Step &st : steps) {
        SendMessageW(w, WM_KEYDOWN, st.key, 0);
        EXPECT_EQ(State().scroll, st.expected) << "key " << st.key;
    }
    // Page Down typed in the find box scrolls the text too.
    SendMessageW(State().find, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(State().scroll, h * 9 / 10);

    // The wheel: 70 px a notch over the text.
    RECT rc;
    GetWindowRect(w, &rc);
    POINT text = {rc.left + 600, rc.top + 300};
    // −120 is one notch down. The point is in screen coordinates, 600 px into the window and right
    // of the 230-px sidebar, so it is over the text.
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(-120)), MAKELPARAM(text.x, text.y));
    EXPECT_EQ(State().scroll, h * 9 / 10 + 70);

    // Focus is put on the manual first, so moving it to the box is observable. Ctrl is held only
    // for the 'F' message.
    SetForegroundWindow(w);
    SetFocus(w);
    SetControl(true);
    SendMessageW(w, WM_KEYDOWN, 'F', 0);
    SetControl(false);
    EXPECT_EQ(GetFocus(), State().find);

    // Posted rather than sent, so the close happens while PumpUntil runs.
    PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }));
}

TEST_F(ManualWindowTest, ClickingAContentsEntryScrollsItsHeadingNearTheTop) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    RECT rc;
    GetClientRect(w, &rc);
    ManualDisplay d = {};
    // Laid out at the client width with the 230-px sidebar, giving the same heading positions the
    // window uses.
    ManualLayout(&d, rc.right, 230);
    ASSERT_EQ(State().contentsCount, d.contentsCount);
    ASSERT_GT(d.contentsCount, 8);
    i32 row = 5;
    // Rows start at y 114 and are 26 px tall, so 114 + 5 × 26 + 13 is the middle of row 5. The
    // click puts that heading 14 px below the top of the view.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(40, 114 + row * 26 + 13));
    EXPECT_EQ(State().scroll, d.contents[row].y - 14);

    // The last entry lies near the end: the scroll stops at the bottom.
    i32 max = State().contentHeight - rc.bottom;
    // A hundred notches is far more than the list needs, so it stops at its maximum scroll.
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(-120 * 100)), 0);  // screen (0, 0): sidebar
    i32 listScroll = State().contentsScroll;
    EXPECT_EQ(listScroll, ManualContentsScrollMax(d.contentsCount, rc.bottom, 96));
    i32 last = d.contentsCount - 1;
    // The last row's middle after the list scroll; it must still fall inside the client area.
    i32 y = 114 + last * 26 - listScroll + 13;
    ASSERT_LT(y, rc.bottom);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(40, y));
    i32 want = d.contents[last].y - 14;
    // When the text ends before the heading can reach 14 px from the top, the scroll is capped at
    // max.
    EXPECT_EQ(State().scroll, want < max ? want : max);
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(120 * 100)), 0);
    EXPECT_EQ(State().contentsScroll, 0);
    ManualDisplayFree(&d);
}

TEST_F(ManualWindowTest, DraggingTheThumbScrollsInProportion) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    RECT rc;
    GetClientRect(w, &rc);
    i32 content = State().contentHeight;
    i32 pos, len;
    ASSERT_TRUE(ManualScrollThumb(rc.bottom, content, 0, 96, &pos, &len));
    // 7 px from the right edge lies in the scroll strip.
    i32 x = rc.right - 7;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(x, pos + 5));
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, At(x, pos + 5 + 100));
    i32 range = content - rc.bottom;
    // The thumb moves over client − len pixels while the view moves over range. So 100 px of drag
    // scrolls 100 × range / (client − len), computed in 64 bits.
    EXPECT_EQ(State().scroll, (i32)((i64)100 * range / (rc.bottom - len)));
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, At(x, rc.bottom + 500));
    EXPECT_EQ(State().scroll, range) << "clamped at the end";
    SendMessageW(w, WM_LBUTTONUP, 0, At(x, rc.bottom + 500));
    // Without the button down, a move no longer scrolls.
    SendMessageW(w, WM_MOUSEMOVE, 0, At(x, 10));
    EXPECT_EQ(State().scroll, range) << "the drag ended";
    // A click in the strip above the thumb pages up.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, At(x, 2));
    EXPECT_EQ(State().scroll, range - rc.bottom * 9 / 10);
}

TEST_F(ManualWindowTest, ResizingRewrapsTheText) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    i32 wide = State().contentHeight;
    // At 620 px wide the text wraps into more lines, so the content grows taller.
    SetWindowPos(w, nullptr, 0, 0, 620, 600, SWP_NOMOVE | SWP_NOZORDER);
    UpdateWindow(w);
    EXPECT_GT(State().contentHeight, wide);
}

// The pixels the manual shows: sidebar, find frame, text, scroll strip and the highlights, in
// both themes; switching the theme recolours the open window.
TEST_F(ManualWindowTest, PaintsInTheThemeAndRecoloursOnASwitch) {
    HWND w = OpenLaidOut();
    ASSERT_NE(w, nullptr);
    RECT rc;
    GetClientRect(w, &rc);
    // The query gives matches, so the current-match colour appears in the paint.
    SetWindowTextW(State().find, L"velmora");
    for (i32 mode : {THEME_DARK, THEME_LIGHT}) {
        SetTheme(mode);
        // ManualApplyTheme is called after each switch so the open window takes up the new
        // brushes.
        ManualApplyTheme();
        TestDib dib(rc.right, rc.bottom, 0);
        ManualPaint(w, dib.dc, rc.right, rc.bottom);
        const char *theme = mode == THEME_DARK ? "dark" : "light";
        // The mask drops the alpha byte. x 229 is the sidebar's last column; (12, 12) lies on the
        // find frame outside the edit at 18, and (14, 14) lies between the frame and the edit.
        EXPECT_EQ(dib.Rgb(5, rc.bottom - 5), gApp.clrField & 0xFFFFFF) << theme << ": sidebar";
        EXPECT_EQ(dib.Rgb(229, rc.bottom - 5), gApp.clrBorder & 0xFFFFFF) << theme;
        EXPECT_EQ(dib.Rgb(12, 12), gApp.clrBorder & 0xFFFFFF) << theme << ": find frame";
        EXPECT_EQ(dib.Rgb(14, 14), gApp.clrEdit & 0xFFFFFF) << theme << ": inside the frame";
        // The strip is darkened in the dark theme and lightened in the light one.
        u32 strip = (gApp.dark ? LerpArgb(gApp.clrPanel, 0xFF000000u, 40)
                               : LerpArgb(gApp.clrPanel, 0xFFFFFFFFu, 60)) & 0xFFFFFF;
        EXPECT_EQ(dib.Rgb(rc.right - 1, rc.bottom - 1), strip) << theme << ": scroll strip";
        u32 thumb = LerpArgb(gApp.clrPanel, gApp.clrTextDim, 120) & 0xFFFFFF;
        i32 pos, len;
        ASSERT_TRUE(ManualScrollThumb(rc.bottom, State().contentHeight, State().scroll, 96, &pos, &len));
        EXPECT_EQ(dib.Rgb(rc.right - 7, pos + len / 2), thumb) << theme << ": thumb";

        u32 current = LerpArgb(gApp.clrPanel, 0xFFE6A21Eu, 200) & 0xFFFFFF;
        u32 panel = gApp.clrPanel & 0xFFFFFF;
        i32 currentPixels = 0, textPixels = 0;
        // Scans from x 260 to 20 px short of the right edge, which keeps the sidebar and the
        // scroll strip out of the counts.
        for (i32 y = 0; y < rc.bottom; y++)
            for (i32 x = 260; x < rc.right - 20; x++) {
                u32 p = dib.Rgb(x, y);
                if (p == current) currentPixels++;
                if (p != panel) textPixels++;
            }
        EXPECT_GT(currentPixels, 20) << theme << ": the current match is marked";
        EXPECT_GT(textPixels, 2000) << theme << ": the manual's text is drawn";
    }
}

// ---- In the program --------------------------------------------------------------------------

class ManualInProgramTest : public GuiTest {};

TEST_F(ManualInProgramTest, HelpManualOpensItOverTheMainWindowWhereItFollowsTheThemeAndKeys) {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\nTheme=2\r\n";
    GuiStartApp(start);
    EXPECT_FALSE(GuiMenuGrayed(CmdManual)) << "available with nothing open";
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    // Select All gives Undo a known label, so a Ctrl+Z that wrongly reached the document would
    // change the menu text.
    GuiCommand(CmdSelectAll);
    ASSERT_EQ(GuiMenuText(CmdUndo), L"&Undo Select All\tCtrl+Z");

    GuiCommand(CmdManual);
    ManualViewState s;
    ASSERT_TRUE(ManualGetState(&s));
    EXPECT_EQ(GetWindow(s.wnd, GW_OWNER), gApp.mainWnd);
    // The second command must bring back the same window instead of creating another.
    GuiCommand(CmdManual);
    EXPECT_EQ(State().wnd, s.wnd) << "Help > Manual again brings the same window back";

    // The main window's accelerators are not translated for the manual.
    GuiKey('Z', KeyCtrl, s.wnd);
    EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo Select All\tCtrl+Z");
    GuiKey(VK_END, 0, s.wnd);
    EXPECT_GT(State().scroll, 0) << "keys reach the manual through the program's loop";

    // View > Theme recolours the open manual.
    RECT rc;
    GetClientRect(s.wnd, &rc);
    // Light, then dark: after each command the sidebar and the scroll strip are checked in the new
    // colours.
    for (u32 cmd : {CmdThemeLight, CmdThemeDark}) {
        GuiCommand(cmd);
        TestDib dib(rc.right, rc.bottom, 0);
        ManualPaint(s.wnd, dib.dc, rc.right, rc.bottom);
        EXPECT_EQ(dib.Rgb(5, rc.bottom - 5), gApp.clrField & 0xFFFFFF) << cmd;
        EXPECT_EQ(dib.Rgb(rc.right - 1, rc.bottom - 1),
                  (gApp.dark ? LerpArgb(gApp.clrPanel, 0xFF000000u, 40)
                             : LerpArgb(gApp.clrPanel, 0xFFFFFFFFu, 60)) & 0xFFFFFF) << cmd;
    }

    // Esc typed into the empty find box closes the manual; the program goes on.
    GuiKey(VK_ESCAPE, 0, s.find);
    EXPECT_TRUE(GuiPumpUntil([&] { return !IsWindow(s.wnd); }, "the manual to close"));
    EXPECT_TRUE(IsWindow(gApp.mainWnd));
    EXPECT_EQ(State().wnd, nullptr);
}

// ---- Geometry and search without a window --------------------------------------------------

// The manual is placed as the dialogs are: centred on the main window and then moved, where it
// has to be, so that it lies wholly on the work area; a manual larger than the work area keeps
// to its top left.
TEST(ManualGeometry, PlacementStaysOnTheWorkArea) {
    // Worked from the cases: a main window spanning 200 to 1400 centres at 200 + (1200 − 1040) / 2
    // = 280. One spanning 1500 to 3000 centres at 1730, past 1920 − 1040 = 880, so x is pulled
    // back to 880; its y of 780 is likewise pulled back to 1040 − 740 = 300.
    const RECT work = {0, 0, 1920, 1040};
    struct Case {
        RECT main;
        i32 width, height;
        i32 x, y;
    } cases[] = {
        {{200, 100, 1400, 900}, 1040, 740, 280, 130},      // centred
        {{1500, 700, 3000, 1600}, 1040, 740, 880, 300},    // bottom right: pushed back
        {{-1200, -900, 200, 100}, 1040, 740, 0, 0},        // top left
        {{1800, -50, 2300, 300}, 1040, 740, 880, 0},       // top right
        {{100, 100, 900, 700}, 1920, 1040, 0, 0},          // as large as the work area
        {{600, 400, 1400, 1000}, 2000, 1200, 0, 0},        // larger: the top left stays on it
    };
    for (const Case &c : cases) {
        POINT p = DlgPlaceCentred(c.main, work, c.width, c.height);
        EXPECT_EQ(p.x, c.x) << c.main.left << ", " << c.main.top;
        EXPECT_EQ(p.y, c.y) << c.main.left << ", " << c.main.top;
    }
    // A work area that does not start at the origin.
    const RECT second = {1920, 100, 3200, 1124};
    // Centring gives (2680, 830), past the limits 3200 − 1040 = 2160 and 1124 − 740 = 384, so both
    // are pulled back.
    POINT p = DlgPlaceCentred(RECT{2800, 900, 3600, 1500}, second, 1040, 740);
    EXPECT_EQ(p.x, 3200 - 1040);
    EXPECT_EQ(p.y, 1124 - 740);
}

TEST(ManualGeometry, ScrollThumb) {
    struct Case {
        i32 client, content, scroll, dpi;
        bool shown;
        i32 pos, len;
    } cases[] = {
        {500, 400, 0, 96, false, 0, 0},     {500, 500, 0, 96, false, 0, 0},
        {500, 2000, 0, 96, true, 0, 125},   {500, 2000, 1500, 96, true, 375, 125},
        {500, 2000, 750, 96, true, 188, 125},  // 187.5 rounds up
        {500, 100000, 0, 96, true, 0, 30},  {500, 100000, 0, 144, true, 0, 45},
        {300, 1000, 1, 96, true, 0, 90},    {300, 1000, 2, 96, true, 1, 90},
    };
    // The length is client × client / content, for example 500 × 500 / 2000 = 125, with a minimum
    // of 30 px at 96 DPI and 45 at 144. The position is scroll × (client − len) / (content −
    // client), rounded to nearest. For 300 / 1000 the thumb is 90 px on a 210-px track over a
    // range of 700, so scroll 1 gives 0.3 → 0 and scroll 2 gives 0.6 → 1. There is no thumb when
    // the content is no taller than the client.
    for (const Case &c : cases) {
        i32 pos = -1, len = -1;
        ASSERT_EQ(ManualScrollThumb(c.client, c.content, c.scroll, c.dpi, &pos, &len), c.shown)
            << c.client << " " << c.content;
        if (!c.shown) continue;
        EXPECT_EQ(pos, c.pos) << c.content << " " << c.scroll;
        EXPECT_EQ(len, c.len) << c.content << " " << c.scroll;
    }
}

TEST(ManualGeometry, MatchButtonsAndContentsRows) {
    RECT r;
    ManualMatchButtonRect(&r, 0, 230, 96);
    // The buttons are 26 px square and 2 px apart, and the second ends 12 px inside the 230-px
    // sidebar. At 144 DPI everything scales by 1.5: 39 px wide, from 75 to 114, ending 18 px
    // inside 345.
    EXPECT_EQ(r.left, 164);
    EXPECT_EQ(r.right, 190);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.bottom, 76);
    ManualMatchButtonRect(&r, 1, 230, 96);
    EXPECT_EQ(r.left, 192);
    EXPECT_EQ(r.right, 218);
    ManualMatchButtonRect(&r, 1, 345, 144);
    EXPECT_EQ(r.right, 327);
    EXPECT_EQ(r.left, 288);
    EXPECT_EQ(r.top, 75);
    EXPECT_EQ(r.bottom, 114);

    // Rows begin at 114 and are 26 px tall, shifted by the list scroll, so y 114 with a scroll of
    // 3 rows hits row 3. Points above the first row or past the count (row 10 of 10) give -1.
    EXPECT_EQ(ManualContentsRowAt(113, 0, 10, 96), -1);
    EXPECT_EQ(ManualContentsRowAt(114, 0, 10, 96), 0);
    EXPECT_EQ(ManualContentsRowAt(114 + 26, 0, 10, 96), 1);
    EXPECT_EQ(ManualContentsRowAt(114, 26 * 3, 10, 96), 3);
    EXPECT_EQ(ManualContentsRowAt(114 + 26 * 10, 0, 10, 96), -1);
}

TEST(ManualGeometry, TheContentsListNeverScrollsBelowZero) {
    // A short list in a tall window has nothing to scroll.
    EXPECT_EQ(ManualContentsScrollMax(3, 900, 96), 0);
    EXPECT_EQ(ManualContentsScrollMax(0, 100, 96), 14);
    EXPECT_EQ(ManualContentsScrollMax(57, 800, 96), 57 * 26 + 114 - 800);
    EXPECT_EQ(ManualContentsScrollMax(57, 800, 144), 57 * 39 + 171 - 800);
}

TEST(ManualSearch, QueriesAreLowercasedAndTheirBlanksFolded) {
    struct Case {
        const wchar_t *typed, *query;
    } cases[] = {
        {L"Layer", L"layer"},           {L"  two\t \twords  ", L"two words"},
        {L"", L""},                     {L" \t ", L""},
        {L"A  B   C", L"a b c"},
    };
    // Queries are lowercased, runs of spaces and tabs fold to one blank, and leading and trailing
    // blanks are dropped; the return value is the length.
    for (const Case &c : cases) {
        // 126 characters plus the terminator, which caps long typed text at 126.
        wchar_t q[127];
        i32 n = ManualBuildQuery(c.typed, q);
        EXPECT_STREQ(q, c.query);
        EXPECT_EQ(n, (i32)wcslen(c.query));
    }
    std::wstring longText(200, L'x');
    wchar_t q[127];
    EXPECT_EQ(ManualBuildQuery(longText.c_str(), q), 126);
}

i32 Advance(ManualMeasure *, i32, const wchar_t *, i32 length) { return 7 * length; }

// A display list of the given text laid out with fixed advances.
void LayOut(ManualDisplay *d, const std::wstring &text) {
    ManualMeasure m = {};
    m.textWidth = Advance;
    for (i32 &h : m.height) h = 16;
    // Every font is 7 px per character and 16 px tall, and the 2000-px width keeps these short
    // texts from wrapping.
    ManualLayoutText(d, text.c_str(), (i32)text.size(), 2000, 230, 96, &m);
}

TEST(ManualSearch, FindsWordsAcrossRunsWithHighlightsOnEachPiece) {
    ManualDisplay d = {};
    LayOut(&d, L"The Layers panel\n\nlayers");
    ManualSearchData s = {};
    // The index lowercases each run's text and follows it with one blank, so words of separate
    // runs and paragraphs are joined by single blanks.
    ManualSearchBuildIndex(&s, &d);
    EXPECT_STREQ(s.index, L"the layers panel layers ");

    // The query folds to "layers panel", which spans runs 1 and 2. Each run gets its own
    // highlight: characters 0 to 6 of "Layers" and 0 to 5 of "panel". matchY is the run's y.
    ManualSearchRun(&s, &d, L"LAYERS  Panel");
    ASSERT_EQ(s.matchCount, 1);
    EXPECT_EQ(s.matchY[0], 20);
    ASSERT_EQ(s.highlightCount, 2);
    EXPECT_EQ(s.highlights[0].run, 1);
    EXPECT_EQ(s.highlights[0].first, 0);
    EXPECT_EQ(s.highlights[0].end, 6);
    EXPECT_EQ(s.highlights[1].run, 2);
    EXPECT_EQ(s.highlights[1].end, 5);

    // "s p" starts on the last letter of "layers" (5 to 6) and ends on the first letter of "panel"
    // (0 to 1); the blank between them exists only in the index.
    ManualSearchRun(&s, &d, L"s p");
    ASSERT_EQ(s.matchCount, 1);
    ASSERT_EQ(s.highlightCount, 2);
    EXPECT_EQ(s.highlights[0].first, 5);
    EXPECT_EQ(s.highlights[1].first, 0);
    EXPECT_EQ(s.highlights[1].end, 1);

    ManualSearchRun(&s, &d, L"layers");
    ASSERT_EQ(s.matchCount, 2);
    // The second paragraph starts at 20 + 28 = 48.
    EXPECT_EQ(s.matchY[1], 48) << "the second paragraph";
    ManualSearchRun(&s, &d, L"   ");
    EXPECT_EQ(s.matchCount, 0) << "an empty query finds nothing";
    ManualSearchFree(&s);
    ManualDisplayFree(&d);
}

TEST(ManualSearch, MatchesDoNotOverlapAndStopAtThreeThousand) {
    ManualDisplay d = {};
    LayOut(&d, L"aaaaa");
    ManualSearchData s = {};
    ManualSearchBuildIndex(&s, &d);
    // Matches do not overlap: in "aaaaa", "aa" is found at 0 and 2, not at 1 or 3.
    ManualSearchRun(&s, &d, L"aa");
    EXPECT_EQ(s.matchCount, 2);

    std::wstring many;
    // The 4000 occurrences of "ab" exceed the cap. Each match lies within one run, so the
    // highlight count equals the match count.
    for (int i = 0; i < 4000; i++) many += L"ab ";
    LayOut(&d, many);
    ManualSearchBuildIndex(&s, &d);
    ManualSearchRun(&s, &d, L"ab");
    EXPECT_EQ(s.matchCount, MANUAL_MAX_MATCHES);
    EXPECT_EQ(s.highlightCount, MANUAL_MAX_MATCHES);
    ManualSearchFree(&s);
    ManualDisplayFree(&d);
}

}  // namespace
