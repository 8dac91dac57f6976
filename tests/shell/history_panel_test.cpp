// The History panel: its rows follow the undo records, a click steps to the state clicked, F9
// switches it off for good.
#include "shell/history_panel.h"

#include "engine/document.h"
#include "engine/undo.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"

namespace {

class HistoryPanelTest : public GuiTest {
  protected:
    void Start(const wchar_t *ini) {
        GuiStart start;
        start.ini = ini;
        GuiStartApp(start);
        SetWindowPos(gApp.mainWnd, nullptr, 0, 0, 1200, 1000, SWP_NOZORDER | SWP_NOMOVE);
    }
    static void Layout() {
        RECT rc;
        GetClientRect(gApp.mainWnd, &rc);
        Rect content;
        PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
        GuiPumpPending();
    }
    // Undo records alternately selecting everything and nothing.
    static void Push(Document *doc, i32 n) {
        for (i32 i = 0; i < n; i++) GuiCommand(doc->selMask ? CmdDeselect : CmdSelectAll);
    }
    // A point on a row of the panel, scrolled as it is now.
    static POINT RowPoint(i32 row) {
        return POINT{PanelScale(60), PanelScale(28) + row * PanelScale(24) - HistoryPanelScroll() + PanelScale(12)};
    }
    static void Click(POINT p) {
        GuiMouse(HistoryPanelGetWindow(), WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        GuiMouse(HistoryPanelGetWindow(), WM_LBUTTONUP, p.x, p.y, 0);
    }
};

TEST_F(HistoryPanelTest, RowsMatchTheUndoLabelsAndClicksStepToTheirState) {
    Start(L"[View]\r\nStartBrowse=0\r\n");
    ASSERT_TRUE(HistoryPanelIsShown());
    Document *doc = GuiNewDocument(30, 20, 0xFFFFFFFF);
    Layout();
    ASSERT_TRUE(IsWindowVisible(HistoryPanelGetWindow()));
    Push(doc, 15);
    ASSERT_EQ(doc->undoCount, 15);
    MainRefreshMenus();
    EXPECT_STREQ(HistoryPanelRowLabel(doc, 0), L"Original");
    for (i32 i = 1; i <= 15; i++) EXPECT_STREQ(HistoryPanelRowLabel(doc, i), doc->undoRecords[i - 1]->label);
    EXPECT_STREQ(HistoryPanelRowLabel(doc, 1), L"Select All");
    EXPECT_STREQ(HistoryPanelRowLabel(doc, 2), L"Deselect");
    // The current row (15) was scrolled into view; clicking row 10 undoes five steps.
    Click(RowPoint(10));
    EXPECT_EQ(doc->undoPosition, 10);
    MainRefreshMenus();
    Click(RowPoint(10));
    EXPECT_EQ(doc->undoPosition, 10);
    Click(RowPoint(15));
    EXPECT_EQ(doc->undoPosition, 15);
    MainRefreshMenus();
    SendMessageW(HistoryPanelGetWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, 1200), 0);
    ASSERT_EQ(HistoryPanelScroll(), 0);
    Click(RowPoint(0));
    EXPECT_EQ(doc->undoPosition, 0);
    EXPECT_EQ(doc->selMask, nullptr);
    EXPECT_EQ(HistoryPanelHitTest(HistoryPanelGetWindow(), doc, PanelScale(60), PanelScale(10)), -1);
    // Older records dropped: the first row says so, the numbering still starts at 0.
    MainRefreshMenus();
    Push(doc, 17);
    ASSERT_GT(doc->droppedRecords, 0);
    EXPECT_STREQ(HistoryPanelRowLabel(doc, 0), L"Earliest kept state");
}

// Wheel messages of any size scroll in proportion: 72 pixels (three rows) per 120 units, the
// part of a pixel left over carried to the next message in the same direction.
TEST(HistoryWheelTest, SmallDeltasAddUp) {
    struct Case {
        std::vector<i32> deltas;
        i32 pixels;  // scrolled up in all (negative: down)
    } cases[] = {
        {{120}, 72},
        {{-120}, -72},
        {{240}, 144},
        {std::vector<i32>(12, 10), 72},
        {std::vector<i32>(12, -10), -72},
        {std::vector<i32>(5, 1), 3},
        {std::vector<i32>(120, 1), 72},
        {{7, 7}, 8},
        {{50, 50, 20}, 72},
        {{7, -7}, 0},      // a turn of the wheel drops what was left over
        {{60, -60}, 0},
        {{1}, 0},
    };
    for (const Case &c : cases) {
        i32 remainder = 0, total = 0;
        for (i32 d : c.deltas) total += HistoryPanelWheelPixels(&remainder, d, 72);
        EXPECT_EQ(total, c.pixels) << testing::PrintToString(c.deltas);
    }
}

// A precision touchpad sends many small deltas: together they scroll the list like a notch.
TEST_F(HistoryPanelTest, SmallWheelDeltasScrollTheList) {
    Start(L"[View]\r\nStartBrowse=0\r\n");
    Document *doc = GuiNewDocument(30, 20, 0xFFFFFFFF);
    Layout();
    Push(doc, 15);
    MainRefreshMenus();
    const i32 bottom = HistoryPanelScroll(), notch = PanelScale(24) * 3;
    ASSERT_GE(bottom, notch) << "the list must be able to scroll";
    for (i32 i = 0; i < 12; i++) SendMessageW(HistoryPanelGetWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, 10), 0);
    EXPECT_EQ(HistoryPanelScroll(), bottom - notch);
    for (i32 i = 0; i < 12; i++) SendMessageW(HistoryPanelGetWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-5), 0);
    EXPECT_EQ(HistoryPanelScroll(), bottom - notch + notch / 2);
}

TEST_F(HistoryPanelTest, F9HidesThePanelForGoodAndGivesItsHeightToTheLayers) {
    Start(L"[View]\r\nStartBrowse=0\r\n");
    GuiNewDocument(30, 20, 0xFFFFFFFF);
    Layout();
    RECT before;
    GetWindowRect(gApp.layersWnd, &before);
    GuiKey(VK_F9, 0, gApp.mainWnd);
    EXPECT_FALSE(HistoryPanelIsShown());
    EXPECT_FALSE(GuiMenuChecked(CmdHistory));
    Layout();
    EXPECT_FALSE(IsWindowVisible(HistoryPanelGetWindow()));
    RECT after;
    GetWindowRect(gApp.layersWnd, &after);
    EXPECT_LT(after.top, before.top);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(GuiIniInt(L"History", L"Panel", -1), 0);
}

TEST_F(HistoryPanelTest, StartsHiddenWhenSwitchedOff) {
    Start(L"[View]\r\nStartBrowse=0\r\n[History]\r\nPanel=0\r\n");
    EXPECT_FALSE(HistoryPanelIsShown());
    EXPECT_FALSE(GuiMenuChecked(CmdHistory));
    GuiNewDocument(30, 20, 0xFFFFFFFF);
    Layout();
    EXPECT_FALSE(IsWindowVisible(HistoryPanelGetWindow()));
    GuiCommand(CmdHistory);
    EXPECT_TRUE(HistoryPanelIsShown());
    EXPECT_TRUE(GuiMenuChecked(CmdHistory));
    Layout();
    EXPECT_TRUE(IsWindowVisible(HistoryPanelGetWindow()));
}

}  // namespace
