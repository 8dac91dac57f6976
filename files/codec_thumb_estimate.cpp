// The decode memory a reduced-size load will hold, estimated before it decodes: from the walk
// of the file and, for a JPEG that decodes in one pass, from the reduced size its decoder
// answers.
#include "files/codec_thumb_p.h"

#include <cstdlib>
#include "files/decode_gate.h"
#include "files/image_limits.h"
#include "files/thumb_cost_rules.h"
#include "files/webp.h"

// The closest size the file's decoder answers for the target, asked without decoding: false
// when it offers none, or when anything on the way fails. Only for a file whose decoder is
// known to decode reduced (CodecJpegDecoderScales), since opening it must cost nothing.
static bool FileClosestSize(const CodecFile *file, CodecSize target, UINT *closestW, UINT *closestH) {
    const ImageHeaderInfo &info = file->header;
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
            (decoder = CodecWicDecoder(factory, &file->source, CodecInputFor(&file->source, &info, true))) !=
                nullptr &&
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

// The decode memory a reduced-size load of the opened file at `longest` pixels will hold, from
// its walk and, for a JPEG that decodes in one pass, from the reduced size its decoder answers:
// false when the file gets no thumbnail because of what it would cost (the gate refuses it, or
// it is dearer than ImageThumbMaxDecodeBytes, or it is a file of a known format whose structure
// the walk could not follow). *bytes is the estimate then too. The walk's bound counts what the
// decoders hold beside the image (frames, tiles, strips, inflated chunks, scans), however small
// the size it declares. WebP is asked of libwebp, whose scaled decode of lossy images costs far
// less than the full size, from the features at the file's start. A file whose format the walk
// does not know costs a fixed estimate. (A PSD's thumbnail is the PSD reader's:
// PsdThumbnailCostFrom.)
bool CodecThumbnailCost(CodecFile *file, i32 longest, u64 *bytes) {
    *bytes = ThumbCostUnknownBytes;
    if (file->reader == FILE_READER_WEBP) {
        // The features sit in the first chunks; 64 KB leaves room for a colour profile before them.
        size_t n = 0;
        u8 *prefix = CodecReadBytes(&file->source, 65536, &n);
        bool ok = true;
        if (prefix) {
            u64 cost = 0;
            ok = WebpThumbnailCost(prefix, n, &cost);
            if (ok && cost) *bytes = cost + file->source.size;
        }
        free(prefix);
        return ok;
    }
    if (file->verdict != DecodeAllowed && file->verdict != DecodeUnknown) return false;
    const ImageHeaderInfo &info = file->header;
    *bytes = ThumbCostReserve(&info, file->verdict);
    if (file->verdict == DecodeUnknown) return true;
    CodecSize target = CodecThumbnailTarget((i32)info.width, (i32)info.height, longest);
    UINT cw = 0, ch = 0;
    if (ThumbCostMayReduce(&info) && CodecDecoderScalingWanted((i32)info.width, (i32)info.height, longest) &&
        FileClosestSize(file, target, &cw, &ch))
        *bytes = ThumbCostEstimate(&info, (u64)target.width, (u64)target.height, cw, ch);
    return *bytes <= ImageThumbMaxDecodeBytes;
}
