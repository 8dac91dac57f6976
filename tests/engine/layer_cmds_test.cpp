#include "engine/layer_cmds.h"
#include "engine/links.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/resample.h"
#include "engine/transform.h"
#include "engine/undo.h"

namespace {

// A distinct opaque value per position of a w x h box.
std::vector<u32> Numbered(i32 w, i32 h) {
    std::vector<u32> v((size_t)w * h);
    for (size_t i = 0; i < v.size(); i++) v[i] = 0xFF000000u | (u32)(i + 1);
    return v;
}

// A 100 x 100 document: an opaque Background layer and, active above it, a transparent layer
// holding `box` at (x, y).
Document *BoxDoc(const std::vector<u32> &box, i32 w, i32 h, i32 x, i32 y) {
    Document *doc = DocNew(100, 100, 72, 0xFFFFFFFFu, 0);
    Layer *l = LayerCreate(100, 100, L"Shape");
    for (i32 r = 0; r < h; r++)
        for (i32 c = 0; c < w; c++) l->pixels[(size_t)(y + r) * 100 + x + c] = box[(size_t)r * w + c];
    DocInsertLayer(doc, l, 1);
    return doc;
}

// Gives the active layer off-canvas content (taken over) at (x, y) and renders it.
void SetOffCanvas(Layer *l, std::vector<u32> px, i32 w, i32 h, i32 x, i32 y) {
    LayerDropOffCanvas(l);
    l->offCanvas = (OffCanvasContent *)XMalloc(sizeof(OffCanvasContent));
    *l->offCanvas = OffCanvasContent{w, h, (u32 *)XMalloc(px.size() * 4), x, y};
    memcpy(l->offCanvas->pixels, px.data(), px.size() * 4);
    LayerRenderOffCanvas(l);
}

// The layer's pixels in the rectangle (x, y, w, h).
std::vector<u32> Region(const Layer *l, i32 x, i32 y, i32 w, i32 h) {
    std::vector<u32> v;
    for (i32 r = y; r < y + h; r++)
        for (i32 c = x; c < x + w; c++) v.push_back(l->pixels[(size_t)r * l->width + c]);
    return v;
}

// Non-transparent pixels of the layer's canvas pixels.
size_t Opaque(const Layer *l) {
    size_t n = 0;
    for (i32 i = 0; i < l->width * l->height; i++) n += (l->pixels[i] >> 24) != 0;
    return n;
}

std::vector<u32> Turned(const std::vector<u32> &src, i32 w, i32 h, i32 direction) {
    i32 tw, th;
    u32 *out = ImgRotate90(src.data(), w, h, direction, &tw, &th);
    std::vector<u32> v(out, out + src.size());
    XFree(out);
    return v;
}

struct LayerSnapshot {
    std::vector<u32> pixels, off;
    i32 ox = 0, oy = 0, ow = 0, oh = 0;
    bool text = false;
    bool operator==(const LayerSnapshot &o) const {
        return pixels == o.pixels && off == o.off && ox == o.ox && oy == o.oy && ow == o.ow && oh == o.oh &&
               text == o.text;
    }
};

LayerSnapshot Snap(const Layer *l) {
    LayerSnapshot s;
    s.pixels.assign(l->pixels, l->pixels + (size_t)l->width * l->height);
    if (l->offCanvas) {
        const OffCanvasContent *o = l->offCanvas;
        s.off.assign(o->pixels, o->pixels + (size_t)o->width * o->height);
        s.ox = o->x, s.oy = o->y, s.ow = o->width, s.oh = o->height;
    }
    s.text = l->textData != nullptr;
    return s;
}

i32 gCancels;
void CountCancel(Document *) { gCancels++; }

// Text data as the Text tool registers it: here an opaque 32-byte record.
TextLayerData *CopyText(const TextLayerData *data) {
    void *copy = XMalloc(32);
    memcpy(copy, data, 32);
    return (TextLayerData *)copy;
}
void FreeText(TextLayerData *data) { XFree(data); }

TEST(LayerContent, BoundingBoxAndCentre) {
    Document *doc = BoxDoc(Numbered(7, 3), 7, 3, 20, 30);
    Layer *l = doc->layers[1];
    i32 w, h;
    double cx, cy;
    u32 *box = LayerCopyContent(l, &w, &h, &cx, &cy);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_DOUBLE_EQ(cx, 23.5);
    EXPECT_DOUBLE_EQ(cy, 31.5);
    EXPECT_EQ(std::vector<u32>(box, box + 21), Numbered(7, 3));
    XFree(box);
    EXPECT_TRUE(LayerIsTransformable(doc, &w, &h));

    // Off-canvas content counts with its position; a box with transparent margins is trimmed.
    std::vector<u32> wide(200 * 10, 0);
    wide[3 * 200 + 5] = 0xFF0000FFu;
    wide[6 * 200 + 150] = 0x01000000u;
    SetOffCanvas(l, wide, 200, 10, -20, 50);
    box = LayerCopyContentEntry(l, &w, &h, &cx, &cy);
    EXPECT_EQ(w, 146);
    EXPECT_EQ(h, 4);
    EXPECT_DOUBLE_EQ(cx, 5 - 20 + 73.0);
    EXPECT_DOUBLE_EQ(cy, 3 + 50 + 2.0);
    EXPECT_EQ(box[0], 0xFF0000FFu);
    XFree(box);

    memset(l->offCanvas->pixels, 0, 200 * 10 * 4);
    EXPECT_EQ(LayerCopyContent(l, &w, &h, &cx, &cy), nullptr);
    EXPECT_FALSE(LayerIsTransformable(doc, &w, &h));
    doc->activeLayer = 0;
    EXPECT_FALSE(LayerIsTransformable(doc, &w, &h));  // the Background layer
    DocDestroy(doc);
}

TEST(RotateLayer, QuarterTurnKeepsTheCentre) {
    // A 31 x 10 box turned about (50, 50) becomes 10 x 31 at (floor(50 - 5 + 0.5),
    // floor(50 - 15.5 + 0.5)) = (45, 35).
    std::vector<u32> box = Numbered(31, 10);
    Document *doc = BoxDoc(box, 31, 10, 10, 70);
    ASSERT_TRUE(ImageCmdRotateLayerAt(doc, 1, 0, 1, 50, 50));
    Layer *l = doc->layers[1];
    EXPECT_EQ(l->offCanvas, nullptr);  // lies on the canvas
    EXPECT_EQ(Region(l, 45, 35, 10, 31), Turned(box, 31, 10, 1));
    EXPECT_EQ(Opaque(l), 310u);
    EXPECT_EQ(doc->undoRecords[doc->undoCount - 1]->label, std::wstring(L"Rotate Layer Right"));

    // Without a centre the box turns about its own: (25.5, 75) -> (21, 60).
    Document *own = BoxDoc(box, 31, 10, 10, 70);
    ASSERT_TRUE(ImageCmdRotateLayer(own, -1, 0));
    EXPECT_EQ(Region(own->layers[1], 21, 60, 10, 31), Turned(box, 31, 10, -1));
    EXPECT_EQ(Opaque(own->layers[1]), 310u);
    EXPECT_EQ(own->undoRecords[own->undoCount - 1]->label, std::wstring(L"Rotate Layer Left"));
    DocDestroy(own);
    DocDestroy(doc);
}

TEST(RotateLayer, ContentPastTheEdgeIsKeptAndComesBack) {
    // 60 x 6 at the bottom right; turned about its centre (70, 92) it becomes 6 x 60 at
    // (67, 62), its rows 100..121 past the bottom of the canvas.
    std::vector<u32> box = Numbered(60, 6);
    Document *doc = BoxDoc(box, 60, 6, 40, 89);
    LayerSnapshot start = Snap(doc->layers[1]);
    ASSERT_TRUE(ImageCmdRotateLayer(doc, 1, 0));
    Layer *l = doc->layers[1];
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_EQ(l->offCanvas->x, 67);
    EXPECT_EQ(l->offCanvas->y, 62);
    EXPECT_EQ(l->offCanvas->width, 6);
    EXPECT_EQ(l->offCanvas->height, 60);
    EXPECT_EQ(std::vector<u32>(l->offCanvas->pixels, l->offCanvas->pixels + 360), Turned(box, 60, 6, 1));
    EXPECT_EQ(Opaque(l), 6u * 38u);
    ASSERT_TRUE(ImageCmdRotateLayer(doc, -1, 0));
    EXPECT_TRUE(Snap(doc->layers[1]) == start);
    DocDestroy(doc);
}

TEST(RotateLayer, FreeAngleAndLimits) {
    std::vector<u32> box = Numbered(20, 10);
    Document *doc = BoxDoc(box, 20, 10, 40, 45);
    ASSERT_TRUE(ImageCmdRotateLayer(doc, 0, 90));
    // A whole quarter by the free angle is the exact quarter turn, about the same centre.
    EXPECT_EQ(Region(doc->layers[1], 45, 40, 10, 20), Turned(box, 20, 10, 1));
    EXPECT_EQ(doc->undoRecords[doc->undoCount - 1]->label, std::wstring(L"Rotate Layer"));
    // By 30 degrees the opaque area is kept, spread over antialiased edges.
    ASSERT_TRUE(ImageCmdRotateLayer(doc, 0, 30));
    EXPECT_EQ(doc->layers[1]->offCanvas, nullptr);
    double coverage = 0;
    for (i32 i = 0; i < 100 * 100; i++) coverage += (doc->layers[1]->pixels[i] >> 24) / 255.0;
    EXPECT_NEAR(coverage, 200.0, 4.0);
    DocDestroy(doc);

    // A 20000-pixel line turned by 45 degrees would need about 2e8 pixels: refused with
    // nothing changed; turned by 90 it needs 20000 and is applied.
    doc = BoxDoc({}, 0, 0, 0, 0);
    Layer *l = doc->layers[1];
    SetOffCanvas(l, std::vector<u32>(20000, 0xFF00FF00u), 20000, 1, -9000, 50);
    LayerSnapshot before = Snap(l);
    i32 records = doc->undoCount;
    EXPECT_FALSE(ImageCmdRotateLayer(doc, 0, 45));
    EXPECT_TRUE(Snap(l) == before);
    EXPECT_EQ(doc->undoCount, records);
    EXPECT_TRUE(ImageCmdRotateLayer(doc, 0, 90));
    EXPECT_EQ(doc->layers[1]->offCanvas->width, 1);
    EXPECT_EQ(doc->layers[1]->offCanvas->height, 20000);
    EXPECT_FALSE(ImageCmdRotateLayer(doc, 3, 0));  // no such mode
    DocDestroy(doc);
}

TEST(ResizeLayer, CentreLimitsAndRefusals) {
    std::vector<u32> box(8 * 4, 0xFF336699u);
    Document *doc = BoxDoc(box, 8, 4, 10, 10);  // centre (14, 12)
    ASSERT_TRUE(ImageCmdResizeLayer(doc, 16, 8, ResampleNearest));
    Layer *l = doc->layers[1];
    EXPECT_EQ(Region(l, 6, 8, 16, 8), std::vector<u32>(128, 0xFF336699u));
    EXPECT_EQ(Opaque(l), 128u);
    EXPECT_EQ(doc->undoRecords[doc->undoCount - 1]->label, std::wstring(L"Resize Layer"));
    ASSERT_TRUE(ImageCmdResizeLayerAt(doc, 2, 2, 1, 90, 10, ResampleBilinear));
    EXPECT_EQ(Region(l, 89, 9, 2, 2), std::vector<u32>(4, 0xFF336699u));
    EXPECT_EQ(Opaque(l), 4u);

    i32 records = doc->undoCount;
    EXPECT_FALSE(ImageCmdResizeLayer(doc, 15000, 10001, ResampleNearest));
    EXPECT_FALSE(ImageCmdResizeLayer(doc, 0, 5, ResampleNearest));
    doc->activeLayer = 0;
    EXPECT_FALSE(ImageCmdResizeLayer(doc, 5, 5, ResampleNearest));  // the Background layer
    EXPECT_FALSE(ImageCmdRotateLayer(doc, 1, 0));
    EXPECT_EQ(doc->undoCount, records);
    DocDestroy(doc);
}

TEST(FlipLayer, OffCanvasContentMirrorsAboutTheCanvas) {
    Document *doc = BoxDoc({}, 0, 0, 0, 0);
    Layer *l = doc->layers[1];
    std::vector<u32> content = Numbered(200, 30);
    SetOffCanvas(l, content, 200, 30, -20, 10);
    ASSERT_TRUE(ImageCmdFlipLayer(doc, 0));
    EXPECT_EQ(l->offCanvas->x, 100 - (200 - 20));  // -80
    EXPECT_EQ(l->offCanvas->y, 10);
    EXPECT_EQ(l->offCanvas->pixels[0], content[199]);
    // The canvas pixels are still the visible part of the content.
    LayerSnapshot flipped = Snap(l);
    LayerRenderOffCanvas(l);
    EXPECT_TRUE(Snap(l) == flipped);
    EXPECT_EQ(l->pixels[10 * 100 + 0], content[199 - 80]);

    ASSERT_TRUE(ImageCmdFlipLayer(doc, 1));
    EXPECT_EQ(l->offCanvas->y, 100 - (30 + 10));
    EXPECT_EQ(l->pixels[60 * 100 + 0], content[29 * 200 + 199 - 80]);
    EXPECT_EQ(doc->undoRecords[doc->undoCount - 1]->label, std::wstring(L"Flip Layer"));
    EXPECT_EQ(doc->undoRecords[doc->undoCount - 2]->label, std::wstring(L"Mirror Layer"));

    // The Background layer may be flipped.
    doc->activeLayer = 0;
    doc->layers[0]->pixels[0] = 0xFF000000u;
    ASSERT_TRUE(ImageCmdFlipLayer(doc, 1));
    EXPECT_EQ(doc->layers[0]->pixels[99 * 100], 0xFF000000u);
    DocDestroy(doc);
}

// Every command that changes the active layer alone, named for the failure messages.
typedef bool (*LayerCommand)(Document *);
const std::pair<const char *, LayerCommand> kLayerCommands[] = {
    {"rotate right", [](Document *d) { return ImageCmdRotateLayer(d, 1, 0); }},
    {"rotate 180", [](Document *d) { return ImageCmdRotateLayer(d, 2, 0); }},
    {"free rotate", [](Document *d) { return ImageCmdRotateLayer(d, 0, 33); }},
    {"resize", [](Document *d) { return ImageCmdResizeLayer(d, 50, 7, ResampleBicubic); }},
    {"flip", [](Document *d) { return ImageCmdFlipLayer(d, 1); }},
    {"mirror", [](Document *d) { return ImageCmdFlipLayer(d, 0); }},
};

TEST(LayerTransforms, UndoRestoresTheLayerAndItsText) {
    gEngineLinks.textLayerCopy = CopyText;
    gEngineLinks.textLayerFree = FreeText;
    for (auto &c : kLayerCommands) {
        Document *doc = BoxDoc(Numbered(30, 12), 30, 12, 5, 5);
        Layer *l = doc->layers[1];
        SetOffCanvas(l, Numbered(40, 12), 40, 12, -10, 5);
        l->textData = (TextLayerData *)XCalloc(1, 32);
        gCancels = 0;
        gEngineLinks.toolCancel = CountCancel;
        LayerSnapshot before = Snap(l);
        ASSERT_TRUE(c.second(doc)) << c.first;
        gEngineLinks.toolCancel = nullptr;
        EXPECT_EQ(gCancels, 1) << c.first;
        LayerSnapshot after = Snap(doc->layers[1]);
        EXPECT_FALSE(after.text) << c.first;
        EXPECT_FALSE(after == before) << c.first;
        ASSERT_TRUE(UndoStepBack(doc));
        EXPECT_TRUE(Snap(doc->layers[1]) == before) << c.first;
        ASSERT_TRUE(UndoStepForward(doc));
        EXPECT_TRUE(Snap(doc->layers[1]) == after) << c.first;
        DocDestroy(doc);
    }
    gEngineLinks.textLayerCopy = nullptr;
    gEngineLinks.textLayerFree = nullptr;
}

void StepBack(Document *doc) { UndoStepBack(doc); }

// A tool cancel that steps the history back (taking back what the tool had begun) swaps the
// active layer into the redo tail, which the command's own record then frees: the command
// must look the layer up after the cancel and change the one that is active then.
TEST(LayerTransforms, CommandsActOnTheLayerLeftByTheToolCancel) {
    for (auto &c : kLayerCommands) {
        Document *want = BoxDoc(Numbered(30, 12), 30, 12, 5, 5);
        ASSERT_TRUE(c.second(want)) << c.first;
        Document *doc = BoxDoc(Numbered(30, 12), 30, 12, 5, 5);
        LayerSnapshot original = Snap(doc->layers[1]);
        ASSERT_TRUE(ImageCmdRotateLayer(doc, -1, 0));  // what the cancel will take back
        gEngineLinks.toolCancel = StepBack;
        bool applied = c.second(doc);
        gEngineLinks.toolCancel = nullptr;
        ASSERT_TRUE(applied) << c.first;
        EXPECT_TRUE(Snap(doc->layers[1]) == Snap(want->layers[1])) << c.first;
        ASSERT_TRUE(UndoStepBack(doc));
        EXPECT_TRUE(Snap(doc->layers[1]) == original) << c.first;
        EXPECT_FALSE(UndoStepBack(doc)) << c.first;
        DocDestroy(doc);
        DocDestroy(want);
    }
}

}  // namespace
