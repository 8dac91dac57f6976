// JPEG files written from 32-bit 0xAARRGGBB pixel buffers through libjpeg, the same on every
// system. Alpha is dropped: callers lay transparent pixels over a background first.
#pragma once
#include "engine/util.h"

bool JpegWriteFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 dpi, i32 quality);
