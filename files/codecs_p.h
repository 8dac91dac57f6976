// Shared by the codec bridge's source files only.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include "files/codecs.h"

namespace Gdip = Gdiplus::DllExports;

// Property 274 of GDI+ images and tag 274 of EXIF: the orientation.
const PROPID kPropertyOrientation = 0x0112;

IStream *CodecStreamCreate(const ImageByteSource *source);
u8 *CodecReadBytes(const ImageByteSource *source, u64 most, size_t *count);
i32 CodecSourceJpegOrientation(const ImageByteSource *source);
void CodecForceOpaque(u32 *pixels, size_t count);
bool CodecImageHasAlpha(Gdiplus::GpImage *image);
