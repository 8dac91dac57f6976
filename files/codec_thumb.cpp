// Reduced-size loading for Browse thumbnails and previews: WIC with the decoder's own scaling
// where it has some, GDI+ as the fallback; and the decode memory such a load will hold,
// estimated before it decodes.
#include "files/codecs_p.h"

#include <cstdlib>
#include <cstring>
#include <wincodec.h>
#include "files/image_header.h"
#include "files/image_limits.h"
#include "files/thumb_cost.h"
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

// Whether the decoder's own scaling is asked for: below half the source's size.
static bool DecoderScalingWanted(i32 width, i32 height, i32 longest) {
    return (float)longest / (float)(width > height ? width : height) < 0.5f;
}

// Whether a reduced load of a source of this size is one the program reads and a thumbnail
// can afford, decoded whole.
static bool ThumbnailAffordable(u64 width, u64 height, i32 bitsPerPixel) {
    return ThumbCostFull(width, height, bitsPerPixel) <= ImageThumbMaxDecodeBytes;
}

template <typename T> static void ReleaseCom(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// A grey 64 x 64 baseline JPEG whose blocks are all zero: one quantisation table, a single
// one-bit code for the DC difference 0 and one for the end of block, so that its scan is 64
// pairs of zero bits. Written into out (at least kProbeJpegBytes); returns the byte count.
static const size_t kProbeJpegBytes = 156;
static size_t ProbeJpeg(u8 *out) {
    static const u8 kFrame[] = {0xFF, 0xC0, 0, 11, 8, 0, 64, 0, 64, 1, 1, 0x11, 0};
    static const u8 kScan[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
    u8 *p = out;
    *p++ = 0xFF, *p++ = 0xD8;
    *p++ = 0xFF, *p++ = 0xDB, *p++ = 0, *p++ = 67, *p++ = 0;
    memset(p, 1, 64), p += 64;
    memcpy(p, kFrame, sizeof kFrame), p += sizeof kFrame;
    static const u8 kTableClasses[] = {0x00, 0x10};  // DC, AC
    for (u8 tableClass : kTableClasses) {
        *p++ = 0xFF, *p++ = 0xC4, *p++ = 0, *p++ = 20, *p++ = tableClass, *p++ = 1;
        memset(p, 0, 16), p += 16;  // no longer codes; the one symbol, 0
    }
    memcpy(p, kScan, sizeof kScan), p += sizeof kScan;
    memset(p, 0, 16), p += 16;
    *p++ = 0xFF, *p++ = 0xD9;
    return (size_t)(p - out);
}

// Whether the system's JPEG decoder decodes at a reduced size, asked once per process of a
// small image in memory. A decoder that does not may decode a whole file as soon as it is
// opened (under some platforms it does), so a file too large to decode whole is opened only
// where this holds. The calling thread has COM initialised.
static INIT_ONCE gJpegScalesOnce = INIT_ONCE_STATIC_INIT;
static bool gJpegScales;

static BOOL CALLBACK AskJpegDecoderScales(INIT_ONCE *, void *, void **) {
    u8 jpeg[kProbeJpegBytes];
    size_t size = ProbeJpeg(jpeg);
    IWICImagingFactory *factory = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    WicSourceTransform *transform = nullptr;
    UINT w = 8, h = 8;
    gJpegScales = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWICImagingFactory, (void **)&factory)) &&
                  SUCCEEDED(factory->CreateStream(&stream)) &&
                  SUCCEEDED(stream->InitializeFromMemory(jpeg, (DWORD)size)) &&
                  SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                             &decoder)) &&
                  SUCCEEDED(decoder->GetFrame(0, &frame)) &&
                  SUCCEEDED(frame->QueryInterface(kIidWicSourceTransform, (void **)&transform)) && transform &&
                  SUCCEEDED(transform->GetClosestSize(&w, &h)) && w >= 8 && h >= 8 && w < 64 && h < 64;
    ReleaseCom(transform);
    ReleaseCom(frame);
    ReleaseCom(decoder);
    ReleaseCom(stream);
    ReleaseCom(factory);
    return TRUE;
}

static bool JpegDecoderScales() {
    InitOnceExecuteOnce(&gJpegScalesOnce, AskJpegDecoderScales, nullptr, nullptr);
    return gJpegScales;
}

// The frame's reduced decode for the target: its transform (which the caller releases) and
// the closest size it answers, no smaller than the target and no larger than the frame; null
// when it offers none.
static WicSourceTransform *FrameClosestSize(IWICBitmapFrameDecode *frame, u32 fullW, u32 fullH, CodecSize target,
                                            UINT *closestW, UINT *closestH) {
    WicSourceTransform *transform = nullptr;
    if (FAILED(frame->QueryInterface(kIidWicSourceTransform, (void **)&transform)) || !transform)
        return nullptr;
    UINT cw = (UINT)target.width, ch = (UINT)target.height;
    if (SUCCEEDED(transform->GetClosestSize(&cw, &ch)) && cw >= (UINT)target.width && ch >= (UINT)target.height &&
        cw <= fullW && ch <= fullH && (uint64_t)cw * ch * 4 <= 0xFFFFFFFFu) {
        *closestW = cw;
        *closestH = ch;
        return transform;
    }
    transform->Release();
    return nullptr;
}

// The closest size the file's decoder answers for the target, asked without decoding: false
// when it offers none, or when anything on the way fails. Only for a file whose decoder is
// known to decode reduced (JpegDecoderScales), since opening it must cost nothing.
static bool FileClosestSize(const wchar_t *path, const ImageHeaderInfo &info, CodecSize target, UINT *closestW,
                            UINT *closestH) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool found = false;
    if (JpegDecoderScales()) {
        IWICImagingFactory *factory = nullptr;
        IWICBitmapDecoder *decoder = nullptr;
        IWICBitmapFrameDecode *frame = nullptr;
        WicSourceTransform *transform = nullptr;
        UINT fw = 0, fh = 0;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, (void **)&factory)) &&
            SUCCEEDED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                         &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&fw, &fh)) && fw == info.width &&
            fh == info.height)
            transform = FrameClosestSize(frame, fw, fh, target, closestW, closestH);
        found = transform != nullptr;
        ReleaseCom(transform);
        ReleaseCom(frame);
        ReleaseCom(decoder);
        ReleaseCom(factory);
    }
    if (com == S_OK || com == S_FALSE) CoUninitialize();
    return found;
}

// Estimated bytes of a file whose header the reader does not know; the decoder's own size is
// checked once it is open.
static const u64 kUnknownThumbBytes = 64ull << 20;

// The decode memory a reduced-size load of the file at `longest` pixels will hold, from its
// header and, for a JPEG that decodes in one pass, from the reduced size its decoder answers:
// false when the file gets no thumbnail (beyond the limits, or dearer than
// ImageThumbMaxDecodeBytes). *bytes is the estimate then too. WebP is asked of libwebp, whose
// scaled decode of lossy images costs far less than the full size; a PSD is read whole and its
// merged image decoded at full size. A file whose header is not known costs a fixed estimate.
bool CodecThumbnailCost(const wchar_t *path, i32 longest, u64 *bytes) {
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
    if (info.kind == IMAGE_HEADER_PSD) {
        *bytes = info.width * info.height * 4 + fileBytes;
        return *bytes <= ImageThumbMaxDecodeBytes;
    }
    *bytes = ThumbCostFull(info.width, info.height, info.bitsPerPixel);
    CodecSize target = CodecThumbnailTarget((i32)info.width, (i32)info.height, longest);
    UINT cw = 0, ch = 0;
    if (ThumbCostMayReduce(&info) && DecoderScalingWanted((i32)info.width, (i32)info.height, longest) &&
        FileClosestSize(path, info, target, &cw, &ch))
        *bytes = ThumbCostEstimate(&info, (u64)target.width, (u64)target.height, cw, ch);
    return *bytes <= ImageThumbMaxDecodeBytes;
}

// Decodes at the closest size the transform answered (see FrameClosestSize); the result is an
// in-memory bitmap of that size, or null.
static IWICBitmapSource *DecoderScaledSource(IWICImagingFactory *factory, WicSourceTransform *transform, UINT cw,
                                             UINT ch) {
    IWICBitmapSource *result = nullptr;
    UINT stride = cw * 4;
    UINT bytes = stride * ch;
    BYTE *buffer = (BYTE *)malloc(bytes);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (buffer &&
        SUCCEEDED(transform->CopyPixels(nullptr, cw, ch, &format, WICBitmapTransformRotate0, stride, bytes, buffer)) &&
        IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
        IWICBitmap *bitmap = nullptr;
        if (SUCCEEDED(factory->CreateBitmapFromMemory(cw, ch, GUID_WICPixelFormat32bppBGRA, stride, bytes, buffer,
                                                      &bitmap)))
            result = bitmap;
    }
    free(buffer);
    return result;
}

// What a decode may hold: `bytes` in all. `header` is the file's header where it is known;
// when its whole decode is beyond `bytes`, only the decoder's reduced decode may serve.
struct ThumbDecodeLimit {
    const ImageHeaderInfo *header;  // null when not known
    u64 bytes;
};

// WIC's result: a thumbnail, a failure that the GDI+ fallback may still mend, or a refusal
// that it must not.
enum WicThumbResult { WIC_THUMB_OK, WIC_THUMB_FAILED, WIC_THUMB_REFUSED };

static WicThumbResult WicLoadThumbnail(const wchar_t *path, i32 longest, ThumbDecodeLimit limit, u32 **pixels,
                                       i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight) {
    IWICImagingFactory *factory = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    WicSourceTransform *transform = nullptr;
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
    if (!ImageSizeAllowed(fw, fh)) {
        result = WIC_THUMB_REFUSED;
        goto done;
    }
    {
        CodecSize target = CodecThumbnailTarget((i32)fw, (i32)fh, longest);
        UINT cw = 0, ch = 0;
        if (DecoderScalingWanted((i32)fw, (i32)fh, longest))
            transform = FrameClosestSize(frame, fw, fh, target, &cw, &ch);
        // The cost of this decode, from the frame as it is: the header's facts hold only
        // while the frame has the size the header declared.
        ImageHeaderInfo info = {IMAGE_HEADER_UNKNOWN, fw, fh, 32, false};
        if (limit.header && limit.header->width == fw && limit.header->height == fh) info = *limit.header;
        else if (limit.header) info.bitsPerPixel = limit.header->bitsPerPixel;
        u64 cost = ThumbCostEstimate(&info, (u64)target.width, (u64)target.height, cw, ch);
        bool wholeFits = ThumbCostFull(fw, fh, info.bitsPerPixel) <= limit.bytes;
        if (cost > limit.bytes) {
            result = WIC_THUMB_REFUSED;
            goto done;
        }
        if (transform) {
            source = DecoderScaledSource(factory, transform, cw, ch);
            decoderScaled = source != nullptr;
        }
        if (!source) {
            // Decoding whole what only the reduced decode could afford would hold more than
            // was reserved for it.
            if (!wholeFits) {
                result = WIC_THUMB_REFUSED;
                goto done;
            }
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
    ReleaseCom(transform);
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

// A reduced-size load whose decode holds at most `reservedBytes` (as CodecThumbnailCost
// estimated) where the file's header is known: a file whose whole decode is dearer is decoded
// only by a decoder that decodes reduced within it. When that reduced decode is not delivered
// after all, the load fails with *retryBytes set to what the whole decode costs, where a
// thumbnail can afford that (else 0), so that the caller may reserve it and load again. A file
// whose header is not known is held to ImageThumbMaxDecodeBytes by its decoder's size.
bool CodecLoadThumbnailWithin(const wchar_t *path, i32 longest, u64 reservedBytes, u64 *retryBytes, u32 **pixels,
                              i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight) {
    i32 fullW = 0, fullH = 0;
    if (retryBytes) *retryBytes = 0;
    if (WebpIsWebpPath(path))
        return WebpLoadThumbnail(path, longest, pixels, width, height,
                                 fullWidth ? fullWidth : &fullW, fullHeight ? fullHeight : &fullH);
    // Both decoders may hold the whole image (under some platforms even opening it decodes
    // it all): what a thumbnail cannot afford is refused from the header first.
    ImageHeaderInfo info;
    ThumbDecodeLimit limit = {nullptr, ImageThumbMaxDecodeBytes};
    u64 whole = 0;
    bool wholeFits = true;
    if (CodecReadHeader(path, &info, nullptr)) {
        if (!ImageSizeAllowed(info.width, info.height)) return false;
        limit = {&info, reservedBytes < ImageThumbMaxDecodeBytes ? reservedBytes : ImageThumbMaxDecodeBytes};
        whole = ThumbCostFull(info.width, info.height, info.bitsPerPixel);
        wholeFits = whole <= limit.bytes;
        if (!wholeFits &&
            !(ThumbCostMayReduce(&info) && DecoderScalingWanted((i32)info.width, (i32)info.height, longest)))
            return false;
    }
    bool jpeg = CodecIsJpegPath(path);
    i32 orientation = jpeg ? CodecJpegExifOrientation(path) : 1;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    u32 *out = nullptr;
    i32 w = 0, h = 0;
    // A file too large to decode whole is opened only by a decoder that decodes reduced.
    WicThumbResult wic = wholeFits || JpegDecoderScales()
                             ? WicLoadThumbnail(path, longest, limit, &out, &w, &h, &fullW, &fullH)
                             : WIC_THUMB_REFUSED;
    bool ok = wic == WIC_THUMB_OK;
    if (wic == WIC_THUMB_FAILED && wholeFits && gGdiplusReady) {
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
    if (!ok) {
        if (retryBytes && !wholeFits && whole <= ImageThumbMaxDecodeBytes) *retryBytes = whole;
        return false;
    }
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

bool CodecLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height, i32 *fullWidth,
                        i32 *fullHeight) {
    return CodecLoadThumbnailWithin(path, longest, ImageThumbMaxDecodeBytes, nullptr, pixels, width, height,
                                    fullWidth, fullHeight);
}
