// The decode memory a reduced-size load for the Browse tab holds, estimated before it decodes:
// the whole image where the decoder must hold it, or the reduced decode that the decoder
// answers where that can serve the size asked for.
#pragma once
#include "engine/util.h"

struct ImageHeaderInfo;

u64 ThumbCostFull(u64 width, u64 height, i32 bitsPerPixel);
bool ThumbCostMayReduce(const ImageHeaderInfo *info);
u64 ThumbCostEstimate(const ImageHeaderInfo *info, u64 targetWidth, u64 targetHeight, u64 closestWidth,
                      u64 closestHeight);
