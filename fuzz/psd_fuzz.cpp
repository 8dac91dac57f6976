// The PSD reader on arbitrary bytes: the whole open decision (layers strict and lenient, the
// merged image) and the thumbnail path.
#include "engine/document.h"
#include "files/psd.h"

#include <cstdlib>
#include <cstring>

static u32 Be32(const uint8_t *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

static bool Open(const uint8_t *data, size_t size, PsdFile *f) {
    u8 *copy = (u8 *)malloc(size ? size : 1);
    if (!copy) return false;
    memcpy(copy, data, size);
    return PsdOpenBytes(f, copy, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Canvases past a quarter megapixel are legal but make every run slow (each layer is
    // canvas-sized); the unit tests cover the size limits themselves.
    if (size >= 22 && (u64)Be32(data + 14) * Be32(data + 18) > (1u << 18) &&
        Be32(data + 14) <= 30000 && Be32(data + 18) <= 30000)
        return 0;
    PsdFile f;
    if (Open(data, size, &f)) DocDestroy(PsdReadOpened(&f));
    if (Open(data, size, &f)) {
        u32 *pixels = nullptr;
        i32 w, h, fw, fh;
        if (PsdThumbnailOpened(&f, 1 + (i32)(size % 40), &pixels, &w, &h, &fw, &fh)) free(pixels);
    }
    return 0;
}
