// The size an image file declares, read from its header alone (PNG, JPEG, GIF, BMP, TIFF, ICO
// and CUR, PSD), so that a size beyond the limits is refused before any decoder sees the file;
// for a JPEG also whether it decodes in one pass.
#pragma once
#include <cstddef>
#include "engine/util.h"
#include "files/image_limits.h"

enum ImageHeaderKind : i32 {
    IMAGE_HEADER_UNKNOWN = 0,
    IMAGE_HEADER_PNG,
    IMAGE_HEADER_JPEG,
    IMAGE_HEADER_GIF,
    IMAGE_HEADER_BMP,
    IMAGE_HEADER_TIFF,
    IMAGE_HEADER_ICO,
    IMAGE_HEADER_PSD,
};

struct ImageHeaderInfo {
    i32 kind;           // an ImageHeaderKind
    u64 width, height;  // the largest extent any part of the file declares, in pixels
    i32 bitsPerPixel;   // of the stored pixels where the header says, else 0
    // JPEG only: a sequential Huffman frame (SOF0, SOF1) whose first scan carries every
    // component. Such a file decodes in one pass, band by band of rows; any other keeps the
    // coefficients of the whole image until its last scan.
    bool singleScan;
    // The memory, in bytes, that the platform's decoders may hold to decode the file whole: the
    // image at 4 bytes a pixel and every frame, tile, strip or inflated chunk they build beside
    // it. Never less than width x height x 4.
    u64 decodeBytes;
};

// Random access to the bytes of a file or a memory block. read copies exactly count bytes
// from offset and returns false when they are not all there.
struct ImageByteSource {
    u64 size;
    bool (*read)(void *context, u64 offset, void *dst, size_t count);
    void *context;
};

bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info);
bool ImageHeaderReadMemory(const u8 *data, size_t size, ImageHeaderInfo *info);

// Whether a platform decoder may be let at the file: its declared size within the limits
// (ImageSizeAllowed), and its whole decode holding no more than the largest image the program
// reads does at 4 bytes a pixel.
inline bool ImageHeaderDecodeAllowed(const ImageHeaderInfo *info) {
    return ImageSizeAllowed(info->width, info->height) && info->decodeBytes <= ImageMaxPixels * 4;
}
