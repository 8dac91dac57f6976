/*
 * Tests the engine's whole-image commands (canvas size, resize, crop, quarter and free rotation,
 * flip and mirror, colour depth) and the layer clone used when resizing. The helpers build a
 * Background whose every pixel encodes its own position, add box layers and rectangular
 * selections, and take a snapshot of everything an undo must give back, so whole states compare
 * with ==. Each case runs a command on a fresh document and checks size, pixels, selection and
 * undo labels. Several cases also step the history back and forward to check that it restores the
 * state exactly. Each document is released with DocDestroy when its case ends.
 */
#include "engine/image_cmds.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/colordepth.h"
#include "engine/composite.h"
#include "engine/transform.h"
#include "engine/undo.h"

namespace {

// Background layer with a distinct opaque value per pixel.
Document *PatternDoc(i32 w, i32 h) {
    Document *doc = DocNew(w, h, 72, 0xFF000000u, 0);
    u32 *p = doc->layers[0]->pixels;
    // The low 12 bits hold x and the bits from 12 up hold y, so each pixel names its own position
    // while w stays under 4096: (3, 2) is 0xFF002003. The tests use this to tell where any pixel
    // came from after a command.
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) p[(size_t)y * w + x] = 0xFF000000u | (u32)(y << 12) | (u32)x;
    return doc;
}

// Adds a normal layer holding a half-transparent box and returns its index.
i32 AddBoxLayer(Document *doc, Rect box, u32 color) {
    // The layer has the document's size, so row y starts at y * doc->width. The far edges x1 and
    // y1 are exclusive, and inserting at layerCount puts the layer on top.
    Layer *l = LayerCreate(doc->width, doc->height, L"Box");
    for (i32 y = box.y0; y < box.y1; y++)
        for (i32 x = box.x0; x < box.x1; x++) l->pixels[(size_t)y * doc->width + x] = color;
    return DocInsertLayer(doc, l, doc->layerCount);
}

void SelectRect(Document *doc, Rect r) {
    XFree(doc->selMask);
    // A zeroed mask with one byte per canvas pixel. Only rows y0..y1-1 and columns x0..x1-1 become
    // 255, and selBounds is set to match.
    doc->selMask = (u8 *)XCalloc((size_t)doc->width * doc->height, 1);
    for (i32 y = r.y0; y < r.y1; y++) memset(doc->selMask + (size_t)y * doc->width + r.x0, 255, (size_t)(r.x1 - r.x0));
    doc->selBounds = r;
}

// Indexes with the document width, so it only reads correctly from layers of canvas size.
u32 At(const Document *doc, i32 layer, i32 x, i32 y) { return doc->layers[layer]->pixels[(size_t)y * doc->width + x]; }

// Everything an undo must give back.
struct DocState {
    i32 width, height, layerCount, colorCount;
    // One entry per layer. A layer without off-canvas content gets an empty vector, so the indexes
    // stay aligned with the layers.
    std::vector<std::vector<u32>> pixels, offCanvas;
    // The off-canvas position and size are packed into the Rect's four fields as x, y, width,
    // height. They are all zero when a layer has no such content.
    std::vector<Rect> offCanvasPlace;
    // Left empty when the document has no selection mask.
    std::vector<u8> mask;
    Rect selBounds;
    bool operator==(const DocState &o) const {
        auto sameRects = [](const std::vector<Rect> &a, const std::vector<Rect> &b) {
            // Rects are compared bytewise, and the memcmp is skipped when both vectors are empty.
            return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(Rect)) == 0);
        };
        return width == o.width && height == o.height && layerCount == o.layerCount && colorCount == o.colorCount &&
               pixels == o.pixels && offCanvas == o.offCanvas && sameRects(offCanvasPlace, o.offCanvasPlace) &&
               mask == o.mask && memcmp(&selBounds, &o.selBounds, sizeof(Rect)) == 0;
    }
};

DocState Capture(const Document *doc) {
    DocState s = {doc->width, doc->height, doc->layerCount, doc->colorCount, {}, {}, {}, {}, doc->selBounds};
    for (i32 i = 0; i < doc->layerCount; i++) {
        const Layer *l = doc->layers[i];
        // Copies each layer's own width times height, so a layer whose size differs from the
        // canvas is still captured whole.
        s.pixels.emplace_back(l->pixels, l->pixels + (size_t)l->width * l->height);
        const OffCanvasContent *o = l->offCanvas;
        s.offCanvas.emplace_back(o ? std::vector<u32>(o->pixels, o->pixels + (size_t)o->width * o->height)
                                   : std::vector<u32>());
        s.offCanvasPlace.push_back(o ? Rect{o->x, o->y, o->width, o->height} : Rect{0, 0, 0, 0});
    }
    if (doc->selMask) s.mask.assign(doc->selMask, doc->selMask + (size_t)doc->width * doc->height);
    return s;
}

TEST(CanvasSize, AnchorsWithOddDifferences) {
    // Where the old (0, 0) lands for a 10 x 6 canvas: trunc(d x anchor / 2).
    struct Case {
        i32 w, h, ha, va;
        i32 x, y;
    };
    // The offset is trunc(d * anchor / 2), with d = new - old. The 13 x 9 row with anchors 2 gives
    // (3, 3). The 7 x 3 row with anchors 1 gives trunc(-3 / 2) = -1, so old column 1 lands at x 0.
    const Case cases[] = {
        {11, 6, 1, 0, 0, 0},    // trunc(1 / 2)
        {9, 6, 1, 0, 0, 0},     // the rightmost column is cut
        {13, 9, 2, 2, 3, 3},
        {7, 3, 2, 2, -3, -3},
        {13, 9, 1, 1, 1, 1},    // trunc(3 / 2)
        {7, 3, 1, 1, -1, -1},   // trunc(-3 / 2)
        {12, 8, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        Document *doc = PatternDoc(10, 6);
        // The fill colour is passed without alpha, yet the expected border is 0xFF123456, so the
        // command makes the fill opaque.
        ImageCmdCanvasSize(doc, c.w, c.h, c.ha, c.va, 0x123456);
        ASSERT_EQ(doc->width, c.w);
        ASSERT_EQ(doc->height, c.h);
        for (i32 y = 0; y < c.h; y++)
            for (i32 x = 0; x < c.w; x++) {
                // Maps each new pixel back to its old position. Inside the old 10 x 6 it must hold
                // that position's pattern value, and outside it the fill colour.
                i32 sx = x - c.x, sy = y - c.y;
                u32 want = sx >= 0 && sx < 10 && sy >= 0 && sy < 6 ? 0xFF000000u | (u32)(sy << 12) | (u32)sx : 0xFF123456u;
                ASSERT_EQ(At(doc, 0, x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
            }
        DocDestroy(doc);
    }
}

TEST(ResizeCommand, LabelsSizesAndClamping) {
    const wchar_t *labels[3] = {L"Resize", L"Resample", L"Upscale"};
    for (i32 mode = 0; mode < 3; mode++) {
        Document *doc = PatternDoc(12, 8);
        AddBoxLayer(doc, Rect{1, 1, 5, 5}, 0xFF00FF00u);
        // The first field selects the mode, and modes 0, 1 and 2 must record the labels Resize,
        // Resample and Upscale.
        ResizeOptions o = {mode, 1, 1, 0, 0, 0, 50, 0};
        ImageCmdResize(doc, 24, 0, &o);  // a height below 1 is taken as 1
        EXPECT_EQ(doc->width, 24);
        EXPECT_EQ(doc->height, 1);
        EXPECT_EQ(doc->layerCount, 2);
        ASSERT_EQ(doc->undoCount, 1);
        EXPECT_EQ(doc->undoRecords[0]->label, std::wstring(labels[mode]));
        DocDestroy(doc);
    }
}

TEST(CanvasSize, BordersOfTheBackgroundAndOtherLayers) {
    Document *doc = PatternDoc(4, 4);
    AddBoxLayer(doc, Rect{0, 0, 4, 4}, 0x80FF0000u);
    // Anchors 0, 0 keep the old content at the top left, so (5, 5) is new border. There the
    // Background gets the opaque fill and the box layer stays transparent, while the box pixel at
    // (3, 3) and the layer name survive.
    ImageCmdCanvasSize(doc, 6, 6, 0, 0, 0xFF00FF00u);  // the colour's alpha is ignored
    EXPECT_EQ(At(doc, 0, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(At(doc, 1, 5, 5), 0u);
    EXPECT_EQ(At(doc, 1, 3, 3), 0x80FF0000u);
    EXPECT_EQ(wcscmp(doc->layers[1]->name, L"Box"), 0);
    DocDestroy(doc);
}

TEST(ImageCommands, UnchangedResultsAddNoStep) {
    // Each case must leave the document equal to its start: the same size with out-of-range
    // anchors, a resize to the current size, and crops that cover the canvas, lie past it or have
    // zero width. None may push an undo record.
    const std::pair<const char *, std::function<void(Document *)>> cases[] = {
        {"canvas size", [](Document *d) { ImageCmdCanvasSize(d, 20, 10, 1, 1, 0); }},
        {"canvas size clamped", [](Document *d) { ImageCmdCanvasSize(d, 20, 10, 7, -3, 0); }},
        {"resize", [](Document *d) {
             ResizeOptions o = {1, 2, 0, 0, 0, 0, 50, 0};
             ImageCmdResize(d, 20, 10, &o);
         }},
        {"crop whole", [](Document *d) { ImageCmdCrop(d, Rect{0, 0, 20, 10}); }},
        {"crop beyond", [](Document *d) { ImageCmdCrop(d, Rect{-5, -2, 40, 30}); }},
        {"crop outside", [](Document *d) { ImageCmdCrop(d, Rect{25, 0, 30, 10}); }},
        {"crop empty", [](Document *d) { ImageCmdCrop(d, Rect{5, 5, 5, 8}); }},
    };
    for (auto &c : cases) {
        Document *doc = PatternDoc(20, 10);
        DocState before = Capture(doc);
        c.second(doc);
        EXPECT_EQ(doc->undoCount, 0) << c.first;
        EXPECT_TRUE(Capture(doc) == before) << c.first;
        DocDestroy(doc);
    }
    // A crop that starts inside the canvas does crop, also when it reaches past the far edges.
    Document *doc = PatternDoc(20, 10);
    // The rectangle is clipped to x 1..20 and y 0..10, giving 19 x 10. The new (0, 0) is old (1,
    // 0), which the pattern codes as 0xFF000001.
    ImageCmdCrop(doc, Rect{1, 0, 40, 30});
    EXPECT_EQ(doc->width, 19);
    EXPECT_EQ(doc->height, 10);
    EXPECT_EQ(At(doc, 0, 0, 0), 0xFF000001u);
    EXPECT_EQ(doc->undoCount, 1);
    // Turns and flips change pixels at the same size and are always a step.
    ImageCmdRotate90(doc, 2);
    ImageCmdFlip(doc, 0);
    // Even a free rotation by 0 degrees is a step, so the count goes from 1 to 4.
    ImageCmdFreeRotate(doc, 0, 0, 0);
    EXPECT_EQ(doc->undoCount, 4);
    DocDestroy(doc);
}

TEST(Rotate90, FourRightTurnsGiveTheStartBack) {
    Document *doc = PatternDoc(30, 20);
    AddBoxLayer(doc, Rect{3, 2, 9, 15}, 0x7F00FF00u);
    DocState start = Capture(doc);
    ImageCmdRotate90(doc, 1);
    EXPECT_EQ(doc->width, 20);
    EXPECT_EQ(doc->height, 30);
    EXPECT_EQ(At(doc, 0, 19, 0), 0xFF000000u);  // old top-left to the top right
    EXPECT_EQ(doc->undoRecords[0]->label, std::wstring(L"Rotate Right"));
    // Three more right turns make four in all, and every layer must come back bit for bit.
    for (i32 i = 0; i < 3; i++) ImageCmdRotate90(doc, 1);
    EXPECT_TRUE(Capture(doc) == start);
    ImageCmdRotate90(doc, -1);
    EXPECT_EQ(At(doc, 0, 0, 29), 0xFF000000u);  // old top-left to the bottom left
    EXPECT_EQ(doc->undoRecords[doc->undoCount - 1]->label, std::wstring(L"Rotate Left"));
    DocDestroy(doc);
}

// After a turn the effects and the composite hold what a document made afresh from the turned
// pixels renders, whatever buffers the turned document renders them into.
TEST(Rotate90, EffectsAfterATurnEqualAFreshRender) {
    Document *doc = PatternDoc(61, 43);
    const i32 top = AddBoxLayer(doc, Rect{9, 5, 40, 30}, 0xC080FF20u);
    Layer *l = doc->layers[top];
    l->dropShadow.enabled = 1;
    l->bevelEnabled = 1;
    l->innerGlow.enabled = 1;
    // Renders once before any turn, so the document already holds effect buffers sized for the
    // unturned canvas. The checks below show whether those buffers are rebuilt after the turn.
    CompositeUpdate(doc);
    // The directions add up: the canvas becomes 43 x 61 after the right turn, stays 43 x 61 after
    // the half turn, and returns to 61 x 43 after the left turn.
    for (i32 direction : {1, 2, -1}) {
        SCOPED_TRACE(direction);
        ImageCmdRotate90(doc, direction);
        CompositeUpdate(doc);
        // The fresh document holds only copies of the turned layers, so its buffers come from a
        // render with no earlier state.
        Document *fresh = DocAlloc(doc->width, doc->height, 72);
        for (i32 i = 0; i < doc->layerCount; i++) {
            Layer *copy = LayerDuplicate(doc->layers[i]);
            DocInsertLayer(fresh, copy, i);
        }
        CompositeUpdate(fresh);
        const size_t n = (size_t)doc->width * doc->height;
        auto same = [n](const u32 *a, const u32 *b) {
            // Two null buffers count as equal, while one null and one set buffer differ. Here n is
            // the canvas size, so every buffer compared is taken to be canvas-sized.
            return (!a && !b) || (a && b && memcmp(a, b, n * sizeof(u32)) == 0);
        };
        for (i32 i = 0; i < doc->layerCount; i++) {
            const Layer *a = doc->layers[i], *b = fresh->layers[i];
            EXPECT_TRUE(same(a->underBuffer, b->underBuffer)) << "layer " << i;
            EXPECT_TRUE(same(a->overBuffer, b->overBuffer)) << "layer " << i;
            EXPECT_TRUE(same(a->fillBuffer, b->fillBuffer)) << "layer " << i;
        }
        EXPECT_TRUE(same(doc->composite, fresh->composite));
        DocDestroy(fresh);
    }
    DocDestroy(doc);
}

TEST(SelectionHandling, FlipKeepsItAndRotationsDropIt) {
    Document *doc = PatternDoc(10, 8);
    SelectRect(doc, Rect{1, 1, 4, 3});
    ImageCmdFlip(doc, 1);
    ASSERT_NE(doc->selMask, nullptr);
    // Flip with 1 turns the rows upside down: selected rows 1..2 of 8 become 8-3 = 5 up to 8-1 =
    // 7. The Background's new (0, 0) is old (0, 7).
    EXPECT_EQ(doc->selBounds.y0, 5);
    EXPECT_EQ(doc->selBounds.y1, 7);
    EXPECT_EQ(doc->selMask[5 * 10 + 1], 255);
    EXPECT_EQ(At(doc, 0, 0, 0), 0xFF000000u | (7u << 12));
    ImageCmdFlip(doc, 0);
    // Mirror with 0 reflects the columns: 1..4 of 10 become 10-4 = 6 up to 10-1 = 9.
    EXPECT_EQ(doc->selBounds.x0, 6);
    EXPECT_EQ(doc->selBounds.x1, 9);
    EXPECT_EQ(doc->undoRecords[1]->label, std::wstring(L"Mirror"));
    ImageCmdRotate90(doc, 2);
    // A 180 degree turn frees the mask and leaves it null.
    EXPECT_EQ(doc->selMask, nullptr);
    DocDestroy(doc);
}

TEST(FreeRotateCommand, SizeAndCorners) {
    Document *doc = PatternDoc(300, 200);
    AddBoxLayer(doc, Rect{0, 0, 300, 200}, 0xFF0000FFu);
    ImageCmdFreeRotate(doc, 45, 0, 1);
    // The expanded canvas covers the turned rectangle: 300 cos 45 + 200 sin 45 ≈ 353.6 on both
    // sides, giving 354.
    EXPECT_EQ(doc->width, 354);
    EXPECT_EQ(doc->height, 354);
    EXPECT_EQ(At(doc, 0, 0, 0), 0xFF000000u);  // transparent corners are opaque black here
    // On the box layer the uncovered corners are transparent, while the centre keeps the box
    // colour.
    EXPECT_EQ(At(doc, 1, 0, 0), 0u);
    EXPECT_EQ(At(doc, 1, 177, 177), 0xFF0000FFu);
    EXPECT_EQ(doc->undoRecords[0]->label, std::wstring(L"Rotate"));
    DocDestroy(doc);

    doc = PatternDoc(300, 200);
    ImageCmdFreeRotate(doc, 15, 0x00FF00, 1);
    // At 15 degrees, 300 cos 15 + 200 sin 15 ≈ 341.5 gives 342 and 300 sin 15 + 200 cos 15 ≈ 270.8
    // gives 271. The corners get the fill with full alpha.
    EXPECT_EQ(doc->width, 342);
    EXPECT_EQ(doc->height, 271);
    EXPECT_EQ(At(doc, 0, 0, 0), 0xFF00FF00u);
    DocDestroy(doc);

    // 90 degrees with expand is an exact quarter turn of every layer.
    doc = PatternDoc(31, 17);
    ImageCmdFreeRotate(doc, 90, 0, 1);
    Document *ref = PatternDoc(31, 17);
    ImageCmdRotate90(ref, 1);
    // Only layer pixels are compared, so the selection and the colour count play no part here.
    EXPECT_TRUE(Capture(doc).pixels == Capture(ref).pixels);
    DocDestroy(doc);
    DocDestroy(ref);
}

// The colour count is the palette limit when saving: undo must restore it with the pixels,
// or saving after the undo would reduce the restored image again.
TEST(ColorDepthCommand, UndoAndRedoCarryTheColourCount) {
    Document *doc = PatternDoc(40, 30);
    const i32 full = doc->colorCount;
    DocState before = Capture(doc);
    ImageCmdColorDepth(doc, 4, 0, ColorDepthPalette);
    DocState reduced = Capture(doc);
    ASSERT_EQ(doc->colorCount, 4);
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(doc->colorCount, full);
    EXPECT_TRUE(Capture(doc).pixels == before.pixels);
    ASSERT_TRUE(UndoStepForward(doc));
    EXPECT_EQ(doc->colorCount, 4);
    EXPECT_TRUE(Capture(doc).pixels == reduced.pixels);
    DocDestroy(doc);
}

TEST(ColorDepthCommand, FlattenStepAndColourCount) {
    Document *doc = PatternDoc(40, 30);
    AddBoxLayer(doc, Rect{5, 5, 20, 20}, 0x80FF8000u);
    // The argument 1 with two layers pushes a Flatten record before the Color Depth record and
    // leaves a single layer.
    ImageCmdColorDepth(doc, 256, 1, ColorDepthPalette);
    ASSERT_EQ(doc->undoCount, 2);
    EXPECT_EQ(doc->undoRecords[0]->label, std::wstring(L"Flatten"));
    EXPECT_EQ(doc->undoRecords[1]->label, std::wstring(L"Color Depth"));
    EXPECT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->colorCount, 256);

    ImageCmdColorDepth(doc, 16777216, 0, ColorDepthPalette);
    EXPECT_EQ(doc->colorCount, 16777216);
    EXPECT_EQ(doc->undoCount, 2);  // true colour changes no pixel
    // The 565 mode records 65536 as the colour count.
    ImageCmdColorDepth(doc, 65536, 0, ColorDepth565);
    EXPECT_EQ(doc->colorCount, 65536);
    DocDestroy(doc);

    // Within a selection only the selected pixels change; the count is still recorded.
    doc = PatternDoc(40, 30);
    SelectRect(doc, Rect{0, 0, 10, 30});
    DocState before = Capture(doc);
    ImageCmdColorDepth(doc, 2, 0, ColorDepthPalette);
    EXPECT_EQ(doc->colorCount, 2);
    DocState after = Capture(doc);
    bool changedInside = false;
    for (i32 y = 0; y < 30; y++)
        for (i32 x = 0; x < 40; x++) {
            size_t i = (size_t)y * 40 + x;
            // Pixels outside the selected columns must match exactly. At least one inside must
            // change, or this check would pass without the command doing anything.
            if (x >= 10) ASSERT_EQ(after.pixels[0][i], before.pixels[0][i]);
            else changedInside |= after.pixels[0][i] != before.pixels[0][i];
        }
    EXPECT_TRUE(changedInside);
    DocDestroy(doc);
}

TEST(ImageCommands, UndoRestoresExactlyAndRedoRepeats) {
    const std::pair<const char *, std::function<void(Document *)>> cases[] = {
        {"canvas size", [](Document *d) { ImageCmdCanvasSize(d, 51, 23, 1, 2, 0x334455); }},
        {"resample", [](Document *d) {
             ResizeOptions o = {1, 2, 0, 0, 0, 0, 50, 0};
             ImageCmdResize(d, 61, 19, &o);
         }},
        {"crop", [](Document *d) { ImageCmdCrop(d, Rect{3, 4, 30, 20}); }},
        {"rotate right", [](Document *d) { ImageCmdRotate90(d, 1); }},
        {"rotate left", [](Document *d) { ImageCmdRotate90(d, -1); }},
        {"rotate 180", [](Document *d) { ImageCmdRotate90(d, 2); }},
        {"free rotate", [](Document *d) { ImageCmdFreeRotate(d, 17, 0xFFFFFF, 1); }},
        {"free rotate in place", [](Document *d) { ImageCmdFreeRotate(d, -30, 0, 0); }},
        {"flip", [](Document *d) { ImageCmdFlip(d, 1); }},
        {"mirror", [](Document *d) { ImageCmdFlip(d, 0); }},
        {"color depth", [](Document *d) { ImageCmdColorDepth(d, 8, 1, ColorDepthPalette); }},
    };
    for (auto &c : cases) {
        Document *doc = PatternDoc(40, 25);
        i32 box = AddBoxLayer(doc, Rect{2, 3, 17, 11}, 0x9040C020u);
        // Off-canvas content hanging past the left edge; the commands drop it, undo restores it.
        Layer *l = doc->layers[box];
        // The content is 20 x 8 at x -3, y 3, so three columns hang past the left edge, and its
        // 160 pixels are each made distinct.
        l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
        *l->offCanvas = OffCanvasContent{20, 8, (u32 *)XMalloc(20 * 8 * 4), -3, 3};
        for (i32 i = 0; i < 160; i++) l->offCanvas->pixels[i] = 0x9040C020u + (u32)i;
        // Renders the content onto the layer before the snapshot, so the snapshot holds the
        // rendered pixels.
        LayerRenderOffCanvas(l);
        SelectRect(doc, Rect{5, 5, 25, 15});
        DocState before = Capture(doc);
        c.second(doc);
        DocState after = Capture(doc);
        // Makes sure each command changed something, so the undo and redo checks cannot pass
        // trivially.
        EXPECT_FALSE(after == before) << c.first;
        // Every record the command pushed is undone, including both records when colour depth
        // flattens first.
        i32 steps = doc->undoCount;
        for (i32 i = 0; i < steps; i++) ASSERT_TRUE(UndoStepBack(doc)) << c.first;
        EXPECT_TRUE(Capture(doc) == before) << c.first;
        for (i32 i = 0; i < steps; i++) ASSERT_TRUE(UndoStepForward(doc)) << c.first;
        EXPECT_TRUE(Capture(doc) == after) << c.first;
        DocDestroy(doc);
    }
}

TEST(LayerCloneResized, KeepsSettingsNotBuffers) {
    Layer *l = LayerCreate(4, 4, L"Glow");
    l->opacity = 77;
    l->blendMode = BlendScreen;
    l->effectsHidden = 1;
    l->outerGlow.enabled = 1;
    l->strokeThickness = 9;
    // The source carries derived state (an under buffer, a text record and a fresh thumbnail) that
    // the clone must not inherit.
    l->underBuffer = (u32 *)XCalloc(16, 4);
    l->textData = (TextLayerData *)XCalloc(1, 16);
    l->thumbnailStale = 0;
    // The clone takes a new 3 x 2 buffer of six pixels as its content.
    Layer *c = LayerCloneResized(l, (u32 *)XCalloc(6, 4), 3, 2);
    EXPECT_EQ(wcscmp(c->name, L"Glow"), 0);
    EXPECT_EQ(c->opacity, 77);
    EXPECT_EQ(c->blendMode, BlendScreen);
    EXPECT_EQ(c->effectsHidden, 1);
    EXPECT_EQ(c->outerGlow.enabled, 1);
    EXPECT_EQ(c->strokeThickness, 9);
    EXPECT_EQ(c->width, 3);
    EXPECT_EQ(c->height, 2);
    // The clone keeps every setting but none of the buffers or text. It is marked stale, and
    // fxDirty reaching (3, 2) covers its whole new size.
    EXPECT_EQ(c->underBuffer, nullptr);
    EXPECT_EQ(c->textData, nullptr);
    EXPECT_EQ(c->thumbnailStale, 1);
    EXPECT_EQ(c->fxDirty.x1, 3);
    EXPECT_EQ(c->fxDirty.y1, 2);
    LayerDestroy(c);
    LayerDestroy(l);
}

}  // namespace
