// Geometric transforms of pixel buffers and the whole-image commands.
#pragma once
#include "util.h"

u32 *ImgRotate90(const u32 *pixels, i32 width, i32 height, i32 direction, i32 *outWidth, i32 *outHeight);
void ImgFlipVertical(u32 *pixels, i32 width, i32 height);
void ImgMirrorHorizontal(u32 *pixels, i32 width, i32 height);
