#include "engine/resize.h"

#include "engine/resample.h"
#include "engine/upscale.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

u32 g_seed = 4242;
u32 NextRandom() {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

std::vector<u32> Take(u32 *p, size_t n) {
    EXPECT_NE(p, nullptr);
    std::vector<u32> v(p, p + n);
    XFree(p);
    return v;
}

std::vector<u32> Resize(const std::vector<u32> &src, int sw, int sh, int tw, int th, const ResizeOptions &o) {
    return Take(ImgResizeWithOptions(src.data(), sw, sh, tw, th, &o), (size_t)tw * th);
}

std::vector<u32> Plain(const std::vector<u32> &src, int sw, int sh, int tw, int th, int method) {
    return Take(ImgResample(src.data(), sw, sh, tw, th, method), (size_t)tw * th);
}

std::vector<u32> RandomImage(int w, int h, bool opaque) {
    std::vector<u32> v((size_t)w * h);
    for (u32 &p : v) p = opaque ? 0xFF000000u | (NextRandom() & 0xFFFFFF) : NextRandom();
    return v;
}

ResizeOptions Options(int mode) {
    ResizeOptions o = {};
    o.mode = mode;
    o.detail = 50;
    o.edge = 50;
    return o;
}

// Forced processor counts; meanwhile every job of known work is split as far as its rows and
// the processors allow, so that small images exercise the bands too.
struct CpuCountGuard {
    CpuCountGuard() { UtilSetSerialWorkLimit(0); }
    ~CpuCountGuard() {
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
    }
};

} // namespace

TEST(Resize, ModesZeroAndOneAreResamples) {
    std::vector<u32> src = RandomImage(31, 17, false);
    EXPECT_EQ(Resize(src, 31, 17, 50, 9, Options(0)), Plain(src, 31, 17, 50, 9, ResampleNearest));
    ResizeOptions o = Options(1);
    o.resampleMethod = ResampleLanczos;
    EXPECT_EQ(Resize(src, 31, 17, 50, 9, o), Plain(src, 31, 17, 50, 9, ResampleLanczos));
    // Sharpening is skipped when the size does not change.
    o.sharpenAfter = 80;
    EXPECT_EQ(Resize(src, 31, 17, 31, 17, o), src);
}

// "Sharpen after" blurs at radius 0.9, where every box is one pixel wide, so on opaque images
// it leaves the resampled pixels as they are; semi-transparent pixels still pass through
// premultiplication, which can move them.
TEST(Resize, SharpenAfterDoesNothingToOpaqueImages) {
    std::vector<u32> src = RandomImage(40, 30, true);
    ResizeOptions o = Options(1);
    o.resampleMethod = ResampleBicubic;
    o.sharpenAfter = 100;
    EXPECT_EQ(Resize(src, 40, 30, 57, 21, o), Plain(src, 40, 30, 57, 21, ResampleBicubic));
}

TEST(Resize, UpscaleModeReducingIsAutomaticResample) {
    std::vector<u32> src = RandomImage(40, 30, false);
    ResizeOptions o = Options(2);
    o.cleanUp = 1;
    o.grain = 40;
    EXPECT_EQ(Resize(src, 40, 30, 35, 34, o), Plain(src, 40, 30, 35, 34, ResampleAutomatic));
    EXPECT_EQ(Resize(src, 40, 30, 40, 30, o), src);  // equal pixel counts are not enlarging
}

// A one-pixel black diagonal on white doubled by Scale2x: each black pixel becomes its 2 x 2
// block and the steps between blocks are filled, so row y is black at x = y-1..y+1. At the
// two ends the clamped edge repeats the end pixel, which rounds off the outer corner of
// their blocks ((1, 1) and (6, 6) turn white).
TEST(Resize, PixelArtDoublesADiagonalWithFilledSteps) {
    const u32 black = 0xFF000000u, white = 0xFFFFFFFFu;
    std::vector<u32> src(16, white);
    for (int i = 0; i < 4; i++) src[i * 4 + i] = black;
    ResizeOptions o = Options(2);
    o.upscaleMethod = 2;
    std::vector<u32> out = Resize(src, 4, 4, 8, 8, o);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool ink = std::abs(x - y) <= 1 && !(x == 1 && y == 1) && !(x == 6 && y == 6);
            EXPECT_EQ(out[y * 8 + x], ink ? black : white) << x << "," << y;
        }
}

TEST(Resize, PixelArtWholeDoublingsUseOnlySourceColours) {
    std::vector<u32> src(16 * 16);
    for (int i = 0; i < 16 * 16; i++) src[i] = (NextRandom() % 3 == 0) ? 0xFFFF0000u : (i % 7 ? 0xFF00FF00u : 0x800000FFu);
    std::set<u32> colours(src.begin(), src.end());
    ResizeOptions o = Options(2);
    o.upscaleMethod = 2;
    for (int f : {2, 4, 8, 16}) {
        std::vector<u32> out = Resize(src, 16, 16, 16 * f, 16 * f, o);
        for (u32 p : out) ASSERT_TRUE(colours.count(p)) << f;
    }
    // 32 -> 100: one doubling to 64 (128 would not fit), then bilinear to 100.
    std::vector<u32> big = RandomImage(32, 32, true);
    std::vector<u32> doubled = Resize(big, 32, 32, 64, 64, o);
    EXPECT_EQ(Resize(big, 32, 32, 100, 100, o), Plain(doubled, 64, 64, 100, 100, ResampleBilinear));
    // 16 -> 256 is four doublings; a fifth is never made (16 -> 512 ends with bilinear).
    std::vector<u32> small = RandomImage(16, 16, true);
    std::vector<u32> x16 = Resize(small, 16, 16, 256, 256, o);
    EXPECT_EQ(Resize(small, 16, 16, 512, 512, o), Plain(x16, 256, 256, 512, 512, ResampleBilinear));
}

// Grain values worked out with an independent script from the position hash, for grain 10
// on grey 128: (0,0) -1.26, (1,0) -2.00, (0,1) +3.18, (2,2) -2.85.
TEST(Resize, GrainIsPositionalAndSkipsTransparentPixels) {
    std::vector<u32> src(4 * 4, 0xFF808080u);
    src[3 * 4 + 3] = 0x00FFFFFFu;
    ResizeOptions o = Options(2);
    o.upscaleMethod = 2;
    o.grain = 10;
    std::vector<u32> a = Resize(src, 4, 4, 8, 8, o);
    std::vector<u32> b = Resize(src, 4, 4, 8, 8, o);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 0xFF7F7F7Fu);
    EXPECT_EQ(a[1], 0xFF7E7E7Eu);
    EXPECT_EQ(a[8], 0xFF838383u);
    EXPECT_EQ(a[2 * 8 + 2], 0xFF7D7D7Du);
    // The transparent corner keeps three of its four sub-pixels (Scale2x rounds the corner).
    EXPECT_EQ(a[7 * 8 + 7], 0x00FFFFFFu);
    EXPECT_EQ(a[7 * 8 + 6], 0x00FFFFFFu);
    EXPECT_EQ(a[6 * 8 + 7], 0x00FFFFFFu);
}

TEST(Resize, CleanUpSmoothsNoiseKeepsEdgesAndLonePixels) {
    const int w = 12, h = 8;
    std::vector<u32> src(w * h), dst(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32 g = x < 6 ? 40 + (NextRandom() % 9) : 220;
            src[y * w + x] = 0xFF000000u | g * 0x010101u;
        }
    // A lone pixel among transparent ones at the corner region.
    src[0] = 0xFF10E050u;
    src[1] = src[w] = src[w + 1] = 0x00FFFFFFu;
    DenoiseJob job = {src.data(), dst.data(), w, h};
    ImgBilateralDenoiseWorker(0, h, &job);
    EXPECT_EQ(dst[0], 0xFF10E050u);
    EXPECT_EQ(dst[1], 0x00FFFFFFu);
    int spreadIn = 0, spreadOut = 0;
    for (int y = 2; y < h; y++) {
        EXPECT_EQ(dst[y * w + 8], 0xFFDCDCDCu);  // the bright side is untouched
        EXPECT_LE((int)(dst[y * w + 6] & 255), 220);
        EXPECT_GE((int)(dst[y * w + 6] & 255), 200);  // across the edge little leaks in
        for (int x = 1; x < 4; x++) {
            spreadIn += std::abs((int)(src[y * w + x] & 255) - 44);
            spreadOut += std::abs((int)(dst[y * w + x] & 255) - 44);
        }
    }
    EXPECT_LT(spreadOut, spreadIn);
}

// Above 24 million target pixels the Lanczos-and-sharpen path replaces detail recovery.
TEST(Resize, LargeEnlargementsUseLanczosAndSharpen) {
    std::vector<u32> src = RandomImage(24, 10, true);
    ResizeOptions o = Options(2);
    o.detail = 70;
    const int tw = 24001, th = 1000;  // 24,001,000 pixels
    u32 *a = ImgResizeWithOptions(src.data(), 24, 10, tw, th, &o);
    u32 *b = ImgUpscaleLanczosSharpen(src.data(), 24, 10, tw, th, 70);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, memcmp(a, b, (size_t)tw * th * 4));
    XFree(a);
    XFree(b);
}

TEST(Resize, SmallEnlargementsUseDetailRecovery) {
    std::vector<u32> src = RandomImage(20, 15, false);
    ResizeOptions o = Options(2);
    o.detail = 30;
    o.edge = 80;
    EXPECT_EQ(Resize(src, 20, 15, 50, 40, o),
              Take(ImgUpscaleDetailRecovery(src.data(), 20, 15, 50, 40, 30, ResampleBicubic, 80 / 50.0f), 2000));
    o.upscaleMethod = 1;
    EXPECT_EQ(Resize(src, 20, 15, 50, 40, o),
              Take(ImgUpscaleDetailRecovery(src.data(), 20, 15, 50, 40, 30, ResampleLanczos, 80 / 50.0f * 0.6f), 2000));
}

TEST(Resize, LanczosSharpenStrengthZeroIsPlainLanczos) {
    std::vector<u32> src = RandomImage(20, 15, false);
    EXPECT_EQ(Take(ImgUpscaleLanczosSharpen(src.data(), 20, 15, 70, 50, 0), 3500), Plain(src, 20, 15, 70, 50, ResampleLanczos));
    EXPECT_NE(Take(ImgUpscaleLanczosSharpen(src.data(), 20, 15, 70, 50, 100), 3500), Plain(src, 20, 15, 70, 50, ResampleLanczos));
}

TEST(Resize, SizesBelowOneAreRefused) {
    u32 px[4] = {};
    ResizeOptions o = Options(2);
    EXPECT_EQ(ImgResizeWithOptions(px, 2, 2, 0, 4, &o), nullptr);
    EXPECT_EQ(ImgResizeWithOptions(px, 2, -2, 4, 4, &o), nullptr);
}

TEST(Resize, OneBandAndSixteenBandsGiveIdenticalResults) {
    CpuCountGuard guard;
    std::vector<u32> src = RandomImage(45, 38, false);
    std::vector<u32> out[2];
    for (int pass = 0; pass < 2; pass++) {
        UtilForceCpuCount(pass ? 16 : 1);
        ResizeOptions o = Options(2);
        o.cleanUp = 1;
        o.upscaleMethod = 1;
        std::vector<u32> up = Resize(src, 45, 38, 120, 90, o);
        o = Options(1);
        o.resampleMethod = ResampleBicubicSharper;
        o.sharpenAfter = 50;
        std::vector<u32> down = Resize(src, 45, 38, 33, 30, o);
        std::vector<u32> ls = Take(ImgUpscaleLanczosSharpen(src.data(), 45, 38, 150, 120, 80), 150 * 120);
        out[pass] = up;
        out[pass].insert(out[pass].end(), down.begin(), down.end());
        out[pass].insert(out[pass].end(), ls.begin(), ls.end());
    }
    EXPECT_EQ(out[0], out[1]);
}
