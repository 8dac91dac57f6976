// Estimates in bytes, from sizes and header facts alone: nothing here opens a file or a
// decoder. The callers ask the decoder for its closest size and pass the answer in.
#include "files/codec/thumb_cost_rules.h"

#include "files/walk/decode_gate.h"
#include "files/walk/image_limits.h"

// What a reduced-size load costs at most when the decoder holds the whole image: 4 bytes per
// pixel (8 for sources of more than 32 bits per pixel, which the decoders keep at their own
// depth), twice over, since a scaler may copy the whole source it reads from as well. Beyond
// the size limits the largest count, so that no product wraps into an affordable one.
u64 ThumbCostFull(u64 width, u64 height, i32 bitsPerPixel) {
    if (!ImageSizeAllowed(width, height)) return ~0ull;
    return width * height * (bitsPerPixel > 32 ? 8 : 4) * 2;
}

// What the platform's decoders hold beside the image itself while they decode the file whole
// (other frames, tiles, strips, inflated chunks, scans): the header's bound less the image at
// 4 bytes a pixel. Called only for headers within the limits, where neither term wraps.
static u64 BesideTheImage(const ImageHeaderInfo *info) {
    u64 image = info->width * info->height * 4;
    return info->decodeBytes > image ? info->decodeBytes - image : 0;
}

// Whether the gate lets a decoder at what the header or frame describes.
static bool Allowed(const ImageHeaderInfo *info) { return DecodeGateCheck(info, true) == DecodeAllowed; }

// A whole decode of the file: the image as ThumbCostFull counts it, and everything the
// decoders hold beside it, however small the size the header declares. The largest count for
// a file no decoder may be let at.
u64 ThumbCostWhole(const ImageHeaderInfo *info) {
    if (!Allowed(info)) return ~0ull;
    return ThumbCostFull(info->width, info->height, info->bitsPerPixel) + BesideTheImage(info);
}

// What a reduced-size load reserves before any decoder is asked, for a file the gate let
// through (`verdict`, for the walk that gave `info`): a file of no format the walk knows
// reserves ThumbCostUnknownBytes (its decoder's frame is costed once it is open); any other,
// its whole decode (ThumbCostWhole), which may still be more than a thumbnail can afford: the
// caller decides, after asking a JPEG's decoder for its reduced decode.
u64 ThumbCostReserve(const ImageHeaderInfo *info, i32 verdict) {
    return verdict == DecodeUnknown ? ThumbCostUnknownBytes : ThumbCostWhole(info);
}

// The facts that cost a decoder's frame of frameWidth x frameHeight, given the file's header
// (null when not known). The header holds only while the frame has the size it declared;
// otherwise the frame is an image of its own size at the header's depth (32 bits a pixel
// without one), beside which the decoders hold whatever the header counted beside its image.
ImageHeaderInfo ThumbCostFrame(const ImageHeaderInfo *header, u64 frameWidth, u64 frameHeight) {
    if (header && header->width == frameWidth && header->height == frameHeight) return *header;
    ImageHeaderInfo frame = {};
    frame.kind = IMAGE_HEADER_UNKNOWN;
    frame.width = frameWidth;
    frame.height = frameHeight;
    frame.bitsPerPixel = header ? header->bitsPerPixel : 32;
    u64 beside = header && Allowed(header) ? BesideTheImage(header) : 0;
    frame.decodeBytes = ImageSizeAllowed(frameWidth, frameHeight) ? frameWidth * frameHeight * 4 + beside : ~0ull;
    return frame;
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
// from it, which the scaler reads and may copy), the target-sized result, the decoder's own
// working rows (a band of 16 lines of the full width at up to 4 bytes a sample), and what the
// decoder holds beside the image, which it holds at any size. Never more than the whole
// decode's estimate.
u64 ThumbCostEstimate(const ImageHeaderInfo *info, u64 targetWidth, u64 targetHeight, u64 closestWidth,
                      u64 closestHeight) {
    u64 full = ThumbCostWhole(info);
    if (!ThumbCostMayReduce(info) || !Allowed(info)) return full;
    if (targetWidth < 1 || targetHeight < 1 || closestWidth < targetWidth || closestHeight < targetHeight ||
        closestWidth > info->width || closestHeight > info->height ||
        (closestWidth == info->width && closestHeight == info->height))
        return full;
    u64 reduced = closestWidth * closestHeight * 4 * 2 + targetWidth * targetHeight * 4 + info->width * 16 * 4 +
                  BesideTheImage(info);
    return reduced < full ? reduced : full;
}
