#include "engine/inpaint.h"
#include "engine/random.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// A reproducible textured image (independent of the engine's generator).
std::vector<u32> Texture(i32 w, i32 h, u32 seed) {
    std::vector<u32> p((size_t)w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            seed = seed * 1664525u + 1013904223u;
            u32 n = seed >> 26;  // 0..63
            p[(size_t)y * w + x] = Argb(255, (x * 3 + n) & 255, (y * 5 + n) & 255, ((x ^ y) * 7) & 255);
        }
    return p;
}

std::vector<u8> RectMask(i32 w, i32 h, i32 x0, i32 y0, i32 x1, i32 y1, u8 value = 255) {
    std::vector<u8> m((size_t)w * h, 0);
    for (i32 y = y0; y < y1; y++)
        for (i32 x = x0; x < x1; x++) m[(size_t)y * w + x] = value;
    return m;
}

TEST(InpaintFill, FlatColourFillsWithExactlyThatColour) {
    const i32 w = 64, h = 48;
    const u32 colour = Argb(255, 0x33, 0x66, 0xAA);
    std::vector<u32> p((size_t)w * h, colour);
    std::vector<u8> mask = RectMask(w, h, 20, 14, 34, 30, 1);  // any non-zero byte fills
    for (size_t i = 0; i < p.size(); i++)
        if (mask[i]) p[i] = Argb(17, 250, (u32)i & 255, 3);  // garbage under the hole
    ASSERT_TRUE(InpaintFill(p.data(), w, h, mask.data()));
    for (size_t i = 0; i < p.size(); i++) ASSERT_EQ(p[i], colour) << "pixel " << i;
}

// 5 x 3, the middle three columns a hole: no 7 x 7 source fits, so only onion peeling fills it.
// Pass 1 fills columns 1 and 3 from columns 0 and 4, pass 2 column 2 from columns 1 and 3,
// each the rounded average (sum + n / 2) / n of the known 8-neighbours.
TEST(InpaintFill, WithoutSourcesFillsByOnionPeeling) {
    const u32 left[3] = {10, 20, 40}, right[3] = {100, 200, 250};
    std::vector<u32> p(15, Argb(255, 99, 99, 99));
    std::vector<u8> mask(15, 0);
    for (i32 y = 0; y < 3; y++) {
        p[y * 5 + 0] = Argb(255, left[y], 0, 0);
        p[y * 5 + 4] = Argb(255, right[y], 0, 0);
        for (i32 x = 1; x < 4; x++) mask[y * 5 + x] = 200;
    }
    ASSERT_TRUE(InpaintFill(p.data(), 5, 3, mask.data()));
    const u32 expectRed[3][5] = {
        {10, (10 + 20 + 1) / 2, 93, (100 + 200 + 1) / 2, 100},           // 93 = (15+23+150+183+2)/4
        {20, (10 + 20 + 40 + 1) / 3, 104, (100 + 200 + 250 + 1) / 3, 200},  // 104 = (626+3)/6
        {40, (20 + 40 + 1) / 2, 115, (200 + 250 + 1) / 2, 250},           // 115 = (461+2)/4
    };
    for (i32 y = 0; y < 3; y++)
        for (i32 x = 0; x < 5; x++) EXPECT_EQ(p[y * 5 + x], Argb(255, expectRed[y][x], 0, 0)) << x << "," << y;
}

TEST(InpaintFill, RefusesEmptyOrFullMaskAndEmptyBuffer) {
    const i32 w = 20, h = 16;
    const std::vector<u32> original = Texture(w, h, 5);
    const std::vector<u8> clear((size_t)w * h, 0), full((size_t)w * h, 9);
    for (const std::vector<u8> *mask : {&clear, &full}) {
        std::vector<u32> p = original;
        EXPECT_FALSE(InpaintFill(p.data(), w, h, mask->data()));
        EXPECT_EQ(p, original);
    }
    std::vector<u32> p = original;
    EXPECT_FALSE(InpaintFill(p.data(), 0, h, full.data()));
    EXPECT_FALSE(InpaintFill(p.data(), w, 0, full.data()));
    EXPECT_EQ(p, original);
}

// Large enough for several pyramid levels, all three vote modes and the seam correction.
TEST(InpaintFill, DeterministicAndOnlyTheHoleChanges) {
    const i32 w = 120, h = 90;
    const std::vector<u32> original = Texture(w, h, 77);
    const std::vector<u8> mask = RectMask(w, h, 40, 30, 75, 62);
    std::vector<u32> a = original, b = original;
    ASSERT_TRUE(InpaintFill(a.data(), w, h, mask.data()));
    RandomSeed(12345);  // another user of the shared generator in between
    RandomNext();
    ASSERT_TRUE(InpaintFill(b.data(), w, h, mask.data()));
    EXPECT_EQ(a, b);
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (!mask[i])
            ASSERT_EQ(a[i], original[i]) << "pixel " << i;
        else
            changed += a[i] != original[i];
    }
    EXPECT_GT(changed, 0u);
}

// Vertical stripes 4 px black, 4 px white; a 10 x 10 hole must continue them, not smear grey.
TEST(InpaintFill, StripesContinueThroughASmallHole) {
    const i32 w = 80, h = 64;
    auto stripe = [](i32 x) { return (x / 4) % 2 ? 255u : 0u; };
    std::vector<u32> p((size_t)w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) p[(size_t)y * w + x] = Argb(255, stripe(x), stripe(x), stripe(x));
    const std::vector<u8> mask = RectMask(w, h, 35, 27, 45, 37);
    for (size_t i = 0; i < p.size(); i++)
        if (mask[i]) p[i] = Argb(255, 128, 128, 128);
    ASSERT_TRUE(InpaintFill(p.data(), w, h, mask.data()));
    i32 good = 0, total = 0;
    for (i32 y = 27; y < 37; y++)
        for (i32 x = 35; x < 45; x++) {
            i32 v = (i32)((p[(size_t)y * w + x] >> 16) & 255);
            good += abs(v - (i32)stripe(x)) <= 40;
            total++;
        }
    EXPECT_GE(good * 100, total * 95) << good << " of " << total << " pixels follow the stripes";
}

// The only valid sources lie in the middle row of a 7-row strip; a neighbour's match shifted
// down (or right of the last column) would reach outside the buffer. The hole in the corner
// is filled from the pixels that remain.
TEST(InpaintFill, CornerHoleInThinStripUsesOnlyValidSources) {
    const i32 w = 40, h = 7;
    std::vector<u32> p((size_t)w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) p[(size_t)y * w + x] = Argb(255, 100 + x, 50 + y * 10, 30);
    const std::vector<u32> original = p;
    const std::vector<u8> mask = RectMask(w, h, 0, 0, 9, 4);
    ASSERT_TRUE(InpaintFill(p.data(), w, h, mask.data()));
    for (size_t i = 0; i < p.size(); i++) {
        if (!mask[i]) {
            ASSERT_EQ(p[i], original[i]);
            continue;
        }
        // Every filled pixel is made of the strip's colours: red 100..139, green 50..110, blue 30.
        const u32 r = (p[i] >> 16) & 255, g = (p[i] >> 8) & 255, b = p[i] & 255;
        EXPECT_EQ(p[i] >> 24, 255u);
        EXPECT_TRUE(r >= 88 && r <= 151 && g >= 38 && g <= 122 && b >= 18 && b <= 42) << std::hex << p[i];
    }
}

// Brute-force reference: clamped target, source read directly, early stop after whole rows.
i32 ReferenceDistance(const InpaintLevel &lv, i32 tx, i32 ty, i32 sx, i32 sy, i32 bound) {
    i32 sum = 0;
    for (i32 dy = -3; dy <= 3; dy++) {
        for (i32 dx = -3; dx <= 3; dx++) {
            i32 cx = std::min(std::max(tx + dx, 0), lv.width - 1), cy = std::min(std::max(ty + dy, 0), lv.height - 1);
            u32 a = lv.pixels[cy * lv.width + cx], b = lv.pixels[(sy + dy) * lv.width + sx + dx];
            for (int sh = 0; sh < 32; sh += 8) {
                i32 d = (i32)((a >> sh) & 255) - (i32)((b >> sh) & 255);
                sum += d * d;
            }
        }
        if (sum >= bound) return sum;
    }
    return sum;
}

TEST(InpaintPatchDistance, MatchesReferenceInsideAndAtEdgesWithBound) {
    InpaintLevel lv = {};
    InpaintLevelAlloc(&lv, 23, 17);
    std::vector<u32> tex = Texture(23, 17, 3);
    for (size_t i = 0; i < tex.size(); i++) lv.pixels[i] = tex[i] ^ (u32)(i * 0x9E3779B9u);
    const i32 targets[][2] = {{0, 0}, {22, 16}, {1, 9}, {11, 8}, {19, 3}, {5, 15}, {3, 3}, {19, 13}};
    const i32 sources[][2] = {{3, 3}, {19, 13}, {10, 7}, {4, 12}};
    for (auto &t : targets)
        for (auto &s : sources) {
            const i32 full = ReferenceDistance(lv, t[0], t[1], s[0], s[1], INT32_MAX);
            EXPECT_EQ(InpaintPatchDistance(&lv, t[0], t[1], s[0], s[1], INT32_MAX), full);
            for (i32 bound : {1, full / 3, full, full + 1}) {
                const i32 got = InpaintPatchDistance(&lv, t[0], t[1], s[0], s[1], bound);
                EXPECT_EQ(got, ReferenceDistance(lv, t[0], t[1], s[0], s[1], bound));
                EXPECT_EQ(got < bound, full < bound);
            }
        }
    InpaintLevelFree(&lv);
}

TEST(InpaintPushPull, FillsUnknownFromKnownAndKeepsKnown) {
    // One known colour spreads everywhere.
    const i32 w = 9, h = 5;
    std::vector<float> colour((size_t)w * h * 3, -7.0f), weight((size_t)w * h, 0.0f);
    colour[(2 * w + 6) * 3 + 0] = 10;
    colour[(2 * w + 6) * 3 + 1] = -4;
    colour[(2 * w + 6) * 3 + 2] = 0.5f;
    weight[2 * w + 6] = 1;
    InpaintPushPull(colour.data(), weight.data(), w, h);
    for (i32 i = 0; i < w * h; i++) {
        EXPECT_FLOAT_EQ(colour[i * 3 + 0], 10);
        EXPECT_FLOAT_EQ(colour[i * 3 + 1], -4);
        EXPECT_FLOAT_EQ(colour[i * 3 + 2], 0.5f);
    }
    // Two known values at the ends of a row: the known stay, the unknown lie between them.
    std::vector<float> c2(8 * 3, 0.0f), w2(8, 0.0f);
    c2[0] = 0;
    c2[7 * 3] = 80;
    w2[0] = w2[7] = 1;
    InpaintPushPull(c2.data(), w2.data(), 8, 1);
    EXPECT_EQ(c2[0], 0);
    EXPECT_EQ(c2[7 * 3], 80);
    for (i32 x = 1; x < 7; x++) {
        EXPECT_GE(c2[x * 3], 0);
        EXPECT_LE(c2[x * 3], 80);
        EXPECT_LE(c2[(x - 1) * 3], c2[x * 3]);  // rising from left to right
    }
    EXPECT_EQ(w2[3], 0);  // weights of filled pixels stay as they were
}

}  // namespace
