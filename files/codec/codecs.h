// The codec bridge: ordinary image files (PNG, JPEG, BMP, GIF, TIFF, ICO through GDI+, except
// that JPEG is written through libjpeg; WebP through the WebP adapter) to and from 32-bit
// 0xAARRGGBB straight-alpha pixel buffers, fast reduced-size loading through WIC, and the
// process-wide GDI+ start-up.
#pragma once
#include "engine/util.h"
#include "files/formats/file_reader.h"
#include "files/formats/file_types.h"
#include "files/codec/file_window.h"
#include "files/walk/image_header.h"

// GDI+ objects of the flat interface (declared in <gdiplus.h>).
namespace Gdiplus {
class GpImage;
class GpBitmap;
}

// Written only by CodecStartup and CodecShutdown; every GDI+ user tests it first.
extern bool gGdiplusReady;

struct SaveOptions {
    i32 format;        // an ImageFormat
    i32 quality;       // 1..100 for JPEG and lossy WebP
    i32 lossless;      // non-zero: lossless WebP
    i32 paletteColors; // 1..256 asks PNG, BMP and TIFF for indexed output
};

// Why a load failed.
enum CodecFailure : i32 {
    CodecUnreadable = 0,  // missing, unreadable or damaged, or of no format a decoder knows
    CodecTooCostly = 1,   // refused for what its decode would cost: beyond the size limits or the decode bound
};

// A file held for one load through the codecs (see FileWindow), walked once and judged once by
// the decode gate, so that every step of the load works from the same bytes and the same walk.
// Initialised by CodecFileOpen, released by CodecFileClose.
struct CodecFile {
    i32 reader;              // the path's FileReader: it chooses WebP and a JPEG's orientation
    FileWindow window;
    ImageByteSource source;  // the file's bytes, through the window
    ImageHeaderInfo header;  // what the walk found
    i32 verdict;             // the gate's DecodeVerdict
};

void CodecStartup();
void CodecShutdown();
bool CodecFileOpen(CodecFile *file, const wchar_t *path);
bool CodecFileOpenAs(CodecFile *file, const wchar_t *path, FileReader reader, const ReadCancel *cancel = nullptr);
void CodecFileClose(CodecFile *file);
bool CodecLoadFile(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                   bool *hasAlpha, CodecFailure *why = nullptr);
bool CodecLoadFileAs(const wchar_t *path, FileReader reader, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                     bool *hasAlpha, CodecFailure *why);
bool CodecDecodeMemory(const u8 *data, size_t size, u32 **pixels, i32 *width, i32 *height,
                       CodecFailure *why = nullptr);
bool CodecLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width,
                        i32 *height, i32 *fullWidth, i32 *fullHeight);
bool CodecThumbnailCost(CodecFile *file, i32 longest, u64 *bytes);
bool CodecLoadThumbnailWithin(CodecFile *file, i32 longest, u64 reservedBytes, u64 *retryBytes, u32 **pixels,
                              i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight);
bool CodecWriteFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 dpi,
                    const SaveOptions &options);
bool CodecSaveFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 dpi,
                   const SaveOptions &options);
bool CodecIsJpegPath(const wchar_t *path);
i32 CodecGdipOrientation(Gdiplus::GpImage *image);
i32 CodecJpegExifOrientation(const wchar_t *path);
bool CodecApplyOrientation(i32 orientation, u32 **pixels, i32 *width, i32 *height);
i32 CodecCountColors(const u32 *pixels, size_t count, u32 palette[256]);
bool CodecBitmapToPixels(Gdiplus::GpBitmap *bitmap, u32 **pixels, i32 *width, i32 *height);
// Test seam: called with the path every time the codecs have walked a file, before any decoder is
// given it (null: none). It may run on any thread.
void CodecSetWalkHook(void (*hook)(const wchar_t *path));
