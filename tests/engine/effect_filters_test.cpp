#include "engine/effect_filters_p.h"
#include "engine/blur.h"
#include "engine/random.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

typedef void (*Filter)(u32 *pixels, i32 width, i32 height, const void *params);

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }
u32 Rgb(u32 r, u32 g, u32 b) { return Argb(255, r, g, b); }
u32 Grey(u32 v) { return Rgb(v, v, v); }

std::vector<u32> Filtered(Filter fn, std::vector<u32> px, i32 width, const void *params) {
    fn(px.data(), width, (i32)px.size() / width, params);
    return px;
}

// A deterministic busy image with varied alpha (a few fully transparent pixels).
std::vector<u32> Busy(i32 w, i32 h) {
    std::vector<u32> px((size_t)w * h);
    u32 s = 12345;
    for (u32 &p : px) {
        s = s * 1103515245u + 12345u;
        u32 a = (s >> 24) & 255;
        p = Argb(a < 20 ? 0 : a | 0x80, (s >> 16) & 255, (s >> 8) & 255, (s >> 3) & 255);
    }
    return px;
}

TEST(Blur, BoxOfPremultipliedColour) {
    // An opaque red pixel amid transparent ones: alpha spreads (255 -> 85 -> 28 through the
    // two passes of a 3-wide box), the colour stays pure red rather than darkening.
    std::vector<u32> px(25, 0);
    px[12] = Rgb(255, 0, 0);
    float strength = 1.0f;
    std::vector<u32> out = Filtered(FilterBlur, px, 5, &strength);
    EXPECT_EQ(out[12], Argb(28, 255, 0, 0));
    EXPECT_EQ(out[6], Argb(28, 255, 0, 0));  // a diagonal neighbour gets the same share
    EXPECT_EQ(out[0], 0u);
    // Strength below 0.5 rounds to no blur at all.
    float none = 0.4f;
    EXPECT_EQ(Filtered(FilterBlur, px, 5, &none), px);
}

TEST(MotionBlur, WorkedValues) {
    // Distance 1.4 at 0 degrees: two samples 0.7 pixels either side, which round to the two
    // horizontal neighbours (clamped at the ends).
    MotionBlurParams p = {1.4f, 0.0f};
    EXPECT_EQ(Filtered(FilterMotionBlur, {Grey(0), Grey(100), Grey(200)}, 3, &p),
              (std::vector<u32>{Grey(50), Grey(100), Grey(150)}));
    // At 90 degrees the same happens down a column.
    MotionBlurParams up = {1.4f, 90.0f};
    EXPECT_EQ(Filtered(FilterMotionBlur, {Grey(0), Grey(100), Grey(200)}, 1, &up),
              (std::vector<u32>{Grey(50), Grey(100), Grey(150)}));
    // Distance 3: samples at -1.5, 0, 1.5 round half up to -1, 0, +2, so pixel 1 averages
    // pixels 0, 1, 3 ((180 + 1) / 3) and pixel 2 pixels 1, 2, 4 ((270 + 1) / 3).
    MotionBlurParams three = {3.0f, 0.0f};
    std::vector<u32> ramp = Filtered(FilterMotionBlur, {Grey(0), Grey(0), Grey(90), Grey(180), Grey(180)}, 5, &three);
    EXPECT_EQ(ramp[1], Grey(60));
    EXPECT_EQ(ramp[2], Grey(90));
    std::vector<u32> px = Busy(7, 5);
    MotionBlurParams tiny = {0.9f, 30.0f};
    EXPECT_EQ(Filtered(FilterMotionBlur, px, 7, &tiny), px);
}

TEST(LensBlur, AlphaWeightedDiscAverage) {
    // Radius 1 is the full 3 x 3 square (half-widths floor(sqrt(2)) and floor(sqrt(1))); on one
    // row the clamped rows repeat it, so each pixel averages its horizontal neighbours.
    LensBlurParams plain = {1.0f, 0.0f};
    EXPECT_EQ(Filtered(FilterLensBlur, {Grey(0), Grey(90), Grey(180)}, 3, &plain),
              (std::vector<u32>{Grey(30), Grey(90), Grey(150)}));
    // A transparent neighbour lowers alpha (2 of 3 samples opaque: 170) but gives no colour.
    EXPECT_EQ(Filtered(FilterLensBlur, {Rgb(255, 0, 0), Argb(0, 0, 0, 255)}, 2, &plain)[0], Argb(170, 255, 0, 0));
    // A fully transparent area stays transparent black.
    std::vector<u32> clear(12, Argb(0, 50, 60, 70));
    EXPECT_EQ(Filtered(FilterLensBlur, clear, 4, &plain), std::vector<u32>(12, 0u));
    // Glow 4 weights white five times (4 x 1^4 + 1): (255 x 5) / (1 + 1 + 5) = 182.1.
    LensBlurParams glow = {1.0f, 4.0f};
    EXPECT_EQ(Filtered(FilterLensBlur, {Grey(0), Grey(255)}, 2, &glow)[0], Grey(182));
}

TEST(LensBlur, DiscShapeAtRadiusTwo) {
    // Half-widths for r = 2: floor(sqrt(6 - dy^2)) = 1, 2, 2, 2, 1: a 21-pixel disc that
    // leaves out the four corners of the 5 x 5 square.
    std::vector<u32> px(49, Grey(0));
    px[0 * 7 + 1] = Grey(210);  // a corner of the 5 x 5 square around (3, 2): outside the disc
    px[1 * 7 + 2] = Grey(210);  // inside
    LensBlurParams p = {2.0f, 0.0f};
    std::vector<u32> out = Filtered(FilterLensBlur, px, 7, &p);
    EXPECT_EQ(out[2 * 7 + 3], Grey(10));  // 210 / 21
}

// Lens Blur written out directly: for every pixel, every disc pixel (clamped into the
// buffer) weighted by glow x L^4 + 1 and alpha.
std::vector<u32> LensReference(const std::vector<u32> &px, i32 w, i32 h, i32 r, double glow) {
    std::vector<u32> out(px.size());
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double sr = 0, sg = 0, sb = 0, sa = 0, sw = 0;
            for (i32 dy = -r; dy <= r; dy++) {
                i32 hw = (i32)std::floor(std::sqrt((double)r * r + r - dy * dy));
                for (i32 dx = -hw; dx <= hw; dx++) {
                    i32 sx = std::min(w - 1, std::max(0, x + dx)), sy = std::min(h - 1, std::max(0, y + dy));
                    u32 p = px[(size_t)sy * w + sx];
                    double R = (p >> 16) & 255, G = (p >> 8) & 255, B = p & 255, A = p >> 24;
                    double L = (0.299 * R + 0.587 * G + 0.114 * B) / 255.0;
                    double wt = glow * L * L * L * L + 1.0, aw = A * wt / 255.0;
                    sr += R * aw, sg += G * aw, sb += B * aw, sa += aw, sw += wt;
                }
            }
            auto byte = [](double v) { return (u32)std::min(255.0, std::max(0.0, std::floor(v + 0.5))); };
            out[(size_t)y * w + x] = sa > 1e-9 ? byte(sa / sw * 255.0) << 24 | byte(sr / sa) << 16 |
                                                     byte(sg / sa) << 8 | byte(sb / sa)
                                               : 0u;
        }
    return out;
}

TEST(LensBlur, MatchesTheDirectDiscAverage) {
    // Wide enough for several column tiles and tall enough for several row groups per band.
    const i32 w = 300, h = 41;
    std::vector<u32> px = Busy(w, h);
    LensBlurParams p = {3.0f, 2.5f};
    std::vector<u32> out = Filtered(FilterLensBlur, px, w, &p);
    std::vector<u32> ref = LensReference(px, w, h, 3, 2.5);
    for (size_t i = 0; i < px.size(); i++)
        for (int sh = 0; sh < 32; sh += 8)  // prefix differences may round a tie the other way
            ASSERT_NEAR((i32)((out[i] >> sh) & 255), (i32)((ref[i] >> sh) & 255), 1) << i;
}

TEST(Sharpen, ThresholdAmountAndEdges) {
    std::vector<u32> step;
    for (i32 y = 0; y < 8; y++)
        for (i32 x = 0; x < 8; x++) step.push_back(Rgb(x < 4 ? 100 : 150, x < 4 ? 100 : 150, 90));
    SharpenParams p = {1.5f, 100, 0};
    std::vector<u32> out = Filtered(FilterSharpen, step, 8, &p);
    for (i32 y = 0; y < 8; y++) {
        EXPECT_LT((out[y * 8 + 3] >> 16) & 255, 100u);  // the dark side gets darker
        EXPECT_GT((out[y * 8 + 4] >> 16) & 255, 150u);  // the light side lighter
        EXPECT_EQ(out[y * 8 + 0], step[y * 8 + 0]);     // far from the edge nothing moves
    }
    std::vector<u32> busy = Busy(9, 9), sharp = Filtered(FilterSharpen, busy, 9, &p);
    for (size_t i = 0; i < busy.size(); i++) ASSERT_EQ(sharp[i] >> 24, busy[i] >> 24);
    // At radius 1.5 the blur is one 3-wide box: next to the step red and green differ from it
    // by 17, a mean difference of 11.3 <= 30, so threshold 60 leaves everything alone; so
    // does amount 0.
    SharpenParams high = {1.5f, 100, 60}, zero = {1.5f, 0, 0};
    EXPECT_EQ(Filtered(FilterSharpen, step, 8, &high), step);
    EXPECT_EQ(Filtered(FilterSharpen, step, 8, &zero), step);
}

// The unsharp mask written out per pixel from a separately blurred copy, against the filter's
// row-by-row combine in its plain, SSE2 and AVX2 forms: thresholds that leave pixels
// alone, fade them in or sharpen fully, amounts that clamp, widths that leave a tail.
TEST(Sharpen, VectorAndPlainCombineMatchTheDefinition) {
    struct Case {
        i32 w, h;
        SharpenParams p;
    } cases[] = {
        {83, 67, {2.0f, 150, 4}}, {37, 29, {4.0f, 167, 0}}, {61, 40, {1.5f, 500, 60}},
        {5, 90, {20.0f, 80, 17}},  {130, 3, {0.3f, 300, 1}},
    };
    for (const Case &c : cases) {
        std::vector<u32> px = Busy(c.w, c.h), blurred = px;
        ImgGaussBlurArgb(blurred.data(), c.w, c.h, c.p.radius);
        float k = (float)c.p.amount / 100.0f * 0.6f, t = (float)c.p.threshold, halfT = t / 2.0f;
        std::vector<u32> want(px.size());
        for (size_t i = 0; i < px.size(); i++) {
            u32 a = px[i], b = blurred[i];
            float ch[3], cb[3];
            for (int n = 0; n < 3; n++) {
                ch[n] = (float)((a >> (16 - 8 * n)) & 255);
                cb[n] = (float)((b >> (16 - 8 * n)) & 255);
            }
            float d = (std::fabs(ch[0] - cb[0]) + std::fabs(ch[1] - cb[1]) + std::fabs(ch[2] - cb[2])) / 3.0f;
            float strength = k;
            if (t > 0 && d <= halfT) {
                want[i] = a;
                continue;
            }
            if (t > 0 && d < t) strength = k * (d - halfT) / (t - halfT);
            u32 out = a & 0xFF000000u;
            for (int n = 0; n < 3; n++) {
                float v = ch[n] + (ch[n] - cb[n]) * strength;
                out |= (u32)(v < 0 ? 0 : v > 255 ? 255 : (i32)(v + 0.5f)) << (16 - 8 * n);
            }
            want[i] = out;
        }
        for (int level = 0; level <= 2; level++) {
            FilterSharpenSetKernelLevel(level);
            EXPECT_EQ(Filtered(FilterSharpen, px, c.w, &c.p), want) << c.w << "x" << c.h << " level " << level;
        }
    }
    FilterSharpenSetKernelLevel(2);
}

// One xorshift32 step, written out independently of the generator.
u32 Xorshift(u32 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

TEST(AddNoise, ReproducibleFromItsSeed) {
    std::vector<u32> px(200, Grey(128));
    px[3] = Argb(0, 1, 2, 3);
    AddNoiseParams p = {20, 0, 0};  // uniform, amplitude ((20 x 255) / 100 x 6) / 10 = 30
    RandomSeed(1);  // whatever state is left over does not matter
    std::vector<u32> a = Filtered(FilterAddNoise, px, 20, &p);
    EXPECT_EQ(Filtered(FilterAddNoise, px, 20, &p), a);
    EXPECT_EQ(a[3], px[3]);  // transparent pixels are skipped
    // The first pixel's red is 128 + (x mod 61) - 30 with x one step from 0x92D68CA2; green
    // and blue take the next two steps.
    u32 x1 = Xorshift(0x92D68CA2u), x2 = Xorshift(x1), x3 = Xorshift(x2);
    EXPECT_EQ(a[0], Rgb(128 + x1 % 61 - 30, 128 + x2 % 61 - 30, 128 + x3 % 61 - 30));
    bool varied = false;
    for (size_t i = 0; i < px.size(); i++) {
        if (i == 3) continue;
        for (int sh = 0; sh < 24; sh += 8) {
            i32 d = (i32)((a[i] >> sh) & 255) - 128;
            ASSERT_LE(std::abs(d), 30);
            varied |= d != 0;
        }
    }
    EXPECT_TRUE(varied);
}

TEST(AddNoise, MonochromaticAndGaussian) {
    std::vector<u32> px(400, Grey(128));
    AddNoiseParams mono = {100, 1, 1};  // amplitude 153, Gaussian with deviation 76.5
    std::vector<u32> out = Filtered(FilterAddNoise, px, 20, &mono);
    double sum = 0, sumSq = 0;
    i32 unclamped = 0;
    for (u32 p : out) {
        ASSERT_EQ((p >> 16) & 255, p & 255);  // grey stays grey
        ASSERT_EQ((p >> 8) & 255, p & 255);
        i32 v = (i32)(p & 255);
        if (v > 0 && v < 255) {
            double d = v - 128.0;
            sum += d;
            sumSq += d * d;
            unclamped++;
        }
    }
    // Clamping trims the tails a little, so the measured spread is somewhat below 76.5.
    double sd = std::sqrt(sumSq / unclamped - (sum / unclamped) * (sum / unclamped));
    EXPECT_GT(sd, 55.0);
    EXPECT_LT(sd, 85.0);
    // The Gaussian draw takes two generator steps per value.
    RandomSeed(0x92D68CA2u);
    i32 first = ImgNoiseSample(153, 1);
    EXPECT_EQ(gRandomState, Xorshift(Xorshift(0x92D68CA2u)));
    EXPECT_EQ((i32)(out[0] & 255), std::min(255, std::max(0, 128 + first)));
}

TEST(Pixelate, AlphaWeightedBlocks) {
    // Block larger than the buffer: alpha is the plain mean, colour weighted by alpha.
    i32 big = 8;
    EXPECT_EQ(Filtered(FilterPixelate, {Rgb(255, 0, 0), Argb(0, 0, 0, 255)}, 2, &big),
              (std::vector<u32>{Argb(127, 255, 0, 0), Argb(127, 255, 0, 0)}));
    // Blocks of 2 from the top-left corner of a 3 x 3 buffer; the last row and column are
    // blocks of their own.
    std::vector<u32> px = {Grey(0), Grey(40), Grey(7), Grey(80), Grey(120), Grey(9), Grey(1), Grey(3), Grey(5)};
    i32 two = 2;
    EXPECT_EQ(Filtered(FilterPixelate, px, 3, &two),
              (std::vector<u32>{Grey(60), Grey(60), Grey(8), Grey(60), Grey(60), Grey(8), Grey(2), Grey(2), Grey(5)}));
    std::vector<u32> clear(4, Argb(0, 9, 9, 9));
    EXPECT_EQ(Filtered(FilterPixelate, clear, 2, &two), std::vector<u32>(4, 0u));
}

TEST(EmbossAndEdgeDetect, FlatAreasAndSteps) {
    std::vector<u32> flat(12, Argb(77, 90, 90, 90));
    EXPECT_EQ(Filtered(FilterEmboss, flat, 4, nullptr), std::vector<u32>(12, Argb(77, 218, 218, 218)));
    std::vector<u32> bright(4, Grey(200));
    EXPECT_EQ(Filtered(FilterEmboss, bright, 2, nullptr), std::vector<u32>(4, Grey(255)));
    EXPECT_EQ(Filtered(FilterEdgeDetect, flat, 4, nullptr), std::vector<u32>(12, Argb(77, 0, 0, 0)));
    // A vertical step 0 | 10 over three rows. Edge Detect: |gx| = 10 + 20 + 10 next to the step.
    // Emboss at x = 1: the right and bottom-right taps (+1, +2) see 10 each: 30 + 128.
    std::vector<u32> step;
    for (int y = 0; y < 3; y++)
        for (u32 v : {0u, 0u, 10u, 10u}) step.push_back(Grey(v));
    std::vector<u32> edges = Filtered(FilterEdgeDetect, step, 4, nullptr);
    EXPECT_EQ(std::vector<u32>(edges.begin() + 4, edges.begin() + 8),
              (std::vector<u32>{Grey(0), Grey(40), Grey(40), Grey(0)}));
    EXPECT_EQ(Filtered(FilterEmboss, step, 4, nullptr)[5], Grey(158));
}

TEST(HdrToneMap, UniformGreyAndBlack) {
    HdrToneMapParams p = {0.0f, 0.55f, 1.5f, 1.0f, 1.0f, 30.0f};
    std::vector<u32> black(64, Argb(200, 0, 0, 0));
    EXPECT_EQ(Filtered(FilterHdrToneMap, black, 8, &p), black);
    // A uniform image has base = mean = l, so the target luminance is the source's and only
    // the tone curve 1.25 s / (1 + 0.25 s) and the output gamma 1 / 2.2 act.
    std::vector<u32> grey(64, Argb(99, 128, 128, 128));
    std::vector<u32> out = Filtered(FilterHdrToneMap, grey, 8, &p);
    double lin = std::pow(128 / 255.0, 2.2);
    double v = 1.25 * lin / (1 + 0.25 * lin);
    i32 expect = (i32)(255 * std::pow(v, 1 / 2.2) + 0.5);  // 138
    for (u32 q : out) {
        ASSERT_EQ(q >> 24, 99u);
        ASSERT_NEAR((i32)(q & 255), expect, 1);
        ASSERT_EQ((q >> 16) & 255, q & 255);
    }
    // One exposure stop up brightens.
    HdrToneMapParams up = p;
    up.exposure = 1.0f;
    EXPECT_GT(Filtered(FilterHdrToneMap, grey, 8, &up)[0] & 255, out[0] & 255);
}

TEST(ParallelFilters, SameBytesWithOneAndSixteenBands) {
    const i32 w = 83, h = 67;
    std::vector<u32> px = Busy(w, h);
    float gaussRadius = 4.5f, blurStrength = 3.0f;
    LensBlurParams lens = {5.0f, 6.0f};
    MotionBlurParams motion = {17.0f, 33.0f};
    SharpenParams sharpen = {2.0f, 150, 4};
    HdrToneMapParams hdr = {0.5f, 0.4f, 2.0f, 1.2f, 0.8f, 6.0f};
    struct Case {
        const char *name;
        Filter fn;
        const void *params;
    } cases[] = {
        {"GaussianBlur", FilterGaussianBlur, &gaussRadius}, {"Blur", FilterBlur, &blurStrength},
        {"LensBlur", FilterLensBlur, &lens},                {"MotionBlur", FilterMotionBlur, &motion},
        {"Sharpen", FilterSharpen, &sharpen},               {"HdrToneMap", FilterHdrToneMap, &hdr},
    };
    for (const Case &c : cases) {
        UtilForceCpuCount(1);
        std::vector<u32> one = Filtered(c.fn, px, w, c.params);
        UtilForceCpuCount(16);
        std::vector<u32> sixteen = Filtered(c.fn, px, w, c.params);
        UtilResetCpuCount();
        EXPECT_EQ(one, sixteen) << c.name;
        EXPECT_NE(one, px) << c.name;
    }
}

TEST(EffectFilters, TinyBuffersAndHugeRadii) {
    // Every filter accepts a 1 x 1 buffer whatever its radius or block size.
    float big = 100.0f;
    LensBlurParams lens = {60.0f, 20.0f};
    MotionBlurParams motion = {300.0f, -180.0f};
    SharpenParams sharpen = {20.0f, 500, 0};
    AddNoiseParams noise = {1, 0, 1};
    i32 block = 200;
    HdrToneMapParams hdr = {3.0f, 0.2f, 3.0f, 1.5f, 0.5f, 100.0f};
    struct Case {
        Filter fn;
        const void *params;
    } cases[] = {{FilterGaussianBlur, &big}, {FilterBlur, &big},         {FilterLensBlur, &lens},
                 {FilterMotionBlur, &motion}, {FilterSharpen, &sharpen}, {FilterAddNoise, &noise},
                 {FilterPixelate, &block},    {FilterEmboss, nullptr},   {FilterEdgeDetect, nullptr},
                 {FilterHdrToneMap, &hdr}};
    for (const Case &c : cases) {
        std::vector<u32> one = Filtered(c.fn, {Argb(200, 10, 20, 30)}, 1, c.params);
        EXPECT_EQ(one[0] >> 24, 200u);
        std::vector<u32> column = Filtered(c.fn, {Grey(1), Grey(2), Grey(3)}, 1, c.params);
        EXPECT_EQ(column.size(), 3u);
    }
}

}  // namespace
