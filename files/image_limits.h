// The largest image the program reads, whatever the format: every reader refuses a declared
// size beyond these before it allocates or lets a platform decoder allocate for it.
#pragma once
#include "engine/util.h"

constexpr i32 ImageMaxSide = 30000;
constexpr u64 ImageMaxPixels = 250000000;

// Decode memory a reduced-size load for the Browse tab may cost, in bytes; a file whose
// estimate is larger gets no thumbnail. It is also what all thumbnail and preview loads
// together may hold at once.
constexpr u64 ImageThumbMaxDecodeBytes = 640ull << 20;

// Memory an open must leave free beside its layers, their composite, the render buffers of
// their effects and one flattened copy of the canvas (what saving to a flat format or a batch
// conversion makes next), and a batch's flattening beside its buffers (the interface goes on
// working meanwhile): room for the undo records, view buffers and thumbnails of ordinary work.
// A fixed amount rather than a share of what is free, so that the answer for one file does not
// depend on how much memory the machine happens to have.
constexpr u64 ImageHeadroomBytes = 512ull << 20;

// Sides of 1..ImageMaxSide and at most ImageMaxPixels pixels; 64-bit, so that no declared
// size can wrap.
inline bool ImageSizeAllowed(u64 width, u64 height) {
    return width >= 1 && height >= 1 && width <= (u64)ImageMaxSide && height <= (u64)ImageMaxSide &&
           width * height <= ImageMaxPixels;
}

// Canvas-sized buffers of 4 bytes a pixel that the working planes of one layer-effects render
// of a whole layer hold at their peak: with every effect on, seven byte planes (alpha, shadow,
// both glows, bloom, both stroke rings) and the bevel's two 32-bit height planes, 15 bytes a
// pixel.
constexpr u64 ImageEffectPlaneBuffers = 4;
