#include "engine/filter.h"
#include "engine/lensflare.h"

#include <vector>

#include <gtest/gtest.h>

#include "filter_bands.h"

namespace {

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// On a 202 x 102 buffer with the light at (0.25, 0.25) the light falls on the centre of pixel
// (50, 25), so every element at the light adds its full intensity there (glows 1, streaks 1 at
// dx = 0) and nothing else reaches it: rings are 15 or more widths away, ghosts lie off the pixel.
//   lens 2: red 1.4 + 0.55 + 0.12 = 2.07, green 1.9195, blue 1.6556
//   lens 3: three glows and three streaks: red 2.727, green 3.1025, blue 3.6425
// Each channel becomes e = 1 - exp(-light); over opaque black the pixel is e x 255 + 0.5, over
// opaque grey 128 a screen ((1 - c) e + c), over transparent black alpha = max(e) and colour e / max(e).
struct WorkedPixel {
    i32 lens;
    u32 background;
    u32 expected;
};

TEST(FilterLensFlare, WorkedPixelAtTheLight) {
    const WorkedPixel cases[] = {
        {2, Argb(255, 0, 0, 0), Argb(255, 223, 218, 206)},
        {2, Argb(255, 128, 128, 128), Argb(255, 239, 236, 231)},
        {2, Argb(0, 0, 0, 0), Argb(223, 255, 249, 236)},
        {3, Argb(255, 0, 0, 0), Argb(255, 238, 244, 248)},
        {3, Argb(255, 128, 128, 128), Argb(255, 247, 249, 252)},
        {3, Argb(0, 0, 0, 0), Argb(248, 245, 250, 255)},
    };
    for (const WorkedPixel &c : cases) {
        const i32 w = 202, h = 102;
        std::vector<u32> p((size_t)w * h, c.background);
        LensFlareParams params = {0.25f, 0.25f, c.lens, 1.0f, 1.0f};
        FilterLensFlare(p.data(), w, h, &params);
        EXPECT_EQ(p[25 * w + 50], c.expected) << "lens " << c.lens << std::hex << " background " << c.background
                                              << " got " << p[25 * w + 50];
    }
}

// Over a transparent buffer the flare's alpha is its brightest channel: wherever it shows,
// alpha equals the largest colour channel's share (one colour channel is 255 or nearly).
TEST(FilterLensFlare, TransparentBufferAlphaFollowsBrightestChannel) {
    const i32 w = 160, h = 120;
    for (i32 lens = 0; lens < 4; lens++) {
        std::vector<u32> p((size_t)w * h, 0);
        LensFlareParams params = {0.7f, 0.3f, lens, 1.2f, 0.8f};
        FilterLensFlare(p.data(), w, h, &params);
        i32 lit = 0;
        for (u32 v : p) {
            if (!v) continue;
            lit++;
            const u32 r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            const u32 mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
            ASSERT_GE(mx, 254u) << "lens " << lens << std::hex << " pixel " << v;
        }
        EXPECT_GT(lit, w * h / 2) << "lens " << lens;
        EXPECT_GT(p[(size_t)(0.3f * h) * w + (i32)(0.7f * w)] >> 24, 200u) << "lens " << lens;
    }
}

TEST(FilterLensFlare, OneBandAndSixteenBandsGiveTheSameBytes) {
    const i32 w = 257, h = 181;
    std::vector<u32> base((size_t)w * h);
    for (size_t i = 0; i < base.size(); i++) base[i] = (u32)(i * 2654435761u) | ((i % 3) ? 0xFF000000u : 0);
    for (i32 lens = 0; lens < 5; lens++) {  // 4 acts as the anamorphic lens
        LensFlareParams params = {0.35f, 0.6f, lens, 1.5f, 1.3f};
        std::vector<u32> one = base;
        const FilterFn filter = FilterLensFlare;  // applied through the filter interface
        UtilForceCpuCount(1);
        filter(one.data(), w, h, &params);
        UtilResetCpuCount();
        EXPECT_NE(one, base) << "lens " << lens;
        for (i32 cpus : {2, 3, 8, 16}) {
            SplitEveryJob split(cpus);  // however small the job
            std::vector<u32> many = base;
            filter(many.data(), w, h, &params);
            EXPECT_EQ(one, many) << "lens " << lens << " cpus " << cpus;
        }
    }
}

// The light at the centre puts every ghost on the light; the anamorphic streaks then run
// sideways, so the light spreads much further along the row than along the column.
TEST(FilterLensFlare, AnamorphicStreaksAreHorizontal) {
    const i32 w = 301, h = 301;
    std::vector<u32> p((size_t)w * h, Argb(255, 0, 0, 0));
    LensFlareParams params = {0.5f, 0.5f, 3, 1.0f, 1.0f};
    FilterLensFlare(p.data(), w, h, &params);
    const i32 cx = 150, cy = 150, off = 100;
    const u32 sideways = p[(size_t)cy * w + cx + off] & 255, upwards = p[(size_t)(cy - off) * w + cx] & 255;
    EXPECT_GT(sideways, upwards + 40) << sideways << " vs " << upwards;
}

// Buffers smaller than a glow's reach: visited columns are clamped, nothing is written outside.
TEST(FilterLensFlare, TinyBuffersStayInBounds) {
    const i32 sizes[][2] = {{1, 1}, {1, 40}, {40, 1}, {3, 2}};
    for (auto &s : sizes)
        for (i32 lens = 0; lens < 4; lens++) {
            std::vector<u32> p((size_t)s[0] * s[1] + 2, Argb(255, 10, 10, 10));
            p.back() = p.front() = 0x12345678;  // guards around the buffer
            LensFlareParams params = {0.9f, 0.1f, lens, 2.5f, 2.5f};
            FilterLensFlare(p.data() + 1, s[0], s[1], &params);
            EXPECT_EQ(p.front(), 0x12345678u);
            EXPECT_EQ(p.back(), 0x12345678u);
            EXPECT_NE(p[1], Argb(255, 10, 10, 10));
        }
}

}  // namespace
