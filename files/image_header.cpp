// Declared image sizes from file headers. Nothing here decodes pixels or allocates more than a
// few bytes: every step reads a fixed number of bytes at an offset that is checked against the
// size of the source in 64-bit arithmetic. A header that cannot be followed to its size makes
// the file unknown (false), and the caller leaves the decision to the decoder.
#include "files/image_header.h"

#include <cstring>

static u32 Le16(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8; }
static u32 Be16(const u8 *p) { return (u32)p[0] << 8 | (u32)p[1]; }
static u32 Le32(const u8 *p) { return Le16(p) | Le16(p + 2) << 16; }
static u32 Be32(const u8 *p) { return Be16(p) << 16 | Be16(p + 2); }

static bool Read(const ImageByteSource *s, u64 offset, void *dst, size_t count) {
    return offset <= s->size && count <= s->size - offset && s->read(s->context, offset, dst, count);
}

static bool Found(ImageHeaderInfo *info, i32 kind, u64 width, u64 height, i32 bits) {
    if (width == 0 || height == 0) return false;
    info->kind = kind;
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bits;
    info->decodeBytes = width <= ~0ull / 4 / height ? width * height * 4 : ~0ull;
    return true;
}

// Channels of each PNG colour type (grey, -, RGB, palette, grey + alpha, -, RGBA).
static const u8 kPngChannels[7] = {1, 0, 3, 1, 2, 0, 4};

// The signature, then the IHDR chunk, which must come first.
static bool ReadPng(const ImageByteSource *s, u64 at, ImageHeaderInfo *info) {
    u8 h[26];
    if (!Read(s, at, h, sizeof h) || memcmp(h + 12, "IHDR", 4) != 0) return false;
    u32 type = h[25];
    i32 bits = type < 7 ? h[24] * kPngChannels[type] : 0;
    return Found(info, IMAGE_HEADER_PNG, Be32(h + 16), Be32(h + 20), bits);
}

// Steps from one segment to the next: false at a marker that is not one, or whose length
// cannot be read. Fill bytes and markers without a length are stepped over.
static bool JpegNextMarker(const ImageByteSource *s, u64 *p, u8 *marker, u64 *length) {
    u8 m[4];
    for (;;) {
        if (!Read(s, *p, m, 2) || m[0] != 0xFF) return false;
        if (m[1] == 0xFF) {  // fill byte
            *p += 1;
            continue;
        }
        if (m[1] == 0x01 || m[1] == 0xD8 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {  // no length
            *p += 2;
            continue;
        }
        *marker = m[1];
        if (m[1] == 0xD9) return true;
        if (!Read(s, *p + 2, m + 2, 2)) return false;
        *length = Be16(m + 2);
        return *length >= 2;
    }
}

// After a sequential Huffman frame of `components`: whether the first scan header carries
// them all. Tables and other segments before it are stepped over; anything that cannot be
// followed to the scan says no.
static bool JpegFirstScanHoldsAll(const ImageByteSource *s, u64 p, u32 components) {
    u8 marker = 0;
    u64 length = 0;
    while (JpegNextMarker(s, &p, &marker, &length)) {
        if (marker == 0xD9) return false;
        if (marker == 0xDA) {
            u8 count;
            return length >= 3 && Read(s, p + 4, &count, 1) && count == components;
        }
        p += 2 + length;
    }
    return false;
}

// Segments from the start of the file to the first frame header (SOF0..SOF15 less DHT, JPG
// and DAC). A scan or the end of the image before any frame header leaves the size unknown.
static bool ReadJpeg(const ImageByteSource *s, ImageHeaderInfo *info) {
    u64 p = 2, length = 0;
    u8 marker = 0;
    while (JpegNextMarker(s, &p, &marker, &length)) {
        if (marker == 0xD9 || marker == 0xDA) return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            u8 f[6];
            if (length < 8 || !Read(s, p + 4, f, sizeof f)) return false;
            if (!Found(info, IMAGE_HEADER_JPEG, Be16(f + 3), Be16(f + 1), f[0] * f[5])) return false;
            info->singleScan = (marker == 0xC0 || marker == 0xC1) && JpegFirstScanHoldsAll(s, p + 2 + length, f[5]);
            return true;
        }
        p += 2 + length;
    }
    return false;
}

// The logical screen, widened by the first image descriptor where that reaches further.
// Extensions before it are stepped over block by block.
static bool ReadGif(const ImageByteSource *s, ImageHeaderInfo *info) {
    u8 h[13];
    if (!Read(s, 0, h, sizeof h)) return false;
    u64 width = Le16(h + 6), height = Le16(h + 8);
    u64 p = 13;
    if (h[10] & 0x80) p += 3ull << (1 + (h[10] & 7));
    u8 b[10];
    while (Read(s, p, b, 1)) {
        if (b[0] == 0x2C) {
            if (!Read(s, p, b, sizeof b)) break;
            u64 right = (u64)Le16(b + 1) + Le16(b + 5), bottom = (u64)Le16(b + 3) + Le16(b + 7);
            if (right > width) width = right;
            if (bottom > height) height = bottom;
            break;
        }
        if (b[0] != 0x21) break;  // the trailer, or bytes that are no block
        p += 2;
        for (;;) {
            if (!Read(s, p, b, 1)) return Found(info, IMAGE_HEADER_GIF, width, height, 8);
            p += 1 + (u64)b[0];
            if (b[0] == 0) break;
        }
    }
    return Found(info, IMAGE_HEADER_GIF, width, height, 8);
}

// A device-independent bitmap's header at `at`: the 12-byte core header with 16-bit sides, or
// any longer one with signed 32-bit sides, a negative height meaning rows top-down. Icon
// images store twice their height (the colour rows, then the mask).
static bool ReadDibHeader(const ImageByteSource *s, u64 at, bool icon, u64 *width, u64 *height, i32 *bits) {
    u8 h[16];
    if (!Read(s, at, h, 4)) return false;
    u32 size = Le32(h);
    if (size == 12) {
        if (!Read(s, at, h, 12)) return false;
        *width = Le16(h + 4);
        *height = Le16(h + 6);
        *bits = (i32)Le16(h + 10);
    } else if (size >= 16) {
        if (!Read(s, at, h, 16)) return false;
        i64 w = (i32)Le32(h + 4), hh = (i32)Le32(h + 8);
        *width = (u64)(w < 0 ? -w : w);
        *height = (u64)(hh < 0 ? -hh : hh);
        *bits = (i32)Le16(h + 14);
    } else {
        return false;
    }
    if (icon) *height /= 2;
    return true;
}

static bool ReadBmp(const ImageByteSource *s, ImageHeaderInfo *info) {
    u64 w = 0, h = 0;
    i32 bits = 0;
    return ReadDibHeader(s, 14, false, &w, &h, &bits) && Found(info, IMAGE_HEADER_BMP, w, h, bits);
}

// The first image file directory: ImageWidth (256), ImageLength (257), BitsPerSample (258,
// the first value) and SamplesPerPixel (277), each a SHORT or a LONG.
static bool ReadTiff(const ImageByteSource *s, bool little, ImageHeaderInfo *info) {
    u8 b[12];
    if (!Read(s, 4, b, 4)) return false;
    u64 ifd = little ? Le32(b) : Be32(b);
    if (!Read(s, ifd, b, 2)) return false;
    u32 count = little ? Le16(b) : Be16(b);
    u64 width = 0, height = 0, bitsPerSample = 0, samples = 1;
    for (u32 i = 0; i < count; i++) {
        if (!Read(s, ifd + 2 + 12ull * i, b, 12)) break;
        u32 tag = little ? Le16(b) : Be16(b);
        u32 type = little ? Le16(b + 2) : Be16(b + 2);
        u32 n = little ? Le32(b + 4) : Be32(b + 4);
        u64 value;
        if (type == 3) {  // SHORT: the first value sits in the entry while at most two fit there
            u8 v[2];
            if (n <= 2) memcpy(v, b + 8, 2);
            else if (!Read(s, little ? Le32(b + 8) : Be32(b + 8), v, 2)) continue;
            value = little ? Le16(v) : Be16(v);
        } else if (type == 4) {
            u8 v[4];
            if (n <= 1) memcpy(v, b + 8, 4);
            else if (!Read(s, little ? Le32(b + 8) : Be32(b + 8), v, 4)) continue;
            value = little ? Le32(v) : Be32(v);
        } else {
            continue;
        }
        if (n == 0) continue;
        if (tag == 256) width = value;
        else if (tag == 257) height = value;
        else if (tag == 258) bitsPerSample = value;
        else if (tag == 277) samples = value;
    }
    u64 bits = bitsPerSample * samples;
    return Found(info, IMAGE_HEADER_TIFF, width, height, bits <= 1024 ? (i32)bits : 1024);
}

// Every directory entry (a side of 0 meaning 256) and the header of the image it points to,
// a PNG or a bitmap; the largest of them all counts.
static bool ReadIco(const ImageByteSource *s, ImageHeaderInfo *info) {
    u8 h[6];
    if (!Read(s, 0, h, sizeof h)) return false;
    u32 count = Le16(h + 4);
    u64 width = 0, height = 0;
    i32 bits = 0;
    for (u32 i = 0; i < count; i++) {
        u8 e[16];
        if (!Read(s, 6 + 16ull * i, e, sizeof e)) return false;
        u64 w = e[0] ? e[0] : 256, hh = e[1] ? e[1] : 256;
        i32 b = (i32)Le16(e + 6);
        u64 at = Le32(e + 12);
        u8 sig[8];
        ImageHeaderInfo inner = {};
        if (Read(s, at, sig, sizeof sig) && memcmp(sig, "\x89PNG\r\n\x1A\n", 8) == 0) {
            if (ReadPng(s, at, &inner)) {
                if (inner.width > w) w = inner.width;
                if (inner.height > hh) hh = inner.height;
            }
        } else {
            u64 dw = 0, dh = 0;
            i32 db = 0;
            if (ReadDibHeader(s, at, true, &dw, &dh, &db)) {
                if (dw > w) w = dw;
                if (dh > hh) hh = dh;
                if (db > b) b = db;
            }
        }
        if (w > width) width = w;
        if (hh > height) height = hh;
        if (b > bits) bits = b;
    }
    return Found(info, IMAGE_HEADER_ICO, width, height, bits);
}

// Version 1 only: channels, height, width and depth sit at fixed places.
static bool ReadPsd(const ImageByteSource *s, ImageHeaderInfo *info) {
    u8 h[26];
    if (!Read(s, 0, h, sizeof h) || Be16(h + 4) != 1) return false;
    return Found(info, IMAGE_HEADER_PSD, Be32(h + 18), Be32(h + 14), (i32)(Be16(h + 12) * Be16(h + 22)));
}

// The format comes from the first bytes, never from a file name: decoders sniff the content
// as well.
bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info) {
    *info = ImageHeaderInfo{};
    u8 m[8] = {};
    // No format's signature and size fit in fewer than 8 bytes.
    if (!source || !source->read || !Read(source, 0, m, sizeof m)) return false;
    if (memcmp(m, "\x89PNG\r\n\x1A\n", 8) == 0) return ReadPng(source, 0, info);
    if (m[0] == 0xFF && m[1] == 0xD8) return ReadJpeg(source, info);
    if (memcmp(m, "GIF87a", 6) == 0 || memcmp(m, "GIF89a", 6) == 0) return ReadGif(source, info);
    if (m[0] == 'B' && m[1] == 'M') return ReadBmp(source, info);
    if (memcmp(m, "II*\0", 4) == 0) return ReadTiff(source, true, info);
    if (memcmp(m, "MM\0*", 4) == 0) return ReadTiff(source, false, info);
    if (m[0] == 0 && m[1] == 0 && (m[2] == 1 || m[2] == 2) && m[3] == 0 && (m[4] | m[5])) return ReadIco(source, info);
    if (memcmp(m, "8BPS", 4) == 0) return ReadPsd(source, info);
    return false;
}

struct MemorySource {
    const u8 *data;
};

static bool ReadMemory(void *context, u64 offset, void *dst, size_t count) {
    memcpy(dst, ((MemorySource *)context)->data + offset, count);
    return true;
}

bool ImageHeaderReadMemory(const u8 *data, size_t size, ImageHeaderInfo *info) {
    MemorySource m = {data};
    ImageByteSource s = {data ? (u64)size : 0, ReadMemory, &m};
    return ImageHeaderRead(&s, info);
}
