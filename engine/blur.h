// Blur primitives: premultiplication, box blurs, the three-box Gaussian (bytes, ARGB, float)
// and the explicit-kernel Gaussian of interleaved float channels. All work in place on
// caller-owned buffers.
#pragma once
#include "util.h"

// Context of the two box-blur bands; buffers are owned by the caller of ParallelFor.
struct BoxBlurJob {
    const u8 *src;
    u8 *dst;
    i32 width, height, channels, radius;
};

void ImgPremultiply(u32 *pixels, uint64_t count);
void ImgUnpremultiply(u32 *pixels, uint64_t count);
void ImgBoxBlurRowsWorker(i32 start, i32 end, void *job);
void ImgBoxBlurColsWorker(i32 start, i32 end, void *job);
void ImgGaussBoxSizes(float sigma, i32 sizes[3]);
void ImgGaussBlurBytes(u8 *buffer, i32 width, i32 height, i32 channels, float radius);
// ImgGaussBlurBytes in no more bands than its work pays for at the measured thread cost.
void ImgGaussBlurBytesByWork(u8 *buffer, i32 width, i32 height, i32 channels, float radius);
void ImgGaussBlurArgb(u32 *pixels, i32 width, i32 height, float radius);
// One row of ImgGaussBlurArgbRows: the row as it was, the same row of ImgGaussBlurArgb's
// result (scratch the callee may change) and where the row's final pixels go (may be the
// original row itself). Called from worker bands, each row once.
typedef void (*GaussRowSink)(const u32 *original, u32 *blurred, u32 *dst, i32 width, void *ctx);
void ImgGaussBlurArgbRows(u32 *pixels, i32 width, i32 height, float radius, GaussRowSink sink, void *ctx);
void ImgGaussBlurFloat(float *plane, i32 width, i32 height, float radius);
// ImgGaussBlurFloat of src into dst (src unchanged) on the worker pool, with the same result.
void ImgGaussBlurFloatTo(const float *src, float *dst, i32 width, i32 height, float radius);
void ImgGaussBlurFloatEntry(float *plane, i32 width, i32 height, float radius);
void ImgGaussBlurFloatPlanes(float *data, i32 width, i32 height, i32 channels, float sigma);
