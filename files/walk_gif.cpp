// The walk of a GIF: its screen and first image.
#include "files/file_walk_p.h"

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

// What decoding the first frame alone costs (the program hands the decoders nothing else): the
// screen widened by the frame, the frame's colour indexes, which the decoder holds and its
// conversion to colour copies, and its data, which is copied twice on the way. The screen
// around the frame and the part of the frame its data cannot cover (see
// ImageMaxGifPixelsPerDataByte: a frame whose data ends early is damaged, but the decoders
// build it whole all the same) are pixels no data covers: within ImageMaxUncoveredPixels the
// file goes to the decoders like any damaged file, to show what its data holds or to fail.
bool ReadGif(Walk *w, ImageHeaderInfo *info) {
    ImageGifFrame f;
    if (!ImageHeaderGifFrame(w->s, &f)) return false;
    u64 area = f.width * f.height;
    u64 width = MaxU64(f.screenWidth, f.left + f.width), height = MaxU64(f.screenHeight, f.top + f.height);
    u64 covered = MulSat(f.dataBytes, ImageMaxGifPixelsPerDataByte);
    WalkUncovered(w, width * height - area + (area > covered ? area - covered : 0));
    w->extraBytes = AddSat(w->extraBytes, area * 2 + f.dataBytes * 2);
    return Found(info, w, width, height, 8);
}
