// Estimates in bytes, from sizes alone: nothing here opens a file or a decoder. The callers
// ask the decoder for its closest size and pass the answer in.
#include "files/thumb_cost.h"

#include "files/image_header.h"
#include "files/image_limits.h"

// What a reduced-size load costs at most when the decoder holds the whole image: 4 bytes per
// pixel (8 for sources of more than 32 bits per pixel, which the decoders keep at their own
// depth), twice over, since a scaler may copy the whole source it reads from as well. Beyond
// the size limits the largest count, so that no product wraps into an affordable one.
u64 ThumbCostFull(u64 width, u64 height, i32 bitsPerPixel) {
    if (!ImageSizeAllowed(width, height)) return ~0ull;
    return width * height * (bitsPerPixel > 32 ? 8 : 4) * 2;
}

// Whether the file's decoder can work on reduced rows: a JPEG that decodes in one pass scales
// each block while it decodes and keeps only a band of rows. Any other JPEG keeps the whole
// image's coefficients, and other formats decode whole, whatever size they answer.
bool ThumbCostMayReduce(const ImageHeaderInfo *info) {
    return info->kind == IMAGE_HEADER_JPEG && info->singleScan && ImageSizeAllowed(info->width, info->height);
}

// closestWidth x closestHeight is what the decoder answered when asked for the target size, 0 x 0
// when it offers no reduced decode. The answer serves when it is no smaller than the target
// and no larger than the image, and smaller than the image in some side. Its cost: the
// reduced decode at 4 bytes a pixel, twice (the buffer it is decoded into and the bitmap made
// from it, which the scaler reads and may copy), the target-sized result, and the decoder's
// own working rows: a band of 16 lines of the full width at up to 4 bytes a sample. Never
// more than the full-size estimate.
u64 ThumbCostEstimate(const ImageHeaderInfo *info, u64 targetWidth, u64 targetHeight, u64 closestWidth,
                      u64 closestHeight) {
    u64 full = ThumbCostFull(info->width, info->height, info->bitsPerPixel);
    if (!ThumbCostMayReduce(info)) return full;
    if (targetWidth < 1 || targetHeight < 1 || closestWidth < targetWidth || closestHeight < targetHeight ||
        closestWidth > info->width || closestHeight > info->height ||
        (closestWidth == info->width && closestHeight == info->height))
        return full;
    u64 reduced = closestWidth * closestHeight * 4 * 2 + targetWidth * targetHeight * 4 + info->width * 16 * 4;
    return reduced < full ? reduced : full;
}
