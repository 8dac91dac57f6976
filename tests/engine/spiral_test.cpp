#include "engine/spiral.h"

#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
