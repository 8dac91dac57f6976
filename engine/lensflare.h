// Lens flare: the glow, halo, rays or streaks, ring and ghosts of a bright light, added to a
// pixel buffer with a screen-like blend.
#pragma once
#include "util.h"

// Light position as fractions of the buffer's width and height; brightness and size 1.0 = 100 %.
struct LensFlareParams {
    float x, y;
    i32 lens;  // 0 "50-300mm Zoom", 1 "35mm Prime", 2 "105mm Prime", 3 (and any other) "Movie Prime (anamorphic)"
    float brightness;
    float size;
};

void FilterLensFlare(u32 *pixels, i32 width, i32 height, const void *params);
