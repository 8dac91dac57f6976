// Reduced-size loading for Browse thumbnails and previews: the target size, and the retry
// protocol that chooses between WIC with the decoder's own scaling and the GDI+ fallback
// within the memory the caller reserved.
#include "files/codec/codec_thumb_p.h"

#include <cstdlib>
#include "files/walk/decode_gate.h"
#include "files/walk/image_limits.h"
#include "files/codec/thumb_cost_rules.h"
#include "files/formats/webp.h"

// Never larger than the source; each side rounded to nearest and at least 1, from a
// single-precision scale.
CodecSize CodecThumbnailTarget(i32 width, i32 height, i32 longest) {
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
bool CodecDecoderScalingWanted(i32 width, i32 height, i32 longest) {
    return (float)longest / (float)(width > height ? width : height) < 0.5f;
}

// A WebP file's thumbnail, decoded by libwebp from the whole file, which is read only once the
// gate has let the file through.
static bool WebpThumbnail(const CodecFile *file, i32 longest, u32 **pixels, i32 *width, i32 *height,
                          i32 *fullWidth, i32 *fullHeight) {
    if (file->verdict != DecodeAllowed || file->header.kind != IMAGE_HEADER_WEBP) return false;
    size_t size = 0;
    u8 *bytes = CodecReadBytes(&file->source, ~0ull, &size);
    if (!bytes) return false;
    bool ok = WebpDecodeThumbnail(bytes, size, longest, pixels, width, height, fullWidth, fullHeight);
    free(bytes);
    return ok;
}

// A reduced-size load of an opened file whose decode holds at most `reservedBytes` (as
// CodecThumbnailCost estimated), whether or not its format is one the walk knows. A file
// whose whole decode is dearer is decoded only by a decoder that decodes reduced within it; a
// decoder's frame dearer than the walk said, or than the fixed estimate of a file of no known
// format, is not decoded at all. Such a load fails with *retryBytes set to what the decode
// would hold, where a thumbnail can afford that (else 0), so that the caller may reserve it and
// load again. A file the gate refuses fails at once.
bool CodecLoadThumbnailWithin(CodecFile *file, i32 longest, u64 reservedBytes, u64 *retryBytes, u32 **pixels,
                              i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight) {
    i32 fullW = 0, fullH = 0;
    if (retryBytes) *retryBytes = 0;
    if (file->reader == FILE_READER_WEBP)
        return WebpThumbnail(file, longest, pixels, width, height, fullWidth ? fullWidth : &fullW,
                             fullHeight ? fullHeight : &fullH);
    // Both decoders may hold the whole image (under some platforms even opening it decodes
    // it all): what a thumbnail cannot afford is refused from the walk first.
    if (file->verdict != DecodeAllowed && file->verdict != DecodeUnknown) return false;
    bool known = file->verdict == DecodeAllowed;
    const ImageHeaderInfo &info = file->header;
    u64 whole = ThumbCostReserve(&info, file->verdict);
    ThumbDecodeLimit limit = {known ? &info : nullptr,
                              reservedBytes < ImageThumbMaxDecodeBytes ? reservedBytes : ImageThumbMaxDecodeBytes};
    bool wholeFits = !known || whole <= limit.bytes;
    u64 need = wholeFits ? 0 : whole;  // what the decode would hold where that is beyond the limit
    if (!wholeFits &&
        !(ThumbCostMayReduce(&info) && CodecDecoderScalingWanted((i32)info.width, (i32)info.height, longest))) {
        if (retryBytes && need <= ImageThumbMaxDecodeBytes) *retryBytes = need;
        return false;
    }
    bool jpeg = file->reader == FILE_READER_JPEG;
    i32 orientation = 1;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    u32 *out = nullptr;
    i32 w = 0, h = 0;
    // A file too large to decode whole is opened only by a decoder that decodes reduced.
    u64 frameNeed = 0;
    CodecInput input = CodecInputFor(&file->source, &info, known);
    WicThumbResult wic = wholeFits || CodecJpegDecoderScales()
                             ? CodecWicLoadThumbnail(&file->source, input, longest, limit, &frameNeed, &out, &w, &h,
                                                     &fullW, &fullH)
                             : WIC_THUMB_REFUSED;
    bool ok = wic == WIC_THUMB_OK;
    // GDI+ would be handed a GIF whole, every frame of it.
    if (wic == WIC_THUMB_FAILED && wholeFits && gGdiplusReady && input.kind != CODEC_INPUT_GIF_FRAME)
        ok = CodecGdipLoadThumbnail(&file->source, input, longest, limit, &frameNeed, &out, &w, &h, &fullW, &fullH,
                                    &orientation);
    if (com == S_OK || com == S_FALSE) CoUninitialize();
    if (!ok) {
        if (frameNeed > need) need = frameNeed;
        if (retryBytes && need > limit.bytes && need <= ImageThumbMaxDecodeBytes) *retryBytes = need;
        return false;
    }
    if (orientation == 1 && jpeg) orientation = CodecSourceJpegOrientation(&file->source);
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
    CodecFile file;
    if (!CodecFileOpen(&file, path)) return false;
    bool ok = CodecLoadThumbnailWithin(&file, longest, ImageThumbMaxDecodeBytes, nullptr, pixels, width, height,
                                       fullWidth, fullHeight);
    CodecFileClose(&file);
    return ok;
}

// CodecLoadThumbnail's decode by WIC or GDI+, whatever the file's structure declares: a file the
// gate refuses is loaded as one of a format the walk does not know, and what the walk makes of it
// still chooses the decoder.
bool CodecLoadThumbnailUnchecked(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                                 i32 *fullWidth, i32 *fullHeight) {
    CodecFile file;
    if (!CodecFileOpen(&file, path)) return false;
    if (file.verdict != DecodeAllowed) file.verdict = DecodeUnknown;
    bool ok = CodecLoadThumbnailWithin(&file, longest, ImageThumbMaxDecodeBytes, nullptr, pixels, width, height,
                                       fullWidth, fullHeight);
    CodecFileClose(&file);
    return ok;
}
