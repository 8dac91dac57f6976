// Reduced-size loading through GDI+, the fallback where WIC cannot decode a file: the whole
// image drawn into a target-sized bitmap.
#include "files/codec_thumb_p.h"

#include "files/image_header.h"
#include "files/image_limits.h"
#include "files/thumb_cost.h"

// Draws the whole image into a target-sized ARGB bitmap with high-quality bilinear filtering.
// *sourceOut receives the opened image (which the caller disposes of) as soon as it is open.
// Drawing decodes the whole source: one whose decode would hold more than limit.bytes is not
// drawn, and *needBytes is what it would hold.
bool CodecGdipLoadThumbnail(const wchar_t *path, i32 longest, ThumbDecodeLimit limit, u64 *needBytes, u32 **pixels,
                            i32 *width, i32 *height, i32 *fullWidth, i32 *fullHeight, Gdiplus::GpBitmap **sourceOut) {
    Gdiplus::GpBitmap *source = nullptr;
    if (Gdip::GdipCreateBitmapFromFile(path, &source) != Gdiplus::Ok || !source) return false;
    *sourceOut = source;
    UINT w = 0, h = 0;
    Gdip::GdipGetImageWidth(source, &w);
    Gdip::GdipGetImageHeight(source, &h);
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
        ok = Gdip::GdipDrawImageRectRectI(g, source, 0, 0, target.width, target.height, 0, 0,
                                          (INT)w, (INT)h, Gdiplus::UnitPixel, nullptr, nullptr,
                                          nullptr) == Gdiplus::Ok;
        Gdip::GdipDeleteGraphics(g);
    }
    if (ok) ok = CodecBitmapToPixels(scaled, pixels, width, height);
    Gdip::GdipDisposeImage(scaled);
    return ok;
}
