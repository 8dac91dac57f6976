// Image sizes and decode costs from file structures. Nothing here decodes pixels or allocates:
// every step reads a bounded number of bytes at an offset checked against the size of the
// source in 64-bit arithmetic, and a walk reads each byte of a file a bounded number of times,
// so its cost grows with the file's size and no faster. Where the decoders tolerate a fault
// (stray bytes between JPEG segments, a directory chain that loops back, a file cut short) the
// walk tolerates it too and counts what they would meet; a structure that cannot be followed to
// a size and a cost makes the file unreadable here (false).
#include "files/image_header.h"

#include <cstring>

#include "files/image_limits.h"

static u32 Le16(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8; }
static u32 Be16(const u8 *p) { return (u32)p[0] << 8 | (u32)p[1]; }
static u32 Le32(const u8 *p) { return Le16(p) | Le16(p + 2) << 16; }
static u32 Be32(const u8 *p) { return Be16(p) << 16 | Be16(p + 2); }

bool ImageSourceRead(const ImageByteSource *s, u64 offset, void *dst, size_t count) {
    return offset <= s->size && count <= s->size - offset && s->read(s->context, offset, dst, count);
}

// Saturating: a cost beyond 2^64 - 1 bytes is no less beyond every limit.
static u64 AddSat(u64 a, u64 b) { return a > ~0ull - b ? ~0ull : a + b; }
static u64 MulSat(u64 a, u64 b) { return a && b > ~0ull / a ? ~0ull : a * b; }
static u64 MaxU64(u64 a, u64 b) { return a > b ? a : b; }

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
};

static bool Found(ImageHeaderInfo *info, const Walk *w, u64 width, u64 height, i32 bits) {
    if (width == 0 || height == 0) return false;
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bits;
    info->decodeBytes = w->beyond ? ~0ull : AddSat(MulSat(MulSat(width, height), 4), w->extraBytes);
    info->pngStillBytes = w->pngStillBytes;
    return true;
}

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

// ---- Bytes read a block at a time ----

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

// ---- PNG ----

static const u8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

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
// as much.
static u64 PngInflatingBytes(const ImageByteSource *s, const PngChunk *c) {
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
// ImagePngDataBytesPerRow), and the rows the image is stored in: an interlaced image's seven
// passes each store the rows and columns of their own grid. A pixel of an unknown colour type
// counts at the most a PNG pixel holds, 64 bits.
struct PngDataBound {
    u64 rows, most;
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
    return PngDataBound{rows, most};
}

// Every chunk after IHDR, up to IEND, the end of the source or the first chunk cut short (where
// the decoders stop), as the decoders are handed them. Only chunk headers are read (and an
// iTXt's flag): the walk's cost grows with the count of chunks, not their bytes. A PNG of its
// own goes to the decoders as it is while its chunks beside the image data are within
// ImageMaxPngChunks and those they inflate within ImageMaxPngInflatedBytes at the most they
// can inflate to. Otherwise they get its still copy (ImageHeaderPngStillBytes): what it drops
// costs the walk alone, the profile it keeps counts at the most it can inflate to, and the copy
// is held twice on its way to them (built, then copied into a stream); its size is the walk's
// pngStillBytes once every chunk has been walked. A PNG inside an icon goes to the icon's
// decoders as it is (`whole`), so that beyond the bounds it is beyond them. Either way its image
// data chunks are bounded in number (ImageMaxPngDataChunks), and its image data in bytes by
// what the image can need (`data`): beyond that the file is damaged.
static void PngWalkChunks(Walk *w, u64 at, PngDataBound data, bool whole) {
    const ImageByteSource *s = w->s;
    u64 p = at + 8 + 25;  // the signature and IHDR
    u64 others = 0, dataChunks = 0, dataBytes = 0, inflating = 0, stillInflating = 0;
    u64 stillBytes = 8 + 25 + 12;
    u32 seen = 0;
    PngChunk c;
    while (!w->beyond && PngNextChunk(s, &p, &c)) {
        if (w->chunkHeadersLeft == 0) {
            w->beyond = true;
            break;
        }
        w->chunkHeadersLeft--;
        if (PngIsData(&c)) {
            dataChunks++;
            dataBytes += c.length;
            stillBytes += 12 + c.length;
            continue;
        }
        if (++others > ImageMaxPngChunks && whole) {
            w->beyond = true;
            break;
        }
        u64 compressed = PngInflatingBytes(s, &c);
        inflating += compressed;
        if (PngStillKeeps(&c, &seen)) {
            stillBytes += 12 + c.length;
            stillInflating += compressed;
        }
    }
    bool copied = !whole && PngStillChosen(others, inflating);
    if (copied && !w->beyond) w->pngStillBytes = stillBytes;
    u64 inflated = MulSat(copied ? stillInflating : inflating, ImageDeflateMostRatio);
    w->inflatedBytes = AddSat(w->inflatedBytes, inflated);
    w->extraBytes = AddSat(w->extraBytes, inflated);
    if (copied) w->extraBytes = AddSat(w->extraBytes, MulSat(stillBytes, 2));
    if (w->inflatedBytes > ImageMaxPngInflatedBytes) w->beyond = true;
    if (dataChunks > ImageMaxPngDataChunks + data.rows + dataBytes / ImagePngDataBytesPerChunk) w->beyond = true;
    if (dataBytes > data.most) w->damaged = true;
}

// The chunks of a PNG's still copy after IHDR, each handed to keep when given, and the bytes
// the copy holds with its IEND; *others counts the chunks beside the image data and *inflating
// the bytes of those the decoders inflate.
static u64 PngStillWalk(const ImageByteSource *s, void (*keep)(void *, u64, u64), void *context, u64 *others,
                        u64 *inflating) {
    u64 p = 8 + 25, bytes = 8 + 25 + 12;
    u32 seen = 0;
    *others = 0;
    *inflating = 0;
    PngChunk c;
    while (PngNextChunk(s, &p, &c)) {
        bool data = PngIsData(&c);
        if (!data) {
            ++*others;
            *inflating += PngInflatingBytes(s, &c);
        }
        if (!data && !PngStillKeeps(&c, &seen)) continue;
        bytes += 12 + c.length;
        if (keep) keep(context, c.at, 12 + c.length);
    }
    return bytes;
}

// The signature, then IHDR whole.
static bool IsPng(const ImageByteSource *s) {
    u8 h[8 + 25];
    return ImageSourceRead(s, 0, h, sizeof h) && memcmp(h, kPngSignature, 8) == 0 && memcmp(h + 12, "IHDR", 4) == 0;
}

u64 ImageHeaderPngStillBytes(const ImageByteSource *source) {
    u64 others = 0, inflating = 0;
    u64 bytes = IsPng(source) ? PngStillWalk(source, nullptr, nullptr, &others, &inflating) : 0;
    return PngStillChosen(others, inflating) ? bytes : 0;
}

void ImageHeaderPngStillChunks(const ImageByteSource *source, void (*keep)(void *context, u64 at, u64 bytes),
                               void *context) {
    if (!IsPng(source)) return;
    u64 others, inflating;
    keep(context, 0, 8 + 25);
    PngStillWalk(source, keep, context, &others, &inflating);
}

// Channels of each PNG colour type (grey, -, RGB, palette, grey + alpha, -, RGBA).
static const u8 kPngChannels[7] = {1, 0, 3, 1, 2, 0, 4};

// The IHDR chunk, which must come first, then the chunks after it; `whole` as PngWalkChunks.
static bool ReadPngAt(Walk *w, u64 at, bool whole, u64 *width, u64 *height, i32 *bits) {
    u8 h[29];
    if (!ImageSourceRead(w->s, at, h, sizeof h) || memcmp(h + 12, "IHDR", 4) != 0) return false;
    u32 type = h[25];
    *bits = type < 7 ? h[24] * kPngChannels[type] : 0;
    *width = Be32(h + 16);
    *height = Be32(h + 20);
    PngWalkChunks(w, at, PngDataMost(*width, *height, (u64)*bits, h[28] != 0), whole);
    return true;
}

static bool ReadPng(Walk *w, ImageHeaderInfo *info) {
    u64 width, height;
    i32 bits;
    return ReadPngAt(w, 0, false, &width, &height, &bits) && Found(info, w, width, height, bits);
}

// ---- JPEG ----

// SOF0..SOF15 less DHT, JPG and DAC.
static bool IsJpegFrame(u8 marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The position of the next marker at or after p as the decoders find it, its byte in *marker;
// the size of the source when there is none. Bytes before an FF are passed over (entropy-coded
// data within a scan, stray bytes between segments, which libjpeg-style decoders skip), and so
// are fill bytes (FF FF), stuffed zeros (FF 00), restart markers and TEM, none of which ends a
// scan or carries a length. *codes, when given, receives the bytes of those codes, which carry
// no coded data: a fill byte, the zero of a stuffed byte, a restart marker or TEM whole.
static u64 JpegNextMarker(const ImageByteSource *s, u64 p, u8 *marker, u64 *codes = nullptr) {
    u64 skipped = 0;
    u8 b[16384];
    // The next marker is most often right there: the blocks read grow from a few bytes, so
    // that a file of many short segments is not read many times over.
    size_t block = 64;
    while (p < s->size) {
        size_t n = s->size - p < block ? (size_t)(s->size - p) : block;
        if (block < sizeof b) block *= 2;
        if (n < 2 || !ImageSourceRead(s, p, b, n)) break;
        size_t i = 0;
        while (i + 1 < n) {
            const u8 *ff = (const u8 *)memchr(b + i, 0xFF, n - 1 - i);
            if (!ff) break;
            i = (size_t)(ff - b);
            u8 m = b[i + 1];
            if (m == 0xFF) {
                i += 1;
                skipped += 1;
            } else if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                i += 2;
                skipped += m == 0x00 ? 1 : 2;
            } else {
                *marker = m;
                if (codes) *codes = skipped;
                return p + i;
            }
        }
        // The last byte is looked at again with the one after it; a code that ended on it is
        // counted already.
        p += n - 1;
        if (i == n) p += 1;
    }
    if (codes) *codes = skipped;
    return s->size;
}

// The first frame: its size and components (identifiers and sampling factors), for the blocks
// each scan runs over and the coefficient buffers.
struct JpegFrame {
    u64 width, height;
    u32 components;
    u8 h[255], v[255];
    u8 index[256];  // of each component identifier, 255 for none
    u32 hMax, vMax;
    bool progressive;  // each block is coded over several scans (SOF2, SOF6, SOF10, SOF14)
    bool huffman;      // SOF0, SOF1, SOF2: the Huffman frames the decoders decode
};

// The 8 x 8 blocks of the frame's component i.
static u64 JpegComponentBlocks(const JpegFrame &f, u32 i) {
    u64 w = (f.width * f.h[i] + f.hMax - 1) / f.hMax, h = (f.height * f.v[i] + f.vMax - 1) / f.vMax;
    return (w + 7) / 8 * ((h + 7) / 8);
}

// The blocks a scan of n components runs over (their selectors at `selectors`, an identifier
// and a table byte each): a scan of one component its own blocks, an interleaved scan every
// block of the MCUs that cover the image. Components the frame lacks add nothing (the decoders
// reject such a scan).
static u64 JpegScanBlocks(const JpegFrame &f, const u8 *selectors, u32 n) {
    u64 perMcu = 0, single = 0;
    for (u32 j = 0; j < n; j++) {
        u32 i = f.index[selectors[2 * j]];
        if (i == 255) continue;
        perMcu += (u64)f.h[i] * f.v[i];
        single = JpegComponentBlocks(f, i);
    }
    if (n == 1) return single;
    u64 mcuColumns = (f.width + 8 * f.hMax - 1) / (8 * f.hMax), mcuRows = (f.height + 8 * f.vMax - 1) / (8 * f.vMax);
    return mcuColumns * mcuRows * perMcu;
}

// The fewest bits that code a scan of `blocks` blocks in Huffman coding: a sequential scan
// codes each block's DC difference and its end of block (or its last coefficient), a code of a
// bit at the least each; a progressive DC scan a code or a correction bit a block; a
// progressive AC scan, first or refining, runs of ends of band, a code and 14 more bits for at
// most 32,767 blocks.
static u64 JpegScanLeastBits(const JpegFrame &f, u64 blocks, u32 spectralStart) {
    if (!f.progressive) return 2 * blocks;
    return spectralStart == 0 ? blocks : blocks * 15 / 32767;
}

// Whether scans that hold dataBits bits of data in all cover the frame well enough for the
// decoders to be let at it, where `least` is what Huffman coding of every block of it once
// takes (JpegScanLeastBits). A Huffman frame's scans must hold that. Arithmetic coding, of the
// other frames the only one the decoders decode, has no least: its coder drops the zero bytes
// it would end on and the decoders read zeros in their place, so that one colour takes a few
// bytes at any size (cjpeg -arithmetic of one colour in grey, YCbCr at 4:2:0 and 4:4:4 and RGB,
// 256 x 256 to 15000 x 15000: sequential scans of 3 to 8 bytes; progressive scans of 1 to 8
// bytes, but for a DC refinement of YCbCr or grey, a bit a block). Any other frame is held to
// what Huffman coding of its bytes could cover, the pixels of the share of `least` its data
// leaves uncovered being ImageMaxUncoveredPixels at most: a photograph's data covers it many
// times over, and one colour opens up to that size.
static bool JpegDataCovers(const JpegFrame &f, u64 dataBits, u64 least) {
    if (dataBits >= least) return true;
    if (f.huffman) return false;
    return MulSat(least - dataBits, f.width * f.height) / least <= ImageMaxUncoveredPixels;
}

// Every segment and scan to the end of the image: the largest frame header's size, whether the
// first scan carries every component of a sequential Huffman frame, and what the scans cost.
// Such a single-scan file decodes band by band; any other keeps every component's
// coefficients, 2 bytes each of the blocks of its MCUs, until its last scan. The decoders run
// each scan over all of its blocks, whatever data it holds (they take the missing data for
// zeros): each Huffman scan that ends at a marker holds at least the bits the least coding of
// its blocks takes, and all scans together cover every block of the image once (see
// JpegDataCovers; the one rule for a scan the file ends in, so that a file cut short with most
// of its data opens where a decoder shows what it holds); the scans' blocks together stay
// within their passes over the image (see ImageJpegScanPasses).
static bool ReadJpeg(Walk *w, ImageHeaderInfo *info) {
    const ImageByteSource *s = w->s;
    JpegFrame frame = {};
    bool haveFrame = false;
    u64 width = 0, height = 0, p = 2;
    i32 bits = 0;
    u32 scans = 0;
    // The scan whose entropy-coded data starts at scanData, while its end is looked for; the
    // bits of data all scans hold; the coefficients they run over, and how many they may.
    bool inScan = false;
    u64 scanData = 0, scanLeast = 0, dataBits = 0, scanCoefficients = 0, coefficientsAllowed = 0;
    for (;;) {
        u8 marker = 0, l[2];
        u64 codes = 0;
        p = JpegNextMarker(s, p, &marker, &codes);
        if (inScan) {
            // Restart markers, fill bytes and stuffing zeros code no block.
            u64 span = p > scanData ? p - scanData : 0;
            u64 held = MulSat(span > codes ? span - codes : 0, 8);
            dataBits = AddSat(dataBits, held);
            if (p < s->size && held < scanLeast) w->beyond = true;
            inScan = false;
        }
        if (p >= s->size || marker == 0xD9) break;
        if (marker == 0xD8) {
            p += 2;
            continue;
        }
        if (!ImageSourceRead(s, p + 2, l, 2)) break;  // cut short: the decoders end the image here
        u64 length = Be16(l);
        if (length < 2) return false;
        if (IsJpegFrame(marker)) {
            u8 f[6], c[765];
            if (length < 8 || !ImageSourceRead(s, p + 4, f, sizeof f)) return false;
            u32 n = f[5];
            if (n == 0 || length < 8 + 3ull * n || !ImageSourceRead(s, p + 10, c, 3 * n)) return false;
            if (!haveFrame) {
                frame.width = Be16(f + 3);
                frame.height = Be16(f + 1);
                frame.components = n;
                frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
                frame.huffman = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
                memset(frame.index, 255, sizeof frame.index);
                u64 coefficients = 0;
                for (u32 i = 0; i < n; i++) {
                    frame.index[c[3 * i]] = (u8)i;
                    frame.h[i] = c[3 * i + 1] >> 4;
                    frame.v[i] = c[3 * i + 1] & 15;
                    if (frame.h[i] < 1 || frame.h[i] > 4 || frame.v[i] < 1 || frame.v[i] > 4) return false;
                    if (frame.h[i] > frame.hMax) frame.hMax = frame.h[i];
                    if (frame.v[i] > frame.vMax) frame.vMax = frame.v[i];
                }
                for (u32 i = 0; i < n; i++) coefficients += JpegComponentBlocks(frame, i) * 64;
                coefficientsAllowed = ImageJpegScanPasses * coefficients + ImageJpegScanFixedCoefficients;
                bits = f[0] * (i32)n;
                haveFrame = true;
            }
            width = MaxU64(width, Be16(f + 3));
            height = MaxU64(height, Be16(f + 1));
        } else if (marker == 0xDA) {
            if (!haveFrame) return false;
            scans++;
            // The count of components, their identifiers and tables, the band and the
            // approximation. A header the decoders cannot read ends their decode there.
            u8 h[1 + 2 * 255 + 3];
            u32 n = 0;
            if (length >= 3 && ImageSourceRead(s, p + 4, h, 1)) n = h[0];
            if (n && length >= 6 + 2ull * n && ImageSourceRead(s, p + 4, h, 1 + 2 * n + 3)) {
                u64 blocks = JpegScanBlocks(frame, h + 1, n);
                scanCoefficients = AddSat(scanCoefficients, blocks * 64);
                if (scanCoefficients > coefficientsAllowed) {
                    w->beyond = true;
                    break;
                }
                inScan = true;
                scanData = p + 2 + length;
                scanLeast = frame.huffman ? JpegScanLeastBits(frame, blocks, h[1 + 2 * n]) : 0;
            }
            if (scans == 1) info->singleScan = frame.huffman && !frame.progressive && n == frame.components;
        }
        p += 2 + length;
    }
    if (!haveFrame) return false;
    if (scans > 0) {
        u64 least = 0;
        for (u32 i = 0; i < frame.components; i++) least += JpegScanLeastBits(frame, JpegComponentBlocks(frame, i), 0);
        if (!JpegDataCovers(frame, dataBits, least)) w->beyond = true;
    }
    if (!info->singleScan) {
        u64 mcuColumns = (width + 8 * frame.hMax - 1) / (8 * frame.hMax);
        u64 mcuRows = (height + 8 * frame.vMax - 1) / (8 * frame.vMax);
        for (u32 i = 0; i < frame.components; i++)
            w->extraBytes = AddSat(w->extraBytes, MulSat(mcuColumns * frame.h[i] * 128, mcuRows * frame.v[i]));
    }
    return Found(info, w, width, height, bits);
}

// ---- GIF ----

// Data sub-blocks from *p to the empty one that ends them, their data bytes added to *bytes;
// false when they are cut short.
static bool GifSubBlocks(const ImageByteSource *s, u64 *p, u64 *bytes) {
    for (;;) {
        u8 n;
        if (!ImageSourceRead(s, *p, &n, 1)) return false;
        if (n == 0) {
            *p += 1;
            return true;
        }
        if (n > s->size - *p - 1) {
            *bytes += s->size - *p - 1;
            *p = s->size;
            return false;
        }
        *p += 1 + (u64)n;
        *bytes += n;
    }
}

// The screen, then the records before the first image (every extension and each of its
// sub-blocks is walked; the last graphic control extension is the frame's), then the first
// image's descriptor, colour table and data. Nothing after it is looked at.
bool ImageHeaderGifFrame(const ImageByteSource *s, ImageGifFrame *f) {
    *f = ImageGifFrame{};
    u8 h[13];
    if (!ImageSourceRead(s, 0, h, sizeof h) || (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0))
        return false;
    f->screenWidth = Le16(h + 6);
    f->screenHeight = Le16(h + 8);
    f->globalPaletteBytes = h[10] & 0x80 ? 3ull << (1 + (h[10] & 7)) : 0;
    u64 p = 13 + f->globalPaletteBytes;
    for (;;) {
        u8 b[10];
        if (!ImageSourceRead(s, p, b, 1)) return false;
        if (b[0] == 0x21) {
            if (!ImageSourceRead(s, p, b, 3)) return false;
            if (b[1] == 0xF9 && b[2] >= 4) f->controlAt = p + 3;
            u64 bytes = 0;
            p += 2;
            if (!GifSubBlocks(s, &p, &bytes)) return false;
        } else if (b[0] == 0x2C) {
            if (!ImageSourceRead(s, p, b, sizeof b)) return false;
            f->descriptorAt = p;
            f->left = Le16(b + 1);
            f->top = Le16(b + 3);
            f->width = Le16(b + 5);
            f->height = Le16(b + 7);
            f->localPaletteBytes = b[9] & 0x80 ? 3ull << (1 + (b[9] & 7)) : 0;
            f->dataAt = p + sizeof b + f->localPaletteBytes;
            p = f->dataAt + 1;  // the LZW code size
            if (p > s->size) return false;
            GifSubBlocks(s, &p, &f->dataBytes);
            return true;
        } else {
            return false;  // the trailer, or bytes that are no block, before any image
        }
    }
}

// What decoding the first frame alone costs (the program hands the decoders nothing else): the
// screen widened by the frame, the frame's colour indexes, which the decoder holds and its
// conversion to colour copies, and its data, which is copied twice on the way. A frame whose
// data ends before it is covered (see ImageMaxGifPixelsPerDataByte) is damaged, but the
// decoders build it whole all the same: it is refused where the pixels its data leaves
// uncovered are more than ImageMaxUncoveredPixels, and otherwise goes to them like any damaged
// file, to show what its data holds or to fail.
static bool ReadGif(Walk *w, ImageHeaderInfo *info) {
    ImageGifFrame f;
    if (!ImageHeaderGifFrame(w->s, &f)) return false;
    u64 area = f.width * f.height;
    if (area > AddSat(MulSat(f.dataBytes, ImageMaxGifPixelsPerDataByte), ImageMaxUncoveredPixels)) w->beyond = true;
    w->extraBytes = AddSat(w->extraBytes, area * 2 + f.dataBytes * 2);
    return Found(info, w, MaxU64(f.screenWidth, f.left + f.width), MaxU64(f.screenHeight, f.top + f.height), 8);
}

// ---- BMP ----

// A device-independent bitmap's header at `at`: the 12-byte core header with 16-bit sides, or
// any longer one with signed 32-bit sides, a negative height meaning rows top-down. Icon
// images store twice their height (the colour rows, then the mask).
static bool ReadDibHeader(const ImageByteSource *s, u64 at, bool icon, u64 *width, u64 *height, i32 *bits) {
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

bool ImageRunLengthCovers(const ImageByteSource *s, u64 at, u64 bytes, i64 width, i64 height, u32 bits,
                          u32 compression) {
    // RLE8 codes values of 8 bits, RLE4 of 4; only bottom-up.
    if (bits != (compression == 1 ? 8u : compression == 2 ? 4u : 0u) || width <= 0 || height <= 0 || at > s->size)
        return false;
    ByteInput in = {};
    in.s = s;
    in.at = at;
    in.end = at + (bytes < s->size - at ? bytes : s->size - at);
    u64 x = 0, y = 0, w = (u64)width, h = (u64)height;
    while (y < h && !(y == h - 1 && x >= w)) {
        u8 count, code;
        if (!NextByte(&in, &count) || !NextByte(&in, &code)) return false;
        if (count) {  // a run of one value (RLE4: two alternating nibbles)
            x += count;
        } else if (code == 0) {  // end of line
            if (x < w) return false;
            x = 0;
            y++;
        } else if (code == 1 || code == 2) {  // end of bitmap or delta, before the bitmap is full
            return false;
        } else {  // code literal values, padded to a whole number of 16-bit words
            u64 literal = bits == 8 ? code : (code + 1u) / 2;
            if (!SkipBytes(&in, (literal + 1) & ~1ull)) return false;
            x += code;
        }
    }
    return true;
}

// The pixel data from the offset the file header gives to the end of the file must stand for
// every pixel the header declares: the decoders build the whole bitmap before they read it.
// Run-length data gives each pixel a value (ImageRunLengthCovers). Uncompressed rows (plain, or
// with colour masks) hold at least half of the declared rows: the decoders read a file cut
// shorter only to fail at its end, having built the bitmap for nothing (under Wine a 1 KB file
// of 15,000 x 15,000 at 24 bits: 8 s and 665 MB); one with at least half its rows costs no more
// than twice what its bytes stand for. Other compressions are left to the decoders.
static bool BmpDataCovers(const ImageByteSource *s, u64 width, u64 height, u32 bits) {
    u8 h[34];
    if (!ImageSourceRead(s, 0, h, 18)) return false;
    u64 offset = Le32(h + 10), headerBytes = Le32(h + 14);
    u32 compression = 0;
    i64 storedHeight = (i64)height;
    if (headerBytes >= 40) {
        if (!ImageSourceRead(s, 0, h, sizeof h)) return false;
        compression = Le32(h + 30);
        storedHeight = (i32)Le32(h + 22);
    }
    u64 present = offset < s->size ? s->size - offset : 0;
    if (compression == 1 || compression == 2)
        return ImageRunLengthCovers(s, offset, present, (i64)width, storedHeight, bits, compression);
    bool masks = (compression == 3 && headerBytes != 64) || compression == 6;  // 64: OS/2's, where 3 is no masks
    if ((compression != 0 && !masks) || bits == 0) return true;
    u64 stride = (MulSat(width, bits) / 32 + (MulSat(width, bits) % 32 != 0)) * 4;
    return MulSat(present, 2) >= MulSat(stride, height);
}

static bool ReadBmp(Walk *w, ImageHeaderInfo *info) {
    u64 width = 0, height = 0;
    i32 bits = 0;
    if (!ReadDibHeader(w->s, 14, false, &width, &height, &bits)) return false;
    if (!BmpDataCovers(w->s, width, height, (u32)bits)) w->beyond = true;
    return Found(info, w, width, height, bits);
}

// ---- TIFF and BigTIFF ----

struct TiffFormat {
    bool little;
    bool big;            // BigTIFF: 64-bit counts and offsets
    u64 countBytes;      // of a directory's entry count: 2, or 8
    u64 entryBytes;      // 12, or 20
    u64 valueBytes;      // an entry's value or offset field: 4, or 8
};

static u64 TiffUnsigned(const TiffFormat &f, const u8 *p, u64 bytes) {
    u64 v = 0;
    for (u64 i = 0; i < bytes; i++) v |= (u64)p[f.little ? i : bytes - 1 - i] << (8 * i);
    return v;
}

// The directory after the one at `ifd`: 0 at the end of the chain or where it cannot be read.
static u64 TiffNext(const ImageByteSource *s, const TiffFormat &f, u64 ifd) {
    u8 b[8];
    if (!ImageSourceRead(s, ifd, b, (size_t)f.countBytes)) return 0;
    u64 count = TiffUnsigned(f, b, f.countBytes);
    if (count > (s->size - ifd) / f.entryBytes) return 0;
    if (!ImageSourceRead(s, ifd + f.countBytes + count * f.entryBytes, b, (size_t)f.valueBytes)) return 0;
    return TiffUnsigned(f, b, f.valueBytes);
}

// Directories in the chain from `first` up to its end or up to the first one met again (the
// decoders stop at a loop), at most limit + 1. Brent's loop detection: the chain is followed
// no more than about four times its length, and nothing is remembered but two offsets.
static u64 TiffChainLength(const ImageByteSource *s, const TiffFormat &f, u64 first, u64 limit) {
    if (first == 0) return 0;
    u64 tortoise = first, hare = TiffNext(s, f, first), power = 1, loop = 1, steps = 1;
    while (hare != tortoise) {
        if (hare == 0) return steps;
        if (steps > 2 * limit + 2) return limit + 1;
        if (power == loop) {
            tortoise = hare;
            power *= 2;
            loop = 0;
        }
        hare = TiffNext(s, f, hare);
        loop++;
        steps++;
    }
    // A loop of `loop` directories; it starts `start` directories into the chain.
    tortoise = hare = first;
    for (u64 i = 0; i < loop; i++) hare = TiffNext(s, f, hare);
    u64 start = 0;
    while (tortoise != hare && start <= limit) {
        tortoise = TiffNext(s, f, tortoise);
        hare = TiffNext(s, f, hare);
        start++;
    }
    return start + loop > limit ? limit + 1 : start + loop;
}

// What one directory declares, 0 where a tag is absent (BitsPerSample and SamplesPerPixel then
// 1; RowsPerStrip absent or 0 means one strip). A tag given twice counts with its larger value,
// since decoders differ in which of the two they use.
struct TiffDirectory {
    u64 width, length, bitsPerSample, samples, rowsPerStrip, tileWidth, tileLength;
    bool tiled;
};

enum TiffRead { TIFF_READ_OK, TIFF_READ_BROKEN, TIFF_READ_COSTLY };

// BYTE, ASCII, SBYTE and UNDEFINED 1; SHORT and SSHORT 2; LONG, SLONG, FLOAT and IFD 4;
// RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8 and IFD8 8. Entries of any other type (0, 14, 15,
// 19 and up) the decoders pass over without reading their values, which costs nothing (files of
// each type, with counts of up to 2^32 - 1, were run through them to find that out): 0.
u64 ImageTiffTypeBytes(u32 type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
    }
}

// One entry: its value when it is one of the entries the size and the cost come from,
// ImageWidth (256), ImageLength (257), BitsPerSample (258, its first value), SamplesPerPixel
// (277), RowsPerStrip (278), TileWidth (322) and TileLength (323), of any unsigned or signed
// integer type as the decoders read them (a negative value or another type is a directory they
// reject).
static TiffRead TiffReadSizeEntry(const ImageByteSource *s, const TiffFormat &f, const u8 *b, TiffDirectory *d) {
    u32 tag = (u32)TiffUnsigned(f, b, 2);
    if (tag != 256 && tag != 257 && tag != 258 && tag != 277 && tag != 278 && tag != 322 && tag != 323)
        return TIFF_READ_OK;
    u32 type = (u32)TiffUnsigned(f, b + 2, 2);
    u64 n = TiffUnsigned(f, b + 4, f.valueBytes);
    const u8 *field = b + 4 + f.valueBytes;
    if (n == 0) return TIFF_READ_OK;
    bool isSigned = type == 6 || type == 8 || type == 9 || type == 17;
    u64 size = ImageTiffTypeBytes(type);
    if (size == 0 || type == 2 || type == 7 || type == 5 || type == 10 || type == 11 || type == 12)
        return TIFF_READ_BROKEN;
    u8 v[8];
    if (n <= f.valueBytes / size) memcpy(v, field, (size_t)size);
    else if (!ImageSourceRead(s, TiffUnsigned(f, field, f.valueBytes), v, (size_t)size)) return TIFF_READ_BROKEN;
    u64 value = TiffUnsigned(f, v, size);
    if (isSigned && (value >> (8 * size - 1)) & 1) return TIFF_READ_BROKEN;
    u64 *into = tag == 256 ? &d->width : tag == 257 ? &d->length : tag == 258 ? &d->bitsPerSample
              : tag == 277 ? &d->samples : tag == 278 ? &d->rowsPerStrip : tag == 322 ? &d->tileWidth
              : &d->tileLength;
    *into = MaxU64(*into, value);
    if (tag == 322 || tag == 323) d->tiled = true;
    return TIFF_READ_OK;
}

// The bytes of the strips or tiles an entry of StripByteCounts (279) or TileByteCounts (325)
// gives, each counted at one byte at least: the decoders visit every one, and no real file
// stores one in nothing. Values that fit in the entry's field are held there; a longer array
// lies where the field points, at any offset of the file, offset 0 included, and its values
// are read from there a block at a time. False when they cannot be read.
static bool TiffDataBytes(const ImageByteSource *s, const TiffFormat &f, const u8 *e, u64 *total) {
    u32 type = (u32)TiffUnsigned(f, e + 2, 2);
    u64 size = type == 3 || type == 4 || type == 16 ? ImageTiffTypeBytes(type) : 0;
    u64 n = TiffUnsigned(f, e + 4, f.valueBytes);
    *total = 0;
    if (size == 0 || n == 0) return true;
    const u8 *field = e + 4 + f.valueBytes;
    if (n <= f.valueBytes / size) {
        for (u64 j = 0; j < n; j++) *total = AddSat(*total, MaxU64(TiffUnsigned(f, field + j * size, size), 1));
        return true;
    }
    u64 at = TiffUnsigned(f, field, f.valueBytes);
    u8 b[4096];
    for (u64 i = 0; i < n;) {
        u64 k = n - i < sizeof b / size ? n - i : sizeof b / size;
        if (i > ~0ull / size || at > ~0ull - i * size || !ImageSourceRead(s, at + i * size, b, (size_t)(k * size)))
            return false;
        for (u64 j = 0; j < k; j++) *total = AddSat(*total, MaxU64(TiffUnsigned(f, b + j * size, size), 1));
        i += k;
    }
    return true;
}

// Every entry of the directory at `ifd`, of any tag: the decoders read each value whole, count
// times the size of its type (computed in 64 bits, so that no count wraps), wherever it points,
// and the data of every strip or tile. A value held outside the entry lies inside the file, and
// all such values and all strips and tiles of all directories together take no more bytes than
// the file holds (*valuesLeft), as in any real file, which never uses one block for two values
// or two tiles; else the directory is costly, read on for its size.
// *entriesLeft is the count of entries all directories may still hold without overlapping; a
// directory beyond it is costly and not read; one of more than ImageMaxTiffEntries is costly,
// read for its size.
static TiffRead TiffReadDirectory(const ImageByteSource *s, const TiffFormat &f, u64 ifd, u64 *entriesLeft,
                                  u64 *valuesLeft, TiffDirectory *d) {
    *d = TiffDirectory{};
    u8 b[4080];  // whole entries, 12 or 20 bytes each
    if (!ImageSourceRead(s, ifd, b, (size_t)f.countBytes)) return TIFF_READ_BROKEN;
    u64 count = TiffUnsigned(f, b, f.countBytes);
    if (count > (s->size - ifd - f.countBytes) / f.entryBytes) return TIFF_READ_BROKEN;
    if (count > *entriesLeft) return TIFF_READ_COSTLY;
    *entriesLeft -= count;
    bool costly = count > ImageMaxTiffEntries;
    const u64 perRead = sizeof b / f.entryBytes;
    for (u64 first = 0; first < count; first += perRead) {
        u64 n = count - first < perRead ? count - first : perRead;
        if (!ImageSourceRead(s, ifd + f.countBytes + first * f.entryBytes, b, (size_t)(n * f.entryBytes)))
            return TIFF_READ_BROKEN;
        for (u64 i = 0; i < n; i++) {
            const u8 *e = b + i * f.entryBytes;
            u64 bytes = MulSat(TiffUnsigned(f, e + 4, f.valueBytes), ImageTiffTypeBytes((u32)TiffUnsigned(f, e + 2, 2)));
            if (bytes > f.valueBytes) {
                u64 at = TiffUnsigned(f, e + 4 + f.valueBytes, f.valueBytes);
                if (at > s->size || bytes > s->size - at || bytes > *valuesLeft) costly = true;
                else *valuesLeft -= bytes;
            }
            u32 tag = (u32)TiffUnsigned(f, e, 2);
            u64 data = 0;
            if (!costly && (tag == 279 || tag == 325)) {
                if (!TiffDataBytes(s, f, e, &data)) return TIFF_READ_BROKEN;
                if (data > *valuesLeft) costly = true;
                else *valuesLeft -= data;
            }
            if (TiffReadSizeEntry(s, f, e, d) == TIFF_READ_BROKEN) return TIFF_READ_BROKEN;
        }
    }
    if (d->bitsPerSample == 0) d->bitsPerSample = 1;
    if (d->samples == 0) d->samples = 1;
    if (costly) return TIFF_READ_COSTLY;
    if (d->tiled && (d->tileWidth == 0 || d->tileLength == 0)) return TIFF_READ_BROKEN;
    return d->width && d->length ? TIFF_READ_OK : TIFF_READ_BROKEN;
}

// The layout of a TIFF or BigTIFF of the byte order its header names, and where its first
// directory lies; false when the header is cut short, or a BigTIFF's names offsets of another
// size than 8 bytes.
static bool TiffHeader(const ImageByteSource *s, bool little, bool big, TiffFormat *f, u64 *ifd) {
    *f = TiffFormat{little, big, big ? 8u : 2u, big ? 20u : 12u, big ? 8u : 4u};
    u8 b[12];
    if (big) {
        if (!ImageSourceRead(s, 4, b, 12) || TiffUnsigned(*f, b, 2) != 8 || TiffUnsigned(*f, b + 2, 2) != 0)
            return false;
        *ifd = TiffUnsigned(*f, b + 4, 8);
    } else {
        if (!ImageSourceRead(s, 4, b, 4)) return false;
        *ifd = TiffUnsigned(*f, b, 4);
    }
    return true;
}

// Every directory of the chain: the largest extent any declares, and the largest tile or
// strip, which the decoders allocate whole and inflate into at the stored depth however small
// the image. Only the first directory must be whole: the decoders read a later one only when
// its page is asked for, so the walk ends at the first broken one.
static bool ReadTiff(Walk *w, bool little, bool big, ImageHeaderInfo *info) {
    const ImageByteSource *s = w->s;
    TiffFormat f;
    u64 ifd;
    if (!TiffHeader(s, little, big, &f, &ifd)) return false;
    u64 directories = TiffChainLength(s, f, ifd, ImageMaxTiffDirectories);
    if (directories > ImageMaxTiffDirectories) {
        w->beyond = true;
        directories = ImageMaxTiffDirectories;
    }
    u64 entriesLeft = s->size / f.entryBytes, valuesLeft = s->size;
    u64 width = 0, height = 0, bits = 0, part = 0;
    for (u64 i = 0; i < directories; i++, ifd = TiffNext(s, f, ifd)) {
        TiffDirectory d;
        TiffRead r = TiffReadDirectory(s, f, ifd, &entriesLeft, &valuesLeft, &d);
        if (r == TIFF_READ_BROKEN) {
            if (i == 0) return false;
            break;
        }
        if (r == TIFF_READ_COSTLY) w->beyond = true;
        width = MaxU64(width, d.width);
        height = MaxU64(height, d.length);
        u64 pixelBits = MulSat(d.bitsPerSample, d.samples);
        bits = MaxU64(bits, pixelBits);
        u64 area;
        if (d.tiled) {
            if (!ImageSizeAllowed(d.tileWidth, d.tileLength)) w->beyond = true;
            area = MulSat(d.tileWidth, d.tileLength);
        } else {
            u64 rows = d.rowsPerStrip == 0 || d.rowsPerStrip > d.length ? d.length : d.rowsPerStrip;
            area = MulSat(d.width, rows);
        }
        part = MaxU64(part, MulSat(area, AddSat(pixelBits, 7) / 8));
        if (r == TIFF_READ_COSTLY) break;
    }
    w->extraBytes = AddSat(w->extraBytes, part);
    return Found(info, w, width, height, bits <= 1024 ? (i32)bits : 1024);
}

// ---- ICO and CUR ----

// Every directory entry (a side of 0 meaning 256) and the image it points to, a PNG (with the
// chunks its decoder inflates) or a bitmap: the largest of them is the extent, and all of them
// together the cost, since the decoders look at every entry to choose one.
static bool ReadIco(Walk *w, ImageHeaderInfo *info) {
    const ImageByteSource *s = w->s;
    u8 h[6];
    if (!ImageSourceRead(s, 0, h, sizeof h)) return false;
    u32 count = Le16(h + 4);
    if (count > ImageMaxIcoEntries) {
        w->beyond = true;
        count = ImageMaxIcoEntries;
    }
    u64 width = 0, height = 0;
    i32 bits = 0;
    for (u32 i = 0; i < count; i++) {
        u8 e[16];
        if (!ImageSourceRead(s, 6 + 16ull * i, e, sizeof e)) return false;
        u64 ew = e[0] ? e[0] : 256, eh = e[1] ? e[1] : 256;
        i32 b = (i32)Le16(e + 6);
        u64 at = Le32(e + 12);
        u8 sig[8];
        u64 iw = 0, ih = 0;
        i32 ib = 0;
        if (ImageSourceRead(s, at, sig, sizeof sig) && memcmp(sig, kPngSignature, 8) == 0) {
            ReadPngAt(w, at, true, &iw, &ih, &ib);
        } else if (ReadDibHeader(s, at, true, &iw, &ih, &ib)) {
            b = ib > b ? ib : b;
        }
        ew = MaxU64(ew, iw);
        eh = MaxU64(eh, ih);
        width = MaxU64(width, ew);
        height = MaxU64(height, eh);
        bits = b > bits ? b : bits;
        w->extraBytes = AddSat(w->extraBytes, MulSat(MulSat(ew, eh), 4));
    }
    return Found(info, w, width, height, bits);
}

// ---- PSD ----

// Version 1 only: channels, height, width and depth sit at fixed places. The program's own
// reader decodes it, within bounds of its own.
static bool ReadPsd(Walk *w, ImageHeaderInfo *info) {
    u8 h[26];
    if (!ImageSourceRead(w->s, 0, h, sizeof h) || Be16(h + 4) != 1) return false;
    return Found(info, w, Be32(h + 18), Be32(h + 14), (i32)(Be16(h + 12) * Be16(h + 22)));
}

// ---- Entry points ----

// The format whose signature the first n bytes (n <= 8) carry. Decoders sniff the content, so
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
    return IMAGE_HEADER_UNKNOWN;
}

bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info) {
    *info = ImageHeaderInfo{};
    if (!source || !source->read) return false;
    u8 m[8] = {};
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
    default: break;
    }
    if (w.damaged) known = false;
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
