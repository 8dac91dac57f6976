#include "engine/colordepth.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter_bands.h"

namespace {

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }
u32 Rgb(u32 r, u32 g, u32 b) { return Argb(255, r, g, b); }
u32 Grey(u32 v) { return Rgb(v, v, v); }
i32 Red(u32 p) { return (p >> 16) & 255; }

// Pixels made of `count` copies of each colour, in the order given.
std::vector<u32> Histogram(std::initializer_list<std::pair<u32, i32>> cells) {
    std::vector<u32> px;
    for (auto &c : cells)
        for (i32 i = 0; i < c.second; i++) px.push_back(c.first);
    return px;
}

TEST(BitDepth, LevelsWithoutDither) {
    // 5-6-5 of (100, 100, 100): red and blue truncate(31 x 100 / 255 + 0.5) = 12 -> 12 x 255 / 31
    // = 98; green truncate(63 x 100 / 255 + 0.5) = 25 -> 25 x 255 / 63 = 101.
    std::vector<u32> px = {Argb(77, 100, 100, 100)};
    ImgReduceBitDepth(px.data(), 1, 1, 5, 6, 5, 0);
    EXPECT_EQ(px[0], Argb(77, 98, 101, 98));

    // 5-5-5: level 4 -> 0, level 5 -> 8, 246 stays, 255 stays; 32 distinct levels in all.
    std::vector<u32> ramp;
    for (u32 v = 0; v < 256; v++) ramp.push_back(Argb(v, v, 255 - v, v));
    ImgReduceBitDepth(ramp.data(), 16, 16, 5, 5, 5, 0);
    EXPECT_EQ(Red(ramp[4]), 0);
    EXPECT_EQ(Red(ramp[5]), 8);
    EXPECT_EQ(Red(ramp[246]), 246);
    EXPECT_EQ(Red(ramp[255]), 255);
    std::set<i32> levels;
    for (u32 v = 0; v < 256; v++) {
        levels.insert(Red(ramp[v]));
        EXPECT_EQ(ramp[v] >> 24, v);  // alpha untouched
        EXPECT_EQ(Red(ramp[v]), (ramp[255 - v] >> 8) & 255);  // green follows the same table
    }
    EXPECT_EQ(levels.size(), 32u);
}

TEST(BitDepth, DitherKeepsTheAverageOfAFlatArea) {
    // A flat grey of 100 falls between the 5-bit levels 98 and 106: without dithering every
    // pixel becomes 98, with dithering they mix so the area still averages about 100.
    const i32 w = 64, h = 64;
    std::vector<u32> flat(w * h, Argb(200, 100, 100, 100));
    std::vector<u32> plain = flat;
    ImgReduceBitDepth(plain.data(), w, h, 5, 5, 5, 0);
    ImgReduceBitDepth(flat.data(), w, h, 5, 5, 5, 1);
    double sum = 0;
    std::set<i32> seen;
    for (u32 p : flat) {
        sum += Red(p);
        seen.insert(Red(p));
        ASSERT_EQ(p >> 24, 200u);
    }
    EXPECT_EQ(Red(plain[0]), 98);
    EXPECT_NEAR(sum / (w * h), 100.0, 0.3);
    EXPECT_EQ(seen, (std::set<i32>{98, 106}));
}

TEST(MedianCut, ThreeColoursFromAKnownHistogram) {
    // Black x6, blue (0,0,120) x2, red 200 x1, red 216 x3; cells in index order: black, blue,
    // red 200, red 216. First box: red range 216 scores 648 (blue 2 x 120 = 240), split after
    // black (6 of 12 pixels). Second box [blue, red 200, red 216] splits on red after red 200
    // (2 + 1 = 3 of 6). Palettes: black; (200 / 3, 0, 240 / 3) = (66, 0, 80); (216, 0, 0).
    std::vector<u32> px = Histogram({{Rgb(0, 0, 0), 6}, {Rgb(0, 0, 120), 2}, {Rgb(200, 0, 0), 1}, {Rgb(216, 0, 0), 3}});
    u32 palette[256];
    ASSERT_EQ(ImgQuantizeMedianCut(px.data(), (i32)px.size(), 1, 3, 0, palette), 3);
    EXPECT_EQ(palette[0], Rgb(0, 0, 0));
    EXPECT_EQ(palette[1], Rgb(66, 0, 80));
    EXPECT_EQ(palette[2], Rgb(216, 0, 0));
    EXPECT_EQ(palette[3], 0u);
    // Each cell maps to the nearest entry by 3 dR^2 + 4 dG^2 + 2 dB^2 from its centre.
    EXPECT_EQ(px, Histogram({{Rgb(0, 0, 0), 6}, {Rgb(66, 0, 80), 2}, {Rgb(216, 0, 0), 4}}));
}

TEST(MedianCut, GreyRampPaletteOrder) {
    // 256 greys: 32 cells of 8 pixels whose averages are 8k + 3. The first split halves the
    // ramp; the halves then tie and the earlier (dark) half is split first, its upper part
    // appended as box 2, then the light half, its upper part as box 3. Quarter averages:
    // 31, 95, 159, 223, in box order 31, 159, 95, 223.
    std::vector<u32> px;
    for (u32 v = 0; v < 256; v++) px.push_back(Grey(v));
    u32 palette[256];
    ASSERT_EQ(ImgQuantizeMedianCut(px.data(), 16, 16, 4, 0, palette), 4);
    EXPECT_EQ(palette[0], Grey(31));
    EXPECT_EQ(palette[1], Grey(159));
    EXPECT_EQ(palette[2], Grey(95));
    EXPECT_EQ(palette[3], Grey(223));
    EXPECT_EQ(px[0], Grey(31));
    EXPECT_EQ(px[255], Grey(223));
}

TEST(MedianCut, SmallImagesAndCounts) {
    u32 palette[256];
    // One colour: one entry, and a uniform image stays exactly as it was.
    std::vector<u32> uniform(50, Rgb(123, 45, 67));
    EXPECT_EQ(ImgQuantizeMedianCut(uniform.data(), 10, 5, 16, 1, palette), 1);
    EXPECT_EQ(palette[0], Rgb(123, 45, 67));
    EXPECT_EQ(uniform, std::vector<u32>(50, Rgb(123, 45, 67)));

    // Two colours of a black-and-white image are exactly black and white; a count of 1 acts as 2.
    std::vector<u32> bw;
    for (i32 i = 0; i < 40; i++) bw.push_back(i % 3 ? Grey(0) : Grey(255));
    for (i32 count : {2, 1}) {
        std::vector<u32> px = bw;
        ASSERT_EQ(ImgQuantizeMedianCut(px.data(), 8, 5, count, 1, palette), 2) << count;
        EXPECT_EQ(px, bw) << count;
    }

    // Transparent pixels keep their alpha but count in the histogram and have their colour
    // mapped: the two blues share a cell whose average (10, 9, 249) weighs in the clear one.
    std::vector<u32> clear = Histogram({{Argb(0, 250, 10, 10), 5}, {Argb(255, 10, 10, 250), 5}, {Argb(0, 12, 8, 248), 1}});
    EXPECT_EQ(ImgQuantizeMedianCut(clear.data(), 11, 1, 2, 0, palette), 2);
    EXPECT_EQ(clear[0], Argb(0, 250, 10, 10));
    EXPECT_EQ(clear[5], Argb(255, 10, 9, 249));
    EXPECT_EQ(clear[10], Argb(0, 10, 9, 249));
}

TEST(MedianCut, WholeCellOfMoreThanSixteenMillionWhitePixels) {
    // 4200 x 4020 pixels of 255 sum to more than 2^32 in one cell.
    const i32 w = 4200, h = 4020;
    std::vector<u32> px((size_t)w * h, Grey(255));
    px[0] = Grey(0);
    u32 palette[256];
    EXPECT_EQ(ImgQuantizeMedianCut(px.data(), w, h, 256, 0, palette), 2);
    EXPECT_EQ(palette[1], Grey(255));
    EXPECT_EQ(px.back(), Grey(255));
}

TEST(MedianCut, DitheringMixesNeighbouringColoursOnAGradient) {
    // A horizontal grey ramp reduced to 4 colours: plain mapping shows four flat bands,
    // dithering alternates palette colours so each 16-column strip keeps its average (within
    // the palette's span 31..223, so the two strips at each end are left out).
    const i32 w = 256, h = 32;
    std::vector<u32> ramp;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) ramp.push_back(Grey(x));
    std::vector<u32> plain = ramp, dithered = ramp;
    u32 palette[256];
    ImgQuantizeMedianCut(plain.data(), w, h, 4, 0, palette);
    ImgQuantizeMedianCut(dithered.data(), w, h, 4, 1, palette);
    double worstPlain = 0, worstDithered = 0;
    for (i32 strip = 2; strip < w / 16 - 2; strip++) {
        double want = 0, gotPlain = 0, gotDithered = 0;
        for (i32 y = 0; y < h; y++)
            for (i32 x = strip * 16; x < strip * 16 + 16; x++) {
                want += x;
                gotPlain += Red(plain[y * w + x]);
                gotDithered += Red(dithered[y * w + x]);
            }
        worstPlain = std::max(worstPlain, std::abs(gotPlain - want) / (16 * h));
        worstDithered = std::max(worstDithered, std::abs(gotDithered - want) / (16 * h));
    }
    EXPECT_GT(worstPlain, 20.0);
    EXPECT_LT(worstDithered, 6.0);
    // A row in the middle of the second band holds more than one colour.
    std::set<u32> row(dithered.begin() + 16 * w + 64, dithered.begin() + 16 * w + 128);
    EXPECT_GT(row.size(), 1u);
}

// Floyd-Steinberg as the plain sequence of steps: one row after another, errors accumulated
// in two float rows of (width + 2) x 3 values, the lower one cleared at each row start.
std::vector<u32> ReferenceDither(std::vector<u32> px, i32 w, i32 h, const u32 *palette, i32 count) {
    std::vector<u8> lut(32768);
    for (i32 cell = 0; cell < 32768; cell++) {
        i32 r = (cell >> 10) * 8 + 4, g = ((cell >> 5) & 31) * 8 + 4, b = (cell & 31) * 8 + 4, best = 0;
        i64 bestDist = -1;
        for (i32 i = 0; i < count; i++) {
            i64 dr = r - Red(palette[i]), dg = g - (i32)((palette[i] >> 8) & 255), db = b - (i32)(palette[i] & 255);
            i64 d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (bestDist < 0 || d < bestDist) bestDist = d, best = i;
        }
        lut[cell] = (u8)best;
    }
    std::vector<float> cur((w + 2) * 3, 0.0f), next((w + 2) * 3);
    for (i32 y = 0; y < h; y++) {
        std::fill(next.begin(), next.end(), 0.0f);
        for (i32 x = 0; x < w; x++) {
            u32 &p = px[y * w + x];
            float v[3];
            i32 q[3];
            for (i32 c = 0; c < 3; c++) {
                v[c] = (float)((p >> (16 - 8 * c)) & 255) + cur[(x + 1) * 3 + c];
                i32 t = (i32)(v[c] + 0.5f);
                q[c] = v[c] <= 0 ? 0 : v[c] >= 255 ? 255 : t;
            }
            u32 pal = palette[lut[(q[0] >> 3) << 10 | (q[1] >> 3) << 5 | (q[2] >> 3)]];
            for (i32 c = 0; c < 3; c++) {
                float e = v[c] - (float)((pal >> (16 - 8 * c)) & 255);
                cur[(x + 2) * 3 + c] += e * 7 / 16;
                next[x * 3 + c] += e * 3 / 16;
                next[(x + 1) * 3 + c] += e * 5 / 16;
                next[(x + 2) * 3 + c] += e * 1 / 16;
            }
            p = (p & 0xFF000000u) | (pal & 0xFFFFFFu);
        }
        std::swap(cur, next);
    }
    return px;
}

TEST(MedianCut, DitheringMatchesRowByRowDiffusion) {
    // Sizes around the number of rows dithered together and the two-pixel lag between them.
    const i32 sizes[][2] = {{1, 1}, {1, 7}, {2, 5}, {3, 4}, {5, 9}, {64, 13}, {37, 3}};
    for (auto &size : sizes) {
        i32 w = size[0], h = size[1];
        std::vector<u32> px;
        u32 seed = (u32)(w * 31 + h);
        for (i32 i = 0; i < w * h; i++) {
            seed = seed * 1664525u + 1013904223u;
            px.push_back(seed);
        }
        std::vector<u32> got = px;
        u32 palette[256];
        i32 count = ImgQuantizeMedianCut(got.data(), w, h, 6, 1, palette);
        EXPECT_EQ(got, ReferenceDither(px, w, h, palette, count)) << w << " x " << h;
    }
}

TEST(MedianCut, OneBandAndSixteenBandsAgree) {
    const i32 w = 97, h = 211;
    std::vector<u32> src;
    u32 seed = 11;
    for (i32 i = 0; i < w * h; i++) {
        seed = seed * 1664525u + 1013904223u;
        src.push_back(seed);
    }
    for (u8 dither : {0, 1}) {
        std::vector<u32> results[2];
        u32 palettes[2][256];
        const i32 counts[2] = {1, 16};
        for (i32 i = 0; i < 2; i++) {
            SplitEveryJob split(counts[i]);  // however small the job
            results[i] = src;
            ImgQuantizeMedianCut(results[i].data(), w, h, 200, dither, palettes[i]);
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(memcmp(palettes[0], palettes[1], sizeof palettes[0]), 0);
    }
}

// Without dithering each pixel takes the palette entry nearest to its cell's centre (by
// 3 dR^2 + 4 dG^2 + 2 dB^2, the lower index on a tie), and the bit-depth reduction takes each
// channel's nearest level; both for every split of the histogram, the table and the mapping,
// with the palette the same for every split, on their own and through the filter command
// within a soft selection.
TEST(ColorDepth, PlainMappingsForAnySplit) {
    struct Case {
        i32 w, h;
        ColorDepthParams p;
    } cases[] = {{97, 61, {16, 0, 0}}, {40, 131, {256, 0, 0}}, {150, 9, {2, 0, 0}},
                 {63, 45, {32768, 0, 1}}, {31, 77, {65536, 0, 2}}};
    u32 seed = 5;
    for (const Case &c : cases) {
        std::vector<u32> image = BandTestImage(c.w, c.h, seed++);
        std::vector<u32> want = image;
        u32 palette[256] = {};
        i32 count = 0;
        if (c.p.mode == 0) {
            UtilForceCpuCount(1);
            std::vector<u32> scratch = image;
            count = ImgQuantizeMedianCut(scratch.data(), c.w, c.h, c.p.colorCount, 0, palette);
            UtilResetCpuCount();
            for (u32 &px : want) {
                i32 r = (i32)((px >> 16) & 255) >> 3, g = (i32)((px >> 8) & 255) >> 3, b = (i32)(px & 255) >> 3;
                i32 best = 0, bestDist = 0x7FFFFFFF;
                for (i32 i = 0; i < count; i++) {
                    i32 dr = r * 8 + 4 - (i32)((palette[i] >> 16) & 255), dg = g * 8 + 4 - (i32)((palette[i] >> 8) & 255),
                        db = b * 8 + 4 - (i32)(palette[i] & 255);
                    i32 d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                    if (d < bestDist) bestDist = d, best = i;
                }
                px = (px & 0xFF000000u) | (palette[best] & 0x00FFFFFFu);
            }
        } else {
            i32 levels[3] = {31, c.p.mode == 2 ? 63 : 31, 31};
            for (u32 &px : want) {
                u32 out = px & 0xFF000000u;
                for (int ch = 0; ch < 3; ch++) {
                    i32 shift = 16 - 8 * ch;
                    float v = (float)((px >> shift) & 255);
                    i32 k = (i32)((float)levels[ch] * v / 255.0f + 0.5f);
                    out |= (u32)(k * 255 / levels[ch]) << shift;
                }
                px = out;
            }
        }
        ASSERT_NE(want, image);
        std::vector<u32> wantApplied;
        {
            UtilForceCpuCount(1);
            wantApplied = AppliedWithinSoftSelection(image, c.w, c.h, FilterColorDepth, &c.p, 0);
            UtilResetCpuCount();
        }
        for (i32 cpus : kBandCpuCounts) {
            SplitEveryJob split(cpus);
            std::vector<u32> got = image;
            u32 gotPalette[256];
            if (c.p.mode == 0) {
                EXPECT_EQ(ImgQuantizeMedianCut(got.data(), c.w, c.h, c.p.colorCount, 0, gotPalette), count);
                EXPECT_EQ(memcmp(gotPalette, palette, sizeof palette), 0) << "cpus " << cpus;
            } else {
                FilterColorDepth(got.data(), c.w, c.h, &c.p);
            }
            EXPECT_EQ(got, want) << c.w << "x" << c.h << " cpus " << cpus;
            EXPECT_EQ(AppliedWithinSoftSelection(image, c.w, c.h, FilterColorDepth, &c.p, 0), wantApplied)
                << c.w << "x" << c.h << " cpus " << cpus;
        }
    }
}

TEST(MedianCut, ConcurrentQuantisationsDoNotInterfere) {
    // One image varies in red only, the other in blue only, so every split of each chooses a
    // different channel; run side by side they must match their solo results.
    auto make = [](i32 shift) {
        std::vector<u32> px;
        for (u32 i = 0; i < 200 * 200; i++) px.push_back(0xFF000000u | ((i * 7919u) % 256u) << shift | (i % 7) << 8);
        return px;
    };
    std::vector<u32> reds = make(16), blues = make(0);
    std::vector<u32> soloReds = reds, soloBlues = blues;
    u32 palette[256];
    ImgQuantizeMedianCut(soloReds.data(), 200, 200, 64, 1, palette);
    ImgQuantizeMedianCut(soloBlues.data(), 200, 200, 64, 1, palette);
    for (i32 round = 0; round < 20; round++) {
        std::vector<u32> a = reds, b = blues;
        std::thread t([&] {
            u32 pal[256];
            ImgQuantizeMedianCut(a.data(), 200, 200, 64, 1, pal);
        });
        u32 pal[256];
        ImgQuantizeMedianCut(b.data(), 200, 200, 64, 1, pal);
        t.join();
        ASSERT_EQ(a, soloReds);
        ASSERT_EQ(b, soloBlues);
    }
}

TEST(FilterColorDepthModes, DispatchByModeAndCount) {
    std::vector<u32> src;
    for (u32 i = 0; i < 400; i++) src.push_back(Argb(255 - i % 256, (i * 37) & 255, (i * 91) & 255, (i * 13) & 255));
    struct Case {
        ColorDepthParams params;
        i32 red, green, blue;  // bits the result must match; 0 for a palette case
        size_t maxColours;
    };
    const Case cases[] = {
        {{300, 0, ColorDepthPalette}, 8, 8, 8, 0},  // above 256 in palette mode: unchanged
        {{16777216, 1, ColorDepthPalette}, 8, 8, 8, 0},
        {{65536, 0, ColorDepth565}, 5, 6, 5, 0},
        {{32768, 1, ColorDepth555}, 5, 5, 5, 0},
        {{16, 1, ColorDepthPalette}, 0, 0, 0, 16},
        {{2, 0, ColorDepthPalette}, 0, 0, 0, 2},
    };
    for (const Case &c : cases) {
        std::vector<u32> px = src;
        FilterColorDepth(px.data(), 20, 20, &c.params);
        std::set<u32> colours;
        for (size_t i = 0; i < px.size(); i++) {
            ASSERT_EQ(px[i] >> 24, src[i] >> 24);
            colours.insert(px[i] & 0xFFFFFF);
        }
        if (c.maxColours) {
            EXPECT_LE(colours.size(), c.maxColours) << c.params.colorCount;
            EXPECT_GE(colours.size(), 2u);
            continue;
        }
        if (c.red == 8) {
            EXPECT_EQ(px, src);
            continue;
        }
        // Every channel is one of the evenly spaced levels of its bit depth.
        std::vector<u32> levels = px;
        ImgReduceBitDepth(levels.data(), 20, 20, c.red, c.green, c.blue, 0);
        EXPECT_EQ(levels, px) << c.params.mode;
        EXPECT_NE(px, src);
    }
}

}  // namespace
