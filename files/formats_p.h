// Shared by the layered, PSD and Radiance HDR readers: byte-order helpers, UTF-16 names and
// layers around pixel buffers the readers allocate themselves.
#pragma once
#include "engine/document.h"

#include <cstring>

typedef uint16_t u16;

inline u32 LoadU32Le(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
inline u32 LoadU32Be(const u8 *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3]; }
inline u32 LoadU16Be(const u8 *p) { return (u32)p[0] << 8 | (u32)p[1]; }
inline void StoreU32Le(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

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
