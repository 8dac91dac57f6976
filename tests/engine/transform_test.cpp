#include "engine/transform.h"
#include "engine/transform_p.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Pseudo-random pixels of every alpha, including transparent pixels that carry a colour.
std::vector<u32> Noise(i32 width, i32 height, u32 seed) {
    std::vector<u32> px((size_t)width * height);
    for (u32 &p : px) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    return px;
}

std::vector<u32> Take(u32 *buffer, i32 width, i32 height) {
    std::vector<u32> v(buffer, buffer + (size_t)width * height);
    XFree(buffer);
    return v;
}

std::vector<u32> Rotated(const std::vector<u32> &src, i32 w, i32 h, double angle, u32 background, u8 expand,
                         i32 *outW, i32 *outH) {
    u32 *out = ImgFreeRotate(src.data(), w, h, angle, background, outW, outH, expand);
    return Take(out, *outW, *outH);
}

std::vector<u32> Turned(const std::vector<u32> &src, i32 w, i32 h, i32 direction, i32 *outW, i32 *outH) {
    u32 *out = ImgRotate90(src.data(), w, h, direction, outW, outH);
    return Take(out, *outW, *outH);
}

// A 3 x 2 buffer whose pixels are numbered 1..6 row by row:
//   1 2 3
//   4 5 6
std::vector<u32> Numbered() { return {1, 2, 3, 4, 5, 6}; }

TEST(QuarterTurns, ClockwiseCounterClockwiseAndHalf) {
    std::vector<u32> p = Numbered();
    i32 w, h;
    u32 *cw = ImgRotate90(p.data(), 3, 2, 1, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(std::vector<u32>(cw, cw + 6), (std::vector<u32>{4, 1, 5, 2, 6, 3}));
    u32 *ccw = ImgRotate90(p.data(), 3, 2, -1, &w, &h);
    EXPECT_EQ(std::vector<u32>(ccw, ccw + 6), (std::vector<u32>{3, 6, 2, 5, 1, 4}));
    u32 *half = ImgRotate90(p.data(), 3, 2, 2, &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(std::vector<u32>(half, half + 6), (std::vector<u32>{6, 5, 4, 3, 2, 1}));
    // Four clockwise turns give the original back.
    u32 *cur = ImgRotate90(p.data(), 3, 2, 1, &w, &h);
    for (int i = 0; i < 3; i++) {
        u32 *next = ImgRotate90(cur, w, h, 1, &w, &h);
        XFree(cur);
        cur = next;
    }
    EXPECT_EQ(std::vector<u32>(cur, cur + 6), p);
    XFree(cur);
    XFree(cw);
    XFree(ccw);
    XFree(half);
}

TEST(QuarterTurns, LargerThanOneBlock) {
    // Sizes that are not multiples of the 64-pixel blocks: source (x, y) goes to target row x,
    // column height - 1 - y clockwise, and to target row width - 1 - x, column y otherwise.
    const i32 w = 150, h = 70;
    std::vector<u32> src = Noise(w, h, 3);
    i32 tw, th;
    std::vector<u32> cw = Turned(src, w, h, 1, &tw, &th), ccw = Turned(src, w, h, -1, &tw, &th);
    ASSERT_EQ(tw, h);
    ASSERT_EQ(th, w);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            ASSERT_EQ(cw[(size_t)x * h + (h - 1 - y)], src[(size_t)y * w + x]);
            ASSERT_EQ(ccw[(size_t)(w - 1 - x) * h + y], src[(size_t)y * w + x]);
        }
}

TEST(FlipAndMirror, InPlace) {
    std::vector<u32> p = Numbered();
    ImgFlipVertical(p.data(), 3, 2);
    EXPECT_EQ(p, (std::vector<u32>{4, 5, 6, 1, 2, 3}));
    p = Numbered();
    ImgMirrorHorizontal(p.data(), 3, 2);
    EXPECT_EQ(p, (std::vector<u32>{3, 2, 1, 6, 5, 4}));
    std::vector<u32> odd = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3: the middle row stays
    ImgFlipVertical(odd.data(), 3, 3);
    EXPECT_EQ(odd, (std::vector<u32>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

TEST(FreeRotate, Sizes) {
    struct Case {
        i32 w, h;
        double angle;
        i32 wantW, wantH;
    };
    const Case cases[] = {
        {300, 200, 45, 354, 354},   // ceil(353.55)
        {300, 200, 15, 342, 271},
        {300, 200, 90, 200, 300},   // exactly, not 201 x 301
        {300, 200, -90, 200, 300},
        {300, 200, 450, 200, 300},
        {300, 200, 180, 300, 200},
        {300, 200, -270, 200, 300},
        {300, 200, 0, 300, 200},
        {1, 1, 33, 2, 2},
    };
    for (const Case &c : cases) {
        i32 w, h;
        ImgRotatedSize(c.w, c.h, c.angle, &w, &h);
        EXPECT_EQ(w, c.wantW) << c.angle;
        EXPECT_EQ(h, c.wantH) << c.angle;
        std::vector<u32> src(c.w * c.h, 0xFF102030u);
        XFree(ImgFreeRotate(src.data(), c.w, c.h, c.angle, 0, &w, &h, 1));
        EXPECT_EQ(w, c.wantW) << c.angle;
        EXPECT_EQ(h, c.wantH) << c.angle;
        XFree(ImgFreeRotate(src.data(), c.w, c.h, c.angle, 0, &w, &h, 0));
        EXPECT_EQ(w, c.w) << c.angle;
        EXPECT_EQ(h, c.h) << c.angle;
    }
}

TEST(FreeRotate, WholeQuarterTurnsMovePixelsExactly) {
    const i32 w = 37, h = 22;
    std::vector<u32> src = Noise(w, h, 7);
    struct Case {
        double angle;
        i32 direction;  // of ImgRotate90; 0 for a copy
        u8 expand;
    };
    const Case cases[] = {{0, 0, 1}, {0, 0, 0}, {90, 1, 1}, {-90, -1, 1}, {270, -1, 1}, {180, 2, 1}, {-180, 2, 0}, {720, 0, 0}};
    for (const Case &c : cases) {
        i32 rw, rh, qw = w, qh = h;
        std::vector<u32> got = Rotated(src, w, h, c.angle, 0xFF00FF00u, c.expand, &rw, &rh);
        std::vector<u32> want = c.direction ? Turned(src, w, h, c.direction, &qw, &qh) : src;
        EXPECT_EQ(rw, qw) << c.angle;
        EXPECT_EQ(rh, qh) << c.angle;
        EXPECT_EQ(got, want) << c.angle;
    }
}

TEST(FreeRotate, QuarterTurnWithoutExpandKeepsTheCanvas) {
    // 4 x 2 turned clockwise in place: target (x, y) samples source (y + 1, 2 - x) exactly;
    // column 0 samples row 2, past the edge, and shows the background.
    std::vector<u32> src = {1, 2, 3, 4, 5, 6, 7, 8};
    for (u32 &p : src) p |= 0xFF000000u;
    i32 rw, rh;
    std::vector<u32> got = Rotated(src, 4, 2, 90, 0xFF0000FFu, 0, &rw, &rh);
    ASSERT_EQ(rw, 4);
    ASSERT_EQ(rh, 2);
    EXPECT_EQ(got, (std::vector<u32>{0xFF0000FFu, 0xFF000006u, 0xFF000002u, 0xFF0000FFu,
                                     0xFF0000FFu, 0xFF000007u, 0xFF000003u, 0xFF0000FFu}));
}

TEST(FreeRotate, AlphaWeightedBilinearMix) {
    // 3 x 2 turned 90 degrees in place samples half-way between pixels: target (1, 0) mixes
    // the four source pixels of the left 2 x 2 block at 1/4 each. Alpha weights
    // 63.75 (red), 0 (clear), 63.75 (blue), 32 (white at 128): alpha 159.5 -> 160,
    // red = blue = 95.75 x 255 / 159.5 -> 153, green = 32 x 255 / 159.5 -> 51. The clear
    // pixel's colour does not darken the mix.
    std::vector<u32> src = {Argb(255, 255, 0, 0), Argb(0, 0, 0, 0), Argb(255, 9, 9, 9),
                            Argb(255, 0, 0, 255), Argb(128, 255, 255, 255), Argb(255, 9, 9, 9)};
    i32 rw, rh;
    std::vector<u32> got = Rotated(src, 3, 2, 90, 0, 0, &rw, &rh);
    EXPECT_EQ(got[1], Argb(160, 153, 51, 153));
}

TEST(FreeRotate, CornersTakeTheBackground) {
    std::vector<u32> src(300 * 200, 0xFF808080u);
    i32 rw, rh;
    std::vector<u32> got = Rotated(src, 300, 200, 45, 0xFF112233u, 1, &rw, &rh);
    EXPECT_EQ(got[0], 0xFF112233u);
    EXPECT_EQ(got[(size_t)rw * rh - 1], 0xFF112233u);
    EXPECT_EQ(got[(size_t)(rh / 2) * rw + rw / 2], 0xFF808080u);
    std::vector<u32> clear = Rotated(src, 300, 200, 45, 0, 0, &rw, &rh);
    EXPECT_EQ(clear[0], 0u);
    EXPECT_EQ(clear[(size_t)100 * rw + 150], 0xFF808080u);
}

TEST(FreeRotate, OneBandAndSixteenBandsAgree) {
    const i32 w = 301, h = 203;
    std::vector<u32> src = Noise(w, h, 99);
    std::vector<u32> results[2];
    const i32 counts[2] = {1, 16};
    for (i32 i = 0; i < 2; i++) {
        UtilForceCpuCount(counts[i]);
        i32 rw, rh;
        results[i] = Rotated(src, w, h, 17, 0xFF204060u, 1, &rw, &rh);
    }
    UtilResetCpuCount();
    EXPECT_EQ(results[0], results[1]);
}

TEST(FreeRotate, VectorSpansMatchThePixelByPixelForm) {
    // Odd sizes and angles in every quadrant, with a coloured background, so spans start and
    // end mid-vector and cross edges, corners and interior.
    const i32 w = 53, h = 29;
    std::vector<u32> src = Noise(w, h, 5);
    for (double angle : {17.0, -3.5, 100.0, 200.25, 311.0}) {
        std::vector<u32> results[3];
        for (i32 level = 0; level < 3; level++) {
            TransformSetKernelLevel(level);
            i32 rw, rh;
            results[level] = Rotated(src, w, h, angle, 0x80FF8000u, 1, &rw, &rh);
        }
        EXPECT_EQ(results[1], results[0]) << angle;
        EXPECT_EQ(results[2], results[0]) << angle;
    }
    TransformSetKernelLevel(2);
}

// Wide targets: the AVX2 spans start and end at every alignment of the rows, leave or fill
// the background beyond the source at both ends of a row (a transparent background is the
// zeroed target's own, a coloured one is stored), and read taps from every part of the
// source. A quarter turn that keeps a non-square canvas is a free rotation with a cosine of
// exactly 0.
TEST(FreeRotate, WideVectorSpansMatchThePixelByPixelForm) {
    const i32 w = 700, h = 83;
    std::vector<u32> src = Noise(w, h, 11);
    const struct {
        double angle;
        u8 expand;
    } turns[] = {{0.7, 1}, {17.0, 1}, {-41.0, 1}, {93.0, 1}, {181.5, 1}, {17.0, 0}, {90.0, 0}, {-90.0, 0}};
    for (u32 background : {0u, 0x80FF8000u})
        for (const auto &t : turns) {
            std::vector<u32> results[3];
            for (i32 level = 0; level < 3; level++) {
                TransformSetKernelLevel(level);
                i32 rw, rh;
                results[level] = Rotated(src, w, h, t.angle, background, t.expand, &rw, &rh);
            }
            EXPECT_EQ(results[1], results[0]) << t.angle << " " << background;
            EXPECT_EQ(results[2], results[0]) << t.angle << " " << background;
        }
    TransformSetKernelLevel(2);
}

}  // namespace
