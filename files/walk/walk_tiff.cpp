// The walk of a TIFF or BigTIFF: its chain of directories, their tiles and strips.
#include "files/walk/file_walk_p.h"

#include <cstring>

// The layout of a TIFF or a BigTIFF, of the byte order its header names.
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
// stores one in nothing. A count may be far more than its pixels can need at any compression's
// ratio without costing the decoders anything: they read at most ten times what a strip's or
// tile's pixels take, and 4 KB, of a larger one (a 16 x 16 strip of 10 MB, whether of junk
// after its pixels or of LZW clear codes, empty deflate blocks or PackBits no-ops before them,
// opens as fast as the strip alone), so such a count is not refused. Values that fit in the entry's field are held there; a longer array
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

// The layout of a TIFF or BigTIFF of the byte order its header names ("II" or "MM", then 42, or
// 43 for a BigTIFF), and where its first directory lies; false when the header is cut short, or
// a BigTIFF's names offsets of another size than 8 bytes.
static bool TiffHeader(const ImageByteSource *s, TiffFormat *f, u64 *ifd) {
    u8 b[12];
    if (!ImageSourceRead(s, 0, b, 4)) return false;
    bool little = b[0] == 'I', big = b[2] == '+' || b[3] == '+';
    *f = TiffFormat{little, big, big ? 8u : 2u, big ? 20u : 12u, big ? 8u : 4u};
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

// The pixels of the tiles of a tiled image that lie beyond its edges: the decoders decode every
// tile whole, at its own size, however little of it the image shows.
static u64 TiffTilesBeyond(const TiffDirectory &d) {
    if (!d.tiled || d.tileWidth == 0 || d.tileLength == 0) return 0;  // a costly directory is read no further
    u64 across = d.width / d.tileWidth + (d.width % d.tileWidth != 0);
    u64 down = d.length / d.tileLength + (d.length % d.tileLength != 0);
    u64 tiles = MulSat(MulSat(across, d.tileWidth), MulSat(down, d.tileLength)), image = MulSat(d.width, d.length);
    return tiles > image ? tiles - image : 0;
}

// Every directory of the chain: the largest extent any declares, and the largest tile or
// strip, which the decoders allocate whole and inflate into at the stored depth however small
// the image. Only the first directory must be whole: the decoders read a later one only when
// its page is asked for, so the walk ends at the first broken one. The first page is the one
// the program opens and the decoders decode: its tiles beyond the image are pixels no data of
// the image covers. Those of later pages cost nothing (the decoders only count them: a
// 16 x 16 second page in one tile of 5792 x 5792 adds nothing to opening the file).
bool ReadTiff(Walk *w, ImageHeaderInfo *info) {
    const ImageByteSource *s = w->s;
    TiffFormat f;
    u64 ifd;
    if (!TiffHeader(s, &f, &ifd)) return false;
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
        if (i == 0) WalkUncovered(w, TiffTilesBeyond(d));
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

u64 TiffCount(const ImageByteSource *s, bool *pages) {
    *pages = true;
    TiffFormat f;
    u64 ifd;
    if (!TiffHeader(s, &f, &ifd)) return 1;
    u64 chain = TiffChainLength(s, f, ifd, ImageMaxTiffDirectories);
    return chain < ImageMaxTiffDirectories ? chain : ImageMaxTiffDirectories;
}
