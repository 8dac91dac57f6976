// The menu commands that ask for values in a dialog, run in the whole program: each dialog is
// answered as a user would, and the command's result is checked in the document.
#include "shell/commands.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "canvas/tools.h"
#include "dialogs/dialog.h"
#include "engine/image_cmds.h"
#include "engine/layer_cmds.h"
#include "engine/resample.h"
#include "engine/undo.h"
#include "files/batch.h"
#include "files/codec/read_cancel.h"
#include "shell/jobs.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "tests/dialogs/dialog_script.h"
#include "tests/support/gui_harness.h"
#include "tests/support/hold_gate.h"
#include "tests/support/open_requests.h"
#include "tests/support/test_data.h"
#include "tests/support/timer_script.h"

namespace {

class DialogCommandsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

TEST_F(DialogCommandsTest, LayerPropertiesRenamesTheActiveLayerAsOneUndoStep) {
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    GuiCommand(CmdNewLayer);
    ASSERT_EQ(doc->layerCount, 2);
    ASSERT_FALSE(GuiMenuGrayed(CmdLayerProperties));
    std::wstring before = doc->layers[1]->name;
    GuiExpectDialog(L"VLDlg", L"Layer Properties and Effects", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"Glaze");
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdLayerProperties);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_STREQ(doc->layers[1]->name, L"Glaze");
    EXPECT_STREQ(doc->layers[0]->name, L"Background");
    EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo Layer Properties\tCtrl+Z");
    GuiCommand(CmdUndo);
    EXPECT_EQ(std::wstring(doc->layers[1]->name), before);
}

// An effect dialog previews on the document that was active when it opened: a file handed over
// by another program and an Upscayl result wait until it has closed instead of switching the
// tab under it.
TEST_F(DialogCommandsTest, DocumentsArrivingDuringAnEffectDialogOpenAfterIt) {
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    std::wstring handed = GuiScratchPath(L"handed.png"), upscaled = GuiScratchPath(L"upscaled.png");
    CopyTestPicture(handed);
    CopyTestPicture(upscaled);
    HWND dialog = nullptr;
    GuiExpectDialog(L"VLDlg", L"Gaussian Blur", [&](HWND d) {
        EXPECT_EQ(HandOverPath(handed), 1);
        PostUpscaylResult(upscaled);
        dialog = d;  // answered below, a tick later
    });
    i32 docsDuring = -1;
    Document *activeDuring = nullptr;
    TimerScript script([&] {
        if (!dialog) return false;
        docsDuring = gApp.docCount;
        activeDuring = MainActiveDocument();
        GuiPressButton(dialog, IDCANCEL);
        return true;
    });
    GuiCommand(CmdGaussianBlur);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(docsDuring, 1);
    EXPECT_EQ(activeDuring, doc);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 3; }, "both documents after the dialog"));
    EXPECT_STREQ(gApp.docs[1]->title, L"handed.png");
    EXPECT_STREQ(gApp.docs[2]->title, L"upscaled.png");
}

// A picture with a gradient, edges and a transparent corner, in a tab of its own, and the same
// picture as a document outside the program for the engine's own result.
void Paint(Document *doc) {
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < doc->height; y++)
        for (i32 x = 0; x < doc->width; x++) {
            u32 a = (x < 8 && y < 8) ? 0 : 255;
            p[y * doc->width + x] = a << 24 | (u32)(x * 4 & 255) << 16 | (u32)(y * 5 & 255) << 8 | ((x / 6 + y / 6) % 2 ? 200u : 30u);
        }
    DocInvalidateAll(doc);
}

Document *Twin(const Document *doc) {
    Document *twin = DocNew(doc->width, doc->height, doc->dpi, 0xFFFFFFFF, 16777216);
    Paint(twin);
    return twin;
}

bool SamePixels(const Document *a, const Document *b) {
    if (a->width != b->width || a->height != b->height || a->layerCount != b->layerCount) return false;
    for (i32 i = 0; i < a->layerCount; i++)
        if (memcmp(a->layers[i]->pixels, b->layers[i]->pixels, (size_t)a->width * a->height * 4) != 0) return false;
    return true;
}

Document *Active() { return gApp.activeTab >= 0 ? gApp.docs[gApp.activeTab] : nullptr; }

TEST_F(DialogCommandsTest, NewCreatesTheDocumentWithTheValuesTyped) {
    i32 before = gApp.docCount;
    GuiExpectDialog(L"VLDlg", L"New Image", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"321");
        GuiSetEditText(dlg, 1, L"123");
        GuiSetEditText(dlg, 2, L"150");
        dlgtest::ChooseEntry(dlg, 4, 1);
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdNew);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    ASSERT_EQ(gApp.docCount, before + 1);
    Document *doc = Active();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->width, 321);
    EXPECT_EQ(doc->height, 123);
    EXPECT_EQ(doc->dpi, 150);
    EXPECT_EQ(doc->colorCount, 16);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF000000u);
}

TEST_F(DialogCommandsTest, ImageCommandsGiveTheEnginesPixels) {
    struct Case {
        const char *what;
        u32 command;
        const wchar_t *title;
        GuiAnswer answer;
        std::function<void(Document *)> engine;
    } cases[] = {
        {"resample", CmdResample, L"Resize Image",
         [](HWND dlg) {
             GuiSetEditText(dlg, 0, L"96");  // keep aspect: 72 high
             GuiPressButton(dlg, IDOK);
         },
         [](Document *d) {
             ResizeOptions o = {1, ResampleAutomatic, 0, 0, 0, 0, 50, 0};
             ImageCmdResize(d, 96, 72, &o);
         }},
        {"canvas size", CmdCanvasSize, L"Canvas Size",
         [](HWND dlg) {
             GuiSetEditText(dlg, 0, L"80");
             dlgtest::ChooseEntry(dlg, 3, 8);
             GuiPressButton(dlg, IDOK);
         },
         [](Document *d) { ImageCmdCanvasSize(d, 80, 48, 2, 2, ToolOtherColour() | 0xFF000000u); }},
        {"free rotate", CmdFreeRotate, L"Free Rotate",
         [](HWND dlg) {
             GuiSetControlText(dlg, 1 + DlgItemIdOffset + DlgValueBoxOffset, L"30");
             GuiPressButton(dlg, IDOK);
         },
         [](Document *d) { ImageCmdFreeRotate(d, 30.0, 0, 1); }},
        {"color depth", CmdColorDepth, L"Color Depth",
         [](HWND dlg) {
             dlgtest::ChooseEntry(dlg, 1, 7);
             GuiPressButton(dlg, IDOK);
         },
         [](Document *d) { ImageCmdColorDepth(d, 16, 1, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = GuiNewDocument(64, 48, 0xFFFFFFFF);
        Paint(doc);
        Document *twin = Twin(doc);
        ASSERT_FALSE(GuiMenuGrayed(c.command));
        GuiExpectDialog(L"VLDlg", c.title, c.answer);
        GuiCommand(c.command);
        EXPECT_EQ(GuiPendingExpectations(), 0);
        c.engine(twin);
        EXPECT_TRUE(SamePixels(doc, twin));
        DocDestroy(twin);
    }
}

// A 24 x 16 patch on a layer of its own, scaled to half by Layers > Resize Layer with the
// method chosen in the dialog.
TEST_F(DialogCommandsTest, ResizeLayerScalesTheContentAsTheEngineDoes) {
    auto build = [](Document *d) {
        Layer *l = LayerCreate(d->width, d->height, L"Patch");
        for (i32 y = 10; y < 26; y++)
            for (i32 x = 12; x < 36; x++) l->pixels[y * d->width + x] = 0xFF000000u | (u32)(x * 9) << 8 | (u32)(y * 7);
        d->activeLayer = DocInsertLayer(d, l, 1);
        DocInvalidateAll(d);
    };
    Document *doc = GuiNewDocument(64, 48, 0xFFFFFFFF);
    build(doc);
    Document *twin = DocNew(64, 48, 72, 0xFFFFFFFF, 16777216);
    build(twin);
    GuiExpectDialog(L"VLDlg", L"Resize Layer", [](HWND dlg) {
        GuiSetEditText(dlg, 2, L"50");  // percent
        dlgtest::ChooseEntry(dlg, 5, 3);  // Lanczos
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdResizeLayer);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    ASSERT_TRUE(ImageCmdResizeLayer(twin, 12, 8, ResampleLanczos));
    EXPECT_TRUE(SamePixels(doc, twin));
    DocDestroy(twin);
}

// File > Print and Ctrl+P open the Print dialog for the active document; Cancel prints nothing
// and leaves the settings file without a "Print" section.
TEST_F(DialogCommandsTest, PrintOpensThePrintDialogForTheActiveDocument) {
    ASSERT_TRUE(GuiMenuGrayed(CmdPrint));
    GuiNewDocument(80, 60, 0xFF336699);
    ASSERT_FALSE(GuiMenuGrayed(CmdPrint));
    GuiExpectDialog(L"VLDlg", L"Print", [](HWND dlg) { GuiPressButton(dlg, IDCANCEL); });
    GuiCommand(CmdPrint);
    GuiExpectDialog(L"VLDlg", L"Print", [](HWND dlg) { GuiPressButton(dlg, IDCANCEL); });
    GuiKey('P', KeyCtrl, gApp.mainWnd);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(GuiIniString(L"Print", L"Paper", L"<none>"), L"<none>");
}

// File > Batch Conversion needs no open document; the dialog converts a folder and stays open
// until it is closed.
TEST_F(DialogCommandsTest, BatchConversionConvertsAFolderFromTheFileMenu) {
    ASSERT_FALSE(GuiMenuGrayed(CmdBatchConversion));
    static std::wstring source, dest;
    source = GuiScratchPath(L"batch-in", true);
    dest = GuiScratchPath(L"batch-out");
    ASSERT_TRUE(CopyFileW(DataPath("batch/quad-gif.gif").c_str(), (source + L"\\q.gif").c_str(), FALSE));
    static HWND batch;
    GuiExpectDialog(L"VLDlg", L"Batch Conversion", [](HWND dlg) {
        batch = dlg;
        SetWindowTextW(dlgtest::Item(dlg, 1), source.c_str());
        SetWindowTextW(dlgtest::Item(dlg, 5), dest.c_str());
        dlgtest::ChooseEntry(dlg, 7, BatchOutputPng);
        GuiPressButton(dlg, IDOK);
    });
    GuiExpectDialog(L"#32770", L"1 file converted.", [](HWND box) {
        GuiPressButton(box, IDOK);
        PostMessageW(GetDlgItem(batch, IDCANCEL), BM_CLICK, 0, 0);
    });
    GuiCommand(CmdBatchConversion);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_NE(GetFileAttributesW((dest + L"\\q.png").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GuiIniString(L"Batch", L"Dest"), dest);
}

// The batch worker held at the first row it reads, deaf to the stop as inside a system
// decoder, until the test lets it go.
std::optional<HoldGate> gReadGate;
void HoldFirstRead() { gReadGate->Hold(); }
bool ReadHeld() { return gReadGate->Holding(); }

// Closing the program while a conversion's worker sits inside such a read: the dialog goes with
// the main window at once, and shut-down returns within its bound with the worker still reading
// and GDI+ still up under it. Released, the worker drops what the read brought back and ends.
TEST_F(DialogCommandsTest, ClosingTheProgramDuringABatchReadEndsWithinTheShutDownBound) {
    static std::wstring source, dest;
    source = GuiScratchPath(L"batch-in", true);
    dest = GuiScratchPath(L"batch-out");
    for (const wchar_t *name : {L"\\a.psd", L"\\b.psd"})
        ASSERT_TRUE(CopyFileW(DataPath("psd/im-rgb-rle.psd").c_str(), (source + name).c_str(), FALSE));
    gReadGate.emplace();
    ReadCancelSetPollHook(HoldFirstRead);
    GuiExpectDialog(L"VLDlg", L"Batch Conversion", [](HWND dlg) {
        SetWindowTextW(dlgtest::Item(dlg, 1), source.c_str());
        SetWindowTextW(dlgtest::Item(dlg, 5), dest.c_str());
        dlgtest::ChooseEntry(dlg, 7, BatchOutputBmp);
        GuiPressButton(dlg, IDOK);
    });
    DWORD start = GetTickCount();
    TimerScript script([start] {
        if (!ReadHeld() && GetTickCount() - start < 20000) return false;
        SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
        return true;
    });
    GuiCommand(CmdBatchConversion);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_TRUE(ReadHeld()) << "the dialog waited for the read";
    GuiStopApp();
    EXPECT_TRUE(GuiQuitSeen());
    EXPECT_TRUE(ReadHeld()) << "shut-down waited for the read";
    EXPECT_TRUE(gGdiplusReady) << "GDI+ was shut down under the worker";
    gReadGate->Release();
    EXPECT_TRUE(GuiPumpUntil([] { return JobRunningCount() == 0; }, "the worker's end", 20000));
    EXPECT_EQ(GetFileAttributesW((dest + L"\\a.bmp").c_str()), INVALID_FILE_ATTRIBUTES);
    ReadCancelSetPollHook(nullptr);
    gReadGate.reset();
}

// Stop while the worker sits inside such a read, then Close and close the program: the read a
// stop let go holds nothing shut-down frees, so shut-down does not spend its bound waiting for
// it. Measured from the close to the end of shut-down, as a user waits for the program to end.
TEST_F(DialogCommandsTest, ClosingTheProgramAfterAStoppedRunEndsWithinTheShutDownBound) {
    static std::wstring source, dest;
    source = GuiScratchPath(L"batch-in", true);
    dest = GuiScratchPath(L"batch-out");
    ASSERT_TRUE(CopyFileW(DataPath("psd/im-rgb-rle.psd").c_str(), (source + L"\\a.psd").c_str(), FALSE));
    gReadGate.emplace();
    ReadCancelSetPollHook(HoldFirstRead);
    static HWND batch;
    GuiExpectDialog(L"VLDlg", L"Batch Conversion", [](HWND dlg) {
        batch = dlg;
        SetWindowTextW(dlgtest::Item(dlg, 1), source.c_str());
        SetWindowTextW(dlgtest::Item(dlg, 5), dest.c_str());
        GuiPressButton(dlg, IDOK);
    });
    GuiExpectDialog(L"#32770", L"Batch Conversion stopped.", [](HWND box) {
        GuiPressButton(box, IDOK);
        PostMessageW(GetDlgItem(batch, IDCANCEL), BM_CLICK, 0, 0);
    });
    DWORD start = GetTickCount();
    TimerScript script([start] {
        if (!ReadHeld() && GetTickCount() - start < 20000) return false;
        PostMessageW(GetDlgItem(batch, IDOK), BM_CLICK, 0, 0);  // "Stop"
        return true;
    });
    GuiCommand(CmdBatchConversion);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    ASSERT_TRUE(ReadHeld());
    DWORD closing = GetTickCount();
    GuiStopApp();
    DWORD closed = GetTickCount() - closing;
    EXPECT_TRUE(GuiQuitSeen());
    EXPECT_LT(closed, (DWORD)JobShutdownWaitMs) << "shut-down waited for the read the stop let go";
    EXPECT_TRUE(ReadHeld());
    gReadGate->Release();
    EXPECT_TRUE(GuiPumpUntil([] { return JobRunningCount() == 0; }, "the worker's end", 20000));
    EXPECT_EQ(GetFileAttributesW((dest + L"\\a.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
    ReadCancelSetPollHook(nullptr);
    gReadGate.reset();
}

}  // namespace
