// The decode memory a reduced-size load will hold, estimated before it decodes: from the walk
// of the file and, for a JPEG that decodes in one pass, from the reduced size its decoder
// answers.
#include "files/codec/codec_thumb_p.h"

#include <cstdlib>
#include "files/walk/decode_gate.h"
#include "files/walk/image_limits.h"
#include "files/codec/thumb_cost_rules.h"
#include "files/formats/webp.h"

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
// the size it declares. A file whose format the walk does not know costs a fixed estimate. A
// WebP costs what libwebp holds to decode it reduced and its bytes, which are read whole, as its
// walk counts them (libwebp scales a still image while it decodes it); a file named as a WebP
// that holds none costs nothing, since libwebp is not handed it. (A PSD's thumbnail is the PSD
// reader's: PsdThumbnailCostFrom.)
bool CodecThumbnailCost(CodecFile *file, i32 longest, u64 *bytes) {
    *bytes = ThumbCostUnknownBytes;
    if (file->reader == FILE_READER_WEBP) {
        *bytes = 0;
        if (file->header.kind != IMAGE_HEADER_WEBP) return true;
        if (file->verdict != DecodeAllowed) return false;
        // Beside it, the reduced image libwebp decodes and the program's copy of it.
        CodecSize t = CodecThumbnailTarget((i32)file->header.width, (i32)file->header.height, longest);
        bool ok = WebpThumbnailCost(&file->source, bytes);
        *bytes += (u64)t.width * (u64)t.height * 8;
        return ok && *bytes <= ImageThumbMaxDecodeBytes;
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
