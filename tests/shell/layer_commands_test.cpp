// Fill Selection from Surroundings after its prompt, and the layer commands that build new
// layers or names.
#include "shell/commands.h"

#include <string>

#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "tests/support/gui_harness.h"

namespace {

// Uses the same one-key start as the other shell tests. TearDown hands nullptr to
// CommandSetWorkAllocator before the harness's own teardown, so the allocator installed by the
// out-of-memory test is not left in place.
class LayerCommandsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
    void TearDown() override {
        CommandSetWorkAllocator(nullptr);
        GuiTest::TearDown();
    }
};

// Replaces any selection with a fresh zeroed mask of width x height bytes. Every pixel of the
// half-open rectangle gets the given coverage, and SelUpdateBounds then makes the selection's
// bounds match the new mask. The rectangle is not clipped, so it must lie inside the document.
void SelectRect(Document *doc, Rect r, u8 coverage) {
    XFree(doc->selMask);
    doc->selMask = (u8 *)XCalloc((size_t)doc->width * doc->height, 1);
    for (i32 y = r.y0; y < r.y1; y++)
        for (i32 x = r.x0; x < r.x1; x++) doc->selMask[(size_t)y * doc->width + x] = coverage;
    SelUpdateBounds(doc);
}

// An allocator that fails every request, for the out-of-memory test.
void *NoMemory(size_t) { return nullptr; }

TEST_F(LayerCommandsTest, FillFromSurroundingsRebuildsTheHoleAsOneUndoStep) {
    Document *doc = GuiNewDocument(64, 64, 0xFF3366CC);
    Layer *layer = doc->layers[0];
    for (i32 y = 28; y < 36; y++)
        for (i32 x = 28; x < 36; x++) layer->pixels[y * 64 + x] = 0xFFFF0000;  // a blemish
    // The selection spans 26..37 around the 28..35 blemish, so it holds a two-pixel ring of the
    // clean colour. The fill must restore 0xFF3366CC everywhere in the blemish as one undo step,
    // and undoing it brings the red back.
    SelectRect(doc, Rect{26, 26, 38, 38}, 255);
    i32 undo = doc->undoCount;
    CommandFillFromSurroundings(doc, 2);
    for (i32 y = 28; y < 36; y++)
        for (i32 x = 28; x < 36; x++) EXPECT_EQ(layer->pixels[y * 64 + x], 0xFF3366CCu) << x << "," << y;
    EXPECT_EQ(doc->undoCount, undo + 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Fill Selection from Surroundings");
    GuiCommand(CmdUndo);
    EXPECT_EQ(layer->pixels[30 * 64 + 30], 0xFFFF0000u);
}

TEST_F(LayerCommandsTest, FillFromSurroundingsWithNothingAroundChangesNothing) {
    Document *doc = GuiNewDocument(32, 32, 0xFF808080);
    // A selection covering the whole 32 x 32 image leaves no pixel outside to copy from. The
    // command shows a message box and records no undo step.
    SelectRect(doc, Rect{0, 0, 32, 32}, 255);
    i32 undo = doc->undoCount;
    GuiExpectMessageBox(L"There is nothing around the selection to copy from. Select a smaller area.", IDOK);
    CommandFillFromSurroundings(doc, 4);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->undoCount, undo);
}

TEST_F(LayerCommandsTest, FillFromSurroundingsReportsMemoryItCannotGetInsteadOfEndingTheProgram) {
    Document *doc = GuiNewDocument(32, 32, 0xFF808080);
    SelectRect(doc, Rect{10, 10, 14, 14}, 255);
    std::vector<u32> before(doc->layers[0]->pixels, doc->layers[0]->pixels + 32 * 32);
    i32 undo = doc->undoCount;
    // With every work allocation failing, the command reports it in a message box. The pixels
    // match the snapshot and the undo count is unchanged.
    CommandSetWorkAllocator(NoMemory);
    GuiExpectMessageBox(L"not enough memory", IDOK);
    CommandFillFromSurroundings(doc, 4);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(doc->undoCount, undo);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), doc->layers[0]->pixels));
}

// The new layer's number starts from the layer count, 3, and moves up past a name already taken.
// Renaming the second layer to Layer 3 forces Layer 4, while Layer 2 or Sky leave Layer 3 free.
TEST_F(LayerCommandsTest, NewLayerTakesTheFirstFreeNumberFromTheLayerCount) {
    struct Case {
        const wchar_t *second;
        const wchar_t *expected;
    } cases[] = {
        {L"Layer 2", L"Layer 3"},
        {L"Layer 3", L"Layer 4"},
        {L"Sky", L"Layer 3"},
    };
    for (const Case &c : cases) {
        Document *doc = GuiNewDocument(8, 8, 0xFFFFFFFF);
        GuiCommand(CmdNewLayer);
        CopyWide(doc->layers[1]->name, 64, c.second);
        GuiCommand(CmdNewLayer);
        ASSERT_EQ(doc->layerCount, 3);
        EXPECT_STREQ(doc->layers[2]->name, c.expected) << c.second;
        EXPECT_EQ(doc->activeLayer, 2);
        EXPECT_STREQ(UndoLabelForUndo(doc), L"New Layer");
    }
}

// Duplicating a copy counts up the suffix instead of adding another copy: Sky copy, then Sky copy
// 2, then Sky copy 3.
TEST_F(LayerCommandsTest, DuplicateLayerNamesCountUp) {
    Document *doc = GuiNewDocument(8, 8, 0xFFFFFFFF);
    GuiCommand(CmdNewLayer);
    CopyWide(doc->layers[1]->name, 64, L"Sky");
    const wchar_t *expected[] = {L"Sky copy", L"Sky copy 2", L"Sky copy 3"};
    for (const wchar_t *name : expected) {
        GuiCommand(CmdDuplicateLayer);
        EXPECT_STREQ(DocActiveLayer(doc)->name, name);
    }
    // The Background flag is not duplicated.
    doc->activeLayer = 0;
    // The copy of Background is a plain layer, and the original keeps its flag.
    GuiCommand(CmdDuplicateLayer);
    EXPECT_STREQ(DocActiveLayer(doc)->name, L"Background copy");
    EXPECT_EQ(DocActiveLayer(doc)->background, 0);
    EXPECT_EQ(doc->layers[0]->background, 1);
}

TEST_F(LayerCommandsTest, LayerFromSelectionCopiesThroughTheCoverage) {
    Document *doc = GuiNewDocument(8, 4, 0xFF204080);
    SelectRect(doc, Rect{2, 1, 4, 3}, 255);
    // Pixel (3, 1) gets coverage 128, so its copy keeps the colour with alpha 0x80. Full coverage
    // copies at alpha 0xFF, and pixels outside the selection stay 0. The second run names its
    // layer Selection 2.
    doc->selMask[1 * 8 + 3] = 128;
    GuiCommand(CmdLayerFromSelection);
    ASSERT_EQ(doc->layerCount, 2);
    Layer *made = doc->layers[1];
    EXPECT_STREQ(made->name, L"Selection");
    EXPECT_EQ(made->pixels[1 * 8 + 2], 0xFF204080u);
    EXPECT_EQ(made->pixels[1 * 8 + 3], 0x80204080u);
    EXPECT_EQ(made->pixels[0], 0u);
    EXPECT_EQ(doc->layers[0]->pixels[1 * 8 + 2], 0xFF204080u) << "the source is unchanged";
    GuiCommand(CmdLayerFromSelection);
    EXPECT_STREQ(doc->layers[2]->name, L"Selection 2");
}

TEST_F(LayerCommandsTest, FromLayerAlphaNeedsTransparency) {
    Document *doc = GuiNewDocument(8, 8, 0xFFFFFFFF);
    // The white layer is fully opaque, so the command only shows a message. On the new layer, one
    // opaque pixel at index 9, (1, 1), is enough for a selection.
    GuiExpectMessageBox(L"This layer has no transparent areas", IDOK);
    GuiCommand(CmdFromLayerAlpha);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_FALSE(SelExists(doc));
    GuiCommand(CmdNewLayer);
    DocActiveLayer(doc)->pixels[9] = 0xFF000000;
    GuiCommand(CmdFromLayerAlpha);
    EXPECT_TRUE(SelExists(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection From Alpha");
}

TEST_F(LayerCommandsTest, RotatingTheBackgroundAsALayerIsExplained) {
    Document *doc = GuiNewDocument(8, 8, 0xFFFFFFFF);
    GuiCommand(CmdNewLayer);
    doc->activeLayer = 0;
    // With the Background layer active, rotating the layer is refused with this message box.
    GuiExpectMessageBox(L"This layer is empty or is the Background layer.", IDOK);
    GuiCommand(CmdRotateLayerCw);
    EXPECT_EQ(GuiPendingExpectations(), 0);
}

TEST_F(LayerCommandsTest, FlattenByKeyAndByBothMenus) {
    Document *doc = GuiNewDocument(8, 8, 0xFFFFFFFF);
    GuiCommand(CmdNewLayer);
    // Ctrl+Shift+E and the Flatten command both reduce two layers to one under the same undo
    // label.
    GuiKey('E', KeyCtrl | KeyShift, gApp.mainWnd);
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Flatten Image");
    GuiCommand(CmdNewLayer);
    GuiCommand(CmdFlattenLayers);
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Flatten Image");
}

TEST_F(LayerCommandsTest, PlainFiltersRunOnTheActiveLayer) {
    struct Case {
        u32 id;
        const wchar_t *label;
    } cases[] = {
        {CmdGrayscale, L"Grayscale"}, {CmdSepia, L"Sepia"},          {CmdInvert, L"Invert"},
        {CmdAutoContrast, L"Auto Contrast"}, {CmdAutoTone, L"Auto Tone"}, {CmdAutoColor, L"Auto Color"},
        {CmdEmboss, L"Emboss"},       {CmdEdgeDetect, L"Edge Detect"},
    };
    Document *doc = GuiNewDocument(16, 16, 0xFF336699);
    // Each of the eight filters records its own undo step. Seven undos return to Grayscale, and
    // the eighth restores the original colour at pixel 0.
    for (const Case &c : cases) {
        GuiCommand(c.id);
        EXPECT_STREQ(UndoLabelForUndo(doc), c.label);
    }
    GuiCommand(CmdUndo);
    GuiCommand(CmdUndo);
    GuiCommand(CmdUndo);
    GuiCommand(CmdUndo);
    GuiCommand(CmdUndo);
    GuiCommand(CmdUndo);
    GuiCommand(CmdUndo);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Grayscale");
    GuiCommand(CmdUndo);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF336699u);
}

TEST_F(LayerCommandsTest, WholeImageTurnsAndFlips) {
    Document *doc = GuiNewDocument(6, 3, 0xFFFFFFFF);
    // The 6 x 3 image has black at (0, 0). Turning it clockwise makes it 3 x 6 with black at (2,
    // 0), index 2. Turning it back and mirroring moves the black to (5, 0). Flipping moves it to
    // (5, 2), index 17, and the half turn brings it back to (0, 0).
    doc->layers[0]->pixels[0] = 0xFF000000;
    GuiCommand(CmdRotateCw);
    EXPECT_EQ(doc->width, 3);
    EXPECT_EQ(doc->height, 6);
    EXPECT_EQ(doc->layers[0]->pixels[2], 0xFF000000u) << "the top-left corner turns to the top right";
    GuiCommand(CmdRotateCcw);
    GuiCommand(CmdMirrorHorizontal);
    EXPECT_EQ(doc->layers[0]->pixels[5], 0xFF000000u);
    GuiCommand(CmdFlipVertical);
    EXPECT_EQ(doc->layers[0]->pixels[2 * 6 + 5], 0xFF000000u);
    GuiCommand(CmdRotate180);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF000000u);
}

}  // namespace
