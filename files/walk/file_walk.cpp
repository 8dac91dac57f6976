// Image sizes and decode costs from file structures. Nothing here decodes pixels or allocates:
// every step reads a bounded number of bytes at an offset checked against the size of the
// source in 64-bit arithmetic, and a walk reads each byte of a file a bounded number of times,
// so its cost grows with the file's size and no faster. Where the decoders tolerate a fault
// (stray bytes between JPEG segments, a directory chain that loops back, a file cut short) the
// walk tolerates it too and counts what they would meet; a structure that cannot be followed to
// a size and a cost makes the file unreadable here (false).
#include "files/walk/file_walk_p.h"

#include <cstring>

// ---- Entry points ----

// The format whose signature the first n bytes (n <= 12) carry. Decoders sniff the content, so
// the format never comes from a file name.
static i32 SignatureKind(const u8 *m, size_t n) {
    if (n >= 8 && memcmp(m, kPngSignature, 8) == 0) return IMAGE_HEADER_PNG;
    if (n >= 2 && m[0] == 0xFF && m[1] == 0xD8) return IMAGE_HEADER_JPEG;
    if (n >= 6 && (memcmp(m, "GIF87a", 6) == 0 || memcmp(m, "GIF89a", 6) == 0)) return IMAGE_HEADER_GIF;
    if (n >= 2 && m[0] == 'B' && m[1] == 'M') return IMAGE_HEADER_BMP;
    if (n >= 4 && (memcmp(m, "II*\0", 4) == 0 || memcmp(m, "MM\0*", 4) == 0 || memcmp(m, "II+\0", 4) == 0 ||
                   memcmp(m, "MM\0+", 4) == 0))
        return IMAGE_HEADER_TIFF;
    if (n >= 6 && m[0] == 0 && m[1] == 0 && (m[2] == 1 || m[2] == 2) && m[3] == 0 && (m[4] | m[5]))
        return IMAGE_HEADER_ICO;
    if (n >= 4 && memcmp(m, "8BPS", 4) == 0) return IMAGE_HEADER_PSD;
    if (n >= 12 && memcmp(m, "RIFF", 4) == 0 && memcmp(m + 8, "WEBP", 4) == 0) return IMAGE_HEADER_WEBP;
    return IMAGE_HEADER_UNKNOWN;
}

bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info) {
    *info = ImageHeaderInfo{};
    if (!source || !source->read) return false;
    u8 m[12] = {};
    size_t n = source->size < sizeof m ? (size_t)source->size : sizeof m;
    if (n == 0 || !ImageSourceRead(source, 0, m, n)) return false;
    i32 kind = SignatureKind(m, n);
    info->kind = kind;
    Walk w = {};
    w.s = source;
    // No real file's chunks overlap: each byte is walked once at most.
    w.chunkHeadersLeft = source->size / 12 + 1;
    bool known = false;
    switch (kind) {
    case IMAGE_HEADER_PNG: known = ReadPng(&w, info); break;
    case IMAGE_HEADER_JPEG: known = ReadJpeg(&w, info); break;
    case IMAGE_HEADER_GIF: known = ReadGif(&w, info); break;
    case IMAGE_HEADER_BMP: known = ReadBmp(&w, info); break;
    case IMAGE_HEADER_TIFF: known = ReadTiff(&w, m[0] == 'I', m[2] == '+' || m[3] == '+', info); break;
    case IMAGE_HEADER_ICO: known = ReadIco(&w, info); break;
    case IMAGE_HEADER_PSD: known = ReadPsd(&w, info); break;
    case IMAGE_HEADER_WEBP: known = ReadWebp(&w, info); break;
    default: break;
    }
    if (w.damaged) known = false;
    if (known) {
        info->uncoveredPixels = w.uncovered;
        if (w.uncovered > ImageMaxUncoveredPixels) info->decodeBytes = ~0ull;
    }
    if (!known) {
        *info = ImageHeaderInfo{};
        info->kind = kind;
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

// ---- Frames and pages ----

// The image descriptors of a GIF, each with its colour table and data, up to the trailer, the
// end of the bytes or anything that is no block.
static u64 GifImages(const ImageByteSource *s) {
    u8 h[13];
    if (!ImageSourceRead(s, 0, h, sizeof h)) return 0;
    u64 p = 13 + (h[10] & 0x80 ? 3ull << (1 + (h[10] & 7)) : 0), images = 0, bytes = 0;
    for (;;) {
        u8 b[10];
        if (!ImageSourceRead(s, p, b, 1)) return images;
        if (b[0] == 0x21) {
            p += 2;
            if (!GifSubBlocks(s, &p, &bytes)) return images;
        } else if (b[0] == 0x2C) {
            if (!ImageSourceRead(s, p, b, sizeof b)) return images;
            images++;
            p += sizeof b + (b[9] & 0x80 ? 3ull << (1 + (b[9] & 7)) : 0) + 1;  // and the LZW code size
            if (p > s->size || !GifSubBlocks(s, &p, &bytes)) return images;
        } else {
            return images;
        }
    }
}

// An animated PNG (an acTL before its image data) holds a frame for each fcTL, and its default
// image besides when no fcTL comes before the image data (it is then no frame of the
// animation). A PNG without acTL holds its still image alone: decoders pass over the rest.
static u64 PngImages(const ImageByteSource *s) {
    u64 p = 8 + 25, frames = 0;
    bool animated = false, data = false, firstIsFrame = false;
    PngChunk c;
    while (PngNextChunk(s, &p, &c)) {
        if (PngIsData(&c)) {
            if (!animated) return 1;
            data = true;
        } else if (memcmp(c.type, "acTL", 4) == 0 && !data) {
            animated = true;
        } else if (memcmp(c.type, "fcTL", 4) == 0) {
            frames++;
            if (!data) firstIsFrame = true;
        }
    }
    return animated ? frames + (firstIsFrame ? 0 : 1) : 1;
}

// The frames of a WebP: its ANMF chunks, each holding one (a still image has none).
static u64 WebpImages(const ImageByteSource *s) {
    u64 p = 12, frames = 0;
    u8 h[8];
    while (ImageSourceRead(s, p, h, sizeof h)) {
        if (memcmp(h, "ANMF", 4) == 0) frames++;
        u64 size = Le32(h + 4);
        p += 8 + size + (size & 1);
    }
    return frames;
}

u64 ImageHeaderImageCount(const ImageByteSource *source, bool *pages) {
    *pages = false;
    u8 m[12] = {};
    size_t n = !source || !source->read ? 0 : source->size < sizeof m ? (size_t)source->size : sizeof m;
    if (n == 0 || !ImageSourceRead(source, 0, m, n)) return 1;
    u64 images = 1;
    if (n == 12 && memcmp(m, "RIFF", 4) == 0 && memcmp(m + 8, "WEBP", 4) == 0) {
        images = WebpImages(source);
    } else {
        switch (SignatureKind(m, n < 8 ? n : 8)) {
        case IMAGE_HEADER_GIF: images = GifImages(source); break;
        case IMAGE_HEADER_PNG: images = IsPng(source) ? PngImages(source) : 1; break;
        case IMAGE_HEADER_TIFF: {
            TiffFormat f;
            u64 ifd;
            *pages = true;
            if (TiffHeader(source, m[0] == 'I', m[2] == '+' || m[3] == '+', &f, &ifd)) {
                u64 chain = TiffChainLength(source, f, ifd, ImageMaxTiffDirectories);
                images = chain < ImageMaxTiffDirectories ? chain : ImageMaxTiffDirectories;
            }
            break;
        }
        default: break;
        }
    }
    return images ? images : 1;
}
