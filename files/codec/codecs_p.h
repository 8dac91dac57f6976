// Shared by the codec bridge's source files only.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include "files/codec/codecs.h"

namespace Gdip = Gdiplus::DllExports;

// Property 274 of GDI+ images and tag 274 of EXIF: the orientation.
const PROPID kPropertyOrientation = 0x0112;

// What the platform's decoders are handed for a file's bytes (CodecInputFor).
enum CodecInputKind : i32 {
    CODEC_INPUT_WHOLE,      // the bytes as they are
    CODEC_INPUT_GIF_FRAME,  // a GIF of the first frame alone (CodecGifFrameStream)
    CODEC_INPUT_PNG_STILL,  // a PNG of the still image alone, stillBytes long
};
struct CodecInput {
    i32 kind;  // a CodecInputKind
    u64 stillBytes;
};
CodecInput CodecInputFor(const ImageByteSource *source, const ImageHeaderInfo *header, bool counted);
IStream *CodecInputStream(const ImageByteSource *source, CodecInput input);
IStream *CodecGifFrameStream(const ImageByteSource *source, ImageGifFrame *frame);
u8 *CodecReadBytes(const ImageByteSource *source, u64 most, size_t *count);
i32 CodecSourceJpegOrientation(const ImageByteSource *source);
void CodecForceOpaque(u32 *pixels, size_t count);
bool CodecImageHasAlpha(Gdiplus::GpImage *image);
bool CodecGifDecode(const ImageByteSource *source, u32 **pixels, i32 *width, i32 *height, double *dpi,
                    bool *hasAlpha);
// The loaders' decode steps without the structure walk in front of them: what the platform's
// decoders do with a file whatever it declares. The program always goes through the walk;
// these serve to measure the decoders' cost on files the walk would refuse.
bool CodecLoadFileUnchecked(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                            bool *hasAlpha);
bool CodecDecodeMemoryUnchecked(const u8 *data, size_t size, u32 **pixels, i32 *width, i32 *height);
bool CodecLoadThumbnailUnchecked(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                                 i32 *fullWidth, i32 *fullHeight);
