#include "canvas/tool_move.h"

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "engine/composite.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "tool_test_util.h"

namespace {

class MoveTool : public ::testing::Test {
  protected:
    void SetUp() override {
        IniDisable();
        ToolInit();
        ToolTestUse(ToolIdMove);
        SetEnvironmentVariableW(L"VLNOFASTFX", nullptr);
    }
    void TearDown() override {
        gToolDrag = ToolDragState{};
        SetEnvironmentVariableW(L"VLNOFASTFX", nullptr);
        ToolInit();
    }
};

// A grey Background and a layer with a textured opaque block (10, 8)-(50, 38) on a 60 x 40
// canvas.
Document *BlockDoc() {
    Document *doc = ToolTestDoc(60, 40, 0xFF808080u);
    Layer *l = LayerCreate(60, 40, L"Block");
    for (i32 y = 8; y < 38; y++)
        for (i32 x = 10; x < 50; x++) l->pixels[y * 60 + x] = 0xFF000000u | (u32)(x * 4) << 16 | (u32)(y * 6) << 8 | 77u;
    DocInsertLayer(doc, l, 1);
    doc->modified = 0;
    return doc;
}

void Drag(Document *doc, double x0, double y0, double x1, double y1, i32 steps = 5) {
    ToolMouseDown(doc, x0, y0, ToolButtonLeft, 0);
    for (i32 i = 1; i <= steps; i++) ToolMouseDrag(doc, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, 0, 0);
    ToolMouseUp(doc, x1, y1, ToolButtonLeft, 0);
}

void SelectRect(Document *doc, Rect r, u8 value = 255) {
    std::vector<u8> shape((size_t)(r.x1 - r.x0) * (r.y1 - r.y0), value);
    SelCombine(doc, shape.data(), r, SelModeReplace);
}

TEST_F(MoveTool, DraggingALayerOffTheCanvasAndBackRestoresIt) {
    Document *doc = BlockDoc();
    auto before = ToolTestPixels(doc->layers[1]);
    Drag(doc, 30, 20, 0, 50);  // most of the block leaves the canvas
    Layer *l = doc->layers[1];
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_EQ(l->offCanvas->x, -30);
    EXPECT_EQ(l->offCanvas->y, 30);
    EXPECT_EQ(l->pixels[37 * 60 + 0], 0u);
    EXPECT_EQ(l->pixels[38 * 60 + 0], before[8 * 60 + 30]);
    EXPECT_EQ(l->pixels[39 * 60 + 19], before[9 * 60 + 49]);
    EXPECT_EQ(l->pixels[39 * 60 + 20], 0u);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Layer");
    Drag(doc, 0, 50, 30, 20);
    EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
    // Exactly back on the canvas: a plain layer again.
    EXPECT_EQ(doc->layers[1]->offCanvas, nullptr);
    EXPECT_EQ(doc->undoCount, 2);
    UndoStepBack(doc);
    UndoStepBack(doc);
    EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
    EXPECT_EQ(doc->layers[1]->offCanvas, nullptr);
    DocDestroy(doc);
}

TEST_F(MoveTool, EscapeDuringALayerDragPutsItBackAndLeavesNothingToRedo) {
    Document *doc = BlockDoc();
    UndoPushSelection(doc, L"Earlier");
    auto before = ToolTestPixels(doc->layers[1]);
    ToolMouseDown(doc, 30, 20, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 70, 25, 0, 0);
    ToolMouseDrag(doc, 80, 28, 0, 0);
    ToolKey(doc, 27);
    EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
    EXPECT_EQ(doc->layers[1]->offCanvas, nullptr);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_FALSE(UndoCanRedo(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Earlier");
    DocDestroy(doc);
}

// An aborted drag leaves the modified flag as the drag found it, whether the whole layer or
// selected pixels moved, and whether the document was saved or not.
TEST_F(MoveTool, EscapeDuringADragKeepsTheModifiedFlagItFound) {
    struct Case {
        const char *what;
        bool selection;
        u8 modified;
    } cases[] = {
        {"layer, saved", false, 0},
        {"layer, modified", false, 1},
        {"selection, saved", true, 0},
        {"selection, modified", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = BlockDoc();
        if (c.selection) SelectRect(doc, Rect{20, 10, 40, 30});
        doc->modified = c.modified;
        auto before = ToolTestPixels(doc->layers[1]);
        ToolMouseDown(doc, 30, 20, ToolButtonLeft, 0);
        ToolMouseDrag(doc, 45, 26, 0, 0);
        EXPECT_NE(ToolTestPixels(doc->layers[1]), before);
        ToolKey(doc, 27);
        EXPECT_FALSE(ToolIsDragging());
        EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
        EXPECT_EQ(doc->undoCount, 0);
        EXPECT_EQ(doc->modified, c.modified);
        DocDestroy(doc);
    }
}

TEST_F(MoveTool, NudgesMoveBy1And10AndMergeIntoOneStep) {
    Document *doc = BlockDoc();
    auto before = ToolTestPixels(doc->layers[1]);
    EXPECT_TRUE(ToolMoveNudge(doc, 1, 0));
    EXPECT_TRUE(ToolMoveNudge(doc, 1, 0));
    EXPECT_TRUE(ToolMoveNudge(doc, 0, 10));
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Layer");
    // The block's top-left pixel now lies at (12, 18).
    EXPECT_EQ(doc->layers[1]->pixels[18 * 60 + 12], before[8 * 60 + 10]);
    EXPECT_EQ(doc->layers[1]->pixels[17 * 60 + 12], 0u);
    // After another kind of record a nudge makes a new step.
    UndoPushSelection(doc, L"Select");
    EXPECT_TRUE(ToolMoveNudge(doc, -2, -10));
    EXPECT_EQ(doc->undoCount, 3);
    EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
    UndoStepBack(doc);
    UndoStepBack(doc);
    UndoStepBack(doc);
    EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
    // Another tool does not nudge.
    ToolTestUse(ToolIdBrush);
    EXPECT_FALSE(ToolMoveNudge(doc, 1, 0));
    DocDestroy(doc);
}

// Selected pixels float; the hole is transparent on a layer and the other colour on the
// Background; feathered edges vacate and float partly.
TEST_F(MoveTool, ASelectionMoveLeavesAHoleOfTheRightColour) {
    for (i32 onBackground : {0, 1}) {
        Document *doc = BlockDoc();
        const i32 index = onBackground ? 0 : 1;
        doc->activeLayer = index;
        gTool.secondary = 0xFF0000FFu;
        Layer *l = doc->layers[index];
        auto before = ToolTestPixels(l);
        SelectRect(doc, Rect{12, 10, 20, 16});
        Drag(doc, 15, 12, 15, 32);  // down by 20
        // On a layer the hole keeps its colour bytes at alpha 0.
        const u32 mask = onBackground ? 0xFFFFFFFFu : 0xFF000000u, hole = onBackground ? 0xFF0000FFu : 0u;
        EXPECT_EQ(l->pixels[10 * 60 + 12] & mask, hole) << onBackground;
        EXPECT_EQ(l->pixels[15 * 60 + 19] & mask, hole) << onBackground;
        EXPECT_EQ(l->pixels[30 * 60 + 12], before[10 * 60 + 12]);
        EXPECT_EQ(l->pixels[35 * 60 + 19], before[15 * 60 + 19]);
        EXPECT_EQ(l->pixels[9 * 60 + 12], before[9 * 60 + 12]);
        // The selection moved with the pixels, and one undo brings both back.
        EXPECT_TRUE(SameRect(doc->selBounds, Rect{12, 30, 20, 36}));
        EXPECT_EQ(doc->undoCount, 1);
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Selection");
        UndoStepBack(doc);
        EXPECT_EQ(ToolTestPixels(doc->layers[index]), before);
        EXPECT_TRUE(SameRect(doc->selBounds, Rect{12, 10, 20, 16}));
        // A click moves nothing and records nothing.
        Drag(doc, 15, 12, 15.3, 12.2);
        EXPECT_EQ(doc->undoCount, 1);
        EXPECT_TRUE(UndoCanRedo(doc));
        DocDestroy(doc);
    }
    // Feathered: a selection value of 102 vacates 40 % and floats 40 %.
    Document *doc = BlockDoc();
    Layer *l = doc->layers[1];
    auto before = ToolTestPixels(l);
    SelectRect(doc, Rect{12, 10, 20, 16}, 102);
    Drag(doc, 15, 12, 45, 12);  // right by 30
    const u32 p = before[10 * 60 + 12];
    EXPECT_EQ(l->pixels[10 * 60 + 12], (p & 0xFFFFFFu) | Div255(255 * (255 - 102)) << 24);
    EXPECT_EQ(l->pixels[10 * 60 + 42], BlendOver(before[10 * 60 + 42], (p & 0xFFFFFFu) | Div255(255 * 102) << 24));
    DocDestroy(doc);
    // Without a selection on the Background the whole layer floats over the other colour.
    doc = BlockDoc();
    doc->activeLayer = 0;
    gTool.secondary = 0xFF00FF00u;
    Drag(doc, 10, 10, 15, 10);
    EXPECT_EQ(doc->layers[0]->pixels[20 * 60 + 2], 0xFF00FF00u);
    EXPECT_EQ(doc->layers[0]->pixels[20 * 60 + 7], 0xFF808080u);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Layer");
    DocDestroy(doc);
}

// Selected pixels moved on a layer whose content hangs past the canvas: the hidden part stays,
// and undo restores the layer exactly.
TEST_F(MoveTool, ASelectionMoveKeepsTheContentPastTheCanvas) {
    Document *doc = BlockDoc();
    Drag(doc, 30, 20, 50, 20);  // the block now reaches 10 pixels past the right edge
    Layer *l = doc->layers[1];
    ASSERT_NE(l->offCanvas, nullptr);
    const OffCanvasContent saved = *l->offCanvas;
    std::vector<u32> content(saved.pixels, saved.pixels + (size_t)saved.width * saved.height);
    auto pixels = ToolTestPixels(l);
    SelectRect(doc, Rect{30, 10, 40, 20});
    Drag(doc, 35, 15, 35, 35);
    ASSERT_NE(l->offCanvas, nullptr);
    // Move the layer left by 20 without a selection: the part that was past the edge shows.
    SelDeselect(doc);
    Drag(doc, 50, 30, 30, 30);
    const u32 hidden = content[(size_t)(12 - saved.y) * saved.width + (65 - saved.x)];
    EXPECT_NE(hidden, 0u);
    EXPECT_EQ(doc->layers[1]->pixels[12 * 60 + 45], hidden);
    UndoStepBack(doc);
    UndoStepBack(doc);
    l = doc->layers[1];
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_EQ(ToolTestPixels(l), pixels);
    EXPECT_EQ(l->offCanvas->x, saved.x);
    EXPECT_EQ(l->offCanvas->width, saved.width);
    EXPECT_EQ(std::vector<u32>(l->offCanvas->pixels, l->offCanvas->pixels + content.size()), content);
    DocDestroy(doc);
}

// A layer with a drop shadow and a stroke: the shifted effect images give the same final image
// as rendering the effects at every step.
TEST_F(MoveTool, EffectsShortcutEndsInTheSameImage) {
    std::vector<u32> results[2];
    for (i32 slow : {0, 1}) {
        if (slow) SetEnvironmentVariableW(L"VLNOFASTFX", L"");
        Document *doc = BlockDoc();
        Layer *l = doc->layers[1];
        l->dropShadow = EffectBlock{1, 4, 3, 3, 0x102030, 80, 0};
        l->strokeEnabled = 1;
        l->strokeColor = 0xFF0000;
        l->strokeOpacity = 100;
        l->strokeThickness = 2;
        l->strokePosition = StrokeOutside;
        DocInvalidateAll(doc);
        CompositeUpdate(doc);
        ToolMouseDown(doc, 30, 20, ToolButtonLeft, 0);
        for (i32 i = 1; i <= 6; i++) {
            ToolMouseDrag(doc, 30 + i * 3, 20 - i, 0, 0);
            // The shortcut shifts the rendered effects instead of marking them for rendering.
            EXPECT_EQ(RectIsEmpty(doc->layers[1]->fxDirty), !slow) << "step " << i;
            CompositeUpdate(doc);
        }
        ToolMouseUp(doc, 48, 14, ToolButtonLeft, 0);
        CompositeUpdate(doc);
        results[slow].assign(doc->composite, doc->composite + 60 * 40);
        // The same layer with its effects rendered from scratch.
        DocInvalidateAll(doc);
        CompositeUpdate(doc);
        EXPECT_EQ(std::vector<u32>(doc->composite, doc->composite + 60 * 40), results[slow]) << slow;
        DocDestroy(doc);
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
