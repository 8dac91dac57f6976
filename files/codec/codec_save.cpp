// Saving through the GDI+ encoders, with indexed output where the colours allow it; JPEG
// through libjpeg and WebP through libwebp.
#include "files/codec/codecs_p.h"

#include <cstdlib>
#include <cstring>
#include "files/atomic_file.h"
#include "files/formats/jpeg_write.h"
#include "files/formats/webp.h"
#include "engine/colordepth.h"

// By format 0..4; JPEG is not written through GDI+.
static const wchar_t *const kFormatMime[5] = {L"image/png", nullptr, L"image/bmp", L"image/gif", L"image/tiff"};

static bool FindEncoder(const wchar_t *mime, CLSID *clsid) {
    UINT count = 0, bytes = 0;
    if (Gdip::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0) return false;
    Gdiplus::ImageCodecInfo *codecs = (Gdiplus::ImageCodecInfo *)malloc(bytes);
    if (!codecs) return false;
    bool found = false;
    if (Gdip::GdipGetImageEncoders(count, bytes, codecs) == Gdiplus::Ok) {
        for (UINT i = 0; i < count && !found; i++) {
            if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, mime) == 0) {
                *clsid = codecs[i].Clsid;
                found = true;
            }
        }
    }
    free(codecs);
    return found;
}

// Colour-to-index lookup with the hashing of CodecCountColors; per call, on the stack.
struct PaletteIndex {
    bool used[1024];
    u32 keys[1024];
    u8 index[1024];
};

static void PaletteIndexInit(PaletteIndex *map, const u32 *palette, i32 count) {
    memset(map->used, 0, sizeof(map->used));
    for (i32 i = 0; i < count; i++) {
        u32 key = palette[i];
        u32 slot = key ? (key * 0x9E3779B1u) >> 22 : 0;
        while (map->used[slot] && map->keys[slot] != key) slot = (slot + 1) & 1023;
        map->used[slot] = true;
        map->keys[slot] = key;
        map->index[slot] = (u8)i;
    }
}

// Every pixel's colour is in the map (the palette was counted from the same pixels).
static u8 PaletteIndexFind(const PaletteIndex *map, u32 pixel) {
    u32 key = (pixel >> 24) ? pixel : 0;
    u32 slot = key ? (key * 0x9E3779B1u) >> 22 : 0;
    while (map->used[slot] && map->keys[slot] != key) slot = (slot + 1) & 1023;
    return map->used[slot] ? map->index[slot] : 0;
}

// An indexed bitmap of 1, 4 or 8 bits holding pixels whose n <= 256 colours are palette[0..n).
// Null when GDI+ cannot create or lock it.
static Gdiplus::GpBitmap *CreateIndexedBitmap(const u32 *pixels, i32 width, i32 height,
                                              const u32 *palette, i32 n, bool gif) {
    i32 bits = gif || n > 16 ? 8 : n > 2 ? 4 : 1;
    i32 entries = bits == 8 ? 256 : bits == 4 ? 16 : 2;
    Gdiplus::PixelFormat format = bits == 8   ? PixelFormat8bppIndexed
                                  : bits == 4 ? PixelFormat4bppIndexed
                                              : PixelFormat1bppIndexed;
    Gdiplus::GpBitmap *bitmap = nullptr;
    if (Gdip::GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &bitmap) !=
            Gdiplus::Ok ||
        !bitmap)
        return nullptr;
    size_t paletteBytes = sizeof(Gdiplus::ColorPalette) + sizeof(Gdiplus::ARGB) * (size_t)entries;
    Gdiplus::ColorPalette *pal = (Gdiplus::ColorPalette *)malloc(paletteBytes);
    if (!pal) {
        Gdip::GdipDisposeImage(bitmap);
        return nullptr;
    }
    pal->Flags = 0;
    pal->Count = (UINT)entries;
    for (i32 i = 0; i < entries; i++) {
        pal->Entries[i] = i < n ? palette[i] : 0xFF000000u;
        if (i < n && (palette[i] >> 24) < 255) pal->Flags = Gdiplus::PaletteFlagsHasAlpha;
    }
    Gdiplus::Status status = Gdip::GdipSetImagePalette(bitmap, pal);
    free(pal);
    Gdiplus::GpRect rect(0, 0, width, height);
    Gdiplus::BitmapData data;
    if (status != Gdiplus::Ok ||
        Gdip::GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeWrite, format, &data) !=
            Gdiplus::Ok) {
        Gdip::GdipDisposeImage(bitmap);
        return nullptr;
    }
    PaletteIndex *map = (PaletteIndex *)malloc(sizeof(PaletteIndex));
    if (map) {
        PaletteIndexInit(map, palette, n);
        size_t rowBytes = (size_t)(data.Stride < 0 ? -data.Stride : data.Stride);
        for (i32 y = 0; y < height; y++) {
            u8 *row = (u8 *)data.Scan0 + (i64)y * data.Stride;
            const u32 *src = pixels + (size_t)y * width;
            memset(row, 0, rowBytes);
            if (bits == 8) {
                for (i32 x = 0; x < width; x++) row[x] = PaletteIndexFind(map, src[x]);
            } else if (bits == 4) {
                for (i32 x = 0; x < width; x++)
                    row[x >> 1] |= (u8)(PaletteIndexFind(map, src[x]) << ((x & 1) ? 0 : 4));
            } else {
                for (i32 x = 0; x < width; x++)
                    if (PaletteIndexFind(map, src[x]) == 1) row[x >> 3] |= (u8)(0x80 >> (x & 7));
            }
        }
        free(map);
    }
    Gdip::GdipBitmapUnlockBits(bitmap, &data);
    if (!map) {
        Gdip::GdipDisposeImage(bitmap);
        return nullptr;
    }
    return bitmap;
}

// A GIF of more than 256 colours: pixels below alpha 128 become transparent, the rest opaque,
// and median cut leaves one palette slot for the transparent colour when it is needed.
static u32 *ReduceForGif(const u32 *pixels, i32 width, i32 height) {
    size_t count = (size_t)width * height;
    u32 *copy = (u32 *)malloc(count * 4);
    if (!copy) return nullptr;
    bool anyTransparent = false;
    for (size_t i = 0; i < count; i++) {
        if ((pixels[i] >> 24) < 128) {
            copy[i] = 0;
            anyTransparent = true;
        } else {
            copy[i] = pixels[i] | 0xFF000000u;
        }
    }
    u32 palette[256];
    ImgQuantizeMedianCut(copy, width, height, anyTransparent ? 255 : 256, 1, palette);
    if (anyTransparent)
        for (size_t i = 0; i < count; i++)
            if ((pixels[i] >> 24) < 128) copy[i] = 0;
    return copy;
}

// Writes the image in the format the options name into path itself, created or emptied: the
// temporary file of an AtomicFile, which nobody reads before it is complete. What a failed
// write leaves there is the caller's to remove.
bool CodecWriteFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 dpi,
                    const SaveOptions &options) {
    if (options.format == IMAGE_FORMAT_WEBP)
        return WebpSaveFile(path, pixels, width, height, options.quality < 1 ? 90 : options.quality,
                            options.lossless != 0);
    if (!gGdiplusReady || options.format < 0 || options.format > 4) return false;
    // The platform's JPEG encoders ignore the quality asked of them on some systems: libjpeg
    // writes the same file on every system.
    if (options.format == IMAGE_FORMAT_JPEG)
        return JpegWriteFile(path, pixels, width, height, dpi, options.quality);
    if (!pixels || width < 1 || height < 1 || (i64)width * 4 > 0x7FFFFFFF) return false;
    CLSID encoder;
    if (!FindEncoder(kFormatMime[options.format], &encoder)) return false;

    bool gif = options.format == IMAGE_FORMAT_GIF;
    size_t count = (size_t)width * height;
    const u32 *source = pixels;
    u32 *reduced = nullptr;  // owned working copy of a GIF that had too many colours
    Gdiplus::GpBitmap *bitmap = nullptr;
    bool tryIndexed = gif || (options.paletteColors >= 1 && options.paletteColors <= 256);
    if (tryIndexed) {
        u32 palette[256];
        i32 n = CodecCountColors(source, count, palette);
        if (n > 256 && gif) {
            reduced = ReduceForGif(pixels, width, height);
            if (!reduced) return false;
            source = reduced;
            n = CodecCountColors(source, count, palette);
        }
        if (n <= 256) bitmap = CreateIndexedBitmap(source, width, height, palette, n, gif);
    }
    if (!bitmap &&
        Gdip::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                                        (BYTE *)source, &bitmap) != Gdiplus::Ok) {
        free(reduced);
        return false;
    }
    Gdip::GdipBitmapSetResolution(bitmap, (Gdiplus::REAL)dpi, (Gdiplus::REAL)dpi);
    bool ok = Gdip::GdipSaveImageToFile(bitmap, path, &encoder, nullptr) == Gdiplus::Ok;
    Gdip::GdipDisposeImage(bitmap);
    free(reduced);
    return ok;
}

// Writes the image into a temporary file beside path, which takes path's place only once it is
// complete: a failed save leaves an existing file as it was.
bool CodecSaveFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 dpi,
                   const SaveOptions &options) {
    AtomicFile file;
    if (!AtomicFileBegin(&file, path)) return false;
    if (!CodecWriteFile(file.temp, pixels, width, height, dpi, options)) {
        AtomicFileAbort(&file);
        return false;
    }
    return AtomicFileCommit(&file);
}
