/*
 * Checks the layer effects: how far each effect reaches and how an invalidated area grows by that
 * reach. It also pins exact pixel values for shadows, strokes, glows, bloom, overlays, gradients
 * and bevels in the under, over and fill buffers, and checks the distance transform and field
 * against brute force at one and sixteen bands. Most tests build a one-layer document with
 * OneLayerDoc, paint with FillRect, enable an effect, render through RenderAll or CompositeUpdate,
 * and probe with At. Later tests follow the buffers into compositing, hiding, flattening and
 * merging. The last two check how many bands a pass is split into and when a render starts
 * threads.
 */
#include "tests/engine/effects_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------------

TEST_F(EffectsTest, MarginIsTheFurthestReachOfTheEnabledEffects) {
    // want is the expected FxMargin in pixels. Each case starts from a fresh 4x4 layer, so only
    // the fields its setter touches differ from the defaults.
    struct Case {
        const char *name;
        void (*set)(Layer *);
        i32 want;
    };
    // Where a blur reaches further than its nominal margin, three boxes reach the sum of
    // their half-widths: radius 12 uses boxes 11, 11, 13 (5 + 5 + 6 = 16), radius 20 boxes
    // 19, 19, 21 (28), radius 30 boxes 29, 29, 31 (43). Radius 8 (7, 7, 9) reaches 10.
    const Case cases[] = {
        {"none", [](Layer *) {}, 0},
        {"overlays only", [](Layer *l) { l->colorOverlayEnabled = l->gradientEnabled = 1; }, 0},
        {"shadow (-10, 4) blur 8", [](Layer *l) {
             // The larger offset, 10, plus the blur's reach of 10 gives the expected 20.
             l->dropShadow.enabled = 1;
             l->dropShadow.value1 = -10;
             l->dropShadow.value2 = 4;
             l->dropShadow.value3 = 8;
         }, 20},
        {"default shadow", [](Layer *l) { l->dropShadow.enabled = 1; }, 16},
        {"shadow blur 20", [](Layer *l) {
             l->dropShadow.enabled = 1;
             l->dropShadow.value3 = 20;
         }, 6 + 28},
        {"outer glow 30", [](Layer *l) {
             l->outerGlow.enabled = 1;
             l->outerGlow.value3 = 30;
         }, 43},
        {"default inner glow", [](Layer *l) { l->innerGlow.enabled = 1; }, 16},
        {"default bevel", [](Layer *l) { l->bevelEnabled = 1; }, 12},
        {"default stroke", [](Layer *l) { l->strokeEnabled = 1; }, 7},
        {"default bloom", [](Layer *l) { l->bloomEnabled = 1; }, 64},
        {"stroke and glow", [](Layer *l) {
             l->strokeEnabled = 1;
             l->strokeThickness = 20;
             l->outerGlow.enabled = 1;
         }, 24},
    };
    for (const Case &c : cases) {
        Layer *l = LayerCreate(4, 4, nullptr);
        c.set(l);
        EXPECT_EQ(FxMargin(l), c.want) << c.name;
        LayerDestroy(l);
    }
}

// A stroke's margin of 7 grows {3, 40, 20, 50} to {-4, 33, 27, 57}, which is clipped to the canvas
// as {0, 33, 27, 57}. The same area must land in fxDirty, in compositeDirty and in the single
// notification.
TEST_F(EffectsTest, InvalidateGrowsTheEffectsAreaOnlyWhileEffectsShow) {
    Document *doc = OneLayerDoc(100, 80);
    Layer *l = doc->layers[0];
    l->strokeEnabled = 1;   // margin 7
    // Emptying both dirty rectangles first leaves only this call's area to check.
    l->fxDirty = Rect{0, 0, 0, 0};
    doc->compositeDirty = Rect{0, 0, 0, 0};
    gNotified.clear();
    LayerInvalidateRect(doc, 0, Rect{3, 40, 20, 50});
    Rect want = {0, 33, 27, 57};
    EXPECT_EQ(memcmp(&l->fxDirty, &want, sizeof want), 0);
    EXPECT_EQ(memcmp(&doc->compositeDirty, &want, sizeof want), 0);
    ASSERT_EQ(gNotified.size(), 1u);
    EXPECT_EQ(memcmp(&gNotified[0], &want, sizeof want), 0);

    // With effects hidden, fxDirty stays empty and the composite is dirtied by the plain rectangle
    // with no margin.
    l->effectsHidden = 1;
    l->fxDirty = doc->compositeDirty = Rect{0, 0, 0, 0};
    LayerInvalidateRect(doc, 0, Rect{50, 50, 60, 60});
    EXPECT_TRUE(RectIsEmpty(l->fxDirty));
    Rect plain = {50, 50, 60, 60};
    EXPECT_EQ(memcmp(&doc->compositeDirty, &plain, sizeof plain), 0);

    gNotified.clear();
    // With effects still hidden, an area wholly to the right of the 100-pixel-wide canvas notifies
    // nobody.
    LayerInvalidateRect(doc, 0, Rect{200, 0, 300, 10});
    EXPECT_TRUE(gNotified.empty());
    DocDestroy(doc);
}

// The expected silhouette, 16..26, is the square 10..20 moved by 6 on both axes with the default
// offsets.
TEST_F(EffectsTest, HardDropShadowIsTheSilhouetteMovedAtSixtyPercent) {
    Document *doc = OneLayerDoc(40, 40);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{10, 10, 20, 20}, 0xFFFFFFFF);
    l->dropShadow.enabled = 1;
    l->dropShadow.value3 = 0;
    RenderAll(doc, l);
    // A shadow alone creates no fill buffer.
    EXPECT_EQ(l->fillBuffer, nullptr);
    // alpha = ((255 * 60 * 255 / 100) + 128) * 257 >> 16 = 153.
    for (i32 y = 0; y < 40; y++)
        for (i32 x = 0; x < 40; x++) {
            bool inside = x >= 16 && x < 26 && y >= 16 && y < 26;
            ASSERT_EQ(At(l->underBuffer, l, x, y), inside ? 0x99000000u : 0u) << x << "," << y;
            ASSERT_EQ(At(l->overBuffer, l, x, y), 0u);
        }
    // At (25, 25) only the shadow lies, while at (15, 15) the opaque white layer covers it.
    CompositeUpdate(doc);
    EXPECT_EQ(doc->composite[25 * 40 + 25], 0x99000000u);
    EXPECT_EQ(doc->composite[15 * 40 + 15], 0xFFFFFFFFu);
    DocDestroy(doc);
}

// Probes run along row 22 from the left edge at x = 15. Outward pixels at 15 - d are read from the
// under buffer, and inward ones at 15 + d from the over buffer. Thickness 0 must draw nothing on
// either side.
TEST_F(EffectsTest, StrokeRingsFollowTheDistanceFromTheEdge) {
    struct Case {
        i32 position, thickness, smoothness;
        u32 outward[5];  // under-buffer alpha 1..5 pixels outside the edge
        u32 inward[4];   // over-buffer alpha on the first four pixels inside it
    };
    // Ring value clamp(trunc(((t - (d - 0.5)) / f + 0.5) * 255 + 0.5)), f = smoothness + 1:
    // Outside t = 3, f = 2 gives 255, 255, 191, 64, 0; centred t = 4 / 2 on either side.
    const Case cases[] = {
        {StrokeOutside, 3, 1, {255, 255, 191, 64, 0}, {0, 0, 0, 0}},
        {StrokeCentered, 4, 0, {255, 255, 0, 0, 0}, {255, 255, 0, 0}},
        {StrokeInside, 3, 1, {0, 0, 0, 0, 0}, {255, 255, 191, 64}},
        {StrokeOutside, 0, 1, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Document *doc = OneLayerDoc(40, 40);
        Layer *l = doc->layers[0];
        FillRect(l, Rect{15, 15, 30, 30}, 0xFF336699);
        l->strokeEnabled = 1;
        l->strokeColor = 0x102030;
        l->strokePosition = c.position;
        l->strokeThickness = c.thickness;
        l->strokeSmoothness = c.smoothness;
        RenderAll(doc, l);
        for (i32 d = 1; d <= 5; d++) {
            u32 u = At(l->underBuffer, l, 15 - d, 22);
            EXPECT_EQ(u >> 24, c.outward[d - 1]) << "position " << c.position << " d " << d;
            // Colour is checked only where alpha is nonzero, because untouched pixels are 0.
            if (u) {
                EXPECT_EQ(u & 0xFFFFFF, 0x102030u);
            }
        }
        for (i32 d = 0; d < 4; d++)
            EXPECT_EQ(At(l->overBuffer, l, 15 + d, 22) >> 24, c.inward[d]) << "position " << c.position << " d " << d;
        DocDestroy(doc);
    }
}

// With the default stroke, the ring lies under the partly transparent edge pixel as well as
// outside it, while the opaque pixel just inside gets nothing.
TEST_F(EffectsTest, OuterStrokeClosesOverSoftEdges) {
    Document *doc = OneLayerDoc(30, 30);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{10, 10, 20, 20}, 0xC8FFFFFF);   // alpha 200: a source, but soft
    FillRect(l, Rect{11, 11, 19, 19}, 0xFFFFFFFF);
    l->strokeEnabled = 1;
    RenderAll(doc, l);
    EXPECT_EQ(At(l->underBuffer, l, 10, 15) >> 24, 255u);   // soft edge next to the outside
    EXPECT_EQ(At(l->underBuffer, l, 11, 15) >> 24, 0u);     // opaque, not an edge
    EXPECT_EQ(At(l->underBuffer, l, 9, 15) >> 24, 255u);
    DocDestroy(doc);
}

TEST_F(EffectsTest, GlowsOnAFullyOpaqueLayer) {
    Document *doc = OneLayerDoc(24, 20);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{0, 0, 24, 20}, 0xFF808080);
    // Edges inward: the inverted alpha is 0 everywhere, so there is no glow at all, not even
    // along the canvas border.
    l->innerGlow.enabled = 1;
    RenderAll(doc, l);
    for (u32 v : Copy(l->overBuffer, l)) ASSERT_EQ(v, 0u);
    // Centre outward: 255 blurred stays 255, 2 * 255 - 256 = 254, alpha 254 * 204 / 255 = 203.
    l->innerGlow.flag = GlowCenterOutward;
    RenderAll(doc, l);
    for (u32 v : Copy(l->overBuffer, l)) ASSERT_EQ(v, 0xCBFFFFFFu);
    // An outer glow of size 0 lies only under the opaque pixels (alpha 255 * 1.6 capped, at
    // 80 %: 204), so it cannot be seen.
    l->innerGlow.enabled = 0;
    l->outerGlow.enabled = 1;
    l->outerGlow.value3 = 0;
    RenderAll(doc, l);
    for (u32 v : Copy(l->underBuffer, l)) ASSERT_EQ(v, 0xCCFFD84Au);
    CompositeUpdate(doc);
    for (i32 i = 0; i < 24 * 20; i++) ASSERT_EQ(doc->composite[i], 0xFF808080u);
    DocDestroy(doc);
}

// The probe at (8, 8) lies inside the black square 5..15, and (2, 2) lies 3 pixels outside it.
// With spread 0, nothing may reach (2, 2). OutsideOnly empties the over buffer, and InsideOnly
// empties the under buffer.
TEST_F(EffectsTest, BloomWithoutSpreadTintsTheLayerWithItsWhiteCore) {
    struct Case {
        i32 glow, intensity;
        u32 under, over;
    };
    // b = 1: colour 0x2F7CFF moved 70 % towards white = 0xC1D8FF. Intensity 100: outside
    // alpha 255 (1.7 > 1), inside q = 1.5 -> 255. Intensity 40: trunc(0.68 * 255 + 0.5) = 173
    // outside and trunc(0.6 * 255 + 0.5) = 153 inside.
    const Case cases[] = {
        {BloomInsideOutside, 100, 0xFFC1D8FF, 0xFFC1D8FF},
        {BloomInsideOutside, 40, 0xADC1D8FF, 0x99C1D8FF},
        {BloomOutsideOnly, 100, 0xFFC1D8FF, 0},
        {BloomInsideOnly, 100, 0, 0xFFC1D8FF},
    };
    for (const Case &c : cases) {
        Document *doc = OneLayerDoc(20, 20);
        Layer *l = doc->layers[0];
        FillRect(l, Rect{5, 5, 15, 15}, 0xFF000000);
        l->bloomEnabled = 1;
        l->bloomSpread = 0;
        l->bloomGlow = c.glow;
        l->bloomIntensity = c.intensity;
        RenderAll(doc, l);
        EXPECT_EQ(At(l->underBuffer, l, 8, 8), c.under) << c.glow << " " << c.intensity;
        EXPECT_EQ(At(l->overBuffer, l, 8, 8), c.over) << c.glow << " " << c.intensity;
        EXPECT_EQ(At(l->underBuffer, l, 2, 2), 0u);
        EXPECT_EQ(At(l->overBuffer, l, 2, 2), 0u);
        DocDestroy(doc);
    }
}

// Red stays 0x80 under multiply because 128 * 255 / 255 = 128. A pixel with zero alpha is left
// untouched, alpha is kept at 0x80, 0 % changes nothing, and Difference with white inverts each
// channel (0x10 -> 0xEF).
TEST_F(EffectsTest, OverlayPixelMovesEachChannelByThePercent) {
    struct Case {
        u32 pixel, color;
        i32 percent, mode;
        u32 want;
    };
    // Multiply at 50 %: green 128 * 0x33 / 255 = 26, 128 + (26 - 128) * 50 / 100 = 77; blue
    // 128 * 0x66 / 255 = 51, 128 + (-77 * 50 / 100 = -38) = 90.
    const Case cases[] = {
        {0xFF808080, 0xFF3366, 50, BlendMultiply, 0xFF804D5A},
        {0x80808080, 0xFF3366, 100, BlendNormal, 0x80FF3366},
        {0x00808080, 0xFF3366, 100, BlendNormal, 0x00808080},
        {0xFF808080, 0xFF3366, 0, BlendScreen, 0xFF808080},
        {0xFF102030, 0x000000, 100, BlendDifference, 0xFF102030},
        {0xFF102030, 0xFFFFFF, 100, BlendDifference, 0xFFEFDFCF},
    };
    for (const Case &c : cases) {
        u32 p = c.pixel;
        FxOverlayPixel(&p, c.color, c.percent, c.mode);
        EXPECT_EQ(p, c.want) << std::hex << c.pixel << " mode " << std::dec << c.mode;
    }
}

// The expected value matches the multiply case of the previous test, which ties the rendered fill
// to FxOverlayPixel. Transparent pixels to the right of x = 5 stay 0.
TEST_F(EffectsTest, ColourOverlayFillsOnlyPixelsWithAlpha) {
    Document *doc = OneLayerDoc(10, 10);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{0, 0, 5, 10}, 0xFF808080);
    l->colorOverlayEnabled = 1;
    l->colorOverlayBlend = BlendMultiply;
    l->colorOverlayOpacity = 50;
    RenderAll(doc, l);
    ASSERT_NE(l->fillBuffer, nullptr);
    EXPECT_EQ(At(l->fillBuffer, l, 2, 3), 0xFF804D5Au);
    EXPECT_EQ(At(l->fillBuffer, l, 7, 3), 0u);
    // The layer's own pixels are never changed.
    EXPECT_EQ(At(l->pixels, l, 2, 3), 0xFF808080u);
    DocDestroy(doc);
}

// Only the enable flag is set, so this pins the default gradient settings. Content bounds must
// equal the opaque area, over which the gradient runs.
TEST_F(EffectsTest, NinetyDegreeGradientRunsFromColourTwoAtTheTop) {
    Document *doc = OneLayerDoc(10, 10);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{0, 0, 10, 10}, 0xFFFFFFFF);
    l->gradientEnabled = 1;
    RenderAll(doc, l);
    Rect bounds = {0, 0, 10, 10};
    EXPECT_EQ(memcmp(&l->contentBounds, &bounds, sizeof bounds), 0);
    // Row 0: t = -(0.5 - 5) / 10 + 0.5 = 0.95; row 9: t = 0.05. Between 0xFF8800 and 0x3355FF:
    // (61, 88, 242) and (245, 133, 13).
    for (i32 x = 0; x < 10; x++) {
        EXPECT_EQ(At(l->fillBuffer, l, x, 0), 0xFF3D58F2u) << x;
        EXPECT_EQ(At(l->fillBuffer, l, x, 9), 0xFFF5850Du) << x;
    }
    // Reversing swaps the ends, so row 9 now gets row 0's value.
    l->gradientReverse = 1;
    RenderAll(doc, l);
    EXPECT_EQ(At(l->fillBuffer, l, 4, 9), 0xFF3D58F2u);
    DocDestroy(doc);
}

TEST_F(EffectsTest, GradientOnAnEmptyLayerDoesNothing) {
    Document *doc = OneLayerDoc(12, 8);
    Layer *l = doc->layers[0];
    l->gradientEnabled = 1;
    RenderAll(doc, l);
    EXPECT_TRUE(RectIsEmpty(l->contentBounds));
    // If no fill buffer exists, Copy returns an empty vector and the loop checks nothing, which
    // also passes.
    for (u32 v : Copy(l->fillBuffer, l)) ASSERT_EQ(v, 0u);
    DocDestroy(doc);
}

TEST_F(EffectsTest, BevelShadesTheEdgesAndLeavesFlatAreasAlone) {
    // Size 0 and soften 0: the heights are alpha / 255 unblurred, gain 0.6 * 1.6 = 0.96; light
    // from 135 degrees. Top edge: gy = 0.5, shade 0.3394, w = 0.2273, 100 + trunc(155 w 0.9)
    // = 131; bottom edge: trunc(100 (1 - 0.85 w)) = 80; top-left corner: shade 0.6788, 179;
    // bottom-right corner 51.
    struct Probe {
        i32 x, y;
        u32 up, down;
    };
    const Probe probes[] = {
        {15, 10, 131, 80}, {15, 19, 80, 131}, {10, 15, 131, 80}, {19, 15, 80, 131},
        {10, 10, 179, 51}, {19, 19, 51, 179}, {15, 15, 100, 100},
    };
    // dir is used directly as bevelDirection, with 1 taken as down. Down mirrors up: each edge
    // gets the value of the opposite edge. The centre keeps its own 100 (0x64), and (5, 5),
    // outside the square, stays 0.
    for (i32 dir = 0; dir < 2; dir++) {
        Document *doc = OneLayerDoc(30, 30);
        Layer *l = doc->layers[0];
        FillRect(l, Rect{10, 10, 20, 20}, 0xFF646464);
        l->bevelEnabled = 1;
        l->bevelSize = 0;
        l->bevelSoften = 0;
        l->bevelDirection = dir;
        RenderAll(doc, l);
        for (const Probe &p : probes) {
            u32 v = dir ? p.down : p.up;
            EXPECT_EQ(At(l->fillBuffer, l, p.x, p.y), 0xFF000000u | v << 16 | v << 8 | v)
                << "direction " << dir << " at " << p.x << "," << p.y;
        }
        EXPECT_EQ(At(l->fillBuffer, l, 5, 5), 0u);
        DocDestroy(doc);
    }
}

// With depth 0, the fill must equal the overlay alone: the same 0xFF804D5A as the multiply case
// above.
TEST_F(EffectsTest, BevelOfDepthZeroKeepsTheOverlaysAndAFlatInteriorStaysExact) {
    Document *doc = OneLayerDoc(64, 48);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{4, 4, 60, 44}, 0xFF808080);
    l->colorOverlayEnabled = 1;
    l->colorOverlayBlend = BlendMultiply;
    l->colorOverlayOpacity = 50;
    l->bevelEnabled = 1;
    l->bevelDepth = 0;
    RenderAll(doc, l);
    for (i32 y = 4; y < 44; y++)
        for (i32 x = 4; x < 60; x++) ASSERT_EQ(At(l->fillBuffer, l, x, y), 0xFF804D5Au);
    // With a real bevel the interior far from every edge is flat: not one channel may move.
    l->bevelDepth = 100;
    // The probed block, 26..38 by 22..26, lies at least 22 pixels from the side edges (4 and 60)
    // and at least 18 from the top and bottom (4 and 44), well past size 9 plus soften 4.
    l->bevelSize = 9;
    l->bevelSoften = 4;
    RenderAll(doc, l);
    for (i32 y = 22; y < 26; y++)
        for (i32 x = 26; x < 38; x++) ASSERT_EQ(At(l->fillBuffer, l, x, y), 0xFF804D5Au) << x << "," << y;
    DocDestroy(doc);
}

// ---------------------------------------------------------------------------------------------
// Distance fields

TEST_F(EffectsTest, DistanceTransformIsTheLowerEnvelope) {
    // About a third of the inputs are 1e9, meaning no source there. v and z are scratch arrays of
    // n and n + 1 entries. Every output must equal, as an exact float, the brute-force minimum of
    // (q - p)^2 + in[p].
    Rng rng{7};
    for (i32 round = 0; round < 200; round++) {
        i32 n = rng.Range(1, 40);
        std::vector<float> in(n), out(n), z(n + 1);
        std::vector<i32> v(n);
        for (i32 i = 0; i < n; i++) in[i] = rng.Next() % 3 == 0 ? 1e9f : (float)(rng.Next() % 200);
        FxDistanceTransform1D(in.data(), out.data(), n, v.data(), z.data());
        for (i32 q = 0; q < n; q++) {
            float best = 3e9f;
            for (i32 p = 0; p < n; p++) best = std::min(best, (float)((q - p) * (q - p)) + in[p]);
            ASSERT_EQ(out[q], best) << "round " << round << " q " << q;
        }
    }
}

// A mask byte with its top bit set counts as polarity 1, and roughly one byte in 50 is drawn that
// way. The field holds the distance to the nearest byte whose top bit equals the polarity. The
// one-band and sixteen-band results must be bitwise equal before either is checked against the
// brute force over every pixel.
TEST_F(EffectsTest, DistanceFieldIsExactWithOneAndSixteenBands) {
    Rng rng{31};
    const i32 w = 83, h = 61;
    std::vector<u8> mask((size_t)w * h);
    UtilSetSerialWorkLimit(0);  // split as far as the rows and processors allow, however small
    for (i32 round = 0; round < 3; round++) {
        for (u8 &m : mask) m = rng.Next() % 50 == 0 ? (u8)(128 + rng.Next() % 128) : (u8)(rng.Next() % 128);
        for (i32 polarity = 0; polarity < 2; polarity++) {
            std::vector<float> bands[2];
            for (i32 b = 0; b < 2; b++) {
                UtilForceCpuCount(b ? 16 : 1);
                bands[b].resize(mask.size());
                FxDistanceField(bands[b].data(), mask.data(), w, h, polarity);
            }
            ASSERT_EQ(bands[0], bands[1]);
            for (i32 y = 0; y < h; y++)
                for (i32 x = 0; x < w; x++) {
                    i64 best = -1;
                    for (i32 sy = 0; sy < h; sy++)
                        for (i32 sx = 0; sx < w; sx++)
                            if ((mask[(size_t)sy * w + sx] >> 7) == polarity) {
                                i64 d = (i64)(sx - x) * (sx - x) + (i64)(sy - y) * (sy - y);
                                if (best < 0 || d < best) best = d;
                            }
                    ASSERT_EQ(bands[0][(size_t)y * w + x], sqrtf((float)best)) << x << "," << y;
                }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Wiring into compositing

// The composite is brought up to date inside painting and on the batch thread, so it notifies
// nobody: it hands the wider area back to the view, which shows it.
TEST_F(EffectsTest, DabThatMovesTheGradientBoundsRecompositesTheWholeGradient) {
    Document *doc = OneLayerDoc(60, 40);
    // A second layer makes the composite a separate buffer rather than the bottom layer's own
    // pixels.
    DocInsertLayer(doc, LayerCreate(60, 40, L"Top"), 1);   // no shortcut
    Layer *l = doc->layers[0];
    FillRect(l, Rect{10, 10, 25, 25}, 0xFFFFFFFF);
    l->gradientEnabled = 1;
    l->gradientAngle = 0;
    CompositeUpdate(doc);
    // The dab lies outside the square 10..25, so it widens the content bounds the gradient spans
    // and changes the gradient everywhere.
    Rect dab = {48, 30, 54, 36};
    FillRect(l, dab, 0xFFFFFFFF);
    LayerInvalidateRect(doc, 0, dab);
    gNotified.clear();
    Rect changed = CompositeUpdate(doc);
    EXPECT_TRUE(gNotified.empty());
    std::vector<u32> incremental(doc->composite, doc->composite + 60 * 40);
    // The change is shown over the whole gradient, not only around the dab.
    Rect whole = {0, 0, 60, 40};
    EXPECT_TRUE(RectEqual(changed, whole));
    EXPECT_EQ(incremental, FullComposite(doc));
    // With nothing dirty, a further update reports an empty area.
    EXPECT_TRUE(RectIsEmpty(CompositeUpdate(doc)));
    DocDestroy(doc);
}

// A shadow alone leaves no fill buffer. When the overlay is turned on, a 2x2 invalidation must
// still render and composite the whole canvas, as the overlay colour at (10, 10) shows.
TEST_F(EffectsTest, FirstFillEffectRendersAndCompositesTheWholeCanvas) {
    Document *doc = OneLayerDoc(50, 30);
    DocInsertLayer(doc, LayerCreate(50, 30, L"Top"), 1);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{5, 5, 45, 25}, 0xFF808080);
    l->dropShadow.enabled = 1;
    CompositeUpdate(doc);
    EXPECT_EQ(l->fillBuffer, nullptr);
    l->colorOverlayEnabled = 1;
    LayerInvalidateRect(doc, 0, Rect{40, 20, 42, 22});
    CompositeUpdate(doc);
    EXPECT_EQ(doc->composite[10 * 50 + 10], 0xFFFF3366u);
    std::vector<u32> incremental(doc->composite, doc->composite + 50 * 30);
    EXPECT_EQ(incremental, FullComposite(doc));
    DocDestroy(doc);
}

TEST_F(EffectsTest, HiddenEffectsAreNeitherCompositedNorMerged) {
    Document *doc = OneLayerDoc(30, 30);
    FillRect(doc->layers[0], Rect{0, 0, 30, 30}, 0xFFFFFFFF);
    Layer *top = LayerCreate(30, 30, L"Top");
    FillRect(top, Rect{5, 5, 15, 15}, 0xFF0000FF);
    top->dropShadow.enabled = 1;
    top->dropShadow.value3 = 0;
    top->colorOverlayEnabled = 1;
    DocInsertLayer(doc, top, 1);
    CompositeUpdate(doc);
    ASSERT_NE(top->underBuffer, nullptr);
    EXPECT_NE(doc->composite[18 * 30 + 18], 0xFFFFFFFFu);   // the shadow shows
    EXPECT_EQ(doc->composite[8 * 30 + 8], 0xFFFF3366u);     // and the overlay

    // Hidden, with the old buffers still in place: compositing ignores them ...
    top->effectsHidden = 1;
    std::vector<u32> out(30 * 30);
    CompositeJob job = {doc->layers, 2, 30, 0, 0, 30, 30, out.data()};
    CompositeRowsBand(0, 30, &job);
    EXPECT_EQ(out[18 * 30 + 18], 0xFFFFFFFFu);
    EXPECT_EQ(out[8 * 30 + 8], 0xFF0000FFu);
    // ... and so does Merge Down.
    DocMergeDown(doc, 1);
    ASSERT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->layers[0]->pixels[18 * 30 + 18], 0xFFFFFFFFu);
    EXPECT_EQ(doc->layers[0]->pixels[8 * 30 + 8], 0xFF0000FFu);
    DocDestroy(doc);
}

TEST_F(EffectsTest, HidingFreesTheBuffersAtTheNextComposite) {
    Document *doc = OneLayerDoc(20, 20);
    Layer *l = doc->layers[0];
    FillRect(l, Rect{5, 5, 10, 10}, 0xFF102030);
    l->dropShadow.enabled = l->bevelEnabled = 1;
    CompositeUpdate(doc);
    EXPECT_TRUE(l->underBuffer && l->overBuffer && l->fillBuffer);
    l->effectsHidden = 1;
    // A 1x1 invalidation is enough to make the next composite free all three buffers.
    DocInvalidateRect(doc, Rect{0, 0, 1, 1});
    CompositeUpdate(doc);
    EXPECT_TRUE(!l->underBuffer && !l->overBuffer && !l->fillBuffer);
    // The composite aliases the layer's pixels again only after another update.
    CompositeUpdate(doc);
    EXPECT_EQ(doc->composite, l->pixels);   // the plain-layer shortcut again
    // Shown again (the caller marks the whole layer): the shadow is back.
    l->effectsHidden = 0;
    DocInvalidateAll(doc);
    CompositeUpdate(doc);
    EXPECT_TRUE(l->underBuffer && l->overBuffer && l->fillBuffer);
    // (14, 14) is transparent in the layer but inside its shadow: the square 5..10 moved by the
    // default offset of 6 covers 11..16.
    EXPECT_EQ(l->pixels[14 * 20 + 14], 0u);
    EXPECT_NE(doc->composite[14 * 20 + 14], 0u);
    DocDestroy(doc);
}

TEST_F(EffectsTest, FlattenAndMergeDownBakeTheEffects) {
    Document *doc = OneLayerDoc(40, 40);
    FillRect(doc->layers[0], Rect{0, 0, 40, 40}, 0xFFFFFFFF);
    Layer *top = LayerCreate(40, 40, L"Top");
    FillRect(top, Rect{10, 10, 20, 20}, 0xFF0000FF);
    top->dropShadow.enabled = 1;
    top->dropShadow.value3 = 0;
    DocInsertLayer(doc, top, 1);
    // The twin gets a duplicate of the same top layer, so flattening and merge down can each be
    // checked against one reference composite.
    Document *twin = OneLayerDoc(40, 40);
    FillRect(twin->layers[0], Rect{0, 0, 40, 40}, 0xFFFFFFFF);
    DocInsertLayer(twin, LayerDuplicate(top), 1);

    std::vector<u32> want = FullComposite(doc);
    // White under 60 % black: 255 * 102 / 255 = 102.
    EXPECT_EQ(want[22 * 40 + 22], 0xFF666666u);
    // The flattened pixels (1600 = 40 x 40) must equal the composite taken before flattening,
    // shadow included. The same holds for the twin after merge down.
    DocFlatten(doc);
    ASSERT_EQ(doc->layerCount, 1);
    EXPECT_EQ(std::vector<u32>(doc->layers[0]->pixels, doc->layers[0]->pixels + 1600), want);
    DocMergeDown(twin, 1);
    EXPECT_EQ(std::vector<u32>(twin->layers[0]->pixels, twin->layers[0]->pixels + 1600), want);
    DocDestroy(doc);
    DocDestroy(twin);
}

}  // namespace

// Each pass of a render is split only where its work pays for the threads at what a thread
// costs: with threads of 3 ms (Wine) every pass over a brush dab's window stays on the calling
// thread and every pass over a photograph's is split; with threads of 50 us (native) the
// photograph's passes are split over all the processors.
TEST(EffectsThreads, APassIsSplitWhereItsWorkPaysForTheThreads) {
    // Thread costs are in nanoseconds: 3 ms and 50 us. The dab window is 158 pixels square and the
    // photograph 4094 x 3094.
    const i64 wine = 3000 * 1000, native = 50 * 1000;
    const i32 dab = 64 + 2 * 47, photoW = 4000 + 2 * 47, photoH = 3000 + 2 * 47;
    struct Case {
        const char *what;
        FxPass pass;
        i32 width, height;
        i64 threadNs;
        i32 cpus;
        i32 minBands, maxBands;
    } cases[] = {
        {"dab, plane, Wine", FxPassPlane, dab, dab, wine, 8, 1, 1},
        {"dab, distance columns, Wine", FxPassDistanceColumns, dab, dab, wine, 8, 1, 1},
        {"dab, compose, Wine", FxPassCompose, dab, dab, wine, 8, 1, 1},
        {"dab, plane, native", FxPassPlane, dab, dab, native, 8, 1, 1},
        {"photograph, plane, Wine", FxPassPlane, photoW, photoH, wine, 8, 2, 8},
        {"photograph, distance rows, Wine", FxPassDistanceRows, photoW, photoH, wine, 8, 4, 8},
        {"photograph, distance columns, Wine", FxPassDistanceColumns, photoW, photoH, wine, 8, 4, 8},
        {"photograph, ring, Wine", FxPassRing, photoW, photoH, wine, 8, 2, 8},
        {"photograph, compose, Wine", FxPassCompose, photoW, photoH, wine, 8, 2, 8},
        {"photograph, fill, Wine", FxPassFill, photoW, photoH, wine, 8, 2, 8},
        {"photograph, compose, native", FxPassCompose, photoW, photoH, native, 8, 8, 8},
        {"photograph, distance columns, native, 16 processors", FxPassDistanceColumns, photoW, photoH, native, 16, 16, 16},
        {"photograph, one processor", FxPassDistanceColumns, photoW, photoH, 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        // The distance-columns pass is split across columns, so its length is the width; the other
        // passes split rows and use the height. The total work passed is width times height.
        bool columns = c.pass == FxPassDistanceColumns;
        i32 bands = FxPassBands(c.pass, columns ? c.width : c.height, (i64)c.width * c.height, c.cpus, c.threadNs);
        EXPECT_GE(bands, c.minBands) << c.what;
        EXPECT_LE(bands, c.maxBands) << c.what;
    }
}

// A whole render follows that choice: at the band work of 3 ms threads a window of a megapixel
// with a stroke starts threads and a dab-sized one none; the bytes are the same as on one
// processor.
TEST_F(EffectsTest, ARenderStartsThreadsOnlyWhereTheyPay) {
    struct Case {
        const char *what;
        i32 width, height;
        i64 threadNs;
        bool threads;  // whether the render starts any
    };
    const Case cases[] = {
        {"dab-sized window, Wine threads", 160, 160, 3000 * 1000, false},
        {"1200 x 900, Wine threads", 1200, 900, 3000 * 1000, true},
        {"1200 x 900, native threads", 1200, 900, 50 * 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = OneLayerDoc(c.width, c.height);
        Layer *l = doc->layers[0];
        FillRect(l, Rect{c.width / 5, c.height / 6, c.width * 4 / 5, c.height * 5 / 6}, 0xFF3080C0);
        l->strokeEnabled = 1;
        l->strokeThickness = 4;
        l->strokePosition = StrokeCentered;
        UtilForceCpuCount(8);
        // ParallelBandWorkFor turns a thread cost into the serial work limit. Whether threads were
        // started is read from the change in ParallelThreadsStarted.
        UtilSetSerialWorkLimit(ParallelBandWorkFor(c.threadNs));
        const i64 before = ParallelThreadsStarted();
        RenderAll(doc, l);
        EXPECT_EQ(ParallelThreadsStarted() > before, c.threads);
        const std::vector<u32> banded[2] = {Copy(l->underBuffer, l), Copy(l->overBuffer, l)};
        // The render is repeated on one processor, and its under and over buffers must match the
        // banded ones byte for byte.
        UtilForceCpuCount(1);
        RenderAll(doc, l);
        EXPECT_TRUE(banded[0] == Copy(l->underBuffer, l));
        EXPECT_TRUE(banded[1] == Copy(l->overBuffer, l));
        // The limit is reset inside the loop, so each case starts from the default.
        UtilSetSerialWorkLimit(-1);
        DocDestroy(doc);
    }
}
