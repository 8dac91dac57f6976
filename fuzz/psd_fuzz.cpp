// The PSD reader on arbitrary bytes: the whole open decision (layers strict and lenient, the
// merged image) and the thumbnail paths, from the whole file and piece by piece.
#include "engine/document.h"
#include "files/psd.h"

#include <cstdlib>
#include <cstring>

static bool ReadPiece(void *context, u64 offset, void *dst, size_t count) {
    memcpy(dst, (const uint8_t *)context + offset, count);
    return true;
}

static bool Open(const uint8_t *data, size_t size, PsdFile *f) {
    u8 *copy = (u8 *)malloc(size ? size : 1);
    if (!copy) return false;
    memcpy(copy, data, size);
    return PsdOpenBytes(f, copy, size);
}

// Every size the format allows is tried: the merged image must be in the bytes, and the work of
// a layer grows with what lands on the canvas, whose buffer is allocated zeroed and touched
// only where something lands. The reader's own caps bound the memory (layers x canvas x 4 at
// most 1.4 GB, mostly never touched).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const i32 longest = 1 + (i32)(size % 40);
    PsdFile f;
    if (Open(data, size, &f)) DocDestroy(PsdReadOpened(&f));
    if (Open(data, size, &f)) {
        u32 *pixels = nullptr;
        i32 w, h, fw, fh;
        if (PsdThumbnailOpened(&f, longest, &pixels, &w, &h, &fw, &fh)) free(pixels);
    }
    ImageByteSource source = {size, ReadPiece, (void *)data};
    u64 cost = 0;
    if (PsdThumbnailCostFrom(&source, longest, &cost)) {
        u32 *pixels = nullptr;
        i32 w, h, fw, fh;
        if (PsdLoadThumbnailFrom(&source, longest, cost, &pixels, &w, &h, &fw, &fh)) free(pixels);
    }
    return 0;
}
