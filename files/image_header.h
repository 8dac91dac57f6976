// What decoding an image file costs, read from its structure before any decoder sees it (PNG,
// JPEG, GIF, BMP, TIFF and BigTIFF, ICO and CUR, PSD): the size it declares, and the memory the
// platform's decoders hold to decode it whole, bounded by walking what they walk (frames,
// directories, tiles and strips, compressed chunks, scans, entries); for a JPEG also whether it
// decodes in one pass.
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
    // image at 4 bytes a pixel and every frame, tile, strip, coefficient buffer or inflated
    // chunk they build beside it. Never less than width x height x 4. ~0, beyond every limit,
    // where a count passes what the decoders are let to walk (see image_limits.h), a TIFF tile
    // passes the size limits, or parts overlap as no real file's do. (Frames, directories and
    // entries widen width and height instead.)
    u64 decodeBytes;
};

// Random access to the bytes of a file or a memory block. read copies exactly count bytes
// from offset and returns false when they are not all there.
struct ImageByteSource {
    u64 size;
    bool (*read)(void *context, u64 offset, void *dst, size_t count);
    void *context;
};

// True when the size and the decode cost are known. When false, kind is still the format whose
// signature the file starts with (IMAGE_HEADER_UNKNOWN when none) and every other field is
// zero: a file of a known format whose structure cannot be followed is refused by the callers,
// one of no known format is left to the decoders.
bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info);
// Reads exactly count bytes at offset: false when they do not all lie within the source, which
// is checked in 64 bits before the source is asked, or when the source cannot read them.
bool ImageSourceRead(const ImageByteSource *source, u64 offset, void *dst, size_t count);
bool ImageHeaderReadMemory(const u8 *data, size_t size, ImageHeaderInfo *info);
