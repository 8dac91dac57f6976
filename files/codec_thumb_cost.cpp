// The decode memory a reduced-size load will hold, estimated before it decodes: from the
// file's header and, for a JPEG that decodes in one pass, from the reduced size its decoder
// answers.
#include "files/codec_thumb_p.h"

#include <cstdlib>
#include "files/decode_gate.h"
#include "files/image_header.h"
#include "files/image_limits.h"
#include "files/thumb_cost.h"
#include "files/webp.h"

// The closest size the file's decoder answers for the target, asked without decoding: false
// when it offers none, or when anything on the way fails. Only for a file whose decoder is
// known to decode reduced (CodecJpegDecoderScales), since opening it must cost nothing.
static bool FileClosestSize(const wchar_t *path, const ImageHeaderInfo &info, CodecSize target, UINT *closestW,
                            UINT *closestH) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool found = false;
    if (CodecJpegDecoderScales()) {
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
            transform = CodecFrameClosestSize(frame, fw, fh, target, closestW, closestH);
        found = transform != nullptr;
        ReleaseCom(transform);
        ReleaseCom(frame);
        ReleaseCom(decoder);
        ReleaseCom(factory);
    }
    if (com == S_OK || com == S_FALSE) CoUninitialize();
    return found;
}

// The decode memory a reduced-size load of the file at `longest` pixels will hold, from its
// header and, for a JPEG that decodes in one pass, from the reduced size its decoder answers:
// false when the file gets no thumbnail (the decode gate refuses it, or it is dearer than
// ImageThumbMaxDecodeBytes). *bytes is the estimate then too. The header's bound counts what
// the decoders hold beside the image (frames, tiles, strips, inflated chunks, scans), however
// small the size it declares. WebP is asked of libwebp, whose scaled decode of lossy images
// costs far less than the full size. A file whose format the header reader does not know
// costs a fixed estimate. (A PSD's thumbnail is the PSD reader's: PsdThumbnailCost.)
bool CodecThumbnailCost(const wchar_t *path, i32 longest, u64 *bytes) {
    *bytes = ThumbCostUnknownBytes;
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
    bool walked = CodecReadHeader(path, &info, nullptr);
    DecodeVerdict verdict = DecodeGateCheck(&info, walked);
    if (verdict != DecodeAllowed && verdict != DecodeUnknown) return false;
    *bytes = ThumbCostReserve(&info, verdict);
    if (verdict == DecodeUnknown) return true;
    CodecSize target = CodecThumbnailTarget((i32)info.width, (i32)info.height, longest);
    UINT cw = 0, ch = 0;
    if (ThumbCostMayReduce(&info) && CodecDecoderScalingWanted((i32)info.width, (i32)info.height, longest) &&
        FileClosestSize(path, info, target, &cw, &ch))
        *bytes = ThumbCostEstimate(&info, (u64)target.width, (u64)target.height, cw, ch);
    return *bytes <= ImageThumbMaxDecodeBytes;
}
