// WebP files to and from 32-bit 0xAARRGGBB straight-alpha pixel buffers, over libwebp.
// Returned buffers come from malloc and are released by the caller with free. libwebp is handed
// only bytes the walk of their structure follows as a WebP and the decode gate lets through.
#pragma once
#include "engine/util.h"
#include "files/walk/image_header.h"

bool WebpIsWebpPath(const wchar_t *path);
u32 *WebpDecode(const u8 *data, size_t size, i32 *width, i32 *height, bool *hasAlpha, bool *tooCostly = nullptr);
bool WebpLoadFile(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, bool *hasAlpha,
                  bool *tooCostly = nullptr);
bool WebpThumbnailCost(const ImageByteSource *source, u64 *bytes);
bool WebpDecodeThumbnail(const u8 *data, size_t size, i32 longest, u32 **pixels, i32 *width,
                         i32 *height, i32 *fullWidth, i32 *fullHeight);
bool WebpLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                       i32 *fullWidth, i32 *fullHeight);
bool WebpSaveFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 quality,
                  bool lossless);
