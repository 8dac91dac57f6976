// Spiral: a two-colour Archimedean spiral painted over the selection's bounding box.
#pragma once
#include "util.h"

struct SpiralParams {
    u32 color1;             // 0x00RRGGBB; the alpha byte is ignored, the colour is used opaque
    u32 color2;             // 0x00RRGGBB
    float thickness;        // band thickness in pixels; below 1 counts as 1
    float radius;           // percent of the box's half-size
    float softness;         // edge softness in pixels; below 1 counts as 1
    i32 counterClockwise;   // non-zero turns the spiral the other way
};

void FilterSpiral(u32 *pixels, i32 width, i32 height, const void *params);
// Test seam: true sends every pixel through the exact formula, without the quick arc tangent.
void FilterSpiralSetExactOnly(bool on);
