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

enum FlareKind : i32 { FlareGlow = 0, FlareGhost = 1, FlareRing = 2, FlareStreak = 3, FlareRays = 4 };

// One drawn element, in buffer pixels.
struct FlareElement {
    i32 kind;
    float cx, cy;
    float r;
    float aspect;     // vertical stretch of ghosts and rings
    float width;      // ring width or streak thickness
    float red, green, blue;
    float intensity;
    i32 count;        // polygon sides of a ghost (0 round) or number of rays
    float angle;      // radians
};

// Band context; the element list is owned by FilterLensFlare and only read by the bands.
struct LensFlareJob {
    const FlareElement *elements;
    i32 count;
    i32 width, height;
    u32 *pixels;
};

void FilterLensFlare(u32 *pixels, i32 width, i32 height, const void *params);
void ImgLensFlareRowsWorker(i32 start, i32 end, void *job);
