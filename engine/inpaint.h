// Content-aware fill: rebuilds the masked part of a pixel buffer from the rest of it with a
// coarse-to-fine pyramid, randomised patch search, patch voting and a seam correction.
#pragma once
#include "util.h"

// One level of the pyramid. Every plane is width x height and owned by the level.
struct InpaintLevel {
    i32 width, height;
    u32 *pixels;         // the level's image; hole pixels are rewritten as the fill proceeds
    u8 *hole;            // 1 where the pixel is to be filled
    u8 *nearHole;        // 1 where the 7 x 7 patch around the pixel (clipped) holds a hole pixel
    u8 *validSource;     // 1 where a 7 x 7 patch lies wholly inside the level without hole pixels
    i32 *sources;        // indices y x width + x of all valid source centres, row-major
    i32 sourceCount;
    i32 *match;          // per near-hole pixel, the index of its source centre
    i32 *matchDistance;  // the patch distance of that match
};

bool InpaintFill(u32 *pixels, i32 width, i32 height, const u8 *mask);
i32 InpaintPatchDistance(const InpaintLevel *level, i32 tx, i32 ty, i32 sx, i32 sy, i32 bound);
void InpaintLevelAlloc(InpaintLevel *level, i32 width, i32 height);
void InpaintLevelFree(InpaintLevel *level);
void InpaintPushPull(float *colour, float *weight, i32 width, i32 height);
