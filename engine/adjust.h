// Colour adjustments: table-driven point operations and the histogram-driven automatic
// corrections. Every one is a FilterFn that changes red, green and blue and never alpha.
#pragma once
#include "util.h"

struct BrightnessContrastParams {
    i32 brightness;  // -100..100
    i32 contrast;    // -100..100
};

struct GammaParams {
    float gamma;     // 0.30..3.00
    i32 redShift;    // -100..100 each; positive brightens the channel
    i32 greenShift;
    i32 blueShift;
};

// Hue / Saturation / Lightness and Colorize share the record; the dialogs give other ranges.
struct HslParams {
    i32 hue;         // degrees
    i32 saturation;  // percent
    i32 lightness;   // percent
};

void FilterBrightnessContrast(u32 *pixels, i32 width, i32 height, const void *params);
void FilterGamma(u32 *pixels, i32 width, i32 height, const void *params);
void FilterHueSaturation(u32 *pixels, i32 width, i32 height, const void *params);
void FilterColorize(u32 *pixels, i32 width, i32 height, const void *params);
void FilterGrayscale(u32 *pixels, i32 width, i32 height, const void *params);
void FilterSepia(u32 *pixels, i32 width, i32 height, const void *params);
void FilterInvert(u32 *pixels, i32 width, i32 height, const void *params);
void FilterPosterize(u32 *pixels, i32 width, i32 height, const void *params);  // one i32: levels
void FilterThreshold(u32 *pixels, i32 width, i32 height, const void *params);  // one i32
void FilterAutoTone(u32 *pixels, i32 width, i32 height, const void *params);
void FilterAutoContrast(u32 *pixels, i32 width, i32 height, const void *params);
void FilterAutoColor(u32 *pixels, i32 width, i32 height, const void *params);

void ImgApplyLuts(u32 *pixels, i32 width, i32 height, const u8 *red, const u8 *green, const u8 *blue);
void ImgHistogramClip(const uint64_t histogram[256], uint64_t total, double percent, i32 *low, i32 *high);
void ImgBuildStretchLut(u8 table[256], i32 low, i32 high);
