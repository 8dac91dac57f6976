// Reduced-size loading for Browse thumbnails and previews: WIC with the decoder's own scaling
// where it has some, GDI+ as the fallback.
#include "files/codecs_p.h"

#include <cstdlib>
#include <cstring>
#include <wincodec.h>
#include "files/image_header.h"
#include "files/image_limits.h"
#include "files/webp.h"

// IWICBitmapSourceTransform, which the MinGW headers lack: a decoder frame that can scale
// (JPEG by 1/2, 1/4, 1/8) while decoding. Methods in vtable order after IUnknown.
struct WicSourceTransform : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *rect, UINT width, UINT height,
                                                 WICPixelFormatGUID *format,
                                                 WICBitmapTransformOptions transform,
                                                 UINT stride, UINT bufferSize, BYTE *buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT *width, UINT *height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID *format) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                           BOOL *supported) = 0;
};
static const IID kIidWicSourceTransform = {
    0x3B16811B, 0x6A43, 0x4EC9, {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};

struct CodecSize {
    i32 width, height;
};

// Never larger than the source; each side rounded to nearest and at least 1, from a
// single-precision scale.
static CodecSize CodecThumbnailTarget(i32 width, i32 height, i32 longest) {
    float s = (float)longest / (float)(width > height ? width : height);
    CodecSize t = {width, height};
    if (s <= 1.0f) {
        t.width = (i32)((float)width * s + 0.5f);
        t.height = (i32)((float)height * s + 0.5f);
    }
    if (t.width < 1) t.width = 1;
    if (t.height < 1) t.height = 1;
    return t;
}

// What a reduced-size load costs at most when the decoder holds the whole image: 4 bytes per
// pixel (8 for sources of more than 32 bits per pixel, which the decoders keep at their own
// depth), twice over, since a scaler may copy the whole source it reads from as well.
static u64 FullDecodeBytes(u64 width, u64 height, i32 bitsPerPixel) {
    return width * height * (bitsPerPixel > 32 ? 8 : 4) * 2;
}

// Whether a reduced load of a source of this size is one the program reads and a thumbnail
// can afford.
static bool ThumbnailAffordable(u64 width, u64 height, i32 bitsPerPixel) {
    return ImageSizeAllowed(width, height) && FullDecodeBytes(width, height, bitsPerPixel) <= ImageThumbMaxDecodeBytes;
}

// Estimated bytes of a file whose header the reader does not know; the decoder's own size is
// checked once it is open.
static const u64 kUnknownThumbBytes = 64ull << 20;

// The decode memory a reduced-size load of the file will hold, from its header alone: false
// when the file gets no thumbnail (beyond the limits, or dearer than ImageThumbMaxDecodeBytes).
// WebP is asked of libwebp, whose scaled decode of lossy images costs far less than the full
// size; a PSD is read whole and its merged image decoded at full size. A file whose header
// is not known costs a fixed estimate.
bool CodecThumbnailCost(const wchar_t *path, u64 *bytes) {
    *bytes = kUnknownThumbBytes;
    if (WebpIsWebpPath(path)) {
        HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return true;
        // The features sit in the first chunks; 64 KB leaves room for a colour profile before them.
        const DWORD kPrefix = 65536;
        u8 *prefix = (u8 *)malloc(kPrefix);
        DWORD got = 0;
        bool ok = true;
        if (prefix && ReadFile(h, prefix, kPrefix, &got, nullptr)) {
            LARGE_INTEGER size = {};
            GetFileSizeEx(h, &size);
            u64 cost = 0;
            ok = WebpThumbnailCost(prefix, got, &cost);
            if (ok && cost) *bytes = cost + (u64)size.QuadPart;
        }
        free(prefix);
        CloseHandle(h);
        return ok;
    }
    ImageHeaderInfo info;
    u64 fileBytes = 0;
    if (!CodecReadHeader(path, &info, &fileBytes)) return true;
    if (!ImageSizeAllowed(info.width, info.height)) return false;
    *bytes = info.kind == IMAGE_HEADER_PSD ? info.width * info.height * 4 + fileBytes
                                           : FullDecodeBytes(info.width, info.height, info.bitsPerPixel);
    return *bytes <= ImageThumbMaxDecodeBytes;
}

template <typename T> static void ReleaseCom(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Asks the frame to decode at a reduced size no smaller than the target; the result is an
// in-memory bitmap of the closest size the decoder offers, or null.
static IWICBitmapSource *DecoderScaledSource(IWICImagingFactory *factory,
                                             IWICBitmapFrameDecode *frame, u32 fullW, u32 fullH,
                                             CodecSize target) {
    WicSourceTransform *transform = nullptr;
    if (FAILED(frame->QueryInterface(kIidWicSourceTransform, (void **)&transform)) || !transform)
        return nullptr;
    IWICBitmapSource *result = nullptr;
    UINT cw = (UINT)target.width, ch = (UINT)target.height;
    if (SUCCEEDED(transform->GetClosestSize(&cw, &ch)) && cw >= (UINT)target.width &&
        ch >= (UINT)target.height && cw <= fullW && ch <= fullH &&
        (uint64_t)cw * ch * 4 <= 0xFFFFFFFFu) {
        UINT stride = cw * 4;
        UINT bytes = stride * ch;
        BYTE *buffer = (BYTE *)malloc(bytes);
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        if (buffer &&
            SUCCEEDED(transform->CopyPixels(nullptr, cw, ch, &format, WICBitmapTransformRotate0,
                                            stride, bytes, buffer)) &&
            IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
            IWICBitmap *bitmap = nullptr;
            if (SUCCEEDED(factory->CreateBitmapFromMemory(cw, ch, GUID_WICPixelFormat32bppBGRA,
                                                          stride, bytes, buffer, &bitmap)))
                result = bitmap;
        }
        free(buffer);
    }
    transform->Release();
    return result;
}

// WIC's result: a thumbnail, a failure that the GDI+ fallback may still mend, or a refusal
// that it must not.
enum WicThumbResult { WIC_THUMB_OK, WIC_THUMB_FAILED, WIC_THUMB_REFUSED };

static WicThumbResult WicLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width,
                                       i32 *height, i32 *fullWidth, i32 *fullHeight) {
    IWICImagingFactory *factory = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    IWICBitmapSource *source = nullptr;
    IWICFormatConverter *converter = nullptr;
    IWICBitmapScaler *scaler = nullptr;
    WicThumbResult result = WIC_THUMB_FAILED;
    bool decoderScaled = false;
    UINT fw = 0, fh = 0;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, (void **)&factory)))
        goto done;
    if (FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, &decoder)))
        goto done;
    if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&fw, &fh)) || fw == 0 ||
        fh == 0)
        goto done;
    // The frame's own size, for formats whose header the program does not read.
    if (!ThumbnailAffordable(fw, fh, 32)) {
        result = WIC_THUMB_REFUSED;
        goto done;
    }
    {
        CodecSize target = CodecThumbnailTarget((i32)fw, (i32)fh, longest);
        float s = (float)longest / (float)(fw > fh ? fw : fh);
        if (s < 0.5f) {
            source = DecoderScaledSource(factory, frame, fw, fh, target);
            decoderScaled = source != nullptr;
        }
        if (!source) {
            if (FAILED(factory->CreateFormatConverter(&converter)) ||
                FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA,
                                             WICBitmapDitherTypeNone, nullptr, 0.0,
                                             WICBitmapPaletteTypeCustom)))
                goto done;
            source = converter;
            source->AddRef();
        }
        UINT sw = 0, sh = 0;
        if (FAILED(source->GetSize(&sw, &sh))) goto done;
        IWICBitmapSource *last = source;
        if (sw != (UINT)target.width || sh != (UINT)target.height) {
            if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
                FAILED(scaler->Initialize(source, (UINT)target.width, (UINT)target.height,
                                          WICBitmapInterpolationModeFant)))
                goto done;
            last = scaler;
        }
        size_t count = (size_t)target.width * target.height;
        if ((uint64_t)count * 4 > 0xFFFFFFFFu) goto done;  // WIC counts bytes in 32 bits
        u32 *out = (u32 *)malloc(count * 4);
        if (!out) goto done;
        if (FAILED(last->CopyPixels(nullptr, (UINT)target.width * 4, (UINT)(count * 4),
                                    (BYTE *)out))) {
            free(out);
            goto done;
        }
        if (decoderScaled) CodecForceOpaque(out, count);
        *pixels = out;
        *width = target.width;
        *height = target.height;
        *fullWidth = (i32)fw;
        *fullHeight = (i32)fh;
        result = WIC_THUMB_OK;
    }
done:
    ReleaseCom(scaler);
    ReleaseCom(converter);
    ReleaseCom(source);
    ReleaseCom(frame);
    ReleaseCom(decoder);
    ReleaseCom(factory);
    return result;
}

// Draws the whole image into a target-sized ARGB bitmap with high-quality bilinear filtering.
static bool GdipLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width,
                              i32 *height, i32 *fullWidth, i32 *fullHeight,
                              Gdiplus::GpBitmap **sourceOut) {
    Gdiplus::GpBitmap *source = nullptr;
    if (Gdip::GdipCreateBitmapFromFile(path, &source) != Gdiplus::Ok || !source) return false;
    *sourceOut = source;
    UINT w = 0, h = 0;
    Gdip::GdipGetImageWidth(source, &w);
    Gdip::GdipGetImageHeight(source, &h);
    if (!ThumbnailAffordable(w, h, 32)) return false;
    *fullWidth = (i32)w;
    *fullHeight = (i32)h;
    CodecSize target = CodecThumbnailTarget((i32)w, (i32)h, longest);
    Gdiplus::GpBitmap *scaled = nullptr;
    if (Gdip::GdipCreateBitmapFromScan0(target.width, target.height, 0, PixelFormat32bppARGB,
                                        nullptr, &scaled) != Gdiplus::Ok)
        return false;
    Gdiplus::GpGraphics *g = nullptr;
    bool ok = false;
    if (Gdip::GdipGetImageGraphicsContext(scaled, &g) == Gdiplus::Ok) {
        Gdip::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeHighQualityBilinear);
        Gdip::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHalf);
        Gdip::GdipSetCompositingMode(g, Gdiplus::CompositingModeSourceCopy);
        ok = Gdip::GdipDrawImageRectRectI(g, source, 0, 0, target.width, target.height, 0, 0,
                                          (INT)w, (INT)h, Gdiplus::UnitPixel, nullptr, nullptr,
                                          nullptr) == Gdiplus::Ok;
        Gdip::GdipDeleteGraphics(g);
    }
    if (ok) ok = CodecBitmapToPixels(scaled, pixels, width, height);
    Gdip::GdipDisposeImage(scaled);
    return ok;
}

bool CodecLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width,
                        i32 *height, i32 *fullWidth, i32 *fullHeight) {
    i32 fullW = 0, fullH = 0;
    if (WebpIsWebpPath(path))
        return WebpLoadThumbnail(path, longest, pixels, width, height,
                                 fullWidth ? fullWidth : &fullW, fullHeight ? fullHeight : &fullH);
    // Both decoders may hold the whole image (under some platforms even opening it decodes
    // it all): what a thumbnail cannot afford is refused from the header first.
    ImageHeaderInfo info;
    if (CodecReadHeader(path, &info, nullptr) && !ThumbnailAffordable(info.width, info.height, info.bitsPerPixel))
        return false;
    bool jpeg = CodecIsJpegPath(path);
    i32 orientation = jpeg ? CodecJpegExifOrientation(path) : 1;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    u32 *out = nullptr;
    i32 w = 0, h = 0;
    WicThumbResult wic = WicLoadThumbnail(path, longest, &out, &w, &h, &fullW, &fullH);
    bool ok = wic == WIC_THUMB_OK;
    if (wic == WIC_THUMB_FAILED && gGdiplusReady) {
        Gdiplus::GpBitmap *source = nullptr;
        ok = GdipLoadThumbnail(path, longest, &out, &w, &h, &fullW, &fullH, &source);
        if (ok) {
            if (!CodecImageHasAlpha(source)) CodecForceOpaque(out, (size_t)w * h);
            orientation = CodecGdipOrientation(source);
            if (orientation == 1 && jpeg) orientation = CodecJpegExifOrientation(path);
        }
        if (source) Gdip::GdipDisposeImage(source);
    }
    if (com == S_OK || com == S_FALSE) CoUninitialize();
    if (!ok) return false;
    if (orientation >= 2 && orientation <= 8) {
        if (!CodecApplyOrientation(orientation, &out, &w, &h)) {
            free(out);
            return false;
        }
        if (orientation >= 5) {
            i32 t = fullW;
            fullW = fullH;
            fullH = t;
        }
    }
    *pixels = out;
    *width = w;
    *height = h;
    if (fullWidth) *fullWidth = fullW;
    if (fullHeight) *fullHeight = fullH;
    return true;
}
