// The Text tool with its dialog, and the tools' messages and command states, in the running
// program.
#include "canvas/tool_text.h"

#include <gtest/gtest.h>

#include "canvas/textshape.h"
#include "canvas/tool_brush.h"
#include "canvas/tool_crop.h"
#include "canvas/tools.h"
#include "canvas/xform.h"
#include "engine/undo.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "files/codec/codecs.h"
#include "tests/support/fonts.h"
#include "tests/support/gui_harness.h"

namespace {

u32 ToolCommand(i32 tool) { return (u32)CmdToolFirst + (u32)tool; }

// Wine's GDI+ may know none of the Windows faces; the text is set in the first of these that
// is installed.
const wchar_t *InstalledFace() {
    static wchar_t rows[512][64];
    const i32 count = GpListFonts(rows, 512);
    for (const wchar_t *face : {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans"})
        for (i32 i = 0; i < count; i++)
            if (!wcscmp(rows[i], face)) return face;
    return nullptr;
}

class TextTool : public GuiTest {
  protected:
    void SetUp() override {
        // The tools' overlay outlives a run of the program inside this process.
        gToolOverlay = ToolOverlayState{};
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        face = InstalledFace();
    }
    // Makes the Text tool current with a face it can draw.
    void UseText() {
        ToolboxSelectTool(ToolIdText);
        if (face) CopyWide(gTool.current.fontname, 64, face);
    }
    const wchar_t *face = nullptr;
};

std::wstring EditText(HWND dlg) {
    HWND edit = FindWindowExW(dlg, nullptr, L"EDIT", nullptr);
    wchar_t text[256] = {};
    if (edit) GetWindowTextW(edit, text, 256);
    return text;
}

// Answers the next Text dialog: checks the text it opened with, types the new one, presses OK.
void AnswerText(const wchar_t *expectOpened, const wchar_t *type) {
    std::wstring opened = expectOpened, typed = type;
    GuiExpectDialog(L"VLDlg", L"Text", [opened, typed](HWND dlg) {
        EXPECT_EQ(EditText(dlg), opened);
        GuiSetEditText(dlg, 0, typed.c_str());
        GuiPressButton(dlg, IDOK);
    });
}

// What GpRenderText makes of a layer's stored text.
std::vector<u32> RenderStored(const TextLayerData *t, i32 *w, i32 *h) {
    TextStyle style = {};
    CopyWide(style.face, 64, t->face);
    style.size = t->size;
    style.bold = t->bold;
    style.italic = t->italic;
    style.underline = t->underline;
    style.colour = t->colour;
    u32 *buf = nullptr;
    if (!GpRenderText(t->text, &style, &buf, w, h)) return {};
    std::vector<u32> out(buf, buf + (size_t)*w * *h);
    XFree(buf);
    return out;
}

// The layer's pixels equal the rendered text placed at (x, y), transparent elsewhere.
void ExpectTextAt(const Layer *l, const std::vector<u32> &text, i32 w, i32 h, i32 x, i32 y) {
    for (i32 py = 0; py < l->height; py++)
        for (i32 px = 0; px < l->width; px++) {
            i32 tx = px - x, ty = py - y;
            u32 expect = tx >= 0 && ty >= 0 && tx < w && ty < h ? text[(size_t)ty * w + tx] : 0u;
            ASSERT_EQ(l->pixels[(size_t)py * l->width + px], expect) << px << ", " << py;
        }
}

TEST_F(TextTool, NewTextLayerEditedInPlaceUntilSomeonePaintsOnIt) {
    if (!face) GTEST_SKIP() << "no known font family installed";
    Document *doc = GuiNewDocument(200, 120, 0xFFFFFFFF);
    UseText();
    gTool.current.fontsize = 24;
    gTool.primary = 0xFF2040C0u;
    // A click opens the dialog and starts no drag.
    AnswerText(L"", L"Velmora");
    ToolMouseDown(doc, 20.7, 30.2, ToolButtonLeft, 0);
    EXPECT_FALSE(ToolIsDragging());
    ASSERT_EQ(GuiPendingExpectations(), 0);
    ASSERT_EQ(doc->layerCount, 2);
    Layer *l = doc->layers[1];
    EXPECT_STREQ(l->name, L"Text: Velmora");
    ASSERT_NE(l->textData, nullptr);
    EXPECT_EQ(l->textData->x, 18);
    EXPECT_EQ(l->textData->y, 28);
    EXPECT_EQ(l->textData->colour, 0xFF2040C0u);
    i32 w, h;
    std::vector<u32> text = RenderStored(l->textData, &w, &h);
    ASSERT_FALSE(text.empty());
    ExpectTextAt(l, text, w, h, 18, 28);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Add Text");

    // A click near its pixels edits it: the dialog opens with the text and it re-renders in
    // place, also after the layer was moved.
    ToolboxSelectTool(ToolIdMove);
    ToolMoveNudge(doc, 15, -4);
    ToolboxSelectTool(ToolIdText);
    const i32 hitX = l->textData->boxX + 15 + 2, hitY = l->textData->boxY - 4 + 2;
    AnswerText(L"Velmora", L"Edited");
    ToolMouseDown(doc, hitX, hitY, ToolButtonLeft, 0);
    ASSERT_EQ(GuiPendingExpectations(), 0);
    ASSERT_EQ(doc->layerCount, 2);
    l = doc->layers[1];
    EXPECT_STREQ(l->name, L"Text: Edited");
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Edit Text");
    EXPECT_EQ(l->textData->x, 33);
    EXPECT_EQ(l->textData->y, 24);
    text = RenderStored(l->textData, &w, &h);
    ExpectTextAt(l, text, w, h, 33, 24);

    // One brush dab spoils the fingerprint: the next click makes a new text layer.
    ToolboxSelectTool(ToolIdBrush);
    gTool.primary = 0xFFFF0000u;
    ToolMouseDown(doc, l->textData->boxX + 3, l->textData->boxY + 3, ToolButtonLeft, 0);
    ToolMouseUp(doc, l->textData->boxX + 3, l->textData->boxY + 3, ToolButtonLeft, 0);
    ToolboxSelectTool(ToolIdText);
    AnswerText(L"", L"Again");
    ToolMouseDown(doc, l->textData->boxX + 3, l->textData->boxY + 3, ToolButtonLeft, 0);
    ASSERT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->layerCount, 3);
    EXPECT_EQ(doc->activeLayer, 2);

    // An Alt+click on its row still opens its stored text and replaces the layer by it.
    AnswerText(L"Edited", L"Edited");
    ToolEditTextLayer(doc, 1);
    ASSERT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->activeLayer, 1);
    text = RenderStored(doc->layers[1]->textData, &w, &h);
    ExpectTextAt(doc->layers[1], text, w, h, 33, 24);
}

TEST_F(TextTool, CancelChangesNothingAndTextCanGoIntoTheActiveLayer) {
    if (!face) GTEST_SKIP() << "no known font family installed";
    Document *doc = GuiNewDocument(120, 60, 0xFFFFFFFF);
    UseText();
    GuiExpectDialog(L"VLDlg", L"Text", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"Not this");
        GuiPressButton(dlg, IDCANCEL);
    });
    ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
    ASSERT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->undoCount, 0);
    // Without text_newlayer the text is blended into the Background, with no text record.
    gTool.current.text_newlayer = 0;
    gTool.current.fontsize = 20;
    gTool.primary = 0xFF000000u;
    AnswerText(L"", L"Ink");
    ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
    ASSERT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->layers[0]->textData, nullptr);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Text");
    bool inked = false;
    for (i32 i = 0; i < 120 * 60; i++) inked |= doc->layers[0]->pixels[i] != 0xFFFFFFFFu;
    EXPECT_TRUE(inked);
}

// OK in the Text dialog never ends without the text and without a word: a face the renderer
// cannot draw (kept from another machine's settings) is not what the dialog offers, and a
// drawing that fails after OK is told and leaves the tool's options as they were.
TEST_F(TextTool, OkNeverEndsSilentlyWithoutTheText) {
    const std::vector<std::wstring> undrawable = UndrawableFontFamilies();
    if (undrawable.empty()) GTEST_SKIP() << kNoUndrawableFamily;
    Document *doc = GuiNewDocument(200, 120, 0xFFFFFFFF);
    ToolboxSelectTool(ToolIdText);
    CopyWide(gTool.current.fontname, 64, undrawable[0].c_str());
    gTool.current.fontsize = 24;
    std::wstring offered;
    GuiExpectDialog(L"VLDlg", L"Text", [&offered](HWND dlg) {
        offered = GuiWindowText(FindWindowExW(dlg, nullptr, L"COMBOBOX", nullptr));
        GuiSetEditText(dlg, 0, L"Velmora");
        GuiPressButton(dlg, IDOK);
    });
    ToolMouseDown(doc, 20, 30, ToolButtonLeft, 0);
    ASSERT_EQ(GuiPendingExpectations(), 0);
    EXPECT_NE(offered, undrawable[0]);
    ASSERT_EQ(doc->layerCount, 2);
    ASSERT_NE(doc->layers[1]->textData, nullptr);
    EXPECT_EQ(std::wstring(doc->layers[1]->textData->face), offered);
    EXPECT_STREQ(gTool.current.fontname, offered.c_str());

    // GDI+ stops between the dialog's OK and the drawing.
    const ToolSettings before = gTool.current;
    GuiExpectDialog(L"VLDlg", L"Text", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"Lost");
        GuiSetEditText(dlg, 1, L"60");
        // Sent, not posted: the dialog has taken its OK when GDI+ stops.
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDOK));
        gGdiplusReady = false;
    });
    GuiExpectMessageBox(L"This text could not be drawn.", IDOK);
    ToolMouseDown(doc, 150, 100, ToolButtonLeft, 0);
    gGdiplusReady = true;
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->layerCount, 2);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_EQ(gTool.current.fontsize, before.fontsize);
}

// A layer that passes for unedited text: a block of ink whose fingerprint its record holds, as
// if it had been set in Courier New 77 px, bold, italic, underlined, in 0xFF123456.
i32 AddTextLayer(Document *doc) {
    Layer *l = LayerCreate(doc->width, doc->height, L"Text: Stored");
    for (i32 y = 20; y < 30; y++)
        for (i32 x = 30; x < 50; x++) l->pixels[y * doc->width + x] = 0xFF123456u;
    TextLayerData t = {};
    CopyWide(t.text, 2048, L"Stored");
    CopyWide(t.face, 64, L"Courier New");
    t.size = 77;
    t.bold = t.italic = t.underline = 1;
    t.colour = 0xFF123456u;
    t.x = 28;
    t.y = 18;
    EXPECT_TRUE(ToolTextLayerFingerprint(l->pixels, l->width, l->height, &t.boxX, &t.boxY, &t.boxWidth, &t.boxHeight,
                                         &t.hash));
    l->textData = ToolTextLayerCopy(&t);
    return DocInsertLayer(doc, l, -1);
}

// Opening a text layer loads its style into the Text tool's options for the dialog; when the
// dialog ends without text, the options the tool had before come back, whichever way the layer
// was opened.
TEST_F(TextTool, CancelAfterOpeningATextLayerPutsTheOptionsBack) {
    struct Case {
        const char *what;
        bool fromLayersPanel;  // the Alt+click on its row (with the Brush current), else a click
        bool emptyText;        // OK with the text deleted, else Cancel
    } cases[] = {
        {"click, Cancel", false, false},
        {"click, empty text", false, true},
        {"Layers panel, Cancel", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = GuiNewDocument(120, 60, 0xFFFFFFFF);
        const i32 index = AddTextLayer(doc);
        ToolboxSelectTool(ToolIdText);
        ToolSettings &opt = gTool.current;
        CopyWide(opt.fontname, 64, L"Tahoma");
        opt.fontsize = 21;
        opt.bold = opt.italic = opt.underline = 0;
        gTool.secondarySelected = 0;
        gTool.primary = 0xFF000000u;
        const ToolSettings before = opt;
        const bool empty = c.emptyText;
        GuiExpectDialog(L"VLDlg", L"Text", [empty](HWND dlg) {
            EXPECT_EQ(EditText(dlg), L"Stored");
            EXPECT_EQ(gTool.current.fontsize, 77);
            if (empty) {
                GuiSetEditText(dlg, 0, L"");
                GuiPressButton(dlg, IDOK);
            } else {
                GuiPressButton(dlg, IDCANCEL);
            }
        });
        if (c.fromLayersPanel) {
            ToolboxSelectTool(ToolIdBrush);
            ToolEditTextLayer(doc, index);
            ToolboxSelectTool(ToolIdText);
        } else {
            ToolMouseDown(doc, 35, 25, ToolButtonLeft, 0);
        }
        ASSERT_EQ(GuiPendingExpectations(), 0);
        EXPECT_STREQ(gTool.current.fontname, before.fontname);
        EXPECT_EQ(gTool.current.fontsize, before.fontsize);
        EXPECT_EQ(gTool.current.bold, 0);
        EXPECT_EQ(gTool.current.italic, 0);
        EXPECT_EQ(gTool.current.underline, 0);
        EXPECT_EQ(gTool.primary, 0xFF000000u);
        EXPECT_EQ(doc->layerCount, 2);
        EXPECT_EQ(doc->undoCount, 0);
        EXPECT_STREQ(doc->layers[index]->textData->text, L"Stored");
        doc->modified = 0;
        TabCloseAll();
    }
}

TEST_F(TextTool, LayerRotateRefusesTheBackgroundAndEmptyLayers) {
    Document *doc = GuiNewDocument(50, 40, 0xFFFFFFFF);
    ToolboxSelectTool(ToolIdBrush);
    GuiExpectMessageBox(L"This tool works on layers other than the Background layer.", IDOK);
    GuiCommand(ToolCommand(ToolIdLayerRotate));
    EXPECT_FALSE(XformIsActive());
    EXPECT_EQ(gTool.tool, ToolIdBrush);
    DocInsertLayer(doc, LayerCreate(50, 40, L"Empty"), -1);
    GuiExpectMessageBox(L"This layer is empty, so there is nothing to transform.", IDOK);
    GuiCommand(ToolCommand(ToolIdLayerResize));
    EXPECT_FALSE(XformIsActive());
    EXPECT_EQ(gTool.tool, ToolIdBrush);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    // With content it starts, and while it runs most commands are disabled.
    doc->layers[1]->pixels[5 * 50 + 5] = 0xFF000000u;
    GuiCommand(ToolCommand(ToolIdLayerResize));
    ASSERT_TRUE(XformIsActive());
    EXPECT_EQ(gTool.tool, ToolIdLayerResize);
    for (u32 id : {(u32)CmdUndo, (u32)CmdSelectAll, (u32)CmdCropApply, ToolCommand(ToolIdBrush)})
        EXPECT_FALSE(IsCommandEnabled(id)) << id;
    EXPECT_TRUE(IsCommandEnabled(CmdTransformApply));
    EXPECT_TRUE(IsCommandEnabled(CmdTransformCancel));
    GuiCommand(ToolCommand(ToolIdBrush));
    EXPECT_EQ(gTool.tool, ToolIdLayerResize);
    GuiCommand(CmdTransformCancel);
    EXPECT_FALSE(XformIsActive());
    EXPECT_EQ(gTool.tool, ToolIdBrush);
}

TEST_F(TextTool, CropCommandsFollowTheFrame) {
    Document *doc = GuiNewDocument(50, 40, 0xFFFFFFFF);
    ToolboxSelectTool(ToolIdCrop);
    EXPECT_FALSE(IsCommandEnabled(CmdCropApply));
    ToolMouseDown(doc, 5, 5, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 25, 20, 0, 0);
    ToolMouseUp(doc, 25, 20, ToolButtonLeft, 0);
    EXPECT_TRUE(IsCommandEnabled(CmdCropApply));
    EXPECT_TRUE(IsCommandEnabled(CmdCropCancel));
    GuiCommand(CmdCropCancel);
    EXPECT_FALSE(ToolGetOverlay()->cropShown);
    EXPECT_EQ(doc->width, 50);
    ToolMouseDown(doc, 5, 5, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 25, 20, 0, 0);
    ToolMouseUp(doc, 25, 20, ToolButtonLeft, 0);
    GuiCommand(CmdCropApply);
    EXPECT_EQ(doc->width, 20);
    EXPECT_EQ(doc->height, 15);
    EXPECT_EQ(doc->undoCount, 1);
    // Undo brings the canvas back; a frame drawn then is clipped when Redo shrinks it again.
    GuiCommand(CmdUndo);
    ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 45, 35, 0, 0);
    ToolMouseUp(doc, 45, 35, ToolButtonLeft, 0);
    GuiCommand(CmdRedo);
    const Rect f = ToolGetOverlay()->cropRect;
    EXPECT_TRUE(ToolGetOverlay()->cropShown);
    EXPECT_EQ(f.x0, 10);
    EXPECT_EQ(f.y0, 10);
    EXPECT_EQ(f.x1, 20);
    EXPECT_EQ(f.y1, 15);
}

// A shape whose content would pass the pixel limit is refused with a message and leaves no
// undo record.
TEST_F(TextTool, ShapeRefusedByTheLimitLeavesNoRecord) {
    Document *doc = GuiNewDocument(100, 100, 0xFFFFFFFF);
    Layer *l = LayerCreate(100, 100, L"Far");
    OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    o->width = o->height = 10;
    o->x = o->y = -9000;
    o->pixels = (u32 *)XCalloc(100, sizeof(u32));
    o->pixels[0] = 0xFF000000u;
    l->offCanvas = o;
    DocInsertLayer(doc, l, -1);
    const i32 records = doc->undoCount;
    ToolboxSelectTool(ToolIdRectangle);
    GuiExpectMessageBox(L"nothing was drawn", IDOK);
    ToolMouseDown(doc, 5000, 5000, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 9000, 9000, 0, 0);
    ToolMouseUp(doc, 9000, 9000, ToolButtonLeft, 0);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->undoCount, records);
    EXPECT_EQ(doc->layers[1]->offCanvas->width, 10);
}

// The keys a user presses: arrows on the canvas nudge the active layer with the Move tool
// (Shift by 10); Enter crops to the frame and Esc ends a Layer Rotate through the
// key handler the canvas calls.
TEST_F(TextTool, KeysNudgeCropAndCancel) {
    Document *doc = GuiNewDocument(60, 40, 0xFFFFFFFF);
    Layer *l = LayerCreate(60, 40, L"Dot");
    l->pixels[10 * 60 + 10] = 0xFF000000u;
    DocInsertLayer(doc, l, -1);
    ToolboxSelectTool(ToolIdMove);
    GuiKey(VK_RIGHT, 0, gApp.canvasWnd);
    GuiKey(VK_DOWN, KeyShift, gApp.canvasWnd);
    EXPECT_EQ(doc->layers[1]->pixels[20 * 60 + 11], 0xFF000000u);
    EXPECT_EQ(doc->layers[1]->pixels[10 * 60 + 10], 0u);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo Move Layer\tCtrl+Z");
    ToolboxSelectTool(ToolIdCrop);
    ToolMouseDown(doc, 5, 5, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 35, 25, 0, 0);
    ToolMouseUp(doc, 35, 25, ToolButtonLeft, 0);
    EXPECT_TRUE(MainHandleKey(VK_RETURN, 0));
    EXPECT_EQ(doc->width, 30);
    EXPECT_EQ(doc->height, 20);
    EXPECT_EQ(doc->layers[1]->pixels[15 * 30 + 6], 0xFF000000u);
    GuiCommand(ToolCommand(ToolIdLayerRotate));
    ASSERT_TRUE(XformIsActive());
    EXPECT_TRUE(MainHandleKey(VK_ESCAPE, 0));
    EXPECT_FALSE(XformIsActive());
    EXPECT_EQ(gTool.tool, ToolIdCrop);
    EXPECT_EQ(doc->undoCount, 2);
}

}  // namespace
