// Whether the system's JPEG decoder decodes at a reduced size, asked once per process of a
// small JPEG written in memory.
#include "files/codec/codec_thumb_p.h"

#include <cstring>
#include <mutex>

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

static std::once_flag gJpegScalesOnce;
static bool gJpegScales;

static void AskJpegDecoderScales() {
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
}

// A decoder that does not decode reduced may decode a whole file as soon as it is opened
// (under some platforms it does), so a file too large to decode whole is opened only where
// this holds. The calling thread has COM initialised.
bool CodecJpegDecoderScales() {
    std::call_once(gJpegScalesOnce, AskJpegDecoderScales);
    return gJpegScales;
}
