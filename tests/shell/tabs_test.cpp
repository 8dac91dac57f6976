// Tabs and menu state: adding, activating and closing tabs, the Tabs menu, untitled numbers,
// the theme switch, and what the screen shows when a switch ends.
#include "shell/tabs.h"

#include <algorithm>
#include <map>
#include <string>

#include "canvas/tools.h"
#include "files/browse.h"
#include "shell/colorpanel.h"
#include "shell/layers_panel.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/tabstrip.h"
#include "shell/theme.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"

namespace {

class TabsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

std::vector<std::wstring> TabsMenuTexts() {
    std::vector<std::wstring> texts;
    for (i32 i = 0; i < GetMenuItemCount(gMenus.tabs); i++) {
        wchar_t text[256] = {};
        GetMenuStringW(gMenus.tabs, i, text, 256, MF_BYPOSITION);
        UINT state = GetMenuState(gMenus.tabs, i, MF_BYPOSITION);
        std::wstring t = (state & MF_SEPARATOR) ? L"-" : text;
        if (state & MF_CHECKED) t += L" [x]";
        texts.push_back(t);
    }
    return texts;
}

TEST_F(TabsTest, ClosingTheOnlyDocumentOpensBrowseEvenWhenStartBrowseIsOff) {
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    GuiCommand(CmdClose);
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_TRUE(gApp.browseOpen);
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Browse \u2014 Velmora");
    // Close on the Browse tab leaves the empty window.
    GuiCommand(CmdClose);
    EXPECT_FALSE(gApp.browseOpen);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Velmora");
    EXPECT_FALSE(IsCommandEnabled(CmdClose));
}

TEST_F(TabsTest, ClosingATabBeforeTheActiveOneKeepsTheSameDocumentActive) {
    Document *docs[5];
    for (Document *&d : docs) d = GuiNewDocument(10, 10, 0xFFFFFFFF);
    TabActivate(3);
    TabCloseDocument(1);
    EXPECT_EQ(gApp.docCount, 4);
    EXPECT_EQ(gApp.activeTab, 2);
    EXPECT_EQ(MainActiveDocument(), docs[3]);
    // Closing the active last tab activates the new last one.
    TabActivate(3);
    TabCloseDocument(3);
    EXPECT_EQ(gApp.activeTab, 2);
    EXPECT_EQ(MainActiveDocument(), docs[3]);
    // Out of range: nothing.
    TabCloseDocument(7);
    TabCloseDocument(-1);
    EXPECT_EQ(gApp.docCount, 3);
}

TEST_F(TabsTest, CloseAllStopsAtACancelledPromptAndKeepsTheTabsBeforeIt) {
    TabShowBrowse();
    Document *docs[5];
    for (Document *&d : docs) d = GuiNewDocument(10, 10, 0xFFFFFFFF);
    docs[2]->modified = 1;
    GuiExpectMessageBox(L"\"Untitled-3\"", IDCANCEL);
    TabCloseAll();
    ASSERT_EQ(gApp.docCount, 3);
    EXPECT_EQ(gApp.docs[0], docs[0]);
    EXPECT_EQ(gApp.docs[2], docs[2]);
    EXPECT_TRUE(gApp.browseOpen);
    // Answered No the second time: everything goes, the Browse tab last, the window is empty.
    GuiExpectMessageBox(L"\"Untitled-3\"", IDNO);
    TabCloseAll();
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_FALSE(gApp.browseOpen);
    EXPECT_EQ(gApp.activeTab, -1);
}

// A Layer Resize runs on the active tab while another, modified tab is closed from the tab
// strip: whatever the answer to that tab's save prompt, the transform goes on. Closing the tab
// that owns it ends it.
TEST_F(TabsTest, ClosingAnotherTabLeavesARunningTransformAlone) {
    struct Case {
        int answer;     // to the other tab's save prompt
        i32 docsAfter;
    } cases[] = {{IDCANCEL, 2}, {IDNO, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        Document *other = GuiNewDocument(10, 10, 0xFFFFFFFF);
        Document *doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
        Layer *l = LayerCreate(40, 30, L"Dot");
        l->pixels[5 * 40 + 5] = 0xFF000000u;
        DocInsertLayer(doc, l, -1);
        doc->modified = 0;
        other->modified = 1;
        GuiCommand((u32)CmdToolFirst + (u32)ToolIdLayerResize);
        ASSERT_TRUE(XformIsActive());
        ASSERT_EQ(gXform.document, doc);
        GuiExpectMessageBox(L"\"Untitled-", c.answer);
        TabCloseDocument(0);
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_EQ(gApp.docCount, c.docsAfter);
        EXPECT_TRUE(XformIsActive());
        EXPECT_EQ(MainActiveDocument(), doc);
        // Closing its own tab ends it.
        TabCloseDocument(gApp.activeTab);
        EXPECT_FALSE(XformIsActive());
        for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
        TabCloseAll();
    }
}

TEST_F(TabsTest, TabsMenuListsBrowseFirstEscapesAmpersandsAndOffersMoreAfterNine) {
    TabShowBrowse();
    Document *a = GuiNewDocument(10, 10, 0xFFFFFFFF);
    CopyWide(a->title, 96, L"Salt & Pepper");
    a->modified = 1;
    MainRefreshMenus();
    std::vector<std::wstring> texts = TabsMenuTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], L"&1  Browse");
    EXPECT_EQ(texts[1], L"&2  Salt && Pepper * [x]");
    for (i32 i = 0; i < 8; i++) GuiNewDocument(10, 10, 0xFFFFFFFF);
    texts = TabsMenuTexts();
    ASSERT_EQ(texts.size(), 11u);  // Browse, eight documents, a separator, More
    EXPECT_EQ(texts[8], L"&9  Untitled-8");
    EXPECT_EQ(texts[9], L"-");
    EXPECT_EQ(texts[10], L"&More\u2026");
    // Entry 1900 is the Browse tab, which then carries the check mark.
    GuiCommand(1900);
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(TabsMenuTexts()[0], L"&1  Browse [x]");
    GuiCommand(1901);
    EXPECT_EQ(gApp.activeTab, 0);
}

TEST_F(TabsTest, TheTabsBarItemAndTheBlurSubmenuFollowTheOpenTabs) {
    auto tabsGrey = [] { return (GetMenuState(gApp.menuBar, gMenus.tabsPosition, MF_BYPOSITION) & MF_GRAYED) != 0; };
    auto blurGrey = [] { return (GetMenuState(gMenus.effects, 0, MF_BYPOSITION) & MF_GRAYED) != 0; };
    EXPECT_TRUE(tabsGrey());
    EXPECT_TRUE(blurGrey());
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    EXPECT_FALSE(tabsGrey());
    EXPECT_FALSE(blurGrey());
    // Closing the only document shows the Browse tab: a tab is still open, no document is.
    GuiCommand(CmdClose);
    EXPECT_FALSE(tabsGrey());
    EXPECT_TRUE(blurGrey());
}

TEST_F(TabsTest, UntitledNumbersAreNeverReused) {
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    GuiCommand(CmdClose);
    Document *second = GuiNewDocument(10, 10, 0xFFFFFFFF);
    EXPECT_STREQ(second->title, L"Untitled-2");
    // A document made without a number (as a reader makes one) gets the next.
    Document *third = DocFromPixels(2, 2, (u32 *)XCalloc(4, 4), 72);
    TabAddDocument(third);
    EXPECT_STREQ(third->title, L"Untitled-3");
    EXPECT_EQ(third->fitMode, 1);
    TabAddDocument(nullptr);
    EXPECT_EQ(gApp.docCount, 2);
}

TEST_F(TabsTest, AddingADocumentRestoresAMinimisedWindow) {
    ShowWindow(gApp.mainWnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(gApp.mainWnd));
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    EXPECT_FALSE(IsIconic(gApp.mainWnd));
}

TEST_F(TabsTest, TheArrayGrowsPastItsFirstEightEntries) {
    for (i32 i = 0; i < 17; i++) GuiNewDocument(4, 4, 0xFFFFFFFF);
    EXPECT_EQ(gApp.docCount, 17);
    EXPECT_EQ(gApp.docCapacity, 32);
    EXPECT_EQ(gApp.activeTab, 16);
}

TEST_F(TabsTest, ClosingBrowseBehindADocumentKeepsTheDocument) {
    TabShowBrowse();
    Document *doc = GuiNewDocument(10, 10, 0xFFFFFFFF);
    EXPECT_TRUE(gApp.browseOpen);
    TabClose(-1);
    EXPECT_FALSE(gApp.browseOpen);
    EXPECT_EQ(MainActiveDocument(), doc);
    // TabSelect: -1 shows Browse, a document index activates it, others do nothing.
    TabSelect(-1);
    EXPECT_EQ(gApp.activeTab, -1);
    TabSelect(5);
    EXPECT_EQ(gApp.activeTab, -1);
    TabSelect(0);
    EXPECT_EQ(gApp.activeTab, 0);
    // Browse closed while shown: the first document comes back.
    TabShowBrowse();
    TabCloseBrowse();
    EXPECT_EQ(gApp.activeTab, 0);
}

TEST_F(TabsTest, SwitchingTheThemeWritesItAndKeepsFontsAndTabs) {
    Document *doc = GuiNewDocument(10, 10, 0xFFFFFFFF);
    HFONT font = gApp.fontUi;
    GuiCommand(CmdThemeLight);
    EXPECT_EQ(gApp.themeMode, 1);
    EXPECT_EQ(gApp.dark, 0);
    EXPECT_EQ(GuiIniString(L"View", L"Theme"), L"1");
    EXPECT_TRUE(GuiMenuChecked(CmdThemeLight));
    EXPECT_FALSE(GuiMenuChecked(CmdThemeDark));
    EXPECT_EQ(gApp.fontUi, font);
    EXPECT_EQ(MainActiveDocument(), doc);
    u32 light = gApp.clrWindow;
    GuiCommand(CmdThemeDark);
    EXPECT_EQ(gApp.dark, 1);
    EXPECT_NE(gApp.clrWindow, light);
    EXPECT_EQ(GuiIniString(L"View", L"Theme"), L"2");
}

// What an edit box shows and where its text goes: the rectangle the text is laid in, the
// margins and the pixels the box paints.
struct BoxLook {
    RECT format;
    LRESULT margins;
    std::vector<u32> pixels;
};

// Every edit box of the main window in creation order (the panels' boxes come first).
std::vector<HWND> MainWindowEdits() {
    std::vector<HWND> edits;
    EnumChildWindows(
        gApp.mainWnd,
        [](HWND h, LPARAM lp) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(h, cls, 16);
            if (_wcsicmp(cls, L"Edit") == 0) ((std::vector<HWND> *)lp)->push_back(h);
            return TRUE;
        },
        (LPARAM)&edits);
    return edits;
}

std::vector<BoxLook> EditBoxes() {
    std::vector<BoxLook> boxes;
    std::vector<HWND> edits = {GetDlgItem(gApp.colorWnd, ColorPanelHexId), GetDlgItem(gApp.colorWnd, ColorPanelRedId),
                               GetDlgItem(gApp.colorWnd, ColorPanelGreenId), GetDlgItem(gApp.colorWnd, ColorPanelBlueId),
                               GetDlgItem(gApp.layersWnd, LayersPanelOpacityId)};
    for (HWND e : MainWindowEdits())
        if (std::find(edits.begin(), edits.end(), e) == edits.end()) edits.push_back(e);
    for (HWND e : edits) {
        BoxLook b = {};
        if (!e) {
            ADD_FAILURE() << "a panel box is missing";
            continue;
        }
        SendMessageW(e, EM_GETRECT, 0, (LPARAM)&b.format);
        b.margins = SendMessageW(e, EM_GETMARGINS, 0, 0);
        RECT rc;
        GetClientRect(e, &rc);
        TestDib dib(rc.right, rc.bottom, 0xFFFF00FF);
        SendMessageW(e, WM_PRINTCLIENT, (WPARAM)dib.dc, PRF_CLIENT | PRF_ERASEBKGND);
        b.pixels = dib.Pixels();
        boxes.push_back(b);
    }
    return boxes;
}

// Switching the theme leaves the edit boxes of the main window (the panels' boxes first) as a
// fresh start in that theme draws them: a three-digit channel value is not clipped by margins
// that only the switch added.
TEST_F(TabsTest, AfterAThemeSwitchTheEditBoxesLookAsAtAFreshStartInThatTheme) {
    struct Case {
        const char *what;
        i32 startTheme;
        u32 command;  // the switch to the other theme
    };
    const Case cases[] = {{"dark to light", THEME_DARK, CmdThemeLight}, {"light to dark", THEME_LIGHT, CmdThemeDark}};
    auto start = [](i32 theme) {
        GuiStopApp();
        GuiStart s;
        s.ini = L"[View]\r\nStartBrowse=0\r\nTheme=" + std::to_wstring(theme) + L"\r\n";
        GuiStartApp(s);
        GuiNewDocument(40, 30, 0xFFFFFFFF);
        gTool.primary = 0xFFFFFFFF;  // R, G and B all show "255"
        ColorPanelSync();
        GuiPumpPending();
    };
    for (const Case &c : cases) {
        start(c.startTheme == THEME_DARK ? THEME_LIGHT : THEME_DARK);
        std::vector<BoxLook> fresh = EditBoxes();
        start(c.startTheme);
        GuiCommand(c.command);
        GuiPumpPending();
        std::vector<BoxLook> switched = EditBoxes();
        ASSERT_EQ(switched.size(), fresh.size()) << c.what;
        for (size_t i = 0; i < fresh.size(); i++) {
            EXPECT_EQ(switched[i].margins, fresh[i].margins) << c.what << " box " << i;
            EXPECT_TRUE(EqualRect(&switched[i].format, &fresh[i].format)) << c.what << " box " << i;
            EXPECT_TRUE(switched[i].pixels == fresh[i].pixels) << c.what << " box " << i;
        }
        // "255" fits the channel box it is typed into.
        HWND red = GetDlgItem(gApp.colorWnd, ColorPanelRedId);
        HDC dc = GetDC(red);
        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(red, WM_GETFONT, 0, 0));
        SIZE extent = {};
        GetTextExtentPoint32W(dc, L"255", 3, &extent);
        SelectObject(dc, old);
        ReleaseDC(red, dc);
        EXPECT_LE(extent.cx, switched[1].format.right - switched[1].format.left) << c.what;
    }
}

// The fill colour of a window's class brush, or none when the brush is not a live brush.
bool ClassFill(HWND hwnd, COLORREF *color) {
    HBRUSH brush = (HBRUSH)GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND);
    LOGBRUSH lb = {};
    if (GetObjectType(brush) != OBJ_BRUSH || GetObjectW(brush, sizeof lb, &lb) != (int)sizeof lb) return false;
    *color = lb.lbColor;
    return true;
}

// A dialog's body is the panel colour of the theme from its first frame, before any of its own
// painting: its window class carries the theme's panel brush, a live one after any switch, also
// when the theme switches while the dialog is open.
TEST_F(TabsTest, DialogsOpenWithABodyInTheCurrentTheme) {
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    for (u32 command : {0u, (u32)CmdThemeLight, (u32)CmdThemeDark, (u32)CmdThemeLight}) {
        if (command) GuiCommand(command);
        bool opened = false, switched = false;
        COLORREF opening = 0, afterSwitch = 0, panelAfterSwitch = 0;
        GuiExpectDialog(L"VLDlg", L"New Image", [&](HWND dlg) {
            opened = ClassFill(dlg, &opening);
            i32 mode = gApp.themeMode;
            MainSetTheme(mode == THEME_LIGHT ? THEME_DARK : THEME_LIGHT);
            switched = ClassFill(dlg, &afterSwitch);
            panelAfterSwitch = ThemeGdiColor(gApp.clrPanel);
            MainSetTheme(mode);
            GuiPressButton(dlg, IDCANCEL);
        });
        GuiCommand(CmdNew);
        EXPECT_TRUE(opened) << "theme " << gApp.themeMode;
        EXPECT_EQ(opening, ThemeGdiColor(gApp.clrPanel)) << "theme " << gApp.themeMode;
        EXPECT_TRUE(switched) << "theme " << gApp.themeMode;
        EXPECT_EQ(afterSwitch, panelAfterSwitch) << "theme " << gApp.themeMode;
    }
}

TEST_F(TabsTest, ViewTogglesAndTheirCheckMarks) {
    bool smooth = gApp.smooth;
    GuiCommand(CmdSmoothZoom);
    EXPECT_EQ(gApp.smooth, !smooth);
    EXPECT_EQ(GuiMenuChecked(CmdSmoothZoom), !smooth);
    EXPECT_EQ(GuiIniInt(L"View", L"Smooth", -1), smooth ? 0 : 1);
    // The grid flips in memory only; the Settings dialog owns the stored value.
    GuiCommand(CmdPixelGrid);
    EXPECT_EQ(gApp.grid, 1);
    EXPECT_TRUE(GuiMenuChecked(CmdPixelGrid));
    EXPECT_EQ(GuiIniString(L"View", L"Grid"), L"");
}

// How many pixels of a window's client area show the colour (0x00RRGGBB) on the screen now.
i32 ShownPixelsOf(HWND hwnd, u32 rgb) {
    i32 w, h;
    std::vector<u32> px = WindowShownPixels(hwnd, &w, &h);
    return (i32)std::count(px.begin(), px.end(), rgb);
}

// The colour a window shows at a client point now, 0x00RRGGBB.
u32 ShownPixelAt(HWND hwnd, i32 x, i32 y) {
    i32 w, h;
    std::vector<u32> px = WindowShownPixels(hwnd, &w, &h);
    return x >= 0 && y >= 0 && x < w && y < h ? px[(size_t)y * w + x] : 0xFFFFFFFFu;
}

class ShownTogetherTest : public GuiTest {};

const u32 kImageColour = 0xFF00FF;  // a colour nothing else in the window uses

// The toolbar and the tab strip show the background of the palette in force.
void ExpectStripsInThePalette() {
    RECT tb, ts;
    GetClientRect(PanelToolbarWindow(), &tb);
    GetClientRect(gApp.tabsWnd, &ts);
    EXPECT_EQ(ShownPixelAt(PanelToolbarWindow(), tb.right - 3, tb.bottom / 2), gApp.clrPanel & 0xFFFFFF);
    EXPECT_EQ(ShownPixelAt(gApp.tabsWnd, ts.right - 3, 2), gApp.clrTabStrip & 0xFFFFFF);
}

// The Browse tab is shown and nothing of the image is left under it.
void ExpectBrowseWithoutTheImage() {
    ASSERT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(ShownPixelsOf(gApp.browseWnd, kImageColour), 0);
}

void ClickTheBrowseTab() {
    RECT ts;
    GetClientRect(gApp.tabsWnd, &ts);
    GuiMouse(gApp.tabsWnd, WM_LBUTTONDOWN, PanelScale(40), ts.bottom / 2, MK_LBUTTON);
    GuiMouse(gApp.tabsWnd, WM_LBUTTONUP, PanelScale(40), ts.bottom / 2);
}

// A switch of what the window shows is painted whole before control returns to the message
// loop, where posted results (thumbnails) and timers come before paints: after View > Theme the
// toolbar and the tab strip show the new palette, and after switching from an image to the
// Browse tab no pixel of the image is left on the screen under the Browse tab, from the tab
// strip or from the menu.
TEST_F(ShownTogetherTest, ASwitchIsOnTheScreenWhenItsTurnEnds) {
    struct Case {
        const char *what;
        i32 theme;  // at start
        void (*act)();
        void (*check)();
    };
    const Case cases[] = {
        {"theme dark to light", THEME_DARK, [] { GuiCommand(CmdThemeLight); }, ExpectStripsInThePalette},
        {"theme light to dark", THEME_LIGHT, [] { GuiCommand(CmdThemeDark); }, ExpectStripsInThePalette},
        {"Browse from the tab strip", THEME_DARK, ClickTheBrowseTab, ExpectBrowseWithoutTheImage},
        {"Browse from the menu", THEME_DARK, [] { GuiCommand(CmdBrowseFolder); }, ExpectBrowseWithoutTheImage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuiStopApp();
        GuiStart s;
        s.ini = L"[View]\r\nStartBrowse=0\r\nTheme=" + std::to_wstring(c.theme) + L"\r\n";
        GuiStartApp(s);
        // The Browse tab is open behind the image, on an empty folder.
        TabShowBrowse();
        ASSERT_TRUE(BrowseNavigate(GuiScratchPath(L"empty", true).c_str()));
        GuiNewDocument(2400, 1600, 0xFF000000 | kImageColour);
        ASSERT_TRUE(GuiPumpUntil([] { return !GetUpdateRect(gApp.canvasWnd, nullptr, FALSE); }, "canvas painted"));
        ASSERT_GT(ShownPixelsOf(gApp.canvasWnd, kImageColour), 0);
        c.act();
        c.check();
    }
}

// What the window holds each time a window of the Browse tab draws: the number of its pixels
// that show the image (on the canvas or as the Layers panel's thumbnail) or the primary colour
// (the colour panel's swatch).
struct BrowseDrawMoment {
    std::wstring window;  // class and message
    i32 imagePixels;
    i32 primaryPixels;
};

const u32 kPrimaryColour = 0x12EE34;  // the colour panel's primary swatch, used nowhere else

// Every window of the Browse tab, watched: after each paint or background erase it draws, and
// before each control the host colours, the whole client area of the main window is read back
// as it stands, children included, which is what the screen shows whenever the system puts the
// window's drawing on it (under a window manager that is every few tens of milliseconds of a
// long switch, not only at its end).
class BrowseDrawWatch {
  public:
    BrowseDrawWatch() {
        moments_ = &moments;
        Watch(gApp.browseWnd);
        EnumChildWindows(gApp.browseWnd, [](HWND h, LPARAM) -> BOOL { Watch(h); return TRUE; }, 0);
    }
    ~BrowseDrawWatch() {
        for (auto &[hwnd, proc] : Procs())
            if (IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)proc);
        Procs().clear();
        moments_ = nullptr;
    }
    std::vector<BrowseDrawMoment> moments;

  private:
    static std::map<HWND, WNDPROC> &Procs() {
        static std::map<HWND, WNDPROC> procs;
        return procs;
    }
    static void Watch(HWND hwnd) {
        Procs()[hwnd] = (WNDPROC)SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)&Proc);
    }
    static void Record(HWND hwnd, const wchar_t *what) {
        RECT rc;
        GetClientRect(gApp.mainWnd, &rc);
        TestDib dib(rc.right, rc.bottom, 0);
        HDC dc = GetDCEx(gApp.mainWnd, nullptr, DCX_CACHE);  // children not left out
        BitBlt(dib.dc, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
        ReleaseDC(gApp.mainWnd, dc);
        std::vector<u32> px = dib.Pixels();
        BrowseDrawMoment m = {};
        wchar_t cls[64];
        GetClassNameW(hwnd, cls, 64);
        m.window = std::wstring(cls) + L" " + what;
        for (u32 p : px) {
            m.imagePixels += (p & 0xFFFFFF) == kImageColour;
            m.primaryPixels += (p & 0xFFFFFF) == kPrimaryColour;
        }
        moments_->push_back(m);
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        WNDPROC proc = Procs()[hwnd];
        if (moments_ && (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN))
            Record(hwnd, L"colours a control");
        LRESULT r = CallWindowProcW(proc, hwnd, msg, wp, lp);
        if (moments_ && msg == WM_PAINT) Record(hwnd, L"painted");
        if (moments_ && msg == WM_ERASEBKGND) Record(hwnd, L"erased");
        return r;
    }
    static inline std::vector<BrowseDrawMoment> *moments_ = nullptr;
};

// A switch from an image to the Browse tab reaches the screen as one: from the first thing the
// Browse tab draws to the last, nothing of the image, its canvas or its panels is left in the
// window, so the screen never shows the folder tree or the path box beside the old picture,
// whenever the system puts the window's drawing on it. By Ctrl+B, with the Browse tab open
// behind the image or opening for the first time, by a click on its tab, and from the menu.
TEST_F(ShownTogetherTest, NothingOfTheImageIsLeftOnceTheBrowseTabDraws) {
    struct Case {
        const char *what;
        bool browseOpen;  // behind the image before the switch
        void (*act)();
    };
    const Case cases[] = {
        {"Ctrl+B, Browse open behind", true, [] { GuiKey('B', KeyCtrl, gApp.canvasWnd); }},
        {"Ctrl+B, Browse opening", false, [] { GuiKey('B', KeyCtrl, gApp.canvasWnd); }},
        {"a click on its tab", true, ClickTheBrowseTab},
        {"the menu", true, [] { GuiCommand(CmdBrowseFolder); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuiStopApp();
        std::wstring empty = GuiScratchPath(L"empty", true);
        GuiStart s;
        s.ini = L"[View]\r\nStartBrowse=0\r\n[Paths]\r\nLastDir=" + empty + L"\r\n";
        GuiStartApp(s);
        if (c.browseOpen) {
            TabShowBrowse();
            ASSERT_TRUE(BrowseNavigate(empty.c_str()));
        }
        GuiNewDocument(2400, 1600, 0xFF000000 | kImageColour);
        gTool.primary = 0xFF000000 | kPrimaryColour;
        InvalidateRect(gApp.colorWnd, nullptr, FALSE);
        ASSERT_TRUE(GuiPumpUntil(
            [] {
                return !GetUpdateRect(gApp.canvasWnd, nullptr, FALSE) && !GetUpdateRect(gApp.colorWnd, nullptr, FALSE);
            },
            "image and panels painted"));
        ASSERT_GT(ShownPixelsOf(gApp.canvasWnd, kImageColour), 0);
        ASSERT_GT(ShownPixelsOf(gApp.colorWnd, kPrimaryColour), 0);
        ASSERT_GT(ShownPixelsOf(gApp.layersWnd, kImageColour), 0) << "the Layers panel's thumbnail";
        {
            BrowseDrawWatch watch;
            c.act();
            GuiPumpPending();
            ASSERT_EQ(gApp.activeTab, -1);
            EXPECT_FALSE(watch.moments.empty()) << "the Browse tab drew nothing";
            i32 left = 0;
            for (const BrowseDrawMoment &m : watch.moments)
                if (m.imagePixels > 0 || m.primaryPixels > 0) {
                    if (left++ == 0)
                        ADD_FAILURE() << "the first time: " << testing::PrintToString(m.window) << " with "
                                      << m.imagePixels << " pixels of the image and " << m.primaryPixels
                                      << " of the colour panel's primary colour in the window";
                }
            EXPECT_EQ(left, 0) << "of " << watch.moments.size() << " times the Browse tab drew";
        }
        ExpectBrowseWithoutTheImage();
    }
}

// The paints each watched window receives while it is watched, whichever way they come (sent by
// an update, or taken from the queue).
class PaintCounter {
  public:
    explicit PaintCounter(std::vector<HWND> windows) {
        counts_ = &counts;
        for (HWND h : windows) {
            counts[h] = 0;
            Procs()[h] = (WNDPROC)SetWindowLongPtrW(h, GWLP_WNDPROC, (LONG_PTR)&Proc);
        }
    }
    ~PaintCounter() {
        for (auto &[hwnd, proc] : Procs())
            if (IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)proc);
        Procs().clear();
        counts_ = nullptr;
    }
    std::map<HWND, i32> counts;

  private:
    static std::map<HWND, WNDPROC> &Procs() {
        static std::map<HWND, WNDPROC> procs;
        return procs;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (counts_ && msg == WM_PAINT) (*counts_)[hwnd]++;
        return CallWindowProcW(Procs()[hwnd], hwnd, msg, wp, lp);
    }
    static inline std::map<HWND, i32> *counts_ = nullptr;
};

BOOL CALLBACK AnyChildWaitsForPaint(HWND hwnd, LPARAM lp) {
    if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, nullptr, FALSE)) *(bool *)lp = true;
    return TRUE;
}

// Nothing of the main window waits for a paint.
bool MainWindowPainted() {
    bool waits = GetUpdateRect(gApp.mainWnd, nullptr, FALSE) != 0;
    EnumChildWindows(gApp.mainWnd, AnyChildWaitsForPaint, (LPARAM)&waits);
    return !waits;
}

// A click in the middle of the tab strip's tab of a document (-1: the Browse tab).
void ClickTabOf(i32 doc) {
    i32 count = 0;
    const TabSlot *slots = TabStripSlots(&count);
    for (i32 i = 0; i < count; i++)
        if (slots[i].doc == doc) {
            i32 x = (slots[i].tab.x0 + slots[i].tab.x1) / 2, y = (slots[i].tab.y0 + slots[i].tab.y1) / 2;
            GuiMouse(gApp.tabsWnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
            GuiMouse(gApp.tabsWnd, WM_LBUTTONUP, x, y);
            return;
        }
    ADD_FAILURE() << "no tab for document " << doc;
}

// A tab change between two images repaints what shows the document (the canvas, the Layers
// panel, the tab strip), not the whole window: the toolbox, the colour panel and the main
// window's own background look the same for every image and are left alone, by the tab strip,
// Shift+Tab, the Tabs menu and a file opened into a tab of its own from Open Recent. Only
// the Browse tab's coming and going repaints the whole window, so that nothing of the tab that
// goes is left beside the one that comes.
TEST_F(ShownTogetherTest, OnlyTheBrowseTabsComingAndGoingRepaintsTheWholeWindow) {
    struct Case {
        const char *what;
        bool browseShownBefore;
        void (*act)();
        bool whole;  // the whole window is repainted
    };
    const Case cases[] = {
        {"a click on the other image's tab", false, [] { ClickTabOf(0); }, false},
        {"Shift+Tab", false, [] { GuiKey(VK_TAB, KeyShift, gApp.canvasWnd); }, false},
        {"the Tabs menu", false, [] { GuiCommand(1901); }, false},
        {"Open Recent into a new tab", false, [] { GuiCommand(CmdRecentFirst); }, false},
        {"to the Browse tab by Ctrl+B", false, [] { GuiKey('B', KeyCtrl, gApp.canvasWnd); }, true},
        {"from the Browse tab by a click on an image's tab", true, [] { ClickTabOf(1); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuiStopApp();
        std::wstring empty = GuiScratchPath(L"empty", true), picture = GuiScratchPath(L"recent.png");
        CopyTestPicture(picture);
        GuiStart s;
        s.ini = L"[View]\r\nStartBrowse=0\r\n[Paths]\r\nLastDir=" + empty + L"\r\n[Recent]\r\nr0=" + picture + L"\r\n";
        GuiStartApp(s);
        TabShowBrowse();
        ASSERT_TRUE(BrowseNavigate(empty.c_str()));
        GuiNewDocument(600, 400, 0xFF000000 | kImageColour);
        GuiNewDocument(300, 200, 0xFF2040A0);
        if (c.browseShownBefore) TabShowBrowse();
        i32 docsBefore = gApp.docCount, activeBefore = gApp.activeTab;
        ASSERT_TRUE(GuiPumpUntil(MainWindowPainted, "the window painted before the switch"));
        PaintCounter paints({gApp.mainWnd, gApp.toolsWnd, gApp.colorWnd, gApp.canvasWnd});
        c.act();
        ASSERT_TRUE(GuiPumpUntil(
            [&] { return gApp.activeTab != activeBefore || gApp.docCount > docsBefore; },
            "the switch"));
        ASSERT_TRUE(GuiPumpUntil(MainWindowPainted, "the window painted after the switch"));
        if (gApp.activeTab >= 0) {
            EXPECT_GT(paints.counts[gApp.canvasWnd], 0) << "the canvas shows the image";
        }
        for (HWND h : {gApp.mainWnd, gApp.toolsWnd, gApp.colorWnd}) {
            wchar_t cls[64] = {};
            GetClassNameW(h, cls, 64);
            std::string name(cls, cls + wcslen(cls));
            if (c.whole) {
                // The panels the Browse tab hides do not paint.
                if (IsWindowVisible(h)) {
                    EXPECT_GT(paints.counts[h], 0) << name << " not repainted";
                }
            } else {
                EXPECT_EQ(paints.counts[h], 0) << name << " repainted";
            }
        }
        if (gApp.activeTab < 0) ExpectBrowseWithoutTheImage();
    }
}

}  // namespace
