// GDI+ start-up, file and memory loading, orientation and colour counting.
#include "files/codecs_p.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include "engine/transform.h"
#include "files/decode_gate.h"
#include "files/exif.h"
#include "files/file_window.h"
#include "files/image_header.h"
#include "files/image_limits.h"
#include "files/webp.h"

bool gGdiplusReady = false;
static ULONG_PTR gGdiplusToken;

// Version 1, no debug callback, GDI+'s own background thread and the external codecs allowed.
void CodecStartup() {
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    gGdiplusReady = Gdiplus::GdiplusStartup(&gGdiplusToken, &input, nullptr) == Gdiplus::Ok;
}

void CodecShutdown() {
    if (gGdiplusReady) Gdiplus::GdiplusShutdown(gGdiplusToken);
    gGdiplusReady = false;
}

// ".jpg", ".jpeg", ".jpe" or ".jfif" after the last dot, in any case.
bool CodecIsJpegPath(const wchar_t *path) {
    const wchar_t *ext = PathExtension(path);
    return _wcsicmp(ext, L".jpg") == 0 || _wcsicmp(ext, L".jpeg") == 0 ||
           _wcsicmp(ext, L".jpe") == 0 || _wcsicmp(ext, L".jfif") == 0;
}

void CodecForceOpaque(u32 *pixels, size_t count) {
    for (size_t i = 0; i < count; i++) pixels[i] |= 0xFF000000u;
}

// The header of a file as the decoders would see it: ImageHeaderRead over the file, false
// also when the file cannot be read (kind is then unknown). fileBytes, when given, receives
// the size.
bool CodecReadHeader(const wchar_t *path, ImageHeaderInfo *info, u64 *fileBytes) {
    *info = ImageHeaderInfo{};
    if (fileBytes) *fileBytes = 0;
    FileWindow window;
    ImageByteSource source;
    if (!FileWindowOpen(&window, path, &source)) return false;
    bool known = ImageHeaderRead(&source, info);
    FileWindowClose(&window);
    if (fileBytes) *fileBytes = source.size;
    return known;
}

// Whether the decode gate lets the platform's decoders at what the walk found (`walked` is
// its answer): a file of no known format is left to the decoders, which check the size they
// decode; so is one that cannot be read here.
static bool GateAllows(const ImageHeaderInfo *info, bool walked) {
    DecodeVerdict verdict = DecodeGateCheck(info, walked);
    return verdict == DecodeAllowed || verdict == DecodeUnknown;
}

static bool FileDecodeAllowed(const wchar_t *path) {
    ImageHeaderInfo info;
    bool walked = CodecReadHeader(path, &info, nullptr);
    return GateAllows(&info, walked);
}

// The whole bitmap as non-premultiplied ARGB words in a new heap buffer (released with free).
// A buffer that cannot be allocated fails the conversion rather than the process: the size
// comes from a file. Sizes beyond the limits are refused before the bitmap is locked, for
// decoders that present an image whose header the program could not read.
bool CodecBitmapToPixels(Gdiplus::GpBitmap *bitmap, u32 **pixels, i32 *width, i32 *height) {
    UINT w = 0, h = 0;
    if (!bitmap || Gdip::GdipGetImageWidth(bitmap, &w) != Gdiplus::Ok ||
        Gdip::GdipGetImageHeight(bitmap, &h) != Gdiplus::Ok)
        return false;
    if (!ImageSizeAllowed(w, h)) return false;
    Gdiplus::GpRect rect(0, 0, (INT)w, (INT)h);
    Gdiplus::BitmapData data;
    if (Gdip::GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                                 &data) != Gdiplus::Ok)
        return false;
    u32 *out = (u32 *)malloc((size_t)w * h * 4);
    if (out) {
        for (UINT y = 0; y < h; y++)
            memcpy(out + (size_t)y * w, (const u8 *)data.Scan0 + (i64)y * data.Stride,
                   (size_t)w * 4);
    }
    Gdip::GdipBitmapUnlockBits(bitmap, &data);
    if (!out) return false;
    *pixels = out;
    *width = (i32)w;
    *height = (i32)h;
    return true;
}

i32 CodecGdipOrientation(Gdiplus::GpImage *image) {
    UINT size = 0;
    if (Gdip::GdipGetPropertyItemSize(image, kPropertyOrientation, &size) != Gdiplus::Ok ||
        size < sizeof(Gdiplus::PropertyItem))
        return 1;
    Gdiplus::PropertyItem *item = (Gdiplus::PropertyItem *)malloc(size);
    if (!item) return 1;
    i32 result = 1;
    if (Gdip::GdipGetPropertyItem(image, kPropertyOrientation, size, item) == Gdiplus::Ok &&
        item->type == PropertyTagTypeShort && item->length >= 2 && item->value) {
        uint16_t value;
        memcpy(&value, item->value, 2);
        if (value >= 1 && value <= 8) result = value;
    }
    free(item);
    return result;
}

// Only the first 256 KB are read: the APP1 block sits before the image data.
i32 CodecJpegExifOrientation(const wchar_t *path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    const DWORD kMaxRead = 262144;
    u8 *bytes = (u8 *)malloc(kMaxRead);
    DWORD got = 0;
    i32 result = 1;
    if (bytes && ReadFile(h, bytes, kMaxRead, &got, nullptr)) result = ExifJpegOrientation(bytes, got);
    free(bytes);
    CloseHandle(h);
    return result;
}

// Turns and mirrors as an EXIF orientation 2..8 asks. A half turn is done in place; a quarter
// turn replaces the buffer with one of the turned size. The size comes from a file, so a turned
// copy that cannot be allocated fails the load (false, buffer and size unchanged) rather than
// ending the program.
bool CodecApplyOrientation(i32 orientation, u32 **pixels, i32 *width, i32 *height) {
    i32 turn = 0;  // 1 clockwise, -1 counter-clockwise
    bool mirror = false;
    switch (orientation) {
    case 2: mirror = true; break;
    case 3:
        ImgFlipVertical(*pixels, *width, *height);
        mirror = true;
        break;
    case 4: ImgFlipVertical(*pixels, *width, *height); return true;
    case 5: turn = 1; mirror = true; break;
    case 6: turn = 1; break;
    case 7: turn = -1; mirror = true; break;
    case 8: turn = -1; break;
    default: return true;
    }
    if (turn) {
        u32 *turned = (u32 *)malloc((size_t)*width * (size_t)*height * sizeof(u32));
        if (!turned) return false;
        ImgRotate90Into(*pixels, *width, *height, turn, turned);
        free(*pixels);
        *pixels = turned;
        i32 w = *width;
        *width = *height;
        *height = w;
    }
    if (mirror) ImgMirrorHorizontal(*pixels, *width, *height);
    return true;
}

// Open addressing over 1024 slots; fully transparent pixels share the key 0.
i32 CodecCountColors(const u32 *pixels, size_t count, u32 palette[256]) {
    bool used[1024] = {};
    u32 keys[1024];
    i32 found = 0;
    for (size_t i = 0; i < count; i++) {
        u32 key = (pixels[i] >> 24) ? pixels[i] : 0;
        u32 slot = key ? (key * 0x9E3779B1u) >> 22 : 0;
        while (used[slot] && keys[slot] != key) slot = (slot + 1) & 1023;
        if (used[slot]) continue;
        if (found == 256) return 257;
        used[slot] = true;
        keys[slot] = key;
        palette[found++] = key;
    }
    return found;
}

// Whether the image carries transparency. An indexed image (every GIF, some PNGs) has no
// alpha flag in its pixel format even when its palette holds a transparent colour, so the
// palette decides for those; otherwise a transparent GIF would load opaque.
bool CodecImageHasAlpha(Gdiplus::GpImage *image) {
    Gdiplus::PixelFormat format = 0;
    if (Gdip::GdipGetImagePixelFormat(image, &format) != Gdiplus::Ok) return false;
    if (format & PixelFormatAlpha) return true;
    if (!(format & PixelFormatIndexed)) return false;
    INT size = 0;
    if (Gdip::GdipGetImagePaletteSize(image, &size) != Gdiplus::Ok ||
        size < (INT)sizeof(Gdiplus::ColorPalette))
        return false;
    Gdiplus::ColorPalette *palette = (Gdiplus::ColorPalette *)malloc((size_t)size);
    if (!palette) return false;
    bool alpha = false;
    if (Gdip::GdipGetImagePalette(image, palette, size) == Gdiplus::Ok) {
        alpha = (palette->Flags & Gdiplus::PaletteFlagsHasAlpha) != 0;
        UINT room = (UINT)(((size_t)size - offsetof(Gdiplus::ColorPalette, Entries)) / 4);
        UINT count = palette->Count < room ? palette->Count : room;
        for (UINT i = 0; i < count && !alpha; i++) alpha = (palette->Entries[i] >> 24) < 255;
    }
    free(palette);
    return alpha;
}

bool CodecLoadFile(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                   bool *hasAlpha) {
    if (WebpIsWebpPath(path)) {
        bool alpha = false;
        if (!WebpLoadFile(path, pixels, width, height, &alpha)) return false;
        if (dpi) *dpi = 96;
        if (hasAlpha) *hasAlpha = alpha;
        return true;
    }
    if (!gGdiplusReady) return false;
    // GDI+ decodes the whole image as it creates the bitmap, and every frame, tile or chunk
    // its decoders walk on the way: what is beyond the limits is refused from the file's
    // structure first.
    if (!FileDecodeAllowed(path)) return false;
    Gdiplus::GpBitmap *bitmap = nullptr;
    if (Gdip::GdipCreateBitmapFromFile(path, &bitmap) != Gdiplus::Ok || !bitmap) return false;
    bool alpha = CodecImageHasAlpha(bitmap);
    Gdiplus::REAL resolution = 0;
    Gdip::GdipGetImageHorizontalResolution(bitmap, &resolution);
    // Tested as a float first so that no out-of-range value reaches the integer conversion.
    i32 dotsPerInch = 72;
    if (resolution + 0.5f >= 10.0f && resolution + 0.5f < 4001.0f) {
        i32 d = (i32)(resolution + 0.5f);
        if (d >= 10 && d <= 4000) dotsPerInch = d;
    }
    u32 *out = nullptr;
    i32 w = 0, h = 0;
    if (!CodecBitmapToPixels(bitmap, &out, &w, &h)) {
        Gdip::GdipDisposeImage(bitmap);
        return false;
    }
    i32 orientation = CodecGdipOrientation(bitmap);
    if (orientation == 1 && CodecIsJpegPath(path)) orientation = CodecJpegExifOrientation(path);
    bool turned = orientation < 2 || orientation > 8 || CodecApplyOrientation(orientation, &out, &w, &h);
    Gdip::GdipDisposeImage(bitmap);
    if (!turned) {
        free(out);
        return false;
    }
    if (!alpha) CodecForceOpaque(out, (size_t)w * h);
    *pixels = out;
    *width = w;
    *height = h;
    if (dpi) *dpi = dotsPerInch;
    if (hasAlpha) *hasAlpha = alpha;
    return true;
}

// The stream owns the global block and frees it when released; the bitmap reads from the
// stream, so it is disposed of first.
bool CodecDecodeMemory(const u8 *data, size_t size, u32 **pixels, i32 *width, i32 *height) {
    if (!gGdiplusReady || !data || size == 0) return false;
    ImageHeaderInfo info;
    bool walked = ImageHeaderReadMemory(data, size, &info);
    if (!GateAllows(&info, walked)) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return false;
    void *dst = GlobalLock(block);
    if (!dst) {
        GlobalFree(block);
        return false;
    }
    memcpy(dst, data, size);
    GlobalUnlock(block);
    IStream *stream = nullptr;
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
        GlobalFree(block);
        return false;
    }
    Gdiplus::GpBitmap *bitmap = nullptr;
    bool ok = false;
    if (Gdip::GdipCreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok && bitmap) {
        ok = CodecBitmapToPixels(bitmap, pixels, width, height);
        Gdip::GdipDisposeImage(bitmap);
    }
    stream->Release();
    return ok;
}
