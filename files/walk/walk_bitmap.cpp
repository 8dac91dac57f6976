// The walk of a device-independent bitmap: its header and what its pixel data covers.
#include "files/walk/file_walk_p.h"

#include <cstring>

// Bytes from a source, fetched a block at a time (the run-length walk of bitmaps reads its
// data through it).
struct ByteInput {
    const ImageByteSource *s;
    u64 at, end;  // next byte to fetch and the end of the data
    u8 buffer[4096];
    size_t have, used;
};

static bool NextByte(ByteInput *in, u8 *byte) {
    if (in->used == in->have) {
        size_t n = in->end - in->at < sizeof in->buffer ? (size_t)(in->end - in->at) : sizeof in->buffer;
        if (n == 0 || !ImageSourceRead(in->s, in->at, in->buffer, n)) return false;
        in->at += n;
        in->have = n;
        in->used = 0;
    }
    *byte = in->buffer[in->used++];
    return true;
}

// Skips n bytes; false when the data ends first.
static bool SkipBytes(ByteInput *in, u64 n) {
    u64 buffered = in->have - in->used;
    if (n <= buffered) {
        in->used += (size_t)n;
        return true;
    }
    n -= buffered;
    in->used = in->have;
    if (n > in->end - in->at) return false;
    in->at += n;
    return true;
}

// A device-independent bitmap's header at `at`: the 12-byte core header with 16-bit sides, or
// any longer one with signed 32-bit sides, a negative height meaning rows top-down. Icon
// images store twice their height (the colour rows, then the mask).
bool ReadDibHeader(const ImageByteSource *s, u64 at, bool icon, u64 *width, u64 *height, i32 *bits) {
    u8 h[16];
    if (!ImageSourceRead(s, at, h, 4)) return false;
    u32 size = Le32(h);
    if (size == 12) {
        if (!ImageSourceRead(s, at, h, 12)) return false;
        *width = Le16(h + 4);
        *height = Le16(h + 6);
        *bits = (i32)Le16(h + 10);
    } else if (size >= 16) {
        if (!ImageSourceRead(s, at, h, 16)) return false;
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

u64 ImageRunLengthUncovered(const ImageByteSource *s, u64 at, u64 bytes, i64 width, i64 height, u32 bits,
                            u32 compression) {
    u64 w = width > 0 ? (u64)width : 0, h = height > 0 ? (u64)height : 0, all = MulSat(w, h);
    // RLE8 codes values of 8 bits, RLE4 of 4; only bottom-up.
    if (bits != (compression == 1 ? 8u : compression == 2 ? 4u : 0u) || at > s->size) return all;
    ByteInput in = {};
    in.s = s;
    in.at = at;
    in.end = at + (bytes < s->size - at ? bytes : s->size - at);
    u64 x = 0, y = 0, covered = 0;
    while (y < h) {
        u8 count, code;
        if (!NextByte(&in, &count) || !NextByte(&in, &code)) break;
        u64 n = 0;
        if (count) {  // a run of one value (RLE4: two alternating nibbles)
            n = count;
        } else if (code == 0) {  // end of line
            x = 0;
            y++;
            continue;
        } else if (code == 1) {  // end of bitmap
            break;
        } else if (code == 2) {  // delta: the pixels stepped over keep no value
            u8 dx, dy;
            if (!NextByte(&in, &dx) || !NextByte(&in, &dy)) break;
            x += dx;
            y += dy;
            continue;
        } else {  // code literal values, padded to a whole number of 16-bit words
            u64 literal = bits == 8 ? code : (code + 1u) / 2;
            if (!SkipBytes(&in, (literal + 1) & ~1ull)) break;
            n = code;
        }
        if (x < w) covered += n < w - x ? n : w - x;
        x += n;
    }
    return all - covered;
}

// The decoders build the whole bitmap its header declares before they read its data, and a
// bitmap whose data is cut short costs that all the same (under Wine a 1 KB file of 15,000 x
// 15,000 at 24 bits: 8 s and 665 MB): what the data does not stand for counts against the
// allowance of pixels no data covers, wherever the bitmap comes from (a file, an icon's entry,
// the clipboard). A damaged bitmap within it goes to the decoders, which show what its data
// holds or fail. The header lies at `header`; an icon's stores twice its height (the colour
// rows, then the mask, which is not looked at).
u64 ImageBitmapUncovered(const ImageByteSource *s, u64 header, u64 at, u64 bytes, bool icon) {
    u64 width = 0, height = 0;
    i32 bits = 0;
    if (!ReadDibHeader(s, header, icon, &width, &height, &bits)) return ~0ull;
    u8 h[20];
    if (!ImageSourceRead(s, header, h, 4)) return ~0ull;
    u64 headerBytes = Le32(h);
    u32 compression = 0;
    i64 storedHeight = (i64)height;
    if (headerBytes >= 40) {
        if (!ImageSourceRead(s, header, h, sizeof h)) return ~0ull;
        compression = Le32(h + 16);
        storedHeight = (i32)Le32(h + 8);
        if (icon) storedHeight /= 2;
    }
    u64 present = at < s->size ? s->size - at : 0;
    if (bytes < present) present = bytes;
    if (compression == 1 || compression == 2) {
        // A bitmap stored top-down has no run-length form: none of it is covered.
        if (storedHeight < 0) return MulSat(width, height);
        return ImageRunLengthUncovered(s, at, present, (i64)width, storedHeight, (u32)bits, compression);
    }
    bool masks = (compression == 3 && headerBytes != 64) || compression == 6;  // 64: OS/2's, where 3 is no masks
    if ((compression != 0 && !masks) || bits == 0) return 0;
    u64 stride = (MulSat(width, (u32)bits) / 32 + (MulSat(width, (u32)bits) % 32 != 0)) * 4;
    u64 rows = stride ? present / stride : 0;
    return rows >= height ? 0 : MulSat(width, height - rows);
}

bool ImageBitmapDataCovers(const ImageByteSource *s, u64 header, u64 at, u64 bytes, bool icon) {
    return ImageBitmapUncovered(s, header, at, bytes, icon) <= ImageMaxUncoveredPixels;
}

// A bitmap file's pixel data lies from the offset its file header gives to the end of the file.
static u64 BmpUncovered(const ImageByteSource *s) {
    u8 h[14];
    if (!ImageSourceRead(s, 0, h, sizeof h)) return ~0ull;
    u64 offset = Le32(h + 10);
    return ImageBitmapUncovered(s, 14, offset, ~0ull, false);
}

u64 ImageDibDataOffset(u64 headerBytes, u32 bits, u32 compression, u64 colorsUsed) {
    if (headerBytes == 12) return 12 + (bits >= 1 && bits <= 8 ? 3ull << bits : 0);  // no count; entries of 3 bytes
    u64 masks = headerBytes != 40 ? 0 : compression == 3 ? 12 : compression == 6 ? 16 : 0;
    u64 entries = colorsUsed ? colorsUsed : bits >= 1 && bits <= 8 ? 1ull << bits : 0;
    return AddSat(AddSat(headerBytes, masks), MulSat(entries, 4));
}

// An icon entry's bitmap at `at`: its pixel data follows its header, masks and colour table
// (ImageDibDataOffset) and may run to the end of the file.
u64 IconDibUncovered(const ImageByteSource *s, u64 at) {
    u8 h[36];
    if (!ImageSourceRead(s, at, h, 4)) return ~0ull;
    u64 headerBytes = Le32(h);
    u32 compression = 0, bits = 0;
    u64 colorsUsed = 0;
    if (headerBytes == 12) {
        if (!ImageSourceRead(s, at, h, 12)) return ~0ull;
        bits = Le16(h + 10);
    } else if (headerBytes >= 40) {
        if (!ImageSourceRead(s, at, h, sizeof h)) return ~0ull;
        bits = Le16(h + 14);
        compression = Le32(h + 16);
        colorsUsed = Le32(h + 32);
    } else if (headerBytes >= 16) {
        if (!ImageSourceRead(s, at, h, 16)) return ~0ull;
        bits = Le16(h + 14);
    }
    return ImageBitmapUncovered(s, at, AddSat(at, ImageDibDataOffset(headerBytes, bits, compression, colorsUsed)),
                                ~0ull, true);
}

bool ReadBmp(Walk *w, ImageHeaderInfo *info) {
    u64 width = 0, height = 0;
    i32 bits = 0;
    if (!ReadDibHeader(w->s, 14, false, &width, &height, &bits)) return false;
    WalkUncovered(w, BmpUncovered(w->s));
    return Found(info, w, width, height, bits);
}
