// The walk of a GIF: its screen and first image.
#include "files/walk/file_walk_p.h"

#include <cstring>

// Data sub-blocks from *p to the empty one that ends them, their data bytes added to *bytes;
// false when they are cut short.
bool GifSubBlocks(const ImageByteSource *s, u64 *p, u64 *bytes) {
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

// ---- The LZW codes of the first frame ----

// A frame's LZW data taken code by code from its sub-blocks, as the decoders take it: the bits
// not yet used, lowest first, and the sub-block being read.
struct GifCodes {
    const ImageByteSource *s;
    u64 lengthAt;   // the length byte of the next sub-block
    u32 length;     // its value; 0 once the empty sub-block or the end of the file ends the data
    u8 block[256];  // a sub-block's data, and the next sub-block's length byte after it
    u32 used, held;
    u64 bits;
    u32 count;  // of bits
};

// The next sub-block's data into the block; false at the end of the data. Data cut short by
// the end of the file ends there, as the decoders are handed it (see CodecGifFrameStream).
static bool GifNextBlock(GifCodes *c) {
    if (c->length == 0) return false;
    u64 at = c->lengthAt + 1, left = c->s->size - at;
    bool whole = c->length < left;  // the data, and the next length byte after it
    u32 take = whole ? c->length + 1 : (u32)left;
    if (take == 0 || !ImageSourceRead(c->s, at, c->block, take)) {
        c->length = 0;
        return false;
    }
    c->used = 0;
    if (whole) {
        c->held = c->length;
        c->lengthAt = at + c->length;
        c->length = c->block[c->held];
    } else {
        c->held = take;
        c->length = 0;
    }
    return true;
}

// Tops the bits up to more than 56, as far as the data goes.
static void GifFill(GifCodes *c) {
    while (c->count <= 56) {
        if (c->used == c->held && !GifNextBlock(c)) return;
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
    c.s = s;
    c.lengthAt = f.dataAt + 1;
    u8 length = 0;
    if (c.lengthAt < s->size && ImageSourceRead(s, c.lengthAt, &length, 1)) c.length = length;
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
