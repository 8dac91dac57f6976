// Detail-recovery upscaler: premultiplied float enlargement, edge-directed smoothing along the
// structure tensor, and detail restoration clamped to the local range.
#pragma once
#include "util.h"

u32 *ImgUpscaleDetailRecovery(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, i32 detail, i32 kernel,
                              float edge);
