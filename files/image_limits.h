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

// Memory an open must leave free beside its layers, their composite and one flattened copy of
// the canvas (what saving to a flat format or a batch conversion makes next), and a batch's
// flattening beside its buffers (the interface goes on working meanwhile): room for the undo
// records, effect buffers, view buffers and thumbnails of ordinary work. A fixed amount rather
// than a share of what is free, so that the answer for one file does not depend on how much
// memory the machine happens to have.
constexpr u64 ImageHeadroomBytes = 512ull << 20;

// Which rule a size of width x height pixels meets or breaks: the sides first, then the count.
enum ImageSizeVerdict : i32 {
    ImageSizeFits,
    ImageSizeSideOutOfRange,  // a side of 0 or longer than ImageMaxSide
    ImageSizeTooManyPixels,   // both sides in range, more pixels than allowed
};

// The one size rule of the program: sides of 1..ImageMaxSide and at most maxPixels pixels
// (ImageMaxPixels, or a smaller count where a command has a stricter rule of its own). In
// 64 bits, so that no declared size can wrap; a negative side passed through the conversion
// is out of range like any other.
inline ImageSizeVerdict ImageSizeCheck(u64 width, u64 height, u64 maxPixels = ImageMaxPixels) {
    if (width < 1 || height < 1 || width > (u64)ImageMaxSide || height > (u64)ImageMaxSide)
        return ImageSizeSideOutOfRange;
    return width * height <= maxPixels ? ImageSizeFits : ImageSizeTooManyPixels;
}

// The same rule as a yes or no.
inline bool ImageSizeAllowed(u64 width, u64 height) {
    return ImageSizeCheck(width, height) == ImageSizeFits;
}
