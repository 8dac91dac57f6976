// The command table: enabling in the states that matter, the menu bar against the accelerator
// table, and the commands that run on the engine.
#include "shell/commands.h"

#include <commctrl.h>

#include <string>

#include "canvas/view.h"
#include "canvas/view_render.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

namespace {

class CommandsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        // Paste without a document follows the clipboard (see the clipboard tests); here it
        // holds no image, whatever another test left on it.
        ASSERT_TRUE(OpenClipboard(gApp.mainWnd));
        EmptyClipboard();
        CloseClipboard();
    }
};

// States in which enabling is checked.
enum State {
    NoDocument,        // nothing shown
    BrowseShown,       // the Browse tab alone
    BackgroundOnly,    // one layer, no selection, empty history
    UndoAtStart,       // one layer, nothing to undo, one step to redo
    TopLayerSelected,  // two layers, the top one active, a selection, nothing to redo
    MiddleOfHistory,   // as above with a step to undo and one to redo
    BottomLayer,       // two layers, the bottom one active, no selection
    StateCount
};

// Puts the program into a state; returns the document (null for the first two).
Document *Enter(State s) {
    while (gApp.docCount) {
        gApp.docs[gApp.docCount - 1]->modified = 0;
        TabCloseDocumentAt(gApp.docCount - 1);
    }
    if (gApp.browseOpen) TabCloseBrowse();
    if (s == NoDocument) return nullptr;
    if (s == BrowseShown) {
        TabShowBrowse();
        return nullptr;
    }
    Document *doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
    if (s == BackgroundOnly) return doc;
    if (s == UndoAtStart) {
        GuiCommand(CmdSelectAll);
        UndoStepBack(doc);
        return doc;
    }
    GuiCommand(CmdNewLayer);  // two layers, the new one active and on top, one undo record
    if (s == BottomLayer) {
        doc->activeLayer = 0;
        return doc;
    }
    doc->selMask = (u8 *)XCalloc(40 * 30, 1);
    doc->selMask[5 * 40 + 5] = 255;
    SelUpdateBounds(doc);
    if (s == MiddleOfHistory) {
        UndoPushSelection(doc, L"Test");
        UndoStepBack(doc);
    }
    return doc;
}

// Expected enabling per state (columns in State order), before the rule that a command whose
// action has not landed yet stays disabled.
struct Row {
    u32 first, last;
    bool on[StateCount];
};
#define ALWAYS {1, 1, 1, 1, 1, 1, 1}
#define WITH_DOCUMENT {0, 0, 1, 1, 1, 1, 1}
#define WITH_SELECTION {0, 0, 0, 0, 1, 1, 0}
#define TWO_LAYERS {0, 0, 0, 0, 1, 1, 1}
#define ABOVE_BOTTOM {0, 0, 0, 0, 1, 1, 0}
#define NEVER {0, 0, 0, 0, 0, 0, 0}
const Row kRows[] = {
    {1000, 1002, ALWAYS},
    {1003, 1004, WITH_DOCUMENT},
    {1005, 1005, {0, 1, 1, 1, 1, 1, 1}},
    {1006, 1006, WITH_DOCUMENT},
    {1007, 1012, ALWAYS},
    {1050, 1057, ALWAYS},
    {1100, 1100, {0, 0, 0, 0, 1, 1, 1}},
    {1101, 1101, {0, 0, 0, 1, 0, 1, 0}},
    {1102, 1104, WITH_DOCUMENT},  // 1104 also without one while the clipboard holds an image
    {1105, 1105, ALWAYS},
    {1106, 1108, WITH_DOCUMENT},
    {1109, 1109, WITH_SELECTION},
    {1150, 1150, WITH_DOCUMENT},
    {1151, 1151, WITH_SELECTION},
    {1152, 1152, WITH_DOCUMENT},
    {1153, 1155, WITH_SELECTION},
    {1156, 1156, WITH_DOCUMENT},
    {1200, 1204, WITH_DOCUMENT},
    {1205, 1210, ALWAYS},
    {1211, 1212, WITH_DOCUMENT},
    {1213, 1215, ALWAYS},
    {1300, 1302, WITH_DOCUMENT},
    {1303, 1303, WITH_SELECTION},
    {1304, 1311, WITH_DOCUMENT},
    {1312, 1312, TWO_LAYERS},
    {1313, 1314, NEVER},  // documents without a file path
    {1400, 1412, WITH_DOCUMENT},
    {1450, 1459, WITH_DOCUMENT},
    {1460, 1461, WITH_SELECTION},
    {1500, 1501, WITH_DOCUMENT},
    {1502, 1502, TWO_LAYERS},
    {1503, 1503, ABOVE_BOTTOM},
    {1504, 1504, TWO_LAYERS},
    {1505, 1505, {0, 0, 0, 0, 0, 0, 1}},
    {1506, 1506, ABOVE_BOTTOM},
    {1507, 1509, WITH_DOCUMENT},
    {1510, 1516, TWO_LAYERS},
    {1600, 1601, ALWAYS},
    {1700, 1727, WITH_DOCUMENT},
    {1800, 1801, NEVER},  // no crop frame shown
    {1802, 1803, WITH_DOCUMENT},
    {1804, 1805, ALWAYS},
    {1900, 1910, ALWAYS},
    // Numbers without a command.
    {999, 999, WITH_DOCUMENT},
    {1850, 1850, WITH_DOCUMENT},
};

TEST_F(CommandsTest, EnablingInEveryStateThatMatters) {
    const char *names[] = {"no document",        "Browse shown",      "Background only", "undo at start",
                           "top layer selected", "middle of history", "bottom layer"};
    for (i32 s = 0; s < StateCount; s++) {
        Enter((State)s);
        for (const Row &row : kRows)
            for (u32 id = row.first; id <= row.last; id++)
                EXPECT_EQ(IsCommandEnabled(id), row.on[s]) << id << " with " << names[s];
    }
}

TEST_F(CommandsTest, MenuItemsGreyWithTheEnablingRules) {
    for (i32 s = 0; s < StateCount; s++) {
        Enter((State)s);
        MainRefreshMenus();
        for (u32 id : {1003u, 1005u, 1100u, 1101u, 1151u, 1303u, 1312u, 1503u, 1505u, 1506u, 1510u, 1404u, 1458u})
            EXPECT_EQ(GuiMenuGrayed(id), !IsCommandEnabled(id)) << id << " in state " << s;
        // Items outside the enabling list stay enabled.
        for (u32 id : {1000u, 1002u, 1012u, 1205u, 1206u, 1209u, 1213u})
            EXPECT_FALSE(GuiMenuGrayed(id)) << id << " in state " << s;
    }
}

TEST_F(CommandsTest, ARefusedCommandDoesNothing) {
    Document *doc = Enter(BackgroundOnly);
    i32 undo = doc->undoCount;
    GuiCommand(CmdMergeDown);      // one layer: refused
    GuiCommand(CmdDeselect);       // no selection: refused
    GuiCommand(CmdDeleteLayer);
    EXPECT_EQ(doc->undoCount, undo);
    EXPECT_EQ(doc->layerCount, 1);
}

// The shortcut text a menu shows for an accelerator; pad keys and Ctrl+Shift+Z have none.
std::wstring ShortcutText(const AccelEntry &a) {
    if (a.key == VK_ADD || a.key == VK_SUBTRACT || (a.command == 1101 && (a.mods & FSHIFT))) return L"";
    std::wstring s;
    if (a.mods & FCONTROL) s += L"Ctrl+";
    if (a.mods & FALT) s += L"Alt+";
    if (a.mods & FSHIFT) s += L"Shift+";
    switch (a.key) {
    case VK_BACK: return s + L"Backspace";
    case VK_F9: return s + L"F9";
    case VK_F11: return s + L"F11";
    case VK_OEM_PLUS: return s + L"+";
    case VK_OEM_MINUS: return s + L"-";
    case VK_OEM_4: return s + L"[";
    case VK_OEM_6: return s + L"]";
    }
    return s + (wchar_t)a.key;
}

std::wstring MenuShortcut(u32 id) {
    std::wstring text = GuiMenuText(id);
    size_t tab = text.find(L'\t');
    return tab == std::wstring::npos ? L"" : text.substr(tab + 1);
}

TEST_F(CommandsTest, EveryAcceleratorIsShownOnItsMenuItemAndEveryShownShortcutWorks) {
    i32 shown = 0;
    for (const AccelEntry &a : gAccelTable) {
        std::wstring text = ShortcutText(a);
        if (text.empty()) continue;
        EXPECT_EQ(MenuShortcut(a.command), text) << a.command;
        shown++;
    }
    EXPECT_EQ(shown, 42);
    // Shortcut texts of items without an accelerator of their own.
    EXPECT_EQ(MenuShortcut(1504), MenuShortcut(1312));
    EXPECT_EQ(MenuShortcut(1012), L"Alt+F4");
    EXPECT_EQ(MenuShortcut(1106), L"Del");
    // The table the loop uses holds the same 45 entries, all virtual keys.
    ACCEL table[64];
    ASSERT_EQ(CopyAcceleratorTableW(gAccelerators, table, 64), 45);
    for (i32 i = 0; i < 45; i++) {
        EXPECT_EQ(table[i].fVirt & ~0x80, FVIRTKEY | gAccelTable[i].mods) << i;
        EXPECT_EQ(table[i].key, gAccelTable[i].key) << i;
        EXPECT_EQ(table[i].cmd, gAccelTable[i].command) << i;
    }
}

TEST_F(CommandsTest, MenuBarLabelsAndSubmenus) {
    HMENU bar = gApp.menuBar;
    const wchar_t *labels[] = {L"&File", L"&Edit", L"&Select", L"&View", L"&Image",
                               L"&Adjust", L"Effe&cts", L"&Layers", L"&Tabs", L"&Help"};
    ASSERT_EQ(GetMenuItemCount(bar), 10);
    for (i32 i = 0; i < 10; i++) {
        wchar_t text[64];
        GetMenuStringW(bar, i, text, 64, MF_BYPOSITION);
        EXPECT_STREQ(text, labels[i]);
    }
    EXPECT_EQ(gMenus.tabsPosition, 8);
    EXPECT_EQ(GetSubMenu(bar, 8), gMenus.tabs);
    EXPECT_EQ(GetSubMenu(gMenus.effects, 0), gMenus.blur);
    EXPECT_EQ(GuiMenuText(1451), L"&Blur\u2026");
    EXPECT_EQ(GuiMenuText(1305), L"Rotate 90\u00B0 C&lockwise");
    EXPECT_EQ(GuiMenuText(1300), L"&Resize / Resample / Upscale\u2026\tCtrl+Alt+I");
    EXPECT_EQ(GuiMenuText(1461), L"S&piral\u2026 (selection)");
    EXPECT_EQ(GuiMenuText(1600), L"&About Velmora");
    // Items that have no menu entry.
    for (u32 id : {1010u, 1301u, 1304u, 1509u}) EXPECT_EQ(GetMenuState(bar, id, MF_BYCOMMAND), (UINT)-1) << id;
}

TEST_F(CommandsTest, UndoAndRedoItemsNameTheirRecords) {
    Document *doc = Enter(BackgroundOnly);
    MainRefreshMenus();
    EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo\tCtrl+Z");
    GuiCommand(CmdSelectAll);
    EXPECT_TRUE(SelExists(doc));
    EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo Select All\tCtrl+Z");
    EXPECT_EQ(GuiMenuText(CmdRedo), L"&Redo\tCtrl+Y");
    GuiKey('Z', KeyCtrl, gApp.mainWnd);
    EXPECT_FALSE(SelExists(doc));
    EXPECT_EQ(GuiMenuText(CmdRedo), L"&Redo Select All\tCtrl+Y");
    GuiKey('Z', KeyCtrl | KeyShift, gApp.mainWnd);
    EXPECT_TRUE(SelExists(doc));
}


// Another program may hand over a file while a prompt is open (WM_COPYDATA reaches the main
// window during the prompt's loop); the documents array then grows, and the document asked
// about is no longer the one shown.
TEST_F(CommandsTest, APromptAnsweredAfterTheDocumentsChangedLeavesTheNewTabAlone) {
    Document *asked = Enter(TopLayerSelected);
    for (i32 i = 1; i < 8; i++) GuiNewDocument(10, 10, 0xFFFFFFFF);
    ASSERT_EQ(gApp.docCapacity, 8);
    TabActivate(0);
    Rect before = asked->selBounds;
    i32 askedUndo = asked->undoCount;
    Document *added = nullptr;
    GuiExpectDialog(L"VLDlg", L"Grow Selection", [&added](HWND dlg) {
        added = GuiNewDocument(30, 20, 0xFF000000);  // the array grows to 16 entries
        GuiSetEditText(dlg, 0, L"3");
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdGrow);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(gApp.docCapacity, 16);
    EXPECT_EQ(MainActiveDocument(), added);
    EXPECT_FALSE(SelExists(added)) << "the number was given for another document";
    EXPECT_EQ(added->undoCount, 0);
    EXPECT_EQ(asked->undoCount, askedUndo);
    EXPECT_EQ(asked->selBounds.x0, before.x0);
    EXPECT_EQ(asked->selBounds.x1, before.x1);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-9 \u2014 Velmora");
}

}  // namespace

namespace {

// The document's width at the canvas's first paint after a menu closed over it.
i32 gWidthAtPaint = -1;

LRESULT CALLBACK RecordPaint(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_PAINT && gWidthAtPaint < 0 && MainActiveDocument()) gWidthAtPaint = MainActiveDocument()->width;
    return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace

// A menu closed over the canvas leaves its area to be painted: a command chosen from it has the
// canvas paint that area before its work starts, so the closed menu is not left standing over
// the old picture while a long command runs.
TEST_F(CommandsTest, WhatAClosedMenuCoveredIsPaintedBeforeTheCommandsWork) {
    Document *doc = GuiNewDocument(400, 300, 0xFF2050A0);
    ASSERT_TRUE(GuiPumpUntil([] { return !GetUpdateRect(gApp.canvasWnd, nullptr, FALSE); }, "canvas painted"));
    RECT menu = {10, 10, 200, 260};  // where the Image menu's box stood
    InvalidateRect(gApp.canvasWnd, &menu, FALSE);
    gWidthAtPaint = -1;
    SetWindowSubclass(gApp.canvasWnd, RecordPaint, 1, 0);
    GuiCommand(CmdRotateCw);
    GuiPumpPending();
    RemoveWindowSubclass(gApp.canvasWnd, RecordPaint, 1);
    EXPECT_EQ(doc->width, 300);
    EXPECT_EQ(gWidthAtPaint, 400) << "the canvas was first painted after the turn";
}

namespace {

// What the canvas showed at two points of the turned image when the Layers panel first
// painted after a command: the colours the screen held there, 0x00RRGGBB.
struct CanvasAtPanelPaint {
    bool seen = false;
    u32 a = 0, b = 0;
} gAtLayersPaint;

// The canvas's shown colour at an image point of the active document.
u32 CanvasShows(double x, double y) {
    double sx, sy;
    ViewImageToScreen(MainActiveDocument(), x, y, &sx, &sy);
    i32 w, h;
    std::vector<u32> px = WindowShownPixels(gApp.canvasWnd, &w, &h);
    i32 ix = (i32)sx, iy = (i32)sy;
    return ix >= 0 && iy >= 0 && ix < w && iy < h ? px[(size_t)iy * w + ix] : 0xFFFFFFFFu;
}

LRESULT CALLBACK RecordCanvasAtPaint(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_PAINT && !gAtLayersPaint.seen) {
        gAtLayersPaint.seen = true;
        gAtLayersPaint.a = CanvasShows(240.5, 100.5);
        gAtLayersPaint.b = CanvasShows(60.5, 300.5);
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace

// Rotate 90 on a layered document: by the time the panels show the turned document, the canvas
// shows the turned picture too (its paint, which renders the composite and the layer effects,
// is not left to the end of the message queue). Left half red and right half blue, turned
// clockwise: the top half red and the bottom half blue.
TEST_F(CommandsTest, TheCanvasShowsATurnByTheTimeThePanelsDo) {
    Document *doc = GuiNewDocument(400, 300, 0xFFFF0000);
    for (i32 y = 0; y < 300; y++)
        for (i32 x = 200; x < 400; x++) doc->layers[0]->pixels[(size_t)y * 400 + x] = 0xFF0000FF;
    Layer *disc = LayerCreate(400, 300, L"Disc");
    for (i32 y = 250; y < 290; y++)
        for (i32 x = 10; x < 50; x++) disc->pixels[(size_t)y * 400 + x] = 0xFF40C040;
    disc->dropShadow.enabled = 1;
    disc->bevelEnabled = 1;
    DocInsertLayer(doc, disc, 1);
    DocInvalidateAll(doc);
    CanvasInvalidateAll();
    ASSERT_TRUE(GuiPumpUntil([] { return !GetUpdateRect(gApp.canvasWnd, nullptr, FALSE); }, "canvas painted"));
    gAtLayersPaint = CanvasAtPanelPaint();
    SetWindowSubclass(gApp.layersWnd, RecordCanvasAtPaint, 1, 0);
    GuiCommand(CmdRotateCw);
    EXPECT_TRUE(GuiPumpUntil([] { return gAtLayersPaint.seen && gPendingRefresh == 0; }, "panels painted"));
    RemoveWindowSubclass(gApp.layersWnd, RecordCanvasAtPaint, 1);
    ASSERT_EQ(doc->width, 300);
    EXPECT_EQ(gAtLayersPaint.a, 0xFF0000u) << "the canvas still showed the unturned picture";
    EXPECT_EQ(gAtLayersPaint.b, 0x0000FFu) << "the canvas still showed the unturned picture";
    EXPECT_EQ(CanvasShows(240.5, 100.5), 0xFF0000u);
    EXPECT_EQ(CanvasShows(60.5, 300.5), 0x0000FFu);
}
