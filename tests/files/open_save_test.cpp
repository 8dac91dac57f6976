// Opening, saving, the recent-files list and the close prompt as a user meets them: the program
// runs in-process, the system Open and Save As dialogs and every message box are answered from
// the harness's timer, and the results are checked in the tabs, titles, menus, settings and the
// files on disk.
#include "files/fileops.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/composite.h"
#include "engine/document.h"
#include "files/formats/layered.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"
#include "tests/support/host_programs.h"
#include "tests/support/open_requests.h"
#include "tests/support/other_process.h"
#include "tests/support/test_data.h"

namespace {

// Controls of the system file dialog: the file name box and the file type list.
const int kFileNameBox = 0x47C;
const int kFileTypeList = 0x470;

std::string ReadBytes(const std::wstring &path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring CopyToScratch(const char *sub, const wchar_t *name) {
    std::wstring to = GuiScratchPath(name);
    EXPECT_TRUE(CopyFileW(DataPath(sub).c_str(), to.c_str(), FALSE)) << sub;
    return to;
}

// What the user does in the file dialog: optionally picks a file type (1-based, as listed),
// types a name and presses the dialog's OK button. The dialog's proposal is recorded first.
struct FileDialogSeen {
    std::wstring proposedName;
    int filterIndex = 0;  // 1-based, as shown when the dialog opened
};

void AnswerFileDialog(const wchar_t *title, const std::wstring &name, int chooseFilter = 0,
                      FileDialogSeen *seen = nullptr) {
    GuiExpectDialog(L"#32770", title, [=](HWND dlg) {
        if (seen) {
            wchar_t text[MAX_PATH] = {};
            GetDlgItemTextW(dlg, kFileNameBox, text, MAX_PATH);
            seen->proposedName = text;
            seen->filterIndex = (int)SendDlgItemMessageW(dlg, kFileTypeList, CB_GETCURSEL, 0, 0) + 1;
        }
        if (chooseFilter) {
            SendDlgItemMessageW(dlg, kFileTypeList, CB_SETCURSEL, (WPARAM)(chooseFilter - 1), 0);
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELENDOK),
                         (LPARAM)GetDlgItem(dlg, kFileTypeList));
        }
        GuiSetControlText(dlg, kFileNameBox, name.c_str());
        GuiPressButton(dlg, IDOK);
    });
}

void CancelFileDialog(const wchar_t *title) {
    GuiExpectDialog(L"#32770", title, [](HWND dlg) { GuiPressButton(dlg, IDCANCEL); });
}

void PressOk(const wchar_t *cls, const wchar_t *title) {
    GuiExpectDialog(cls, title, [](HWND dlg) { GuiPressButton(dlg, IDOK); });
}

Document *ActiveDoc() {
    return gApp.activeTab >= 0 && gApp.activeTab < gApp.docCount ? gApp.docs[gApp.activeTab] : nullptr;
}

u32 Composite(Document *doc, i32 x, i32 y) {
    CompositeUpdate(doc);
    return doc->composite[(size_t)y * doc->width + x];
}

class OpenSaveTest : public GuiTest {
  protected:
    void Start(const std::wstring &extraIni = L"") {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n" + extraIni;
        GuiStartApp(start);
    }
    // Runs a command and waits until every expected dialog has come and gone.
    void Run(u32 command) {
        GuiCommand(command);
        GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the expected dialogs");
    }
};

TEST_F(OpenSaveTest, OpenDialogOpensEveryReadableFormat) {
    Start();
    struct Case {
        const char *file;
        const wchar_t *title;
        bool imported;  // PSD and HDR: no path, modified, saved under a new name
        i32 width, height, layers;
        i32 x, y;
        u32 pixel;
    } cases[] = {
        {"fileops/pattern.png", L"pattern.png", false, 6, 4, 1, 5, 3, 0x80000000u},
        {"codecs/small-100x50.jpg", L"small-100x50.jpg", false, 100, 50, 1, 0, 0, 0},
        {"codecs/rgb24.bmp", L"rgb24.bmp", false, 8, 4, 1, 0, 0, 0xFFFFA500u},
        {"fileops/pattern.dib", L"pattern.dib", false, 6, 4, 1, 0, 0, 0xFFFF0000u},
        {"codecs/transparent.gif", L"transparent.gif", false, 4, 2, 1, 3, 1, 0xFFFF0000u},
        {"fileops/pattern.tif", L"pattern.tif", false, 6, 4, 1, 0, 3, 0xFF0000FFu},
        {"fileops/icon.ico", L"icon.ico", false, 16, 16, 1, 15, 15, 0xFFFF0000u},
        {"codecs/lossless-alpha.webp", L"lossless-alpha.webp", false, 4, 4, 1, 0, 0, 0x00FA145Au},
        {"fileops/two-layers.vly", L"two-layers.vly", false, 3, 2, 2, 2, 1, 0xFFFFFFFFu},
        {"psd/im-rgb-rle.psd", L"im-rgb-rle.psd", true, 6, 4, 1, 5, 0, 0xFF00FF00u},
        {"hdr/im-rle.hdr", L"im-rle.hdr", true, 9, 4, 1, 0, 0, 0xFFCF0000u},
    };
    i32 n = 0;
    for (const Case &c : cases) {
        std::wstring path = DataPath(c.file);
        AnswerFileDialog(L"Open", path);
        if (FileIsHdrPath(path.c_str())) PressOk(L"VLDlg", L"Open HDR Image");
        Run(CmdOpen);
        ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == n + 1; }, c.file));
        n++;
        Document *doc = ActiveDoc();
        ASSERT_EQ(doc, gApp.docs[n - 1]) << c.file;
        EXPECT_STREQ(doc->title, c.title);
        EXPECT_EQ(std::wstring(doc->path), c.imported ? L"" : path) << c.file;
        EXPECT_EQ(doc->modified, c.imported ? 1 : 0) << c.file;
        EXPECT_EQ(doc->width, c.width) << c.file;
        EXPECT_EQ(doc->height, c.height) << c.file;
        EXPECT_EQ(doc->layerCount, c.layers) << c.file;
        if (c.pixel) {
            EXPECT_EQ(Composite(doc, c.x, c.y), c.pixel) << c.file;
        }
        EXPECT_EQ(GuiWindowText(gApp.mainWnd),
                  std::wstring(c.title) + (c.imported ? L" *" : L"") + L" \u2014 Velmora");
        // Every opened file goes to the front of the recent list, and the folder is remembered.
        EXPECT_EQ(std::wstring(gApp.recent[0]), path);
        EXPECT_EQ(std::wstring(gApp.lastDir), path.substr(0, path.rfind(L'\\')));
    }
    // The imported documents are numbered like untitled ones.
    EXPECT_EQ(gApp.docs[n - 2]->untitledNumber + 1, gApp.docs[n - 1]->untitledNumber);
    // Eleven files opened: the eight newest are kept, the three oldest dropped.
    EXPECT_EQ(gApp.recentCount, 8);
    EXPECT_EQ(GuiIniString(L"Recent", L"r0"), DataPath("hdr/im-rle.hdr"));
    EXPECT_EQ(GuiIniString(L"Recent", L"r7"), DataPath("fileops/pattern.dib"));
}

TEST_F(OpenSaveTest, CommandLineDropAndMessageOpenLikeTheOpenDialog) {
    std::wstring png = DataPath("fileops/pattern.png"), bmp = DataPath("codecs/rgb24.bmp");
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    start.args = {png, bmp};
    GuiStartApp(start);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2; }, "the command line's tabs"));
    EXPECT_EQ(std::wstring(gApp.docs[0]->path), png);
    EXPECT_EQ(std::wstring(gApp.docs[1]->path), bmp);
    EXPECT_EQ(gApp.activeTab, 1);
    EXPECT_EQ(std::wstring(gApp.recent[0]), bmp);
    EXPECT_EQ(std::wstring(gApp.recent[1]), png);
    // Dropped: a new file opens in a tab of its own, one already open only comes to the front.
    std::wstring tif = DataPath("fileops/pattern.tif");
    SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf({tif, png}), 0);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 3 && gApp.activeTab == 0; }, "the dropped files"));
    EXPECT_EQ(std::wstring(gApp.docs[2]->path), tif);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"pattern.png \u2014 Velmora");
    // Handed over by another program's message.
    std::wstring ico = DataPath("fileops/icon.ico");
    COPYDATASTRUCT cds = {0, (DWORD)((ico.size() + 1) * sizeof(wchar_t)), (void *)ico.c_str()};
    EXPECT_EQ(SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&cds), 1);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 4; }, "the file handed over"));
    EXPECT_EQ(gApp.activeTab, 3);
    EXPECT_STREQ(gApp.docs[3]->title, L"icon.ico");
    EXPECT_EQ(gApp.recentCount, 4);
    EXPECT_EQ(GuiIniString(L"Recent", L"r0"), ico);
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

TEST_F(OpenSaveTest, CancellingTheOpenOrExposureDialogOpensNothing) {
    Start();
    CancelFileDialog(L"Open");
    Run(CmdOpen);
    GuiExpectDialog(L"VLDlg", L"Open HDR Image", [](HWND dlg) { GuiPressButton(dlg, IDCANCEL); });
    EXPECT_FALSE(FileOpenPath(gApp.mainWnd, DataPath("hdr/im-rle.hdr").c_str()));
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_EQ(gApp.recentCount, 0);
}

TEST_F(OpenSaveTest, SeveralFilesChosenAtOnceOpenInTurn) {
    Start(L"[Paths]\r\nLastDir=" + DataPath("fileops") + L"\r\n");
    AnswerFileDialog(L"Open", L"\"pattern.png\" \"icon.ico\" \"pattern.tif\"");
    Run(CmdOpen);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 3; }, "three tabs"));
    std::vector<std::wstring> titles;
    for (i32 i = 0; i < 3; i++) titles.push_back(gApp.docs[i]->title);
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"pattern.png", L"icon.ico", L"pattern.tif"}));
    EXPECT_EQ(std::wstring(gApp.docs[1]->path), DataPath("fileops/icon.ico"));
}

// Among files chosen at once, those that cannot be opened are told in one message that names
// them; the others open.
TEST_F(OpenSaveTest, FilesChosenAtOnceThatFailAreToldInOneMessage) {
    std::wstring folder = GuiScratchPath(L"chosen", true);
    std::vector<std::wstring> broken;
    for (const wchar_t *name : {L"broken-a.png", L"broken-b.jpg"}) {
        broken.push_back(folder + L"\\" + name);
        std::ofstream(broken.back().c_str(), std::ios::binary) << "not a picture";
    }
    ASSERT_TRUE(CopyFileW(DataPath("fileops/pattern.png").c_str(), (folder + L"\\pattern.png").c_str(), FALSE));
    Start(L"[Paths]\r\nLastDir=" + folder + L"\r\n");
    AnswerFileDialog(L"Open", L"\"broken-a.png\" \"pattern.png\" \"broken-b.jpg\"");
    GuiExpectMessageBox(L"2 files could not be opened", IDOK);
    Run(CmdOpen);
    ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0 && gApp.docCount == 1; }, "the message"));
    EXPECT_STREQ(gApp.docs[0]->title, L"pattern.png");
    EXPECT_EQ(GuiDialogsSeen().back(),
              L"Velmora\n2 files could not be opened:\n\n" + broken[0] + L"\n" + broken[1]);
}

// A layered file whose layers would leave less than the format's headroom of memory gives the
// open path's message and no tab; the same file opens where memory is plentiful. The memory
// the machine can give is set through the reader's seam.
TEST_F(OpenSaveTest, ALayeredFileThatWouldLeaveTooLittleMemoryGivesTheMessage) {
    Start();
    std::wstring path = GuiScratchPath(L"three-layers.vly");
    Document *doc = DocFromPixels(200, 100, (u32 *)XCalloc(200 * 100, 4), 72);
    for (i32 i = 0; i < 2; i++) DocInsertLayer(doc, LayerCreate(200, 100, L"Layer"), doc->layerCount);
    ASSERT_TRUE(LayeredWriteFile(doc, path.c_str()));
    DocDestroy(doc);
    const u64 need = (3 + 1 + 1) * 200ull * 100 * 4;  // layers, composite, flattened copy
    LayeredLimits tight = {30000, 250000000.0, 1000, need + (100ull << 20), 0};
    LayeredSetLimits(&tight);
    GuiExpectMessageBox(L"This file could not be opened.", IDOK);
    EXPECT_FALSE(FileOpenPath(gApp.mainWnd, path.c_str()));
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(gApp.docCount, 0);
    LayeredLimits plenty = {30000, 250000000.0, 1000, need + (2048ull << 20), 0};
    LayeredSetLimits(&plenty);
    EXPECT_TRUE(FileOpenPath(gApp.mainWnd, path.c_str()));
    LayeredSetLimits(nullptr);
    EXPECT_EQ(gApp.docCount, 1);
}

TEST_F(OpenSaveTest, DamagedOrHostileFilesGiveOneMessageAndNoTab) {
    Start();
    std::wstring disguised = CopyToScratch("fileops/pattern.png", L"png-bytes.psd");
    // The hostile files declare sizes beyond the limits in a few KB and decode to gigabytes: the
    // message says that they would cost too much, not that they are damaged.
    const wchar_t *const kDamaged = L"This file could not be opened.";
    const wchar_t *const kTooCostly = L"This file would take too much memory or time to open.";
    struct Case {
        std::wstring path;
        const wchar_t *message;
    } cases[] = {{DataPath("fileops/truncated.png"), kDamaged},     {DataPath("fileops/not-an-image.jpg"), kDamaged},
                 {DataPath("fileops/huge.vly"), kDamaged},          {disguised, kDamaged},
                 {GuiScratchPath(L"missing.png"), kDamaged},        {HostilePath("png-1bit-32768.png"), kTooCostly},
                 {HostilePath("png-1bit-40000.png"), kTooCostly},   {HostilePath("bmp-rle8-30000.bmp"), kTooCostly},
                 {HostilePath("webp-16383.webp"), kTooCostly}};
    for (const Case &c : cases) {
        GuiExpectMessageBox(c.message, IDOK);
        EXPECT_FALSE(FileOpenPath(gApp.mainWnd, c.path.c_str()));
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + std::wstring(c.message) + L"\n\n" + c.path);
    }
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_EQ(gApp.recentCount, 0);
    // A path too long for a document is refused whole, not cut to another name.
    std::wstring longPath = GuiScratchPath(L"") + std::wstring(300, L'x') + L".png";
    GuiExpectMessageBox(L"This file could not be opened.", IDOK);
    EXPECT_FALSE(FileOpenPath(gApp.mainWnd, longPath.c_str()));
    EXPECT_EQ(gApp.docCount, 0);
}

TEST_F(OpenSaveTest, OpeningAnOpenFileAgainActivatesItsTab) {
    Start();
    std::wstring first = CopyToScratch("fileops/pattern.png", L"Mixed.Png");
    ASSERT_TRUE(FileOpenPath(gApp.mainWnd, first.c_str()));
    ASSERT_TRUE(FileOpenPath(gApp.mainWnd, DataPath("fileops/pattern.tif").c_str()));
    ASSERT_EQ(gApp.activeTab, 1);
    std::wstring other = first;
    for (wchar_t &c : other) c = (wchar_t)towupper(c);
    EXPECT_TRUE(FileOpenPath(gApp.mainWnd, other.c_str()));
    EXPECT_EQ(gApp.docCount, 2);
    EXPECT_EQ(gApp.activeTab, 0);
    // The same through another program's copy-data message.
    GuiCommand(CmdTabFirst + 1);
    ASSERT_EQ(gApp.activeTab, 1);
    COPYDATASTRUCT cds = {0, (DWORD)((other.size() + 1) * sizeof(wchar_t)), (void *)other.c_str()};
    SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&cds);
    EXPECT_TRUE(GuiPumpUntil([] { return gApp.activeTab == 0; }, "the tab of the file handed over"));
    EXPECT_EQ(gApp.docCount, 2);
}

// A few flat colours, opaque, so that every lossless format can hold them exactly (GIF too).
Document *PatternDocument(i32 layers) {
    Document *doc = GuiNewDocument(8, 6, 0xFFFFFFFFu);
    for (i32 y = 0; y < 6; y++)
        for (i32 x = 0; x < 8; x++)
            doc->layers[0]->pixels[y * 8 + x] = x < 4 ? (y < 3 ? 0xFFFF0000u : 0xFF00FF00u) : 0xFF0000FFu;
    for (i32 i = 1; i < layers; i++) {
        Layer *l = LayerCreate(8, 6, L"Top");
        l->pixels[0] = 0xFF000000u;  // one black pixel, the rest transparent
        DocInsertLayer(doc, l, i);
    }
    DocInvalidateAll(doc);
    doc->modified = 1;
    return doc;
}

TEST_F(OpenSaveTest, SaveAsEveryWritableFormatAndReopenTheSamePixels) {
    Start();
    Document *doc = PatternDocument(1);
    CompositeUpdate(doc);
    std::vector<u32> pixels(doc->composite, doc->composite + 48);
    struct Case {
        const wchar_t *name;
        const wchar_t *optionsDialog;  // null when the format asks nothing
        bool lossless;
    } cases[] = {
        {L"out.png", nullptr, true},          {L"out.bmp", nullptr, true},
        {L"out.gif", nullptr, true},          {L"out.tif", nullptr, true},
        {L"out.vly", nullptr, true},          {L"out.jpg", L"JPEG Options", false},
        {L"out.webp", L"WebP Options", false},
    };
    for (const Case &c : cases) {
        std::wstring target = GuiScratchPath(c.name);
        AnswerFileDialog(L"Save As", target);
        if (c.optionsDialog) PressOk(L"VLDlg", c.optionsDialog);
        doc->modified = 1;
        Run(CmdSaveAs);
        ASSERT_TRUE(Exists(target)) << c.name;
        EXPECT_EQ(std::wstring(doc->path), target);
        EXPECT_STREQ(doc->title, c.name);
        EXPECT_EQ(doc->modified, 0);
        EXPECT_EQ(GuiWindowText(gApp.mainWnd), std::wstring(c.name) + L" \u2014 Velmora");
        EXPECT_EQ(std::wstring(gApp.recent[0]), target);
        Document *back = FileReadDocument(target.c_str(), 0.0f);
        ASSERT_NE(back, nullptr) << c.name;
        CompositeUpdate(back);
        // Lossy formats smear the hard edges of so small a picture: their mean error is held
        // to a few levels.
        int errorSum = 0;
        for (i32 i = 0; i < 48; i++) {
            if (c.lossless) {
                EXPECT_EQ(back->composite[i], pixels[i]) << c.name << " pixel " << i;
            }
            for (int s = 0; s < 24; s += 8)
                errorSum += abs((int)(back->composite[i] >> s & 255) - (int)(pixels[i] >> s & 255));
        }
        if (!c.lossless) {
            EXPECT_LT(errorSum / (48 * 3), 40) << c.name;
        }
        DocDestroy(back);
    }
}

TEST_F(OpenSaveTest, SaveAsProposesTheNameAndTypeByLayerCount) {
    Start();
    Document *one = PatternDocument(1);
    FileDialogSeen seen;
    GuiExpectDialog(L"#32770", L"Save As", [&](HWND dlg) {
        wchar_t text[MAX_PATH] = {};
        GetDlgItemTextW(dlg, kFileNameBox, text, MAX_PATH);
        seen.proposedName = text;
        seen.filterIndex = (int)SendDlgItemMessageW(dlg, kFileTypeList, CB_GETCURSEL, 0, 0) + 1;
        GuiPressButton(dlg, IDCANCEL);
    });
    Run(CmdSaveAs);
    EXPECT_EQ(seen.proposedName, std::wstring(one->title) + L".png");
    EXPECT_EQ(seen.filterIndex, 1);
    EXPECT_TRUE(one->modified);
    EXPECT_EQ(one->path[0], 0);

    Document *two = PatternDocument(2);
    std::wstring title = two->title;
    AnswerFileDialog(L"Save As", GuiScratchPath(L"unused"), 0, &seen);
    Run(CmdSave);
    EXPECT_EQ(seen.proposedName, title + L".vly");
    EXPECT_EQ(seen.filterIndex, 7);
    // Typed without an extension: the layered type's extension is added.
    EXPECT_EQ(std::wstring(two->path), GuiScratchPath(L"unused.vly"));
    EXPECT_TRUE(Exists(GuiScratchPath(L"unused.vly")));
}

TEST_F(OpenSaveTest, FlattenWarningBeforeLayersAreLost) {
    Start();
    Document *doc = PatternDocument(2);
    std::wstring flat = GuiScratchPath(L"flat.png");
    // Cancel in the warning: nothing written, the document as it was.
    AnswerFileDialog(L"Save As", flat);
    GuiExpectMessageBox(L"This format cannot store layers.", IDCANCEL);
    Run(CmdSaveAs);
    EXPECT_FALSE(Exists(flat));
    EXPECT_EQ(doc->path[0], 0);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(GuiDialogsSeen().back(),
              L"Velmora\nThis format cannot store layers. The layers will be flattened in the saved "
              L"file.\n\nSave as a .vly file to keep layers.");
    // OK: the flat file is written; the document keeps its layers and takes the new path.
    AnswerFileDialog(L"Save As", flat);
    GuiExpectMessageBox(L"This format cannot store layers.", IDOK);
    Run(CmdSaveAs);
    ASSERT_TRUE(Exists(flat));
    EXPECT_EQ(std::wstring(doc->path), flat);
    EXPECT_EQ(doc->layerCount, 2);
    // A plain Save to its own flat file writes at once, without any dialog or warning.
    doc->layers[1]->pixels[1] = 0xFF000000u;
    DocInvalidateAll(doc);
    doc->modified = 1;
    std::string before = ReadBytes(flat);
    GuiKey('S', KeyCtrl);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_NE(ReadBytes(flat), before);
    Document *back = FileReadDocument(flat.c_str(), 0.0f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Composite(back, 1, 0), 0xFF000000u);
    DocDestroy(back);
}

// A plain Save of layers to a flat file warns too, until the user accepted the flattening for
// this document and this file; Cancel there writes nothing and keeps the document modified.
TEST_F(OpenSaveTest, PlainSaveOfLayersToAFlatFileWarnsUntilAcceptedForThatFile) {
    Start();
    std::wstring path = CopyToScratch("fileops/pattern.png", L"layered.png");
    std::wstring other = GuiScratchPath(L"other.png");
    ASSERT_TRUE(FileOpenPath(gApp.mainWnd, path.c_str()));
    Document *doc = ActiveDoc();
    ASSERT_EQ(doc->layerCount, 1);
    DocInsertLayer(doc, LayerCreate(doc->width, doc->height, L"Paint"), 1);
    struct Step {
        const char *what;
        u32 command;
        const wchar_t *saveAs;  // the name typed in the Save As dialog; null for a plain Save
        int warning;            // the answer to the flatten warning; 0: no warning expected
        bool written;
        const std::wstring *file;
    } steps[] = {
        {"the first plain Save warns; Cancel writes nothing", CmdSave, nullptr, IDCANCEL, false, &path},
        {"OK writes the flattened file", CmdSave, nullptr, IDOK, true, &path},
        {"accepted for this file: no warning again", CmdSave, nullptr, 0, true, &path},
        {"another flat file chosen in Save As warns", CmdSaveAs, L"other.png", IDOK, true, &other},
        {"then accepted for that file", CmdSave, nullptr, 0, true, &other},
    };
    u32 colour = 0xFF102030u;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        colour += 0x00010203u;
        doc->layers[1]->pixels[0] = colour;
        DocInvalidateAll(doc);
        doc->modified = 1;
        std::string before = Exists(*step.file) ? ReadBytes(*step.file) : "";
        size_t seen = GuiDialogsSeen().size();
        if (step.saveAs) AnswerFileDialog(L"Save As", GuiScratchPath(step.saveAs));
        if (step.warning) GuiExpectMessageBox(L"This format cannot store layers.", step.warning);
        Run(step.command);
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_EQ(GuiDialogsSeen().size() - seen, (size_t)(step.saveAs ? 1 : 0) + (step.warning ? 1 : 0));
        EXPECT_EQ(doc->modified, step.written ? 0 : 1);
        EXPECT_EQ(std::wstring(doc->path), step.written ? *step.file : path);
        EXPECT_EQ(ReadBytes(*step.file) != before, step.written);
        EXPECT_EQ(doc->layerCount, 2);
        if (step.written) {
            Document *back = FileReadDocument(step.file->c_str(), 0.0f);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->layerCount, 1);
            EXPECT_EQ(Composite(back, 0, 0), colour);
            DocDestroy(back);
        }
    }
    // Saving from the close prompt warns as well; Cancel there keeps the tab.
    std::wstring second = CopyToScratch("fileops/pattern.png", L"second.png");
    std::string original = ReadBytes(second);
    ASSERT_TRUE(FileOpenPath(gApp.mainWnd, second.c_str()));
    Document *closing = ActiveDoc();
    DocInsertLayer(closing, LayerCreate(closing->width, closing->height, L"Paint"), 1);
    closing->modified = 1;
    i32 tabs = gApp.docCount;
    GuiExpectMessageBox(L"Save changes to \"second.png\" before closing?", IDYES);
    GuiExpectMessageBox(L"This format cannot store layers.", IDCANCEL);
    Run(CmdClose);
    EXPECT_EQ(gApp.docCount, tabs);
    EXPECT_EQ(closing->modified, 1);
    EXPECT_EQ(ReadBytes(second), original);
}

// Files of three frames or pages, made by ImageMagick, and the question asked before one of them
// is replaced by the one image a document shows.
struct SeveralImages {
    const wchar_t *name;
    std::vector<std::string> images;  // ImageMagick's arguments that make the images
    const wchar_t *question;
};
const SeveralImages kSeveralImages[] = {
    {L"three-frames.gif",
     {"-size", "8x6", "-delay", "20", "xc:red", "xc:lime", "xc:blue", "-loop", "0"},
     L"This file holds 3 frames, and only the first is open here. Saving replaces the file with that frame "
     L"alone; the other 2 frames will be lost.\n\nChoose Cancel and use Save As to keep this file as it is."},
    {L"three-pages.tif",
     {"-size", "8x6", "xc:red", "xc:lime", "xc:blue", "-depth", "16"},
     L"This file holds 3 pages, and only the first is open here. Saving replaces the file with that page "
     L"alone; the other 2 pages will be lost.\n\nChoose Cancel and use Save As to keep this file as it is."},
};

// Makes the file in the scratch folder and returns its path.
std::wstring MakeSeveralImages(const SeveralImages &c) {
    std::wstring path = GuiScratchPath(c.name);
    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), c.images.begin(), c.images.end());
    convert.push_back(UnixPath(path));
    EXPECT_TRUE(RunHostProgram(convert));
    EXPECT_EQ(MagickImageCount(path), 3);
    return path;
}

// A file of three frames or pages made by ImageMagick opens as its first image alone. Changed
// and saved, it is not replaced before the user was asked, "Cancel" being the default: Cancel,
// or closing the question, writes nothing and keeps the document modified; OK writes the one
// image. The file then holds that image alone, and the next Save asks nothing.
TEST_F(OpenSaveTest, SaveAsksBeforeItReplacesAFileOfSeveralFramesOrPages) {
    Start();
    for (const SeveralImages &c : kSeveralImages) {
        std::wstring path = MakeSeveralImages(c);
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ASSERT_FALSE(HasFailure());
        std::string original = ReadBytes(path);
        ASSERT_TRUE(FileOpenPath(gApp.mainWnd, path.c_str()));
        Document *doc = ActiveDoc();
        GuiCommand(CmdRotate180);
        ASSERT_EQ(doc->modified, 1);

        // The default button, which Enter presses: the one drawn as such, holding the focus.
        int defaultButton = 0;
        GuiExpectDialog(L"#32770", c.question, [&](HWND box) {
            HWND cancel = GetDlgItem(box, IDCANCEL);
            if ((GetWindowLongW(cancel, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON && GetFocus() == cancel)
                defaultButton = IDCANCEL;
            GuiPressButton(box, IDCANCEL);
        });
        Run(CmdSave);
        ASSERT_EQ(GuiPendingExpectations(), 0) << "no question came";
        EXPECT_EQ(defaultButton, IDCANCEL);
        EXPECT_EQ(GuiDialogsSeen().back(), std::wstring(L"Velmora\n") + c.question);
        GuiExpectDialog(L"#32770", c.question, [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); });
        Run(CmdSave);
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(doc->modified, 1);

        GuiExpectMessageBox(c.question, IDOK);
        Run(CmdSave);
        EXPECT_EQ(doc->modified, 0);
        EXPECT_EQ(MagickImageCount(path), 1);
        Document *back = FileReadDocument(path.c_str(), 0.0f);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Composite(back, 0, 0), 0xFFFF0000u) << "the first image";
        DocDestroy(back);

        GuiCommand(CmdRotate180);
        size_t seen = GuiDialogsSeen().size();
        Run(CmdSave);
        EXPECT_EQ(GuiDialogsSeen().size(), seen);
        EXPECT_EQ(doc->modified, 0);
    }
}

// Save As onto the very file of several frames or pages that a document was read from asks the
// same question, which says to use Save As to keep the file: Cancel there goes back to the Save
// As dialog, where Cancel ends with nothing written and another name saves the one image there;
// the file read stays whole either way. The dialogs and boxes are answered from the harness's
// thread timer while the program runs their loops.
TEST_F(OpenSaveTest, CancelInTheQuestionOfSaveAsOverAFileOfSeveralImagesGoesBackToSaveAs) {
    Start();
    for (const SeveralImages &c : kSeveralImages) {
        std::wstring path = MakeSeveralImages(c);
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ASSERT_FALSE(HasFailure());
        std::string original = ReadBytes(path);
        ASSERT_TRUE(FileOpenPath(gApp.mainWnd, path.c_str()));
        Document *doc = ActiveDoc();
        GuiCommand(CmdRotate180);
        ASSERT_EQ(doc->modified, 1);
        // The same name, its replacement confirmed in the Save As dialog, then Cancel in the
        // question: the Save As dialog comes again.
        auto sameFileThenCancel = [&] {
            AnswerFileDialog(L"Save As", path);
            GuiExpectMessageBox(L"already exists", IDYES);
            GuiExpectMessageBox(c.question, IDCANCEL);
        };

        sameFileThenCancel();
        CancelFileDialog(L"Save As");
        Run(CmdSaveAs);
        EXPECT_EQ(GuiPendingExpectations(), 0) << "the Save As dialog did not come back";
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(std::wstring(doc->path), path);
        EXPECT_EQ(doc->modified, 1);

        std::wstring other = GuiScratchPath((std::wstring(L"kept-") + c.name).c_str());
        sameFileThenCancel();
        AnswerFileDialog(L"Save As", other);
        Run(CmdSaveAs);
        EXPECT_EQ(GuiPendingExpectations(), 0) << "the Save As dialog did not come back";
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(std::wstring(doc->path), other);
        EXPECT_EQ(doc->modified, 0);
        ASSERT_TRUE(Exists(other));
        EXPECT_EQ(MagickImageCount(other), 1);
    }
}

TEST_F(OpenSaveTest, ChosenTypeGivesTheExtensionAndJpegComesOutOverWhite) {
    Start();
    Document *doc = PatternDocument(2);
    // The bottom layer gets a transparent hole that JPEG must show white.
    for (i32 i = 40; i < 48; i++) doc->layers[0]->pixels[i] = 0;
    DocInvalidateAll(doc);
    std::wstring typed = GuiScratchPath(L"noext");
    AnswerFileDialog(L"Save As", typed, 2);
    PressOk(L"VLDlg", L"JPEG Options");
    GuiExpectMessageBox(L"This format cannot store layers.", IDOK);
    Run(CmdSaveAs);
    std::wstring written = typed + L".jpg";
    ASSERT_TRUE(Exists(written));
    EXPECT_EQ(std::wstring(doc->path), written);
    Document *back = FileReadDocument(written.c_str(), 0.0f);
    ASSERT_NE(back, nullptr);
    u32 hole = Composite(back, 7, 5);
    for (int s = 0; s < 24; s += 8) EXPECT_GT((int)(hole >> s & 255), 230) << "channel " << s;
    DocDestroy(back);
}

TEST_F(OpenSaveTest, SaveOfAReadOnlyFormatAsksForANewName) {
    Start();
    struct Case {
        const char *file;
        const wchar_t *name;
        const wchar_t *proposed;
    } cases[] = {
        {"fileops/icon.ico", L"icon.ico", L"icon.png"},
        {"fileops/pattern.dib", L"pattern.dib", L"pattern.png"},
        {"psd/im-rgb-rle.psd", L"im-rgb-rle.psd", L"im-rgb-rle.png"},
    };
    for (const Case &c : cases) {
        std::wstring source = CopyToScratch(c.file, c.name);
        std::string original = ReadBytes(source);
        ASSERT_TRUE(FileOpenPath(gApp.mainWnd, source.c_str()));
        Document *doc = ActiveDoc();
        doc->modified = 1;
        FileDialogSeen seen;
        std::wstring target = GuiScratchPath(c.proposed);
        AnswerFileDialog(L"Save As", target, 0, &seen);
        Run(CmdSave);
        EXPECT_EQ(seen.proposedName, c.proposed);
        EXPECT_EQ(ReadBytes(source), original) << c.name << " must not be overwritten";
        ASSERT_TRUE(Exists(target));
        EXPECT_EQ(ReadBytes(target).substr(1, 3), "PNG");
        EXPECT_EQ(std::wstring(doc->path), target);
        EXPECT_EQ(doc->modified, 0);
    }
}

TEST_F(OpenSaveTest, FailedSaveKeepsTheFileAndPathTitleAndModifiedFlag) {
    Start();
    // The file is held open by another program, so it cannot be replaced: flat and layered
    // writers alike leave it as it was.
    struct Case {
        const char *file;
        const wchar_t *name;
    } cases[] = {{"fileops/pattern.png", L"held.png"}, {"fileops/two-layers.vly", L"held.vly"}};
    for (const Case &c : cases) {
        std::wstring path = CopyToScratch(c.file, c.name);
        ASSERT_TRUE(FileOpenPath(gApp.mainWnd, path.c_str()));
        Document *doc = ActiveDoc();
        doc->layers[0]->pixels[0] = 0xFF123456u;
        DocInvalidateAll(doc);
        doc->modified = 1;
        std::string original = ReadBytes(path);
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        GuiExpectMessageBox(L"The file could not be saved.", IDOK);
        Run(CmdSave);
        CloseHandle(held);
        EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\nThe file could not be saved.\n\n" + path);
        EXPECT_EQ(ReadBytes(path), original) << c.name;
        EXPECT_EQ(std::wstring(doc->path), path);
        EXPECT_STREQ(doc->title, c.name);
        EXPECT_EQ(doc->modified, 1);
    }
}

TEST_F(OpenSaveTest, ANameTooLongForADocumentIsRefusedWhole) {
    if (RunningOnWine())
        GTEST_SKIP() << "Wine's Save As dialog itself crashes on a name longer than MAX_PATH";
    Start();
    Document *doc = PatternDocument(1);
    std::wstring folder = GuiScratchPath(L"", true);
    std::wstring name = folder + std::wstring(270, L'n') + L".png";
    AnswerFileDialog(L"Save As", name);
    GuiExpectMessageBox(L"The file could not be saved.", IDOK);
    Run(CmdSaveAs);
    EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\nThe file could not be saved.\n\n" + name);
    EXPECT_EQ(doc->path[0], 0);
    EXPECT_EQ(doc->modified, 1);
}

TEST_F(OpenSaveTest, RecentListAndOpenRecentMenu) {
    Start();
    MainRefreshMenus();
    wchar_t empty[32] = {};
    GetMenuStringW(gMenus.recent, 0, empty, 32, MF_BYPOSITION);
    EXPECT_STREQ(empty, L"(empty)");
    EXPECT_TRUE(GetMenuState(gMenus.recent, 0, MF_BYPOSITION) & MF_GRAYED);
    std::wstring files[3] = {CopyToScratch("fileops/pattern.png", L"a & b.png"),
                             CopyToScratch("fileops/pattern.tif", L"b.tif"),
                             CopyToScratch("fileops/icon.ico", L"c.ico")};
    for (const std::wstring &f : files) ASSERT_TRUE(FileOpenPath(gApp.mainWnd, f.c_str()));
    MainRefreshMenus();
    EXPECT_EQ(GuiMenuText(CmdRecentFirst), L"&1  " + files[2]);
    EXPECT_EQ(GuiMenuText(CmdRecentFirst + 1), L"&2  " + files[1]);
    std::wstring shown = files[0];
    shown.replace(shown.find(L'&'), 1, L"&&");
    EXPECT_EQ(GuiMenuText(CmdRecentFirst + 2), L"&3  " + shown);
    EXPECT_EQ(GuiIniString(L"Recent", L"r2"), files[0]);
    EXPECT_EQ(GuiIniString(L"Recent", L"r3", L"(none)"), L"");
    // The oldest entry, chosen from the menu, reopens after its tab was closed and moves to
    // the front.
    TabCloseDocument(0);
    ASSERT_EQ(gApp.docCount, 2);
    GuiCommand(CmdRecentFirst + 2);
    ASSERT_EQ(gApp.docCount, 3);
    EXPECT_EQ(std::wstring(ActiveDoc()->path), files[0]);
    EXPECT_EQ(std::wstring(gApp.recent[0]), files[0]);
    EXPECT_EQ(gApp.recentCount, 3);
    // An entry whose file is gone gives the message and no tab.
    TabCloseDocument(2);
    DeleteFileW(files[0].c_str());
    GuiExpectMessageBox(L"This file could not be opened.", IDOK);
    Run(CmdRecentFirst);
    EXPECT_EQ(gApp.docCount, 2);
}

TEST_F(OpenSaveTest, ClosePromptAnswers) {
    Start();
    std::wstring path = CopyToScratch("fileops/pattern.png", L"edited.png");
    std::string original = ReadBytes(path);
    auto openEdited = [&] {
        ASSERT_TRUE(FileOpenPath(gApp.mainWnd, path.c_str()));
        Document *doc = ActiveDoc();
        doc->layers[0]->pixels[0] = 0xFF123456u;
        DocInvalidateAll(doc);
        doc->modified = 1;
    };
    // Cancel keeps the tab.
    openEdited();
    GuiExpectMessageBox(L"Save changes to \"edited.png\" before closing?", IDCANCEL);
    Run(CmdClose);
    EXPECT_EQ(gApp.docCount, 1);
    EXPECT_EQ(ActiveDoc()->modified, 1);
    // No closes without saving.
    GuiExpectMessageBox(L"Save changes to \"edited.png\" before closing?", IDNO);
    Run(CmdClose);
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_EQ(ReadBytes(path), original);
    // Yes saves, then closes.
    openEdited();
    GuiExpectMessageBox(L"Save changes to \"edited.png\" before closing?", IDYES);
    Run(CmdClose);
    EXPECT_EQ(gApp.docCount, 0);
    Document *back = FileReadDocument(path.c_str(), 0.0f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Composite(back, 0, 0), 0xFF123456u);
    DocDestroy(back);
    // Yes with a save that fails keeps the tab and the modified flag.
    openEdited();
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    GuiExpectMessageBox(L"Save changes to \"edited.png\" before closing?", IDYES);
    GuiExpectMessageBox(L"The file could not be saved.", IDOK);
    Run(CmdClose);
    CloseHandle(held);
    EXPECT_EQ(gApp.docCount, 1);
    EXPECT_EQ(ActiveDoc()->modified, 1);
    // Yes for a document without a file asks for a name; Cancel there keeps the tab too.
    Document *untitled = PatternDocument(1);
    GuiExpectMessageBox(L"before closing?", IDYES);
    CancelFileDialog(L"Save As");
    Run(CmdClose);
    EXPECT_EQ(gApp.docCount, 2);
    EXPECT_EQ(untitled->modified, 1);
}

}  // namespace
