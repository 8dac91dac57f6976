// The main window: change notification, title, closing with save prompts, the end of the
// session, paths by message, and the layer and selection operations of the command table.
#include "shell/mainwnd.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "shell/theme.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"

namespace {

class MainWindowTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

// Whether the deferred-refresh timer is armed; asking disarms it.
bool TakeRefreshTimer() { return KillTimer(gApp.mainWnd, 1) != 0; }

TEST_F(MainWindowTest, NotificationBitsCollectPanelRefreshesAndArmTheTimer) {
    Document *active = GuiNewDocument(20, 20, 0xFFFFFFFF);
    Document *other = GuiNewDocument(20, 20, 0xFFFFFFFF);
    TabActivate(0);
    struct Case {
        bool forActive;
        u32 bits;
        u32 pending;
    } cases[] = {
        {true, ChangePixels, RefreshLayers | RefreshTabs},
        {true, ChangeCanvasSize, RefreshLayers | RefreshButtons | RefreshStatusView | RefreshTabs},
        {true, ChangePixels | ChangeCanvasSize, RefreshLayers | RefreshButtons | RefreshStatusView | RefreshTabs},
        {true, ChangeSelection, RefreshButtons | RefreshStatusPointer},
        {true, ChangeSelectionOutline, RefreshButtons | RefreshStatusPointer},
        {true, ChangeSelection | ChangeSelectionOutline, RefreshButtons | RefreshStatusPointer},
        {true, ChangeLayers, RefreshLayers | RefreshButtons},
        {true, ChangePixels | ChangeLayers, RefreshLayers | RefreshButtons | RefreshTabs},
        {true, ChangeHistory, 0},
        {false, ChangePixels | ChangeLayers | ChangeSelection, 0},
        {false, ChangeHistory, 0},
    };
    for (const Case &c : cases) {
        TakeRefreshTimer();
        gPendingRefresh = 0;
        MainNotifyChange(c.forActive ? active : other, c.bits, Rect{0, 0, 5, 5});
        EXPECT_EQ(gPendingRefresh, c.pending) << c.bits << (c.forActive ? " active" : " other");
        EXPECT_EQ(TakeRefreshTimer(), c.pending != 0) << c.bits << (c.forActive ? " active" : " other");
    }
    // History alone arms the timer only when bits are already waiting.
    gPendingRefresh = RefreshLayers;
    MainNotifyChange(active, ChangeHistory, Rect{});
    EXPECT_TRUE(TakeRefreshTimer());
}

TEST_F(MainWindowTest, TheDeferredRefreshTakesThePendingBits) {
    Document *doc = GuiNewDocument(20, 20, 0xFFFFFFFF);
    gPendingRefresh = 0;
    MainNotifyChange(doc, ChangeLayers, Rect{});
    EXPECT_NE(gPendingRefresh, 0u);
    EXPECT_TRUE(GuiPumpUntil([] { return gPendingRefresh == 0; }, "the 40 ms refresh"));
    EXPECT_FALSE(TakeRefreshTimer()) << "the timer is one-shot";
}

TEST_F(MainWindowTest, TitleFollowsTheTabAndTheModifiedFlag) {
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Velmora");
    Document *a = GuiNewDocument(20, 20, 0xFFFFFFFF);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-1 \u2014 Velmora");
    a->modified = 1;
    MainNotifyChange(a, ChangeHistory, Rect{});
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-1 * \u2014 Velmora");
    Document *b = GuiNewDocument(20, 20, 0xFFFFFFFF);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-2 \u2014 Velmora");
    // A background tab's history change leaves the active tab's title.
    MainNotifyChange(a, ChangeHistory, Rect{});
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-2 \u2014 Velmora");
    (void)b;
    TabShowBrowse();
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Browse \u2014 Velmora");
}

TEST_F(MainWindowTest, CancellingALaterPromptKeepsEarlierDocumentsModified) {
    Document *a = GuiNewDocument(20, 20, 0xFFFFFFFF);
    Document *b = GuiNewDocument(20, 20, 0xFFFFFFFF);
    a->modified = b->modified = 1;
    GuiExpectMessageBox(L"Save changes to \"Untitled-1\" before closing?", IDNO);
    GuiExpectMessageBox(L"Save changes to \"Untitled-2\" before closing?", IDCANCEL);
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    ASSERT_TRUE(IsWindow(gApp.mainWnd));
    EXPECT_EQ(a->modified, 1) << "answered No, but the close was cancelled: the work is not saved";
    EXPECT_EQ(b->modified, 1);
    EXPECT_EQ(gApp.activeTab, 1) << "the tab asked about last is shown";
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-2 * \u2014 Velmora");
}

TEST_F(MainWindowTest, AnsweringNoForEveryDocumentCloses) {
    Document *a = GuiNewDocument(20, 20, 0xFFFFFFFF);
    GuiNewDocument(20, 20, 0xFFFFFFFF);
    Document *c = GuiNewDocument(20, 20, 0xFFFFFFFF);
    a->modified = c->modified = 1;
    GuiExpectMessageBox(L"\"Untitled-1\"", IDNO);
    GuiExpectMessageBox(L"\"Untitled-3\"", IDNO);
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(GuiPumpUntil([] { return GuiQuitSeen(); }, "the window to close"));
    EXPECT_EQ(GuiIniInt(L"Window", L"Max", -1), 0);
}

TEST_F(MainWindowTest, EndingTheSessionAsksLikeClosingAndNeverLosesWorkSilently) {
    Document *a = GuiNewDocument(20, 20, 0xFFFFFFFF);
    Document *b = GuiNewDocument(20, 20, 0xFFFFFFFF);
    a->modified = b->modified = 1;

    // Cancelled at the second document: the session may not end, both stay modified.
    GuiExpectMessageBox(L"\"Untitled-1\"", IDNO);
    GuiExpectMessageBox(L"\"Untitled-2\"", IDCANCEL);
    EXPECT_EQ(SendMessageW(gApp.mainWnd, WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(a->modified, 1);
    EXPECT_EQ(b->modified, 1);

    // Both answered No; another program then stops the end of the session.
    GuiExpectMessageBox(L"\"Untitled-1\"", IDNO);
    GuiExpectMessageBox(L"\"Untitled-2\"", IDNO);
    EXPECT_EQ(SendMessageW(gApp.mainWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(gApp.mainWnd, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(a->modified, 1);
    EXPECT_EQ(b->modified, 1);

    // A session that does end stores the placement as closing does.
    GuiExpectMessageBox(L"\"Untitled-1\"", IDNO);
    GuiExpectMessageBox(L"\"Untitled-2\"", IDNO);
    EXPECT_EQ(SendMessageW(gApp.mainWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(gApp.mainWnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_NE(GuiIniString(L"Window", L"W"), L"");
    EXPECT_EQ(GuiPendingExpectations(), 0);
}

TEST(MainCopyDataPath, ReadsWithinTheByteCountAndRefusesWhatDoesNotFit) {
    std::wstring long259(259, L'a'), long260(260, L'a');
    struct Case {
        std::wstring data;
        u32 bytes;  // of data, beyond the characters when larger than them
        bool ok;
        std::wstring path;
    } cases[] = {
        {std::wstring(L"C:\\a.png\0", 9), 18, true, L"C:\\a.png"},
        {L"C:\\a.png", 16, true, L"C:\\a.png"},                            // no terminating zero
        {std::wstring(L"C:\\a.png\0", 9), 17, true, L"C:\\a.png"},         // odd count: a half character
        {L"C:\\a.pngX", 17, true, L"C:\\a.png"},                           // the half character is not read
        {std::wstring(L"C:\\a\0b.png", 10), 20, true, L"C:\\a"},           // up to the first zero
        {L"", 0, false, L""},
        {L"C", 1, false, L""},
        {std::wstring(L"\0C:\\a", 5), 10, false, L""},
        {long259, 518, true, long259},
        {long260, 520, false, L""},                                         // never cut into a shorter path
        {long260 + std::wstring(1, L'\0'), 522, false, L""},
    };
    for (const Case &c : cases) {
        std::wstring buffer = c.data + std::wstring(4, L'\0');
        wchar_t out[260] = L"junk";
        EXPECT_EQ(MainCopyDataPath(buffer.data(), c.bytes, out, 260), c.ok) << c.bytes;
        EXPECT_EQ(std::wstring(out), c.path) << c.bytes;
    }
    wchar_t out[260] = L"junk";
    EXPECT_FALSE(MainCopyDataPath(nullptr, 16, out, 260));
    EXPECT_STREQ(out, L"");
}

TEST_F(MainWindowTest, CopyDataIsAnsweredWithOne) {
    std::wstring path = L"C:\\no\\such.png";
    COPYDATASTRUCT cds = {7, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
    // The path goes to opening as it is, without the command line's existence test, once the
    // main loop has its turn.
    GuiExpectMessageBox(L"This file could not be opened.", IDOK);
    EXPECT_EQ(SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&cds), 1);
    ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the message"));
    EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\nThis file could not be opened.\n\n" + path);
    COPYDATASTRUCT empty = {0, 0, nullptr};
    EXPECT_EQ(SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&empty), 1);
}

// Runs a message from a thread of its own, as another program's: posted, or sent and waited
// for while this thread dispatches.
void FromAnotherThread(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool send) {
    struct Message {
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        bool send;
    } m = {hwnd, msg, wp, lp, send};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *p) -> DWORD {
            Message *m = (Message *)p;
            if (m->send)
                SendMessageW(m->hwnd, m->msg, m->wp, m->lp);
            else
                PostMessageW(m->hwnd, m->msg, m->wp, m->lp);
            return 0;
        },
        &m, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    GuiPumpUntil([thread] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, "the other thread");
    CloseHandle(thread);
    GuiPumpPending();
}

HWND FindChildOfClass(HWND parent, const wchar_t *cls) {
    struct Find {
        const wchar_t *cls;
        HWND found;
    } f = {cls, nullptr};
    EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            Find *f = (Find *)lp;
            wchar_t name[32] = {};
            GetClassNameW(hwnd, name, 32);
            if (wcscmp(name, f->cls) != 0) return TRUE;
            f->found = hwnd;
            return FALSE;
        },
        (LPARAM)&f);
    return f.found;
}

// Any program may post a message to the program's windows with any value in it. The program's
// own messages that carry a block (a path handed over, the Upscayl result, a Browse preview)
// and the menu bar's drawing messages, which carry the system's records, come from another
// thread with a value the program never made: nothing is read from it, nothing opens and no
// message comes, whether the main loop takes them or a dialog's loop keeps them until it ends.
// A path handed over by the rules still opens afterwards.
TEST_F(MainWindowTest, ValuesThatOtherProgramsPostAreNeverReadAsTheProgramsOwn) {
    const LPARAM foreign = (LPARAM)0x4141414141414140ull;
    HWND preview = FindChildOfClass(gApp.mainWnd, L"VLPreview");
    ASSERT_NE(preview, nullptr);
    struct Case {
        const char *what;
        HWND hwnd;
        UINT msg;
        bool send;
    } cases[] = {
        {"a path handed over", gApp.mainWnd, MsgOpenPath, false},
        {"the Upscayl result", gApp.mainWnd, MsgUpscaylDone, false},
        {"a Browse preview", preview, WM_APP + 2, false},
        {"the menu bar's drawing", gApp.mainWnd, 0x0091, true},
        {"a menu bar item's drawing", gApp.mainWnd, 0x0092, true},
    };
    GuiNewDocument(40, 30, 0xFF204060);
    i32 tabs = gApp.docCount;
    size_t boxes = GuiDialogsSeen().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FromAnotherThread(c.hwnd, c.msg, (WPARAM)foreign, foreign, c.send);
        EXPECT_TRUE(IsWindow(gApp.mainWnd));
    }
    // Kept by a dialog's loop and posted again once it ends.
    GuiCommand(CmdSelectAll);
    GuiExpectDialog(L"VLDlg", L"Grow Selection", [foreign](HWND d) {
        FromAnotherThread(gApp.mainWnd, MsgOpenPath, 0, foreign, false);
        FromAnotherThread(gApp.mainWnd, MsgUpscaylDone, 0, foreign, false);
        GuiPressButton(d, IDCANCEL);
    });
    GuiCommand(CmdGrow);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    GuiPumpPending();
    EXPECT_EQ(gApp.docCount, tabs);
    EXPECT_EQ(GuiDialogsSeen().size(), boxes + 1) << "only the dialog came";

    std::wstring path = GuiScratchPath(L"handed-over.png");
    CopyTestPicture(path);
    EXPECT_EQ(HandOverPath(path), 1);
    ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == tabs + 1; }, "the file handed over"));
    EXPECT_EQ(std::wstring(gApp.docs[tabs]->title), L"handed-over.png");
}

TEST_F(MainWindowTest, MinimumTrackingSizeScalesWithTheDpi) {
    for (u32 dpi : {96u, 144u}) {
        gApp.dpi = dpi;
        MINMAXINFO mmi = {};
        SendMessageW(gApp.mainWnd, WM_GETMINMAXINFO, 0, (LPARAM)&mmi);
        EXPECT_EQ(mmi.ptMinTrackSize.x, MulDiv(860, (int)dpi, 96));
        EXPECT_EQ(mmi.ptMinTrackSize.y, MulDiv(560, (int)dpi, 96));
    }
    gApp.dpi = MainGetWindowDpi(gApp.mainWnd);
}

TEST_F(MainWindowTest, ADpiChangeTakesTheNewDpiFontsAndSuggestedRectangle) {
    u32 dpi = gApp.dpi;
    struct Case {
        u32 dpi;
        RECT suggested;
    } cases[] = {{144, {30, 20, 30 + 1300, 20 + 860}}, {96, {10, 10, 10 + 900, 10 + 600}}};
    for (const Case &c : cases) {
        HFONT before = gApp.fontUi;
        RECT r = c.suggested;
        SendMessageW(gApp.mainWnd, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), (LPARAM)&r);
        EXPECT_EQ(gApp.dpi, c.dpi);
        EXPECT_DOUBLE_EQ(gApp.scale, c.dpi / 96.0);
        EXPECT_NE(gApp.fontUi, before) << "fonts are made again for the new DPI";
        RECT now;
        GetWindowRect(gApp.mainWnd, &now);
        EXPECT_EQ(now.left, c.suggested.left) << c.dpi;
        EXPECT_EQ(now.top, c.suggested.top) << c.dpi;
        EXPECT_EQ(now.right - now.left, c.suggested.right - c.suggested.left) << c.dpi;
        EXPECT_EQ(now.bottom - now.top, c.suggested.bottom - c.suggested.top) << c.dpi;
    }
    gApp.dpi = dpi;
    gApp.scale = dpi / 96.0;
}

// Every window of the program on this thread, top-level windows and their children.
std::vector<HWND> ThreadWindows() {
    std::vector<HWND> all;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM lp) -> BOOL {
            auto *list = (std::vector<HWND> *)lp;
            list->push_back(top);
            EnumChildWindows(
                top,
                [](HWND child, LPARAM lp2) -> BOOL {
                    ((std::vector<HWND> *)lp2)->push_back(child);
                    return TRUE;
                },
                lp);
            return TRUE;
        },
        (LPARAM)&all);
    return all;
}

// The interface fonts in a fixed order with their designed sizes and weights.
struct UiFont {
    HFONT AppState::*field;
    i32 size, weight;
};
const UiFont kUiFonts[] = {{&AppState::fontUi, 13, 400},
                           {&AppState::fontUiBold, 13, 600},
                           {&AppState::fontSmall, 11, 400},
                           {&AppState::fontTitle, 18, 600}};

// Which interface font a window holds (its WM_GETFONT), or -1.
i32 UiFontOf(HWND hwnd) {
    HFONT font = (HFONT)SendMessageW(hwnd, WM_GETFONT, 0, 0);
    for (i32 k = 0; k < 4; k++)
        if (font && font == gApp.*kUiFonts[k].field) return k;
    return -1;
}

// A DPI change while a dialog is open: each of its controls, and every other window that used
// one of the interface fonts, then holds the new font of the same kind, a live font of the new
// size, never one that was deleted.
TEST_F(MainWindowTest, ADpiChangeHandsTheNewFontsToOpenDialogsBeforeTheOldOnesGo) {
    struct Case {
        u32 command;
        const wchar_t *title;
        int close;
    } cases[] = {{CmdAbout, L"About Velmora", IDOK}, {CmdBatchConversion, L"Batch Conversion", IDCANCEL}};
    u32 startDpi = gApp.dpi;
    for (const Case &c : cases) {
        i32 checked = 0;
        GuiExpectDialog(L"VLDlg", c.title, [&](HWND dlg) {
            for (u32 dpi : {144u, 96u}) {
                std::vector<std::pair<HWND, i32>> users;
                for (HWND h : ThreadWindows())
                    if (i32 k = UiFontOf(h); k >= 0) users.push_back({h, k});
                i32 inDialog = 0;
                for (auto &u : users) inDialog += IsChild(dlg, u.first) ? 1 : 0;
                EXPECT_GT(inDialog, 3) << "the dialog's controls use the interface fonts";
                RECT r;
                GetWindowRect(gApp.mainWnd, &r);
                SendMessageW(gApp.mainWnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&r);
                for (auto &u : users) {
                    HFONT font = (HFONT)SendMessageW(u.first, WM_GETFONT, 0, 0);
                    const UiFont &want = kUiFonts[u.second];
                    EXPECT_EQ(font, gApp.*want.field) << dpi << " font kind " << u.second;
                    EXPECT_EQ(GetObjectType(font), (DWORD)OBJ_FONT) << dpi << " a deleted font is still in use";
                    LOGFONTW lf = {};
                    GetObjectW(font, sizeof lf, &lf);
                    EXPECT_EQ(lf.lfHeight, -MulDiv(want.size, (int)dpi, 96)) << dpi;
                    EXPECT_EQ(lf.lfWeight, want.weight) << dpi;
                    checked++;
                }
            }
            GuiPressButton(dlg, c.close);
        });
        GuiCommand(c.command);
        EXPECT_EQ(GuiPendingExpectations(), 0) << "no dialog came";
        EXPECT_GT(checked, 0);
    }
    gApp.dpi = startDpi;
    gApp.scale = startDpi / 96.0;
}

TEST_F(MainWindowTest, DroppedFoldersOpenBrowseAndMissingOrOverlongPathsAreSkipped) {
    std::wstring folder = GuiScratchPath(L"dropped", true);
    std::wstring overlong = L"C:\\" + std::wstring(300, L'a');
    std::wstring picture = GuiScratchPath(L"dropped.png");
    CopyTestPicture(picture);
    SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf({L"C:\\no\\such\\file.png", overlong, picture}), 0);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 1; }, "the dropped picture"));
    EXPECT_FALSE(gApp.browseOpen);
    SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf({overlong, folder}), 0);
    EXPECT_TRUE(GuiPumpUntil([] { return gApp.browseOpen; }, "the Browse tab"));
    EXPECT_EQ(gApp.activeTab, -1);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Browse \u2014 Velmora");
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

// A document whose active layer is a plain (not Background) layer over the Background.
Document *TwoLayerDocument(u32 background, u32 top) {
    Document *doc = GuiNewDocument(8, 4, background);
    GuiCommand(CmdNewLayer);
    LayerFill(DocActiveLayer(doc), top);
    return doc;
}

void SelectHalf(Document *doc, Rect r, u8 coverage) {
    XFree(doc->selMask);
    doc->selMask = (u8 *)XCalloc((size_t)doc->width * doc->height, 1);
    for (i32 y = r.y0; y < r.y1; y++)
        for (i32 x = r.x0; x < r.x1; x++) doc->selMask[y * doc->width + x] = coverage;
    SelUpdateBounds(doc);
}

TEST_F(MainWindowTest, FillAndClearFollowTheCoverageAndTheLayerKind) {
    gTool.primary = 0xFF000000;
    gTool.secondary = 0xFF00FF00;
    gTool.secondarySelected = 0;

    // Half coverage of opaque black over opaque white is mid grey.
    Document *doc = GuiNewDocument(8, 4, 0xFFFFFFFF);
    SelectHalf(doc, Rect{1, 1, 3, 2}, 128);
    GuiCommand(CmdFillForeground);
    EXPECT_EQ(doc->layers[0]->pixels[1 * 8 + 1], BlendOver(0xFFFFFFFF, 0x80000000));
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFFFFFFFFu) << "outside the selection";
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Fill with Foreground");

    // Clear on the Background layer paints the other colour, blended by the coverage.
    SelectHalf(doc, Rect{4, 0, 6, 1}, 255);
    doc->selMask[5] = 100;
    GuiCommand(CmdClear);
    EXPECT_EQ(doc->layers[0]->pixels[4], 0xFF00FF00u);
    EXPECT_EQ(doc->layers[0]->pixels[5], LerpArgb(0xFFFFFFFF, 0xFF00FF00, 100));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Clear");

    // Clear on another layer without a selection: transparent, colours kept.
    Document *two = TwoLayerDocument(0xFFFFFFFF, 0xFF123456);
    GuiCommand(CmdClear);
    for (i32 i = 0; i < 32; i++) EXPECT_EQ(DocActiveLayer(two)->pixels[i], 0x00123456u) << i;
    GuiCommand(CmdUndo);
    EXPECT_EQ(DocActiveLayer(two)->pixels[0], 0xFF123456u);

    // Fill with Background uses the other colour.
    GuiCommand(CmdFillBackground);
    EXPECT_EQ(DocActiveLayer(two)->pixels[31], 0xFF00FF00u);
}

TEST_F(MainWindowTest, MovingTheLayerUpAndDownSwapsWithOneUndoStep) {
    Document *doc = TwoLayerDocument(0xFFFFFFFF, 0xFF0000FF);
    Layer *top = doc->layers[1];
    i32 undo = doc->undoCount;
    MainMoveLayer(doc, +1);  // already on top
    EXPECT_EQ(doc->undoCount, undo);
    EXPECT_EQ(doc->layers[1], top);
    GuiCommand(CmdLayerDown);
    EXPECT_EQ(doc->layers[0], top);
    EXPECT_EQ(doc->activeLayer, 0);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Layer Down");
    GuiCommand(CmdLayerUp);
    EXPECT_EQ(doc->layers[1], top);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Layer Up");
}

}  // namespace
