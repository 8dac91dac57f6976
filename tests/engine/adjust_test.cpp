#include "engine/adjust.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "filter_bands.h"

namespace {

typedef void (*Filter)(u32 *pixels, i32 width, i32 height, const void *params);

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }
u32 Rgb(u32 r, u32 g, u32 b) { return Argb(255, r, g, b); }
u32 Grey(u32 v) { return Rgb(v, v, v); }

// Runs a filter on the pixels as a buffer of the given width (one row by default).
std::vector<u32> Filtered(Filter fn, std::vector<u32> px, const void *params = nullptr, i32 width = 0) {
    i32 w = width ? width : (i32)px.size();
    fn(px.data(), w, (i32)px.size() / w, params);
    return px;
}

// A spread of hues, greys and alphas, so that table, HSV and histogram paths all see varied
// input. Narrow keeps the channels within 30..221 so that the automatic stretches have work.
std::vector<u32> Assorted(bool narrow = false) {
    std::vector<u32> px;
    for (u32 i = 0; i < 600; i++) {
        u32 c[3] = {(i * 53 + 11) & 255, (i * 97 + 5) & 255, (i * 29 + 200) & 255};
        if (narrow)
            for (u32 &v : c) v = 30 + v * 3 / 4;
        px.push_back(Argb((i * 37) & 255, c[0], c[1], c[2]));
    }
    return px;
}

TEST(Adjustments, NeutralSettingsLeaveThePixelsAlone) {
    std::vector<u32> px = Assorted();
    BrightnessContrastParams bc = {0, 0};
    GammaParams gamma = {1.0f, 0, 0, 0};
    HslParams hsl = {0, 0, 0};
    EXPECT_EQ(Filtered(FilterBrightnessContrast, px, &bc), px);
    EXPECT_EQ(Filtered(FilterGamma, px, &gamma), px);
    EXPECT_EQ(Filtered(FilterHueSaturation, px, &hsl), px);
}

TEST(Adjustments, NeverChangeAlphaAndBandsDoNotMatter) {
    BrightnessContrastParams bc = {40, -30};
    GammaParams gamma = {0.5f, 20, -40, 60};
    HslParams hsl = {90, 50, -20};
    HslParams colorize = {200, 60, 30};
    i32 levels = 3, threshold = 100;
    struct Case {
        const char *name;
        Filter fn;
        const void *params;
    } cases[] = {
        {"BrightnessContrast", FilterBrightnessContrast, &bc},
        {"Gamma", FilterGamma, &gamma},
        {"HueSaturation", FilterHueSaturation, &hsl},
        {"Colorize", FilterColorize, &colorize},
        {"Grayscale", FilterGrayscale, nullptr},
        {"Sepia", FilterSepia, nullptr},
        {"Invert", FilterInvert, nullptr},
        {"Posterize", FilterPosterize, &levels},
        {"Threshold", FilterThreshold, &threshold},
        {"AutoTone", FilterAutoTone, nullptr},
        {"AutoContrast", FilterAutoContrast, nullptr},
        {"AutoColor", FilterAutoColor, nullptr},
    };
    std::vector<u32> px = Assorted(true);
    for (const Case &c : cases) {
        std::vector<u32> out = Filtered(c.fn, px, c.params, 30);
        bool changed = false;
        for (size_t i = 0; i < px.size(); i++) {
            ASSERT_EQ(out[i] >> 24, px[i] >> 24) << c.name << " pixel " << i;
            changed |= out[i] != px[i];
        }
        EXPECT_TRUE(changed) << c.name;
        // The row passes and the histogram gathering give the same bytes with one band and
        // with the bands of 2, 3, 8 and 16 processors (600 pixels as 15 x 40, split however
        // small the job), on their own and through the filter command within a soft selection.
        UtilForceCpuCount(1);
        std::vector<u32> one = Filtered(c.fn, px, c.params, 15);
        std::vector<u32> oneApplied = AppliedWithinSoftSelection(px, 15, 40, c.fn, c.params, 0);
        UtilResetCpuCount();
        for (i32 cpus : {2, 3, 8, 16}) {
            SplitEveryJob split(cpus);
            EXPECT_EQ(Filtered(c.fn, px, c.params, 15), one) << c.name << " cpus " << cpus;
            EXPECT_EQ(AppliedWithinSoftSelection(px, 15, 40, c.fn, c.params, 0), oneApplied) << c.name << " cpus " << cpus;
        }
    }
}

TEST(BrightnessContrast, WorkedLevels) {
    // F = (2c + 255) x 259 / ((259 - 2c) x 255); level = (i - 128) F + 128 + 2b, rounded.
    BrightnessContrastParams p = {20, 50};  // F = 2.26773: 100 -> 104.504
    EXPECT_EQ(Filtered(FilterBrightnessContrast, {Grey(100)}, &p)[0], Grey(105));
    // Contrast -100: F = 55 x 259 / (459 x 255) = 0.12171, every level pulled towards 128.
    BrightnessContrastParams flat = {0, -100};
    EXPECT_EQ(Filtered(FilterBrightnessContrast, {Grey(0), Grey(255), Grey(128)}, &flat),
              (std::vector<u32>{Grey(112), Grey(143), Grey(128)}));
    BrightnessContrastParams bright = {100, 0};
    EXPECT_EQ(Filtered(FilterBrightnessContrast, {Grey(10), Grey(60)}, &bright),
              (std::vector<u32>{Grey(210), Grey(255)}));
}

TEST(Gamma, ExponentAndPerChannelShift) {
    // gamma 2: exponent 0.5, 255 x sqrt(64 / 255) = 127.75.
    GammaParams two = {2.0f, 0, 0, 0};
    EXPECT_EQ(Filtered(FilterGamma, {Grey(64), Grey(0), Grey(255)}, &two),
              (std::vector<u32>{Grey(128), Grey(0), Grey(255)}));
    // A red shift of +100 doubles red's gamma only; -100 halves blue's (exponent 2:
    // 255 x (64 / 255)^2 = 16.06).
    GammaParams shifted = {1.0f, 100, 0, -100};
    EXPECT_EQ(Filtered(FilterGamma, {Grey(64)}, &shifted)[0], Rgb(128, 64, 16));
}

TEST(HueSaturation, WorksInHsv) {
    // In HSV, removing saturation keeps the value (the largest channel), not the luminance.
    HslParams desat = {0, -100, 0};
    EXPECT_EQ(Filtered(FilterHueSaturation, {Rgb(200, 100, 50)}, &desat)[0], Grey(200));
    HslParams turn = {120, 0, 0};
    EXPECT_EQ(Filtered(FilterHueSaturation, {Rgb(255, 0, 0), Rgb(0, 0, 255)}, &turn),
              (std::vector<u32>{Rgb(0, 255, 0), Rgb(255, 0, 0)}));
    HslParams back = {-120, 0, 0};
    EXPECT_EQ(Filtered(FilterHueSaturation, {Rgb(255, 0, 0)}, &back)[0], Rgb(0, 0, 255));
    HslParams more = {0, 100, 0};  // saturation doubles and is clamped at 1
    EXPECT_EQ(Filtered(FilterHueSaturation, {Rgb(200, 150, 150)}, &more)[0], Rgb(200, 100, 100));
}

TEST(HueSaturation, LightnessIsExact) {
    // +50: c + truncate((255 - c) x 0.5); -10: truncate(c x 0.9), which must be exactly 180 for
    // 200 (single-precision arithmetic would give 179).
    HslParams up = {0, 0, 50};
    EXPECT_EQ(Filtered(FilterHueSaturation, {Grey(100), Grey(0), Grey(255)}, &up),
              (std::vector<u32>{Grey(177), Grey(127), Grey(255)}));
    HslParams down = {0, 0, -10};
    EXPECT_EQ(Filtered(FilterHueSaturation, {Grey(200), Grey(10)}, &down),
              (std::vector<u32>{Grey(180), Grey(9)}));
    HslParams black = {0, 0, -100}, white = {0, 0, 100};
    EXPECT_EQ(Filtered(FilterHueSaturation, {Rgb(10, 200, 90)}, &black)[0], Grey(0));
    EXPECT_EQ(Filtered(FilterHueSaturation, {Rgb(10, 200, 90)}, &white)[0], Grey(255));
}

TEST(Colorize, FromBlackThroughTintToWhite) {
    HslParams red = {0, 100, 0};  // tint (255, 0, 0)
    // Luminance 64: l = 0.251, t = 0.502, red = truncate(255 x 0.502) = 128.
    EXPECT_EQ(Filtered(FilterColorize, {Grey(64), Grey(0), Grey(255)}, &red),
              (std::vector<u32>{Rgb(128, 0, 0), Grey(0), Grey(255)}));
    // (200, 100, 50) has luminance 124 whatever its hue.
    EXPECT_EQ(Filtered(FilterColorize, {Rgb(200, 100, 50)}, &red)[0], Filtered(FilterColorize, {Grey(124)}, &red)[0]);
    HslParams lighter = {200, 60, 100}, darker = {200, 60, -100};
    EXPECT_EQ(Filtered(FilterColorize, {Grey(128), Rgb(0, 200, 255)}, &lighter),
              (std::vector<u32>{Grey(255), Grey(255)}));
    EXPECT_NE(Filtered(FilterColorize, {Grey(127)}, &lighter)[0], Grey(255));
    EXPECT_EQ(Filtered(FilterColorize, {Grey(127), Grey(0)}, &darker), (std::vector<u32>{Grey(0), Grey(0)}));
    EXPECT_NE(Filtered(FilterColorize, {Grey(128)}, &darker)[0], Grey(0));
}

TEST(PointFilters, GrayscaleSepiaInvert) {
    // Luminance (77 R + 150 G + 29 B) >> 8: (200, 100, 50) gives 31850 >> 8 = 124.
    EXPECT_EQ(Filtered(FilterGrayscale, {Argb(77, 200, 100, 50)})[0], Argb(77, 124, 124, 124));
    EXPECT_EQ(Filtered(FilterSepia, {Grey(255), Grey(0)}), (std::vector<u32>{Rgb(255, 255, 238), Grey(0)}));
    // (100, 50, 20): (39300 + 38450 + 3780) / 1000 = 81, (34900 + 34300 + 3360) / 1000 = 72,
    // (27200 + 26700 + 2620) / 1000 = 56.
    EXPECT_EQ(Filtered(FilterSepia, {Rgb(100, 50, 20)})[0], Rgb(81, 72, 56));
    EXPECT_EQ(Filtered(FilterInvert, {Argb(0x80, 0x12, 0x34, 0x56)})[0], Argb(0x80, 0xED, 0xCB, 0xA9));
    std::vector<u32> px = Assorted();
    EXPECT_EQ(Filtered(FilterInvert, Filtered(FilterInvert, px)), px);
}

TEST(Posterize, EvenlySpacedLevels) {
    i32 four = 4;
    EXPECT_EQ(Filtered(FilterPosterize, {Grey(42), Grey(43), Grey(128), Grey(213)}, &four),
              (std::vector<u32>{Grey(0), Grey(85), Grey(170), Grey(255)}));
    i32 two = 2;
    EXPECT_EQ(Filtered(FilterPosterize, {Grey(127), Grey(128), Rgb(0, 127, 255)}, &two),
              (std::vector<u32>{Grey(0), Grey(255), Rgb(0, 0, 255)}));
    // Counts are clamped to 2..64.
    i32 one = 1, many = 1000, sixtyFour = 64;
    std::vector<u32> ramp;
    for (u32 v = 0; v < 256; v++) ramp.push_back(Grey(v));
    EXPECT_EQ(Filtered(FilterPosterize, ramp, &one), Filtered(FilterPosterize, ramp, &two));
    EXPECT_EQ(Filtered(FilterPosterize, ramp, &many), Filtered(FilterPosterize, ramp, &sixtyFour));
}

TEST(Threshold, LuminanceAtOrAboveIsWhite) {
    // Grey 100 has luminance exactly 100.
    i32 t100 = 100, t101 = 101, t0 = 0;
    EXPECT_EQ(Filtered(FilterThreshold, {Argb(9, 100, 100, 100)}, &t100)[0], Argb(9, 255, 255, 255));
    EXPECT_EQ(Filtered(FilterThreshold, {Argb(9, 100, 100, 100)}, &t101)[0], Argb(9, 0, 0, 0));
    EXPECT_EQ(Filtered(FilterThreshold, {Grey(0), Rgb(0, 0, 1)}, &t0), (std::vector<u32>{Grey(255), Grey(255)}));
}

TEST(HistogramClip, FirstLevelBeyondTheClipCount) {
    uint64_t h[256] = {};
    h[3] = 5;
    h[7] = 990;
    h[250] = 5;
    i32 lo, hi;
    // Clip count 5 of 1000 at 0.5 %: five counts at a level do not exceed it.
    ImgHistogramClip(h, 1000, 0.5, &lo, &hi);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 7);
    h[3] = 6;
    h[250] = 6;
    ImgHistogramClip(h, 1002, 0.5, &lo, &hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 250);
    uint64_t empty[256] = {};
    ImgHistogramClip(empty, 0, 0.5, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
}

TEST(StretchLut, LinearWithHalfUpRounding) {
    u8 t[256];
    ImgBuildStretchLut(t, 50, 100);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[50], 0);
    EXPECT_EQ(t[75], 128);  // 25 x 255 / 50 = 127.5
    EXPECT_EQ(t[100], 255);
    EXPECT_EQ(t[200], 255);
    for (i32 lowHigh : {0, 1}) {  // a range under two levels wide is the identity
        ImgBuildStretchLut(t, 80, 80 + lowHigh);
        for (i32 i = 0; i < 256; i++) ASSERT_EQ(t[i], i);
    }
}

TEST(AutoAdjustments, FullyTransparentBufferIsLeftAlone) {
    std::vector<u32> px = {Argb(0, 10, 20, 30), Argb(0, 200, 100, 50), Argb(0, 90, 90, 90)};
    for (Filter fn : {FilterAutoTone, FilterAutoContrast, FilterAutoColor}) EXPECT_EQ(Filtered(fn, px), px);
}

TEST(AutoAdjustments, StretchToTheFullRange) {
    // Auto Contrast: one stretch of 50..200 for all channels; (125, 50, 200) keeps its hue order.
    std::vector<u32> px(300, Grey(50));
    px.insert(px.end(), 300, Grey(200));
    px.push_back(Rgb(125, 50, 200));
    px.push_back(Argb(0, 20, 20, 20));  // transparent: not counted, but mapped
    std::vector<u32> out = Filtered(FilterAutoContrast, px);
    EXPECT_EQ(out[0], Grey(0));
    EXPECT_EQ(out[300], Grey(255));
    EXPECT_EQ(out[600], Rgb(128, 0, 255));
    EXPECT_EQ(out[601], Argb(0, 0, 0, 0));
    // Already spanning 0..255: nothing changes.
    std::vector<u32> full = {Grey(0), Grey(255), Rgb(30, 60, 90)};
    EXPECT_EQ(Filtered(FilterAutoContrast, full), full);

    // Auto Tone stretches each channel by itself, which removes a cast.
    std::vector<u32> cast(200, Rgb(20, 0, 40));
    cast.insert(cast.end(), 200, Rgb(120, 255, 240));
    std::vector<u32> toned = Filtered(FilterAutoTone, cast);
    EXPECT_EQ(toned[0], Grey(0));
    EXPECT_EQ(toned[399], Grey(255));
}

TEST(AutoColor, ShadowAndHighlightColoursBecomeBlackAndWhite) {
    // Luminances 18 and 231; with no mid-tones only the per-channel stretch applies.
    std::vector<u32> px(100, Rgb(10, 20, 30));
    px.insert(px.end(), 100, Rgb(240, 230, 220));
    px.push_back(Rgb(125, 125, 125));
    std::vector<u32> out = Filtered(FilterAutoColor, px);
    EXPECT_EQ(out[0], Grey(0));
    EXPECT_EQ(out[100], Grey(255));
    // Each channel stretched on its own: red (125 - 10) x 255 / 230 = 127.5, green
    // 105 x 255 / 210 = 127.5, blue 95 x 255 / 190 = 127.5.
    EXPECT_EQ(out[200], Grey(128));
}

TEST(AutoColor, MidtoneGammaCarriesTheNeutralMeanTo128) {
    // Black and white pixels make the stretch the identity; the 100 mid-tones (150, 128, 128)
    // have red mean 150 / 255, so red's gamma ln(128/255) / ln(150/255) takes 150 to 128.
    std::vector<u32> px(100, Grey(0));
    px.insert(px.end(), 100, Grey(255));
    px.insert(px.end(), 100, Rgb(150, 128, 128));
    std::vector<u32> out = Filtered(FilterAutoColor, px);
    EXPECT_EQ(out[0], Grey(0));
    EXPECT_EQ(out[100], Grey(255));
    EXPECT_EQ(out[200], Grey(128));
    // With 16 mid-tones or fewer no gamma is applied.
    std::vector<u32> few(100, Grey(0));
    few.insert(few.end(), 100, Grey(255));
    few.insert(few.end(), 16, Rgb(150, 128, 128));
    EXPECT_EQ(Filtered(FilterAutoColor, few)[200], Rgb(150, 128, 128));
}

}  // namespace
