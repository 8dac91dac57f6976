// The dialogs that ask for sizes, angles and colour depths before the image and layer commands
// run: New Image, Resize / Resample / Upscale, Canvas Size, Resize Layer, Free Rotate and Color
// Depth. Each writes its values back and returns true only on OK.
#pragma once
#include <windows.h>

#include "engine/colordepth.h"
#include "engine/document.h"
#include "engine/resize.h"

struct NewImageOptions {
    i32 width, height;   // px
    i32 dpi;
    i32 colorCount;      // 2, 16, 256, 32768, 65536 or 16777216
    u32 background;      // 0xAARRGGBB
    u8 accepted;         // set on OK
};

bool DlgNewImage(HWND owner, NewImageOptions *options);
bool DlgResizeImage(HWND owner, i32 width, i32 height, i32 modeRequest, i32 *newWidth, i32 *newHeight,
                    ResizeOptions *options);
bool DlgCanvasSize(HWND owner, i32 width, i32 height, i32 *newWidth, i32 *newHeight, i32 *anchorColumn,
                   i32 *anchorRow, u32 *color);
bool DlgResizeLayer(HWND owner, i32 contentWidth, i32 contentHeight, i32 *newWidth, i32 *newHeight,
                    i32 *method);
bool DlgFreeRotate(HWND owner, double *angle, u8 *expand, u32 *cornerColor);
bool DlgColorDepth(HWND owner, Document *doc, ColorDepthParams *params);
