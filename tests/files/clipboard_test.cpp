// Cut, Copy, Paste and Paste as New Image in the running program: copies within the program are
// exact and land where they came from, images placed by another program (a small helper that
// puts bytes on the clipboard) are pasted, and blocks with damaged headers are refused without
// any change.
#include "files/clipboard.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_data.h"

namespace {

// One format the other application places: a kind of the helper program (dib, dibv5, png,
// text) and its file or text.
struct Placed {
    const wchar_t *kind;
    std::wstring argument;
};

// Runs the helper program that plays the other application, placing every format given in one
// go; true when it placed the data. A run that places nothing is tried once more: on a loaded
// machine Wine can, rarely, fail to start a program at all, and what is under test is the
// paste, not the helper.
bool OtherProgramPutsAll(const std::vector<Placed> &formats) {
    std::wstring command = L"\"" + HostPath(CLIP_PUT_EXE) + L"\"";
    for (const Placed &f : formats) command += std::wstring(L" ") + f.kind + L" \"" + f.argument + L"\"";
    for (int attempt = 0; attempt < 2; attempt++) {
        STARTUPINFOW si = {sizeof si};
        PROCESS_INFORMATION pi;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            fprintf(stderr, "the helper program did not start (error %lu)\n", (unsigned long)GetLastError());
            continue;
        }
        // The helper is a separate process: wait for it while the program keeps handling messages.
        GuiPumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, "the helper program",
                     30000);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (code == 0) return true;
        fprintf(stderr, "the helper program ended with 0x%lx\n", (unsigned long)code);
    }
    return false;
}

bool OtherProgramPuts(const wchar_t *kind, const std::wstring &argument) {
    return OtherProgramPutsAll({{kind, argument}});
}

void WriteFileBytes(const std::wstring &path, const std::vector<u8> &bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

void Put32(std::vector<u8> &b, size_t at, u32 v) { memcpy(&b[at], &v, 4); }

// A bitmap block of blockSize bytes (zeros) with the header fields other programs would write.
std::vector<u8> DibBlock(size_t blockSize, u32 headerSize, i32 width, i32 height, u32 bits,
                         u32 colors = 0) {
    std::vector<u8> b(blockSize, 0);
    Put32(b, 0, headerSize);
    Put32(b, 4, (u32)width);
    Put32(b, 8, (u32)height);
    b[12] = 1;
    b[14] = (u8)bits;
    Put32(b, 32, colors);
    return b;
}

// Puts one block under a format from this process, the way a careless program would.
bool PutBlock(UINT format, const std::vector<u8> &bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return false;
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    if (!OpenClipboard(gApp.mainWnd)) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    bool ok = SetClipboardData(format, block) != nullptr;
    CloseClipboard();
    if (!ok) GlobalFree(block);
    return ok;
}

// The CF_DIBV5 block now on the clipboard, as another program would read it.
std::vector<u8> ClipboardDibV5() {
    std::vector<u8> bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    if (HGLOBAL data = GetClipboardData(CF_DIBV5)) {
        const u8 *p = (const u8 *)GlobalLock(data);
        if (p) bytes.assign(p, p + GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

u32 Word(const std::vector<u8> &b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

Document *ActiveDoc() {
    return gApp.activeTab >= 0 && gApp.activeTab < gApp.docCount ? gApp.docs[gApp.activeTab] : nullptr;
}

// A selection of the rectangle with full coverage, and a softer one-pixel rim around it.
void SelectRect(Document *doc, Rect r, u8 rim) {
    std::vector<u8> shape((size_t)doc->width * doc->height, 0);
    for (i32 y = r.y0 - 1; y <= r.y1; y++)
        for (i32 x = r.x0 - 1; x <= r.x1; x++) {
            if (x < 0 || y < 0 || x >= doc->width || y >= doc->height) continue;
            bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
            shape[(size_t)y * doc->width + x] = inside ? 255 : rim;
        }
    SelCombine(doc, shape.data(), Rect{0, 0, doc->width, doc->height}, SelModeReplace);
}

// Pixels that differ everywhere and carry alpha, on a layer above the background.
Document *PaintedDocument(i32 w, i32 h) {
    Document *doc = GuiNewDocument(w, h, 0xFFFFFFFFu);
    Layer *l = LayerCreate(w, h, L"Paint");
    for (i32 i = 0; i < w * h; i++) l->pixels[i] = (u32)(i * 2654435761u) | 0x01000000u;
    DocInsertLayer(doc, l, 1);
    doc->modified = 0;
    return doc;
}

class ClipboardTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

TEST_F(ClipboardTest, CopyThenPasteIsExactAndLandsWhereItCameFrom) {
    Document *doc = PaintedDocument(40, 30);
    SelectRect(doc, Rect{5, 6, 17, 14}, 0);
    GuiCommand(CmdCopy);
    i32 undoBefore = doc->undoCount;
    GuiCommand(CmdPaste);
    ASSERT_EQ(doc->layerCount, 3);
    const Layer *pasted = doc->layers[2];
    EXPECT_STREQ(pasted->name, L"Pasted");
    EXPECT_EQ(doc->activeLayer, 2);
    EXPECT_EQ(gTool.tool, 3);  // the Move tool
    for (i32 y = 0; y < 30; y++)
        for (i32 x = 0; x < 40; x++) {
            bool inside = x >= 5 && x < 17 && y >= 6 && y < 14;
            EXPECT_EQ(pasted->pixels[y * 40 + x], inside ? doc->layers[1]->pixels[y * 40 + x] : 0u)
                << x << "," << y;
        }
    // The selection went with its own step before the paste.
    EXPECT_EQ(doc->selMask, nullptr);
    ASSERT_EQ(doc->undoCount, undoBefore + 2);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Paste");
    EXPECT_STREQ(doc->undoRecords[undoBefore]->label, L"Deselect");
    // Pasting again makes the next name.
    GuiCommand(CmdPaste);
    EXPECT_STREQ(doc->layers[3]->name, L"Pasted 2");
}

TEST_F(ClipboardTest, CopyWithSoftEdgesWeightsAlphaForOtherPrograms) {
    Document *doc = GuiNewDocument(10, 8, 0xFF336699u);
    SelectRect(doc, Rect{3, 3, 6, 5}, 128);
    GuiCommand(CmdCopy);
    std::vector<u8> b = ClipboardDibV5();
    ASSERT_GE(b.size(), 124u + 5 * 4 * 4);
    EXPECT_EQ(Word(b, 0), 124u);
    EXPECT_EQ(Word(b, 4), 5u);  // the rim widens the bounds by one pixel each way
    EXPECT_EQ(Word(b, 8), 4u);
    EXPECT_EQ(Word(b, 16), 3u);
    // Bottom row first: the first row stored is the lower rim, half covered.
    for (i32 x = 0; x < 5; x++) EXPECT_EQ(Word(b, 124 + x * 4), 0x80336699u) << x;
    // A fully covered pixel of the second stored row (canvas row 4).
    EXPECT_EQ(Word(b, 124 + 20 + 4), 0xFF336699u);
}

TEST_F(ClipboardTest, CutLeavesAHoleWithOneUndoStep) {
    Document *doc = PaintedDocument(20, 10);
    SelectRect(doc, Rect{2, 2, 6, 5}, 0);
    std::vector<u32> before(doc->layers[1]->pixels, doc->layers[1]->pixels + 200);
    i32 undoBefore = doc->undoCount;
    GuiCommand(CmdCut);
    EXPECT_EQ(doc->undoCount, undoBefore + 1);
    for (i32 y = 0; y < 10; y++)
        for (i32 x = 0; x < 20; x++) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 5;
            u32 got = doc->layers[1]->pixels[y * 20 + x], was = before[(size_t)y * 20 + x];
            // Inside: transparent with the colour kept.
            EXPECT_EQ(got, inside ? was & 0x00FFFFFFu : was) << x << "," << y;
        }
    // The cut pixels paste back exactly where they were.
    GuiCommand(CmdPaste);
    for (i32 y = 2; y < 5; y++)
        for (i32 x = 2; x < 6; x++) EXPECT_EQ(doc->layers[2]->pixels[y * 20 + x], before[(size_t)y * 20 + x]);
    // On a Background layer the hole takes the other colour (white by default).
    Document *flat = GuiNewDocument(6, 6, 0xFF102030u);
    SelectRect(flat, Rect{1, 1, 3, 3}, 0);
    GuiCommand(CmdCut);
    EXPECT_EQ(flat->layers[0]->pixels[1 * 6 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(flat->layers[0]->pixels[0], 0xFF102030u);
}

// Another program keeping the clipboard open: a thread of its own opens it and holds it until
// released, so the program's thread cannot open it meanwhile.
class ClipboardHolder {
  public:
    ClipboardHolder() {
        opened_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
        WaitForSingleObject(opened_, 10000);
    }
    ~ClipboardHolder() {
        SetEvent(release_);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(opened_);
        CloseHandle(release_);
    }
    bool holding() const { return holding_; }

  private:
    static DWORD WINAPI Hold(void *p) {
        ClipboardHolder *h = (ClipboardHolder *)p;
        h->holding_ = OpenClipboard(nullptr) != 0;
        SetEvent(h->opened_);
        WaitForSingleObject(h->release_, 30000);
        if (h->holding_) CloseClipboard();
        return 0;
    }
    HANDLE opened_, release_, thread_;
    bool holding_ = false;
};

// Cut clears the area only once the image is on the clipboard: while another program holds
// the clipboard open, nothing changes (no hole, no undo step, the selection stays), and the
// earlier copy is still what Paste gives.
TEST_F(ClipboardTest, CutWhileAnotherProgramHoldsTheClipboardChangesNothing) {
    Document *doc = PaintedDocument(20, 10);
    SelectRect(doc, Rect{0, 0, 3, 2}, 0);
    GuiCommand(CmdCopy);  // the earlier copy: 3 x 2 from the corner
    SelectRect(doc, Rect{4, 4, 9, 8}, 0);
    std::vector<u32> before(doc->layers[1]->pixels, doc->layers[1]->pixels + 200);
    std::vector<u8> maskBefore(doc->selMask, doc->selMask + 200);
    i32 undoBefore = doc->undoCount;
    u8 modifiedBefore = doc->modified;
    struct Case {
        const char *what;
        u32 command;
    } cases[] = {{"Cut", CmdCut}, {"Copy", CmdCopy}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            ClipboardHolder holder;
            ASSERT_TRUE(holder.holding());
            GuiCommand(c.command);
        }
        EXPECT_EQ(doc->undoCount, undoBefore);
        EXPECT_EQ(doc->modified, modifiedBefore);
        EXPECT_EQ(std::vector<u32>(doc->layers[1]->pixels, doc->layers[1]->pixels + 200), before);
        ASSERT_NE(doc->selMask, nullptr);
        EXPECT_EQ(std::vector<u8>(doc->selMask, doc->selMask + 200), maskBefore);
    }
    // Paste still gives the earlier copy, back in its corner.
    SelDeselect(doc);
    GuiCommand(CmdPaste);
    ASSERT_EQ(doc->layerCount, 3);
    EXPECT_EQ(doc->layers[2]->pixels[0], before[0]);
    EXPECT_EQ(doc->layers[2]->pixels[5], 0u);
}

TEST_F(ClipboardTest, PasteIntoASmallerDocumentCentresAndKeepsWhatHangsOver) {
    Document *big = PaintedDocument(30, 20);
    GuiCommand(CmdCopy);  // the whole layer: 30 x 20
    Document *small = GuiNewDocument(10, 8, 0xFFFFFFFFu);
    GuiCommand(CmdPaste);
    ASSERT_EQ(small->layerCount, 2);
    const Layer *l = small->layers[1];
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_EQ(l->offCanvas->x, (10 - 30) / 2);
    EXPECT_EQ(l->offCanvas->y, (8 - 20) / 2);
    EXPECT_EQ(l->pixels[0], big->layers[1]->pixels[6 * 30 + 10]);
}

TEST_F(ClipboardTest, PasteAsNewImageMakesAModifiedDocument) {
    PaintedDocument(12, 7);
    GuiCommand(CmdCopy);
    GuiCommand(CmdPasteAsNew);
    ASSERT_EQ(gApp.docCount, 2);
    Document *doc = ActiveDoc();
    EXPECT_EQ(doc->width, 12);
    EXPECT_EQ(doc->height, 7);
    EXPECT_EQ(doc->dpi, 72);
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->layers[0]->pixels[5], gApp.docs[0]->layers[1]->pixels[5]);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd).substr(0, 9), L"Untitled-");
    // With no document open Paste as New Image still works.
    for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
    TabCloseAll();
    ASSERT_EQ(gApp.docCount, 0);
    MainRefreshMenus();
    EXPECT_FALSE(GuiMenuGrayed(CmdPasteAsNew));
    GuiCommand(CmdPasteAsNew);
    EXPECT_EQ(gApp.docCount, 1);
}

// With no document open, Paste follows the clipboard: an image the program can read (its own
// copy, a "PNG" or a bitmap placed by another program) makes it available, and Ctrl+V opens
// that image as a new document; text alone leaves it greyed.
TEST_F(ClipboardTest, PasteWithNoDocumentOpenFollowsTheClipboard) {
    struct Case {
        const char *what;
        i32 width, height;  // of the pasted document; 0 when nothing can be pasted
    } cases[] = {
        {"own copy", 12, 7},
        {"text", 0, 0},
        {"PNG", 6, 4},
        {"bitmap", 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        if (what == "own copy") PaintedDocument(12, 7);
        for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
        if (what == "own copy") GuiCommand(CmdCopy);
        TabCloseAll();
        ASSERT_EQ(gApp.docCount, 0);
        // The others arrive while nothing is open: the menu was last refreshed before them.
        if (what == "text") {
            ASSERT_TRUE(OtherProgramPuts(L"text", L"just words"));
        } else if (what == "PNG") {
            ASSERT_TRUE(OtherProgramPuts(L"png", DataPath("fileops/pattern.png")));
        } else if (what == "bitmap") {
            std::vector<u8> b = DibBlock(40 + 16, 40, 2, 2, 24);
            ASSERT_TRUE(PutBlock(CF_DIB, b));
        }
        EXPECT_EQ(IsCommandEnabled(CmdPaste), c.width > 0);
        GuiKey('V', KeyCtrl, gApp.mainWnd);
        EXPECT_EQ(GuiMenuGrayed(CmdPaste), c.width == 0);
        if (!c.width) {
            EXPECT_EQ(gApp.docCount, 0);
            continue;
        }
        ASSERT_EQ(gApp.docCount, 1);
        Document *doc = ActiveDoc();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->width, c.width);
        EXPECT_EQ(doc->height, c.height);
        EXPECT_EQ(doc->modified, 1);
        doc->modified = 0;
        TabCloseAll();
        MainRefreshMenus();
        EXPECT_FALSE(GuiMenuGrayed(CmdPaste)) << "the image is still there";
    }
}

TEST_F(ClipboardTest, ImagesFromAnotherProgram) {
    Document *doc = GuiNewDocument(16, 16, 0xFFFFFFFFu);
    // CF_DIBV5 written by another program, 3 x 2 top-down, every alpha byte 0: pasted opaque.
    std::vector<u8> dib = DibBlock(124 + 24, 124, 3, -2, 32);
    for (int i = 0; i < 6; i++) Put32(dib, 124 + 4 * i, 0x00102030u + (u32)i);
    std::wstring dibFile = GuiScratchPath(L"other.dib");
    WriteFileBytes(dibFile, dib);
    ASSERT_TRUE(OtherProgramPuts(L"dibv5", dibFile));
    GuiCommand(CmdPaste);
    ASSERT_EQ(doc->layerCount, 2);
    const Layer *l = doc->layers[1];
    i32 x0 = 8 - 1, y0 = 8 - 1;  // centred on the view: the canvas centre
    for (int i = 0; i < 6; i++) {
        i32 x = i % 3, y = i / 3;
        EXPECT_EQ(l->pixels[(y0 + y) * 16 + x0 + x], 0xFF102030u + (u32)i) << i;
    }
    // A PNG made by ImageMagick, under the registered "PNG" format, keeps its alpha.
    ASSERT_TRUE(OtherProgramPuts(L"png", DataPath("fileops/pattern.png")));
    GuiCommand(CmdPaste);
    ASSERT_EQ(doc->layerCount, 3);
    const Layer *png = doc->layers[2];
    i32 px = 8 - 3, py = 8 - 2;
    EXPECT_EQ(png->pixels[py * 16 + px], 0xFFFF0000u);
    EXPECT_EQ(png->pixels[(py + 3) * 16 + px + 5], 0x80000000u);
    // Text is no image: nothing is pasted.
    ASSERT_TRUE(OtherProgramPuts(L"text", L"just words"));
    GuiCommand(CmdPaste);
    EXPECT_EQ(doc->layerCount, 3);
}

TEST_F(ClipboardTest, ABitmapOfAnotherDepthComesInThroughThePlainBitmap) {
    Document *doc = GuiNewDocument(8, 8, 0xFFFFFFFFu);
    // A 2 x 2 CF_DIB of 24 bits, bottom-up, rows padded to 8 bytes: blue, green / red, white.
    std::vector<u8> b = DibBlock(40 + 16, 40, 2, 2, 24);
    const u8 rows[16] = {0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    memcpy(&b[40], rows, 16);
    ASSERT_TRUE(PutBlock(CF_DIB, b));
    GuiCommand(CmdPaste);
    ASSERT_EQ(doc->layerCount, 2);
    const Layer *l = doc->layers[1];
    // Centred on the view: the 8 x 8 canvas's centre.
    EXPECT_EQ(l->pixels[3 * 8 + 3], 0xFF0000FFu);
    EXPECT_EQ(l->pixels[3 * 8 + 4], 0xFF00FF00u);
    EXPECT_EQ(l->pixels[4 * 8 + 3], 0xFFFF0000u);
    EXPECT_EQ(l->pixels[4 * 8 + 4], 0xFFFFFFFFu);
}

TEST_F(ClipboardTest, ACopyInAnotherProgramMakesTheExactCopyStale) {
    Document *doc = PaintedDocument(20, 20);
    SelectRect(doc, Rect{0, 0, 4, 4}, 0);
    GuiCommand(CmdCopy);
    ASSERT_TRUE(OtherProgramPuts(L"text", L"copied elsewhere"));
    GuiCommand(CmdPaste);
    EXPECT_EQ(doc->layerCount, 2);  // no image on the clipboard now
}

TEST_F(ClipboardTest, DamagedBitmapHeadersAreRefusedWithoutAnyChange) {
    Document *doc = GuiNewDocument(16, 16, 0xFFFFFFFFu);
    // Placed as CF_DIBV5, or as CF_DIB from which the system would make the other formats.
    struct Case {
        const char *what;
        UINT format;
        i32 headerSize, width, height;
        u32 colors;
        size_t blockSize;
    } cases[] = {
        {"header larger than the block", CF_DIBV5, 4096, 2, 2, 0, 124 + 16},
        {"rows past the block", CF_DIBV5, 124, 64, 64, 0, 124 + 16},
        {"height INT_MIN", CF_DIBV5, 124, 1, INT_MIN, 0, 124 + 16},
        {"colour table past the block", CF_DIBV5, 124, 2, 2, 0x40000000u, 124 + 16},
        {"250,000,000 pixels", CF_DIBV5, 124, 25000, 10000, 0, 124 + 16},
        {"CF_DIB rows past the block", CF_DIB, 40, 4000, 4000, 0, 100},
        {"CF_DIB height INT_MIN", CF_DIB, 40, 1, INT_MIN, 0, 44},
        {"CF_DIB header larger than the block", CF_DIB, 400, 1, 1, 0, 44},
    };
    for (const Case &c : cases) {
        std::vector<u8> b = DibBlock(c.blockSize, (u32)c.headerSize, c.width, c.height, 32, c.colors);
        ASSERT_TRUE(PutBlock(c.format, b)) << c.what;
        i32 undo = doc->undoCount;
        GuiCommand(CmdPaste);
        EXPECT_EQ(doc->layerCount, 1) << c.what;
        EXPECT_EQ(doc->undoCount, undo) << c.what;
        EXPECT_EQ(gApp.docCount, 1) << c.what;
    }
}

// Puts a plain bitmap of w x h (a device-dependent one, as a screen grab would be).
bool PutBitmap(i32 w, i32 h) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return false;
    if (!OpenClipboard(gApp.mainWnd)) {
        DeleteObject(bitmap);
        return false;
    }
    EmptyClipboard();
    bool ok = SetClipboardData(CF_BITMAP, bitmap) != nullptr;
    CloseClipboard();
    if (!ok) DeleteObject(bitmap);
    return ok;
}

// Every other way into a document stops at 30,000 pixels per side and 250,000,000 pixels: so
// does the clipboard, whatever the format, for Paste and Paste as New Image alike. Blocks that
// are whole and sound are refused for their size alone. An encoded image refused for what its
// decode would cost (its size, or the count of its chunks) says so in a message.
TEST_F(ClipboardTest, ImagesBeyondTheLimitsAreRefusedWithoutAnyChange) {
    Document *doc = GuiNewDocument(16, 16, 0xFFFFFFFFu);
    auto dib = [](i32 w, i32 h) {
        return [w, h] { return PutBlock(CF_DIBV5, DibBlock(124 + (size_t)w * (size_t)(h < 0 ? -h : h) * 4, 124, w, h, 32)); };
    };
    auto png = [&](const char *name) { return [&, name] { return OtherProgramPuts(L"png", HostilePath(name)); }; };
    const wchar_t *const kTooCostly = L"The image on the clipboard would take too much memory or time to paste.";
    struct Case {
        const char *what;
        std::function<bool()> put;
        const wchar_t *message;  // null: a beep
    } cases[] = {
        {"CF_DIBV5 70000 x 4", dib(70000, 4), nullptr},
        {"CF_DIBV5 4 x 70000, top-down", dib(4, -70000), nullptr},
        {"CF_DIBV5 30001 x 1", dib(30001, 1), nullptr},
        {"CF_BITMAP 70000 x 4", [] { return PutBitmap(70000, 4); }, nullptr},
        {"CF_BITMAP 4 x 30001", [] { return PutBitmap(4, 30001); }, nullptr},
        {"PNG 70000 x 4", png("png-1bit-70000x4.png"), kTooCostly},
        {"PNG 32768 x 32768", png("png-1bit-32768.png"), kTooCostly},
        {"PNG 1 x 1 of 100000 image data chunks", png("png-idat-100000.png"), kTooCostly},
    };
    for (const Case &c : cases) {
        for (u32 command : {(u32)CmdPaste, (u32)CmdPasteAsNew}) {
            ASSERT_TRUE(c.put()) << c.what;
            i32 undo = doc->undoCount;
            size_t seen = GuiDialogsSeen().size();
            if (c.message) GuiExpectMessageBox(c.message, IDOK);
            GuiCommand(command);
            EXPECT_EQ(GuiPendingExpectations(), 0) << c.what;
            EXPECT_EQ(GuiDialogsSeen().size(), seen + (c.message ? 1 : 0)) << c.what;
            EXPECT_EQ(doc->layerCount, 1) << c.what;
            EXPECT_EQ(doc->undoCount, undo) << c.what;
            EXPECT_EQ(gApp.docCount, 1) << c.what;
        }
    }
    // The same formats at the largest side still paste.
    ASSERT_TRUE(dib(30000, 1)());
    GuiCommand(CmdPaste);
    ASSERT_EQ(doc->layerCount, 2);
    ASSERT_NE(doc->layers[1]->offCanvas, nullptr);
    EXPECT_EQ(doc->layers[1]->offCanvas->width, 30000);
}

// A CF_DIB of w x h with run-length data (RLE8 with 8 bits per pixel, RLE4 with 4): the
// header, a colour table of `palette` (0x00RRGGBB) filling the depth's whole table, then the
// data with its size in the header.
std::vector<u8> RunLengthDib(i32 w, i32 h, u32 bits, std::vector<u32> palette, const std::vector<u8> &data) {
    size_t tableBytes = ((size_t)1 << bits) * 4;
    std::vector<u8> b = DibBlock(40 + tableBytes + data.size(), 40, w, h, bits);
    Put32(b, 16, bits == 8 ? 1 : 2);  // BI_RLE8, BI_RLE4
    Put32(b, 20, (u32)data.size());
    for (size_t i = 0; i < palette.size(); i++) Put32(b, 40 + 4 * i, palette[i]);
    memcpy(&b[40 + tableBytes], data.data(), data.size());
    return b;
}

// Another program's run-length bitmap is pasted when its data gives every pixel a value (runs,
// literal runs with their padding, ends of line and of bitmap as real encoders write them).
// One that declares 29999 x 8333 pixels, just within the size rule, in two bytes is refused as
// it stands, before the system builds the gigabyte it declares: nothing changes and the
// program's memory does not grow.
TEST_F(ClipboardTest, RunLengthBitmapsPasteOnlyWhenTheirDataCoversThem) {
    const u32 red = 0xFFFF0000u, lime = 0xFF00FF00u, blue = 0xFF0000FFu;
    const std::vector<u32> palette = {0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        const char *what;
        std::vector<u8> block;
        i32 width, height;
        std::vector<u32> pixels;  // top-down; empty: refused
    } cases[] = {
        {"RLE8 4 x 2", RunLengthDib(4, 2, 8, palette,
                                    {3, 0, 1, 2, 0, 0,                // bottom row: 3 red, 1 blue
                                     0, 3, 1, 2, 1, 0, 1, 0, 0, 0,  // 3 literal (padded), 1 red
                                     0, 1}),
         4, 2, {lime, blue, lime, red, red, red, red, blue}},
        {"RLE4 5 x 2", RunLengthDib(5, 2, 4, palette,
                                    {5, 0x12, 0, 0,                // bottom row: lime, blue alternating
                                     0, 3, 0x02, 0x10, 2, 0x00,    // 3 literal nibbles, 2 red
                                     0, 0, 0, 1}),
         5, 2, {red, blue, lime, red, red, lime, blue, lime, blue, lime}},
        {"RLE8 29999 x 8333 in two bytes", RunLengthDib(29999, 8333, 8, palette, {0, 1}), 29999, 8333, {}},
        {"RLE4 29999 x 8333 in two bytes", RunLengthDib(29999, 8333, 4, palette, {0, 1}), 29999, 8333, {}},
    };
    GuiNewDocument(16, 16, 0xFFFFFFFFu);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring file = GuiScratchPath(L"rle.dib");
        WriteFileBytes(file, c.block);
        ASSERT_TRUE(OtherProgramPuts(L"dib", file));
        if (c.pixels.empty()) {
            // A refused paste leaves the clipboard as it was, for the next command to try.
            for (u32 command : {(u32)CmdPaste, (u32)CmdPasteAsNew}) {
                Document *doc = ActiveDoc();
                i32 layers = doc->layerCount, undo = doc->undoCount, docs = gApp.docCount;
                u64 peak = ProcessPeakBytes();
                GuiCommand(command);
                EXPECT_EQ(gApp.docCount, docs);
                EXPECT_EQ(doc->layerCount, layers);
                EXPECT_EQ(doc->undoCount, undo);
                // The bitmap would take 4 bytes a pixel; a refusal costs a small part of that.
                EXPECT_LT(ProcessPeakBytes() - peak, (u64)c.width * c.height * 4 / 10);
            }
            continue;
        }
        i32 docs = gApp.docCount;
        GuiCommand(CmdPasteAsNew);
        ASSERT_EQ(gApp.docCount, docs + 1);
        Document *doc = ActiveDoc();
        ASSERT_EQ(doc->width, c.width);
        ASSERT_EQ(doc->height, c.height);
        for (size_t i = 0; i < c.pixels.size(); i++) EXPECT_EQ(doc->layers[0]->pixels[i], c.pixels[i]) << i;
    }
}

// The registered "PNG" format is handed to the decoder only when it holds a PNG: a GIF, TIFF,
// JPEG or BMP under that name (made by ImageMagick), or a WebP (cwebp's, and a canvas of 15000 x
// 15000 around a frame of 1 x 1, which the walk would refuse), is not pasted, nor a PNG whose image data
// goes on far past what its image can need (16 x 16 inflating on to a gigabyte), which is
// damaged and refused at once without a word about cost; the paste goes on to the next format
// another program placed beside it. (A PNG the decoder cannot afford is refused with a message:
// see ImagesBeyondTheLimitsAreRefusedWithoutAnyChange.)
TEST_F(ClipboardTest, ThePngFormatIsDecodedOnlyWhenItHoldsAPng) {
    Document *doc = GuiNewDocument(16, 16, 0xFFFFFFFFu);
    const std::wstring notPngs[] = {DataPath("batch/quad-gif.gif"), DataPath("batch/quad-tiff.tif"),
                                    DataPath("batch/quad-jpeg.jpg"), DataPath("batch/quad-bmp.bmp"),
                                    HostilePath("png-idat-beyond-1g.png"), DataPath("batch/quad-webp.webp"),
                                    HostilePath("webp-anim-canvas-15000.webp")};
    for (const std::wstring &path : notPngs) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ASSERT_TRUE(OtherProgramPuts(L"png", path));
        i32 undo = doc->undoCount;
        GuiCommand(CmdPaste);
        EXPECT_EQ(doc->layerCount, 1);
        EXPECT_EQ(doc->undoCount, undo);
        GuiCommand(CmdPasteAsNew);
        EXPECT_EQ(gApp.docCount, 1);
    }
    // A GIF or the damaged PNG under "PNG" beside a 2 x 2 CF_DIB: the bitmap is what pastes.
    std::wstring dibFile = GuiScratchPath(L"beside.dib");
    WriteFileBytes(dibFile, DibBlock(40 + 16, 40, 2, 2, 24));
    for (const std::wstring &path : {notPngs[0], notPngs[4]}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        i32 docs = gApp.docCount;
        ASSERT_TRUE(OtherProgramPutsAll({{L"png", path}, {L"dib", dibFile}}));
        GuiCommand(CmdPasteAsNew);
        ASSERT_EQ(gApp.docCount, docs + 1);
        EXPECT_EQ(ActiveDoc()->width, 2);
        EXPECT_EQ(ActiveDoc()->height, 2);
    }
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

// A PNG whose chunks beside its image data come by the hundred or the thousand (an animation,
// text, private chunks, text inflating to a gigabyte), or whose few chunks of text could
// inflate to more than the decoder should (8 zTXt of 7.9 MB, one of 1.6 million empty blocks),
// pastes as its still image: the decoder is handed that alone.
TEST_F(ClipboardTest, APngOfManyChunksPastesItsStillImage) {
    const struct {
        const char *name;
        i32 width, height;
    } cases[] = {{"png-text-4000.png", 1, 1},
                 {"png-private-250.png", 1, 1},
                 {"png-ztxt-150.png", 1, 1},
                 {"png-ztxt-8.png", 1, 1},
                 {"png-ztxt-empty-1600000.png", 16, 16},
                 {"legit-apng-320x240-100.png", 320, 240}};
    for (const auto &c : cases) {
        ASSERT_TRUE(OtherProgramPuts(L"png", HostilePath(c.name))) << c.name;
        i32 docs = gApp.docCount;
        GuiCommand(CmdPasteAsNew);
        ASSERT_EQ(gApp.docCount, docs + 1) << c.name;
        EXPECT_EQ(ActiveDoc()->width, c.width) << c.name;
        EXPECT_EQ(ActiveDoc()->height, c.height) << c.name;
        if (c.width <= 16) {
            EXPECT_EQ(ActiveDoc()->layers[0]->pixels[0], 0xFF000000u) << c.name;
        }
    }
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

}  // namespace
