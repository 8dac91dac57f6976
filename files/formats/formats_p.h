// Shared by the layered, PSD and Radiance HDR readers: the byte order (byte_order_p.h), UTF-16
// names and layers around pixel buffers the readers allocate themselves.
#pragma once
#include "engine/document.h"
#include "files/walk/byte_order_p.h"

#include <cstring>

typedef uint16_t u16;

// A layer with every default setting around a canvas-sized pixel array the reader allocated
// with malloc (ownership taken). LayerCreate allocates its pixels with the never-failing
// allocator, which would end the process on a hostile size; here it only makes a 1 x 1 record
// whose tiny array is swapped for the reader's.
inline Layer *FormatLayerAdopt(i32 width, i32 height, u32 *pixels, const wchar_t *name) {
    Layer *layer = LayerCreate(1, 1, name);
    XFree(layer->pixels);
    layer->pixels = pixels;
    layer->width = width;
    layer->height = height;
    layer->fxDirty = Rect{0, 0, width, height};
    return layer;
}

// UTF-16 code units to a terminated wide string of at most capacity - 1 units. On Windows a
// wchar_t is a UTF-16 unit and the units are copied; where wchar_t holds code points (the
// native test build) surrogate pairs are joined. An unpaired surrogate is kept as it is.
inline void FormatUtf16ToWide(const u16 *units, size_t count, wchar_t *out, size_t capacity) {
    size_t o = 0;
    for (size_t i = 0; i < count && o + 1 < capacity; i++) {
        u32 c = units[i];
        if (sizeof(wchar_t) > 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < count &&
            units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            i++;
        }
        out[o++] = (wchar_t)c;
    }
    out[o] = 0;
}

// A terminated wide string to exactly `count` UTF-16 units, the units after the terminator
// zero. Code points above U+FFFF become surrogate pairs where wchar_t holds code points; one
// that would not fit whole is dropped.
inline void FormatWideToUtf16(const wchar_t *text, size_t capacityIn, u16 *units, size_t count) {
    size_t o = 0;
    for (size_t i = 0; i < capacityIn && text[i] && o < count; i++) {
        u32 c = (u32)text[i];
        if (sizeof(wchar_t) > 2 && c > 0xFFFF) {
            if (c > 0x10FFFF || o + 2 > count) break;
            units[o++] = (u16)(0xD800 + ((c - 0x10000) >> 10));
            units[o++] = (u16)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units[o++] = (u16)c;
        }
    }
    while (o < count) units[o++] = 0;
}
