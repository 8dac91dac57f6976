#include "transform.h"

#include <cstring>

// Direction 2 turns by 180 degrees; a positive direction turns clockwise, any other
// counter-clockwise (width and height swap). The result belongs to the caller.
u32 *ImgRotate90(const u32 *pixels, i32 width, i32 height, i32 direction, i32 *outWidth, i32 *outHeight) {
    size_t n = (size_t)width * (size_t)height;
    u32 *out = (u32 *)XMalloc(n * sizeof(u32));
    if (direction == 2) {
        for (size_t i = 0; i < n; i++) out[i] = pixels[n - 1 - i];
        *outWidth = width;
        *outHeight = height;
        return out;
    }
    // Target rows are `height` pixels wide.
    for (i32 y = 0; y < height; y++) {
        const u32 *src = pixels + (size_t)y * width;
        if (direction > 0) {
            for (i32 x = 0; x < width; x++) out[(size_t)x * height + (height - 1 - y)] = src[x];
        } else {
            for (i32 x = 0; x < width; x++) out[(size_t)(width - 1 - x) * height + y] = src[x];
        }
    }
    *outWidth = height;
    *outHeight = width;
    return out;
}

void ImgFlipVertical(u32 *pixels, i32 width, i32 height) {
    if (width <= 0 || height < 2) return;
    size_t rowBytes = (size_t)width * sizeof(u32);
    u32 *scratch = (u32 *)XMalloc(rowBytes);
    for (i32 y = 0; y < height / 2; y++) {
        u32 *a = pixels + (size_t)y * width, *b = pixels + (size_t)(height - 1 - y) * width;
        memcpy(scratch, a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, scratch, rowBytes);
    }
    XFree(scratch);
}

void ImgMirrorHorizontal(u32 *pixels, i32 width, i32 height) {
    for (i32 y = 0; y < height; y++) {
        u32 *row = pixels + (size_t)y * width;
        for (i32 x = 0; x < width / 2; x++) {
            u32 t = row[x];
            row[x] = row[width - 1 - x];
            row[width - 1 - x] = t;
        }
    }
}
