#include "engine/filter.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/selection.h"
#include "engine/undo.h"

namespace {

// Layer pixels carry their own coordinates, so the buffer a filter sees tells where it was cut.
u32 Coded(i32 x, i32 y) { return 0xFF000000u | ((u32)y << 12) | (u32)x; }

Document *CodedDoc(i32 w, i32 h) {
    Document *doc = DocNew(w, h, 72, 0, 0);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) doc->layers[0]->pixels[(size_t)y * w + x] = Coded(x, y);
    return doc;
}

struct Seen {
    i32 width, height;
    u32 topLeft, bottomRight;
    const void *params;
    int calls;
} gSeen;

// Records what it was given and replaces every pixel with the colour in params.
void RecordingFilter(u32 *px, i32 w, i32 h, const void *params) {
    gSeen = {w, h, px[0], px[(size_t)w * h - 1], params, gSeen.calls + 1};
    u32 color = *(const u32 *)params;
    for (size_t i = 0; i < (size_t)w * h; i++) px[i] = color;
}

void Nothing(u32 *, i32, i32, const void *) {}

void SelectRect(Document *doc, Rect r) {
    std::vector<u8> shape((size_t)(r.x1 - r.x0) * (r.y1 - r.y0), 255);
    SelCombine(doc, shape.data(), r, SelModeReplace);
}

std::vector<u32> Pixels(const Document *doc) {
    const Layer *l = doc->layers[0];
    return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height);
}

TEST(ApplyFilter, FilterSeesTheWorkRectangleGrownByTheMargin) {
    struct Case {
        bool select;
        Rect sel;
        i32 margin;
        Rect seen;
    } cases[] = {
        {true, {20, 30, 40, 50}, 0, {20, 30, 40, 50}},
        {true, {20, 30, 40, 50}, 5, {15, 25, 45, 55}},
        {true, {20, 30, 40, 50}, 25, {0, 5, 65, 75}},  // clipped at the left edge only
        {true, {90, 70, 100, 80}, 8, {82, 62, 100, 80}},  // clipped at the right and bottom
        {true, {20, 30, 40, 50}, FilterMarginWholeLayer, {0, 0, 100, 80}},
        {false, {}, 0, {0, 0, 100, 80}},
        {false, {}, 1, {0, 0, 100, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin << " sel x0 " << c.sel.x0);
        Document *doc = CodedDoc(100, 80);
        if (c.select) SelectRect(doc, c.sel);
        const u32 color = 0xFF00FF00;
        gSeen = {};
        ImageCmdApplyFilter(doc, L"Test", RecordingFilter, &color, c.margin);
        EXPECT_EQ(gSeen.calls, 1);
        EXPECT_EQ(gSeen.params, &color);
        EXPECT_EQ(gSeen.width, c.seen.x1 - c.seen.x0);
        EXPECT_EQ(gSeen.height, c.seen.y1 - c.seen.y0);
        EXPECT_EQ(gSeen.topLeft, Coded(c.seen.x0, c.seen.y0));
        EXPECT_EQ(gSeen.bottomRight, Coded(c.seen.x1 - 1, c.seen.y1 - 1));
        // Only the work rectangle changes, never the margin ring.
        Rect work = c.select ? c.sel : Rect{0, 0, 100, 80};
        const u32 *p = doc->layers[0]->pixels;
        for (i32 y = 0; y < 80; y++)
            for (i32 x = 0; x < 100; x++) {
                bool in = x >= work.x0 && x < work.x1 && y >= work.y0 && y < work.y1;
                ASSERT_EQ(p[y * 100 + x], in ? color : Coded(x, y)) << x << "," << y;
            }
        DocDestroy(doc);
    }
}

TEST(ApplyFilter, OnlySelectedPixelsChangeAndOneRecordIsAdded) {
    Document *doc = CodedDoc(150, 100);
    // A diagonal band of 255 inside its bounding box, zero elsewhere in the box.
    std::vector<u8> shape(80 * 60, 0);
    for (i32 y = 0; y < 60; y++)
        for (i32 x = 0; x < 80; x++)
            if (x >= y && x < y + 20) shape[y * 80 + x] = 255;
    SelCombine(doc, shape.data(), Rect{40, 20, 120, 80}, SelModeReplace);
    UndoPushSelection(doc, L"Selection");
    doc->modified = 0;
    std::vector<u32> before = Pixels(doc);
    const u32 color = 0x80102030;
    ImageCmdApplyFilter(doc, L"Gaussian Blur", RecordingFilter, &color, 3);
    const u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < 100; y++)
        for (i32 x = 0; x < 150; x++) {
            bool sel = doc->selMask[y * 150 + x] == 255;
            ASSERT_EQ(p[y * 150 + x], sel ? color : Coded(x, y)) << x << "," << y;
        }
    EXPECT_EQ(doc->undoCount, 2);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Gaussian Blur");
    EXPECT_EQ(doc->undoRecords[1]->kind, UndoKindTiles);
    EXPECT_TRUE(doc->modified);
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(Pixels(doc), before);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection");

    // A filter that changes nothing still adds its record.
    ImageCmdApplyFilter(doc, L"Threshold", Nothing, nullptr, 0);
    EXPECT_EQ(doc->undoCount, 2);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Threshold");
    EXPECT_EQ(Pixels(doc), before);
    DocDestroy(doc);
}

TEST(ApplyFilter, SoftSelectionBlendsAllFourChannels) {
    Document *doc = DocNew(4, 1, 72, 0xFF204060, 0);
    const u8 shape[] = {0, 1, 128, 255};
    SelCombine(doc, shape, Rect{0, 0, 4, 1}, SelModeReplace);
    const u32 color = 0x00FFFFFF;
    ImageCmdApplyFilter(doc, L"Test", RecordingFilter, &color, 0);
    const u32 *p = doc->layers[0]->pixels;
    EXPECT_EQ(p[0], 0xFF204060u);
    // Each channel old + (new - old) x m / 255, rounded: at 128 alpha 255 -> 127,
    // red 0x20 -> 0x90 (144), green 0x40 -> 0xA0 (160), blue 0x60 -> 0xB0 (176).
    EXPECT_EQ(p[2], 0x7F90A0B0u);
    // At 1 the result moves by at most one step per channel.
    EXPECT_EQ(p[1], 0xFE214161u);
    EXPECT_EQ(p[3], color);
    DocDestroy(doc);
}

TEST(ApplyFilter, NothingWithoutALayer) {
    Document *doc = DocAlloc(30, 30, 72);
    const u32 color = 0;
    gSeen = {};
    ImageCmdApplyFilter(doc, L"Test", RecordingFilter, &color, 0);
    EXPECT_EQ(gSeen.calls, 0);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_FALSE(doc->modified);
    DocDestroy(doc);
}

TEST(ApplyFilter, CommitsAPendingStrokeFirstAndDropsOffCanvasContent) {
    Document *doc = CodedDoc(64, 64);
    Layer *l = doc->layers[0];
    l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    l->offCanvas->width = 100;
    l->offCanvas->height = 64;
    l->offCanvas->x = -36;
    l->offCanvas->pixels = (u32 *)XCalloc(100 * 64, 4);
    UndoStrokeBegin(doc, 0, L"Brush");
    UndoStrokeSaveRect(doc, Rect{0, 0, 1, 1});
    l->pixels[0] = 0xFF0000FF;
    const u32 color = 0xFFFFFFFF;
    ImageCmdApplyFilter(doc, L"Invert", RecordingFilter, &color, 0);
    EXPECT_EQ(l->offCanvas, nullptr);
    ASSERT_EQ(doc->undoCount, 2);
    EXPECT_STREQ(doc->undoRecords[0]->label, L"Brush");
    EXPECT_STREQ(doc->undoRecords[1]->label, L"Invert");
    EXPECT_EQ(doc->pendingStroke, nullptr);
    DocDestroy(doc);
}

TEST(ApplyFilter, EffectMarginModes) {
    EXPECT_EQ(EffectMarginPixels(EffectMarginNone, 12.0f), 0);
    EXPECT_EQ(EffectMarginPixels(EffectMarginBlur, 4.0f), 14);   // ceil(12) + 2
    EXPECT_EQ(EffectMarginPixels(EffectMarginBlur, 2.5f), 10);   // ceil(7.5) + 2
    EXPECT_EQ(EffectMarginPixels(EffectMarginWholeLayer, 1.0f), 0x100000);
}

}  // namespace
