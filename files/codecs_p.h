// Shared by the codec bridge's source files only.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include "files/codecs.h"

namespace Gdip = Gdiplus::DllExports;

// Property 274 of GDI+ images and tag 274 of EXIF: the orientation.
const PROPID kPropertyOrientation = 0x0112;

IStream *CodecDecoderStream(const ImageByteSource *source, const ImageHeaderInfo *header);
// Records of a file copied one after another into a buffer of a size known beforehand, which a
// decoder is then handed as a memory stream. `failed` once more was asked for than the buffer
// holds, or a record could not be read.
struct CodecRecords {
    const ImageByteSource *source;  // not owned
    u8 *data;                       // owned
    size_t size, capacity;
    bool failed;
};
bool CodecRecordsInit(CodecRecords *records, const ImageByteSource *source, u64 capacity);
u8 *CodecRecordsAppend(CodecRecords *records, size_t n);
bool CodecRecordsCopy(CodecRecords *records, u64 offset, u64 count);
IStream *CodecRecordsFinish(CodecRecords *records);
IStream *CodecGifFrameStream(const ImageByteSource *source, ImageGifFrame *frame);
IStream *CodecPngStillStream(const ImageByteSource *source, u64 bytes);
u8 *CodecReadBytes(const ImageByteSource *source, u64 most, size_t *count);
i32 CodecSourceJpegOrientation(const ImageByteSource *source);
void CodecForceOpaque(u32 *pixels, size_t count);
bool CodecImageHasAlpha(Gdiplus::GpImage *image);
bool CodecSourceIsGif(const ImageByteSource *source);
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
