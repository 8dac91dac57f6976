// The decode memory a reduced-size load for the Browse tab holds, estimated before it decodes:
// the whole decode where the decoder must hold it, or the reduced decode that the decoder
// answers where that can serve the size asked for.
#pragma once
#include "engine/util.h"
#include "files/walk/image_header.h"

// What a load of a file whose header the reader does not know reserves before its decoder is
// opened; the decoder's own frame is costed once it is.
constexpr u64 ThumbCostUnknownBytes = 64ull << 20;

u64 ThumbCostFull(u64 width, u64 height, i32 bitsPerPixel);
u64 ThumbCostWhole(const ImageHeaderInfo *info);
u64 ThumbCostReserve(const ImageHeaderInfo *info, i32 verdict);
ImageHeaderInfo ThumbCostFrame(const ImageHeaderInfo *header, u64 frameWidth, u64 frameHeight);
bool ThumbCostMayReduce(const ImageHeaderInfo *info);
u64 ThumbCostEstimate(const ImageHeaderInfo *info, u64 targetWidth, u64 targetHeight, u64 closestWidth,
                      u64 closestHeight);
