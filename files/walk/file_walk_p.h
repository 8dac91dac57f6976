// The pieces the walk of each format shares (files/walk/image_header.h is the walk's interface): the
// source's byte order, saturating arithmetic, the walk's state and its result, each format's
// walk and count of images, and what the walk of one format calls in the walk of another. Each
// format's walk is a file of its own (walk_png.cpp, walk_jpeg.cpp, ...) that keeps its own state;
// file_walk.cpp holds the table of formats, sniffs the format and starts its walk or its count.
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
    return true;
}

// Each format's walk (ReadPng, ...) finds the size of the file's image and what decoding it
// costs, into the walk and (Found) info; false where the file's structure cannot be followed.
// Each format's count (PngCount, ...) is ImageHeaderImageCount's for it: 0 counts as 1.

// ---- PNG (walk_png.cpp) ----

inline constexpr u8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What the walk keeps over every PNG of one file (an icon may hold many), which all count
// against the same bounds.
struct PngWalk {
    u64 inflatedBytes;     // what their chunks may inflate to
    u64 chunkHeadersLeft;  // chunk headers the walk may still read
    u64 stillBytes;        // ImageHeaderInfo's pngStillBytes
};

PngWalk PngWalkStart(const ImageByteSource *s);
// The PNG at `at`: the IHDR chunk, which must come first, then the chunks after it; `whole`
// for a PNG inside an icon, which goes to the decoders as it is.
bool ReadPngAt(Walk *w, PngWalk *png, u64 at, bool whole, u64 *width, u64 *height, i32 *bits);
bool ReadPng(Walk *w, ImageHeaderInfo *info);
u64 PngCount(const ImageByteSource *s, bool *pages);

// ---- JPEG (walk_jpeg.cpp) ----

bool ReadJpeg(Walk *w, ImageHeaderInfo *info);

// ---- GIF (walk_gif.cpp) ----

bool ReadGif(Walk *w, ImageHeaderInfo *info);
u64 GifCount(const ImageByteSource *s, bool *pages);

// ---- BMP (walk_bitmap.cpp) ----

bool ReadDibHeader(const ImageByteSource *s, u64 at, bool icon, u64 *width, u64 *height, i32 *bits);
u64 IconDibUncovered(const ImageByteSource *s, u64 at);
bool ReadBmp(Walk *w, ImageHeaderInfo *info);

// ---- TIFF and BigTIFF (walk_tiff.cpp) ----

bool ReadTiff(Walk *w, ImageHeaderInfo *info);
// The pages: the directories of its chain as the walk bounds it (*pages is set).
u64 TiffCount(const ImageByteSource *s, bool *pages);

// ---- ICO and CUR (walk_icon.cpp) ----

bool ReadIco(Walk *w, ImageHeaderInfo *info);

// ---- PSD (walk_psd.cpp) ----

bool ReadPsd(Walk *w, ImageHeaderInfo *info);

// ---- WebP (walk_webp.cpp) ----

bool ReadWebp(Walk *w, ImageHeaderInfo *info);
u64 WebpCount(const ImageByteSource *s, bool *pages);
