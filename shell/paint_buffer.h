// A window's kept paint buffer: the memory device context and bitmap a window paints into and
// then copies to the screen, kept from one paint to the next.
#pragma once
#include <windows.h>

#include "engine/util.h"

// A zeroed record is an empty buffer that owns nothing.
struct PaintBuffer {
    HDC dc;               // owned; the bitmap stays selected into it
    HBITMAP bitmap;       // owned; null until the first paint (or after PaintBufferDropBitmap)
    HGDIOBJ firstBitmap;  // what dc held when it was made, selected back before a bitmap goes
    i32 width, height;    // the bitmap's size
    int saved;            // the dc's state saved by PaintBufferBegin, restored by PaintBufferEnd
};

HDC PaintBufferBegin(PaintBuffer *b, HDC target, i32 width, i32 height, RECT area);
void PaintBufferEnd(PaintBuffer *b, HDC target, RECT area);
void PaintBufferDropBitmap(PaintBuffer *b);
void PaintBufferFree(PaintBuffer *b);
