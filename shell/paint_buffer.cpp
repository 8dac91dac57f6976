// The kept paint buffer every window that paints double-buffered uses: making a memory device
// context and a bitmap costs more than many a window's whole paint, so both are made once and
// the bitmap again only when the size asked for changes.
#include "shell/paint_buffer.h"

void PaintBufferDropBitmap(PaintBuffer *b) {
    if (!b->bitmap) return;
    SelectObject(b->dc, b->firstBitmap);
    DeleteObject(b->bitmap);
    b->bitmap = nullptr;
    b->width = b->height = 0;
}

void PaintBufferFree(PaintBuffer *b) {
    PaintBufferDropBitmap(b);
    if (b->dc) DeleteDC(b->dc);
    *b = PaintBuffer{};
}

// Readies the buffer for one paint: a bitmap of exactly width x height compatible with the
// target (made on first use and whenever the size differs; a caller that wants it never to
// shrink asks for at least its current size), the device context's state saved and its drawing
// clipped to area. Returns the buffer's device context, or null when the system cannot make it
// (the paint then draws nothing and the next one tries again).
HDC PaintBufferBegin(PaintBuffer *b, HDC target, i32 width, i32 height, RECT area) {
    if (width < 1 || height < 1) return nullptr;
    if (!b->dc) {
        b->dc = CreateCompatibleDC(target);
        if (!b->dc) return nullptr;
    }
    if (b->bitmap && (b->width != width || b->height != height)) PaintBufferDropBitmap(b);
    if (!b->bitmap) {
        HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
        if (!bitmap) return nullptr;
        HGDIOBJ old = SelectObject(b->dc, bitmap);
        if (!b->firstBitmap) b->firstBitmap = old;
        b->bitmap = bitmap;
        b->width = width;
        b->height = height;
    }
    b->saved = SaveDC(b->dc);
    IntersectClipRect(b->dc, area.left, area.top, area.right, area.bottom);
    return b->dc;
}

// Undoes whatever state the paint left in the buffer's device context and copies area to the
// same place of the target.
void PaintBufferEnd(PaintBuffer *b, HDC target, RECT area) {
    RestoreDC(b->dc, b->saved);
    b->saved = 0;
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, b->dc, area.left, area.top,
           SRCCOPY);
}
