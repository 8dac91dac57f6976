// Detail-recovery upscaler: premultiplied float enlargement, edge-directed smoothing along the
// structure tensor, and detail restoration clamped to the local range.
#pragma once
#include "util.h"

// Float resampling bands. Float images hold 4 floats per pixel, colour premultiplied, 0..255.
struct FloatResampleJob {
    const float *src;
    float *dst;
    i32 srcLength;        // source width (rows pass) or source height (columns pass)
    i32 width;            // target width (rows pass) or image width (columns pass)
    const i32 *entries;   // from ImgBuildResampleWeights
    const float *weights;
};

struct EdgeSmoothJob {
    const float *src;
    float *dst;
    const float *jxx, *jxy, *jyy;
    i32 width, height;
    float sigma;
    i32 tapRadius;
};

struct RangeClampJob {
    float *data;            // sharpened, clamped in place
    const float *reference; // unsharpened
    i32 width, height;
    i32 windowRadius;
    float tolerance;
};

u32 *ImgUpscaleDetailRecovery(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, i32 detail, i32 kernel,
                              float edge);
void ImgResampleFloatRowsWorker(i32 start, i32 end, void *job);
void ImgResampleFloatColsWorker(i32 start, i32 end, void *job);
void ImgEdgeDirectedSmoothWorker(i32 start, i32 end, void *job);
void ImgClampToLocalRangeWorker(i32 start, i32 end, void *job);
