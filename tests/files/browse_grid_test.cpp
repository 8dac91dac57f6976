// The Browse grid: geometry, selection by clicks and keys, hover, tile resizing, scrolling by
// the wheel, and opening tiles as document tabs.
#include "tests/files/browse_fixture.h"

#include <commctrl.h>

#include "engine/document.h"
#include "shell/mainwnd.h"
#include "tests/support/timer_script.h"

using namespace browse_test;

namespace {

// Fixture whose helpers send mouse and key messages straight to the grid window and read the
// result back from gBrowse; MakeFolder20 must run first, because it starts the program on the
// folder every helper acts on.
class BrowseGridTest : public GuiTest {
  protected:
    // The scratch folder set by MakeFolder20, from which tests build expected folder and document
    // paths.
    std::wstring root;

    // Three folders, then twenty small pictures and one larger one.
    void MakeFolder20(const wchar_t *ini = L"") {
        root = GuiScratchPath(L"grid", true);
        for (const wchar_t *f : {L"f1", L"f2", L"f3"}) MakeFolder(Join(root, f));
        // inside.png goes into f1 rather than the root, so the root lists 3 folders + 20 + 1 = 24
        // items, the count the selection test asserts.
        CopyData("codecs/rgba.png", Join(root, L"f1\\inside.png"));
        CopyMany("codecs/small-100x50.jpg", root, L"i", L".jpg", 20);
        // In the default name order the items run f1..f3 at 0–2, i0000..i0019 at 3–22 and
        // z-large.jpg last at 23; the key and open tests rely on the folders coming first.
        CopyData("codecs/large-640x480.jpg", Join(root, L"z-large.jpg"));
        StartOn(root, ini);
    }

    // Midpoint of the item's cell in grid client coordinates, so hits land inside the tile
    // whatever its size.
    POINT Centre(i32 index) {
        Rect r = BrowseGridCellRect(index);
        return POINT{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }

    // The button-down carries MK_LBUTTON plus the modifiers and the button-up only the modifiers,
    // so keys chooses a plain, Shift, Ctrl or Ctrl+Shift click.
    void Click(i32 index, WPARAM keys = 0) {
        POINT p = Centre(index);
        GuiMouse(gBrowse.grid, WM_LBUTTONDOWN, p.x, p.y, keys | MK_LBUTTON);
        GuiMouse(gBrowse.grid, WM_LBUTTONUP, p.x, p.y, keys);
    }

    // A right click; the context menu it opens is read and closed from a thread timer.
    std::vector<std::wstring> RightClick(i32 index) {
        // The timer callback captures nothing, so it reaches the list through this static;
        // clearing it first means a menu that never appeared reads as an empty list.
        static std::vector<std::wstring> items;
        items.clear();
        // Set before the click because the menu keeps the click from returning until it closes;
        // each 50 ms tick looks for the visible popup-menu window, copies its item texts and ends
        // the menu.
        UINT_PTR timer = SetThreadTimer(50, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND popup = FindWindowW(L"#32768", nullptr);
            if (!popup || !IsWindowVisible(popup)) return;
            HMENU menu = (HMENU)SendMessageW(popup, MN_GETHMENU, 0, 0);
            // Cleared again so a second tick before the timer is killed cannot append the items
            // twice.
            items.clear();
            for (i32 i = 0; i < GetMenuItemCount(menu); i++) {
                wchar_t text[64] = {};
                GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
                items.push_back(text);
            }
            EndMenu();
        });
        POINT p = Centre(index);
        GuiMouse(gBrowse.grid, WM_RBUTTONDOWN, p.x, p.y, MK_RBUTTON);
        GuiMouse(gBrowse.grid, WM_RBUTTONUP, p.x, p.y, 0);
        // Killed once the click returns, so no later step of the test meets a stray tick.
        KillThreadTimer(timer);
        return items;
    }

    void Key(u32 vk, u32 mods = 0) { GuiKey(vk, mods, gBrowse.grid); }

    // Indices come out ascending, so comparing with Range or a literal vector checks the exact
    // set.
    std::vector<i32> Selected() {
        std::vector<i32> s;
        for (i32 i = 0; i < gBrowse.count; i++)
            if (gBrowse.items[i].selected) s.push_back(i);
        return s;
    }

    // A point of the tile's fill that neither the picture nor the text covers.
    u32 TileFill(i32 index) {
        Rect r = BrowseGridCellRect(index);
        // 6 px in and 40 px down at 96 dpi, scaled with the dpi (9 and 60 at 144 dpi); GridPixel
        // repaints before it reads.
        return GridPixel(r.x0 + MulDiv(6, gApp.dpi, 96), r.y0 + MulDiv(40, gApp.dpi, 96));
    }
};

// Inclusive at both ends: Range(5, 9) is {5, 6, 7, 8, 9}.
std::vector<i32> Range(i32 a, i32 b) {
    std::vector<i32> v;
    for (i32 i = a; i <= b; i++) v.push_back(i);
    return v;
}

TEST(BrowseGridGeometry, CellsColumnsAndContentFollowTheTileAndDpi) {
    BrowseGridMetrics m = BrowseGridMetricsFor(150, 96);
    EXPECT_EQ(m.margin, 10);
    EXPECT_EQ(m.cellWidth, 168);
    EXPECT_EQ(m.cellHeight, 206);
    // Two margins plus whole cells: 859 px holds 4 cells with 167 px over, 860 holds exactly 5,
    // and a width under one cell still gives 1 column.
    EXPECT_EQ(BrowseGridColumnsFor(20 + 168 * 4 + 167, m), 4);
    EXPECT_EQ(BrowseGridColumnsFor(20 + 168 * 5, m), 5);
    EXPECT_EQ(BrowseGridColumnsFor(50, m), 1);
    // 11 items in 5 columns take 3 rows, plus a margin above and below: 3 * 206 + 20 = 638.
    EXPECT_EQ(BrowseGridContentHeight(11, 5, m), 3 * 206 + 20);
    BrowseGridMetrics hi = BrowseGridMetricsFor(80, 144);
    EXPECT_EQ(hi.cellWidth, 147);
    EXPECT_EQ(hi.cellHeight, 204);
    // The box is the tile scaled by the dpi: 80 * 144 / 96 = 120.
    EXPECT_EQ(hi.box, 120);
}

TEST_F(BrowseGridTest, ClicksSelectRangesAndTogglesAndARightClickKeepsTheSelection) {
    MakeFolder20();
    ASSERT_EQ(gBrowse.count, 24);
    EXPECT_FALSE(IsWindowEnabled(gBrowse.open));
    // Tile 2 (folder f3) is neither selected nor hovered yet, so its fill gives the plain canvas
    // colour the later checks compare with.
    u32 canvas = TileFill(2), selectedFill = LerpArgb(gApp.clrCanvas, gApp.clrAccent, 70);
    EXPECT_EQ(canvas, gApp.clrCanvas);

    Click(5);
    EXPECT_EQ(Selected(), std::vector<i32>{5});
    EXPECT_EQ(gBrowse.focus, 5);
    EXPECT_EQ(GetFocus(), gBrowse.grid);
    EXPECT_TRUE(IsWindowEnabled(gBrowse.open));
    EXPECT_EQ(TileFill(5), selectedFill);
    Click(9, MK_SHIFT);
    EXPECT_EQ(Selected(), Range(5, 9));
    EXPECT_EQ(gBrowse.anchor, 5);
    EXPECT_EQ(gBrowse.focus, 9);

    // Click 2 resets the selection; Ctrl-click 6 adds 6 and makes it the anchor, so Ctrl+Shift on
    // 8 adds 6..8 while keeping 2.
    Click(2);
    Click(6, MK_CONTROL);
    Click(8, MK_CONTROL | MK_SHIFT);
    EXPECT_EQ(Selected(), (std::vector<i32>{2, 6, 7, 8}));
    // A Ctrl-click on a selected item toggles it off, and its tile falls back to the canvas fill.
    Click(7, MK_CONTROL);
    EXPECT_EQ(Selected(), (std::vector<i32>{2, 6, 8}));
    EXPECT_EQ(TileFill(7), canvas);

    // A right click on a selected item only moves the focus and opens the menu for it.
    EXPECT_EQ(RightClick(6), (std::vector<std::wstring>{L"Open", L"Show in Explorer"}));
    EXPECT_EQ(Selected(), (std::vector<i32>{2, 6, 8}));
    EXPECT_EQ(gBrowse.focus, 6);
    // Elsewhere it selects like a left click; a folder's menu only opens it.
    EXPECT_EQ(RightClick(1), std::vector<std::wstring>{L"Open Folder"});
    EXPECT_EQ(Selected(), std::vector<i32>{1});
    // Leaves one item selected, so the empty-space clicks below show whether Ctrl keeps it.
    Click(10);

    // Empty space: with Ctrl nothing changes, without it everything is deselected.
    GuiMouse(gBrowse.grid, WM_LBUTTONDOWN, 3, 3, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(Selected(), std::vector<i32>{10});
    GuiMouse(gBrowse.grid, WM_LBUTTONDOWN, 3, 3, MK_LBUTTON);
    EXPECT_TRUE(Selected().empty());
    // (3, 3) lies in the grid's top-left margin, before the first cell, at any dpi.
    EXPECT_EQ(BrowseGridHitTest(3, 3), -1);
    Rect last = BrowseGridCellRect(gBrowse.count - 1);
    EXPECT_EQ(BrowseGridHitTest(last.x1 + 2, last.y0 + 2), -1) << "past the last item";
}

TEST_F(BrowseGridTest, KeysMoveTheFocusExtendAndToggleTheSelection) {
    MakeFolder20();
    i32 c = BrowseGridColumns(), n = gBrowse.count;
    // At least three columns keep 1 + c .. 3 + c inside one row for the Shift steps.
    ASSERT_GE(c, 3);
    Key(VK_RIGHT);
    EXPECT_EQ(gBrowse.focus, 0) << "without a focus the first item takes it";
    Key(VK_RIGHT);
    Key(VK_DOWN);
    // Right moves the focus from 0 to 1 and Down adds one row of c; a plain move selects only the
    // focused item.
    EXPECT_EQ(gBrowse.focus, 1 + c);
    EXPECT_EQ(Selected(), std::vector<i32>{1 + c});
    Key(VK_RIGHT, KeyShift);
    Key(VK_RIGHT, KeyShift);
    EXPECT_EQ(Selected(), Range(1 + c, 3 + c));
    Key(VK_LEFT, KeyCtrl);
    EXPECT_EQ(gBrowse.focus, 2 + c);
    EXPECT_EQ(Selected(), Range(1 + c, 3 + c)) << "Ctrl moves only the focus";
    // Ctrl+Left left 2 + c focused but selected, so Space toggles it off.
    Key(VK_SPACE);
    EXPECT_EQ(Selected(), (std::vector<i32>{1 + c, 3 + c}));
    Key(VK_UP);
    EXPECT_EQ(gBrowse.focus, 2);
    // From 2, a row up would be 2 - c, below 0, so the focus stops at 0.
    Key(VK_UP);
    EXPECT_EQ(gBrowse.focus, 0) << "clamped to the first item";
    Key(VK_END);
    EXPECT_EQ(gBrowse.focus, n - 1);
    Key(VK_NEXT);
    EXPECT_EQ(gBrowse.focus, n - 1);
    EXPECT_EQ(Selected(), std::vector<i32>{n - 1});
    // The anchor stayed at n - 1 from End, so Shift+Home selects 0..n - 1.
    Key(VK_HOME, KeyShift);
    EXPECT_EQ(Selected(), Range(0, n - 1));

    Key('A', KeyCtrl);
    EXPECT_EQ(Selected(), Range(3, n - 1)) << "every file, no folder";
    EXPECT_EQ(gApp.docCount, 0);

    // Enter on a focused folder with nothing else selected enters it; Backspace comes back up.
    Key(VK_HOME);
    // Cleared in gBrowse directly, so nothing is selected while f1 at 0 keeps the focus, and Enter
    // acts on that folder.
    gBrowse.items[0].selected = 0;
    Key(VK_RETURN);
    EXPECT_EQ(std::wstring(gBrowse.folder), Join(root, L"f1"));
    Key(VK_BACK);
    EXPECT_EQ(std::wstring(gBrowse.folder), root);
    // Alt+Left and Alt+Right step back and forward through the history.
    Key(VK_LEFT, KeyAlt);
    EXPECT_EQ(std::wstring(gBrowse.folder), Join(root, L"f1"));
    Key(VK_RIGHT, KeyAlt);
    EXPECT_EQ(std::wstring(gBrowse.folder), root);
    // F5 lists the folder again: selection cleared, back at the top.
    Key(VK_END);
    // End scrolls the last row into view, so the scroll reset by F5 is observable only while the
    // content is taller than the grid.
    ASSERT_GT(gBrowse.scroll, 0);
    Key(VK_F5);
    EXPECT_EQ(gBrowse.scroll, 0);
    EXPECT_EQ(gBrowse.focus, -1);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(BrowseGridTest, DoubleClickAndEnterOpenTilesAsTabs) {
    MakeFolder20();
    i32 large = ItemIndex(L"z-large.jpg");
    POINT p = Centre(large);
    GuiMouse(gBrowse.grid, WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
    GuiMouse(gBrowse.grid, WM_LBUTTONUP, p.x, p.y, 0);
    // Windows sends down, up, then a double-click message; the sequence mirrors that.
    GuiMouse(gBrowse.grid, WM_LBUTTONDBLCLK, p.x, p.y, MK_LBUTTON);
    ASSERT_EQ(gApp.docCount, 1);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_EQ(std::wstring(gApp.docs[0]->path), Join(root, L"z-large.jpg"));
    EXPECT_EQ(gApp.docs[0]->width, 640);
    EXPECT_FALSE(IsWindowVisible(gBrowse.host));

    // Back on the Browse tab: two selected files open with Enter, in grid order.
    TabShowBrowse();
    Click(4);
    Click(5, MK_SHIFT);
    Key(VK_RETURN);
    // Waits, since the two files from Enter may not open before the key returns.
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 3; }, "two tabs"));
    EXPECT_EQ(std::wstring(gApp.docs[1]->path), std::wstring(gBrowse.items[4].path));
    EXPECT_EQ(std::wstring(gApp.docs[2]->path), std::wstring(gBrowse.items[5].path));
    // The Open button does the same; a file already open just shows its tab.
    TabShowBrowse();
    Click(4);
    // Item 4 is already open as document 1, so Open only activates that tab.
    SendMessageW(gBrowse.open, BM_CLICK, 0, 0);
    EXPECT_EQ(gApp.docCount, 3);
    EXPECT_EQ(gApp.activeTab, 1);
}

// Opening more than 20 selected files asks first, with No the default; 20 open at once.
TEST_F(BrowseGridTest, OpeningMoreThanTwentyFilesAsksFirst) {
    MakeFolder20();
    const i32 first = ItemIndex(L"i0000.jpg");
    Click(first);
    // Items 3..22, the twenty i-files, make exactly the limit that opens without asking.
    Click(first + 19, MK_SHIFT);
    Key(VK_RETURN);
    EXPECT_TRUE(GuiPumpUntil([] { return gApp.docCount == 20; }, "20 tabs")) << "20 files open without a question";
    std::wstring asked;
    i32 defaultButton = 0;
    // Each pass reselects all 21 files; twenty are already open, so a Yes adds only z-large.jpg
    // and a No leaves 20.
    for (int answer : {IDNO, IDYES}) {
        TabShowBrowse();
        Key('A', KeyCtrl);
        ASSERT_EQ(Selected().size(), 21u);
        // Registered before Enter raises the box; the low four style bits give the button's type,
        // so the loop finds which of Yes and No is the default.
        GuiExpectDialog(L"#32770", L"Open 21 images?", [&, answer](HWND box) {
            asked = GuiDialogText(box);
            for (int id : {IDYES, IDNO})
                if ((GetWindowLongW(GetDlgItem(box, id), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) defaultButton = id;
            GuiPressButton(box, answer);
        });
        Key(VK_RETURN);
        // No pending expectation left means the question appeared and was answered.
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_NE(asked.find(L"Velmora"), std::wstring::npos) << testing::PrintToString(asked);
        EXPECT_EQ(defaultButton, IDNO);
        if (answer == IDYES) GuiPumpUntil([] { return gApp.docCount == 21; }, "the 21st tab");
        EXPECT_EQ(gApp.docCount, answer == IDNO ? 20 : 21);
    }
    EXPECT_EQ(std::wstring(gApp.docs[20]->path), Join(root, L"z-large.jpg"));
}

TEST_F(BrowseGridTest, CtrlWheelResizesTilesAndTheCellBitmapsFollow) {
    MakeFolder20(L"Tile=310\r\n");
    i32 large = ItemIndex(L"z-large.jpg");
    // Out of view cells are drawn on demand: bring it in first.
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_TRUE(GuiPumpUntil([&] { return ItemState(large) == 2; }, "thumbnail after the scroll", 20000));
    GridPixel(0, 0);
    EXPECT_EQ(gBrowse.items[large].thumbWidth, 256);
    EXPECT_EQ(gBrowse.items[large].cellBitmapWidth, MinI(256, MulDiv(310, gApp.dpi, 96)));

    POINT p = {40, 40};
    // WM_MOUSEWHEEL carries screen coordinates, hence the conversion; notches * WHEEL_DELTA goes
    // signed into the high word, negative scrolling down.
    auto wheel = [&](i32 notches, WPARAM keys) {
        POINT s = p;
        ClientToScreen(gBrowse.grid, &s);
        SendMessageW(gBrowse.grid, WM_MOUSEWHEEL, MAKEWPARAM(keys, (WORD)(short)(notches * WHEEL_DELTA)),
                     MAKELPARAM(s.x, s.y));
    };
    // One Ctrl notch takes the tile from 310 to 320, saved to the settings and the slider; a
    // second notch cannot go past 320.
    wheel(1, MK_CONTROL);
    EXPECT_EQ(gBrowse.tile, 320);
    EXPECT_EQ(GuiIniInt(L"Browse", L"Tile", 0), 320);
    EXPECT_EQ(SendMessageW(gBrowse.slider, TBM_GETPOS, 0, 0), 320);
    wheel(1, MK_CONTROL);
    EXPECT_EQ(gBrowse.tile, 320);
    // A plain notch scrolls by 80 pixels.
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_TOP, 0);
    RECT rc;
    GetClientRect(gBrowse.grid, &rc);
    // The largest scroll: content height less the grid's client height.
    i32 most = BrowseGridContentHeight(gBrowse.count, BrowseGridColumns(), BrowseGridCurrentMetrics()) - rc.bottom;
    ASSERT_GT(most, 0);
    wheel(-1, 0);
    // One notch down scrolls 80 px scaled by the dpi, clamped to that largest scroll.
    EXPECT_EQ(gBrowse.scroll, MinI(MulDiv(80, gApp.dpi, 96), most));
    wheel(1, 0);
    EXPECT_EQ(gBrowse.scroll, 0);
    wheel(-11, MK_CONTROL);
    EXPECT_EQ(gBrowse.tile, 100);
    EXPECT_EQ(GuiIniInt(L"Browse", L"Tile", 0), 100);
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_TRUE(GuiPumpUntil([&] { return ItemState(large) == 2; }, "thumbnail at the new size", 20000));
    GridPixel(0, 0);
    i32 box = MulDiv(100, gApp.dpi, 96);
    EXPECT_EQ(gBrowse.items[large].cellBitmapWidth, box) << "rebuilt at the new tile size";
    // The 640x480 photo gives a 3:4 bitmap, rounded to nearest: box 100 gives (300 + 2) / 4 = 75,
    // box 150 gives 113.
    EXPECT_EQ(gBrowse.items[large].cellBitmapHeight, (box * 3 + 2) / 4);

}

TEST_F(BrowseGridTest, AHoveredTileIsHighlightedUntilTheMouseLeaves) {
    MakeFolder20();
    POINT p = Centre(4);
    GuiMouse(gBrowse.grid, WM_MOUSEMOVE, p.x, p.y);
    EXPECT_EQ(gBrowse.hover, 4);
    EXPECT_EQ(TileFill(4), gApp.clrHover);
    p = Centre(6);
    GuiMouse(gBrowse.grid, WM_MOUSEMOVE, p.x, p.y);
    EXPECT_EQ(gBrowse.hover, 6);
    // Moving to 6 repaints 4 without the hover colour.
    EXPECT_EQ(TileFill(4), gApp.clrCanvas);
    // Leaving the window clears the hover to -1 and its tile goes back to the canvas fill.
    SendMessageW(gBrowse.grid, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(gBrowse.hover, -1);
    EXPECT_EQ(TileFill(6), gApp.clrCanvas);
}

}  // namespace
