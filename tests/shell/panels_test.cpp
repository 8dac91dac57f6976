// The panel framework, the toolbar, the tab strip and the status bar: placement at two DPIs
// with and without the History panel, buttons that run commands and grey, tab clicks, drags
// and closing, and the status read-outs.
#include "shell/panels.h"

#include <commctrl.h>

#include <functional>
#include <iterator>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/tools.h"
#include "canvas/xform.h"
#include "shell/colorpanel.h"
#include "shell/history_panel.h"
#include "shell/layers_panel.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/statusbar.h"
#include "shell/tabs.h"
#include "shell/tabstrip.h"
#include "shell/toolbar.h"
#include "shell/toolbox.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

static bool operator==(const Rect &a, const Rect &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
static void PrintTo(const Rect &r, std::ostream *os) { *os << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")"; }

namespace {

TEST(PanelLayoutTest, PlacesEveryPanelAtBothDpis) {
    struct Case {
        u32 dpi;
        bool history;
        i32 width, height;
        i32 bars[4];  // toolbar, tab strip, options bar, status bar heights
        i32 toolboxW, columnW, colorH, historyH;
    };
    // 96 DPI, 1200 x 900: avail = 900 - 26 - 114 = 760, rest = 478, a third is 159.
    // 144 DPI, 1800 x 1350: avail = 1350 - 39 - 171 = 1140, rest = 717, a third is 239.
    const Case cases[] = {
        {96, true, 1200, 900, {40, 32, 42, 26}, 78, 262, 282, 159},
        {96, false, 1200, 900, {40, 32, 42, 26}, 78, 262, 282, 0},
        {144, true, 1800, 1350, {60, 48, 63, 39}, 117, 393, 423, 239},
        {144, false, 1800, 1350, {60, 48, 63, 39}, 117, 393, 423, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " DPI, history " << c.history);
        PanelPlacement p = PanelLayoutFor(c.width, c.height, c.dpi, true, c.history);
        EXPECT_EQ(p.toolbar, (Rect{0, 0, c.width, c.bars[0]}));
        i32 y = c.bars[0] + c.bars[1];
        EXPECT_EQ(p.tabs, (Rect{0, c.bars[0], c.width, y}));
        EXPECT_EQ(p.options, (Rect{0, y, c.width, y + c.bars[2]}));
        y += c.bars[2];
        i32 bottom = c.height - c.bars[3];
        EXPECT_EQ(p.status, (Rect{0, bottom, c.width, c.height}));
        EXPECT_EQ(p.toolbox, (Rect{0, y, c.toolboxW, bottom}));
        i32 x = c.width - c.columnW;
        EXPECT_EQ(p.color, (Rect{x, y, c.width, y + c.colorH}));
        EXPECT_EQ(p.historyShown, c.historyH > 0);
        if (c.historyH) {
            EXPECT_EQ(p.history, (Rect{x, y + c.colorH, c.width, y + c.colorH + c.historyH}));
        }
        EXPECT_EQ(p.layers, (Rect{x, y + c.colorH + c.historyH, c.width, bottom}));
        EXPECT_EQ(p.content, (Rect{c.toolboxW, y, x, bottom}));
    }
    // Without a document tab only the bars across the window remain.
    PanelPlacement browse = PanelLayoutFor(1000, 700, 96, false, true);
    EXPECT_FALSE(browse.documentShown);
    EXPECT_EQ(browse.content, (Rect{0, 72, 1000, 674}));
    EXPECT_EQ(browse.layers, (Rect{}));
}

bool Overlap(const Rect &a, const Rect &b) {
    return !RectIsEmpty(a) && !RectIsEmpty(b) && MaxI(a.x0, b.x0) < MinI(a.x1, b.x1) && MaxI(a.y0, b.y0) < MinI(a.y1, b.y1);
}

// However small the client area, every panel keeps a size of at least 0, stays inside the
// client area, leaves the status bar alone and overlaps no other panel nor the canvas.
TEST(PanelLayoutTest, SmallClientAreasShrinkPanelsWithoutOverlap) {
    struct Case {
        i32 width, height;
        u32 dpi;
    } cases[] = {
        {1200, 400, 96}, {1200, 400, 144}, {1200, 900, 96}, {1200, 500, 96}, {1200, 280, 96},
        {800, 200, 96},  {300, 120, 96},   {200, 60, 96},   {100, 20, 144},  {1, 1, 96},
        {0, 0, 96},
    };
    for (const Case &c : cases) {
        for (bool document : {true, false}) {
            for (bool history : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.dpi << " DPI, document "
                                                << document << ", history " << history);
                const PanelPlacement p = PanelLayoutFor(c.width, c.height, c.dpi, document, history);
                const Rect shown[] = {p.toolbar, p.tabs, p.options, p.toolbox, p.color, p.history, p.layers, p.content};
                for (const Rect &r : shown) {
                    EXPECT_GE(r.x1, r.x0) << testing::PrintToString(r);
                    EXPECT_GE(r.y1, r.y0) << testing::PrintToString(r);
                    if (RectIsEmpty(r)) continue;
                    EXPECT_GE(r.x0, 0) << testing::PrintToString(r);
                    EXPECT_GE(r.y0, 0) << testing::PrintToString(r);
                    EXPECT_LE(r.x1, c.width) << testing::PrintToString(r);
                    EXPECT_LE(r.y1, p.status.y0) << "below the status bar's top: " << testing::PrintToString(r);
                }
                EXPECT_EQ(p.status.y1, c.height);
                EXPECT_GE(p.status.y0, 0);
                for (size_t i = 0; i < sizeof shown / sizeof shown[0]; i++)
                    for (size_t j = i + 1; j < sizeof shown / sizeof shown[0]; j++)
                        EXPECT_FALSE(Overlap(shown[i], shown[j]))
                            << testing::PrintToString(shown[i]) << " and " << testing::PrintToString(shown[j]);
                EXPECT_EQ(p.historyShown, !RectIsEmpty(p.history));
            }
        }
    }
    // 1200 x 400 at 96 DPI, smaller than the main window gets: 260 pixels are left under the
    // options bar. The History panel is hidden; the colour panel squeezes its field down to its
    // least height, 172, and the Layers panel gets the other 88. The toolbox holds six rows of
    // two buttons in 260 pixels: its fourteen rows go into three blocks side by side.
    const PanelPlacement p = PanelLayoutFor(1200, 400, 96, true, true);
    EXPECT_EQ(p.color, (Rect{938, 114, 1200, 114 + 172}));
    EXPECT_FALSE(p.historyShown);
    EXPECT_EQ(p.layers, (Rect{938, 114 + 172, 1200, 374}));
    EXPECT_EQ(p.toolbox, (Rect{0, 114, 78 + 2 * 74, 374}));
    EXPECT_EQ(p.content, (Rect{78 + 2 * 74, 114, 938, 374}));
}

// The main window's minimum tracking size, 860 x 560 at 96 DPI.
SIZE MinimumWindow(u32 dpi) { return SIZE{MulDiv(860, (int)dpi, 96), MulDiv(560, (int)dpi, 96)}; }

// The client area the main window's minimum tracking size leaves inside the frame, caption and
// menu bar this system draws around it.
SIZE MinimumClient(u32 dpi) {
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_ACCEPTFILES, dpi);
    const SIZE window = MinimumWindow(dpi);
    return SIZE{window.cx - (frame.right - frame.left), window.cy - (frame.bottom - frame.top)};
}

// Calls check with the placement of every client size from the one the minimum tracking size
// leaves up to a large one, at 96 and 144 DPI, with and without the History panel. Windows' own
// frames are taller than Wine's: the heights start no higher than what a frame, caption and menu
// bar of 80 pixels (96 DPI) leave.
void ForEachClientFromTheMinimumUp(const std::function<void(const PanelPlacement &, u32 dpi)> &check) {
    for (u32 dpi : {96u, 144u}) {
        SIZE least = MinimumClient(dpi);
        const i32 lowest = MinI((i32)least.cy, PanelScale(560 - 80, dpi));
        for (i32 width : {(i32)least.cx, PanelScale(1400, dpi)})
            for (i32 height = lowest; height <= PanelScale(1100, dpi); height++)
                for (bool history : {false, true}) {
                    SCOPED_TRACE(testing::Message() << width << " x " << height << " at " << dpi << " DPI, history "
                                                    << history);
                    check(PanelLayoutFor(width, height, dpi, true, history), dpi);
                    if (testing::Test::HasFailure()) return;
                }
    }
}

// However short the main window, every tool's button lies whole inside the toolbox, apart from
// every other; where two columns hold them all they stand as they always have, two to a row.
TEST(PanelLayoutTest, EveryToolStaysInsideTheToolboxFromTheMinimumSizeUp) {
    ForEachClientFromTheMinimumUp([](const PanelPlacement &p, u32 dpi) {
        auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
        const i32 width = p.toolbox.x1 - p.toolbox.x0, height = p.toolbox.y1 - p.toolbox.y0;
        ASSERT_EQ(p.toolbox.x0, 0);
        ASSERT_EQ(p.content.x0, p.toolbox.x1);
        Rect buttons[ToolIdCount];
        for (i32 i = 0; i < ToolIdCount; i++) {
            const Rect r = buttons[i] = ToolboxButtonRect(i, height, dpi);
            ASSERT_EQ(r.x1 - r.x0, s(34)) << i;
            ASSERT_EQ(r.y1 - r.y0, s(34)) << i;
            ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= width - 1 && r.y1 <= height)
                << "tool " << i << " at " << testing::PrintToString(r) << " in a toolbox of " << width << " x "
                << height;
            for (i32 j = 0; j < i; j++) ASSERT_FALSE(Overlap(r, buttons[j])) << i << " and " << j;
        }
        if (height >= s(8 + 13 * 37) + s(34)) {
            ASSERT_EQ(width, s(PanelToolboxWidth));
            for (i32 i = 0; i < ToolIdCount; i++)
                ASSERT_EQ(buttons[i], (Rect{s(5 + i % 2 * 37), s(8 + i / 2 * 37), s(5 + i % 2 * 37) + s(34),
                                            s(8 + i / 2 * 37) + s(34)}))
                    << i;
        }
    });
}

// However short the main window, the Layers panel's list shows a whole row (with the History
// panel shown, the panel keeps its 150 pixels and a list); its buttons lie apart from the blend
// row and the list, inside the panel; and the colour panel above it shows every part whole.
TEST(PanelLayoutTest, TheLayersPanelKeepsARowAndTheColourPanelStaysWholeFromTheMinimumSizeUp) {
    ForEachClientFromTheMinimumUp([](const PanelPlacement &p, u32 dpi) {
        auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
        const i32 lw = p.layers.x1 - p.layers.x0, lh = p.layers.y1 - p.layers.y0;
        const LayersPanelGeometry g = LayersPanelGeometryFor(lw, lh, dpi);
        if (p.historyShown) {
            ASSERT_GE(lh, s(150));
            ASSERT_GT(g.list.y1, g.list.y0);
        } else {
            ASSERT_GE(g.list.y1 - g.list.y0, s(2) + g.rowHeight) << "list " << testing::PrintToString(g.list);
        }
        for (const Rect &above : {g.blend, g.track, g.edit}) ASSERT_LE(above.y1, g.list.y0);
        for (i32 i = 0; i < LayersPanelButtonCount; i++) {
            const Rect &b = g.buttons[i];
            ASSERT_TRUE(b.x0 >= 0 && b.x1 <= lw && b.y0 >= g.list.y1 && b.y1 <= lh)
                << "button " << i << " at " << testing::PrintToString(b) << " in " << lw << " x " << lh;
            for (const Rect &other : {g.blend, g.track, g.edit, g.list}) ASSERT_FALSE(Overlap(b, other)) << i;
            for (i32 j = 0; j < i; j++) ASSERT_FALSE(Overlap(b, g.buttons[j])) << i << " and " << j;
        }

        const i32 cw = p.color.x1 - p.color.x0, ch = p.color.y1 - p.color.y0;
        const ColorPanelGeometry c = ColorPanelGeometryFor(cw, ch, dpi);
        ASSERT_GT(c.field.y1 - c.field.y0, 0);
        ASSERT_EQ(c.hue.y1 - c.hue.y0, c.field.y1 - c.field.y0);
        std::vector<Rect> parts = {c.primary, c.reset, c.field, c.hue, c.hex, c.channels[0], c.channels[1],
                                   c.channels[2]};
        parts.insert(parts.end(), c.swatches, c.swatches + 32);
        for (size_t i = 0; i < parts.size(); i++) {
            ASSERT_TRUE(parts[i].x0 >= 0 && parts[i].y0 >= 0 && parts[i].x1 <= cw && parts[i].y1 <= ch - 1)
                << "part " << i << " at " << testing::PrintToString(parts[i]) << " in " << cw << " x " << ch;
            for (size_t j = 0; j < i; j++) ASSERT_FALSE(Overlap(parts[i], parts[j])) << i << " and " << j;
        }
    });
}

TEST(PanelLayoutTest, HistoryShareOfTheColumn) {
    // rest (what is left under the colour panel) -> History height, 96 DPI.
    const i32 cases[][2] = {{600, 200}, {240, 90}, {200, 0}, {900, 260}, {300, 110}, {209, 0}, {210, 60}};
    for (const auto &c : cases) EXPECT_EQ(PanelHistoryHeight(c[0], true, 96), c[1]) << "rest " << c[0];
    EXPECT_EQ(PanelHistoryHeight(900, false, 96), 0);
    EXPECT_EQ(PanelHistoryHeight(900, true, 144), 300);
    EXPECT_EQ(PanelHistoryHeight(1200, true, 144), 390);
}

TEST(TabStripGeometryTest, TabsNarrowThenScroll) {
    TabStripGeometry nine = TabStripGeometryFor(1000, 32, 9, 96);
    EXPECT_EQ(nine.width, 109);
    EXPECT_FALSE(nine.scrolls);
    EXPECT_EQ(nine.area, (Rect{6, 0, 994, 32}));
    TabStripGeometry twelve = TabStripGeometryFor(1000, 32, 12, 96);
    EXPECT_EQ(twelve.width, 90);
    EXPECT_TRUE(twelve.scrolls);
    EXPECT_EQ(twelve.left, (Rect{4, 4, 26, 32}));
    EXPECT_EQ(twelve.right, (Rect{974, 4, 996, 32}));
    EXPECT_EQ(twelve.area, (Rect{28, 0, 972, 32}));
    EXPECT_EQ(TabStripGeometryFor(1000, 32, 0, 96).width, 210);
    EXPECT_EQ(TabStripGeometryFor(1000, 32, 2, 96).width, 210);
}

class PanelsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        SetWindowPos(gApp.mainWnd, nullptr, 0, 0, 1200, 800, SWP_NOZORDER | SWP_NOMOVE);
    }
    // Places the panels in the main window as its layout does.
    static void Layout() {
        RECT rc;
        GetClientRect(gApp.mainWnd, &rc);
        Rect content;
        PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
    }
    static Rect ClientOf(HWND hwnd) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        return Rect{0, 0, rc.right, rc.bottom};
    }
    static void Click(HWND hwnd, i32 x, i32 y) {
        GuiMouse(hwnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        GuiMouse(hwnd, WM_LBUTTONUP, x, y, 0);
    }
    static i32 SlotOf(u32 command) {
        for (i32 i = 0; i < ToolbarSlotCount; i++)
            if (ToolbarSlots[i].command == command) return i;
        return -1;
    }
};

// Whether the toolbar draws the button of a command in the full text colour (enabled) rather
// than dimmed.
bool ToolbarButtonLooksEnabled(u32 command) {
    Rect slots[ToolbarSlotCount];
    ToolbarLayoutFor(gApp.dpi, slots);
    RECT rc;
    GetClientRect(PanelToolbarWindow(), &rc);
    TestDib dib(rc.right, rc.bottom, 0);
    ToolbarPaint(PanelToolbarWindow(), dib.dc, Rect{0, 0, rc.right, rc.bottom});
    for (i32 i = 0; i < ToolbarSlotCount; i++) {
        if (ToolbarSlots[i].command != command) continue;
        for (i32 y = slots[i].y0; y < slots[i].y1; y++)
            for (i32 x = slots[i].x0; x < slots[i].x1; x++)
                if (dib.Rgb(x, y) == (gApp.clrText & 0xFFFFFF)) return true;
    }
    return false;
}

TEST_F(PanelsTest, LayoutShowsTheDocumentPanelsOnlyWithADocumentTab) {
    Layout();
    EXPECT_TRUE(IsWindowVisible(PanelToolbarWindow()));
    EXPECT_TRUE(IsWindowVisible(gApp.tabsWnd));
    EXPECT_TRUE(IsWindowVisible(gApp.statusWnd));
    RECT tb;
    GetWindowRect(gApp.tabsWnd, &tb);
    EXPECT_EQ(tb.bottom - tb.top, PanelScale(32));
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    Layout();
    RECT rc, status;
    GetClientRect(gApp.mainWnd, &rc);
    GetWindowRect(gApp.statusWnd, &status);
    MapWindowPoints(nullptr, gApp.mainWnd, (POINT *)&status, 2);
    EXPECT_EQ(status.top, rc.bottom - PanelScale(26));
    EXPECT_EQ(status.right, rc.right);
}

// At the main window's smallest, every tool is a click on a button the user can see: the
// button's middle lies in the toolbox window, and clicking it there makes its tool current.
TEST_F(PanelsTest, AtTheSmallestMainWindowEveryToolIsAClickAway) {
    for (u32 dpi : {96u, 144u}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        if (gApp.dpi != dpi) {
            RECT suggested = {0, 0, MulDiv(1000, (int)dpi, 96), MulDiv(700, (int)dpi, 96)};
            SendMessageW(gApp.mainWnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
        }
        Document *doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
        GuiCommand(CmdNewLayer);  // Layer Rotate and Resize need a layer with content
        LayerFill(DocActiveLayer(doc), 0xFFFF0000);
        DocInvalidateAll(doc);
        // The system holds the window at its minimum tracking size.
        SetWindowPos(gApp.mainWnd, nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOMOVE);
        RECT wr;
        GetWindowRect(gApp.mainWnd, &wr);
        ASSERT_EQ(wr.right - wr.left, MinimumWindow(dpi).cx);
        ASSERT_EQ(wr.bottom - wr.top, MinimumWindow(dpi).cy);
        GuiPumpPending();
        Rect box = ClientOf(gApp.toolsWnd);
        for (i32 i = 0; i < ToolIdCount; i++) {
            Rect r = ToolboxButtonRect(i, box.y1, dpi);
            POINT p = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
            POINT inMain = p;
            MapWindowPoints(gApp.toolsWnd, gApp.mainWnd, &inMain, 1);
            ASSERT_EQ(ChildWindowFromPointEx(gApp.mainWnd, inMain, CWP_SKIPINVISIBLE), gApp.toolsWnd)
                << "the button of tool " << ToolboxTable[i].tool << " is out of sight";
            Click(gApp.toolsWnd, p.x, p.y);
            EXPECT_EQ(gTool.tool, ToolboxTable[i].tool);
            if (XformIsActive()) XformCancel();
        }
        doc->modified = 0;
        GuiCommand(CmdClose);
    }
}

// A resize of the main window repaints every panel whose size changed, all of it: nothing a
// panel drew for its old size (a button row, rows of layers) stays where the system would have
// kept it. At the smallest window the Layers panel still has a row to click.
TEST_F(PanelsTest, AResizeRepaintsEveryPanelWhoseSizeChangedWhole) {
    Document *doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
    GuiCommand(CmdNewLayer);
    for (bool history : {false, true}) {
        if (HistoryPanelIsShown() != history) GuiCommand(CmdHistory);
        ASSERT_EQ(HistoryPanelIsShown(), history);
        const struct Step {
            const char *what;
            i32 width, height;  // 96-DPI sizes; 1 x 1 gives the minimum tracking size
        } steps[] = {{"smallest", 1, 1}, {"large", 1400, 1000}, {"smallest again", 1, 1},
                     {"a little larger", 900, 640}, {"large again", 1400, 1000}};
        for (const Step &step : steps) {
            SCOPED_TRACE(testing::Message() << step.what << ", history " << history);
            const HWND panels[] = {PanelToolbarWindow(), gApp.tabsWnd,    gApp.optsWnd,   gApp.toolsWnd,
                                   gApp.colorWnd,        gApp.layersWnd, gApp.statusWnd, HistoryPanelGetWindow()};
            Rect before[std::size(panels)];
            for (size_t i = 0; i < std::size(panels); i++) before[i] = ClientOf(panels[i]);
            RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            SetWindowPos(gApp.mainWnd, nullptr, 0, 0, PanelScale(step.width), PanelScale(step.height),
                         SWP_NOZORDER | SWP_NOMOVE);
            for (size_t i = 0; i < std::size(panels); i++) {
                const Rect now = ClientOf(panels[i]);
                if (!IsWindowVisible(panels[i]) || RectEqual(now, before[i]) || RectIsEmpty(now)) continue;
                HRGN update = CreateRectRgn(0, 0, 0, 0), whole = CreateRectRgn(0, 0, now.x1, now.y1);
                GetUpdateRgn(panels[i], update, FALSE);
                RECT box = {};
                GetRgnBox(update, &box);
                EXPECT_TRUE(EqualRgn(update, whole))
                    << "panel " << i << " of " << now.x1 << " x " << now.y1 << " (was " << before[i].x1 << " x "
                    << before[i].y1 << ") repaints only " << box.left << ", " << box.top << ", " << box.right
                    << ", " << box.bottom;
                DeleteObject(update);
                DeleteObject(whole);
            }
            // The top row of the list can be clicked: it makes the top layer the active one.
            GuiPumpPending();
            LayersPanelGeometry g = LayersPanelGeometryFor(ClientOf(gApp.layersWnd).x1, ClientOf(gApp.layersWnd).y1,
                                                           gApp.dpi);
            Rect row = {};
            ASSERT_EQ(LayersPanelHitTestRow(gApp.layersWnd, g.list.x0 + PanelScale(100), g.list.y0 + PanelScale(20),
                                            &row),
                      0);
            doc->activeLayer = 0;
            Click(gApp.layersWnd, row.x0 + PanelScale(100), (row.y0 + row.y1) / 2);
            EXPECT_EQ(doc->activeLayer, 1);
        }
    }
    doc->modified = 0;
}

TEST_F(PanelsTest, ToolbarButtonsRunTheirCommandsAndGreyWhenRefused) {
    Document *doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
    Layout();
    EXPECT_FALSE(ToolbarButtonLooksEnabled(CmdUndo));
    GuiCommand(CmdSelectAll);
    ASSERT_EQ(doc->undoPosition, 1);
    EXPECT_TRUE(ToolbarButtonLooksEnabled(CmdUndo));
    EXPECT_FALSE(ToolbarButtonLooksEnabled(CmdRedo));

    Rect slots[ToolbarSlotCount];
    ToolbarLayoutFor(gApp.dpi, slots);
    Rect undo = slots[SlotOf(CmdUndo)], redo = slots[SlotOf(CmdRedo)];
    // Pressed on Undo and released elsewhere: nothing runs.
    GuiMouse(PanelToolbarWindow(), WM_LBUTTONDOWN, undo.x0 + 4, undo.y0 + 4, MK_LBUTTON);
    GuiMouse(PanelToolbarWindow(), WM_LBUTTONUP, redo.x0 + 4, redo.y0 + 4, 0);
    EXPECT_EQ(doc->undoPosition, 1);
    Click(PanelToolbarWindow(), undo.x0 + 4, undo.y0 + 4);
    EXPECT_EQ(doc->undoPosition, 0);
    EXPECT_EQ(doc->selMask, nullptr);
    EXPECT_TRUE(ToolbarButtonLooksEnabled(CmdRedo));
    // Undo is refused now: its button does nothing.
    Click(PanelToolbarWindow(), undo.x0 + 4, undo.y0 + 4);
    EXPECT_EQ(doc->undoPosition, 0);
    Click(PanelToolbarWindow(), redo.x0 + 4, redo.y0 + 4);
    EXPECT_EQ(doc->undoPosition, 1);
    EXPECT_EQ(ToolbarHitTest(slots[5].x0, slots[5].y0 + 10), -1);  // a separator
}

// The toolbar's tooltip window: the one of this thread whose tools belong to the toolbar.
HWND ToolbarTooltipWindow() {
    struct Find {
        HWND toolbar, found;
    } f = {PanelToolbarWindow(), nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            Find *f = (Find *)lp;
            wchar_t cls[32] = {};
            GetClassNameW(hwnd, cls, 32);
            TTTOOLINFOW ti = {};
            ti.cbSize = sizeof ti;
            if (_wcsicmp(cls, TOOLTIPS_CLASSW) == 0 && SendMessageW(hwnd, TTM_ENUMTOOLSW, 0, (LPARAM)&ti) &&
                ti.hwnd == f->toolbar)
                f->found = hwnd;
            return !f->found;
        },
        (LPARAM)&f);
    return f.found;
}

// The rectangles of the tools of a tooltip window, in the order they were added.
std::vector<Rect> TooltipRects(HWND tip) {
    std::vector<Rect> rects;
    i32 count = (i32)SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    for (i32 i = 0; i < count; i++) {
        TTTOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        if (SendMessageW(tip, TTM_ENUMTOOLSW, (WPARAM)i, (LPARAM)&ti))
            rects.push_back(Rect{ti.rect.left, ti.rect.top, ti.rect.right, ti.rect.bottom});
    }
    return rects;
}

std::vector<Rect> ToolbarButtonRects(u32 dpi) {
    Rect slots[ToolbarSlotCount];
    ToolbarLayoutFor(dpi, slots);
    std::vector<Rect> rects;
    for (i32 i = 0; i < ToolbarSlotCount; i++)
        if (ToolbarSlots[i].command) rects.push_back(slots[i]);
    return rects;
}

// Counts the tools added to and removed from a tooltip window.
WNDPROC gTipProc;
i32 gTipToolChanges;
LRESULT CALLBACK CountingTipProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == TTM_ADDTOOLW || msg == TTM_DELTOOLW) gTipToolChanges++;
    return CallWindowProcW(gTipProc, hwnd, msg, wp, lp);
}

// The toolbar's tooltips lie over its buttons at the DPI of the moment. Opening and switching
// tabs lays the main window out again but leaves the buttons where they were, and so the
// tooltips; a DPI change moves both.
TEST_F(PanelsTest, ToolbarTooltipsLieOverTheButtonsAndStayThroughTabChanges) {
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    HWND tip = ToolbarTooltipWindow();
    ASSERT_TRUE(tip);
    EXPECT_EQ(TooltipRects(tip), ToolbarButtonRects(gApp.dpi));
    gTipToolChanges = 0;
    gTipProc = (WNDPROC)SetWindowLongPtrW(tip, GWLP_WNDPROC, (LONG_PTR)CountingTipProc);
    GuiNewDocument(50, 20, 0xFF000000);
    TabActivate(0);
    TabActivate(1);
    EXPECT_EQ(gTipToolChanges, 0) << "tab changes placed the toolbar's tooltips again";
    EXPECT_EQ(TooltipRects(tip), ToolbarButtonRects(gApp.dpi));
    const u32 dpi = gApp.dpi == 144 ? 96 : 144;
    RECT suggested = {0, 0, MulDiv(1200, (int)dpi, 96), MulDiv(800, (int)dpi, 96)};
    SendMessageW(gApp.mainWnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
    EXPECT_EQ(TooltipRects(tip), ToolbarButtonRects(dpi));
    SetWindowLongPtrW(tip, GWLP_WNDPROC, (LONG_PTR)gTipProc);
}

TEST_F(PanelsTest, TabClicksActivateDragReorderAndClose) {
    Document *docs[3];
    for (Document *&d : docs) d = GuiNewDocument(20, 20, 0xFFFFFFFF);
    Layout();
    HWND strip = gApp.tabsWnd;
    i32 count = 0;
    GuiMouse(strip, WM_MOUSEMOVE, 1, 1, 0);
    const TabSlot *slots = TabStripSlots(&count);
    ASSERT_EQ(count, 3);
    Rect t0 = slots[0].tab, t2 = slots[2].tab;
    Click(strip, t0.x0 + 20, t0.y0 + 10);
    EXPECT_EQ(MainActiveDocument(), docs[0]);

    // Drag the first tab onto the third: it moves there and stays active.
    GuiMouse(strip, WM_LBUTTONDOWN, t0.x0 + 20, t0.y0 + 10, MK_LBUTTON);
    EXPECT_EQ(TabStripDragIndex(), 0);
    GuiMouse(strip, WM_MOUSEMOVE, t2.x0 + 20, t2.y0 + 10, MK_LBUTTON);
    GuiMouse(strip, WM_LBUTTONUP, t2.x0 + 20, t2.y0 + 10, 0);
    EXPECT_EQ(gApp.docs[0], docs[1]);
    EXPECT_EQ(gApp.docs[1], docs[2]);
    EXPECT_EQ(gApp.docs[2], docs[0]);
    EXPECT_EQ(gApp.activeTab, 2);
    EXPECT_EQ(TabStripDragIndex(), -1);

    // The close box of a modified document asks first; Cancel keeps it.
    docs[1]->modified = 1;
    slots = TabStripSlots(&count);
    Rect close = slots[0].close;
    GuiExpectMessageBox(L"\"Untitled-2\"", IDCANCEL);
    Click(strip, close.x0 + 4, close.y0 + 4);
    EXPECT_EQ(gApp.docCount, 3);
    GuiExpectMessageBox(L"\"Untitled-2\"", IDNO);
    Click(strip, close.x0 + 4, close.y0 + 4);
    ASSERT_EQ(gApp.docCount, 2);
    EXPECT_EQ(gApp.docs[0], docs[2]);
    EXPECT_EQ(MainActiveDocument(), docs[0]);
}

TEST_F(PanelsTest, ATabClosedDuringADragEndsTheDrag) {
    Document *docs[3];
    for (Document *&d : docs) d = GuiNewDocument(20, 20, 0xFFFFFFFF);
    Layout();
    HWND strip = gApp.tabsWnd;
    i32 count = 0;
    GuiMouse(strip, WM_MOUSEMOVE, 1, 1, 0);
    const TabSlot *slots = TabStripSlots(&count);
    Rect t1 = slots[2].tab;
    GuiMouse(strip, WM_LBUTTONDOWN, t1.x0 + 20, t1.y0 + 10, MK_LBUTTON);
    ASSERT_EQ(TabStripDragIndex(), 2);
    // The dragged document goes away under the drag (Ctrl+W while the button is held).
    TabCloseDocument(2);
    ASSERT_EQ(gApp.docCount, 2);
    slots = TabStripSlots(&count);
    GuiMouse(strip, WM_MOUSEMOVE, 1, 1, MK_LBUTTON);
    slots = TabStripSlots(&count);
    Rect t0 = slots[0].tab;
    GuiMouse(strip, WM_MOUSEMOVE, t0.x0 + 20, t0.y0 + 10, MK_LBUTTON);
    GuiMouse(strip, WM_LBUTTONUP, t0.x0 + 20, t0.y0 + 10, 0);
    EXPECT_EQ(gApp.docs[0], docs[0]);
    EXPECT_EQ(gApp.docs[1], docs[1]);
    EXPECT_EQ(TabStripDragIndex(), -1);
}

TEST_F(PanelsTest, MiddleClickOnTheBrowseTabClosesItAndKeepsTheDocument) {
    TabShowBrowse();
    Document *doc = GuiNewDocument(20, 20, 0xFFFFFFFF);
    Layout();
    i32 count = 0;
    GuiMouse(gApp.tabsWnd, WM_MOUSEMOVE, 1, 1, 0);
    const TabSlot *slots = TabStripSlots(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(slots[0].doc, -1);
    GuiMouse(gApp.tabsWnd, WM_MBUTTONDOWN, slots[0].tab.x0 + 30, slots[0].tab.y0 + 8, MK_MBUTTON);
    EXPECT_FALSE(gApp.browseOpen);
    EXPECT_EQ(MainActiveDocument(), doc);
}

TEST_F(PanelsTest, StatusReadOuts) {
    Document *doc = GuiNewDocument(640, 480, 0xFF336699);
    doc->dpi = 96;
    Layout();
    struct Case {
        double zoom;
        i32 colors;
        const wchar_t *zoomText, *image;
    };
    const Case cases[] = {
        {0.3333, 16777216, L"33%", L"640 \u00D7 480 px   96 dpi   24-bit"},
        {0.125, 256, L"13%", L"640 \u00D7 480 px   96 dpi   256 colors"},
        {2, 65536, L"200%", L"640 \u00D7 480 px   96 dpi   16-bit"},
        {1, 32768, L"100%", L"640 \u00D7 480 px   96 dpi   15-bit"},
    };
    for (const Case &c : cases) {
        doc->zoom = c.zoom;
        doc->colorCount = c.colors;
        StatusBarTexts t;
        StatusBarFormat(doc, &t);
        EXPECT_STREQ(t.zoom, c.zoomText);
        EXPECT_STREQ(t.image, c.image);
    }
    doc->colorCount = 16777216;
    gPointerReadout = PointerReadout{0x80FF4020, 1, 10, 20};
    StatusBarTexts t;
    StatusBarFormat(doc, &t);
    EXPECT_STREQ(t.pointer, L"X 20   Y 10     R 255  G 64  B 32  A 128");
    EXPECT_STREQ(t.selection, L"");
    GuiCommand(CmdSelectAll);
    gPointerReadout.inside = 0;
    StatusBarFormat(doc, &t);
    EXPECT_STREQ(t.pointer, L"");
    EXPECT_STREQ(t.selection, L"Selection 640 \u00D7 480");
    gPointerReadout = PointerReadout{};

    // Without a document the message shows, "Ready" when it is empty.
    doc->modified = 0;
    GuiCommand(CmdClose);
    GuiCommand(CmdClose);
    ASSERT_EQ(MainActiveDocument(), nullptr);
    StatusBarSetText(L"12 images");
    EXPECT_STREQ(StatusBarText(), L"12 images");
    Rect client = ClientOf(gApp.statusWnd);
    TestDib dib(client.x1, client.y1, 0);
    StatusBarPaint(gApp.statusWnd, dib.dc, client);
    bool text = false;
    for (i32 y = 0; y < client.y1; y++)
        for (i32 x = 0; x < 200; x++) text |= dib.Rgb(x, y) == (gApp.clrTextDim & 0xFFFFFF);
    EXPECT_TRUE(text);
    StatusBarSetText(nullptr);
    EXPECT_STREQ(StatusBarText(), L"");
}

// The read-out names a pixel of the image it was taken over: whichever way another document
// (or none) becomes the active one, it is gone until the pointer moves over the new image.
TEST_F(PanelsTest, ThePointerReadOutGoesWhenTheActiveDocumentChanges) {
    struct Case {
        const char *what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another tab activated", [] { TabActivate(0); }},
        {"Tab key to the next tab", [] { GuiKey(VK_TAB, 0, gApp.canvasWnd); }},
        {"active tab closed", [] {
             MainActiveDocument()->modified = 0;
             GuiCommand(CmdClose);
         }},
        {"Browse tab shown", [] { TabShowBrowse(); }},
        {"new document", [] { GuiNewDocument(50, 40, 0xFF00FF00); }},
    };
    Layout();
    // The screen's pointer stays off the window: no move of its own refreshes the read-out.
    RECT wr;
    GetWindowRect(gApp.mainWnd, &wr);
    POINT away = {GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2};
    if (PtInRect(&wr, away)) away = POINT{wr.right + 2, wr.bottom + 2};
    SetCursorPos(away.x, away.y);
    for (const Case &c : cases) {
        while (gApp.docCount < 2) GuiNewDocument(800, 600, 0xFF336699);
        TabActivate(gApp.docCount - 1);
        Document *big = GuiNewDocument(4000, 3000, 0xFFFF8000);
        GuiPumpPending();
        // The canvas's read-out of a pixel far outside the other images.
        CanvasSetPointerReadout(3415, 2182, 1);
        ASSERT_TRUE(gPointerReadout.inside) << c.what;
        c.change();
        GuiPumpPending();
        Document *now = MainActiveDocument();
        ASSERT_NE(now, big) << c.what;
        EXPECT_FALSE(gPointerReadout.inside) << c.what << " X " << gPointerReadout.x << " Y " << gPointerReadout.y;
        if (now) {
            StatusBarTexts t;
            StatusBarFormat(now, &t);
            EXPECT_STREQ(t.pointer, L"") << c.what;
        }
        // Leave the large document out of the next case.
        for (i32 i = 0; i < gApp.docCount; i++)
            if (gApp.docs[i] == big) {
                big->modified = 0;
                TabCloseDocument(i);
                break;
            }
    }
}

// Only the read-outs on the left change while the pointer moves or the selection changes: the
// status bar asks for their cell alone to be repainted, and paints with different read-outs
// differ only inside it.
TEST_F(PanelsTest, PointerMovesRepaintOnlyTheReadOutCell) {
    Document *doc = GuiNewDocument(640, 480, 0xFF336699);
    Layout();
    GuiCommand(CmdSelectAll);
    Rect client = ClientOf(gApp.statusWnd);
    auto updateAfter = [&](const std::function<void()> &change) {
        UpdateWindow(gApp.statusWnd);
        change();
        RECT u = {};
        if (!GetUpdateRect(gApp.statusWnd, &u, FALSE)) return Rect{};
        return Rect{u.left, u.top, u.right, u.bottom};
    };
    Rect cell = updateAfter([] { PanelRefresh(RefreshStatusPointer); });
    EXPECT_FALSE(RectIsEmpty(cell));
    EXPECT_EQ(cell.x0, PanelScale(10));
    EXPECT_EQ(cell.x1, PanelScale(10) + PanelScale(560));  // the pointer's field, then the selection's
    EXPECT_LT(cell.x1, StatusBarZoomBox(client.x1, client.y1, gApp.dpi).x0 - PanelScale(280));
    // A pointer move over the canvas asks for the same cell.
    RECT cc;
    GetClientRect(gApp.canvasWnd, &cc);
    EXPECT_EQ(updateAfter([&] { GuiMouse(gApp.canvasWnd, WM_MOUSEMOVE, cc.right / 2, cc.bottom / 2); }), cell);
    // A change of the view fields repaints the whole bar.
    EXPECT_EQ(updateAfter([] { PanelRefresh(RefreshStatusView); }), client);
    EXPECT_EQ(updateAfter([] { PanelRefresh(RefreshStatusPointer | RefreshStatusView); }), client);

    const PointerReadout readouts[] = {
        {0xFFFFFFFF, 1, 479, 639}, {0x00000000, 1, 0, 0}, {0x80FF4020, 1, 123, 4567}, {0, 0, 0, 0}};
    TestDib first(client.x1, client.y1, 0);
    gPointerReadout = readouts[0];
    StatusBarPaint(gApp.statusWnd, first.dc, client);
    for (const PointerReadout &r : readouts) {
        gPointerReadout = r;
        doc->selBounds = r.inside ? Rect{r.x % 100, 0, 640, 480 - r.y % 100} : Rect{1, 2, 3, 4};
        TestDib dib(client.x1, client.y1, 0);
        StatusBarPaint(gApp.statusWnd, dib.dc, client);
        for (i32 y = 0; y < client.y1; y++)
            for (i32 x = 0; x < client.x1; x++)
                if (dib.At(x, y) != first.At(x, y)) {
                    ASSERT_TRUE(x >= cell.x0 && x < cell.x1 && y >= cell.y0 && y < cell.y1)
                        << "changed at (" << x << ", " << y << ") with the read-out at " << r.x << ", " << r.y;
                }
    }
    gPointerReadout = PointerReadout{};
    doc->selBounds = Rect{0, 0, 640, 480};
    doc->modified = 0;
}

// A panel paints through a buffer it keeps from one paint to the next: the same memory device
// context and bitmap, with the state of the previous paint undone and the drawing clipped to
// the area to repaint; a new size gets a new bitmap, and both are deleted with the window.
struct SeenPaint {
    HDC dc;
    HBITMAP bitmap;
    Rect client;
    RECT clip;
    COLORREF textAtStart;
};
static SeenPaint gSeen;

static void RecordPaint(HWND, HDC dc, Rect client) {
    gSeen.dc = dc;
    gSeen.bitmap = (HBITMAP)GetCurrentObject(dc, OBJ_BITMAP);
    gSeen.client = client;
    GetClipBox(dc, &gSeen.clip);
    gSeen.textAtStart = GetTextColor(dc);
    SetTextColor(dc, RGB(1, 2, 3));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    IntersectClipRect(dc, 0, 0, 1, 1);
}

static LRESULT CALLBACK BufferedPanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) return PanelPaintBuffered(hwnd, RecordPaint);
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static SIZE BitmapSize(HBITMAP b) {
    BITMAP bm = {};
    GetObjectW(b, sizeof bm, &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
}

TEST_F(PanelsTest, PaintBufferIsKeptUntilTheSizeChanges) {
    PanelRegisterClass(L"VLTestBuffered", BufferedPanelProc, 0);
    HWND hwnd = CreateWindowExW(0, L"VLTestBuffered", L"", WS_CHILD | WS_VISIBLE, 0, 0, 120, 30, gApp.mainWnd,
                                nullptr, gApp.instance, nullptr);
    ASSERT_TRUE(hwnd);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    auto paint = [&](const RECT *area) {
        gSeen = SeenPaint{};
        InvalidateRect(hwnd, area, FALSE);
        UpdateWindow(hwnd);
        return gSeen;
    };
    SeenPaint a = paint(nullptr);
    ASSERT_TRUE(a.dc);
    EXPECT_EQ(GetObjectType(a.bitmap), (DWORD)OBJ_BITMAP) << "the buffer outlives the paint";
    EXPECT_EQ(BitmapSize(a.bitmap).cx, 120);
    EXPECT_EQ(BitmapSize(a.bitmap).cy, 30);
    EXPECT_EQ(a.clip.right - a.clip.left, 120);

    RECT part = {10, 5, 40, 20};
    SeenPaint b = paint(&part);
    EXPECT_EQ(b.dc, a.dc);
    EXPECT_EQ(b.bitmap, a.bitmap);
    EXPECT_EQ(b.textAtStart, (COLORREF)0) << "the last paint's state is undone";
    EXPECT_EQ(b.clip.left, part.left);
    EXPECT_EQ(b.clip.top, part.top);
    EXPECT_EQ(b.clip.right, part.right);
    EXPECT_EQ(b.clip.bottom, part.bottom);
    EXPECT_EQ(b.client.x1, 120) << "the paint function still gets the whole client";

    SetWindowPos(hwnd, nullptr, 0, 0, 200, 50, SWP_NOMOVE | SWP_NOZORDER);
    SeenPaint c = paint(nullptr);
    EXPECT_EQ(BitmapSize(c.bitmap).cx, 200);
    EXPECT_EQ(BitmapSize(c.bitmap).cy, 50);
    if (c.bitmap != a.bitmap) {
        EXPECT_EQ(GetObjectType(a.bitmap), 0u) << "the old bitmap is deleted";
    }

    DestroyWindow(hwnd);
    EXPECT_EQ(GetObjectType(c.bitmap), 0u);
    EXPECT_EQ(GetObjectType(c.dc), 0u);
    UnregisterClassW(L"VLTestBuffered", gApp.instance);
}

}  // namespace
