// Healing: replaces a painted area by source pixels whose colour is corrected to meet the
// surroundings without a seam (Healing Brush with a given offset, Spot Healing with a searched one).
#pragma once
#include "util.h"

void HealRegion(const u32 *image, i32 width, i32 height, const u8 *mask, Rect bounds, bool useOffset, i32 dx,
                i32 dy, i32 opacity, u32 *out);
void HealPushPull(float *rgb, float *weight, i32 width, i32 height);
