#include "engine/effect_filters_p.h"
#include "engine/blur.h"
#include "engine/random.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "filter_bands.h"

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
        UtilResetCpuCount();
        EXPECT_NE(one, px) << c.name;
        for (i32 cpus : {2, 3, 8, 16}) {
            SplitEveryJob split(cpus);  // small as the image is, every pass is split
            EXPECT_EQ(Filtered(c.fn, px, w, c.params), one) << c.name << " cpus " << cpus;
        }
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

// ---------------------------------------------------------------------------------------
// The plain sequential forms of the filters whose passes are split over the worker pool, each
// a FilterFn, so that they can also be applied through the filter command.

// Lens Blur by its prefix sums, pixel by pixel: each disc row one difference of the row's
// prefix sums (edge pixels repeated outward), added from dy = -r up.
void LensBlurReference(u32 *px, i32 w, i32 h, const void *params) {
    const LensBlurParams *p = (const LensBlurParams *)params;
    i32 r = (i32)(p->radius + 0.5f);
    if (r < 1) return;
    std::vector<u32> src(px, px + (size_t)w * h);
    std::vector<double> prefix((size_t)h * (w + 1) * 5), first((size_t)h * 5), last((size_t)h * 5);
    for (i32 y = 0; y < h; y++) {
        double sum[5] = {};
        for (i32 x = 0; x < w; x++) {
            u32 q = src[(size_t)y * w + x];
            double R = (q >> 16) & 255, G = (q >> 8) & 255, B = q & 255, A = q >> 24;
            double L = (0.299 * R + 0.587 * G + 0.114 * B) / 255.0;
            double L2 = L * L;
            double wt = (double)p->glow * L2 * L2 + 1.0, aw = A * wt / 255.0;
            double v[5] = {R * aw, G * aw, B * aw, aw, wt};
            for (int c = 0; c < 5; c++) {
                sum[c] += v[c];
                prefix[((size_t)y * (w + 1) + x + 1) * 5 + c] = sum[c];
                if (x == 0) first[(size_t)y * 5 + c] = v[c];
                if (x == w - 1) last[(size_t)y * 5 + c] = v[c];
            }
        }
    }
    auto entry = [&](i32 row, i32 j, int c) {
        if (j < 0) return (double)j * first[(size_t)row * 5 + c];
        if (j > w) return prefix[((size_t)row * (w + 1) + w) * 5 + c] + (double)(j - w) * last[(size_t)row * 5 + c];
        return prefix[((size_t)row * (w + 1) + j) * 5 + c];
    };
    auto byte = [](double v) {
        v += 0.5;
        return !(v > 0.0) ? 0u : v >= 255.0 ? 255u : (u32)(i32)v;
    };
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double s[5] = {};
            for (i32 dy = -r; dy <= r; dy++) {
                i32 row = std::min(h - 1, std::max(0, y + dy));
                i32 hw = (i32)std::floor(std::sqrt((double)r * r + r - (double)dy * dy));
                for (int c = 0; c < 5; c++) s[c] += entry(row, x + hw + 1, c) - entry(row, x - hw, c);
            }
            u32 out = 0;
            if (s[4] > 0.0 && s[3] > 1e-9) {
                double alpha = s[3] / s[4];
                out = (alpha > 1.0 ? 255u : byte(alpha * 255.0)) << 24 | byte(s[0] / s[3]) << 16 |
                      byte(s[1] / s[3]) << 8 | byte(s[2] / s[3]);
            }
            px[(size_t)y * w + x] = out;
        }
}

// HDR Tone Map as its definition reads, on one thread: the log luminance and its mean (summed
// in double per row, then the rows in order), the base blurred by three boxes, then every pixel.
void HdrReference(u32 *px, i32 w, i32 h, const void *params) {
    const HdrToneMapParams *p = (const HdrToneMapParams *)params;
    float lin[256];
    for (i32 i = 0; i < 256; i++) lin[i] = (float)std::pow(i / 255.0, (double)2.2f);
    float e = (float)std::pow(2.0, (double)p->exposure);
    std::vector<float> logLum((size_t)w * h);
    double total = 0.0;
    for (i32 y = 0; y < h; y++) {
        double rowSum = 0.0;
        for (i32 x = 0; x < w; x++) {
            u32 q = px[(size_t)y * w + x];
            float l = std::log(0.2126f * (lin[(q >> 16) & 255] * e) + 0.7152f * (lin[(q >> 8) & 255] * e) +
                               0.0722f * (lin[q & 255] * e) + 0.0001f);
            logLum[(size_t)y * w + x] = l;
            rowSum += l;
        }
        total += rowSum;
    }
    float mean = (float)(total / ((double)w * h));
    std::vector<float> base = logLum;
    FloatGaussReference(base, w, h, p->smoothing);
    float exponent = p->gamma < 0.3f ? 1.5151515f : 1.0f / (p->gamma * 2.2f);
    for (size_t i = 0; i < base.size(); i++) {
        u32 q = px[i];
        float c3[3] = {lin[(q >> 16) & 255] * e, lin[(q >> 8) & 255] * e, lin[q & 255] * e};
        float l = logLum[i], bl = base[i];
        float target = std::exp((bl - mean) * p->compression + mean + (l - bl) * p->detail);
        float source = std::max(1e-5f, std::exp(l) - 0.0001f);
        u32 out = q & 0xFF000000u;
        for (int c = 0; c < 3; c++) {
            float ratio = c3[c] / source;
            if (!(ratio > 0.0f)) ratio = 0.0f;
            float s = std::pow(ratio, p->saturation) * target;
            float v = 1.25f * s / (1.0f + 0.25f * s);
            u32 byte = 0;
            if (v > 1.0f)
                byte = 255;
            else if (v > 0.0f) {
                float o = 255.0f * std::pow(v, exponent) + 0.5f;
                byte = o >= 255.0f ? 255u : (u32)(i32)o;
            }
            out |= byte << (16 - 8 * c);
        }
        px[i] = out;
    }
}

void PixelateReference(u32 *px, i32 w, i32 h, const void *params) {
    i32 b = std::min(512, std::max(1, *(const i32 *)params));
    for (i32 by = 0; by < h; by += b)
        for (i32 bx = 0; bx < w; bx += b) {
            i32 y1 = std::min(h, by + b), x1 = std::min(w, bx + b);
            uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
            for (i32 y = by; y < y1; y++)
                for (i32 x = bx; x < x1; x++) {
                    u32 q = px[(size_t)y * w + x], a = q >> 24;
                    sa += a, sr += (uint64_t)a * ((q >> 16) & 255), sg += (uint64_t)a * ((q >> 8) & 255),
                        sb += (uint64_t)a * (q & 255);
                }
            uint64_t n = (uint64_t)(y1 - by) * (x1 - bx);
            u32 color = sa ? (u32)(sa / n) << 24 | (u32)(sr / sa) << 16 | (u32)(sg / sa) << 8 | (u32)(sb / sa) : 0u;
            for (i32 y = by; y < y1; y++)
                for (i32 x = bx; x < x1; x++) px[(size_t)y * w + x] = color;
        }
}

// Emboss and Edge Detect over the luminance with clamped edges; `edge` picks the Sobel form.
void LumaKernelReference(u32 *px, i32 w, i32 h, bool edge) {
    std::vector<i32> lum((size_t)w * h);
    for (size_t i = 0; i < lum.size(); i++)
        lum[i] = (i32)((77 * ((px[i] >> 16) & 255) + 150 * ((px[i] >> 8) & 255) + 29 * (px[i] & 255)) >> 8);
    auto at = [&](i32 x, i32 y) { return lum[(size_t)std::min(h - 1, std::max(0, y)) * w + std::min(w - 1, std::max(0, x))]; };
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            i32 tl = at(x - 1, y - 1), tm = at(x, y - 1), tr = at(x + 1, y - 1), ml = at(x - 1, y), mm = at(x, y),
                mr = at(x + 1, y), bl = at(x - 1, y + 1), bm = at(x, y + 1), br = at(x + 1, y + 1);
            u32 g;
            if (edge) {
                i32 gx = -tl - 2 * ml - bl + tr + 2 * mr + br, gy = -tl - 2 * tm - tr + bl + 2 * bm + br;
                g = (u32)std::min(255, (i32)std::sqrt((float)(gx * gx + gy * gy)));
            } else {
                g = (u32)std::min(255, std::max(0, -2 * tl - tm - ml + mm + mr + bm + 2 * br + 128));
            }
            u32 &q = px[(size_t)y * w + x];
            q = (q & 0xFF000000u) | g * 0x010101u;
        }
}

void EmbossReference(u32 *px, i32 w, i32 h, const void *) { LumaKernelReference(px, w, h, false); }
void EdgeDetectReference(u32 *px, i32 w, i32 h, const void *) { LumaKernelReference(px, w, h, true); }

// Each filter whose passes are split over the worker pool gives the bytes of its plain form
// for every split of the rows (and of the columns, in the base blur of HDR Tone Map), on
// buffers of odd and even sizes with opaque, half-transparent and transparent pixels, on its
// own and through the filter command within a soft selection; Lens Blur with its plain and
// its AVX2 sums.
TEST(EffectFilters, BandedFormsGiveThePlainFormsBytes) {
    LensBlurParams lens3 = {3.0f, 2.5f}, lens9 = {8.6f, 0.0f}, lensBig = {20.0f, 20.0f};
    HdrToneMapParams hdr = {0.0f, 0.55f, 1.5f, 1.0f, 1.0f, 30.0f};
    HdrToneMapParams hdrOdd = {-1.3f, 0.2f, 3.0f, 1.37f, 0.55f, 4.0f};
    HdrToneMapParams hdrDark = {2.5f, 1.0f, 0.5f, 0.5f, 0.29f, 100.0f};
    HdrToneMapParams hdrBright = {1.5f, 0.8f, 2.2f, 1.0f, 2.0f, 12.0f};
    i32 block2 = 2, block7 = 7, block40 = 40;
    struct Case {
        const char *name;
        Filter fn, reference;
        const void *params;
        i32 margin;
        i32 w, h;
    } cases[] = {
        {"LensBlur r3", FilterLensBlur, LensBlurReference, &lens3, 11, 301, 43},
        {"LensBlur r9", FilterLensBlur, LensBlurReference, &lens9, 28, 67, 71},
        {"LensBlur r20 on a narrow buffer", FilterLensBlur, LensBlurReference, &lensBig, 62, 5, 90},
        {"HdrToneMap", FilterHdrToneMap, HdrReference, &hdr, FilterMarginWholeLayer, 97, 61},
        {"HdrToneMap odd settings", FilterHdrToneMap, HdrReference, &hdrOdd, FilterMarginWholeLayer, 40, 131},
        {"HdrToneMap wide radius", FilterHdrToneMap, HdrReference, &hdrDark, FilterMarginWholeLayer, 150, 9},
        {"HdrToneMap gamma 2", FilterHdrToneMap, HdrReference, &hdrBright, FilterMarginWholeLayer, 211, 173},
        {"Pixelate 2", FilterPixelate, PixelateReference, &block2, 0, 63, 45},
        {"Pixelate 7", FilterPixelate, PixelateReference, &block7, 0, 250, 33},
        {"Pixelate 40", FilterPixelate, PixelateReference, &block40, 0, 301, 97},
        {"Emboss", FilterEmboss, EmbossReference, nullptr, 1, 71, 53},
        {"EdgeDetect", FilterEdgeDetect, EdgeDetectReference, nullptr, 1, 38, 77},
        {"EdgeDetect one row", FilterEdgeDetect, EdgeDetectReference, nullptr, 1, 90, 1},
    };
    u32 seed = 1;
    for (const Case &c : cases) {
        std::vector<u32> image = BandTestImage(c.w, c.h, seed++);
        std::vector<u32> want = Filtered(c.reference, image, c.w, c.params);
        ASSERT_NE(want, image) << c.name;
        std::vector<u32> wantApplied = AppliedWithinSoftSelection(image, c.w, c.h, c.reference, c.params, c.margin);
        // Level 0 takes the plain sums of Lens Blur and the powers of HDR Tone Map, level 1 the
        // plain sums and the thresholds, level 2 the AVX2 sums and the thresholds.
        for (i32 level : {0, 1, 2}) {
            FilterLensBlurSetKernelLevel(level);
            FilterHdrToneMapSetByteTable(level > 0 ? 1 : 0);
            for (i32 cpus : kBandCpuCounts) {
                SplitEveryJob split(cpus);
                EXPECT_EQ(Filtered(c.fn, image, c.w, c.params), want) << c.name << " cpus " << cpus << " level " << level;
                EXPECT_EQ(AppliedWithinSoftSelection(image, c.w, c.h, c.fn, c.params, c.margin), wantApplied)
                    << c.name << " cpus " << cpus << " level " << level;
            }
        }
        FilterLensBlurSetKernelLevel(2);
        FilterHdrToneMapSetByteTable(-1);
    }
}

}  // namespace
