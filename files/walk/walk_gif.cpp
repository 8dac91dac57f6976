// The walk of a GIF: its screen and first image.
#include "files/walk/file_walk_p.h"

#include <cstring>

// ---- Sub-blocks and records ----

// The bytes of the colour table a screen's or an image's packed field declares.
static u64 GifTableBytes(u8 packed) { return packed & 0x80 ? 3ull << (1 + (packed & 7)) : 0; }

// The sub-blocks end at an empty one, past it, or at the end of the file, where its length
// byte would be.
static inline void GifBlocksEnd(ImageGifBlocks *b, u64 end, bool cut) {
    b->length = 0;
    b->end = end;
    b->cut = cut;
}

// The length byte at lengthAt.
static inline void GifBlocksLength(ImageGifBlocks *b) {
    u8 n;
    if (!ImageSourceRead(b->source, b->lengthAt, &n, 1)) return GifBlocksEnd(b, b->lengthAt, true);
    b->length = n;
    if (n == 0) GifBlocksEnd(b, b->lengthAt + 1, false);
}

void ImageGifBlocksStart(ImageGifBlocks *b, const ImageByteSource *s, u64 at) {
    b->source = s;
    b->lengthAt = at;
    b->end = 0;
    b->cut = b->failed = false;
    GifBlocksLength(b);
}

bool ImageGifBlocksNext(ImageGifBlocks *b, u8 *data, u32 *length) {
    if (b->length == 0) return false;
    const ImageByteSource *s = b->source;
    u64 at = b->lengthAt + 1, left = s->size - at;  // the length byte lies within the file
    if (b->length > left) {  // cut short by the end of the file, which ends the sub-blocks
        GifBlocksEnd(b, s->size, true);
        if (left == 0) return false;
        if (!ImageSourceRead(s, at, data, (size_t)left)) {
            b->failed = true;
            return false;
        }
        *length = (u32)left;
        return true;
    }
    u32 n = b->length;
    b->lengthAt = at + n;
    bool next = n < left;  // the length byte after the data lies within the file too
    if (!ImageSourceRead(s, at, data, n + (next ? 1 : 0))) {
        GifBlocksEnd(b, at, true);
        b->failed = true;
        return false;
    }
    if (!next) {
        GifBlocksEnd(b, b->lengthAt, true);
    } else {
        b->length = data[n];
        if (b->length == 0) GifBlocksEnd(b, b->lengthAt + 1, false);
    }
    *length = n;
    return true;
}

// The sub-blocks left, walked past as ImageGifBlocksNext takes them, reading their length bytes
// alone, and what they hold (as far as the file holds it) added to *bytes. One loop: a hostile
// file holds them by the million.
static void GifBlocksSkip(ImageGifBlocks *b, u64 *bytes) {
    const ImageByteSource *s = b->source;
    const u64 size = s->size;
    u64 lengthAt = b->lengthAt, held = 0;
    u32 length = b->length;
    while (length) {
        u64 at = lengthAt + 1, left = size - at;
        if (length >= left) {  // the data reaches the end of the file, and no length byte follows it
            *bytes += held + left;
            b->lengthAt = lengthAt;
            return GifBlocksEnd(b, size, true);
        }
        held += length;
        lengthAt = at + length;  // within the file: read without checking again
        u8 n;
        if (!s->read(s->context, lengthAt, &n, 1)) {
            *bytes += held;
            b->lengthAt = lengthAt;
            return GifBlocksEnd(b, lengthAt, true);
        }
        length = n;
    }
    *bytes += held;
    b->lengthAt = lengthAt;
    GifBlocksEnd(b, lengthAt + 1, false);
}

// One record after the screen and its colour table: an extension, or an image with its
// descriptor, colour table and data.
struct GifRecord {
    u64 at;
    bool image;
    u8 label, firstLength;  // an extension's label and its first sub-block's length
    u8 descriptor[10];      // an image's
    u64 localPaletteBytes;  // an image's colour table, after its descriptor
    u64 dataAt;             // an image's LZW code size; its data's sub-blocks follow it
    u64 dataBytes;          // what the record's sub-blocks hold, up to their end or the end of the file
    bool whole;             // its sub-blocks end at an empty one
};

// The record at *p, and *p past it. False at the trailer, at bytes that are no record, at an
// extension cut short, and at an image whose descriptor is cut short; an image cut short after
// it is a record that is not whole. Every sub-block is walked: the decoders walk them all.
static bool GifNextRecord(const ImageByteSource *s, u64 *p, GifRecord *r) {
    r->at = *p;
    r->image = false;
    r->dataBytes = 0;
    // The introducer, and an extension's label and first length byte with it, in one read
    // where the file holds them (a whole extension always does): the record is read forwards
    // only, which a file window needs (a read before what it holds refills it small).
    u8 head[3] = {};
    if (!ImageSourceRead(s, r->at, head, sizeof head) && !ImageSourceRead(s, r->at, head, 1)) return false;
    ImageGifBlocks blocks;
    if (head[0] == 0x21) {
        r->label = head[1];
        r->firstLength = head[2];
        ImageGifBlocksStart(&blocks, s, r->at + 2);  // after the introducer and the label
    } else if (head[0] == 0x2C) {
        if (!ImageSourceRead(s, r->at, r->descriptor, sizeof r->descriptor)) return false;
        r->image = true;
        r->localPaletteBytes = GifTableBytes(r->descriptor[9]);
        r->dataAt = r->at + sizeof r->descriptor + r->localPaletteBytes;
        if (r->dataAt >= s->size) {
            *p = s->size;
            return true;
        }
        ImageGifBlocksStart(&blocks, s, r->dataAt + 1);
    } else {
        return false;
    }
    GifBlocksSkip(&blocks, &r->dataBytes);
    r->whole = !blocks.cut;
    *p = blocks.end;
    return r->image || r->whole;
}

// Where the records start, after the screen and its colour table; false when the bytes are no
// GIF.
static bool GifRecordsAt(const ImageByteSource *s, u8 screen[13], u64 *p) {
    if (!ImageSourceRead(s, 0, screen, 13) || (memcmp(screen, "GIF87a", 6) != 0 && memcmp(screen, "GIF89a", 6) != 0))
        return false;
    *p = 13 + GifTableBytes(screen[10]);
    return true;
}

// The screen, then the records before the first image (the last graphic control extension is
// the frame's), then the first image. Nothing after it is looked at.
bool ImageHeaderGifFrame(const ImageByteSource *s, ImageGifFrame *f) {
    *f = ImageGifFrame{};
    u8 h[13];
    u64 p;
    if (!GifRecordsAt(s, h, &p)) return false;
    f->screenWidth = Le16(h + 6);
    f->screenHeight = Le16(h + 8);
    f->globalPaletteBytes = GifTableBytes(h[10]);
    GifRecord r;
    while (GifNextRecord(s, &p, &r)) {
        if (!r.image) {
            if (r.label == 0xF9 && r.firstLength >= 4) f->controlAt = r.at + 3;
            continue;
        }
        if (r.dataAt >= s->size) return false;  // no LZW code size
        f->descriptorAt = r.at;
        f->left = Le16(r.descriptor + 1);
        f->top = Le16(r.descriptor + 3);
        f->width = Le16(r.descriptor + 5);
        f->height = Le16(r.descriptor + 7);
        f->localPaletteBytes = r.localPaletteBytes;
        f->dataAt = r.dataAt;
        f->dataBytes = r.dataBytes;
        return true;
    }
    return false;  // the trailer, or bytes that are no record, before any image
}

// The images up to the trailer, the end of the bytes or anything that is no record; an image
// cut short is the last.
u64 GifCount(const ImageByteSource *s, bool *) {
    u8 h[13];
    u64 p, images = 0;
    if (!GifRecordsAt(s, h, &p)) return 0;
    GifRecord r;
    while (GifNextRecord(s, &p, &r)) {
        if (r.image) images++;
        if (!r.whole) break;
    }
    return images;
}

// ---- The LZW codes of the first frame ----

// A frame's LZW data taken code by code from its sub-blocks, as the decoders take it: the bits
// not yet used, lowest first, and the sub-block being read.
struct GifCodes {
    ImageGifBlocks blocks;
    u8 block[256];  // a sub-block's data, and the next sub-block's length byte after it
    u32 used, held;
    u64 bits;
    u32 count;  // of bits
};

// Tops the bits up to more than 56, as far as the data goes.
static void GifFill(GifCodes *c) {
    while (c->count <= 56) {
        if (c->used == c->held) {
            u32 n;
            if (!ImageGifBlocksNext(&c->blocks, c->block, &n)) return;
            c->held = n;
            c->used = 0;
        }
        c->bits |= (u64)c->block[c->used++] << c->count;
        c->count += 8;
    }
}

// The longest string a code stands for: the decoders' tables hold 4096 codes, each one pixel
// longer than the code it extends.
static const u32 kGifMostString = 4096;

// The pixels of the first frame that its LZW data produces, walked as the decoders walk it:
// codes widen from one bit more than the minimum code size as the table fills, up to 12 bits;
// a clear code empties the table; each other code stands for a literal pixel or for the string
// of an earlier code and one pixel more (string lengths alone are kept, in a table of 4096,
// and no pixel is made). The walk ends when the frame is full (what follows costs the decoders
// no more than reading it), at the end code, at the end of the data or at a code no table
// holds, where the decoders stop too. Clear codes before the frame is full cost the decoders
// some 0.4-1 us each under Wine whatever the frame's size (they reset the whole table), and no
// encoder writes more of them than one that stores every pixel as a code of its own and clears
// as often as its narrowest codes need, every 2^n - 2 codes for a minimum code size n (one
// every other pixel at n = 2); one for each row besides lets an encoder start every row afresh.
// More than that is data the frame cannot need: *damaged is set and the walk ends.
static u64 GifFramePixels(const ImageByteSource *s, const ImageGifFrame &f, bool *damaged) {
    u64 area = f.width * f.height;
    u8 n;
    if (area == 0 || !ImageSourceRead(s, f.dataAt, &n, 1) || n > 11) return 0;  // no code wider than 12 bits
    const u32 clear = 1u << n, end = clear + 1, first = clear + 2, none = ~0u;
    const u64 run = n >= 2 ? (1ull << n) - 2 : 1;
    const u64 mostClears = (area + run - 1) / run + f.height;
    GifCodes c = {};
    ImageGifBlocksStart(&c.blocks, s, f.dataAt + 1);
    uint16_t lengths[4096];
    for (u32 i = 0; i < clear; i++) lengths[i] = 1;
    // `running` counts as the decoders do, one ahead of the code the next entry takes, and
    // stops at 4097 once the table is full; codes widen when it passes 2^width.
    u32 width = n + 1, running = first, prev = none;
    u64 pixels = 0, clears = 0;
    for (;;) {
        if (c.count < width) {
            GifFill(&c);
            if (c.count < width) break;
        }
        u32 code = (u32)c.bits & ((1u << width) - 1);
        c.bits >>= width;
        c.count -= width;
        if (code == clear) {
            if (++clears > mostClears) {
                *damaged = true;
                break;
            }
            width = n + 1;
            running = first;
            prev = none;
            continue;
        }
        if (code == end) break;
        if (running < 4097 && ++running > (1u << width) && width < 12) width++;
        // The entry this code adds after the previous one: that code's string and one pixel.
        u32 slot = running - 2, added = 0;
        if (prev != none) added = lengths[prev] < kGifMostString ? lengths[prev] + 1u : kGifMostString;
        u32 string;
        if (code < clear) string = 1;
        else if (prev == none || code > slot) break;
        else string = code < slot ? lengths[code] : added;
        if (prev != none && slot < 4096) lengths[slot] = (uint16_t)added;
        prev = code;
        pixels += string;
        if (pixels >= area) return area;
    }
    return pixels;
}

// What decoding the first frame alone costs (the program hands the decoders nothing else): the
// screen widened by the frame, the frame's colour indexes, which the decoder holds and its
// conversion to colour copies, and its data, which is copied twice on the way. The screen
// around the frame and the part of the frame its codes do not produce (a frame whose data ends
// early is damaged, but the decoders build it whole all the same) are pixels no data covers:
// within ImageMaxUncoveredPixels the file goes to the decoders like any damaged file, to show
// what its data holds or to fail. Data whose clear codes are more than the frame can need is
// damaged.
bool ReadGif(Walk *w, ImageHeaderInfo *info) {
    ImageGifFrame f;
    if (!ImageHeaderGifFrame(w->s, &f)) return false;
    u64 area = f.width * f.height;
    u64 width = MaxU64(f.screenWidth, f.left + f.width), height = MaxU64(f.screenHeight, f.top + f.height);
    u64 produced = GifFramePixels(w->s, f, &w->damaged);
    WalkUncovered(w, width * height - produced);
    w->extraBytes = AddSat(w->extraBytes, area * 2 + f.dataBytes * 2);
    return Found(info, w, width, height, 8);
}
