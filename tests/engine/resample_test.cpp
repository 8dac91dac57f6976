#include "engine/resample.h"
#include "engine/resample_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

u32 g_seed = 777;
u32 NextRandom() {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

std::vector<u32> Resample(const std::vector<u32> &src, int sw, int sh, int tw, int th, int method) {
    u32 *p = ImgResample(src.data(), sw, sh, tw, th, method);
    EXPECT_NE(p, nullptr);
    std::vector<u32> out(p, p + (size_t)tw * th);
    XFree(p);
    return out;
}

std::vector<u32> Grey(std::initializer_list<int> values) {
    std::vector<u32> v;
    for (int g : values) v.push_back(0xFF000000u | (u32)g * 0x010101u);
    return v;
}

int Blue(u32 p) { return (int)(p & 255); }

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

TEST(Resample, BilinearDoublingOfTwoPixels) {
    std::vector<u32> out = Resample(Grey({0, 255}), 2, 1, 4, 1, ResampleBilinear);
    EXPECT_EQ(out, Grey({0, 64, 191, 255}));
}

// Step edge doubled with Lanczos-3; values from an independent double-precision evaluation of
// the kernel (taps normalised, clamped edges). The ringing dips are clipped to 0 and the
// overshoots to 255.
TEST(Resample, LanczosOnAStepEdge) {
    std::vector<u32> out = Resample(Grey({0, 0, 0, 0, 255, 255, 255, 255}), 8, 1, 16, 1, ResampleLanczos);
    const int want[16] = {0, 0, 0, 2, 8, 0, 0, 54, 201, 255, 255, 247, 253, 255, 255, 255};
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(Blue(out[i]), want[i], 1) << i;
        EXPECT_EQ(out[i] >> 24, 255u) << i;
        EXPECT_EQ(out[i] & 0xFFFFFF, (u32)Blue(out[i]) * 0x010101u) << i;
    }
}

// 2 x 2 -> 1 x 1 with area average: the horizontal pass gives red at alpha 127.5 -> 128 and
// (0, 127.5, 127.5) -> (0, 128, 128) opaque; the vertical pass weighs them 128 : 255, so each
// colour is 0.5 x 128 x 255 / 191.5 = 85.2 -> 85 and alpha 191.5 -> 192 (the exact mean of the
// four alphas, 191.25, moves by the rounding of the 8-bit intermediate). The white of the
// transparent pixel does not leak in.
TEST(Resample, AreaAverageWeighsColourByAlpha) {
    std::vector<u32> src = {0xFFFF0000u, 0x00FFFFFFu, 0xFF00FF00u, 0xFF0000FFu};
    std::vector<u32> out = Resample(src, 2, 2, 1, 1, ResampleAreaAverage);
    EXPECT_EQ(out[0], 0xC0555555u);

    // Halving opaque blocks: plain means of each 2 x 2 block.
    std::vector<u32> g = Grey({0, 100, 10, 20, 50, 200, 30, 40});
    std::vector<u32> half = Resample(g, 4, 2, 2, 1, ResampleAreaAverage);
    EXPECT_EQ(half, Grey({88, 25}));  // (0+100+50+200)/4 = 87.5 -> 88, (10+20+30+40)/4
}

TEST(Resample, EqualSizesCopyExactlyWithEveryMethod) {
    const int w = 37, h = 23;
    std::vector<u32> src(w * h);
    for (u32 &p : src) p = NextRandom();  // includes transparent pixels with colour
    for (int m = 0; m <= 9; m++) EXPECT_EQ(Resample(src, w, h, w, h, m), src) << m;
}

TEST(Resample, SizesBelowOneAreRefused) {
    u32 px[4] = {0, 0, 0, 0};
    EXPECT_EQ(ImgResample(px, 2, 2, 0, 5, ResampleBilinear), nullptr);
    EXPECT_EQ(ImgResample(px, 2, 2, 5, -1, ResampleNearest), nullptr);
    EXPECT_EQ(ImgResample(px, 0, 2, 5, 5, ResampleLanczos), nullptr);
    EXPECT_EQ(ImgUnsharpHaloLimited(px, 0, 2, 1.0f, 1.0f), nullptr);
}

TEST(Resample, NearestTripleRepeatsBlocks) {
    const int w = 5, h = 4;
    std::vector<u32> src(w * h);
    for (u32 &p : src) p = NextRandom();
    std::vector<u32> out = Resample(src, w, h, 3 * w, 3 * h, ResampleNearest);
    for (int y = 0; y < 3 * h; y++)
        for (int x = 0; x < 3 * w; x++) ASSERT_EQ(out[y * 3 * w + x], src[(y / 3) * w + x / 3]);
    // Reduction picks the pixel under each target centre: 5 -> 2 takes columns 1 and 3.
    std::vector<u32> red = Resample(src, w, h, 2, 1, ResampleNearest);
    EXPECT_EQ(red[0], src[2 * w + 1]);
    EXPECT_EQ(red[1], src[2 * w + 3]);
}

TEST(Resample, SingleOpaquePixelEnlargesUniformly) {
    std::vector<u32> src = {0xFF3366CCu};
    for (int m : {1, 2, 3, 4, 6}) {
        std::vector<u32> out = Resample(src, 1, 1, 9, 7, m);
        for (u32 p : out) ASSERT_EQ(p, 0xFF3366CCu) << m;
    }
}

// Opaque red beside transparent green: every filtered method keeps pure red wherever alpha
// arrives; only alpha falls off. (A weight of alpha between 0.0001 and 0.5 keeps its colour
// with alpha 0.)
TEST(Resample, TransparentNeighboursDoNotTintEdges) {
    const int w = 12, h = 6;
    std::vector<u32> src(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) src[y * w + x] = (x >= 4 && x < 8 && y >= 2 && y < 4) ? 0xFFFF0000u : 0x0000FF00u;
    for (int m = 1; m <= 7; m++)
        for (auto size : {std::pair{31, 17}, std::pair{5, 4}, std::pair{12, 13}}) {
            std::vector<u32> out = Resample(src, w, h, size.first, size.second, m);
            int visible = 0;
            for (u32 p : out) {
                ASSERT_EQ(p & 0xFFFF, 0u) << m << " " << std::hex << p;
                if (p >> 24) {
                    ASSERT_EQ(p & 0xFF0000, 0xFF0000u) << m << " " << std::hex << p;
                    visible++;
                }
            }
            EXPECT_GT(visible, 0);
        }
}

// 100 x 100 -> 200 x 60 has more pixels: the smoother; -> 150 x 60 has fewer: the sharper.
TEST(Resample, AutomaticPicksSmootherOrSharper) {
    std::vector<u32> src(100 * 100);
    for (u32 &p : src) p = 0xFF000000u | (NextRandom() & 0xFFFFFF);
    EXPECT_EQ(Resample(src, 100, 100, 200, 60, ResampleAutomatic),
              Resample(src, 100, 100, 200, 60, ResampleBicubicSmoother));
    EXPECT_EQ(Resample(src, 100, 100, 150, 60, ResampleAutomatic),
              Resample(src, 100, 100, 150, 60, ResampleBicubicSharper));
    EXPECT_NE(Resample(src, 100, 100, 200, 60, ResampleBicubicSmoother),
              Resample(src, 100, 100, 200, 60, ResampleBicubic));
}

// The bicubic sharper method blurs at radius 0.8, where every box of the three-box Gaussian is
// one pixel wide: on opaque images its sharpening changes nothing.
TEST(Resample, BicubicSharperEqualsBicubicOnOpaqueImages) {
    std::vector<u32> src(64 * 48);
    for (u32 &p : src) p = 0xFF000000u | (NextRandom() & 0xFFFFFF);
    EXPECT_EQ(Resample(src, 64, 48, 40, 30, ResampleBicubicSharper),
              Resample(src, 64, 48, 40, 30, ResampleBicubic));
}

TEST(Resample, WeightTablesStretchWhenReducing) {
    float *w;
    i32 *e = ImgBuildResampleWeights(100, 10, ResampleLanczos, &w);
    // scale 10, support 30, at most ceil(60) + 2 = 62 taps; centre of target 0 is 5.
    EXPECT_EQ(e[0], -25);
    EXPECT_EQ(e[1], 60);
    EXPECT_EQ(e[2], 0);
    EXPECT_EQ(e[3 * 3 + 2], 3 * 62);
    for (int i = 0; i < 10; i++) {
        double sum = 0;
        for (int k = 0; k < e[i * 3 + 1]; k++) sum += w[e[i * 3 + 2] + k];
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    XFree(e);
    XFree(w);
    // Enlarging bicubic: 4 or 5 taps around each centre, weights of the unstretched kernel.
    e = ImgBuildResampleWeights(4, 8, ResampleBicubic, &w);
    EXPECT_EQ(e[3 * 3], -1);  // centre 1.75: taps -1..3
    EXPECT_EQ(e[3 * 3 + 1], 5);
    EXPECT_EQ(w[e[3 * 3 + 2]], 0.0f);  // tap -1 sits 2.25 from the centre
    EXPECT_NEAR(w[e[3 * 3 + 2] + 2], ImgKernelKeysCubic(0.25f), 1e-6);
    EXPECT_NEAR(w[e[3 * 3 + 2] + 3], ImgKernelKeysCubic(0.75f), 1e-6);
    XFree(e);
    XFree(w);
}

TEST(Resample, KernelValues) {
    EXPECT_FLOAT_EQ(ImgKernelTriangle(0.25f), 0.75f);
    EXPECT_FLOAT_EQ(ImgKernelKeysCubic(1.5f), -0.0625f);
    EXPECT_FLOAT_EQ(ImgKernelKeysCubic(0.5f), 0.5625f);
    EXPECT_FLOAT_EQ(ImgKernelBSpline(0.0f), 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(ImgKernelBSpline(1.0f), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(ImgKernelLanczos3(0.0f), 1.0f);
    EXPECT_NEAR(ImgKernelLanczos3(0.5f), 0.6079271, 1e-6);
    EXPECT_NEAR(ImgKernelLanczos3(1.5f), -0.1350949, 1e-6);
    EXPECT_EQ(ImgKernelLanczos3(3.0f), 0.0f);
    EXPECT_EQ(ImgKernelBox(0.5f), 1.0f);
    EXPECT_EQ(ImgKernelBox(0.51f), 0.0f);
}

TEST(Resample, OneBandAndSixteenBandsGiveIdenticalResults) {
    CpuCountGuard guard;
    const int w = 123, h = 77;
    std::vector<u32> src(w * h);
    for (u32 &p : src) p = NextRandom();
    for (int m = 0; m <= 6; m++)
        for (auto size : {std::pair{301, 190}, std::pair{40, 33}}) {
            UtilForceCpuCount(1);
            std::vector<u32> one = Resample(src, w, h, size.first, size.second, m);
            UtilForceCpuCount(16);
            std::vector<u32> many = Resample(src, w, h, size.first, size.second, m);
            EXPECT_EQ(one, many) << m;
        }
}

// Sharpening with a blur wide enough to matter: colours move away from the blurred copy but
// never leave the range of their 3 x 3 neighbourhood; alpha is kept.
TEST(Resample, HaloLimitedSharpenStaysInLocalRange) {
    const int w = 40, h = 30;
    std::vector<u32> src(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32 g = (u32)std::clamp((x - 15) * 25, 0, 255);
            src[y * w + x] = (0xC0u + (NextRandom() & 63)) << 24 | g << 16 | (255 - g) << 8 | (NextRandom() & 255);
        }
    u32 *out = ImgUnsharpHaloLimited(src.data(), w, h, 3.0f, 1.5f);
    int changed = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32 o = out[y * w + x];
            ASSERT_EQ(o >> 24, src[y * w + x] >> 24);
            for (int c = 0; c < 3; c++) {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int v = (int)(src[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)] >> (8 * c)) & 255;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                int v = (int)(o >> (8 * c)) & 255;
                ASSERT_GE(v, lo);
                ASSERT_LE(v, hi);
                changed += v != (int)((src[y * w + x] >> (8 * c)) & 255);
            }
        }
    EXPECT_GT(changed, w * h / 4);
    XFree(out);
}

// The separable alpha-weighted passes written out per pixel from the weight tables (taps
// clamped, sums in tap order, an 8-bit intermediate).
namespace {

u32 ReferencePixel(const float acc[4]) {
    float w = acc[3];
    if (!(w > 0.0001f)) return 0;
    u32 out = 0;
    for (int c = 0; c < 4; c++) {
        float v = c == 3 ? w : acc[c] / w;
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= (u32)(i32)(v + 0.5f) << (8 * c);
    }
    return out;
}

std::vector<u32> ReferencePass(const std::vector<u32> &src, int len, int lines, bool rows, int tlen, int kernel) {
    float *w;
    i32 *e = ImgBuildResampleWeights(len, tlen, kernel, &w);
    std::vector<u32> out((size_t)tlen * lines);
    for (int line = 0; line < lines; line++)
        for (int t = 0; t < tlen; t++) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < e[t * 3 + 1]; k++) {
                int i = std::clamp(e[t * 3] + k, 0, len - 1);
                u32 p = rows ? src[(size_t)line * len + i] : src[(size_t)i * lines + line];
                float a = (float)(p >> 24), wk = w[e[t * 3 + 2] + k];
                for (int c = 0; c < 4; c++) {
                    float v = c == 3 ? a * 1.0f : (float)((p >> (8 * c)) & 255) * a;
                    acc[c] = k == 0 ? wk * v : acc[c] + wk * v;
                }
            }
            (rows ? out[(size_t)line * tlen + t] : out[(size_t)t * lines + line]) = ReferencePixel(acc);
        }
    XFree(e);
    XFree(w);
    return out;
}

std::vector<u32> ReferenceResample(const std::vector<u32> &src, int sw, int sh, int tw, int th, int method) {
    return ReferencePass(ReferencePass(src, sw, sh, true, tw, method), sh, tw, false, th, method);
}

} // namespace

// Against ImgResample's fused bands with the baseline and the AVX2 kernels (the latter also
// streaming every target, as they do large ones), one band and sixteen: enlargements and
// reductions, every filtered kernel, odd widths that leave a tail, images smaller than their
// taps.
TEST(Resample, FusedPassesMatchTheTwoPassDefinition) {
    CpuCountGuard guard;
    struct Case {
        int sw, sh, tw, th, method;
    } cases[] = {
        {123, 77, 246, 154, ResampleBicubic}, {200, 130, 50, 32, ResampleLanczos},
        {97, 61, 301, 190, ResampleBilinear}, {240, 160, 60, 40, ResampleAreaAverage},
        {131, 70, 33, 140, ResampleBicubicSmoother}, {5, 3, 41, 29, ResampleLanczos},
        {2100, 9, 1050, 19, ResampleBicubic}, {1, 40, 7, 9, ResampleBicubic},
        // Whole reduction factors across: every target column has the same taps (by 3 with a
        // tail, by 1, by 2 over several tiles, area average by 3 across only, by 8).
        {333, 50, 111, 37, ResampleBicubic}, {90, 40, 90, 23, ResampleLanczos},
        {4100, 6, 2050, 11, ResampleLanczos}, {243, 161, 81, 40, ResampleAreaAverage},
        {64, 64, 8, 8, ResampleBicubicSmoother},
        // A strong reduction in height: the two passes run one after the other.
        {1600, 2500, 1500, 5, ResampleLanczos},
    };
    for (const Case &c : cases) {
        std::vector<u32> src((size_t)c.sw * c.sh);
        for (u32 &p : src) p = NextRandom();
        for (size_t i = 0; i < src.size(); i += 7) src[i] &= 0x00FFFFFFu;
        std::vector<u32> want = ReferenceResample(src, c.sw, c.sh, c.tw, c.th, c.method);
        for (int level : {1, 2, 3})
            for (int cpus : {1, 16}) {
                ResampleSetKernelLevel(level < 2 ? level : 2);
                ResampleSetStreamBytes(level == 3 ? 1 : 0);
                UtilForceCpuCount(cpus);
                EXPECT_EQ(Resample(src, c.sw, c.sh, c.tw, c.th, c.method), want)
                    << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << " method " << c.method << " level "
                    << level << " cpus " << cpus;
            }
    }
    ResampleSetKernelLevel(2);
    ResampleSetStreamBytes(0);
}

// Area average by whole factors (each axis its own, 1 included) takes a path of its own; it
// must give the bytes of the passes above. Random sizes and pixels with the alpha cases that
// matter: fully transparent blocks (transparent black), alpha 1 next to 255 (colour from the
// visible pixel only), opaque blocks, and colour in transparent pixels that must not leak.
TEST(Resample, AreaAverageByWholeFactorsMatchesTheDefinition) {
    CpuCountGuard guard;
    for (int round = 0; round < 60; round++) {
        int fx = 1 + (int)(NextRandom() % 9), fy = 1 + (int)(NextRandom() % 9);
        if (fx == 1 && fy == 1) fx = 2;
        int tw = 1 + (int)(NextRandom() % 37), th = 1 + (int)(NextRandom() % 40);
        int sw = tw * fx, sh = th * fy;
        std::vector<u32> src((size_t)sw * sh);
        int style = round % 4;
        for (u32 &p : src) {
            u32 r = NextRandom();
            u32 alpha = style == 0 ? r >> 24 : style == 1 ? ((r >> 24) & 1 ? 255u : (r >> 25) & 1) :
                        style == 2 ? 255u : ((r >> 24) % 3 == 0 ? 0u : (r >> 24));
            p = alpha << 24 | (NextRandom() & 0xFFFFFFu);
        }
        if (style == 3 && sw > fx)  // one whole target block transparent
            for (int y = 0; y < fy; y++)
                for (int x = 0; x < fx; x++) src[(size_t)y * sw + x] &= 0x00FFFFFFu;
        std::vector<u32> want = ReferenceResample(src, sw, sh, tw, th, ResampleAreaAverage);
        for (int level : {1, 2})
            for (int cpus : {1, 16}) {
                ResampleSetKernelLevel(level);
                UtilForceCpuCount(cpus);
                ASSERT_EQ(Resample(src, sw, sh, tw, th, ResampleAreaAverage), want)
                    << sw << "x" << sh << " -> " << tw << "x" << th << " level " << level << " cpus " << cpus;
            }
    }
    ResampleSetKernelLevel(2);
}

// Powers of two up to 256 on both axes sum in integers; they must give the same bytes too,
// over whole vectors and a tail, up to the largest sums (white opaque blocks of 256 pixels).
TEST(Resample, AreaAverageByPowersOfTwoMatchesTheDefinition) {
    CpuCountGuard guard;
    const struct {
        int fx, fy, tw, th;
    } cases[] = {{2, 2, 19, 7}, {4, 4, 35, 9}, {8, 2, 17, 5}, {2, 16, 26, 3}, {256, 2, 11, 2}, {4, 256, 9, 2}};
    for (const auto &c : cases)
        for (int style = 0; style < 3; style++) {
            int sw = c.tw * c.fx, sh = c.th * c.fy;
            std::vector<u32> src((size_t)sw * sh);
            for (size_t i = 0; i < src.size(); i++) {
                u32 r = NextRandom();
                src[i] = style == 0 ? r : style == 1 ? ((i / c.fx) % 3 == 0 ? r & 0x00FFFFFFu : r | 0xFF000000u)
                                                     : 0xFFFFFFFFu - (i % 5 == 0 ? 0x01000000u : 0u);
            }
            std::vector<u32> want = ReferenceResample(src, sw, sh, c.tw, c.th, ResampleAreaAverage);
            for (int cpus : {1, 16}) {
                UtilForceCpuCount(cpus);
                ASSERT_EQ(Resample(src, sw, sh, c.tw, c.th, ResampleAreaAverage), want)
                    << sw << "x" << sh << " -> " << c.tw << "x" << c.th << " style " << style << " cpus " << cpus;
            }
        }
}

// A resample starts threads only where its work pays for them at what a thread costs: a
// thumbnail drawn into a Browse cell stays on the calling thread where a thread costs 3 ms
// (Wine), a photograph's reduction is split; the bytes are those of one band.
TEST(Resample, AThumbnailStaysOnTheCallingThreadAndAPhotographIsSplit) {
    CpuCountGuard guard;
    const i64 wine = 3000 * 1000;
    struct Case {
        const char *what;
        int sw, sh, tw, th, method;
        bool threads;
    } cases[] = {
        {"thumbnail into a cell, bilinear", 320, 240, 150, 112, ResampleBilinear, false},
        {"thumbnail into a small cell, Lanczos", 320, 240, 80, 60, ResampleLanczos, false},
        {"thumbnail by the nearest pixel", 320, 240, 150, 112, ResampleNearest, false},
        {"photograph halved, Lanczos", 2400, 1800, 1200, 900, ResampleLanczos, true},
        {"thumbnail by whole steps", 320, 240, 80, 60, ResampleAreaAverage, false},
    };
    for (const Case &c : cases) {
        std::vector<u32> src((size_t)c.sw * c.sh);
        for (u32 &p : src) p = NextRandom();
        UtilForceCpuCount(1);
        std::vector<u32> one = Resample(src, c.sw, c.sh, c.tw, c.th, c.method);
        UtilForceCpuCount(8);
        UtilSetSerialWorkLimit(ParallelBandWorkFor(wine));
        i64 before = ParallelThreadsStarted();
        std::vector<u32> banded = Resample(src, c.sw, c.sh, c.tw, c.th, c.method);
        EXPECT_EQ(ParallelThreadsStarted() > before, c.threads) << c.what;
        EXPECT_TRUE(banded == one) << c.what;
        UtilSetSerialWorkLimit(0);
    }
}
