// A GIF's first frame, the only one the program shows, decoded alone from the GIF of that frame
// only that the decoders are handed (CodecGifFrameStream), at its place on the screen; and the
// WIC decoder of what the decoders are handed for any file.
#include "files/codec/codec_thumb_p.h"

#include <cstdlib>
#include <cstring>
#include "files/walk/image_header.h"
#include "files/walk/image_limits.h"

// Frame 0 through WIC, converted to straight-alpha BGRA words (0xAARRGGBB), on a canvas of
// the screen widened by the frame, at the frame's place: what lies outside the frame is
// transparent. *hasAlpha: whether the frame leaves any of the canvas uncovered or has a
// transparent colour. *dpi: the frame's horizontal resolution as the decoder reports it.
bool CodecGifDecode(const ImageByteSource *source, u32 **pixels, i32 *width, i32 *height, double *dpi, bool *hasAlpha) {
    ImageGifFrame frame;
    IStream *one = CodecGifFrameStream(source, &frame);
    if (!one) return false;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory *factory = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *decoded = nullptr;
    IWICFormatConverter *converter = nullptr;
    bool ok = false;
    UINT fw = 0, fh = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   (void **)&factory)) &&
        SUCCEEDED(factory->CreateDecoderFromStream(one, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &decoded)) && SUCCEEDED(decoded->GetSize(&fw, &fh)) && fw && fh &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(decoded, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
        // A decoder that answers the frame's own size gives the frame; one that answers
        // another has placed it on a canvas of its own.
        bool own = fw == frame.width && fh == frame.height;
        u64 left = own ? frame.left : 0, top = own ? frame.top : 0;
        u64 cw = frame.screenWidth > left + fw ? frame.screenWidth : left + fw;
        u64 ch = frame.screenHeight > top + fh ? frame.screenHeight : top + fh;
        u32 *out = ImageSizeAllowed(cw, ch) ? (u32 *)calloc((size_t)(cw * ch), 4) : nullptr;
        WICRect rect = {0, 0, (INT)fw, (INT)fh};
        if (out && SUCCEEDED(converter->CopyPixels(&rect, (UINT)cw * 4, (UINT)((fh - 1) * cw * 4 + fw * 4),
                                                   (BYTE *)(out + top * cw + left)))) {
            double dx = 0, dy = 0;
            decoded->GetResolution(&dx, &dy);
            bool alpha = cw != fw || ch != fh;
            for (size_t i = 0, n = (size_t)(cw * ch); i < n && !alpha; i++) alpha = out[i] >> 24 != 255;
            *pixels = out;
            *width = (i32)cw;
            *height = (i32)ch;
            *dpi = dx;
            *hasAlpha = alpha;
            ok = true;
        } else {
            free(out);
        }
    }
    ReleaseCom(converter);
    ReleaseCom(decoded);
    ReleaseCom(decoder);
    ReleaseCom(factory);
    if (com == S_OK || com == S_FALSE) CoUninitialize();
    one->Release();
    return ok;
}

// A WIC decoder of the bytes, which holds what it reads until it is released: one of what the
// decoders are handed for them (`input`, CodecInputFor); null when there is none.
IWICBitmapDecoder *CodecWicDecoder(IWICImagingFactory *factory, const ImageByteSource *source, CodecInput input) {
    IStream *stream = CodecInputStream(source, input);
    if (!stream) return nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    if (FAILED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
        decoder = nullptr;
    stream->Release();
    return decoder;
}
