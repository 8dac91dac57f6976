#include "files/formats/exif.h"

static u32 ReadU16(const u8 *p, bool little) {
    return little ? (u32)p[0] | (u32)p[1] << 8 : (u32)p[0] << 8 | (u32)p[1];
}

static u32 ReadU32(const u8 *p, bool little) {
    return little ? (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24
                  : (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3];
}

// Walks the JPEG segments up to the first APP1 "Exif" block and reads tag 274 of its IFD0.
// Returns 1..8, or 1 when the bytes hold no valid orientation. Offsets are 64-bit so that no
// sum of file-supplied values can wrap.
i32 ExifJpegOrientation(const u8 *data, size_t size) {
    const i64 n = (i64)size;
    if (!data || n < 13 || data[0] != 0xFF || data[1] != 0xD8) return 1;
    i64 p = 2;
    i64 tiff = -1, usable = 0;
    while (p + 4 <= n) {
        if (data[p] != 0xFF) return 1;
        u8 marker = data[p + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            p += 1;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return 1;
        i64 len = (i64)ReadU16(data + p + 2, false);
        if (len < 2) return 1;
        if (marker == 0xE1 && n >= p + 18 && data[p + 4] == 'E' && data[p + 5] == 'x' &&
            data[p + 6] == 'i' && data[p + 7] == 'f' && data[p + 8] == 0 && data[p + 9] == 0) {
            tiff = p + 10;
            // The TIFF block is the segment minus its length word and "Exif\0\0", cut short
            // where the bytes end.
            usable = p + 2 + len > n ? n - p - 10 : len - 8;
            break;
        }
        p += 2 + len;
        if (p + 4 > n) return 1;
    }
    if (tiff < 0 || usable <= 8) return 1;
    const u8 *t = data + tiff;
    bool little;
    if (t[0] == 'I') little = true;
    else if (t[0] == 'M') little = false;
    else return 1;
    i64 ifd = (i64)ReadU32(t + 4, little);
    if (ifd + 2 > usable) return 1;
    i64 count = (i64)ReadU16(t + ifd, little);
    for (i64 i = 0; i < count && ifd + 2 + 12 * (i + 1) <= usable; i++) {
        const u8 *entry = t + ifd + 2 + 12 * i;
        if (ReadU16(entry, little) != 274) continue;
        u32 value = ReadU16(entry + 8, little);
        return value >= 1 && value <= 8 ? (i32)value : 1;
    }
    return 1;
}
