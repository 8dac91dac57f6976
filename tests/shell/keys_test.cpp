// Keyboard: the shortcuts outside the accelerator table, the routing of key-downs by the
// message loop, and the reset of all settings.
#include "shell/keys.h"

#include <string>

#include "dialogs/dialog.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "files/print.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"

namespace {

// Every test in this file starts the app from the same one-key settings text. Tests that need
// other settings stop the app and start it again with their own text, as the reset tests do.
class KeysTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

// Each letter selects one tool when pressed plainly and possibly another with Shift. With Alt or
// Ctrl the letter is not taken here, and MainHandleKey returns false.
TEST_F(KeysTest, ToolLettersWithAndWithoutShift) {
    struct Case {
        char key;
        i32 tool, shifted;
    } cases[] = {
        {'M', 0, 1},   {'L', 2, 18},  {'W', 19, 19}, {'V', 3, 3},   {'C', 4, 4},   {'I', 5, 5},   {'G', 6, 6},
        {'B', 7, 7},   {'E', 8, 8},   {'R', 9, 9},   {'S', 10, 10}, {'P', 20, 20}, {'O', 24, 25}, {'K', 21, 21},
        {'J', 22, 23}, {'T', 15, 15}, {'N', 11, 14}, {'U', 12, 13}, {'Z', 16, 16}, {'H', 17, 17},
    };
    for (const Case &c : cases) {
        // Start from a tool the key does not select.
        i32 other = c.tool == ToolIdPan || c.shifted == ToolIdPan ? ToolIdZoom : ToolIdPan;
        // The tool is set back to other before every press, so a passing check can only come from
        // the key. The last check in the loop body shows that the Alt and Ctrl presses left the
        // tool untouched.
        ToolboxSelectTool(other);
        EXPECT_TRUE(MainHandleKey((u32)c.key, 0)) << c.key;
        EXPECT_EQ(gTool.tool, c.tool) << c.key;
        ToolboxSelectTool(other);
        EXPECT_TRUE(MainHandleKey((u32)c.key, KeyShift)) << c.key;
        EXPECT_EQ(gTool.tool, c.shifted) << "Shift+" << c.key;
        ToolboxSelectTool(other);
        EXPECT_FALSE(MainHandleKey((u32)c.key, KeyAlt)) << "Alt+" << c.key;
        EXPECT_FALSE(MainHandleKey((u32)c.key, KeyCtrl)) << "Ctrl+" << c.key;
        EXPECT_EQ(gTool.tool, other) << c.key;
    }
    // F, Q, Y and A select no tool, so MainHandleKey returns false for them.
    for (char key : {'F', 'Q', 'Y', 'A'}) EXPECT_FALSE(MainHandleKey((u32)key, 0)) << key;
}

// Ctrl+B goes through the message loop to the accelerator rather than to the tool letters. Browse
// opens and becomes the active tab (-1), and tool 16 stays selected, where a plain B would have
// selected tool 7.
TEST_F(KeysTest, CtrlBReachesTheAcceleratorAndOpensBrowse) {
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    gTool.tool = 16;
    GuiKey('B', KeyCtrl, gApp.mainWnd);
    EXPECT_TRUE(gApp.browseOpen);
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(gTool.tool, 16);
}

// The View menu shows "Ctrl++": typed with Shift, as "+" is on most keyboards, it zooms in like
// Ctrl+= and the numeric pad's keys, while the menu texts stay as they are.
TEST_F(KeysTest, ZoomShortcutsWorkAsTyped) {
    Document *doc = GuiNewDocument(400, 300, 0xFFFFFFFF);
    struct Case {
        const char *what;
        u32 key, mods;
        bool in;
    };
    const Case cases[] = {
        {"Ctrl+Shift+= (Ctrl++)", VK_OEM_PLUS, KeyCtrl | KeyShift, true},
        {"Ctrl+=", VK_OEM_PLUS, KeyCtrl, true},
        {"Ctrl+pad +", VK_ADD, KeyCtrl, true},
        {"Ctrl+-", VK_OEM_MINUS, KeyCtrl, false},
        {"Ctrl+pad -", VK_SUBTRACT, KeyCtrl, false},
    };
    // Zoom is reset to 100 % before each case, so every press is measured from the same start.
    // Only the direction of the change is checked, not the size of the step.
    for (const Case &c : cases) {
        GuiCommand(CmdZoom100);
        double before = doc->zoom;
        GuiKey(c.key, c.mods, gApp.canvasWnd);
        if (c.in)
            EXPECT_GT(doc->zoom, before) << c.what;
        else
            EXPECT_LT(doc->zoom, before) << c.what;
    }
    // Alt joined to it makes another shortcut, which nothing takes.
    GuiCommand(CmdZoom100);
    double before = doc->zoom;
    GuiKey(VK_OEM_PLUS, KeyCtrl | KeyShift | KeyAlt, gApp.canvasWnd);
    EXPECT_DOUBLE_EQ(doc->zoom, before);
    // The menu texts stay unchanged, so Zoom In still shows Ctrl++ even though the key is typed
    // with Shift.
    EXPECT_EQ(GuiMenuText(CmdZoomIn), L"Zoom &In\tCtrl++");
    EXPECT_EQ(GuiMenuText(CmdZoomOut), L"Zoom &Out\tCtrl+-");
}

// The cases fit a step taken from the size before the change. Below 10 the step is 1 (9 to 10).
// From 10 to 49 it is 5 (10 to 15, 49 to 54, 10 down to 5). From 50 it is 10 (50 to 60, 50 down to
// 40). The result stays within 1..500 (495 up gives 500, 500 and 1 stay, 2 down gives 1). VK_OEM_6
// grows the size and VK_OEM_4 shrinks it.
TEST_F(KeysTest, BrushSizeStepsDependOnTheSizeBeforeTheChange) {
    struct Case {
        i32 before;
        u32 key;
        i32 after;
    } cases[] = {
        {9, VK_OEM_6, 10}, {10, VK_OEM_6, 15}, {10, VK_OEM_4, 5},    {1, VK_OEM_4, 1},  {49, VK_OEM_6, 54},
        {50, VK_OEM_6, 60}, {50, VK_OEM_4, 40}, {495, VK_OEM_6, 500}, {500, VK_OEM_6, 500}, {2, VK_OEM_4, 1},
    };
    for (const Case &c : cases) {
        // The size is written directly, so no case depends on the one before it.
        gTool.current.size = c.before;
        EXPECT_TRUE(MainHandleKey(c.key, 0));
        EXPECT_EQ(gTool.current.size, c.after) << c.before << (c.key == VK_OEM_6 ? " ]" : " [");
    }
}

// X swaps the two colours. D restores black and white and also puts secondarySelected back to 0.
TEST_F(KeysTest, ColourKeysSwapAndReset) {
    gTool.primary = 0xFF112233;
    gTool.secondary = 0xFF445566;
    gTool.secondarySelected = 1;
    EXPECT_TRUE(MainHandleKey('X', 0));
    EXPECT_EQ(gTool.primary, 0xFF445566u);
    EXPECT_EQ(gTool.secondary, 0xFF112233u);
    EXPECT_TRUE(MainHandleKey('D', 0));
    EXPECT_EQ(gTool.primary, 0xFF000000u);
    EXPECT_EQ(gTool.secondary, 0xFFFFFFFFu);
    EXPECT_EQ(gTool.secondarySelected, 0);
}

// Browse is shown first, then two documents are opened. Forward Tab from document 0 visits 1,
// Browse (-1), 0, 1, so Browse comes after the last document and the order wraps. Shift+Tab walks
// the same ring backwards.
TEST_F(KeysTest, TabCyclesThroughDocumentsAndBrowse) {
    TabShowBrowse();
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    TabActivate(0);
    i32 forward[] = {1, -1, 0, 1};
    for (i32 expected : forward) {
        EXPECT_TRUE(MainHandleKey(VK_TAB, 0));
        EXPECT_EQ(gApp.activeTab, expected);
    }
    i32 backward[] = {0, -1, 1, 0};
    for (i32 expected : backward) {
        EXPECT_TRUE(MainHandleKey(VK_TAB, KeyShift));
        EXPECT_EQ(gApp.activeTab, expected);
    }
    // With fewer than two tabs nothing happens.
    TabCloseBrowse();
    // Closing Browse and the second document leaves a single tab. Tab is still taken (true), but
    // the active tab stays 0.
    TabCloseDocument(1);
    EXPECT_TRUE(MainHandleKey(VK_TAB, 0));
    EXPECT_EQ(gApp.activeTab, 0);
}

// The primary colour (0xFF0000FF) and the secondary (0xFF00FF00) are made distinct, so pixel 0
// shows which colour each shortcut filled with.
TEST_F(KeysTest, DeleteClearsAndAltDeleteFillsThroughTheMessageLoop) {
    EXPECT_TRUE(MainHandleKey(VK_DELETE, 0)) << "without a document the key is taken and nothing happens";
    gTool.primary = 0xFF0000FF;
    gTool.secondary = 0xFF00FF00;
    Document *doc = GuiNewDocument(4, 4, 0xFFFFFFFF);
    // Alt+Delete arrives as a system key-down that no accelerator takes.
    GuiKey(VK_DELETE, KeyAlt, gApp.mainWnd);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF0000FFu);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Fill with Foreground");
    // Alt+Backspace through the accelerator table, Ctrl+Backspace too.
    GuiKey(VK_BACK, KeyCtrl, gApp.mainWnd);
    // Ctrl+Backspace fills with the secondary colour and Alt+Backspace with the primary.
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF00FF00u);
    GuiKey(VK_BACK, KeyAlt, gApp.mainWnd);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF0000FFu);
    // Three fills give three undo steps, one for each shortcut.
    EXPECT_EQ(doc->undoCount, 3);
    // Delete on the Background layer clears to the other colour.
    LayerFill(doc->layers[0], 0xFFFFFFFF);
    // LayerFill writes white without recording an undo step, so Clear is the newest label
    // afterwards. On the Background layer the cleared pixels take the secondary colour.
    EXPECT_TRUE(MainHandleKey(VK_DELETE, 0));
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF00FF00u);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Clear");
}

// MainHandleKey returns false for an arrow when there is no document, when the tool is 16, or when
// Ctrl or Alt is held. With tool 3, plain and Shift arrows are taken.
TEST_F(KeysTest, ArrowsAreForTheMoveToolWithoutCtrlOrAlt) {
    EXPECT_FALSE(MainHandleKey(VK_LEFT, 0)) << "no document";
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    gTool.tool = 16;
    EXPECT_FALSE(MainHandleKey(VK_LEFT, 0)) << "Zoom tool";
    gTool.tool = 3;
    EXPECT_TRUE(MainHandleKey(VK_LEFT, 0));
    EXPECT_TRUE(MainHandleKey(VK_DOWN, KeyShift));
    EXPECT_FALSE(MainHandleKey(VK_UP, KeyCtrl));
    EXPECT_FALSE(MainHandleKey(VK_UP, KeyAlt));
}

// Enter and Escape are consumed whether or not a document is open, and F2 is not handled here.
TEST_F(KeysTest, EnterAndEscAreTakenWithOrWithoutADocument) {
    EXPECT_TRUE(MainHandleKey(VK_RETURN, 0));
    EXPECT_TRUE(MainHandleKey(VK_ESCAPE, 0));
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    EXPECT_TRUE(MainHandleKey(VK_RETURN, 0));
    EXPECT_TRUE(MainHandleKey(VK_ESCAPE, 0));
    EXPECT_FALSE(MainHandleKey(VK_F2, 0));
}

// A child window of the main window that counts the key-downs it receives.
i32 gKeyDowns;
// Counts every WM_KEYDOWN that reaches the window. Every message, key-downs included, then goes on
// to DefWindowProcW. Tests reset gKeyDowns before they use it.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN) gKeyDowns++;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Registers the counting class only for that name. For other class names, such as the system Edit
// and ListBox classes, it just creates the window. A repeated RegisterClassW for the counting
// class fails and leaves the first registration in use.
HWND MakeChild(const wchar_t *cls) {
    if (wcscmp(cls, L"VLTestCounter") == 0) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = CountingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = cls;
        RegisterClassW(&wc);
    }
    // Each child is a visible tab-stop window of 100 x 40 at the main window's top-left corner.
    return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 40, gApp.mainWnd, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST_F(KeysTest, TheLoopGivesArrowsToTheMoveToolOutsideEditsAndLists) {
    GuiNewDocument(10, 10, 0xFFFFFFFF);
    HWND panel = MakeChild(L"VLTestCounter");
    gKeyDowns = 0;
    gTool.tool = 3;
    GuiKey(VK_LEFT, 0, panel);
    // A zero count means the loop gave the arrow to MainHandleKey and never dispatched it to the
    // panel.
    EXPECT_EQ(gKeyDowns, 0) << "nudged through MainHandleKey and consumed";
    gTool.tool = 16;
    GuiKey(VK_LEFT, 0, panel);
    EXPECT_EQ(gKeyDowns, 1) << "other tools leave the arrow to the window";

    // An edit box keeps its arrows with the Move tool.
    gTool.tool = 3;
    HWND edit = MakeChild(L"Edit");
    SetWindowTextW(edit, L"abc");
    // The caret is placed after the third character. Left moving it to 2 shows the edit box
    // received the key instead of the loop consuming it.
    SendMessageW(edit, EM_SETSEL, 3, 3);
    GuiKey(VK_LEFT, 0, edit);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(start, 2u);

    // A list box too.
    HWND list = MakeChild(L"ListBox");
    SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)L"one");
    SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)L"two");
    // The first item is selected. Down reaching index 1 shows the list box kept its arrow while
    // tool 3 is active.
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    GuiKey(VK_DOWN, 0, list);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
}

// Select All gives an undo step that Ctrl+Z could undo. With an edit box as the target, Ctrl+Z and
// Ctrl+B stay with the box, so the selection survives and Browse stays closed. Sent to the main
// window instead, Ctrl+Z undoes Select All.
TEST_F(KeysTest, AnEditBoxKeepsCtrlZAndTheOtherAccelerators) {
    Document *doc = GuiNewDocument(10, 10, 0xFFFFFFFF);
    GuiCommand(CmdSelectAll);
    ASSERT_TRUE(UndoCanUndo(doc));
    HWND edit = MakeChild(L"Edit");
    GuiKey('Z', KeyCtrl, edit);
    GuiKey('B', KeyCtrl, edit);
    EXPECT_TRUE(SelExists(doc)) << "Ctrl+Z went to the edit box";
    EXPECT_FALSE(gApp.browseOpen) << "Ctrl+B went to the edit box";
    // With the focus elsewhere in the window the accelerator runs.
    GuiKey('Z', KeyCtrl, gApp.mainWnd);
    EXPECT_FALSE(SelExists(doc));
}

// The reset asks for confirmation and then reports success. The checks sort the keys into three
// groups. Some are kept as they were: StartBrowse, Ruler, DefaultDir, Upscayl, Recent, Paths and
// Window. Some are written with a first-launch value: Smooth becomes 1 and Theme becomes 2. The
// rest are dropped: Other, Tile and the dialog section. Keys absent before, such as Grid and
// Photoshop, stay absent.
TEST_F(KeysTest, ResetKeepsTheListedSettingsAndNothingElse) {
    GuiStopApp();
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\nRuler=1\r\nSmooth=0\r\nTheme=1\r\nOther=5\r\n"
                L"[Browse]\r\nDefaultDir=C:\\pics\r\nTile=200\r\n"
                L"[External]\r\nUpscayl=C:\\up.exe\r\n"
                L"[Recent]\r\nr0=C:\\a.png\r\n[Paths]\r\nLastDir=C:\\last\r\n[Window]\r\nX=5\r\n"
                L"[Dlg Gaussian Blur]\r\nc1=7\r\n[Tool Brush]\r\nsize=99\r\n";
    GuiStartApp(start);
    GuiExpectMessageBox(L"Reset every remembered value", IDYES);
    GuiExpectMessageBox(L"All settings are back to their first-launch values.", IDOK);
    MainResetAllSettings(gApp.mainWnd);
    // Zero pending expectations shows that both message boxes appeared and were answered.
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(GuiIniString(L"View", L"StartBrowse"), L"0");
    EXPECT_EQ(GuiIniString(L"View", L"Ruler"), L"1");
    EXPECT_EQ(GuiIniString(L"View", L"Grid", L"absent"), L"absent");
    EXPECT_EQ(GuiIniString(L"View", L"Smooth"), L"1");
    EXPECT_EQ(GuiIniString(L"View", L"Theme"), L"2");
    EXPECT_EQ(GuiIniString(L"View", L"Other"), L"");
    EXPECT_EQ(GuiIniString(L"Browse", L"DefaultDir"), L"C:\\pics");
    EXPECT_EQ(GuiIniString(L"Browse", L"Tile"), L"");
    EXPECT_EQ(GuiIniString(L"External", L"Upscayl"), L"C:\\up.exe");
    EXPECT_EQ(GuiIniString(L"External", L"Photoshop", L"absent"), L"absent");
    EXPECT_EQ(GuiIniString(L"Recent", L"r0"), L"C:\\a.png");
    EXPECT_EQ(GuiIniString(L"Paths", L"LastDir"), L"C:\\last");
    EXPECT_EQ(GuiIniString(L"Window", L"X"), L"5");
    EXPECT_EQ(GuiIniString(L"Dlg Gaussian Blur", L"c1"), L"");
    // The values held in memory follow the reset, not only the file.
    EXPECT_EQ(gApp.smooth, 1);
    EXPECT_EQ(gApp.themeMode, 2);
}

// A kept value comes back whole, however long it is.
TEST_F(KeysTest, ResetKeepsLongValuesWhole) {
    struct Case {
        const wchar_t *section, *key;
        size_t length;
    } cases[] = {
        {L"Browse", L"DefaultDir", 303},
        {L"External", L"Upscayl", 260},
        {L"External", L"Photoshop", 1000},
    };
    std::wstring ini = L"[View]\r\nStartBrowse=0\r\n";
    std::vector<std::wstring> values;
    const wchar_t *section = L"View";
    for (const Case &c : cases) {
        std::wstring v = L"C:\\";
        for (size_t i = 0; v.size() < c.length; i++) v += (wchar_t)(L'a' + i % 26);
        v.resize(c.length);
        values.push_back(v);
        // wcscmp is nonzero when the names differ, so a header is added only when the section
        // changes. The two External keys therefore share one [External] header.
        if (wcscmp(section, c.section)) ini += std::wstring(L"[") + c.section + L"]\r\n";
        section = c.section;
        ini += std::wstring(c.key) + L"=" + v + L"\r\n";
    }
    GuiStopApp();
    GuiStart start;
    start.ini = ini;
    GuiStartApp(start);
    GuiExpectMessageBox(L"Reset every remembered value", IDYES);
    GuiExpectMessageBox(L"All settings are back to their first-launch values.", IDOK);
    MainResetAllSettings(gApp.mainWnd);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    for (size_t i = 0; i < values.size(); i++) {
        std::wstring got = GuiIniString(cases[i].section, cases[i].key);
        // The size is compared first, so a shortened value is reported as such before the full
        // comparison.
        EXPECT_EQ(got.size(), cases[i].length) << cases[i].key;
        EXPECT_EQ(got, values[i]) << cases[i].key;
    }
}

// The reset forgets the print choices held in memory as well as those in the file: the next
// Print dialog offers the first-launch choices and a kept printer setup is gone.
TEST_F(KeysTest, ResetForgetsThePrintChoicesHeldInMemory) {
    GuiStopApp();
    GuiStart start;
    // The file gives paper 5, landscape, and a margin of 150 hundredths that the dialog shows as
    // 1.50.
    start.ini = L"[View]\r\nStartBrowse=0\r\n"
                L"[Print]\r\nPaper=5\r\nLandscape=1\r\nScale=1\r\nCenter=0\r\nMarginHundredths=150\r\n";
    GuiStartApp(start);
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    struct Shown {
        i32 paper = -1, orientation = -1, scale = -1;
        bool centre = false;
        std::wstring margin;
    };
    // Registers a handler for the Print dialog and then runs CmdPrint to show it. The handler
    // records the three combo selections, the margin text and the centre check, then cancels, so
    // nothing is printed. Control numbers are offset by DlgItemIdOffset.
    auto printDialogShows = [](Shown *shown) {
        GuiExpectDialog(L"VLDlg", L"Print", [shown](HWND dlg) {
            auto item = [dlg](i32 n) { return GetDlgItem(dlg, n + DlgItemIdOffset); };
            shown->paper = (i32)SendMessageW(item(2), CB_GETCURSEL, 0, 0);
            shown->orientation = (i32)SendMessageW(item(3), CB_GETCURSEL, 0, 0);
            shown->scale = (i32)SendMessageW(item(4), CB_GETCURSEL, 0, 0);
            shown->margin = GuiWindowText(item(5));
            shown->centre = SendMessageW(item(7), BM_GETCHECK, 0, 0) == BST_CHECKED;
            GuiPressButton(dlg, IDCANCEL);
        });
        GuiCommand(CmdPrint);
    };
    Shown before, after;
    printDialogShows(&before);
    EXPECT_EQ(before.paper, 5);
    EXPECT_EQ(before.orientation, 1);
    EXPECT_EQ(before.margin, L"1.50");
    // A setup kept from the printer's properties dialog.
    gPrintSettings.devMode = (DEVMODEW *)XCalloc(1, sizeof(DEVMODEW));
    gPrintSettings.devMode->dmSize = sizeof(DEVMODEW);
    GuiExpectMessageBox(L"Reset every remembered value", IDYES);
    GuiExpectMessageBox(L"All settings are back to their first-launch values.", IDOK);
    MainResetAllSettings(gApp.mainWnd);
    EXPECT_EQ(gPrintSettings.devMode, nullptr);
    printDialogShows(&after);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    // After the reset the dialog shows index 0 for paper, orientation and scale, centring turned
    // on and a 0.25 margin. The Paper key is also gone from the file.
    EXPECT_EQ(after.paper, 0);
    EXPECT_EQ(after.orientation, 0);
    EXPECT_EQ(after.scale, 0);
    EXPECT_TRUE(after.centre);
    EXPECT_EQ(after.margin, L"0.25");
    EXPECT_EQ(GuiIniString(L"Print", L"Paper", L"absent"), L"absent");
}

TEST_F(KeysTest, CancellingTheResetChangesNothing) {
    std::wstring before = GuiIniFileText();
    // Only the confirmation box is expected, and answering No must leave the file text identical.
    GuiExpectMessageBox(L"Reset every remembered value", IDNO);
    MainResetAllSettings(gApp.mainWnd);
    EXPECT_EQ(GuiIniFileText(), before);
}

}  // namespace
