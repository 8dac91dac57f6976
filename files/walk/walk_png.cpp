// The walk of a PNG: its chunks, what they inflate and the copy of its still image.
#include "files/walk/file_walk_p.h"

#include <cstring>

// The first zero byte in [at, end): false when there is none.
static bool FindZero(const ImageByteSource *s, u64 at, u64 end, u64 *found) {
    u8 b[256];
    while (at < end) {
        size_t n = end - at < sizeof b ? (size_t)(end - at) : sizeof b;
        if (!ImageSourceRead(s, at, b, n)) return false;
        const u8 *z = (const u8 *)memchr(b, 0, n);
        if (z) {
            *found = at + (u64)(z - b);
            return true;
        }
        at += n;
    }
    return false;
}


// One chunk after IHDR: where it starts, the length of its data and its type.
struct PngChunk {
    u64 at, length;
    u8 type[4];
};

// The chunk at *p, and *p moved past it; false at IEND, at the end of the source and at a chunk
// cut short, where the decoders stop.
static bool PngNextChunk(const ImageByteSource *s, u64 *p, PngChunk *c) {
    u8 h[8];
    if (!ImageSourceRead(s, *p, h, sizeof h)) return false;
    u64 length = Be32(h);
    if (length > 0x7FFFFFFF || length + 12 > s->size - *p || memcmp(h + 4, "IEND", 4) == 0) return false;
    c->at = *p;
    c->length = length;
    memcpy(c->type, h + 4, 4);
    *p += 12 + length;
    return true;
}

static bool PngIsData(const PngChunk *c) { return memcmp(c->type, "IDAT", 4) == 0; }

// The kinds of chunk that make a PNG's still image beside IHDR and its image data: its palette
// and transparency, what changes how its colours look (gamma, chromaticities, the sRGB intent,
// a colour profile, significant bits, coding-independent code points, the mastering display
// and the light levels) and its resolution. The format allows one of each, no longer than
// given here in bytes; the decoders pass over a longer one (or, a palette, fail the image for
// it, as they fail it for having none). A profile, which the format does not bound, is kept
// within what the decoders may inflate (see ImageMaxPngInflatedBytes).
static const struct {
    char type[5];
    u64 most;
} kPngStillKinds[] = {
    {"PLTE", 768}, {"tRNS", 256}, {"gAMA", 4}, {"cHRM", 32}, {"sRGB", 1},
    {"iCCP", ImageMaxPngInflatedBytes / ImageDeflateMostRatio},  // a profile: as the decoders may inflate it
    {"sBIT", 4},   {"pHYs", 9},   {"cICP", 4}, {"mDCV", 24}, {"cLLI", 8},
};

// Whether a PNG's still copy holds the chunk (other than image data): the first of its kind
// within its length. `seen` has a bit for each kind the copy already holds.
static bool PngStillKeeps(const PngChunk *c, u32 *seen) {
    for (u32 i = 0; i < sizeof kPngStillKinds / sizeof kPngStillKinds[0]; i++) {
        if (memcmp(c->type, kPngStillKinds[i].type, 4) != 0) continue;
        if ((*seen & 1u << i) || c->length > kPngStillKinds[i].most) return false;
        *seen |= 1u << i;
        return true;
    }
    return false;
}

// The bytes of a chunk that the decoders inflate, which hold its compressed data: zTXt and
// iCCP whole, iTXt when its compression flag (after its keyword) is set; 0 for any other chunk.
// Nothing is inflated here: what the chunk inflates to is at most ImageDeflateMostRatio times
// as much. Asked of every chunk, and made to cost next to nothing for all the others, which
// their first letter tells.
static inline u64 PngInflatingBytes(const ImageByteSource *s, const PngChunk *c) {
    if (c->type[0] != 'z' && c->type[0] != 'i') return 0;
    if (memcmp(c->type, "zTXt", 4) == 0 || memcmp(c->type, "iCCP", 4) == 0) return c->length;
    if (memcmp(c->type, "iTXt", 4) != 0) return 0;
    u64 at = c->at + 8, end = at + c->length, zero;
    u8 flag;
    if (!FindZero(s, at, at + (c->length < 80 ? c->length : 80), &zero) || zero + 1 >= end ||
        !ImageSourceRead(s, zero + 1, &flag, 1))
        return 0;
    return flag ? c->length : 0;
}

// Whether a PNG of its own goes to the decoders as its still copy (ImageHeaderPngStillBytes):
// its chunks beside the image data are more than they should walk, or those they inflate
// (`inflating` bytes, see PngInflatingBytes) could inflate to more than they should.
static bool PngStillChosen(u64 others, u64 inflating) {
    return others > ImageMaxPngChunks || MulSat(inflating, ImageDeflateMostRatio) > ImageMaxPngInflatedBytes;
}

// What a PNG's image data may hold at most for the image its IHDR declares (see
// ImagePngDataBytesPerRow), the rows the image is stored in (an interlaced image's seven
// passes each store the rows and columns of their own grid), the bytes it inflates to (each
// row a filter byte and its pixels) and the image's pixels. A pixel of an unknown colour type
// counts at the most a PNG pixel holds, 64 bits.
struct PngDataBound {
    u64 rows, most, raw, pixels;
};

static PngDataBound PngDataMost(u64 width, u64 height, u64 bitsPerPixel, bool interlaced) {
    static const u8 kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // left, top, steps
    static const u8 kWhole[1][4] = {{0, 0, 1, 1}};
    u64 bits = bitsPerPixel ? bitsPerPixel : 64, rows = 0, raw = 0;
    const u8(*passes)[4] = interlaced ? kPasses : kWhole;
    for (int i = 0; i < (interlaced ? 7 : 1); i++) {
        const u8 *g = passes[i];
        u64 columns = width > g[0] ? (width - g[0] + g[2] - 1) / g[2] : 0;
        u64 passRows = height > g[1] ? (height - g[1] + g[3] - 1) / g[3] : 0;
        if (columns == 0 || passRows == 0) continue;
        rows += passRows;
        raw = AddSat(raw, MulSat(passRows, 1 + AddSat(MulSat(columns, bits), 7) / 8));
    }
    u64 most = AddSat(AddSat(raw, raw / 8), raw / 64);
    most = AddSat(AddSat(most, MulSat(rows, ImagePngDataBytesPerRow)), ImagePngDataFixedBytes);
    return PngDataBound{rows, most, raw, MulSat(width, height)};
}

// What one walk of a PNG's chunks after IHDR finds.
struct PngChunkTally {
    u64 others;          // chunks beside the image data
    u64 dataChunks, dataBytes;
    u64 inflating;       // bytes of the chunks the decoders inflate (PngInflatingBytes)
    u64 stillBytes;      // the still copy (ImageHeaderPngStillBytes) with its IEND
    u64 stillInflating;  // bytes of the chunks it keeps that the decoders inflate
};

// The one walk of a PNG's chunks after IHDR, up to IEND, the end of the source or the first
// chunk cut short (where the decoders stop), as the decoders are handed them: the walk counts
// what its still copy holds and the copy is made by the same steps, so the buffer the count
// sizes is the one the copy fills. Each chunk the copy keeps is handed to `keep` when given.
// Only chunk headers are read (and an iTXt's flag). `headersLeft`, when given, is a budget of
// chunk headers and `mostOthers` the chunks beside the image data the walk follows; false when
// either ran out (the walk stopped there).
static bool PngChunkWalk(const ImageByteSource *s, u64 at, u64 *headersLeft, u64 mostOthers,
                         void (*keep)(void *, u64, u64), void *context, PngChunkTally *t) {
    u64 p = at + 8 + 25;  // the signature and IHDR
    u32 seen = 0;
    *t = PngChunkTally{};
    t->stillBytes = 8 + 25 + 12;
    PngChunk c;
    while (PngNextChunk(s, &p, &c)) {
        if (headersLeft) {
            if (*headersLeft == 0) return false;
            --*headersLeft;
        }
        bool data = PngIsData(&c);
        if (data) {
            t->dataChunks++;
            t->dataBytes += c.length;
        } else if (++t->others > mostOthers) {
            return false;
        }
        u64 compressed = data ? 0 : PngInflatingBytes(s, &c);
        t->inflating += compressed;
        if (!data && !PngStillKeeps(&c, &seen)) continue;
        t->stillBytes += 12 + c.length;
        t->stillInflating += compressed;
        if (keep) keep(context, c.at, 12 + c.length);
    }
    return true;
}

// Every chunk after IHDR as PngChunkWalk walks them: the walk's cost grows with the count of
// chunks, not their bytes. A PNG of its own goes to the decoders as it is while its chunks
// beside the image data are within ImageMaxPngChunks and those they inflate within
// ImageMaxPngInflatedBytes at the most they can inflate to. Otherwise they get its still copy
// (ImageHeaderPngStillBytes): what it drops costs the walk alone, the profile it keeps counts at
// the most it can inflate to, and the copy is held twice on its way to them (built, then copied
// into a stream); its size is the walk's pngStillBytes once every chunk has been walked. A PNG
// inside an icon goes to the icon's decoders as it is (`whole`), so that beyond the bounds it is
// beyond them. Either way its image data chunks are bounded in number (ImageMaxPngDataChunks),
// and its image data in bytes both ways: beyond what the image can need (`data`) the file is
// damaged, and the rows it cannot inflate to are pixels no data covers.
static void PngWalkChunks(Walk *w, PngWalk *png, u64 at, PngDataBound data, bool whole) {
    PngChunkTally t = {};
    if (!w->beyond &&
        !PngChunkWalk(w->s, at, &png->chunkHeadersLeft, whole ? ImageMaxPngChunks : ~0ull, nullptr, nullptr, &t))
        w->beyond = true;
    bool copied = !whole && PngStillChosen(t.others, t.inflating);
    if (copied && !w->beyond) png->stillBytes = t.stillBytes;
    u64 inflated = MulSat(copied ? t.stillInflating : t.inflating, ImageDeflateMostRatio);
    png->inflatedBytes = AddSat(png->inflatedBytes, inflated);
    w->extraBytes = AddSat(w->extraBytes, inflated);
    if (copied) w->extraBytes = AddSat(w->extraBytes, MulSat(t.stillBytes, 2));
    if (png->inflatedBytes > ImageMaxPngInflatedBytes) w->beyond = true;
    if (t.dataChunks > ImageMaxPngDataChunks + data.rows + t.dataBytes / ImagePngDataBytesPerChunk) w->beyond = true;
    if (t.dataBytes > data.most) w->damaged = true;
    // Deflate yields at most ImageDeflateMostRatio bytes for each it is given: the share of the
    // image's rows that the data cannot inflate to is pixels no data covers.
    u64 reach = MulSat(t.dataBytes, ImageDeflateMostRatio);
    if (reach < data.raw) WalkUncovered(w, MulSat(data.raw - reach, data.pixels) / data.raw);
}

// The signature, then IHDR whole.
static bool IsPng(const ImageByteSource *s) {
    u8 h[8 + 25];
    return ImageSourceRead(s, 0, h, sizeof h) && memcmp(h, kPngSignature, 8) == 0 && memcmp(h + 12, "IHDR", 4) == 0;
}

u64 ImageHeaderPngStillBytes(const ImageByteSource *source) {
    PngChunkTally t;
    if (!IsPng(source)) return 0;
    PngChunkWalk(source, 0, nullptr, ~0ull, nullptr, nullptr, &t);
    return PngStillChosen(t.others, t.inflating) ? t.stillBytes : 0;
}

void ImageHeaderPngStillChunks(const ImageByteSource *source, void (*keep)(void *context, u64 at, u64 bytes),
                               void *context) {
    if (!IsPng(source)) return;
    PngChunkTally t;
    keep(context, 0, 8 + 25);
    PngChunkWalk(source, 0, nullptr, ~0ull, keep, context, &t);
}

// Channels of each PNG colour type (grey, -, RGB, palette, grey + alpha, -, RGBA).
static const u8 kPngChannels[7] = {1, 0, 3, 1, 2, 0, 4};

// No real file's chunks overlap: each byte is walked once at most.
PngWalk PngWalkStart(const ImageByteSource *s) { return PngWalk{0, s->size / 12 + 1, 0}; }

bool ReadPngAt(Walk *w, PngWalk *png, u64 at, bool whole, u64 *width, u64 *height, i32 *bits) {
    u8 h[29];
    if (!ImageSourceRead(w->s, at, h, sizeof h) || memcmp(h + 12, "IHDR", 4) != 0) return false;
    u32 type = h[25];
    *bits = type < 7 ? h[24] * kPngChannels[type] : 0;
    *width = Be32(h + 16);
    *height = Be32(h + 20);
    PngWalkChunks(w, png, at, PngDataMost(*width, *height, (u64)*bits, h[28] != 0), whole);
    return true;
}

bool ReadPng(Walk *w, ImageHeaderInfo *info) {
    PngWalk png = PngWalkStart(w->s);
    u64 width, height;
    i32 bits;
    if (!ReadPngAt(w, &png, 0, false, &width, &height, &bits) || !Found(info, w, width, height, bits)) return false;
    info->pngStillBytes = png.stillBytes;
    return true;
}

// An animated PNG (an acTL before its image data) holds a frame for each fcTL, and its default
// image besides when no fcTL comes before the image data (it is then no frame of the
// animation). A PNG without acTL holds its still image alone: decoders pass over the rest.
u64 PngCount(const ImageByteSource *s, bool *) {
    if (!IsPng(s)) return 1;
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
