// The walk of an ICO or CUR: every entry of its directory.
#include "files/walk/file_walk_p.h"

#include <cstring>

// Every directory entry (a side of 0 meaning 256) and the image it points to, a PNG (with the
// chunks its decoder inflates) or a bitmap (what its data leaves uncovered counted as every
// bitmap's is, ImageBitmapUncovered): the largest of them is the extent, and all of them
// together the cost, since the decoders look at every entry to choose one.
bool ReadIco(Walk *w, ImageHeaderInfo *info) {
    const ImageByteSource *s = w->s;
    u8 h[6];
    if (!ImageSourceRead(s, 0, h, sizeof h)) return false;
    u32 count = Le16(h + 4);
    if (count > ImageMaxIcoEntries) {
        w->beyond = true;
        count = ImageMaxIcoEntries;
    }
    PngWalk png = PngWalkStart(s);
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
            ReadPngAt(w, &png, at, true, &iw, &ih, &ib);
        } else if (ReadDibHeader(s, at, true, &iw, &ih, &ib)) {
            b = ib > b ? ib : b;
            WalkUncovered(w, IconDibUncovered(s, at));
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
