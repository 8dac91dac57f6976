// Resampling of 32-bit ARGB buffers with eight methods, and the halo-limited unsharp mask.
#pragma once
#include "util.h"

enum ResampleMethod : i32 {
    ResampleNearest = 0,
    ResampleBilinear = 1,
    ResampleBicubic = 2,
    ResampleLanczos = 3,
    ResampleBicubicSmoother = 4,
    ResampleBicubicSharper = 5,
    ResampleAreaAverage = 6,
    ResampleAutomatic = 7,
};

// Context of the halo-limited sharpening band.
struct HaloSharpenJob {
    const u32 *input;
    const u32 *blurred;
    u32 *output;
    i32 width, height;
    float amount;
    i32 windowRadius;
};

float ImgKernelTriangle(float x);
float ImgKernelKeysCubic(float x);
float ImgKernelBSpline(float x);
float ImgKernelLanczos3(float x);
float ImgKernelBox(float x);
i32 *ImgBuildResampleWeights(i32 srcLength, i32 dstLength, i32 kernel, float **weights);
u32 *ImgResample(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th, i32 method);
u32 *ImgUnsharpHaloLimited(const u32 *pixels, i32 width, i32 height, float radius, float amount);
void ImgHaloLimitedSharpenWorker(i32 start, i32 end, void *job);
