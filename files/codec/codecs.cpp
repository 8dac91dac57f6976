// GDI+ start-up, file and memory loading, orientation and colour counting.
#include "files/codec/codecs_p.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include "engine/transform.h"
#include "files/walk/decode_gate.h"
#include "files/formats/exif.h"
#include "files/codec/file_window.h"
#include "files/walk/image_header.h"
#include "files/walk/image_limits.h"
#include "files/formats/webp.h"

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

// An extension of the JPEG file type after the last dot, in any case.
bool CodecIsJpegPath(const wchar_t *path) { return FileReaderFor(path) == FILE_READER_JPEG; }

void CodecForceOpaque(u32 *pixels, size_t count) {
    for (size_t i = 0; i < count; i++) pixels[i] |= 0xFF000000u;
}

static void (*gWalkHook)(const wchar_t *path);
void CodecSetWalkHook(void (*hook)(const wchar_t *path)) { gWalkHook = hook; }

// Opens the file (see FileWindow) and walks it once: the decode gate's verdict on what the walk
// found is the file's for the whole load, as `reader` (FileReaderFor the path) is. Once
// `cancel`, where given, is asked for, every read of the file fails and so every step of the
// load that still reads it. False when the file cannot be opened; file is then empty and holds
// nothing.
bool CodecFileOpenAs(CodecFile *file, const wchar_t *path, FileReader reader, const ReadCancel *cancel) {
    *file = CodecFile{};
    file->reader = reader;
    if (!FileWindowOpen(&file->window, path, &file->source, cancel)) return false;
    bool walked = ImageHeaderRead(&file->source, &file->header);
    file->verdict = DecodeGateCheck(&file->header, walked);
    if (gWalkHook) gWalkHook(path);
    return true;
}

bool CodecFileOpen(CodecFile *file, const wchar_t *path) { return CodecFileOpenAs(file, path, FileReaderFor(path)); }

void CodecFileClose(CodecFile *file) {
    FileWindowClose(&file->window);
    *file = CodecFile{};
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

// The source's first `most` bytes, or all of them when it holds fewer, in a new buffer (free
// it) of *count bytes; null when they cannot be read.
u8 *CodecReadBytes(const ImageByteSource *source, u64 most, size_t *count) {
    u64 n = source->size < most ? source->size : most;
    *count = 0;
    if (n != (size_t)n) return nullptr;
    u8 *head = (u8 *)malloc(n ? (size_t)n : 1);
    if (head && !ImageSourceRead(source, 0, head, (size_t)n)) {
        free(head);
        return nullptr;
    }
    if (head) *count = (size_t)n;
    return head;
}

// The orientation a JPEG's APP1 block gives, from the first 256 KB of its bytes: the block sits
// before the image data.
i32 CodecSourceJpegOrientation(const ImageByteSource *source) {
    size_t n = 0;
    u8 *head = CodecReadBytes(source, 262144, &n);
    i32 result = head ? ExifJpegOrientation(head, n) : 1;
    free(head);
    return result;
}

i32 CodecJpegExifOrientation(const wchar_t *path) {
    FileWindow window;
    ImageByteSource source;
    if (!FileWindowOpen(&window, path, &source)) return 1;
    i32 result = CodecSourceJpegOrientation(&source);
    FileWindowClose(&window);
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

// A decoded image and what its decoder says of it.
struct Decoded {
    u32 *pixels;  // owned (malloc)
    i32 width, height;
    i32 dpi;          // the horizontal resolution where it lies in 10..4000, else 72
    bool alpha;       // CodecImageHasAlpha
    i32 orientation;  // CodecGdipOrientation
};

// A horizontal resolution as the image's dpi: rounded, and 72 outside 10..4000. Tested as a
// float first so that no out-of-range value reaches the integer conversion.
static i32 DotsPerInch(double resolution) {
    if (resolution + 0.5 >= 10.0 && resolution + 0.5 < 4001.0) {
        i32 d = (i32)(resolution + 0.5);
        if (d >= 10 && d <= 4000) return d;
    }
    return 72;
}

// Decodes the bytes of a source as the gate judged them (verdict, a DecodeVerdict, from what the
// walk found in them, header): the one place where a decoder is chosen for what the decoders are
// handed (CodecInputFor): a GIF's first frame alone by CodecGifDecode, anything else through
// GDI+ from the stream of it (a PNG of many chunks as its still image alone). The decoder reads
// the bytes through that stream and opens nothing of its own. Size arithmetic beyond the limits
// is refused before the bitmap is converted, for decoders that present an image the walk could
// not read. On failure *why says whether the file was refused for its cost.
static bool DecodeSource(const ImageByteSource *source, const ImageHeaderInfo *header, i32 verdict, Decoded *out,
                         CodecFailure *why) {
    *why = verdict == DecodeTooCostly ? CodecTooCostly : CodecUnreadable;
    if (!gGdiplusReady || (verdict != DecodeAllowed && verdict != DecodeUnknown)) return false;
    CodecInput input = CodecInputFor(source, header, true);
    if (input.kind == CODEC_INPUT_GIF_FRAME) {
        double resolution = 0;
        out->orientation = 1;
        if (!CodecGifDecode(source, &out->pixels, &out->width, &out->height, &resolution, &out->alpha)) return false;
        out->dpi = DotsPerInch(resolution);
        return true;
    }
    IStream *stream = CodecInputStream(source, input);
    if (!stream) return false;
    Gdiplus::GpBitmap *bitmap = nullptr;
    bool ok = Gdip::GdipCreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok && bitmap;
    if (ok) {
        out->alpha = CodecImageHasAlpha(bitmap);
        Gdiplus::REAL resolution = 0;
        Gdip::GdipGetImageHorizontalResolution(bitmap, &resolution);
        out->dpi = DotsPerInch(resolution);
        ok = CodecBitmapToPixels(bitmap, &out->pixels, &out->width, &out->height);
        if (!ok) {
            UINT w = 0, h = 0;
            Gdip::GdipGetImageWidth(bitmap, &w);
            Gdip::GdipGetImageHeight(bitmap, &h);
            if (!ImageSizeAllowed(w, h)) *why = CodecTooCostly;
        }
        out->orientation = CodecGdipOrientation(bitmap);
        Gdip::GdipDisposeImage(bitmap);
    }
    stream->Release();
    return ok;
}

// CodecLoadFile's decode of a GDI+ format; `gated` false decodes whatever the gate made of the
// file, as one of a format the walk does not know.
static bool LoadFile(const wchar_t *path, FileReader reader, bool gated, u32 **pixels, i32 *width, i32 *height,
                     i32 *dpi, bool *hasAlpha, CodecFailure *why) {
    CodecFile file;
    if (!CodecFileOpenAs(&file, path, reader)) return false;
    if (!gated && file.verdict != DecodeAllowed) file.verdict = DecodeUnknown;
    Decoded d = {};
    bool ok = DecodeSource(&file.source, &file.header, file.verdict, &d, why);
    if (ok && d.orientation == 1 && reader == FILE_READER_JPEG)
        d.orientation = CodecSourceJpegOrientation(&file.source);
    CodecFileClose(&file);
    if (!ok) return false;
    bool turned = d.orientation < 2 || d.orientation > 8 ||
                  CodecApplyOrientation(d.orientation, &d.pixels, &d.width, &d.height);
    if (!turned) {
        free(d.pixels);
        return false;
    }
    if (!d.alpha) CodecForceOpaque(d.pixels, (size_t)d.width * d.height);
    *pixels = d.pixels;
    *width = d.width;
    *height = d.height;
    if (dpi) *dpi = d.dpi;
    if (hasAlpha) *hasAlpha = d.alpha;
    return true;
}

// A WebP file's decode by the WebP adapter, once the walk of the opened file and the gate have
// let it through: the bytes the walk saw are read whole and handed over (the adapter walks them
// again before libwebp sees them). dpi is 96.
static bool LoadWebp(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi, bool *hasAlpha,
                     CodecFailure *why) {
    CodecFile file;
    if (!CodecFileOpenAs(&file, path, FILE_READER_WEBP)) return false;
    size_t size = 0;
    u8 *bytes = nullptr;
    if (file.verdict == DecodeAllowed && file.header.kind == IMAGE_HEADER_WEBP)
        bytes = CodecReadBytes(&file.source, ~0ull, &size);
    else if (file.verdict == DecodeTooCostly && file.header.kind == IMAGE_HEADER_WEBP)
        *why = CodecTooCostly;
    CodecFileClose(&file);
    if (!bytes) return false;
    bool alpha = false, tooCostly = false;
    *pixels = WebpDecode(bytes, size, width, height, &alpha, &tooCostly);
    free(bytes);
    if (tooCostly) *why = CodecTooCostly;
    if (!*pixels) return false;
    if (dpi) *dpi = 96;
    if (hasAlpha) *hasAlpha = alpha;
    return true;
}

// The load of a path whose reader (FileReaderFor the path) the caller has decided: the WebP
// adapter for WebP, GDI+ for anything else.
bool CodecLoadFileAs(const wchar_t *path, FileReader reader, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                     bool *hasAlpha, CodecFailure *why) {
    CodecFailure failure = CodecUnreadable;
    if (!why) why = &failure;
    *why = CodecUnreadable;
    if (reader == FILE_READER_WEBP) return LoadWebp(path, pixels, width, height, dpi, hasAlpha, why);
    return gGdiplusReady && LoadFile(path, reader, true, pixels, width, height, dpi, hasAlpha, why);
}

bool CodecLoadFile(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                   bool *hasAlpha, CodecFailure *why) {
    return CodecLoadFileAs(path, FileReaderFor(path), pixels, width, height, dpi, hasAlpha, why);
}

// CodecLoadFile's decode, whatever the file's structure declares; what the walk makes of it
// still chooses the decoder.
bool CodecLoadFileUnchecked(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi,
                            bool *hasAlpha) {
    CodecFailure why;
    return gGdiplusReady && LoadFile(path, FileReaderFor(path), false, pixels, width, height, dpi, hasAlpha, &why);
}

// An encoded image in memory (the clipboard's), walked and decoded where it lies; `gated` false
// decodes it whatever the gate made of it. No orientation and no alpha forcing: the image is
// taken as the decoder presents it.
static bool DecodeMemory(const u8 *data, size_t size, bool gated, u32 **pixels, i32 *width, i32 *height,
                         CodecFailure *why) {
    *why = CodecUnreadable;
    if (!data || size == 0) return false;
    ImageByteSource source = ImageMemorySource(data, size);
    ImageHeaderInfo info;
    bool walked = ImageHeaderRead(&source, &info);
    DecodeVerdict verdict = DecodeGateCheck(&info, walked);
    if (!gated && verdict != DecodeAllowed) verdict = DecodeUnknown;
    Decoded d = {};
    if (!DecodeSource(&source, &info, verdict, &d, why)) return false;
    *pixels = d.pixels;
    *width = d.width;
    *height = d.height;
    return true;
}

bool CodecDecodeMemory(const u8 *data, size_t size, u32 **pixels, i32 *width, i32 *height, CodecFailure *why) {
    CodecFailure failure;
    return DecodeMemory(data, size, true, pixels, width, height, why ? why : &failure);
}

// CodecDecodeMemory's decode, whatever the bytes' structure declares.
bool CodecDecodeMemoryUnchecked(const u8 *data, size_t size, u32 **pixels, i32 *width, i32 *height) {
    CodecFailure why;
    return DecodeMemory(data, size, false, pixels, width, height, &why);
}
