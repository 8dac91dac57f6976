// Reduced-size loading through GDI+, the fallback where WIC cannot decode a file: the whole
// image drawn into a target-sized bitmap.
#include "files/codec/codec_thumb_p.h"

#include <cstdlib>
#include "files/walk/image_limits.h"
#include "files/codec/thumb_cost_rules.h"

// Draws the opened image into a target-sized ARGB bitmap with high-quality bilinear filtering.
// Drawing decodes the whole source: one whose decode would hold more than limit.bytes is not
// drawn, and *needBytes is what it would hold.
static bool DrawReduced(Gdiplus::GpBitmap *image, i32 longest, ThumbDecodeLimit limit, u64 *needBytes, u32 **pixels,
                        i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight) {
    UINT w = 0, h = 0;
    Gdip::GdipGetImageWidth(image, &w);
    Gdip::GdipGetImageHeight(image, &h);
    if (!ImageSizeAllowed(w, h)) return false;
    ImageHeaderInfo info = ThumbCostFrame(limit.header, w, h);
    u64 cost = ThumbCostWhole(&info);
    if (cost > limit.bytes) {
        *needBytes = cost;
        return false;
    }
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
        ok = Gdip::GdipDrawImageRectRectI(g, image, 0, 0, target.width, target.height, 0, 0,
                                          (INT)w, (INT)h, Gdiplus::UnitPixel, nullptr, nullptr,
                                          nullptr) == Gdiplus::Ok;
        Gdip::GdipDeleteGraphics(g);
    }
    if (ok) ok = CodecBitmapToPixels(scaled, pixels, width, height);
    Gdip::GdipDisposeImage(scaled);
    return ok;
}

// The thumbnail of the source's bytes as GDI+ decodes them, opaque where the image has no
// alpha; *orientation is the image's orientation property (1 when it has none).
bool CodecGdipLoadThumbnail(const ImageByteSource *source, CodecInput input, i32 longest, ThumbDecodeLimit limit, u64 *needBytes,
                            u32 **pixels, i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight,
                            i32 *orientation) {
    IStream *stream = CodecInputStream(source, input);
    if (!stream) return false;
    Gdiplus::GpBitmap *image = nullptr;
    bool ok = Gdip::GdipCreateBitmapFromStream(stream, &image) == Gdiplus::Ok && image &&
              DrawReduced(image, longest, limit, needBytes, pixels, width, height, fullWidth, fullHeight);
    if (ok) {
        if (!CodecImageHasAlpha(image)) CodecForceOpaque(*pixels, (size_t)*width * *height);
        *orientation = CodecGdipOrientation(image);
    }
    if (image) Gdip::GdipDisposeImage(image);
    stream->Release();
    return ok;
}
