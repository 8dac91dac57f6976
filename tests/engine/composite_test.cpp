#include "engine/composite.h"
#include "engine/composite_p.h"
#include "engine/effects.h"
#include "engine/links.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Rng {
    u32 s;
    u32 Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// The per-pixel rule written out plainly with the public BlendOver and BlendChannel.
u32 ReferencePixel(Layer **layers, i32 count, size_t idx) {
    u32 acc = 0;
    auto scaled = [](u32 p, u32 op) {
        u32 a = p >> 24;
        if (op != 255) a = ((a * op + 128) * 257) >> 16;
        return a;
    };
    auto lay = [&](const u32 *buf, u32 op) {
        if (!buf) return;
        u32 p = buf[idx], a = scaled(p, op);
        if (a) acc = BlendOver(acc, (p & 0xFFFFFF) | a << 24);
    };
    for (i32 i = 0; i < count; i++) {
        const Layer *l = layers[i];
        if (!l->visible) continue;
        u32 op = (u32)l->opacity;
        lay(l->underBuffer, op);
        u32 p = (l->fillBuffer ? l->fillBuffer : l->pixels)[idx], sa = scaled(p, op);
        if (sa) {
            u32 da = acc >> 24;
            if (l->blendMode == BlendNormal || da == 0) {
                acc = BlendOver(acc, (p & 0xFFFFFF) | sa << 24);
            } else {
                u32 c = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    u32 b = (acc >> sh) & 255, s = (p >> sh) & 255;
                    u32 B = BlendChannel((u32)l->blendMode, b, s);
                    c |= (((s * (255 - da) + B * da + 128) * 257) >> 16) << sh;
                }
                acc = BlendOver(acc, c | sa << 24);
            }
        }
        lay(l->overBuffer, op);
    }
    return acc;
}

std::vector<u32> Reference(Document *doc) {
    std::vector<u32> out((size_t)doc->width * doc->height);
    for (size_t i = 0; i < out.size(); i++) out[i] = ReferencePixel(doc->layers, doc->layerCount, i);
    return out;
}

std::vector<u32> Composite(Document *doc) {
    CompositeUpdate(doc);
    return std::vector<u32>(doc->composite, doc->composite + (size_t)doc->width * doc->height);
}

// Pixels in runs that the kernels see as whole opaque, transparent or mixed blocks.
void FillMixed(u32 *px, size_t n, Rng &rng) {
    for (size_t i = 0; i < n;) {
        size_t run = 1 + rng.Next() % 13;
        u32 kind = rng.Next() % 4;
        for (; run && i < n; run--, i++) {
            u32 rgb = rng.Next() & 0xFFFFFF;
            u32 a = kind == 0 ? 255 : kind == 1 ? 0 : kind == 2 ? rng.Next() & 255 : 1 + rng.Next() % 254;
            px[i] = rgb | a << 24;
        }
    }
}

class CompositeTest : public ::testing::Test {
  protected:
    void SetUp() override { gEngineLinks = EngineLinks{}; }
    void TearDown() override {
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
        CompositeAllowAvx2(true);
    }
};

struct BlendCase {
    u32 mode, b, s, want;
};

TEST(BlendChannel, BranchPointsAndWorkedValues) {
    const BlendCase cases[] = {
        // Overlay switches on the backdrop: 127 takes 2bs/255, 128 the screen half.
        {BlendOverlay, 127, 200, 199}, {BlendOverlay, 128, 200, 200}, {BlendOverlay, 128, 0, 1},
        // Hard Light switches on the source.
        {BlendHardLight, 200, 127, 199}, {BlendHardLight, 200, 128, 200},
        {BlendColorDodge, 0, 255, 0}, {BlendColorDodge, 1, 255, 255}, {BlendColorDodge, 1, 254, 255},
        {BlendColorDodge, 100, 128, 200},
        {BlendColorBurn, 255, 0, 255}, {BlendColorBurn, 254, 0, 0}, {BlendColorBurn, 0, 255, 0},
        {BlendColorBurn, 200, 128, 146},
        // Soft Light in single precision: B^2 for s = 0, the polynomial below B = 0.25, the root above.
        {BlendSoftLight, 51, 0, 10}, {BlendSoftLight, 51, 255, 114}, {BlendSoftLight, 128, 255, 181},
        {BlendSoftLight, 128, 128, 128},
        {BlendExclusion, 255, 255, 0}, {BlendExclusion, 128, 128, 127}, {BlendExclusion, 255, 0, 255},
        {BlendDifference, 10, 250, 240}, {BlendDarken, 10, 250, 10}, {BlendLighten, 10, 250, 250},
        {BlendLinearDodge, 200, 100, 255}, {BlendLinearBurn, 200, 100, 45}, {BlendLinearBurn, 100, 100, 0},
        {BlendMultiply, 200, 100, 78}, {BlendScreen, 10, 100, 106}, {BlendNormal, 10, 100, 100},
        {14, 10, 100, 100}, {0xFFFFFFFFu, 10, 100, 100},
    };
    for (const BlendCase &c : cases)
        EXPECT_EQ(BlendChannel(c.mode, c.b, c.s), c.want) << "mode " << c.mode << " b " << c.b << " s " << c.s;
}

TEST(BlendChannel, IdentitiesAndRangeOverEveryInput) {
    for (u32 v = 0; v < 256; v++) {
        EXPECT_EQ(BlendChannel(BlendMultiply, v, 255), v);
        EXPECT_EQ(BlendChannel(BlendScreen, v, 0), v);
        EXPECT_EQ(BlendChannel(BlendSoftLight, 0, v), 0u);
        EXPECT_EQ(BlendChannel(BlendSoftLight, 255, v), 255u);
    }
    for (u32 m = 0; m < BlendModeCount; m++)
        for (u32 b = 0; b < 256; b++)
            for (u32 s = 0; s < 256; s++) ASSERT_LE(BlendChannel(m, b, s), 255u) << m << " " << b << " " << s;
}

TEST(CompositeKernels, DivisionByAlphaIsExact) {
    for (u32 a = 1; a < 256; a++) {
        float r = 1.0f / (float)a;
        for (u32 n = 0; n <= 255 * a; n++) ASSERT_EQ(DivByAlpha(n, r), n / a) << n << " / " << a;
    }
    // Over an opaque backdrop the kernels round through the same division with a bias.
    for (u32 n = 0; n <= 65025; n++) ASSERT_EQ(DivByAlpha(n + 127, 1.0f / 255.0f), Div255(n)) << n;
}

// Worked by hand from the rule: the blended colour fades towards the source where the
// backdrop is partly transparent, then lies over it with the opacity-scaled alpha.
TEST_F(CompositeTest, HandWorkedPixels) {
    struct Case {
        u32 below, above;
        i32 mode, opacity;
        u32 want;
    } cases[] = {
        // Multiply at opacity 128 over alpha 128: sa 128, blended (89, 139, 152), over -> a 192.
        {0x80C86432, 0xFF64C8FF, BlendMultiply, 128, 0xC07E7E76},
        // Screen over an opaque backdrop: B = (106, 204, 251), laid at alpha 200.
        {0xFF0A141E, 0xC864C8FA, BlendScreen, 255, 0xFF55A4CB},
        // Any mode over a transparent backdrop is plain Normal.
        {0x00000000, 0x80102030, BlendDifference, 255, 0x80102030},
        // Opacity 1: alpha 127 scales to 0 (nothing), alpha 255 to 1.
        {0xFF000000, 0x7FFFFFFF, BlendNormal, 1, 0xFF000000},
        {0x00000000, 0xFFFFFFFF, BlendNormal, 1, 0x01FFFFFF},
    };
    for (const Case &c : cases) {
        Document *doc = DocAlloc(1, 1, 72);
        Layer *lo = LayerCreate(1, 1, L"lo"), *hi = LayerCreate(1, 1, L"hi");
        lo->pixels[0] = c.below;
        hi->pixels[0] = c.above;
        hi->blendMode = c.mode;
        hi->opacity = c.opacity;
        DocInsertLayer(doc, lo, 0);
        DocInsertLayer(doc, hi, 1);
        EXPECT_EQ(CompositePixelAt(doc, 0, 0), c.want) << std::hex << c.above << " over " << c.below;
        DocDestroy(doc);
    }
}

// Random stacks in every mode and opacity, with under, over and fill buffers, against the
// plain rule; with 1 band and 16 bands.
TEST_F(CompositeTest, EveryModeMatchesTheRuleWithOneAndSixteenBands) {
    Rng rng{12345};
    const i32 w = 67, h = 41;
    for (i32 round = 0; round < 6; round++) {
        Document *doc = DocAlloc(w, h, 72);
        for (i32 i = 0; i < 8; i++) {
            Layer *l = LayerCreate(w, h, nullptr);
            FillMixed(l->pixels, (size_t)w * h, rng);
            l->blendMode = (i32)((round * 8 + i) % BlendModeCount);
            u32 pick = rng.Next() % 4;
            l->opacity = pick == 0 ? 255 : pick == 1 ? 1 : (i32)(rng.Next() % 256);
            l->visible = rng.Next() % 8 != 0;
            if (i == 3 || i == 6) {
                // Stand-in effect buffers; compositing reads whatever the renderer left.
                l->dropShadow.enabled = 1;
                l->underBuffer = (u32 *)XMalloc((size_t)w * h * 4);
                l->overBuffer = (u32 *)XMalloc((size_t)w * h * 4);
                l->fillBuffer = (u32 *)XMalloc((size_t)w * h * 4);
                FillMixed(l->underBuffer, (size_t)w * h, rng);
                FillMixed(l->overBuffer, (size_t)w * h, rng);
                FillMixed(l->fillBuffer, (size_t)w * h, rng);
            }
            DocInsertLayer(doc, l, i);
        }
        std::vector<u32> want;
        // Both kernel sets (SSE2 and, where the processor has it, AVX2), 1 band and 16.
        for (i32 run = 0; run < 4; run++) {
            CompositeAllowAvx2(run >= 2);
            UtilForceCpuCount(run % 2 ? 16 : 1);
            UtilSetSerialWorkLimit(0);  // small as it is, the area is split into bands
            XFree(doc->ownComposite);
            doc->ownComposite = nullptr;
            std::vector<u32> got = Composite(doc);
            if (want.empty()) want = Reference(doc);
            ASSERT_EQ(got, want) << "round " << round << " run " << run;
        }
        DocDestroy(doc);
    }
}

TEST_F(CompositeTest, DirtyRectangleUpdateEqualsFullComposite) {
    Rng rng{99};
    const i32 w = 300, h = 120;
    Document *doc = DocAlloc(w, h, 72);
    const i32 modes[] = {BlendNormal, BlendMultiply, BlendScreen, BlendOverlay};
    for (i32 i = 0; i < 4; i++) {
        Layer *l = LayerCreate(w, h, nullptr);
        FillMixed(l->pixels, (size_t)w * h, rng);
        l->blendMode = modes[i];
        l->opacity = 200;
        DocInsertLayer(doc, l, i);
    }
    UtilForceCpuCount(16);
    UtilSetSerialWorkLimit(0);
    CompositeUpdate(doc);
    Rect r = {37, 50, 101, 99};
    for (i32 y = r.y0; y < r.y1; y++)
        for (i32 x = r.x0; x < r.x1; x++) doc->layers[2]->pixels[y * w + x] = rng.Next();
    // A change outside the dirty rectangle that nobody reports stays invisible: only the
    // dirty rows and columns are recomputed.
    doc->layers[3]->pixels[5 * w + 5] ^= 0x00FFFFFF;
    u32 before = doc->composite[5 * w + 5];
    LayerInvalidateRect(doc, 2, r);
    std::vector<u32> incremental = Composite(doc);
    EXPECT_EQ(incremental[5 * w + 5], before);
    doc->layers[3]->pixels[5 * w + 5] ^= 0x00FFFFFF;
    EXPECT_EQ(incremental, Reference(doc));
    EXPECT_TRUE(RectIsEmpty(doc->compositeDirty));
    DocDestroy(doc);
}

TEST_F(CompositeTest, SinglePlainLayerIsTheCompositeWithoutACopy) {
    Document *doc = DocNew(40, 40, 72, 0xFF336699, 0);
    Layer *top = LayerCreate(40, 40, L"top");
    DocInsertLayer(doc, top, -1);
    CompositeUpdate(doc);
    EXPECT_NE(doc->ownComposite, nullptr);
    top->visible = 0;  // hiding every other layer reaches the shortcut
    DocInvalidateAll(doc);
    CompositeUpdate(doc);
    EXPECT_EQ(doc->composite, doc->layers[0]->pixels);
    EXPECT_EQ(doc->ownComposite, nullptr);
    doc->layers[0]->opacity = 254;
    CompositeUpdate(doc);
    EXPECT_NE(doc->ownComposite, nullptr);
    EXPECT_EQ(doc->composite, doc->ownComposite);
    EXPECT_EQ(doc->composite[0], 0xFE336699u);
    EXPECT_EQ(CompositePixelAt(doc, -1, 0), 0u);
    EXPECT_EQ(CompositePixelAt(doc, 0, 40), 0u);
    DocDestroy(doc);
}

TEST_F(CompositeTest, FlattenedCopyOntoColour) {
    Document *doc = DocAlloc(2, 1, 72);
    Layer *l = LayerCreate(2, 1, nullptr);
    l->pixels[0] = 0x80FF0000;
    l->pixels[1] = 0x00123456;
    l->opacity = 254;  // not the shortcut
    DocInsertLayer(doc, l, 0);
    u32 *plain = CompositeFlattenedCopy(doc, 0x0000FF, false);
    u32 *onto = CompositeFlattenedCopy(doc, 0x0000FF, true);
    EXPECT_EQ(plain[1], 0u);
    EXPECT_EQ(onto[1], 0xFF0000FFu);
    // Alpha 128 at opacity 254 scales to 127; red over opaque blue: 255 * 127 / 255 = 127 red,
    // 255 * 128 / 255 = 128 blue.
    EXPECT_EQ(onto[0], 0xFF7F0080u);
    XFree(plain);
    XFree(onto);
    DocDestroy(doc);
}

TEST_F(CompositeTest, MergeDownBakesTheUpperLayerAndKeepsTheLowerOpacity) {
    Document *doc = DocAlloc(64, 40, 72);
    Layer *lower = LayerCreate(64, 40, L"lower"), *upper = LayerCreate(64, 40, L"upper");
    LayerFill(lower, 0xFF0000FF);
    LayerFill(upper, 0xFFFF0000);
    lower->opacity = 77;  // 30 %
    lower->blendMode = BlendScreen;
    upper->opacity = 128;  // 50 %
    lower->strokeEnabled = 1;
    DocInsertLayer(doc, lower, 0);
    DocInsertLayer(doc, upper, 1);
    DocMergeDown(doc, 0);
    EXPECT_EQ(doc->layerCount, 2);
    DocMergeDown(doc, 1);
    ASSERT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->layers[0], lower);
    EXPECT_EQ(doc->activeLayer, 0);
    EXPECT_EQ(lower->opacity, 77);
    EXPECT_EQ(lower->blendMode, BlendScreen);
    EXPECT_FALSE(LayerHasEffects(lower));
    // Red at alpha 128 over opaque blue at full strength.
    EXPECT_EQ(lower->pixels[0], 0xFF80007Fu);
    EXPECT_EQ(lower->pixels[64 * 40 - 1], 0xFF80007Fu);
    DocDestroy(doc);
}

// Content of the lower layer that hangs past the canvas takes in the merged pixels, so that
// moving the layer afterwards does not bring back the layer as it was before the merge.
TEST_F(CompositeTest, MergeDownKeepsOffCanvasContentInStep) {
    Document *doc = DocAlloc(3, 2, 72);
    Layer *lower = LayerCreate(3, 2, nullptr), *upper = LayerCreate(3, 2, nullptr);
    OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    o->width = 2;  // one column left of the canvas, one on it
    o->height = 2;
    o->x = -1;
    o->pixels = (u32 *)XMalloc(4 * 4);
    o->pixels[0] = o->pixels[2] = 0xFF111111;  // off the canvas
    o->pixels[1] = o->pixels[3] = 0xFF222222;  // column 0 of the canvas
    lower->offCanvas = o;
    LayerRenderOffCanvas(lower);
    upper->pixels[2] = 0xFF333333;  // right of the content
    upper->pixels[3] = 0xFF444444;  // row 1, column 0, over the content
    DocInsertLayer(doc, lower, 0);
    DocInsertLayer(doc, upper, 1);
    DocMergeDown(doc, 1);
    ASSERT_NE(lower->offCanvas, nullptr);
    const OffCanvasContent *m = lower->offCanvas;
    EXPECT_EQ(m->x, -1);
    EXPECT_EQ(m->y, 0);
    ASSERT_EQ(m->width, 4);
    ASSERT_EQ(m->height, 2);
    const u32 want[8] = {0xFF111111, 0xFF222222, 0, 0xFF333333, 0xFF111111, 0xFF444444, 0, 0};
    EXPECT_EQ(std::vector<u32>(m->pixels, m->pixels + 8), std::vector<u32>(want, want + 8));
    DocDestroy(doc);
}

TEST_F(CompositeTest, MergeDownOfAHiddenUpperLayerRemovesIt) {
    Document *doc = DocNew(8, 8, 72, 0xFF102030, 0);
    Layer *upper = LayerCreate(8, 8, nullptr);
    LayerFill(upper, 0xFFFFFFFF);
    upper->visible = 0;
    DocInsertLayer(doc, upper, -1);
    DocMergeDown(doc, 1);
    ASSERT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->layers[0]->pixels[9], 0xFF102030u);
    DocDestroy(doc);
}

TEST_F(CompositeTest, FlattenSetsBackgroundOnlyWhenOpaqueAndKeepsSelection) {
    for (u32 corner : {0xFF000000u, 0xFE000000u}) {
        Document *doc = DocNew(16, 16, 72, 0xFF808080, 0);
        doc->layers[0]->pixels[0] = corner;
        Layer *top = LayerCreate(16, 16, nullptr);
        top->pixels[17] = 0xFFFF0000;
        DocInsertLayer(doc, top, -1);
        doc->selMask = (u8 *)XCalloc(256, 1);
        doc->selBounds = Rect{0, 0, 1, 1};
        DocFlatten(doc);
        ASSERT_EQ(doc->layerCount, 1);
        EXPECT_STREQ(doc->layers[0]->name, L"Background");
        EXPECT_EQ(doc->layers[0]->background, corner == 0xFF000000u);
        EXPECT_EQ(doc->layers[0]->pixels[17], 0xFFFF0000u);
        EXPECT_NE(doc->selMask, nullptr);
        DocDestroy(doc);
    }
}

// Should a layer of another size reach the stack past the checks of insertion, compositing
// leaves it out instead of reading beyond its pixels.
TEST_F(CompositeTest, LayerOfAnotherSizeIsNotRead) {
    Document *doc = DocNew(40, 40, 72, 0xFF203040, 0);
    doc->layers[0]->opacity = 200;
    Layer *small = LayerCreate(20, 20, nullptr);
    LayerFill(small, 0xFFFFFFFF);
    doc->layers[1] = small;  // bypassing DocInsertLayer on purpose
    doc->layerCount = 2;
    EXPECT_EQ(CompositePixelAt(doc, 39, 39), 0xC8203040u);
    EXPECT_EQ(CompositePixelAt(doc, 0, 0), 0xC8203040u);
    DocDestroy(doc);
}

#ifndef _WIN32
// A layer of another size is a caller's fault caught at insertion.
TEST(CompositeDeathTest, WrongSizedLayerIsRefused) {
    Document *doc = DocAlloc(10, 10, 72);
    Layer *l = LayerCreate(9, 10, nullptr);
    EXPECT_DEATH(DocInsertLayer(doc, l, 0), "");
    Layer *list[1] = {l};
    EXPECT_DEATH(DocReplaceLayers(doc, list, 1, 10, 10), "");
    LayerDestroy(l);
    DocDestroy(doc);
}
#endif

}  // namespace
