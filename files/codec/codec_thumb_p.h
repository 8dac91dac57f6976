// Shared by the codec bridge's reduced-size loading files only: the target size, the
// decoder's reduced decode, and the two loaders the retry protocol chooses between.
#pragma once
#include "files/codec/codecs_p.h"

#include <wincodec.h>
#include "files/codec/wic_transform.h"

struct CodecSize {
    i32 width, height;
};

// What a decode may hold: `bytes` in all. `header` is the file's header where it is known;
// when its whole decode is beyond `bytes`, only the decoder's reduced decode may serve. Where
// the decoder's frame turns out dearer, the loaders refuse it and name what it would need.
struct ThumbDecodeLimit {
    const ImageHeaderInfo *header;  // null when not known; not owned
    u64 bytes;
};

// WIC's result: a thumbnail, a failure that the GDI+ fallback may still mend, or a refusal
// that it must not.
enum WicThumbResult { WIC_THUMB_OK, WIC_THUMB_FAILED, WIC_THUMB_REFUSED };

template <typename T> inline void ReleaseCom(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

CodecSize CodecThumbnailTarget(i32 width, i32 height, i32 longest);
bool CodecDecoderScalingWanted(i32 width, i32 height, i32 longest);
bool CodecJpegDecoderScales();
WicSourceTransform *CodecFrameClosestSize(IWICBitmapFrameDecode *frame, u32 fullW, u32 fullH, CodecSize target,
                                          UINT *closestW, UINT *closestH);
IWICBitmapDecoder *CodecWicDecoder(IWICImagingFactory *factory, const ImageByteSource *source, CodecInput input);
WicThumbResult CodecWicLoadThumbnail(const ImageByteSource *source, CodecInput input, i32 longest, ThumbDecodeLimit limit,
                                     u64 *needBytes, u32 **pixels, i32 *width, i32 *height, i32 *fullWidth,
                                     i32 *fullHeight);
bool CodecGdipLoadThumbnail(const ImageByteSource *source, CodecInput input, i32 longest, ThumbDecodeLimit limit, u64 *needBytes,
                            u32 **pixels, i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight,
                            i32 *orientation);
