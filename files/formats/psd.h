// Photoshop PSD files (version 1), read only: the layers where the program can show them
// faithfully, otherwise the file's merged image; reduced merged images for the Browse tab,
// read piece by piece.
#pragma once
#include "engine/util.h"
#include "files/walk/image_header.h"
#include "files/codec/read_cancel.h"

typedef uint64_t u64;  // as in engine/document.h

struct Document;

// The largest file the reader takes, in bytes.
constexpr u64 PsdMaxFileBytes = 1800000000;

// One file being read; zeroed before use, released with PsdClose. Pointers other than
// `bytes` point into `bytes`.
struct PsdFile {
    u8 *bytes;  // the whole file (malloc), owned
    u64 size;
    i32 width, height;  // 1..30,000 each
    i32 depth;          // bits per channel: 1, 8 or 16
    i32 colorMode;      // 0 bitmap, 1 grayscale, 2 indexed, 3 RGB, 4 CMYK
    i32 channels;       // 1..56
    i32 dpi;            // from the resolution resource, else 72
    const u8 *palette;  // 768 bytes (256 reds, 256 greens, 256 blues) or null
    const u8 *layerInfoBegin, *layerInfoEnd;  // layer count, records, channel data
    const u8 *imageDataBegin, *imageDataEnd;  // merged image section to the end of the file
    u8 hasLayerInfo;
    const ReadCancel *cancel;  // polled between decoded rows; null never cancels; not owned
};

// Big-endian read position; reading past `end` sets `error` and yields zero.
struct PsdCursor {
    const u8 *pos, *end;
    bool error;
};

bool PsdIsPsdPath(const wchar_t *path);
bool PsdOpen(const wchar_t *path, PsdFile *file);
bool PsdOpenBytes(PsdFile *file, u8 *bytes, u64 size);
void PsdClose(PsdFile *file);
u32 PsdReadU32(PsdCursor *c);
const u8 *PsdDecodePlane(i32 compression, const u8 *table, const u8 *data, const u8 *end,
                         i32 width, i32 height, i32 depth, u8 *dst, i32 step);
u32 *PsdDecodeMerged(const PsdFile *file, bool *hasAlpha);
Document *PsdReadLayers(const PsdFile *file, bool lenient, bool *tooCostly = nullptr);
Document *PsdReadFile(const wchar_t *path, const ReadCancel *cancel = nullptr, bool *tooCostly = nullptr);
Document *PsdReadOpened(PsdFile *file, bool *tooCostly = nullptr);
Document *PsdReadBytes(u8 *bytes, u64 size, const ReadCancel *cancel, bool *tooCostly);
// Test seam: the memory the layers' document may take (0 asks the system).
void PsdSetMemoryLimit(u64 bytes);
bool PsdLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                      i32 *fullWidth, i32 *fullHeight);
bool PsdLoadThumbnailFrom(const ImageByteSource *source, i32 longest, u64 reservedBytes, u32 **pixels, i32 *width,
                          i32 *height, i32 *fullWidth, i32 *fullHeight);
bool PsdThumbnailCost(const wchar_t *path, i32 longest, u64 *bytes);
bool PsdThumbnailCostFrom(const ImageByteSource *source, i32 longest, u64 *bytes);
bool PsdThumbnailOpened(PsdFile *file, i32 longest, u32 **pixels, i32 *width, i32 *height,
                        i32 *fullWidth, i32 *fullHeight);
bool PsdReadMerged(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi);
u64 PsdUncoveredPixels(const ImageByteSource *source);
