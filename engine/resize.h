// Resize with options: exact pixels, filtered resampling with optional sharpening, and
// upscaling with clean-up, detail recovery, Lanczos sharpening, Scale2x pixel art and grain.
#pragma once
#include "util.h"

// What the Resize / Resample / Upscale dialog chose. Fields that do not belong to the chosen
// mode are 0, except the upscale method and edge, which are always filled.
struct ResizeOptions {
    i32 mode;           // 0 resize (exact pixels), 1 resample, other values upscale
    i32 resampleMethod; // a ResampleMethod, mode 1
    i32 upscaleMethod;  // 0 detail recovery, 1 Lanczos with edge sharpening, 2 pixel art
    i32 detail;         // detail strength 0..100 %, mode 2
    i32 sharpenAfter;   // sharpening after resampling 0..100 %, mode 1
    i32 grain;          // film grain 0..40, mode 2
    i32 edge;           // smoothing of hard edges 0..100, upscalers of mode 2
    u8 cleanUp;         // bilateral clean-up before enlarging, mode 2
};

// Context of the clean-up band.
struct DenoiseJob {
    const u32 *src;
    u32 *dst;
    i32 width, height;
};

u32 *ImgResizeWithOptions(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, const ResizeOptions *options);
u32 *ImgUpscaleLanczosSharpen(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, i32 strength);
void ImgBilateralDenoiseWorker(i32 start, i32 end, void *job);
