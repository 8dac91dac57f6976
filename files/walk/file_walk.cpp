// Image sizes and decode costs from file structures. Nothing here decodes pixels or allocates:
// every step reads a bounded number of bytes at an offset checked against the size of the
// source in 64-bit arithmetic, and a walk reads each byte of a file a bounded number of times,
// so its cost grows with the file's size and no faster. Where the decoders tolerate a fault
// (stray bytes between JPEG segments, a directory chain that loops back, a file cut short) the
// walk tolerates it too and counts what they would meet; a structure that cannot be followed to
// a size and a cost makes the file unreadable here (false).
#include "files/walk/file_walk_p.h"

#include <cstring>

// ---- The formats ----

// A format the walk knows: the signature its first bytes carry (the first n, n <= 12; decoders
// sniff the content, so the format never comes from a file name), its walk and its count of
// images (null: one).
struct WalkFormat {
    i32 kind;
    bool (*sniff)(const u8 *m, size_t n);
    bool (*walk)(Walk *w, ImageHeaderInfo *info);
    u64 (*count)(const ImageByteSource *s, bool *pages);
};

static bool IsPngSignature(const u8 *m, size_t n) { return n >= 8 && memcmp(m, kPngSignature, 8) == 0; }
static bool IsJpegSignature(const u8 *m, size_t n) { return n >= 2 && m[0] == 0xFF && m[1] == 0xD8; }
static bool IsGifSignature(const u8 *m, size_t n) {
    return n >= 6 && (memcmp(m, "GIF87a", 6) == 0 || memcmp(m, "GIF89a", 6) == 0);
}
static bool IsBmpSignature(const u8 *m, size_t n) { return n >= 2 && m[0] == 'B' && m[1] == 'M'; }
static bool IsTiffSignature(const u8 *m, size_t n) {
    return n >= 4 && (memcmp(m, "II*\0", 4) == 0 || memcmp(m, "MM\0*", 4) == 0 || memcmp(m, "II+\0", 4) == 0 ||
                      memcmp(m, "MM\0+", 4) == 0);
}
static bool IsIcoSignature(const u8 *m, size_t n) {
    return n >= 6 && m[0] == 0 && m[1] == 0 && (m[2] == 1 || m[2] == 2) && m[3] == 0 && (m[4] | m[5]);
}
static bool IsPsdSignature(const u8 *m, size_t n) { return n >= 4 && memcmp(m, "8BPS", 4) == 0; }
static bool IsWebpSignature(const u8 *m, size_t n) {
    return n >= 12 && memcmp(m, "RIFF", 4) == 0 && memcmp(m + 8, "WEBP", 4) == 0;
}

static const WalkFormat kWalkFormats[] = {
    {IMAGE_HEADER_PNG, IsPngSignature, ReadPng, PngCount},
    {IMAGE_HEADER_JPEG, IsJpegSignature, ReadJpeg, nullptr},
    {IMAGE_HEADER_GIF, IsGifSignature, ReadGif, GifCount},
    {IMAGE_HEADER_BMP, IsBmpSignature, ReadBmp, nullptr},
    {IMAGE_HEADER_TIFF, IsTiffSignature, ReadTiff, TiffCount},
    {IMAGE_HEADER_ICO, IsIcoSignature, ReadIco, nullptr},
    {IMAGE_HEADER_PSD, IsPsdSignature, ReadPsd, nullptr},
    {IMAGE_HEADER_WEBP, IsWebpSignature, ReadWebp, WebpCount},
};

// The format whose signature the source starts with; null for none, or for no bytes.
static const WalkFormat *FormatOf(const ImageByteSource *source) {
    u8 m[12] = {};
    size_t n = source->size < sizeof m ? (size_t)source->size : sizeof m;
    if (n == 0 || !ImageSourceRead(source, 0, m, n)) return nullptr;
    for (const WalkFormat &f : kWalkFormats)
        if (f.sniff(m, n)) return &f;
    return nullptr;
}

// ---- Entry points ----

bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info) {
    *info = ImageHeaderInfo{};
    if (!source || !source->read) return false;
    const WalkFormat *format = FormatOf(source);
    if (!format) return false;
    info->kind = format->kind;
    Walk w = {};
    w.s = source;
    bool known = format->walk(&w, info);
    if (w.damaged) known = false;
    if (known) {
        info->uncoveredPixels = w.uncovered;
        if (w.uncovered > ImageMaxUncoveredPixels) info->decodeBytes = ~0ull;
    }
    if (!known) {
        *info = ImageHeaderInfo{};
        info->kind = format->kind;
    }
    return known;
}

static bool ReadMemory(void *context, u64 offset, void *dst, size_t count) {
    memcpy(dst, (const u8 *)context + offset, count);
    return true;
}

ImageByteSource ImageMemorySource(const u8 *data, size_t size) {
    return ImageByteSource{data ? (u64)size : 0, ReadMemory, (void *)data};
}

bool ImageHeaderReadMemory(const u8 *data, size_t size, ImageHeaderInfo *info) {
    ImageByteSource s = ImageMemorySource(data, size);
    return ImageHeaderRead(&s, info);
}

u64 ImageHeaderImageCount(const ImageByteSource *source, bool *pages) {
    *pages = false;
    const WalkFormat *format = source && source->read ? FormatOf(source) : nullptr;
    u64 images = format && format->count ? format->count(source, pages) : 1;
    return images ? images : 1;
}
