/*
 * Exercises the engine's undo history on small documents: pushing selection, layer, whole-document
 * and tile-stroke records, stepping back and forward, cancelling, and the limits on record count,
 * byte total and label length. Each test builds a document with PatternDoc and compares
 * whole-layer copies taken with Pixels before and after. Because every pixel of that document is
 * distinct, a misplaced restore shows up in the comparison. The fixture routes change
 * notifications into gNotes, so a test can check whether the history was announced. Strokes run in
 * the order UndoStrokeBegin, then Paint or UndoStrokeSave* calls, then UndoStrokeCommit or
 * UndoStrokeCancel.
 */
#include "engine/undo.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/links.h"

namespace {

// One captured change notification: the flags it carried and the rectangle it named.
struct Note {
    u32 flags;
    Rect r;
};
// Cleared by the fixture's SetUp, so each test sees only its own notifications.
std::vector<Note> gNotes;
void RecordNote(Document *, u32 flags, Rect r) { gNotes.push_back({flags, r}); }

// True when any captured notification carried ChangeHistory; the stroke tests use it to tell
// whether a commit reached the history.
bool SawHistoryNote() {
    for (const Note &n : gNotes)
        if (n.flags & ChangeHistory) return true;
    return false;
}

// A document whose one layer holds a distinct value per pixel, so any misplaced copy shows.
// It is shown in a tab, so that its changes are notified.
Document *PatternDoc(i32 w, i32 h) {
    Document *doc = DocNew(w, h, 72, 0, 0);
    doc->shown = 1;
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) p[(size_t)y * w + x] = 0xFF000000u | (u32)(y << 12) | (u32)x;
    return doc;
}

std::vector<u32> Pixels(const Document *doc, i32 layer = 0) {
    const Layer *l = doc->layers[layer];
    return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height);
}

void Paint(Document *doc, Rect r, u32 color) {
    // Saves the rectangle before overwriting it, so the stroke keeps the pre-paint pixels; a
    // stroke must be pending, and its layer is the one painted.
    UndoStrokeSaveRect(doc, r);
    Layer *l = doc->layers[doc->pendingStroke->layerIndex];
    // Clamps to the layer, so the parts of a case rectangle that lie off the canvas are skipped
    // rather than written.
    for (i32 y = r.y0 < 0 ? 0 : r.y0; y < r.y1 && y < l->height; y++)
        for (i32 x = r.x0 < 0 ? 0 : r.x0; x < r.x1 && x < l->width; x++) l->pixels[(size_t)y * l->width + x] = color;
}

// Swaps the document's selection for a fresh w x h mask with one byte set.
void SetMaskPoint(Document *doc, i32 x, i32 y, u8 v) {
    XFree(doc->selMask);
    // One zeroed byte per canvas pixel, so a 40 x 40 document gets a 1600-byte mask.
    doc->selMask = (u8 *)XCalloc((size_t)doc->width * doc->height, 1);
    doc->selMask[(size_t)y * doc->width + x] = v;
    doc->selBounds = Rect{x, y, x + 1, y + 1};
}

class UndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gNotes.clear();
        // Installed for each test and cleared in TearDown, so no later code calls into this test's
        // recorder.
        gEngineLinks.notifyChange = RecordNote;
    }
    void TearDown() override { gEngineLinks.notifyChange = nullptr; }
};

// Only fifteen records are kept: the sixteenth push drops "Step 1", counts it in droppedRecords
// and leaves "Step 2" in slot 0.
TEST_F(UndoTest, SixteenPushesKeepFifteen) {
    Document *doc = PatternDoc(8, 8);
    wchar_t label[16];
    for (int i = 1; i <= 16; i++) {
        swprintf(label, 16, L"Step %d", i);
        UndoPushSelection(doc, label);
    }
    EXPECT_EQ(doc->undoCount, 15);
    EXPECT_EQ(doc->undoPosition, 15);
    EXPECT_EQ(doc->droppedRecords, 1);
    EXPECT_STREQ(doc->undoRecords[0]->label, L"Step 2");
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Step 16");
    EXPECT_TRUE(doc->modified);
    DocDestroy(doc);
}

TEST_F(UndoTest, PushAfterUndoDiscardsRedoTailAndItsBytes) {
    Document *doc = PatternDoc(10, 10);
    UndoPushLayer(doc, 0, L"A");
    UndoPushLayer(doc, 0, L"B");
    UndoPushLayer(doc, 0, L"C");
    // Each layer record holds a 10 x 10 layer of 4-byte pixels, 400 bytes, so three records total
    // 1200.
    EXPECT_EQ(doc->undoBytes, 3u * 400);
    ASSERT_TRUE(UndoStepBack(doc));
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_STREQ(UndoLabelForRedo(doc), L"B");
    // After two undos the position is 1, so pushing D discards B and C with their 800 bytes; A
    // keeps its 400 and D adds none.
    UndoPushSelection(doc, L"D");  // no selection: 0 bytes
    EXPECT_EQ(doc->undoCount, 2);
    EXPECT_EQ(doc->undoBytes, 400u);
    EXPECT_FALSE(UndoCanRedo(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"D");
    DocDestroy(doc);
}

// Pushes an empty selection record that claims the given size, standing in for a large one.
void PushSized(Document *doc, const wchar_t *label, uint64_t bytes) {
    // Zeroed, so the record carries nothing but its kind, label and claimed size, and UndoPush can
    // trim the history by that size alone.
    UndoRecord *rec = (UndoRecord *)XCalloc(1, sizeof(UndoRecord));
    rec->kind = UndoKindSelection;
    CopyWide(rec->label, UndoLabelCapacity, label);
    rec->bytes = bytes;
    UndoPush(doc, rec);
}

// The cases show a 768 MiB budget: 500 + 200 + 68 fits exactly, while 500 + 200 + 69 drops the
// oldest to leave 269; the newest record stays even at 800 or 5000 MiB.
TEST_F(UndoTest, ByteBudgetKeepsTheNewestRecord) {
    const uint64_t mib = 1024 * 1024;
    struct Case {
        std::vector<uint64_t> sizes;
        int kept;
        uint64_t bytes;
    } cases[] = {
        {{800 * mib, 16384}, 1, 16384},            // a huge record followed by a small one
        {{16384, 16384, 800 * mib}, 1, 800 * mib},  // the newest stays however large
        {{500 * mib, 200 * mib, 68 * mib}, 3, 768 * mib},  // exactly at the budget: all stay
        {{500 * mib, 200 * mib, 69 * mib}, 2, 269 * mib},
        {{5000ull * mib, 5000ull * mib}, 1, 5000ull * mib},  // sums beyond 32 bits
    };
    for (const Case &c : cases) {
        Document *doc = PatternDoc(4, 4);
        for (uint64_t s : c.sizes) PushSized(doc, L"Big", s);
        EXPECT_EQ(doc->undoCount, c.kept);
        EXPECT_EQ(doc->undoPosition, c.kept);
        EXPECT_EQ(doc->undoBytes, c.bytes);
        EXPECT_EQ(doc->droppedRecords, (int)c.sizes.size() - c.kept);
        DocDestroy(doc);
    }
}

TEST_F(UndoTest, StrokeSavesTouchedTilesAndUndoRedoRestoreBytes) {
    struct Case {
        i32 w, h;
        Rect r;
        i32 tiles;
    } cases[] = {
        {200, 100, {10, 10, 140, 80}, 6},     // 130 x 70 over 3 x 2 tiles
        {100, 100, {-50, -50, 500, 500}, 4},  // clipped: partial tiles at the right and bottom
        {300, 200, {64, 64, 128, 128}, 1},    // exactly one tile
        {130, 70, {127, 0, 130, 70}, 4},      // the last columns of a 2-pixel-wide tile column
    };
    for (const Case &c : cases) {
        Document *doc = PatternDoc(c.w, c.h);
        std::vector<u32> before = Pixels(doc);
        UndoStrokeBegin(doc, 0, L"Brush");
        Paint(doc, c.r, 0xFF123456);
        // The second pass over the same tiles leaves tileCount unchanged, and undo must still
        // bring back the pattern, not the first colour.
        Paint(doc, c.r, 0xFF654321);  // tiles already saved are not saved again
        std::vector<u32> after = Pixels(doc);
        UndoStrokeCommit(doc);
        ASSERT_EQ(doc->undoCount, 1);
        const UndoRecord *rec = doc->undoRecords[0];
        EXPECT_EQ(rec->kind, UndoKindTiles);
        EXPECT_EQ(rec->tileCount, c.tiles);
        EXPECT_EQ(rec->bytes, (uint64_t)c.tiles * 16384);
        EXPECT_EQ(doc->undoBytes, (uint64_t)c.tiles * 16384);
        EXPECT_TRUE(SawHistoryNote());
        ASSERT_TRUE(UndoStepBack(doc));
        EXPECT_EQ(Pixels(doc), before);
        ASSERT_TRUE(UndoStepForward(doc));
        EXPECT_EQ(Pixels(doc), after);
        // The stroke is the only record, so once it is redone nothing is left to redo.
        EXPECT_FALSE(UndoStepForward(doc));
        DocDestroy(doc);
    }
}

TEST_F(UndoTest, StrokeOutsideTheCanvasLeavesNoRecord) {
    Document *doc = PatternDoc(50, 50);
    UndoStrokeBegin(doc, 0, L"Brush");
    // Both rectangles miss the 50 x 50 canvas, one starting past its right edge and one ending at
    // x 0, so no tile is saved; commit must then leave no record, no notification and no modified
    // flag.
    UndoStrokeSaveRect(doc, Rect{60, 0, 90, 20});
    UndoStrokeSaveRect(doc, Rect{-30, -30, 0, 10});
    UndoStrokeCommit(doc);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_EQ(doc->pendingStroke, nullptr);
    EXPECT_FALSE(SawHistoryNote());
    EXPECT_FALSE(doc->modified);
    DocDestroy(doc);
}

TEST_F(UndoTest, CancelRestoresPixelsWithoutRecord) {
    Document *doc = PatternDoc(100, 90);
    std::vector<u32> before = Pixels(doc);
    UndoStrokeBegin(doc, 0, L"Brush");
    Paint(doc, Rect{30, 30, 80, 70}, 0xFFFFFFFF);
    // A pending stroke already counts as undoable before it is committed.
    EXPECT_TRUE(UndoCanUndo(doc));
    UndoStrokeCancel(doc);
    EXPECT_EQ(Pixels(doc), before);
    EXPECT_EQ(doc->pendingStroke, nullptr);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_FALSE(UndoCanUndo(doc));
    DocDestroy(doc);
}

TEST_F(UndoTest, UndoWhileStrokePendingUndoesTheStroke) {
    Document *doc = PatternDoc(70, 70);
    std::vector<u32> before = Pixels(doc);
    UndoPushSelection(doc, L"Earlier");
    UndoStrokeBegin(doc, 0, L"Pencil");
    Paint(doc, Rect{0, 0, 5, 5}, 0xFF000000);
    // Stepping back with a stroke pending commits and undoes it in one step, so it becomes the
    // redo entry and "Earlier" the next undo.
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(Pixels(doc), before);
    EXPECT_STREQ(UndoLabelForRedo(doc), L"Pencil");
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Earlier");
    DocDestroy(doc);
}

TEST_F(UndoTest, OriginalPixelIsThePreStrokeColour) {
    Document *doc = PatternDoc(130, 70);
    // Pixel (100, 5) of the 130-wide layer, which lies in tile column 1, row 0.
    u32 orig = doc->layers[0]->pixels[5 * 130 + 100];
    UndoStrokeBegin(doc, 0, L"Brush");
    Paint(doc, Rect{100, 5, 101, 6}, 0xFF111111);
    Paint(doc, Rect{100, 5, 101, 6}, 0xFF222222);
    // Two paints later, the saved tile still answers with the colour from before the stroke.
    EXPECT_EQ(UndoStrokeOriginalPixel(doc, 100, 5), orig);
    // A pixel of an unsaved tile reads the live layer.
    doc->layers[0]->pixels[0] = 0xFF333333;
    // Tile (0, 0) was never painted and so never saved, so the direct write shows through.
    EXPECT_EQ(UndoStrokeOriginalPixel(doc, 0, 0), 0xFF333333u);
    // Cancelling writes the saved tile back, which is why the live read afterwards still yields
    // orig.
    UndoStrokeCancel(doc);
    // Without a stroke the active layer's current pixel.
    EXPECT_EQ(UndoStrokeOriginalPixel(doc, 100, 5), orig);
    DocDestroy(doc);
}

TEST_F(UndoTest, StrokeWithSavedSelectionSwapsItBack) {
    Document *doc = PatternDoc(40, 40);
    SetMaskPoint(doc, 3, 4, 255);
    UndoStrokeBegin(doc, 0, L"Move Selection");
    UndoStrokeSaveSelection(doc);
    UndoStrokeSaveSelection(doc);  // once per stroke: the second call keeps the first copy
    SetMaskPoint(doc, 20, 21, 255);
    UndoStrokeCommit(doc);
    ASSERT_EQ(doc->undoCount, 1);  // a stroke that saved only the selection is still a record
    // The record holds the first 40 x 40 mask, one byte per pixel.
    EXPECT_EQ(doc->undoRecords[0]->bytes, 1600u);
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(doc->selBounds.x0, 3);
    EXPECT_EQ(doc->selBounds.y0, 4);
    // After undo the first mask is back and the second point is gone.
    EXPECT_EQ(doc->selMask[4 * 40 + 3], 255);
    EXPECT_EQ(doc->selMask[21 * 40 + 20], 0);
    ASSERT_TRUE(UndoStepForward(doc));
    EXPECT_EQ(doc->selBounds.x0, 20);
    DocDestroy(doc);
}

TEST_F(UndoTest, SelectionRecordBytesFollowTheSwap) {
    Document *doc = PatternDoc(20, 10);
    UndoPushSelection(doc, L"Select All");  // there was no selection: nothing saved
    SetMaskPoint(doc, 1, 1, 255);
    EXPECT_EQ(doc->undoBytes, 0u);
    // Undo swaps masks: the record takes the 20 x 10 mask of 200 bytes and the document gets the
    // record's empty one, so undoBytes follows what the record holds after each swap.
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(doc->selMask, nullptr);
    EXPECT_EQ(doc->undoBytes, 200u);  // the record now holds the mask
    ASSERT_TRUE(UndoStepForward(doc));
    EXPECT_NE(doc->selMask, nullptr);
    // Redo swaps back, leaving the record empty again.
    EXPECT_EQ(doc->undoBytes, 0u);
    DocDestroy(doc);
}

TEST_F(UndoTest, UndoCanvasResizeRestoresEverythingAndCountsTheLargerLayers) {
    Document *doc = PatternDoc(100, 100);
    // A 10 x 20 off-canvas area: 200 pixels, or 800 bytes, counted into the snapshot.
    doc->layers[0]->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    doc->layers[0]->offCanvas->width = 10;
    doc->layers[0]->offCanvas->height = 20;
    doc->layers[0]->offCanvas->pixels = (u32 *)XCalloc(200, 4);
    DocInsertLayer(doc, LayerCreate(100, 100, L"Top"), -1);
    doc->activeLayer = 0;
    SetMaskPoint(doc, 7, 8, 200);
    std::vector<u32> before = Pixels(doc);

    UndoPushDocument(doc, L"Canvas Size");
    EXPECT_EQ(doc->layers[0]->offCanvas, nullptr);  // dropped after the snapshot
    // Two 100 x 100 layers at 40000 bytes each, plus 800 for the off-canvas pixels and 10000 for
    // the mask: 90800.
    EXPECT_EQ(doc->undoBytes, 2u * 40000 + 800 + 10000);
    Layer *big = LayerCreate(300, 200, L"Only");
    DocReplaceLayers(doc, &big, 1, 300, 200);
    // Replacing the layers at a new size clears the selection, so the later redo must leave no
    // mask.
    EXPECT_EQ(doc->selMask, nullptr);

    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(doc->width, 100);
    EXPECT_EQ(doc->height, 100);
    EXPECT_EQ(doc->layerCount, 2);
    // The restored document has room for at least eight layers, though only two are present.
    EXPECT_GE(doc->layerCapacity, 8);
    EXPECT_EQ(doc->activeLayer, 0);
    EXPECT_EQ(Pixels(doc), before);
    ASSERT_NE(doc->layers[0]->offCanvas, nullptr);
    ASSERT_NE(doc->selMask, nullptr);
    EXPECT_EQ(doc->selMask[8 * 100 + 7], 200);
    // The record now holds the 300 x 200 layer, and the history's total says so.
    EXPECT_EQ(doc->undoRecords[0]->bytes, 240000u);
    EXPECT_EQ(doc->undoBytes, 240000u);

    ASSERT_TRUE(UndoStepForward(doc));
    EXPECT_EQ(doc->width, 300);
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->selMask, nullptr);
    // Redo swaps the original snapshot back into the record, so the total returns to 90800.
    EXPECT_EQ(doc->undoBytes, 2u * 40000 + 800 + 10000);
    DocDestroy(doc);
}

TEST_F(UndoTest, LayerRecordBytesAreCountedIn64Bits) {
    Document *doc = PatternDoc(10, 10);
    // A 40000 x 30000 layer record (4.8 GB) without pixels: only its size is measured.
    UndoRecord *rec = (UndoRecord *)XCalloc(1, sizeof(UndoRecord));
    rec->kind = UndoKindLayer;
    rec->layerIndex = 0;
    // Only the width and height are raised, so the record's size comes from these fields while the
    // buffer stays 1 x 1.
    rec->savedLayer = LayerCreate(1, 1, L"Huge");
    rec->savedLayer->width = 40000;
    rec->savedLayer->height = 30000;
    UndoPush(doc, rec);
    ASSERT_TRUE(UndoStepBack(doc));
    // Undo swaps the document's 10 x 10 layer into the record, so the total drops to its 400
    // bytes.
    EXPECT_EQ(doc->undoBytes, 400u);
    // Take the stand-in out of the document again without touching its pixels.
    ASSERT_TRUE(UndoStepForward(doc));
    // 40000 * 30000 * 4 = 4,800,000,000, beyond the roughly 4.29e9 that 32 bits can hold.
    EXPECT_EQ(doc->undoBytes, 4800000000ull);
    EXPECT_EQ(rec->bytes, 4800000000ull);
    DocDestroy(doc);
}

TEST_F(UndoTest, LayerRecordUndoRedoAndTopCheck) {
    Document *doc = PatternDoc(16, 16);
    DocInsertLayer(doc, LayerCreate(16, 16, L"Upper"), -1);
    std::vector<u32> before = Pixels(doc, 1);
    // No record exists yet, so the check is false.
    EXPECT_FALSE(UndoTopIsLayerRecord(doc, 1));
    UndoPushLayer(doc, 1, L"Nudge");
    UndoPushLayer(doc, 5, L"Out of range");  // nothing
    EXPECT_EQ(doc->undoCount, 1);
    // True only for the layer index the record names.
    EXPECT_TRUE(UndoTopIsLayerRecord(doc, 1));
    EXPECT_FALSE(UndoTopIsLayerRecord(doc, 0));
    doc->layers[1]->pixels[3] = 0xFFABCDEF;
    // Activating another layer first shows that undo reselects the record's layer.
    doc->activeLayer = 0;
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(Pixels(doc, 1), before);
    EXPECT_EQ(doc->activeLayer, 1);
    // Undo marks the restored layer's thumbnail for redraw.
    EXPECT_TRUE(doc->layers[1]->thumbnailStale);
    EXPECT_FALSE(UndoTopIsLayerRecord(doc, 1));  // something can be redone
    ASSERT_TRUE(UndoStepForward(doc));
    // Redo brings back the edit made after the push, which undo had swapped into the record.
    EXPECT_EQ(doc->layers[1]->pixels[3], 0xFFABCDEFu);
    UndoStrokeBegin(doc, 1, L"Brush");
    EXPECT_FALSE(UndoTopIsLayerRecord(doc, 1));  // a stroke is pending
    DocDestroy(doc);
}

// A cancelled operation that had pushed its record is undone and discarded: Redo cannot
// bring it back.
TEST_F(UndoTest, CancelLastLeavesNothingToRedo) {
    Document *doc = PatternDoc(8, 8);
    // An empty history has nothing to cancel.
    EXPECT_FALSE(UndoCancelLast(doc));
    UndoPushSelection(doc, L"Kept");
    SetMaskPoint(doc, 1, 1, 255);
    UndoPushSelection(doc, L"Cancelled");
    SetMaskPoint(doc, 5, 5, 255);
    // Undoes "Cancelled", bringing back the mask with the point at (1, 1), then drops the record
    // so nothing can be redone.
    ASSERT_TRUE(UndoCancelLast(doc));
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_EQ(doc->undoPosition, 1);
    EXPECT_FALSE(UndoCanRedo(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Kept");
    EXPECT_EQ(doc->selMask[1 * 8 + 1], 255);
    // The total equals the one record left, so the cancelled record's bytes were released.
    EXPECT_EQ(doc->undoBytes, doc->undoRecords[0]->bytes);
    DocDestroy(doc);
}

// A painting stroke that keeps the layer's off-canvas content copies what it painted into the
// content (growing it over the painted tiles it did not cover); undo and redo swap both back.
TEST_F(UndoTest, StrokeKeepingOffCanvasContent) {
    struct Case {
        i32 x, y, w, h;  // the content's box on a 150 x 100 canvas
        Rect paint;
    } cases[] = {
        {-30, -20, 200, 140, {10, 10, 30, 30}},
        {70, 40, 100, 30, {5, 5, 20, 20}},   // outside the content: it grows over tile (0, 0)
        {70, 40, 100, 30, {90, 50, 140, 60}},
    };
    for (const Case &c : cases) {
        Document *doc = PatternDoc(150, 100);
        Layer *l = doc->layers[0];
        l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
        *l->offCanvas = OffCanvasContent{c.w, c.h, (u32 *)XMalloc((size_t)c.w * c.h * 4), c.x, c.y};
        // Each content pixel holds its own index, so a shifted restore is detected.
        for (i32 i = 0; i < c.w * c.h; i++) l->offCanvas->pixels[i] = 0xFF000000u | (u32)i;
        LayerRenderOffCanvas(l);
        std::vector<u32> pixels = Pixels(doc);
        // Copy of the content before the stroke, compared against after undo.
        std::vector<u32> content(l->offCanvas->pixels, l->offCanvas->pixels + c.w * c.h);

        // Unlike UndoStrokeBegin, which drops the off-canvas content, this variant keeps it and
        // copies the painted tiles into it on commit.
        UndoStrokeBeginKeepOffCanvas(doc, 0, L"Brush");
        Paint(doc, c.paint, 0xFFABCDEF);
        UndoStrokeCommit(doc);
        const OffCanvasContent *o = l->offCanvas;
        ASSERT_NE(o, nullptr);
        // Painted pixels are read in content coordinates, offset by the content's origin o->x,
        // o->y.
        for (i32 y = c.paint.y0; y < c.paint.y1; y++)
            for (i32 x = c.paint.x0; x < c.paint.x1; x++)
                ASSERT_EQ(o->pixels[(size_t)(y - o->y) * o->width + (x - o->x)], 0xFFABCDEFu);
        std::vector<u32> after = Pixels(doc);
        Rect box = {o->x, o->y, o->x + o->width, o->y + o->height};
        // The grown box covers both the old content and the paint; in the second case the content
        // starts at x 70 while the paint lies in tile (0, 0), so the box must reach x 0.
        EXPECT_LE(box.x0, c.x);
        EXPECT_LE(box.x0, c.paint.x0);

        ASSERT_TRUE(UndoStepBack(doc));
        o = l->offCanvas;
        EXPECT_EQ(Pixels(doc), pixels);
        EXPECT_EQ(o->x, c.x);
        EXPECT_EQ(o->y, c.y);
        EXPECT_EQ(o->width, c.w);
        EXPECT_EQ(o->height, c.h);
        EXPECT_EQ(std::vector<u32>(o->pixels, o->pixels + c.w * c.h), content);
        ASSERT_TRUE(UndoStepForward(doc));
        EXPECT_EQ(Pixels(doc), after);
        EXPECT_EQ(l->offCanvas->x, box.x0);
        EXPECT_EQ(l->offCanvas->width, box.x1 - box.x0);
        DocDestroy(doc);
    }
    // The filters' stroke still works on the on-canvas pixels alone.
    Document *doc = PatternDoc(20, 20);
    doc->layers[0]->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    UndoStrokeBegin(doc, 0, L"Blur");
    // The plain begin drops the off-canvas content, as its check shows.
    EXPECT_EQ(doc->layers[0]->offCanvas, nullptr);
    UndoStrokeCancel(doc);
    DocDestroy(doc);
}

TEST_F(UndoTest, Labels) {
    Document *doc = PatternDoc(4, 4);
    // An empty history reports empty labels rather than null.
    EXPECT_STREQ(UndoLabelForUndo(doc), L"");
    EXPECT_STREQ(UndoLabelForRedo(doc), L"");
    EXPECT_FALSE(UndoCanUndo(doc));
    EXPECT_FALSE(UndoStepBack(doc));
    const wchar_t *longLabel = L"A label that is far longer than forty-seven characters in all";
    UndoPushSelection(doc, longLabel);
    // A label longer than 47 characters is kept only up to its first 47.
    EXPECT_EQ(wcslen(UndoLabelForUndo(doc)), 47u);
    EXPECT_EQ(wcsncmp(UndoLabelForUndo(doc), longLabel, 47), 0);
    UndoStepBack(doc);
    // After the only record is undone nothing is left to undo, and its label moves to the redo
    // side.
    EXPECT_STREQ(UndoLabelForUndo(doc), L"");
    EXPECT_EQ(wcsncmp(UndoLabelForRedo(doc), longLabel, 47), 0);
    DocDestroy(doc);
}

}  // namespace
