// Reduced-size loading through WIC: the decoder's own scaling where it has some, a format
// converter and the Fant scaler elsewhere, within what the caller reserved.
#include "files/codec/codec_thumb_p.h"

#include <cstdlib>
#include "files/walk/image_limits.h"
#include "files/codec/thumb_cost_rules.h"

// The frame's reduced decode for the target: its transform (which the caller releases) and
// the closest size it answers, no smaller than the target and no larger than the frame; null
// when it offers none.
WicSourceTransform *CodecFrameClosestSize(IWICBitmapFrameDecode *frame, u32 fullW, u32 fullH, CodecSize target,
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

// Decodes at the closest size the transform answered (see CodecFrameClosestSize); the result
// is an in-memory bitmap of that size, or null.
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

// Refused (WIC_THUMB_REFUSED) before anything is decoded when the frame is beyond the limits,
// or when its decode would hold more than limit.bytes: *needBytes is what it would hold then.
WicThumbResult CodecWicLoadThumbnail(const ImageByteSource *bytes, CodecInput input, i32 longest, ThumbDecodeLimit limit,
                                     u64 *needBytes, u32 **pixels, i32 *width, i32 *height, i32 *fullWidth,
                                     i32 *fullHeight) {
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
    decoder = CodecWicDecoder(factory, bytes, input);
    if (!decoder) goto done;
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
        if (CodecDecoderScalingWanted((i32)fw, (i32)fh, longest))
            transform = CodecFrameClosestSize(frame, fw, fh, target, &cw, &ch);
        // The cost of this decode, from the frame as it is: the header's facts hold only
        // while the frame has the size the header declared.
        ImageHeaderInfo info = ThumbCostFrame(limit.header, fw, fh);
        u64 cost = ThumbCostEstimate(&info, (u64)target.width, (u64)target.height, cw, ch);
        u64 whole = ThumbCostWhole(&info);
        if (cost > limit.bytes) {
            *needBytes = cost;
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
            if (whole > limit.bytes) {
                *needBytes = whole;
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
