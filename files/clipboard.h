// Cut, Copy, Paste and Paste as New Image: the active layer's pixels on the Windows clipboard
// as a 32-bit bitmap with alpha (CF_DIBV5), beside an exact copy kept in the process.
#pragma once
#include <cstddef>
#include "engine/util.h"
#include "files/walk/image_limits.h"

struct Document;

enum : i32 {
    ClipDibV5HeaderBytes = 124,
};
u32 *ClipCopyArea(const Document *doc, i32 layerIndex, Rect area);
void ClipFillDibV5(u8 *block, const u32 *pixels, i32 width, i32 height, i32 dpi);
bool ClipDibFits(const u8 *block, size_t blockSize);
bool ClipDibAcceptable(const u8 *block, size_t blockSize);
u32 *ClipDibToPixels(const u8 *block, size_t blockSize, i32 *width, i32 *height);
void ClipPastePosition(i32 canvasW, i32 canvasH, i32 w, i32 h, double cx, double cy, i32 *x,
                       i32 *y);
void ClipPasteIntoDocument(Document *doc, u32 *pixels, i32 w, i32 h, i32 x, i32 y);

#ifdef _WIN32
#include <windows.h>
void ClipCopy(HWND owner, bool cut);
void ClipPaste(HWND owner, bool asNewImage);
// Whether the clipboard holds an image in a format Paste reads; asks for the formats only,
// nothing is opened or decoded.
bool ClipHasImage();
#endif
