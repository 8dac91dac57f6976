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

// Sides of 1..ImageMaxSide and at most ImageMaxPixels pixels; 64-bit, so that no declared
// size can wrap.
inline bool ImageSizeAllowed(u64 width, u64 height) {
    return width >= 1 && height >= 1 && width <= (u64)ImageMaxSide && height <= (u64)ImageMaxSide &&
           width * height <= ImageMaxPixels;
}
