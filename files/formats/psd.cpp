// PSD reader over the whole file held in memory, and thumbnails that read only the pieces of
// the file they decode. All multi-byte values are big-endian.
//
// Every size that comes from the file is checked against the bytes that are there and
// against fixed caps before anything large is allocated; large buffers come from malloc and a
// failed allocation fails the read like any damage would. Before anything is built, the file
// is walked as every file the program opens is (PsdUncoveredPixels, the walk of a PSD's
// structure, counts what its planes would hold without data) and held to the decode gate.
#include "files/formats/psd.h"

#include "engine/document.h"
#include "engine/platform.h"
#include "files/walk/decode_gate.h"
#include "files/formats/file_reader.h"
#include "files/formats/formats_p.h"
#include "files/walk/image_limits.h"

#include <cstdint>
#include <cstdlib>
#include <cwctype>

static const u64 kMinFileBytes = 40;
static const i32 kMaxChannels = 56;
static const i32 kMaxLayers = 400;
static const u64 kMaxLayerBytes = 1400000000;  // layers x canvas pixels x 4
static const i32 kMaxRecordChannels = 24;
static const i64 kMaxRecordSide = 60000;
static const i64 kMaxRecordPixels = 400000000;

enum PsdColorMode { ModeBitmap = 0, ModeGrayscale = 1, ModeIndexed = 2, ModeRgb = 3, ModeCmyk = 4 };

bool PsdIsPsdPath(const wchar_t *path) { return FileReaderFor(path) == FILE_READER_PSD; }

void PsdClose(PsdFile *f) {
    free(f->bytes);
    memset(f, 0, sizeof *f);
}

// ---- Cursor ----

static size_t Left(const PsdCursor *c) { return (size_t)(c->end - c->pos); }

static bool Need(PsdCursor *c, size_t n) {
    if (c->error || Left(c) < n) {
        c->error = true;
        return false;
    }
    return true;
}

u32 PsdReadU32(PsdCursor *c) {
    if (!Need(c, 4)) return 0;
    u32 v = Be32(c->pos);
    c->pos += 4;
    return v;
}

static u32 ReadU16(PsdCursor *c) {
    if (!Need(c, 2)) return 0;
    u32 v = Be16(c->pos);
    c->pos += 2;
    return v;
}

static u32 ReadU8(PsdCursor *c) {
    if (!Need(c, 1)) return 0;
    return *c->pos++;
}

static const u8 *Skip(PsdCursor *c, size_t n) {
    if (!Need(c, n)) return nullptr;
    const u8 *p = c->pos;
    c->pos += n;
    return p;
}

// ---- Opening ----

// Image resource 1005 holds the horizontal resolution as 16.16 fixed point, always in pixels
// per inch; the unit that follows (1 inch, 2 centimetre) only says how Photoshop displays it,
// so a file set to 118.11 pixels per centimetre stores 300 and opens at 300 dpi.
static i32 ResolutionDpi(const u8 *data, i32 fallback) {
    double res = Be32(data) / 65536.0;
    if (!(res >= 1.0 && res < 20000.0)) return fallback;
    return (i32)(res + 0.5);
}

static void ReadResources(PsdFile *f, const u8 *begin, const u8 *end) {
    PsdCursor c = {begin, end, false};
    while (Left(&c) >= 4 && memcmp(c.pos, "8BIM", 4) == 0) {
        c.pos += 4;
        u32 id = ReadU16(&c);
        u32 nameLength = ReadU8(&c);
        // The name with its length byte is padded to an even length.
        Skip(&c, nameLength + !(nameLength & 1));
        u32 size = PsdReadU32(&c);
        const u8 *data = Skip(&c, size);
        if (c.error) return;
        if (size & 1) Skip(&c, 1);
        if (id == 1005 && size >= 8) f->dpi = ResolutionDpi(data, f->dpi);
        if (c.error) return;
    }
}

static const size_t kHeaderBytes = 26;

// The header: "8BPS", version 1, 6 reserved bytes, then channels, height, width, depth and
// colour mode, which are stored in the record with the default dpi. True when all lie within
// the limits.
static bool ReadHeader(PsdFile *f, const u8 *h) {
    f->channels = (i32)Be16(h + 12);
    f->height = (i32)Be32(h + 14);
    f->width = (i32)Be32(h + 18);
    f->depth = (i32)Be16(h + 22);
    f->colorMode = (i32)Be16(h + 24);
    f->dpi = 72;
    bool ok = memcmp(h, "8BPS", 4) == 0 && Be16(h + 4) == 1;
    ok = ok && ImageSizeAllowed((u64)(i64)f->width, (u64)(i64)f->height);
    ok = ok && f->channels >= 1 && f->channels <= kMaxChannels;
    return ok && (f->depth == 1 || f->depth == 8 || f->depth == 16) && f->colorMode <= ModeCmyk;
}

// Takes ownership of bytes (malloc). On failure they are freed and the record is zeroed.
bool PsdOpenBytes(PsdFile *f, u8 *bytes, u64 size) {
    memset(f, 0, sizeof *f);
    if (!bytes) return false;
    f->bytes = bytes;
    f->size = size;
    if (size < kMinFileBytes || size > PsdMaxFileBytes) {
        PsdClose(f);
        return false;
    }
    PsdCursor c = {bytes, bytes + size, false};
    bool ok = ReadHeader(f, bytes);
    c.pos += kHeaderBytes;

    u32 modeLength = PsdReadU32(&c);
    const u8 *modeData = Skip(&c, modeLength);
    if (ok && modeData && f->colorMode == ModeIndexed && modeLength >= 768) f->palette = modeData;

    u32 resourceLength = PsdReadU32(&c);
    const u8 *resources = Skip(&c, resourceLength);
    if (ok && resources) ReadResources(f, resources, resources + resourceLength);

    u32 layerMaskLength = PsdReadU32(&c);
    const u8 *layerMask = Skip(&c, layerMaskLength);
    if (ok && layerMask && layerMaskLength > 3) {
        u32 infoLength = Be32(layerMask);
        if (infoLength != 0 && infoLength <= layerMaskLength - 4) {
            f->hasLayerInfo = 1;
            f->layerInfoBegin = layerMask + 4;
            f->layerInfoEnd = layerMask + 4 + infoLength;
        }
    }
    ok = ok && !c.error && Left(&c) >= 2;
    if (!ok) {
        PsdClose(f);
        return false;
    }
    f->imageDataBegin = c.pos;
    f->imageDataEnd = c.end;
    return true;
}

// ---- Channel planes ----

static size_t RowBytes(i32 width, i32 depth) {
    return depth == 1 ? ((size_t)width + 7) / 8 : (size_t)width * (size_t)depth / 8;
}

// The fewest bytes that can hold `rows` rows of rowBytes: raw rows are stored whole, and
// PackBits needs at least 2 bytes for every 128 output bytes. A merged image that declares
// more than its data can hold is refused before the canvas buffer is allocated.
static u64 MinPlaneBytes(i32 compression, size_t rowBytes, i32 rows) {
    if (compression == 0) return (u64)rowBytes * (u64)rows;
    return (u64)2 * ((rowBytes + 127) / 128) * (u64)rows;
}

// Bytes from..to (exclusive) of one PackBits row into out[0 .. to - from); false when a literal
// or repeat met before `to` cannot be supplied by the row's data. What the row does not cover
// is zero, as a short row is padded. The bytes before `from` are counted, not written, so the
// work grows with the row's coded length and with to - from, not with the declared width. With
// out null nothing is written: only whether the row can be decoded is found.
static bool UnpackRowRange(const u8 *src, size_t length, size_t from, size_t to, u8 *out) {
    size_t i = 0, o = 0;  // o: position in the decoded row
    while (i < length && o < to) {
        i32 n = (int8_t)src[i++];
        if (n == -128) continue;
        size_t k = n >= 0 ? (size_t)n + 1 : (size_t)(1 - n);
        if (n >= 0 ? length - i < k : i >= length) return false;
        size_t a = o > from ? o : from, b = o + k < to ? o + k : to;
        if (a < b && out) {
            if (n >= 0) memcpy(out + (a - from), src + i + (a - o), b - a);
            else memset(out + (a - from), src[i], b - a);
        }
        o += k;
        i += n >= 0 ? k : 1;
    }
    if (o < to && out) {
        size_t a = o > from ? o : from;
        memset(out + (a - from), 0, to - a);
    }
    return true;
}

// Puts one decoded row into one byte of each pixel: 8-bit values as they are, the high byte
// of 16-bit values, and 1-bit values (most significant bit first) as 0 for a set bit and 255
// for a clear one.
static void SpreadRow(const u8 *src, i32 width, i32 depth, u8 *dst, i32 step) {
    if (depth == 8) {
        for (i32 x = 0; x < width; x++) dst[(size_t)x * step] = src[x];
    } else if (depth == 16) {
        for (i32 x = 0; x < width; x++) dst[(size_t)x * step] = src[2 * (size_t)x];
    } else {
        for (i32 x = 0; x < width; x++)
            dst[(size_t)x * step] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    }
}

// Decodes `height` rows of width values into every step-th byte from dst, rows dstStride
// bytes apart. table holds the rows' 16-bit PackBits lengths and the caller has checked it is
// there; row holds one decoded row for PackBits. Returns the position after the rows' data,
// or null on damage.
static const u8 *DecodeRows(i32 compression, const u8 *table, const u8 *data, const u8 *end,
                            i32 width, i32 height, i32 depth, u8 *dst, size_t dstStride, i32 step,
                            u8 *row, const ReadCancel *cancel) {
    size_t rowBytes = RowBytes(width, depth);
    for (i32 y = 0; y < height; y++) {
        if (ReadCancelPoll(cancel)) return nullptr;
        const u8 *src;
        if (compression == 1) {
            size_t length = Be16(table + 2 * (size_t)y);
            if (length > (size_t)(end - data) || !UnpackRowRange(data, length, 0, rowBytes, row)) return nullptr;
            data += length;
            src = row;
        } else {
            if (rowBytes > (size_t)(end - data)) return nullptr;
            src = data;
            data += rowBytes;
        }
        SpreadRow(src, width, depth, dst + (size_t)y * dstStride, step);
    }
    return data;
}

// Decodes a plane of width x height values into every step-th byte from dst (rows packed).
// table holds height 16-bit row lengths for PackBits; the caller has checked it is there.
// Returns the position after the plane's data, or null on damage.
static const u8 *DecodePlane(i32 compression, const u8 *table, const u8 *data, const u8 *end,
                             i32 width, i32 height, i32 depth, u8 *dst, i32 step,
                             const ReadCancel *cancel) {
    u8 *row = nullptr;
    if (compression == 1) {
        size_t rowBytes = RowBytes(width, depth);
        row = (u8 *)malloc(rowBytes ? rowBytes : 1);
        if (!row) return nullptr;
    }
    const u8 *next = DecodeRows(compression, table, data, end, width, height, depth, dst,
                                (size_t)width * (size_t)step, step, row, cancel);
    free(row);
    return next;
}

const u8 *PsdDecodePlane(i32 compression, const u8 *table, const u8 *data, const u8 *end,
                         i32 width, i32 height, i32 depth, u8 *dst, i32 step) {
    return DecodePlane(compression, table, data, end, width, height, depth, dst, step, nullptr);
}

// ---- Merged image ----

static bool LayerCountNegative(const PsdFile *f) {
    return f->layerInfoEnd - f->layerInfoBegin >= 2 && (int16_t)Be16(f->layerInfoBegin) < 0;
}

static void ConvertMerged(const PsdFile *f, u32 *pixels, size_t count) {
    if (f->colorMode == ModeRgb) return;
    const u8 *pal = f->palette;
    for (size_t i = 0; i < count; i++) {
        u32 p = pixels[i];
        u32 b0 = p & 0xFF, a = p >> 24;
        if (f->colorMode == ModeCmyk) {
            // Stored inverted (255 = no ink): each colour is its byte scaled by the black byte.
            u32 k = p >> 24;
            u32 r = Div255(b0 * k), g = Div255((p >> 8 & 0xFF) * k), b = Div255((p >> 16 & 0xFF) * k);
            pixels[i] = 0xFF000000u | r << 16 | g << 8 | b;
        } else if (f->colorMode == ModeIndexed && pal) {
            pixels[i] = a << 24 | (u32)pal[b0] << 16 | (u32)pal[256 + b0] << 8 | pal[512 + b0];
        } else {
            pixels[i] = a << 24 | b0 << 16 | b0 << 8 | b0;
        }
    }
}

static i32 MergedBaseChannels(const PsdFile *f) {
    return f->colorMode == ModeRgb ? 3 : f->colorMode == ModeCmyk ? 4 : 1;
}

// Whether the merged image's first extra channel is decoded as its transparency: it is when
// there are no layers or the layer count is stored negative (CMYK keeps none).
static bool MergedHasAlpha(const PsdFile *f) {
    return f->colorMode != ModeCmyk && f->channels > MergedBaseChannels(f) &&
           (!f->hasLayerInfo || LayerCountNegative(f));
}

// The file's merged image as a new canvas-sized buffer (malloc), or null when it is missing,
// damaged or ZIP-compressed. hasAlpha tells whether a transparency channel was decoded.
u32 *PsdDecodeMerged(const PsdFile *f, bool *hasAlpha) {
    if (hasAlpha) *hasAlpha = false;
    i32 base = MergedBaseChannels(f);
    if (f->channels < base || !f->imageDataBegin) return nullptr;
    PsdCursor c = {f->imageDataBegin, f->imageDataEnd, false};
    i32 compression = (i32)ReadU16(&c);
    if (c.error || compression > 1) return nullptr;
    size_t tableEntries = (size_t)f->channels * (size_t)f->height;
    const u8 *table = compression == 1 ? Skip(&c, tableEntries * 2) : nullptr;
    if (c.error) return nullptr;

    bool alpha = MergedHasAlpha(f);
    i32 decoded = base + (alpha ? 1 : 0);
    if (MinPlaneBytes(compression, RowBytes(f->width, f->depth), f->height) * (u64)decoded > Left(&c))
        return nullptr;

    size_t count = (size_t)f->width * (size_t)f->height;
    u32 *pixels = (u32 *)malloc(count * 4);
    if (!pixels) return nullptr;
    memset(pixels, 0xFF, count * 4);
    static const i32 rgbBytes[3] = {2, 1, 0};
    const u8 *data = c.pos;
    for (i32 k = 0; k < decoded && data; k++) {
        i32 offset = k == base ? 3 : f->colorMode == ModeRgb ? rgbBytes[k] : k;
        const u8 *rows = table ? table + (size_t)k * f->height * 2 : nullptr;
        data = DecodePlane(compression, rows, data, c.end, f->width, f->height, f->depth,
                           (u8 *)pixels + offset, 4, f->cancel);
    }
    if (!data) {
        free(pixels);
        return nullptr;
    }
    ConvertMerged(f, pixels, count);
    if (hasAlpha) *hasAlpha = alpha;
    return pixels;
}

// ---- Reading from a byte source ----

// A read position in a byte source, bounded by `end` (at most the source's size): reading past
// it sets `error` and yields zeros, as PsdCursor does in memory. The layer records are read this
// way from the file the reader holds and by the walk of a file's structure alike, which reads
// only the pieces it looks at.
struct SourceCursor {
    const ImageByteSource *s;
    u64 at, end;
    bool error;
};

static bool SourceTake(SourceCursor *c, void *dst, u64 n) {
    if (c->error || n > c->end - c->at || !ImageSourceRead(c->s, c->at, dst, (size_t)n)) {
        c->error = true;
        return false;
    }
    c->at += n;
    return true;
}

static bool SourceSkip(SourceCursor *c, u64 n) {
    if (c->error || n > c->end - c->at) {
        c->error = true;
        return false;
    }
    c->at += n;
    return true;
}

static u32 SourceU32(SourceCursor *c) {
    u8 b[4];
    return SourceTake(c, b, 4) ? Be32(b) : 0;
}

static u32 SourceU8(SourceCursor *c) {
    u8 b = 0;
    return SourceTake(c, &b, 1) ? b : 0;
}

static bool SourceU32At(const ImageByteSource *s, u64 at, u32 *value) {
    u8 b[4];
    if (!ImageSourceRead(s, at, b, 4)) return false;
    *value = Be32(b);
    return true;
}

// Steps over a section of a 32-bit length and that many bytes at *at, which must all be
// there; *length receives the length.
static bool StepOverSection(const ImageByteSource *s, u64 *at, u32 *length) {
    if (!SourceU32At(s, *at, length) || *length > s->size - *at - 4) return false;
    *at += 4 + (u64)*length;
    return true;
}

// The PackBits row table of `rows` rows at tableAt, each row of `values` values of `depth`
// bits: the bytes the rows' data holds in all, and the values the rows' data cannot cover.
// PackBits makes at most 128 bytes of every 2 (a repeat), so a row of n bytes covers at most
// 64 n bytes of its row; a row of 0 bytes covers none, and the reader pads it all the same.
// False when the table cannot be read.
static bool PackBitsRows(const ImageByteSource *s, u64 tableAt, u64 rows, u64 values, i32 depth, u64 *bytes,
                         u64 *uncovered) {
    u8 chunk[2048];
    *bytes = 0;
    *uncovered = 0;
    for (u64 done = 0; done < rows;) {
        size_t n = rows - done < sizeof chunk / 2 ? (size_t)(rows - done) : sizeof chunk / 2;
        if (!ImageSourceRead(s, tableAt + 2 * done, chunk, 2 * n)) return false;
        for (size_t i = 0; i < n; i++) {
            u64 length = Be16(chunk + 2 * i);
            u64 covered = length * 64 * 8 / (u64)depth;  // values of `depth` bits
            *bytes += length;
            *uncovered += covered < values ? values - covered : 0;
        }
        done += n;
    }
    return true;
}

// Where a file's sections lie, as PsdOpenBytes finds them, read from a byte source: the
// header's facts in `file` (with hasLayerInfo; no bytes and no pointers), the palette, the layer
// info block with the bytes of its layer count (whose sign tells whether the merged image keeps
// its transparency), and the merged image section. The image resources are stepped over
// unread.
struct PsdSections {
    PsdFile file;
    u64 paletteAt;                  // 768 bytes there, or 0 for none
    u64 layerInfoAt, layerInfoEnd;  // the layer info block, its count first, where hasLayerInfo
    u8 layerCount[2];
    u32 layerCountBytes;  // 0..2
    u64 mergedAt;         // the compression word of the merged image section
};

static bool FindSections(const ImageByteSource *s, PsdSections *t) {
    memset(t, 0, sizeof *t);
    PsdFile *f = &t->file;
    u8 header[kHeaderBytes];
    if (s->size < kMinFileBytes || s->size > PsdMaxFileBytes || !ImageSourceRead(s, 0, header, sizeof header) ||
        !ReadHeader(f, header))
        return false;
    u64 at = kHeaderBytes;
    u32 length = 0;
    if (!StepOverSection(s, &at, &length)) return false;  // colour mode data
    if (f->colorMode == ModeIndexed && length >= 768) t->paletteAt = kHeaderBytes + 4;
    if (!StepOverSection(s, &at, &length)) return false;  // image resources
    u64 layerSection = at + 4;
    if (!StepOverSection(s, &at, &length)) return false;  // layer and mask information
    if (length > 3) {
        u32 info = 0;
        if (!SourceU32At(s, layerSection, &info)) return false;
        if (info != 0 && info <= length - 4) {
            f->hasLayerInfo = 1;
            t->layerInfoAt = layerSection + 4;
            t->layerInfoEnd = t->layerInfoAt + info;
            t->layerCountBytes = info < 2 ? info : 2;
            if (!ImageSourceRead(s, t->layerInfoAt, t->layerCount, t->layerCountBytes)) return false;
        }
    }
    if (s->size - at < 2) return false;
    t->mergedAt = at;
    return true;
}

// The file's facts with the layer count read, for the decisions that depend on it. Its
// pointers lead into t, which must outlive it.
static PsdFile CountedFile(const PsdSections *t) {
    PsdFile f = t->file;
    if (f.hasLayerInfo) {
        f.layerInfoBegin = t->layerCount;
        f.layerInfoEnd = t->layerCount + t->layerCountBytes;
    }
    return f;
}

// How PsdDecodeMerged reads the merged image of the sections found: the channels it decodes,
// the row table of a PackBits image, the bytes of those channels' rows (`data`; for raw rows,
// all of them) and the values those rows cannot cover (PackBitsRows). False where it refuses
// the image before it allocates: a compression it does not read, too few channels, a table
// that is not all in the file, or a section shorter than its planes' least size. Past that it
// builds the image, and decodes rows until one is not all in the file (`whole` false).
struct PsdMergedPlan {
    i32 compression;
    u64 decoded;     // channels
    u64 tableBytes;  // 0 for raw rows
    u64 data;        // bytes of the decoded channels' rows
    u64 least;       // what PsdDecodeMerged requires at least of the section after the table
    u64 uncovered;   // values
    bool whole;      // the decoded channels' rows are all in the file
};

static bool PlanMerged(const ImageByteSource *s, const PsdSections *t, PsdMergedPlan *m) {
    const PsdFile *f = &t->file;
    memset(m, 0, sizeof *m);
    u8 word[2];
    if (!ImageSourceRead(s, t->mergedAt, word, 2)) return false;
    m->compression = (i32)Be16(word);
    i32 base = MergedBaseChannels(f);
    if (m->compression > 1 || f->channels < base) return false;
    PsdFile counted = CountedFile(t);
    m->decoded = (u64)base + (MergedHasAlpha(&counted) ? 1 : 0);
    u64 rest = s->size - t->mergedAt - 2;
    m->tableBytes = m->compression == 1 ? (u64)f->channels * (u64)f->height * 2 : 0;
    if (m->tableBytes > rest) return false;
    rest -= m->tableBytes;
    size_t rowBytes = RowBytes(f->width, f->depth);
    m->data = (u64)rowBytes * (u64)f->height * m->decoded;
    if (m->compression == 1 && !PackBitsRows(s, t->mergedAt + 2, (u64)f->height * m->decoded, (u64)f->width,
                                             f->depth, &m->data, &m->uncovered))
        return false;
    m->least = MinPlaneBytes(m->compression, rowBytes, f->height) * m->decoded;
    if (m->least > rest) return false;
    m->whole = m->data <= rest;
    return true;
}

// ---- Layers ----

struct PsdChannel {
    i32 id;
    u32 length;
    u64 at;  // where its data starts in the file
};

struct PsdRecord {
    i32 top, left, bottom, right;
    i32 channelCount;
    PsdChannel channels[kMaxRecordChannels];
    i32 blendMode;
    u8 opacity;
    u8 hidden;
    u8 unsupported;  // shown only in lenient reading
    u8 skip;         // group marker, or empty bounds on a supported record: never a layer
    u8 section;      // "lsct" type: 1 open group, 2 closed group, 3 end of a group; else 0
    u8 emptyUnsupported;  // refuses strict reading, skipped in lenient reading
    wchar_t name[64];
};

static const char kBlendKeys[BlendModeCount][5] = {
    "norm", "mul ", "scrn", "over", "dark", "lite", "diff",
    "sLit", "hLit", "div ", "idiv", "smud", "lddg", "lbrn",
};

// Adjustment and fill layers, layer styles, vector masks and artboards.
static const char kUnsupportedKeys[][5] = {
    "brit", "levl", "curv", "expA", "vibA", "hue ", "hue2", "blnc", "blwh", "phfl",
    "mixr", "clrL", "nvrt", "post", "thrs", "selc", "grdm", "SoCo", "GdFl", "PtFl",
    "lrFX", "lfx2", "lmfx", "vmsk", "vsms", "vogk", "artb", "artd",
};

static bool IsSignature(const u8 *p) { return memcmp(p, "8BIM", 4) == 0 || memcmp(p, "8B64", 4) == 0; }

static void ReadUnicodeName(const u8 *data, u32 length, wchar_t *name) {
    u32 count = Be32(data);
    u32 fit = (length - 4) / 2;
    if (count > fit) count = fit;
    if (count > 63) count = 63;
    u16 units[63];
    for (u32 i = 0; i < count; i++) units[i] = (u16)Be16(data + 4 + 2 * i);
    FormatUtf16ToWide(units, count, name, 64);
}

// The additional information blocks from p to end.
static void ReadAdditionalInfo(const ImageByteSource *s, u64 p, u64 end, PsdRecord *r) {
    u8 h[12];
    while (end - p >= 12 && ImageSourceRead(s, p, h, sizeof h) && IsSignature(h)) {
        const u8 *key = h + 4;
        u32 length = Be32(h + 8);
        u64 data = p + 12, room = end - data;
        for (const char *k : kUnsupportedKeys)
            if (memcmp(key, k, 4) == 0) r->unsupported = 1;
        if (length > room) return;
        if (memcmp(key, "lsct", 4) == 0 && length >= 4) {
            u8 t[4];
            if (!ImageSourceRead(s, data, t, sizeof t)) return;
            u32 type = Be32(t);
            if (type >= 1 && type <= 3) {
                r->skip = 1;
                r->section = (u8)type;
            }
        } else if (memcmp(key, "luni", 4) == 0 && length >= 4) {
            u8 text[4 + 2 * 63];  // the count and the units kept
            u32 n = length < sizeof text ? length : (u32)sizeof text;
            if (!ImageSourceRead(s, data, text, n)) return;
            ReadUnicodeName(text, n, r->name);
        }
        // Writers disagree on padding: try the length as it is, then raised to an even
        // number, then to a multiple of 4.
        u64 even = ((u64)length + 1) & ~1ull;
        u64 candidates[3] = {length, even, (even + 3) & ~3ull};
        bool found = false;
        for (u64 cand : candidates) {
            u8 sig[4];
            if (room >= 4 && cand <= room - 4 && ImageSourceRead(s, data + cand, sig, sizeof sig) && IsSignature(sig)) {
                p = data + cand;
                found = true;
                break;
            }
        }
        if (!found) return;
    }
}

// One record into r, c left after it. The additional information blocks never fail a record:
// with readInfo false they are not read, for a pass that looks only for where the records end.
static bool ReadRecord(SourceCursor *c, PsdRecord *r, bool readInfo = true) {
    u8 b[18];
    if (!SourceTake(c, b, sizeof b)) return false;
    r->top = (i32)Be32(b);
    r->left = (i32)Be32(b + 4);
    r->bottom = (i32)Be32(b + 8);
    r->right = (i32)Be32(b + 12);
    r->channelCount = (i32)Be16(b + 16);
    if (r->channelCount > kMaxRecordChannels) return false;
    for (i32 i = 0; i < r->channelCount; i++) {
        u8 e[6];
        if (!SourceTake(c, e, sizeof e)) return false;
        r->channels[i].id = (int16_t)Be16(e);
        r->channels[i].length = Be32(e + 2);
    }
    u8 k[16];  // "8BIM", the blend key, opacity, clipping, flags, filler, extra data length
    if (!SourceTake(c, k, sizeof k) || memcmp(k, "8BIM", 4) != 0) return false;
    r->blendMode = -1;
    for (i32 m = 0; m < BlendModeCount; m++)
        if (memcmp(k + 4, kBlendKeys[m], 4) == 0) r->blendMode = m;
    if (r->blendMode < 0) {
        r->unsupported = 1;
        r->blendMode = BlendNormal;
    }
    r->opacity = k[8];
    if (k[9]) r->unsupported = 1;  // clipping
    r->hidden = (k[10] & 2) != 0;
    u32 extraLength = Be32(k + 12);
    SourceCursor e = {c->s, c->at, 0, false};
    if (!SourceSkip(c, extraLength)) return false;
    e.end = c->at;

    u32 maskLength = SourceU32(&e);
    if (maskLength) r->unsupported = 1;
    SourceSkip(&e, maskLength);
    SourceSkip(&e, SourceU32(&e));  // blending ranges
    u32 nameLength = SourceU8(&e);
    u8 nameBytes[255];
    SourceTake(&e, nameBytes, nameLength);
    if (e.error) return false;
    u32 kept = nameLength < 63 ? nameLength : 63;
    for (u32 i = 0; i < kept; i++) r->name[i] = nameBytes[i];
    r->name[kept] = 0;
    // The name with its length byte is padded to a multiple of 4.
    u64 pad = (4 - (1 + nameLength) % 4) % 4;
    if (readInfo && e.end - e.at >= pad) ReadAdditionalInfo(c->s, e.at + pad, e.end, r);

    // Adjustment and fill layers usually have empty bounds: skipping them like any empty
    // record would open the other layers without the adjustment, so in strict reading an
    // unsupported record counts even when empty. Lenient reading skips it.
    if (r->top >= r->bottom || r->left >= r->right) {
        if (r->unsupported) r->emptyUnsupported = 1;
        else r->skip = 1;
    }
    return true;
}

// The records of a layer info block one by one, each with where its channels' data lies: the
// channel data of all records follows the last record, in record order and channel order, and
// must lie within the block. The records are read twice, once without their additional
// information to find where they end.
struct RecordWalk {
    SourceCursor records;  // at the next record
    SourceCursor data;     // at the next channel's data
};

// The layer info block from `begin` (its count first) to `end`; false when `count` records
// cannot be read from it.
static bool RecordWalkStart(const ImageByteSource *s, u64 begin, u64 end, i32 count, RecordWalk *w) {
    w->records = SourceCursor{s, begin + 2, end, false};
    SourceCursor c = w->records;
    for (i32 i = 0; i < count; i++) {
        PsdRecord r = {};
        if (!ReadRecord(&c, &r, false)) return false;
    }
    w->data = SourceCursor{s, c.at, end, false};
    return true;
}

// The next record, zeroed first; false when its channels' data passes the block's end.
static bool RecordWalkNext(RecordWalk *w, PsdRecord *r) {
    memset(r, 0, sizeof *r);
    if (!ReadRecord(&w->records, r)) return false;
    for (i32 k = 0; k < r->channelCount; k++) {
        r->channels[k].at = w->data.at;
        if (!SourceSkip(&w->data, r->channels[k].length)) return false;
    }
    return true;
}

// Where a channel's plane lies (offsets in the file) and how it is compressed.
struct ChannelPlane {
    i32 compression;  // 0 raw, 1 PackBits
    u64 table;        // height 16-bit row lengths, for PackBits
    u64 data, end;    // the rows' data
};

// False when the channel cannot be decoded.
static bool ChannelLayout(const ImageByteSource *s, const PsdChannel *ch, i32 height, ChannelPlane *p) {
    u8 word[2];
    if (ch->length < 2 || !ImageSourceRead(s, ch->at, word, 2)) return false;
    p->compression = (i32)Be16(word);
    if (p->compression > 1) return false;
    u64 tableBytes = p->compression == 1 ? (u64)height * 2 : 0;
    if (tableBytes > ch->length - 2) return false;
    p->table = ch->at + 2;
    p->data = p->table + tableBytes;
    p->end = ch->at + ch->length;
    return true;
}

static bool IsDecodedChannel(i32 id, i32 colorMode) {
    if (id == -1 || id == 0) return true;
    return (id == 1 || id == 2) && colorMode == ModeRgb;
}

// Whether a record the reader loads can be read as it reads it: its size within the caps, and
// every channel it decodes laid out so (a compression it reads, the row table within the
// channel) with rows that fit their data: raw rows are stored whole, and the PackBits row
// lengths of the table add up to no more than the data after it. Checked before anything is
// allocated, so decoding may step over rows that miss the canvas without reading them.
static bool RecordReadable(const ImageByteSource *s, const PsdFile *f, const PsdRecord *r) {
    i64 rw = (i64)r->right - r->left, rh = (i64)r->bottom - r->top;
    if (rw > kMaxRecordSide || rh > kMaxRecordSide || rw * rh > kMaxRecordPixels) return false;
    for (i32 k = 0; k < r->channelCount; k++) {
        const PsdChannel *ch = &r->channels[k];
        if (!IsDecodedChannel(ch->id, f->colorMode)) continue;
        ChannelPlane p;
        if (!ChannelLayout(s, ch, (i32)rh, &p)) return false;
        u64 need = (u64)RowBytes((i32)rw, f->depth) * (u64)rh, uncovered;
        if (p.compression == 1 && !PackBitsRows(s, p.table, (u64)rh, (u64)rw, f->depth, &need, &uncovered))
            return false;
        if (need > p.end - p.data) return false;
    }
    return true;
}

// The part of a record's bounds that lands on the canvas (canvas pixels x0..x1, y0..y1) and the
// bytes of each of the record's rows that hold it (from..to): only those are decoded, so that
// a record whose bounds declare far more than the canvas costs what lands, not what it
// declares.
struct Landing {
    i32 x0, x1, y0, y1;
    size_t from, to;
    bool lands;
};

static Landing RecordLanding(const PsdFile *f, const PsdRecord *r) {
    Landing l;
    l.x0 = r->left > 0 ? r->left : 0;
    l.x1 = r->right < f->width ? r->right : f->width;
    l.y0 = r->top > 0 ? r->top : 0;
    l.y1 = r->bottom < f->height ? r->bottom : f->height;
    l.lands = l.x0 < l.x1 && l.y0 < l.y1;
    size_t valueBytes = (size_t)f->depth / 8;  // layers are 8 or 16 bits deep
    l.from = l.lands ? (size_t)(l.x0 - r->left) * valueBytes : 0;
    l.to = l.lands ? (size_t)(l.x1 - r->left) * valueBytes : 0;
    return l;
}

// Decodes the rows of one channel that land on the canvas (RecordLanding), each as far as the
// canvas's right edge, into its byte of each pixel of the canvas-sized `pixels`: the rows above
// the canvas are stepped over by their lengths, those below it are never reached. `row` holds
// the landing bytes of one PackBits row. With pixels null nothing is written or polled: only
// whether every run met can be decoded is found, as decoding would find it.
static bool DecodeLandingRows(const PsdFile *f, const PsdRecord *r, const Landing &l, const ChannelPlane &p,
                              i32 id, u32 *pixels, u8 *row) {
    const u8 *table = f->bytes + p.table, *data = f->bytes + p.data, *end = f->bytes + p.end;
    size_t rowBytes = RowBytes(r->right - r->left, f->depth);
    size_t stride = (size_t)f->width * 4;
    // Byte offsets in 0xAARRGGBB held little-endian: B 0, G 1, R 2, A 3.
    i32 offset = id == -1 ? 3 : 2 - id;
    bool gray = f->colorMode == ModeGrayscale && id == 0;
    i32 first = l.y0 - r->top, last = l.y1 - r->top;  // record rows that land
    if (p.compression == 1) {
        for (i32 y = 0; y < first; y++) data += Be16(table + 2 * (size_t)y);
    } else {
        if (!pixels) return true;  // raw rows are all there (RecordReadable)
        data += (size_t)first * rowBytes;
    }
    for (i32 y = first; y < last; y++) {
        if (pixels && ReadCancelPoll(f->cancel)) return false;
        const u8 *src;
        if (p.compression == 1) {
            size_t length = Be16(table + 2 * (size_t)y);
            if (length > (size_t)(end - data) || !UnpackRowRange(data, length, l.from, l.to, pixels ? row : nullptr))
                return false;
            data += length;
            src = row;
        } else {
            if (rowBytes > (size_t)(end - data)) return false;
            src = data + l.from;
            data += rowBytes;
        }
        if (!pixels) continue;
        u8 *out = (u8 *)pixels + (size_t)(r->top + y) * stride + (size_t)l.x0 * 4;
        if (gray)  // a grayscale value goes to red, green and blue alike
            for (i32 o = 0; o < 3; o++) SpreadRow(src, l.x1 - l.x0, f->depth, out + o, 4);
        else
            SpreadRow(src, l.x1 - l.x0, f->depth, out + offset, 4);
    }
    return true;
}

// Whether every run of the record that decoding meets can be decoded.
static bool RecordRunsDecode(const ImageByteSource *s, const PsdFile *f, const PsdRecord *r) {
    Landing l = RecordLanding(f, r);
    for (i32 i = 0; i < r->channelCount && l.lands; i++) {
        const PsdChannel *ch = &r->channels[i];
        ChannelPlane p;
        if (!IsDecodedChannel(ch->id, f->colorMode)) continue;
        if (!ChannelLayout(s, ch, r->bottom - r->top, &p) ||
            !DecodeLandingRows(f, r, l, p, ch->id, nullptr, nullptr))
            return false;
    }
    return true;
}

// Decodes a record's colour and transparency channels and writes the part on the canvas into
// a new canvas-sized layer (see DecodeLandingRows).
static Layer *BuildLayer(const ImageByteSource *s, const PsdFile *f, const PsdRecord *r) {
    size_t count = (size_t)f->width * (size_t)f->height;
    Landing l = RecordLanding(f, r);
    u32 *pixels = (u32 *)calloc(count, 4);
    u8 *row = (u8 *)malloc(l.to - l.from + 1);  // the landing bytes of one PackBits row
    if (!pixels || !row) {
        free(pixels);
        free(row);
        return nullptr;
    }
    Layer *layer = FormatLayerAdopt(f->width, f->height, pixels, r->name[0] ? r->name : L"Layer");

    bool hasAlpha = false;
    for (i32 i = 0; i < r->channelCount; i++) hasAlpha = hasAlpha || r->channels[i].id == -1;
    if (!hasAlpha)
        for (i32 y = l.y0; y < l.y1; y++)
            for (i32 x = l.x0; x < l.x1; x++) pixels[(size_t)y * f->width + x] = 0xFF000000u;

    bool ok = true;
    for (i32 i = 0; i < r->channelCount && ok && l.lands; i++) {
        const PsdChannel *ch = &r->channels[i];
        ChannelPlane p;
        if (!IsDecodedChannel(ch->id, f->colorMode)) continue;
        ok = ChannelLayout(s, ch, r->bottom - r->top, &p) && DecodeLandingRows(f, r, l, p, ch->id, pixels, row);
    }
    free(row);
    if (!ok) {
        LayerDestroy(layer);
        return nullptr;
    }
    layer->visible = !r->hidden;
    layer->opacity = r->opacity;
    layer->blendMode = r->blendMode;
    return layer;
}

// Groups are flattened into the layer list, so a hidden group's children become hidden
// layers, as they show in the file's own composite. Records run from the bottom up: a group's
// record (section 1 or 2, carrying its visibility) follows its children and the end marker
// (section 3) precedes them, so from the top down a group record opens a group and an end
// marker closes it. Groups nest.
static void HideLayersOfHiddenGroups(PsdRecord *records, i32 count) {
    i32 depth = 0, hiddenDepth = 0;  // hiddenDepth: the outermost hidden group open, 0 none
    for (i32 i = count - 1; i >= 0; i--) {
        PsdRecord *r = &records[i];
        if (r->section == 1 || r->section == 2) {
            depth++;
            if (r->hidden && !hiddenDepth) hiddenDepth = depth;
        } else if (r->section == 3) {
            if (hiddenDepth == depth) hiddenDepth = 0;
            if (depth > 0) depth--;
        } else if (hiddenDepth) {
            r->hidden = 1;
        }
    }
}

// The records the layers are read from: the absolute value of the count that opens the layer
// info block (count, its first countBytes bytes), 1..kMaxLayers; 0 when the file's layers are
// not read at all (no layer info, a colour mode or depth the reader does not read layers of).
static i32 LayerRecordCount(const PsdFile *f, const u8 *count, u64 countBytes) {
    if (!f->hasLayerInfo || (f->colorMode != ModeRgb && f->colorMode != ModeGrayscale)) return 0;
    if ((f->depth != 8 && f->depth != 16) || countBytes < 2) return 0;
    i32 n = abs((i32)(int16_t)Be16(count));
    return n <= kMaxLayers ? n : 0;
}

// Layers are canvas-sized whatever their bounds: count records may make count canvases.
static bool LayersWithinCap(const PsdFile *f, i32 count) {
    return (u64)count * (u64)f->width * (u64)f->height * 4 <= kMaxLayerBytes;
}

// The records and channel data of the layer info block. Everything is checked before the
// first layer is allocated: strict reading refuses unsupported records here, every loaded
// record's size and channel data must be sound, and then every run that decoding will meet
// must decode, so that a read that fails does so before it has built anything.
static bool ReadRecords(const ImageByteSource *s, const PsdFile *f, bool lenient, PsdRecord *records, i32 count) {
    RecordWalk w;
    if (!RecordWalkStart(s, (u64)(f->layerInfoBegin - f->bytes), (u64)(f->layerInfoEnd - f->bytes), count, &w))
        return false;
    for (i32 i = 0; i < count; i++)
        if (!RecordWalkNext(&w, &records[i])) return false;
    HideLayersOfHiddenGroups(records, count);
    for (i32 i = 0; i < count; i++) {
        PsdRecord *r = &records[i];
        if (r->skip) continue;
        if (r->unsupported && !lenient) return false;
        if (r->emptyUnsupported) {
            r->skip = 1;
            continue;
        }
        if (!RecordReadable(s, f, r)) return false;
    }
    for (i32 i = 0; i < count; i++) {
        if (records[i].skip) continue;
        if (ReadCancelPoll(f->cancel) || !RecordRunsDecode(s, f, &records[i])) return false;
    }
    return true;
}

static u64 gMemoryLimit;  // test seam: 0 asks the system

void PsdSetMemoryLimit(u64 bytes) { gMemoryLimit = bytes; }

// Whether the document the loaded records make leaves the headroom an open must leave
// (ImageHeadroomBytes), as the layered reader asks before it allocates: its layers, each a
// canvas however small its bounds, a composite of its own unless it is one plain layer, and a
// flattened copy (what saving to a flat format or a batch makes next; while the layers are
// built, the merged image is held in its place). The canvas around a layer's bounds is the
// document's way of holding a layer, not pixels the file declares without data: it costs
// memory, and zeroed pages, rather than decoding.
static bool LayersFit(const PsdFile *f, const PsdRecord *records, i32 count) {
    u64 loaded = 0;
    const PsdRecord *first = nullptr;
    for (i32 i = 0; i < count; i++) {
        if (records[i].skip) continue;
        if (!first) first = &records[i];
        loaded++;
    }
    if (!first) return true;
    bool ownComposite = loaded > 1 || first->hidden || first->opacity != 255 || first->blendMode != BlendNormal;
    u64 buffers = loaded + 1 + (ownComposite ? 1 : 0);
    u64 need = buffers * (u64)f->width * (u64)f->height * 4 + ImageHeadroomBytes;
    u64 memory = gMemoryLimit ? gMemoryLimit : PlatAvailableMemory();
    return need <= memory;
}

// The layers as a new document, or null when the file has none the program can show (in
// strict reading: when any record is unsupported). *tooCostly is set when the layers were
// refused for the memory they would take.
Document *PsdReadLayers(const PsdFile *f, bool lenient, bool *tooCostly) {
    i32 count = LayerRecordCount(f, f->layerInfoBegin, (u64)(f->layerInfoEnd - f->layerInfoBegin));
    if (count < 1) return nullptr;
    if (!LayersWithinCap(f, count)) {
        if (tooCostly) *tooCostly = true;
        return nullptr;
    }

    ImageByteSource s = ImageMemorySource(f->bytes, (size_t)f->size);
    // Like every buffer of an open, these fail the read rather than the program.
    PsdRecord *records = (PsdRecord *)calloc((size_t)count, sizeof(PsdRecord));
    Layer **layers = (Layer **)calloc((size_t)count, sizeof(Layer *));
    i32 loaded = 0;
    bool ok = records && layers && ReadRecords(&s, f, lenient, records, count);
    if (ok && !LayersFit(f, records, count)) {
        if (tooCostly) *tooCostly = true;
        ok = false;
    }
    for (i32 i = 0; i < count && ok; i++) {
        if (records[i].skip) continue;
        layers[loaded] = BuildLayer(&s, f, &records[i]);
        ok = layers[loaded++] != nullptr;
    }
    XFree(records);
    if (!ok || loaded == 0) {
        for (i32 i = 0; i < loaded; i++) LayerDestroyIfSet(layers[i]);
        XFree(layers);
        return nullptr;
    }

    Document *doc = DocAlloc(f->width, f->height, f->dpi);
    const u32 *bottom = layers[0]->pixels;
    bool opaque = true;
    size_t pixelCount = (size_t)f->width * (size_t)f->height;
    for (size_t i = 0; i < pixelCount && opaque; i++) opaque = bottom[i] >> 24 == 255;
    layers[0]->background = opaque;
    for (i32 i = 0; i < loaded; i++) DocInsertLayer(doc, layers[i], doc->layerCount);
    XFree(layers);
    return doc;
}

// ---- Choosing what to open ----

static bool IsUniform(const u32 *pixels, size_t count) {
    for (size_t i = 1; i < count; i++)
        if (pixels[i] != pixels[0]) return false;
    return true;
}

// The layers when all of them can be shown; otherwise the merged image, unless it is missing
// or uniform (a blank composite saved without compatibility data), when the layers are read
// leniently. Closes the file. *tooCostly, when given, tells whether nothing opened because the
// layers would take more memory than there is (the merged image opens in their place when
// there is one to fall back to).
Document *PsdReadOpened(PsdFile *f, bool *tooCostly) {
    bool costly = false;
    u32 *merged = PsdDecodeMerged(f, nullptr);
    // An abandoned read has no fallback: whatever it would fall back to was cut short too.
    Document *doc = nullptr;
    bool cancelled = ReadCancelPoll(f->cancel);
    if (!cancelled) {
        doc = PsdReadLayers(f, false, &costly);
        cancelled = !doc && ReadCancelPoll(f->cancel);
    }
    if (cancelled) {
        free(merged);
        PsdClose(f);
        if (tooCostly) *tooCostly = false;
        return nullptr;
    }
    if (!doc) {
        size_t count = (size_t)f->width * (size_t)f->height;
        if (!merged) {
            doc = PsdReadLayers(f, true, &costly);
        } else if (!IsUniform(merged, count)) {
            doc = DocFromPixels(f->width, f->height, merged, f->dpi);
            merged = nullptr;
        } else {
            doc = PsdReadLayers(f, true, &costly);
            if (!doc) {
                doc = DocFromPixels(f->width, f->height, merged, f->dpi);
                merged = nullptr;
            }
        }
    }
    free(merged);
    PsdClose(f);
    if (tooCostly) *tooCostly = !doc && costly;
    return doc;
}

// The file's structure is walked first, as every file the program opens is, and held to the
// decode gate: a file whose merged image and layers would have the reader build more than
// their data can be shown to cover (beyond ImageMaxUncoveredPixels, see PsdUncoveredPixels),
// or that declares a size beyond the limits, is refused before anything is built. What the
// gate lets through goes to PsdOpenBytes and PsdReadOpened. Bytes of another format are left to
// them, which refuse them as damaged.
Document *PsdReadBytes(u8 *bytes, u64 size, const ReadCancel *cancel, bool *tooCostly) {
    if (tooCostly) *tooCostly = false;
    if (!bytes) return nullptr;
    ImageHeaderInfo info;
    bool walked = ImageHeaderReadMemory(bytes, (size_t)size, &info);
    if (info.kind == IMAGE_HEADER_PSD && DecodeGateCheck(&info, walked) == DecodeTooCostly) {
        free(bytes);
        if (tooCostly) *tooCostly = true;
        return nullptr;
    }
    PsdFile f;
    if (!PsdOpenBytes(&f, bytes, size)) return nullptr;
    f.cancel = cancel;
    return PsdReadOpened(&f, tooCostly);
}

// ---- Thumbnails ----

// Each output pixel averages a box of source pixels, colour weighted by alpha. The sums are
// 64-bit: a box of more than 66,051 opaque white pixels (a large image at a small size)
// overflows 32 bits.
static void BoxReduce(const u32 *src, i32 w, i32 h, u32 *dst, i32 tw, i32 th) {
    for (i32 y = 0; y < th; y++) {
        i32 sy0 = (i32)((i64)y * h / th), sy1 = (i32)((i64)(y + 1) * h / th);
        if (sy1 <= sy0) sy1 = sy0 + 1;
        for (i32 x = 0; x < tw; x++) {
            i32 sx0 = (i32)((i64)x * w / tw), sx1 = (i32)((i64)(x + 1) * w / tw);
            if (sx1 <= sx0) sx1 = sx0 + 1;
            u64 sa = 0, sr = 0, sg = 0, sb = 0;
            for (i32 yy = sy0; yy < sy1; yy++) {
                const u32 *row = src + (size_t)yy * w;
                for (i32 xx = sx0; xx < sx1; xx++) {
                    u32 p = row[xx], a = p >> 24;
                    sa += a;
                    sr += (u64)a * (p >> 16 & 0xFF);
                    sg += (u64)a * (p >> 8 & 0xFF);
                    sb += (u64)a * (p & 0xFF);
                }
            }
            u32 out = 0;
            if (sa > 0) {
                u64 n = (u64)(sy1 - sy0) * (u64)(sx1 - sx0);
                u32 a = (u32)((sa + n / 2) / n);
                u32 r = (u32)((sr + sa / 2) / sa), g = (u32)((sg + sa / 2) / sa), b = (u32)((sb + sa / 2) / sa);
                out = a << 24 | r << 16 | g << 8 | b;
            }
            dst[(size_t)y * tw + x] = out;
        }
    }
}

// The thumbnail's size: the longer side at most `longest` (at least 1), the other in
// proportion, rounded, at least 1.
static void ThumbnailSize(i32 w, i32 h, i32 longest, i32 *tw, i32 *th) {
    if (longest < 1) longest = 1;
    *tw = w;
    *th = h;
    i32 longer = w > h ? w : h;
    if (longer > longest) {
        i32 other = (i32)((double)(w > h ? h : w) * longest / longer + 0.5);
        if (other < 1) other = 1;
        *tw = w > h ? longest : other;
        *th = w > h ? other : longest;
    }
}

// The merged image reduced so that its longer side is at most `longest`. Closes the file.
bool PsdThumbnailOpened(PsdFile *f, i32 longest, u32 **pixels, i32 *width, i32 *height,
                        i32 *fullWidth, i32 *fullHeight) {
    u32 *merged = PsdDecodeMerged(f, nullptr);
    i32 w = f->width, h = f->height;
    PsdClose(f);
    if (!merged) return false;
    i32 tw, th;
    ThumbnailSize(w, h, longest, &tw, &th);
    u32 *out = (u32 *)malloc((size_t)tw * (size_t)th * 4);
    if (!out) {
        free(merged);
        return false;
    }
    BoxReduce(merged, w, h, out, tw, th);
    free(merged);
    *pixels = out;
    *width = tw;
    *height = th;
    *fullWidth = w;
    *fullHeight = h;
    return true;
}

// ---- Thumbnails read piece by piece ----

// What a thumbnail reads of a file: the pieces FindSections reads, the palette, the layer count
// and, of the merged image section, its compression, its row table and the data of the
// channels PsdDecodeMerged decodes. The image resources and the layer records and channels are
// stepped over unread.
struct PsdThumbnailLayout {
    PsdSections sections;
    u64 mergedBytes;  // read from the merged image section's start
};

// Follows the file's sections as PsdOpenBytes does and the merged image as PsdDecodeMerged
// would read it: false where either would fail before decoding a row, or where the decoded
// channels' data is not all in the file (a row would be cut short).
static bool PlanThumbnail(const ImageByteSource *s, PsdThumbnailLayout *t) {
    PsdMergedPlan m;
    if (!FindSections(s, &t->sections) || !PlanMerged(s, &t->sections, &m) || !m.whole) return false;
    // PsdDecodeMerged refuses a section shorter than its planes' least size before it decodes
    // (PackBits rows may still use less), so at least that much of the file is read.
    t->mergedBytes = 2 + m.tableBytes + (m.data > m.least ? m.data : m.least);
    return true;
}

// What a thumbnail of the planned file holds at most: the pieces it read, the merged image at
// 4 bytes a pixel and a PackBits row; then, once the pieces are freed, the merged image and
// the thumbnail.
static u64 ThumbnailHolds(const PsdThumbnailLayout *t, i32 longest) {
    const PsdFile *f = &t->sections.file;
    i32 tw, th;
    ThumbnailSize(f->width, f->height, longest, &tw, &th);
    u64 merged = (u64)f->width * (u64)f->height * 4;
    u64 decoding = (t->sections.paletteAt ? 768 : 0) + t->sections.layerCountBytes + t->mergedBytes + merged +
                   RowBytes(f->width, f->depth);
    u64 reducing = merged + (u64)tw * (u64)th * 4;
    return decoding > reducing ? decoding : reducing;
}

// The memory a thumbnail of the file at `longest` pixels holds (see ThumbnailHolds): false
// when the file is no PSD the reader reads, or its merged image cannot be in it.
bool PsdThumbnailCostFrom(const ImageByteSource *source, i32 longest, u64 *bytes) {
    PsdThumbnailLayout t;
    if (!PlanThumbnail(source, &t)) return false;
    *bytes = ThumbnailHolds(&t, longest);
    return true;
}

// The thumbnail of PsdThumbnailOpened, from the pieces PlanThumbnail names read into one
// allocation: false also when it would hold more than reservedBytes.
bool PsdLoadThumbnailFrom(const ImageByteSource *source, i32 longest, u64 reservedBytes, u32 **pixels, i32 *width,
                          i32 *height, i32 *fullWidth, i32 *fullHeight) {
    PsdThumbnailLayout t;
    if (!PlanThumbnail(source, &t) || ThumbnailHolds(&t, longest) > reservedBytes) return false;
    const PsdSections &p = t.sections;
    size_t paletteBytes = p.paletteAt ? 768 : 0;
    u64 total = paletteBytes + p.layerCountBytes + t.mergedBytes;
    u8 *bytes = total <= SIZE_MAX ? (u8 *)malloc((size_t)total) : nullptr;
    if (!bytes) return false;
    u8 *count = bytes + paletteBytes, *merged = count + p.layerCountBytes;
    memcpy(count, p.layerCount, p.layerCountBytes);
    if ((paletteBytes && !ImageSourceRead(source, p.paletteAt, bytes, paletteBytes)) ||
        !ImageSourceRead(source, p.mergedAt, merged, (size_t)t.mergedBytes)) {
        free(bytes);
        return false;
    }
    PsdFile f = p.file;
    f.bytes = bytes;
    f.size = total;
    f.palette = paletteBytes ? bytes : nullptr;
    if (f.hasLayerInfo) {
        f.layerInfoBegin = count;
        f.layerInfoEnd = count + p.layerCountBytes;
    }
    f.imageDataBegin = merged;
    f.imageDataEnd = merged + t.mergedBytes;
    return PsdThumbnailOpened(&f, longest, pixels, width, height, fullWidth, fullHeight);
}

// ---- What the walk of a file's structure counts ----

// The values the layers' decoded channels would hold on the canvas that their data cannot
// cover (PackBitsRows; raw rows are there whole), of every record either reading loads (strict
// reading loads some of what lenient reading does); a record without any channel the reader
// decodes is filled opaque black where it lands, all of it without data. None when the layers
// would not be read at all, or a record or its channels could not be read as the reader reads
// them.
static u64 LayersUncovered(const ImageByteSource *s, const PsdSections *t, u64 *landed) {
    const PsdFile *f = &t->file;
    *landed = 0;
    i32 count = LayerRecordCount(f, t->layerCount, t->layerCountBytes);
    RecordWalk w;
    if (count < 1 || !LayersWithinCap(f, count) || !RecordWalkStart(s, t->layerInfoAt, t->layerInfoEnd, count, &w))
        return 0;
    u64 uncovered = 0;
    for (i32 i = 0; i < count; i++) {
        PsdRecord r;
        if (!RecordWalkNext(&w, &r)) return 0;
        if (r.skip || r.emptyUnsupported) continue;
        if (!RecordReadable(s, f, &r)) return 0;
        Landing l = RecordLanding(f, &r);
        if (!l.lands) continue;
        u64 width = (u64)(l.x1 - l.x0), rows = (u64)(l.y1 - l.y0), missing = 0;
        bool decoded = false;
        for (i32 k = 0; k < r.channelCount; k++) {
            ChannelPlane p;
            u64 bytes, left = 0;
            if (!IsDecodedChannel(r.channels[k].id, f->colorMode)) continue;
            decoded = true;
            if (ChannelLayout(s, &r.channels[k], r.bottom - r.top, &p) && p.compression == 1 &&
                PackBitsRows(s, p.table + 2 * (u64)(l.y0 - r.top), rows, width, f->depth, &bytes, &left))
                missing += left;
        }
        uncovered += decoded ? missing : width * rows;
        if (decoded) *landed += width * rows;
    }
    return uncovered;
}

// The reader builds the merged image and the layers plane by plane: every channel it decodes
// is a pass over the pixels its plane holds, whatever data it has. Those its data cannot cover
// are counted, a pixel of each plane, over the merged image and every layer alike; the
// canvas around a layer's bounds is the document's way of holding it, not pixels the file
// declares without data, and is held to the memory there is instead (see LayersFit). The
// canvas itself, though, is built and shown whole: where neither the merged image's data nor
// the layers' bounds reach over it (a canvas enlarged around a few small layers, its merged
// image cut short so that the reader leaves it), it is pixels no data covers, as a GIF's screen
// beyond its frame is. A real file's merged image covers its canvas (an empty one is still
// written in PackBits, well within its 64 pixels a byte).
u64 PsdUncoveredPixels(const ImageByteSource *source) {
    PsdSections t;
    if (!FindSections(source, &t)) return 0;
    const PsdFile *f = &t.file;
    u64 canvas = (u64)f->width * (u64)f->height, mergedCovers = 0, landed = 0;
    PsdMergedPlan m;
    u64 merged = 0;
    if (PlanMerged(source, &t, &m)) {
        merged = m.uncovered;
        u64 missing = m.decoded ? m.uncovered / m.decoded : 0;
        mergedCovers = canvas > missing ? canvas - missing : 0;
    }
    u64 planes = merged + LayersUncovered(source, &t, &landed);
    // With neither, the reader builds nothing and refuses the file as damaged.
    u64 covers = mergedCovers > landed ? mergedCovers : landed;
    u64 beyond = covers && canvas > covers ? canvas - covers : 0;
    return planes > beyond ? planes : beyond;
}
