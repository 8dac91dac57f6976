// A GIF's first frame, the only one the program shows, decoded alone. The platform's GIF
// decoders read every frame and every extension of a file they open (Wine's decodes and keeps
// all of them), so they are handed a GIF of that frame only: the screen, the global colour
// table, the frame's graphic control extension and the frame, its data in whole sub-blocks.
#include "files/codec_thumb_p.h"

#include <cstdlib>
#include <cstring>
#include "files/image_header.h"
#include "files/image_limits.h"

// The frame's data sub-blocks, joined and cut again into sub-blocks of 255 bytes, then the
// empty one: the same LZW data however the file had it blocked. Data cut short by the end of
// the file is ended there, as the decoders end it.
static bool GifCopyData(CodecRecords *b, const ImageByteSource *s, u64 p) {
    u8 block[255];
    size_t held = 0;
    for (;;) {
        u8 n;
        if (!ImageSourceRead(s, p, &n, 1) || n == 0) break;
        u64 available = s->size - p - 1 < n ? s->size - p - 1 : n;
        p += 1;
        while (available) {
            size_t take = available < sizeof block - held ? (size_t)available : sizeof block - held;
            if (!ImageSourceRead(s, p, block + held, take)) return false;
            p += take;
            held += take;
            available -= take;
            if (held == sizeof block) {
                u8 *at = CodecRecordsAppend(b, 1 + held);
                if (!at) return false;
                at[0] = (u8)held;
                memcpy(at + 1, block, held);
                held = 0;
            }
        }
        if (p >= s->size) break;
    }
    u8 *at = CodecRecordsAppend(b, held ? 2 + held : 1);
    if (!at) return false;
    if (held) {
        at[0] = (u8)held;
        memcpy(at + 1, block, held);
    }
    at[held ? 1 + held : 0] = 0;
    return true;
}

// A memory stream of a GIF that holds the first frame of the GIF in `s` alone, and the frame's
// place when `frame` is given; null when the bytes hold no frame or cannot be read.
IStream *CodecGifFrameStream(const ImageByteSource *s, ImageGifFrame *frame) {
    ImageGifFrame f;
    if (!ImageHeaderGifFrame(s, &f)) return nullptr;
    if (frame) *frame = f;
    // The screen and its table, the control extension, the descriptor and its table, the
    // code size, the data with a length byte for every 255 and the empty sub-block, the
    // trailer.
    CodecRecords b;
    if (!CodecRecordsInit(&b, s,
                          13 + f.globalPaletteBytes + 8 + 10 + f.localPaletteBytes + 1 + f.dataBytes +
                              f.dataBytes / 255 + 2 + 1))
        return nullptr;
    CodecRecordsCopy(&b, 0, 13 + f.globalPaletteBytes);
    if (f.controlAt) {
        static const u8 kControl[3] = {0x21, 0xF9, 4};
        u8 *at = CodecRecordsAppend(&b, 8);
        if (at) {
            memcpy(at, kControl, 3);
            at[7] = 0;
            if (!ImageSourceRead(s, f.controlAt, at + 3, 4)) b.failed = true;
        }
    }
    if (!CodecRecordsCopy(&b, f.descriptorAt, 10 + f.localPaletteBytes + 1) || !GifCopyData(&b, s, f.dataAt + 1))
        b.failed = true;
    u8 *trailer = CodecRecordsAppend(&b, 1);
    if (trailer) *trailer = 0x3B;
    return CodecRecordsFinish(&b);
}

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

// Whether the bytes begin with a GIF's signature, as the walk tells a GIF.
bool CodecSourceIsGif(const ImageByteSource *source) {
    u8 m[6];
    return ImageSourceRead(source, 0, m, sizeof m) && (memcmp(m, "GIF87a", 6) == 0 || memcmp(m, "GIF89a", 6) == 0);
}

// A WIC decoder of the bytes, which holds what it reads until it is released: one of the stream
// the decoders are handed for them (CodecDecoderStream, with what the walk found in them where
// the caller knows it); null when there is none.
IWICBitmapDecoder *CodecWicDecoder(IWICImagingFactory *factory, const ImageByteSource *source,
                                   const ImageHeaderInfo *header) {
    IStream *stream = CodecDecoderStream(source, header);
    if (!stream) return nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    if (FAILED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
        decoder = nullptr;
    stream->Release();
    return decoder;
}
