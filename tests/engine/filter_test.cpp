#include "engine/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/selection.h"
#include "engine/undo.h"
#include "filter_bands.h"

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

namespace {

// Changes each pixel by its place in the buffer it is given and by the buffer's size, so a row
// copied from or written back to the wrong place, or a buffer cut wrongly, shows.
void PlaceFilter(u32 *px, i32 w, i32 h, const void *) {
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) px[(size_t)y * w + x] ^= (u32)(x * 7 + y * 13 + w * 3 + h) & 0x7F7F7F7Fu;
}

// The command written out: the buffer rectangle (the selection's bounds grown by the margin,
// within the layer) copied, filtered, and every pixel of the bounds written back through the
// mask: 255 takes the filtered pixel, 0 keeps the old one, others mix all four channels.
std::vector<u32> AppliedByHand(const std::vector<u32> &image, i32 w, i32 h, const u8 *mask, Rect bounds, i32 margin) {
    i32 left = std::max(0, bounds.x0 - margin), top = std::max(0, bounds.y0 - margin);
    i32 right = std::min(w, bounds.x1 + margin), bottom = std::min(h, bounds.y1 + margin);
    i32 bw = right - left, bh = bottom - top;
    std::vector<u32> buffer((size_t)bw * bh), out = image;
    for (i32 y = 0; y < bh; y++)
        for (i32 x = 0; x < bw; x++) buffer[(size_t)y * bw + x] = image[(size_t)(top + y) * w + left + x];
    PlaceFilter(buffer.data(), bw, bh, nullptr);
    for (i32 y = bounds.y0; y < bounds.y1; y++)
        for (i32 x = bounds.x0; x < bounds.x1; x++) {
            u32 m = mask ? mask[(size_t)y * w + x] : 255, n = buffer[(size_t)(y - top) * bw + x - left];
            u32 &p = out[(size_t)y * w + x];
            p = m == 255 ? n : m ? LerpArgb(p, n, (i32)m) : p;
        }
    return out;
}

}  // namespace

// The copy out of the layer and the write-back through the selection give the layer of the
// command written out, whatever the split of their rows: without a selection, with a hard
// rectangle and with a soft ellipse, with no margin, a small one and the whole layer.
TEST(ApplyFilter, CopyAndWriteBackForAnySplit) {
    const i32 w = 67, h = 45;
    std::vector<u32> image = BandTestImage(w, h, 3);
    std::vector<u8> soft((size_t)w * h, 0);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double dx = (x - 30.0) / 20.0, dy = (y - 25.0) / 14.0;
            double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 6.0;
            soft[(size_t)y * w + x] = inside <= 0 ? 0 : inside >= 1 ? 255 : (u8)(inside * 255);
        }
    std::vector<u8> hard((size_t)w * h, 0);
    for (i32 y = 7; y < 40; y++)
        for (i32 x = 11; x < 50; x++) hard[(size_t)y * w + x] = 255;
    struct Case {
        const char *name;
        const std::vector<u8> *mask;
        Rect bounds;
    } cases[] = {{"everything", nullptr, {0, 0, w, h}}, {"rectangle", &hard, {11, 7, 50, 40}}, {"soft ellipse", &soft, {11, 12, 50, 39}}};
    for (const Case &c : cases)
        for (i32 margin : {0, 3, (i32)FilterMarginWholeLayer}) {
            std::vector<u32> want = AppliedByHand(image, w, h, c.mask ? c.mask->data() : nullptr, c.bounds, margin);
            for (i32 cpus : kBandCpuCounts) {
                SplitEveryJob split(cpus);
                Document *doc = DocNew(w, h, 72, 0, 0);
                std::copy(image.begin(), image.end(), doc->layers[0]->pixels);
                if (c.mask) SelCombine(doc, c.mask->data(), Rect{0, 0, w, h}, SelModeReplace);
                ImageCmdApplyFilter(doc, L"Test", PlaceFilter, nullptr, margin);
                EXPECT_EQ(Pixels(doc), want) << c.name << " margin " << margin << " cpus " << cpus;
                DocDestroy(doc);
            }
        }
}
