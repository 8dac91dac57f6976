// The pieces the walk of each format shares (files/walk/image_header.h is the walk's interface): the
// source's byte order, saturating arithmetic, the walk's state and its result, and what the
// walk of one format calls in the walk of another. Each format's walk is a file of its own
// (walk_png.cpp, walk_jpeg.cpp, ...); file_walk.cpp sniffs the format and starts the walk.
#pragma once
#include "files/walk/byte_order_p.h"
#include "files/walk/image_header.h"
#include "files/walk/image_limits.h"

// Saturating: a cost beyond 2^64 - 1 bytes is no less beyond every limit.
inline u64 AddSat(u64 a, u64 b) { return a > ~0ull - b ? ~0ull : a + b; }
inline u64 MulSat(u64 a, u64 b) { return a && b > ~0ull / a ? ~0ull : a * b; }
inline u64 MaxU64(u64 a, u64 b) { return a > b ? a : b; }

// One walk through a file: what its parts cost beside the image, and the budgets that keep the
// walk linear where parts overlap (no real file's do, so running out of one is hostile).
struct Walk {
    const ImageByteSource *s;
    u64 extraBytes;  // what the decoders hold beside the image, saturating
    bool beyond;     // a part beyond the size limits or a count beyond its bound
    // What PNG chunks may inflate to, over every PNG of the file (an icon may hold many).
    u64 inflatedBytes;
    u64 chunkHeadersLeft;  // chunk headers the walk may still read
    u64 pngStillBytes;     // ImageHeaderInfo's
    // Data beyond what its image can ever need: the file is damaged, and refused as such
    // (ImageHeaderRead is false), not for what it would cost.
    bool damaged;
    // Pixels the decoders build that the file's data cannot be shown to cover (a screen or
    // canvas beyond its frames, tiles beyond the image, rows a damaged file lacks, scans coded
    // below the least bits their blocks need), over every part of the file, saturating. Held to
    // ImageMaxUncoveredPixels as one allowance (ImageHeaderRead).
    u64 uncovered;
};

inline void WalkUncovered(Walk *w, u64 pixels) { w->uncovered = AddSat(w->uncovered, pixels); }

inline bool Found(ImageHeaderInfo *info, const Walk *w, u64 width, u64 height, i32 bits) {
    if (width == 0 || height == 0) return false;
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bits;
    info->decodeBytes = w->beyond ? ~0ull : AddSat(MulSat(MulSat(width, height), 4), w->extraBytes);
    info->pngStillBytes = w->pngStillBytes;
    return true;
}

// ---- PNG (walk_png.cpp) ----

inline constexpr u8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One chunk after IHDR: where it starts, the length of its data and its type.
struct PngChunk {
    u64 at, length;
    u8 type[4];
};
bool PngNextChunk(const ImageByteSource *s, u64 *p, PngChunk *c);
bool PngIsData(const PngChunk *c);
bool IsPng(const ImageByteSource *s);
bool ReadPngAt(Walk *w, u64 at, bool whole, u64 *width, u64 *height, i32 *bits);
bool ReadPng(Walk *w, ImageHeaderInfo *info);

// ---- JPEG (walk_jpeg.cpp) ----

bool ReadJpeg(Walk *w, ImageHeaderInfo *info);

// ---- GIF (walk_gif.cpp) ----

bool GifSubBlocks(const ImageByteSource *s, u64 *p, u64 *bytes);
bool ReadGif(Walk *w, ImageHeaderInfo *info);

// ---- BMP (walk_bitmap.cpp) ----

bool ReadDibHeader(const ImageByteSource *s, u64 at, bool icon, u64 *width, u64 *height, i32 *bits);
u64 IconDibUncovered(const ImageByteSource *s, u64 at);
bool ReadBmp(Walk *w, ImageHeaderInfo *info);

// ---- TIFF and BigTIFF (walk_tiff.cpp) ----

struct TiffFormat {
    bool little;
    bool big;            // BigTIFF: 64-bit counts and offsets
    u64 countBytes;      // of a directory's entry count: 2, or 8
    u64 entryBytes;      // 12, or 20
    u64 valueBytes;      // an entry's value or offset field: 4, or 8
};

bool TiffHeader(const ImageByteSource *s, bool little, bool big, TiffFormat *f, u64 *ifd);
u64 TiffChainLength(const ImageByteSource *s, const TiffFormat &f, u64 first, u64 limit);
bool ReadTiff(Walk *w, bool little, bool big, ImageHeaderInfo *info);

// ---- ICO and CUR (walk_icon.cpp) ----

bool ReadIco(Walk *w, ImageHeaderInfo *info);

// ---- PSD (walk_psd.cpp) ----

bool ReadPsd(Walk *w, ImageHeaderInfo *info);

// ---- WebP (walk_webp.cpp) ----

bool ReadWebp(Walk *w, ImageHeaderInfo *info);
