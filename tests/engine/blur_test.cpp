#include "engine/blur.h"
#include "engine/blur_p.h"
#include "filter_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

u32 g_seed = 12345;
u32 NextRandom() {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

// Box blur of one direction as defined: every output is the rounded mean of its 2r + 1
// samples at clamped positions (counted directly: the left and right overhangs repeat the
// edge samples), without running sums.
std::vector<u8> NaiveBox(const std::vector<u8> &src, int w, int h, int ch, int r, bool rows) {
    std::vector<u8> out(src.size());
    int len = rows ? w : h;
    long long d = 2LL * r + 1;
    std::vector<long long> prefix(len + 1);
    for (int line = 0; line < (rows ? h : w); line++)
        for (int c = 0; c < ch; c++) {
            auto at = [&](int i) -> size_t {
                int x = rows ? i : line, y = rows ? line : i;
                return ((size_t)y * w + x) * ch + c;
            };
            for (int i = 0; i < len; i++) prefix[i + 1] = prefix[i] + src[at(i)];
            for (int i = 0; i < len; i++) {
                long long lo = i - r, hi = i + r;  // inclusive window
                long long sum = 0;
                if (lo < 0) sum += -lo * src[at(0)];
                if (hi > len - 1) sum += (hi - (len - 1)) * src[at(len - 1)];
                long long a = std::max(lo, 0LL), b = std::min(hi, (long long)len - 1);
                if (a <= b) sum += prefix[b + 1] - prefix[a];
                out[at(i)] = (u8)((sum + r) / d);
            }
        }
    return out;
}

std::vector<u8> NaiveGauss(std::vector<u8> buf, int w, int h, int ch, float radius) {
    if (radius < 0.5f) return buf;
    i32 sizes[3];
    ImgGaussBoxSizes(std::max(0.4f, radius / 2), sizes);
    for (int b : sizes) {
        if (b <= 2) continue;
        buf = NaiveBox(buf, w, h, ch, (b - 1) / 2, true);
        buf = NaiveBox(buf, w, h, ch, (b - 1) / 2, false);
    }
    return buf;
}

struct CpuCountGuard {
    ~CpuCountGuard() {
        UtilResetCpuCount();
        BlurSetKernelLevel(2);
        BlurForceFused(-1);
    }
};

// Photo-like pixels: alpha spread over its whole range (some 0 and 255 too), colours in
// smooth runs with noise.
std::vector<u32> NoisyPixels(int w, int h) {
    std::vector<u32> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32 n = NextRandom();
            u32 a = (u32)std::clamp((x * 7 + y * 5) % 400 - 60 + (int)(n & 15), 0, 255);
            px[(size_t)y * w + x] = a << 24 | (((x * 3) + (n >> 28)) & 255) << 16 | ((y * 2) & 255) << 8 | (n >> 24);
        }
    return px;
}

} // namespace

TEST(Blur, BoxSizesFollowTheThreeBoxFormula) {
    struct Case {
        float sigma;
        i32 a, b, c;
    } cases[] = {
        {0.4f, 1, 1, 1}, {0.5f, 1, 1, 1}, {0.6f, 1, 1, 3},  {1.0f, 1, 1, 3},
        {1.05f, 1, 3, 3}, {1.5f, 3, 3, 3}, {2.0f, 3, 3, 5}, {5.0f, 9, 9, 11},
        {15.0f, 29, 29, 31},
    };
    for (const Case &t : cases) {
        i32 s[3];
        ImgGaussBoxSizes(t.sigma, s);
        EXPECT_EQ(s[0], t.a) << t.sigma;
        EXPECT_EQ(s[1], t.b) << t.sigma;
        EXPECT_EQ(s[2], t.c) << t.sigma;
    }
}

// Values worked out by hand (radius 2: one 3-wide box, 255 -> 85 -> 28) and with an
// independent script (radius 3: three 3-wide boxes). A true Gaussian would put 40 and 18 at
// the centre.
TEST(Blur, BrightPixelGivesBoxCascadeValues) {
    const int n = 11;
    std::vector<u32> px(n * n, 0xFF000000u);
    px[5 * n + 5] = 0xFFFFFFFFu;
    ImgGaussBlurArgb(px.data(), n, n, 2.0f);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            bool inside = std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1;
            EXPECT_EQ(px[y * n + x], inside ? 0xFF1C1C1Cu : 0xFF000000u) << x << "," << y;
        }

    const int expected[7][7] = {
        {0, 1, 2, 2, 2, 1, 0},     {1, 3, 6, 7, 6, 3, 1},     {2, 6, 13, 15, 13, 6, 2},
        {2, 7, 15, 17, 15, 7, 2},  {2, 6, 13, 15, 13, 6, 2},  {1, 3, 6, 7, 6, 3, 1},
        {0, 1, 2, 2, 2, 1, 0},
    };
    std::vector<u8> mask(n * n, 0);
    mask[5 * n + 5] = 255;
    ImgGaussBlurBytes(mask.data(), n, n, 1, 3.0f);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            int dx = x - 2, dy = y - 2;
            int want = (dx >= 0 && dx < 7 && dy >= 0 && dy < 7) ? expected[dy][dx] : 0;
            EXPECT_EQ(mask[y * n + x], want) << x << "," << y;
        }
}

// Running sums, clamped edges and the reciprocal division against the definition, for every
// channel count, thin buffers and boxes wider than the buffer.
TEST(Blur, BytesMatchDirectBoxCascade) {
    struct Case {
        int w, h, ch;
        float radius;
    } cases[] = {
        {37, 23, 1, 3.0f}, {37, 23, 2, 7.5f}, {40, 33, 3, 2.4f}, {45, 35, 4, 12.0f},
        {1, 40, 4, 5.0f},  {40, 1, 1, 5.0f},  {5, 4, 4, 60.0f},  {64, 48, 4, 1.7f},
        // Boxes wider than 255 (32-bit column sums), and just below and above the widest
        // one divided in single precision.
        {300, 200, 4, 600.0f}, {90, 400, 1, 700.0f},
        {3000, 1, 4, 8000.0f}, {2, 9000, 2, 8300.0f}, {9000, 1, 1, 16500.0f},
    };
    for (const Case &t : cases) {
        std::vector<u8> buf((size_t)t.w * t.h * t.ch);
        for (u8 &b : buf) b = (u8)NextRandom();
        std::vector<u8> want = NaiveGauss(buf, t.w, t.h, t.ch, t.radius);
        ImgGaussBlurBytes(buf.data(), t.w, t.h, t.ch, t.radius);
        EXPECT_EQ(buf, want) << t.w << "x" << t.h << " ch " << t.ch << " r " << t.radius;
    }
}

// Three 3-wide boxes down a 1-pixel-wide column: 255 -> 85 -> (28, 57, 85) -> (9, 28, 57, 66);
// the horizontal passes change nothing because the clamped edge repeats the only sample.
// The band workers on their own, source to destination, split into uneven bands by hand.
TEST(Blur, BoxWorkersMatchDirectBoxes) {
    const int w = 53, h = 41;
    for (int ch = 1; ch <= 4; ch++)
        for (int r : {1, 4, 60}) {
            std::vector<u8> src((size_t)w * h * ch), dst(src.size(), 0xAB);
            for (u8 &b : src) b = (u8)NextRandom();
            BoxBlurJob job = {src.data(), dst.data(), w, h, ch, r};
            ImgBoxBlurRowsWorker(0, 17, &job);
            ImgBoxBlurRowsWorker(17, h, &job);
            EXPECT_EQ(dst, NaiveBox(src, w, h, ch, r, true)) << ch << " " << r;
            ImgBoxBlurColsWorker(0, 1, &job);
            ImgBoxBlurColsWorker(1, 30, &job);
            ImgBoxBlurColsWorker(30, w, &job);
            EXPECT_EQ(dst, NaiveBox(src, w, h, ch, r, false)) << ch << " " << r;
        }
}

TEST(Blur, OneWideBufferBlursOnlyDownTheColumn) {
    std::vector<u8> col(15, 0);
    col[7] = 255;
    ImgGaussBlurBytes(col.data(), 1, 15, 1, 3.0f);
    const std::vector<u8> want = {0, 0, 0, 0, 9, 28, 57, 66, 57, 28, 9, 0, 0, 0, 0};
    EXPECT_EQ(col, want);
}

// Every alpha against every colour value, in one long buffer so the vector kernels are the
// ones checked (the scalar tail only sees the last few pixels).
TEST(Blur, PremultiplyRoundTripRules) {
    std::vector<u32> px;
    for (u32 a = 0; a < 256; a++)
        for (u32 c = 0; c < 256; c++) px.push_back((a << 24) | (c << 16) | ((255 - c) << 8) | (c / 2));
    px.push_back(0x7F0000FFu);
    px.push_back(0x01FFFFFFu);
    std::vector<u32> pre = px, un = px;
    ImgPremultiply(pre.data(), pre.size());
    ImgUnpremultiply(un.data(), un.size());
    for (size_t i = 0; i < px.size(); i++) {
        u32 p = px[i], a = p >> 24;
        auto mul = [a](u32 v) { return ((v * a + 128) * 257) >> 16; };
        auto div = [a](u32 v) { return std::min<u32>(255, v * 255 / a); };
        u32 r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        u32 wantPre = a == 255 ? p : (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
        u32 wantUn = a == 0 ? 0 : a == 255 ? p : (a << 24) | (div(r) << 16) | (div(g) << 8) | div(b);
        ASSERT_EQ(pre[i], wantPre) << std::hex << p;
        ASSERT_EQ(un[i], wantUn) << std::hex << p;
    }
}

TEST(Blur, SmallRadiiLeaveOpaqueImagesAndStillClearTransparentColour) {
    std::vector<u32> px(64 * 64);
    for (u32 &p : px) p = 0xFF000000u | (NextRandom() & 0xFFFFFF);
    std::vector<u32> copy = px;
    ImgGaussBlurArgb(px.data(), 64, 64, 1.1f);
    EXPECT_EQ(px, copy);

    u32 t[3] = {0x00FF8040u, 0x80FFFFFFu, 0xFF123456u};
    ImgGaussBlurArgb(t, 3, 1, 0.3f);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x80FFFFFFu);  // 255*128/255 = 128 premultiplied, 128*255/128 back
    EXPECT_EQ(t[2], 0xFF123456u);
}

TEST(Blur, TransparentColourDoesNotBleed) {
    // Opaque red beside transparent green: the blurred colour stays pure red wherever any
    // alpha arrived.
    const int w = 40, h = 8;
    std::vector<u32> px(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[y * w + x] = x < 20 ? 0xFFFF0000u : 0x0000FF00u;
    ImgGaussBlurArgb(px.data(), w, h, 6.0f);
    for (u32 p : px) {
        if (p >> 24) {
            EXPECT_EQ(p & 0x0000FFFFu, 0u);
            EXPECT_GE((p >> 16) & 255, 254u);
        } else {
            EXPECT_EQ(p, 0u);
        }
    }
}

TEST(Blur, OneBandAndSixteenBandsGiveIdenticalResults) {
    CpuCountGuard guard;
    const int w = 301, h = 203;
    std::vector<u32> src(w * h);
    for (u32 &p : src) p = NextRandom();
    std::vector<float> fsrc((size_t)w * h * 3);
    for (float &f : fsrc) f = (float)(NextRandom() & 0xFFFF) / 257.0f;

    std::vector<u32> argb[2];
    std::vector<u8> bytes[2];
    std::vector<float> planes[2];
    for (int pass = 0; pass < 2; pass++) {
        UtilForceCpuCount(pass == 0 ? 1 : 16);
        argb[pass] = src;
        ImgGaussBlurArgb(argb[pass].data(), w, h, 9.0f);
        bytes[pass].assign((const u8 *)src.data(), (const u8 *)src.data() + w * h * 3);
        ImgGaussBlurBytes(bytes[pass].data(), w, h, 3, 4.0f);
        planes[pass] = fsrc;
        ImgGaussBlurFloatPlanes(planes[pass].data(), w, h, 3, 2.5f);
    }
    EXPECT_EQ(argb[0], argb[1]);
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(0, memcmp(planes[0].data(), planes[1].data(), planes[0].size() * sizeof(float)));
    EXPECT_NE(argb[0], src);
}

TEST(Blur, FloatPlaneMatchesBoxCascadeAndKeepsMass) {
    const int w = 30, h = 20;
    std::vector<float> plane(w * h, 0.0f);
    plane[10 * w + 15] = 100.0f;
    ImgGaussBlurFloat(plane.data(), w, h, 3.0f);  // sigma 1.5: three boxes of width 3
    double total = 0;
    for (float f : plane) total += f;
    EXPECT_NEAR(total, 100.0, 1e-3);
    // Separable 1D profile of three 3-wide boxes: (1,3,6,7,6,3,1)/27 in each direction.
    const float p[7] = {1, 3, 6, 7, 6, 3, 1};
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++)
            EXPECT_NEAR(plane[(10 + dy) * w + 15 + dx], 100.0f * p[dy + 3] * p[dx + 3] / 729.0f,
                        1e-4f);
    EXPECT_NEAR(plane[10 * w + 19], 0.0f, 1e-5f);  // running float sums leave tiny residues

    std::vector<float> flat(w * h, 42.5f);
    ImgGaussBlurFloatEntry(flat.data(), w, h, 10.0f);
    for (float f : flat) EXPECT_NEAR(f, 42.5f, 1e-4f);
}

// Interleaved channels against a direct double-precision convolution with the normalised
// kernel exp(-i^2 / 2 sigma^2), i = -R..R, R = ceil(3 sigma), clamped edges.
TEST(Blur, FloatPlanesMatchDirectConvolution) {
    const int w = 37, h = 29, ch = 3;
    const float sigma = 1.7f;
    std::vector<float> data((size_t)w * h * ch);
    for (float &f : data) f = (float)(NextRandom() % 1000) / 4.0f;
    std::vector<double> k;
    const int R = 6;
    double total = 0;
    for (int i = -R; i <= R; i++) total += std::exp(-i * i / (2.0 * sigma * sigma));
    for (int i = -R; i <= R; i++) k.push_back(std::exp(-i * i / (2.0 * sigma * sigma)) / total);
    std::vector<double> mid(data.size()), want(data.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < ch; c++) {
                double a = 0;
                for (int i = -R; i <= R; i++) a += k[i + R] * data[((size_t)y * w + std::clamp(x + i, 0, w - 1)) * ch + c];
                mid[((size_t)y * w + x) * ch + c] = a;
            }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < ch; c++) {
                double a = 0;
                for (int i = -R; i <= R; i++) a += k[i + R] * mid[((size_t)std::clamp(y + i, 0, h - 1) * w + x) * ch + c];
                want[((size_t)y * w + x) * ch + c] = a;
            }
    ImgGaussBlurFloatPlanes(data.data(), w, h, ch, sigma);
    for (size_t i = 0; i < data.size(); i++) ASSERT_NEAR(data[i], want[i], 2e-3) << i;
}

TEST(Blur, FloatPlanesKernelIsCutAt31Taps) {
    const int w = 201, h = 1;
    std::vector<float> row(w * 2, 0.0f);
    row[100 * 2 + 1] = 1.0f;
    ImgGaussBlurFloatPlanes(row.data(), w, h, 2, 20.0f);
    for (int x = 0; x < w; x++) {
        EXPECT_EQ(row[x * 2], 0.0f);
        if (std::abs(x - 100) <= 31)
            EXPECT_GT(row[x * 2 + 1], 0.0f) << x;
        else
            EXPECT_EQ(row[x * 2 + 1], 0.0f) << x;
    }
    // Normalised weights: exp(-i^2/800) over -31..31, so the centre holds 1 / that sum.
    double sum = 0;
    for (int i = -31; i <= 31; i++) sum += std::exp(-i * i / 800.0);
    EXPECT_NEAR(row[100 * 2 + 1], 1.0 / sum, 1e-6);
}

// The fused cascade (all passes of a band of rows at once, in place, with the rows near band
// edges stashed until every band has read them) against the separate passes and the
// definition: every kernel level, one band and sixteen, bands shorter than their reach,
// direct and running row sums, 16- and 32-bit column sums.
TEST(Blur, FusedCascadeMatchesSeparatePassesAtEveryKernelLevel) {
    CpuCountGuard guard;
    struct Case {
        int w, h, ch;
        float radius;
    } cases[] = {
        {301, 203, 4, 4.0f}, {97, 61, 4, 2.0f},  {45, 35, 4, 12.0f}, {7, 40, 4, 9.0f},  {1, 40, 4, 5.0f},
        {40, 1, 4, 5.0f},    {33, 5, 4, 3.0f},   {37, 23, 1, 3.0f},  {37, 23, 2, 7.5f}, {40, 33, 3, 2.4f},
        {64, 48, 4, 1.7f},   {50, 30, 4, 20.0f}, {30, 70, 4, 600.0f}, {41, 29, 4, 6.0f},
    };
    for (const Case &t : cases) {
        std::vector<u32> argb = NoisyPixels(t.w, t.h);
        std::vector<u8> bytes((size_t)t.w * t.h * t.ch);
        for (u8 &b : bytes) b = (u8)NextRandom();
        std::vector<u8> wantBytes = NaiveGauss(bytes, t.w, t.h, t.ch, t.radius);
        BlurForceFused(0);
        BlurSetKernelLevel(0);
        UtilForceCpuCount(1);
        std::vector<u32> wantArgb = argb;
        if (t.ch == 4) ImgGaussBlurArgb(wantArgb.data(), t.w, t.h, t.radius);
        BlurForceFused(1);
        for (int level = 0; level <= 2; level++)
            for (int cpus : {1, 3, 16}) {
                BlurSetKernelLevel(level);
                UtilForceCpuCount(cpus);
                std::vector<u8> b = bytes;
                ImgGaussBlurBytes(b.data(), t.w, t.h, t.ch, t.radius);
                EXPECT_EQ(b, wantBytes) << t.w << "x" << t.h << " ch " << t.ch << " r " << t.radius << " level "
                                        << level << " cpus " << cpus;
                if (t.ch != 4) continue;
                std::vector<u32> a = argb;
                ImgGaussBlurArgb(a.data(), t.w, t.h, t.radius);
                EXPECT_EQ(a, wantArgb) << t.w << "x" << t.h << " r " << t.radius << " level " << level << " cpus "
                                       << cpus;
            }
    }
}

// The row sink sees each row as it was and the blurred row of ImgGaussBlurArgb, whichever
// way the blur runs, and what it writes becomes the row.
TEST(Blur, RowSinkSeesOriginalAndBlurredRows) {
    CpuCountGuard guard;
    struct Seen {
        const std::vector<u32> *source, *blurred;
        int w;
        int bad;
    };
    auto sink = [](const u32 *original, u32 *blurred, u32 *dst, i32 width, void *ctx) {
        Seen *s = (Seen *)ctx;
        // The row index from the blurred copy is not known here; find it from the original's
        // position in the source rows, which are all distinct.
        int y = -1;
        for (size_t i = 0; i + width <= s->source->size(); i += width)
            if (memcmp(original, s->source->data() + i, width * 4) == 0) y = (int)(i / width);
        if (y < 0 || memcmp(blurred, s->blurred->data() + (size_t)y * width, width * 4) != 0) s->bad++;
        for (i32 x = 0; x < width; x++) dst[x] = blurred[x] ^ original[x];
    };
    const int w = 61, h = 90;
    for (float radius : {0.3f, 4.0f, 30.0f})
        for (int fused : {0, 1})
            for (int cpus : {1, 16}) {
                BlurForceFused(fused);
                UtilForceCpuCount(cpus);
                std::vector<u32> src = NoisyPixels(w, h), blurred = src;
                ImgGaussBlurArgb(blurred.data(), w, h, radius);
                Seen seen = {&src, &blurred, w, 0};
                std::vector<u32> px = src;
                ImgGaussBlurArgbRows(px.data(), w, h, radius, sink, &seen);
                EXPECT_EQ(seen.bad, 0) << radius << " " << fused << " " << cpus;
                for (size_t i = 0; i < px.size(); i++) ASSERT_EQ(px[i], blurred[i] ^ src[i]) << i;
            }
}

// Every alpha against every colour value through the baseline and the AVX2 spans of
// premultiplication and its inverse (the rules themselves are checked above at the default
// level).
TEST(Blur, PremultiplyKernelsAgreeAtEveryLevel) {
    CpuCountGuard guard;
    std::vector<u32> px;
    for (u32 a = 0; a < 256; a++)
        for (u32 c = 0; c < 256; c++) px.push_back((a << 24) | (c << 16) | ((255 - c) << 8) | (c / 2));
    px.push_back(0x7F0000FFu);
    std::vector<u32> pre[3], un[3];
    for (int level = 0; level <= 2; level++) {
        BlurSetKernelLevel(level);
        pre[level] = un[level] = px;
        ImgPremultiply(pre[level].data(), px.size());
        ImgUnpremultiply(un[level].data(), px.size());
    }
    for (int level = 0; level < 2; level++) {
        EXPECT_EQ(pre[level], pre[2]) << level;
        EXPECT_EQ(un[level], un[2]) << level;
    }
}

// The float Gaussian into a second plane on the worker pool gives the plain form's values,
// and those of the in-place one on the calling thread, for every split of its row passes and
// column passes, leaving its source alone; a radius with no box wider than 1 copies.
TEST(Blur, FloatPlaneIntoAnotherMatchesThePlainFormForAnySplit) {
    struct Case {
        i32 w, h;
        float radius;
    } cases[] = {{97, 61, 30.0f}, {40, 131, 4.0f}, {150, 9, 100.0f}, {1, 50, 7.0f}, {33, 1, 9.0f}, {20, 20, 1.0f}};
    for (const Case &c : cases) {
        std::vector<float> src((size_t)c.w * c.h);
        u32 s = 99;
        for (float &v : src) {
            s = s * 1664525u + 1013904223u;
            v = (float)(s >> 8) / 16777216.0f * 9.0f - 6.0f;
        }
        std::vector<float> want = src, inPlace = src;
        FloatGaussReference(want, c.w, c.h, c.radius);
        ImgGaussBlurFloat(inPlace.data(), c.w, c.h, c.radius);
        ASSERT_EQ(inPlace, want) << c.w << "x" << c.h;
        for (i32 cpus : kBandCpuCounts) {
            SplitEveryJob split(cpus);
            std::vector<float> copy = src, dst(src.size(), -1.0f);
            ImgGaussBlurFloatTo(copy.data(), dst.data(), c.w, c.h, c.radius);
            EXPECT_EQ(dst, want) << c.w << "x" << c.h << " cpus " << cpus;
            EXPECT_EQ(copy, src);
        }
    }
}
