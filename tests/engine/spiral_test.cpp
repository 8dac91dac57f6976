#include "engine/spiral.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "filter_bands.h"

namespace {

const u32 kWhite = 0xFFFFFFFFu;
const u32 kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// Red and blue bands (alpha bytes 0: ignored) on a white box. The box is 65 pixels high so
// that row 32 and column 32 pass exactly through the centre.
struct Box {
    i32 w, h;
    std::vector<u32> px;
    Box(i32 width, i32 height, const SpiralParams &p) : w(width), h(height), px((size_t)width * height, kWhite) {
        FilterSpiral(px.data(), w, h, &p);
    }
    u32 At(i32 x, i32 y) const { return px[(size_t)y * w + x]; }
};

SpiralParams Params() { return {0x00FF0000u, 0x000000FFu, 12.0f, 100.0f, 1.0f, 0}; }

TEST(Spiral, BandsAlongTheRadius) {
    Box b(65, 65, Params());
    // Along the positive x axis the angle is 0, so the spiral coordinate is the distance r:
    // colour 1 for r mod 24 below 12, colour 2 above, an even mix on the band edge.
    EXPECT_EQ(b.At(32 + 6, 32), kRed);
    EXPECT_EQ(b.At(32 + 18, 32), kBlue);
    EXPECT_EQ(b.At(32 + 30, 32), kRed);
    EXPECT_EQ(b.At(32 + 12, 32), LerpArgb(kBlue, kRed, 128));
    // Beyond the disc (radius 32.5) the corners stay untouched.
    EXPECT_EQ(b.At(0, 0), kWhite);
    EXPECT_EQ(b.At(64, 64), kWhite);
}

TEST(Spiral, CounterClockwiseMirrorsTheWinding) {
    // Straight up 3 pixels the angle is -90 degrees: u = 3 + 6 = 9 (colour 1); turning the
    // other way gives u = 3 - 6 = -3, i.e. 21 (colour 2).
    SpiralParams p = Params();
    EXPECT_EQ(Box(65, 65, p).At(32, 29), kRed);
    p.counterClockwise = 1;
    EXPECT_EQ(Box(65, 65, p).At(32, 29), kBlue);
    // The colours themselves are not swapped.
    EXPECT_EQ(Box(65, 65, p).At(32 + 6, 32), kRed);
}

TEST(Spiral, SoftEdgeOfTheDisc) {
    // Radius 50 %: Rd = 16.25. At r = 16 the coverage is (16.25 - 16) / 1 + 0.5 = 0.75, alpha
    // 191; r = 16 lies in a colour 2 band, so blue at 191 over white.
    SpiralParams p = Params();
    p.radius = 50.0f;
    Box b(65, 65, p);
    EXPECT_EQ(b.At(32 + 16, 32), 0xFF4040FFu);
    EXPECT_EQ(b.At(32 + 17, 32), kWhite);  // coverage -0.25
    // Softness 0 behaves as softness 1.
    SpiralParams hard = p;
    hard.softness = 0.0f;
    EXPECT_EQ(Box(65, 65, hard).px, b.px);
}

TEST(Spiral, StretchedToAWideBox) {
    // 130 x 65: the x axis is halved, so the middle of the right edge (x 129, dx 32.25) is still
    // inside the disc while the corners are not.
    Box b(130, 65, Params());
    EXPECT_NE(b.At(129, 32), kWhite);
    EXPECT_EQ(b.At(129, 0), kWhite);
    EXPECT_EQ(b.At(0, 64), kWhite);
    // 150 % runs on into the corners.
    SpiralParams wide = Params();
    wide.radius = 150.0f;
    EXPECT_NE(Box(130, 65, wide).At(129, 0), kWhite);
}

TEST(Spiral, TinyBoxes) {
    // On a transparent box of odd size the centre pixel (r = 0, on the start of a colour 1
    // band: an even mix) is painted opaque, however small the box.
    SpiralParams p = Params();
    for (i32 w : {1, 3})
        for (i32 h : {1, 3}) {
            std::vector<u32> px((size_t)w * h, 0);
            FilterSpiral(px.data(), w, h, &p);
            EXPECT_EQ(px[(size_t)(h / 2) * w + w / 2], LerpArgb(kBlue, kRed, 128)) << w << "x" << h;
        }
}

// The spiral written out pixel by pixel as its definition reads: the exact arc tangent and
// remainder for every pixel, in buffer order.
void SpiralReference(u32 *pixels, i32 width, i32 height, const void *params) {
    const SpiralParams *p = (const SpiralParams *)params;
    double t = p->thickness > 1.0f ? (double)p->thickness : 1.0;
    double period = 2.0 * t;
    double soft = p->softness > 1.0f ? (double)p->softness : 1.0;
    double hx = width / 2.0, hy = height / 2.0;
    double m = hx < hy ? hx : hy;
    double fx = hx > 0.0 ? m / hx : 1.0, fy = hy > 0.0 ? m / hy : 1.0;
    double discRadius = (double)p->radius / 100.0 * m;
    double turn = p->counterClockwise ? -1.0 : 1.0;
    u32 c1 = p->color1 | 0xFF000000u, c2 = p->color2 | 0xFF000000u;
    for (i32 y = 0; y < height; y++)
        for (i32 x = 0; x < width; x++) {
            double dx = (x + 0.5 - hx) * fx, dy = (y + 0.5 - hy) * fy;
            double r = std::sqrt(dx * dx + dy * dy);
            double e = (discRadius - r) / soft + 0.5;
            if (e <= 0.0) continue;
            double cover = e < 1.0 ? e : 1.0;
            double a = std::atan2(dy, dx) * turn;
            double u = r - a * period / 6.283185307179586;
            double v = std::fmod(u, period);
            if (v < 0.0) v += period;
            double d = v < t ? std::min(t - v, v) : -std::min(period - v, v - t);
            double k = d / soft + 0.5;
            i32 mix = k <= 0.0 ? 0 : k >= 1.0 ? 255 : (i32)(k * 255.0 + 0.5);
            u32 color = LerpArgb(c2, c1, mix) & 0x00FFFFFFu;
            u32 alpha = (u32)(i32)(cover * 255.0 + 0.5);
            u32 &px = pixels[(size_t)y * width + x];
            px = BlendOver(px, color | alpha << 24);
        }
}

// Every pixel as the definition gives it, whatever the split of the rows, with and without
// the quick arc tangent, on its own and through the filter command within a soft selection:
// thin and thick bands, hard and wide soft edges, discs inside and beyond the box, both
// windings, on boxes of odd and even sizes down to one pixel.
TEST(Spiral, EveryPixelAsTheDefinitionForAnySplit) {
    struct Case {
        i32 w, h;
        SpiralParams p;
    } cases[] = {
        {61, 47, {0x00FF2040u, 0x0020A0FFu, 12.0f, 100.0f, 2.0f, 0}},
        {130, 33, {0x00FFFFFFu, 0x00000000u, 1.0f, 150.0f, 0.0f, 1}},
        {47, 90, {0x0012C0A0u, 0x00F0E000u, 3.5f, 73.0f, 60.0f, 0}},
        {200, 199, {0x00102030u, 0x00C0B0A0u, 200.0f, 120.0f, 1.3f, 1}},
        {37, 37, {0x00808080u, 0x00FF0000u, 0.2f, 5.0f, 7.0f, 0}},
        {1, 1, {0x00FF0000u, 0x000000FFu, 12.0f, 100.0f, 2.0f, 0}},
        {3, 64, {0x00FF0000u, 0x000000FFu, 2.0f, 140.0f, 1.0f, 1}},
    };
    u32 seed = 1;
    for (const Case &c : cases) {
        std::vector<u32> image = BandTestImage(c.w, c.h, seed++);
        std::vector<u32> want = image;
        SpiralReference(want.data(), c.w, c.h, &c.p);
        ASSERT_NE(want, image) << c.w << "x" << c.h;
        std::vector<u32> wantApplied = AppliedWithinSoftSelection(image, c.w, c.h, SpiralReference, &c.p, 0);
        for (bool exactOnly : {false, true}) {
            FilterSpiralSetExactOnly(exactOnly);
            for (i32 cpus : kBandCpuCounts) {
                SplitEveryJob split(cpus);
                std::vector<u32> got = image;
                FilterSpiral(got.data(), c.w, c.h, &c.p);
                EXPECT_EQ(got, want) << c.w << "x" << c.h << " cpus " << cpus << " exact only " << exactOnly;
                EXPECT_EQ(AppliedWithinSoftSelection(image, c.w, c.h, FilterSpiral, &c.p, 0), wantApplied)
                    << c.w << "x" << c.h << " cpus " << cpus << " exact only " << exactOnly;
            }
        }
        FilterSpiralSetExactOnly(false);
    }
}

}  // namespace
