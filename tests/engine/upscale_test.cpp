#include "engine/upscale.h"

#include "engine/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

u32 g_seed = 99;
u32 NextRandom() {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

std::vector<u32> Upscale(const std::vector<u32> &src, int sw, int sh, int tw, int th, int detail, int kernel,
                         float edge) {
    u32 *p = ImgUpscaleDetailRecovery(src.data(), sw, sh, tw, th, detail, kernel, edge);
    EXPECT_NE(p, nullptr);
    std::vector<u32> v(p, p + (size_t)tw * th);
    XFree(p);
    return v;
}

int Channel(u32 p, int c) { return (int)(p >> (8 * c)) & 255; }

// Forced processor counts; meanwhile every job of known work is split as far as its rows and
// the processors allow, so that small images exercise the bands too.
struct CpuCountGuard {
    CpuCountGuard() { UtilSetSerialWorkLimit(0); }
    ~CpuCountGuard() {
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
    }
};

// A black-white edge along the diagonal y = x (black below it), opaque.
std::vector<u32> Diagonal(int n) {
    std::vector<u32> v(n * n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) v[y * n + x] = y > x ? 0xFF000000u : 0xFFFFFFFFu;
    return v;
}

} // namespace

TEST(Upscale, FlatColourStaysExactlyFlat) {
    for (u32 colour : {0xFF3366CCu, 0x80336699u, 0xFFFFFFFFu}) {
        std::vector<u32> src(13 * 9, colour);
        for (int kernel : {ResampleBicubic, ResampleLanczos}) {
            std::vector<u32> out = Upscale(src, 13, 9, 40, 31, 100, kernel, 2.0f);
            for (u32 p : out) ASSERT_EQ(p, colour) << std::hex << colour << " kernel " << kernel;
        }
    }
}

float Keys(double x) {
    double a = std::fabs(x);
    if (a < 1) return (float)(1.5 * a * a * a - 2.5 * a * a + 1);
    if (a < 2) return (float)(-0.5 * a * a * a + 2.5 * a * a - 4 * a + 2);
    return 0;
}

// Separable enlargement in double precision: pixel centres, taps floor(c - 2)..ceil(c + 2) - 1,
// normalised, clamped edges; no rounding between the passes.
std::vector<double> KeysResample(const std::vector<double> &src, int sw, int sh, int tw, int th) {
    auto weights = [](int s, int t, int i, int *first) {
        double c = (i + 0.5) * s / t;
        *first = (int)std::floor(c - 2);
        std::vector<double> w;
        for (int j = *first; j < (int)std::ceil(c + 2); j++) w.push_back(Keys(j + 0.5 - c));
        double sum = 0;
        for (double v : w) sum += v;
        for (double &v : w) v /= sum;
        return w;
    };
    std::vector<double> mid((size_t)tw * sh), out((size_t)tw * th);
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < tw; x++) {
            int f;
            std::vector<double> w = weights(sw, tw, x, &f);
            double v = 0;
            for (size_t k = 0; k < w.size(); k++) v += w[k] * src[y * sw + std::clamp(f + (int)k, 0, sw - 1)];
            mid[y * tw + x] = v;
        }
    for (int y = 0; y < th; y++) {
        int f;
        std::vector<double> w = weights(sh, th, y, &f);
        for (int x = 0; x < tw; x++) {
            double v = 0;
            for (size_t k = 0; k < w.size(); k++) v += w[k] * mid[std::clamp(f + (int)k, 0, sh - 1) * tw + x];
            out[y * tw + x] = v;
        }
    }
    return out;
}

// Without smoothing and detail the result is the premultiplied float resample, which (unlike
// the 8-bit resampler) keeps ringing between the passes.
TEST(Upscale, WithoutSmoothingOrDetailItIsAFloatResample) {
    const int sw = 17, sh = 11, tw = 45, th = 29;
    std::vector<u32> src(sw * sh);
    for (u32 &p : src) p = 0xFF000000u | (NextRandom() & 0xFFFFFF);
    std::vector<u32> ours = Upscale(src, sw, sh, tw, th, 0, ResampleBicubic, 0.0f);
    for (int c = 0; c < 3; c++) {
        std::vector<double> plane(sw * sh);
        for (int i = 0; i < sw * sh; i++) plane[i] = Channel(src[i], c);
        std::vector<double> ref = KeysResample(plane, sw, sh, tw, th);
        for (int i = 0; i < tw * th; i++) {
            double want = std::clamp(ref[i], 0.0, 255.0);
            ASSERT_NEAR(Channel(ours[i], c), want, 0.5 + 1e-3) << i;
            ASSERT_EQ(ours[i] >> 24, 255u);
        }
    }
}

TEST(Upscale, TransparentAreasStayTransparentBlack) {
    const int w = 24, h = 10;
    std::vector<u32> src(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) src[y * w + x] = x < 12 ? (NextRandom() & 0x00FFFFFF) : 0xFF20A040u;
    std::vector<u32> out = Upscale(src, w, h, 96, 40, 100, ResampleLanczos, 2.0f);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 96; x++) {
            u32 p = out[y * 96 + x];
            if (x < 36) {
                ASSERT_EQ(p, 0u) << x << "," << y;  // 3 source pixels from the opaque half
            }
            if (x >= 60) {
                ASSERT_EQ(p, 0xFF20A040u) << x << "," << y;
            }
        }
}

// Enlarged 4x, the staircase of a diagonal edge is smoothed along the edge (the result
// differs from the plain resample only near the edge) while the two sides keep their pure
// black and white; sharpening stays within 2 levels of the local range, which is 0..255 here.
TEST(Upscale, DiagonalEdgeIsSmoothedButKeepsContrast) {
    const int n = 16, t = 64;
    std::vector<u32> src = Diagonal(n);
    std::vector<u32> plain = Upscale(src, n, n, t, t, 0, ResampleBicubic, 0.0f);
    std::vector<u32> smooth = Upscale(src, n, n, t, t, 0, ResampleBicubic, 1.0f);
    std::vector<u32> sharp = Upscale(src, n, n, t, t, 100, ResampleBicubic, 1.0f);
    int changed = 0;
    for (int y = 0; y < t; y++)
        for (int x = 0; x < t; x++) {
            int i = y * t + x;
            if (smooth[i] != plain[i]) {
                changed++;
                ASSERT_LE(std::abs(x - y), 12) << x << "," << y;
            }
            if (y - x > 12) {
                ASSERT_EQ(smooth[i], 0xFF000000u);
                ASSERT_LE(Channel(sharp[i], 0), 2);
            }
            if (x - y > 12) {
                ASSERT_EQ(smooth[i], 0xFFFFFFFFu);
                ASSERT_GE(Channel(sharp[i], 0), 253);
            }
            ASSERT_EQ(sharp[i] >> 24, 255u);
            ASSERT_EQ(Channel(sharp[i], 0), Channel(sharp[i], 1));
        }
    EXPECT_GT(changed, t);
    EXPECT_NE(sharp, smooth);
}

// Lanczos ringing on the alpha step of a flat colour pushes alpha above 255 next to the edge
// (and below 255 a little further on). Such pixels come out opaque, and the colour, divided
// by the actual alpha, stays the flat colour wherever any alpha arrives.
TEST(Upscale, AlphaRingingKeepsFlatColour) {
    std::vector<u32> src = {0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u,
                            0xFFFF8000u, 0xFFFF8000u, 0xFFFF8000u, 0xFFFF8000u};
    std::vector<u32> out = Upscale(src, 8, 1, 32, 1, 0, ResampleLanczos, 0.0f);
    int opaque = 0;
    for (int x = 0; x < 32; x++) {
        if (out[x] >> 24) {
            EXPECT_EQ(out[x] & 0xFFFFFF, 0xFF8000u) << x;
        }
        opaque += out[x] >> 24 == 255;
    }
    for (int x = 0; x < 4; x++) EXPECT_EQ(out[x], 0u) << x;  // beyond the kernel's reach
    EXPECT_GE(opaque, 10);
}

TEST(Upscale, SizesBelowOneAreRefused) {
    u32 px[1] = {0xFFFFFFFFu};
    EXPECT_EQ(ImgUpscaleDetailRecovery(px, 1, 1, 0, 3, 50, 2, 1.0f), nullptr);
    EXPECT_EQ(ImgUpscaleDetailRecovery(px, 0, 1, 3, 3, 50, 2, 1.0f), nullptr);
}

TEST(Upscale, OneBandAndSixteenBandsGiveIdenticalResults) {
    CpuCountGuard guard;
    std::vector<u32> src(40 * 33);
    for (u32 &p : src) p = NextRandom() | (NextRandom() & 1 ? 0xFF000000u : 0);
    std::vector<u32> a[2];
    for (int pass = 0; pass < 2; pass++) {
        UtilForceCpuCount(pass ? 16 : 1);
        a[pass] = Upscale(src, 40, 33, 130, 101, 80, ResampleLanczos, 1.5f);
    }
    EXPECT_EQ(a[0], a[1]);
}
