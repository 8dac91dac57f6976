// The effect filters (blurs, Sharpen, Add Noise, Pixelate, Emboss, Edge Detect) and HDR Tone
// Map, each a FilterFn applied within the selection.
#pragma once
#include "util.h"

struct LensBlurParams {
    float radius;  // pixels, 1..60
    float glow;    // highlight glow, 0..20
};

struct MotionBlurParams {
    float distance;  // pixels, 1..300
    float angle;     // degrees, -180..180; positive points up and to the right
};

struct SharpenParams {
    float radius;   // pixels, 0.3..20
    i32 amount;     // percent, 0..500
    i32 threshold;  // 0..60
};

struct AddNoiseParams {
    i32 amount;          // percent, 1..100
    u8 monochromatic;    // 1: one value added to red, green and blue alike
    i32 gaussian;        // 1 Gaussian, 0 uniform
};

struct HdrToneMapParams {
    float exposure;     // EV, -3..3
    float compression;  // range compression, 0.2..1
    float detail;       // local detail, 0.5..3
    float saturation;   // 0.5..1.5
    float gamma;        // 0.5..2
    float smoothing;    // base-layer blur radius in pixels, 4..100
};

void FilterGaussianBlur(u32 *pixels, i32 width, i32 height, const void *params);  // one f32
void FilterBlur(u32 *pixels, i32 width, i32 height, const void *params);          // one f32
void FilterLensBlur(u32 *pixels, i32 width, i32 height, const void *params);
void FilterMotionBlur(u32 *pixels, i32 width, i32 height, const void *params);
void FilterSharpen(u32 *pixels, i32 width, i32 height, const void *params);
void FilterAddNoise(u32 *pixels, i32 width, i32 height, const void *params);
void FilterPixelate(u32 *pixels, i32 width, i32 height, const void *params);      // one i32
void FilterEmboss(u32 *pixels, i32 width, i32 height, const void *params);
void FilterEdgeDetect(u32 *pixels, i32 width, i32 height, const void *params);
void FilterHdrToneMap(u32 *pixels, i32 width, i32 height, const void *params);

i32 ImgNoiseSample(u32 amplitude, i32 gaussian);
