// A GIF is decoded only as far as its first frame, the one the program shows: GIFs as
// ImageMagick writes them (still, offset, transparent, interlaced, animated, with colour tables
// of their frames' own) load with the pixels GDI+ gives for the whole file, the frame at its
// place on the screen, from a file and from memory alike.
#include "files/codec/codecs.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/walk/image_header.h"
#include "tests/support/test_data.h"

namespace {

class GdiplusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CodecStartup();
    }
    void TearDown() override { CodecShutdown(); }
};
::testing::Environment *const gGdiplusEnv = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

struct Image {
    std::vector<u32> pixels;
    i32 width = 0, height = 0;
    float dpi = 0;
};

// What GDI+ gives for the whole file: its image as ARGB words and its horizontal resolution.
Image GdiplusImage(const wchar_t *path) {
    namespace Gdip = Gdiplus::DllExports;
    Image image;
    Gdiplus::GpBitmap *bitmap = nullptr;
    if (Gdip::GdipCreateBitmapFromFile(path, &bitmap) != Gdiplus::Ok) return image;
    UINT w = 0, h = 0;
    Gdip::GdipGetImageWidth(bitmap, &w);
    Gdip::GdipGetImageHeight(bitmap, &h);
    Gdip::GdipGetImageHorizontalResolution(bitmap, &image.dpi);
    Gdiplus::GpRect rect(0, 0, (INT)w, (INT)h);
    Gdiplus::BitmapData data;
    if (Gdip::GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) ==
        Gdiplus::Ok) {
        image.pixels.resize((size_t)w * h);
        for (UINT y = 0; y < h; y++) memcpy(&image.pixels[(size_t)y * w], (const u8 *)data.Scan0 + (i64)y * data.Stride, w * 4);
        image.width = (i32)w;
        image.height = (i32)h;
        Gdip::GdipBitmapUnlockBits(bitmap, &data);
    }
    Gdip::GdipDisposeImage(bitmap);
    return image;
}

ImageGifFrame FirstFrame(const std::vector<u8> &bytes) {
    struct Memory {
        static bool Read(void *context, u64 offset, void *dst, size_t count) {
            memcpy(dst, (const u8 *)context + offset, count);
            return true;
        }
    };
    ImageByteSource source = {bytes.size(), Memory::Read, (void *)bytes.data()};
    ImageGifFrame frame = {};
    EXPECT_TRUE(ImageHeaderGifFrame(&source, &frame));
    return frame;
}

TEST(CodecGif, TheFirstFrameShowsWhatTheWholeFileShowed) {
    for (const char *name : {"gif-still.gif", "gif-offset.gif", "gif-transparent.gif", "gif-interlaced.gif",
                             "gif-anim-offset.gif", "gif-anim-local.gif", "gif-first-local.gif", "legit-anim-300.gif",
                             "legit-anim-480x270-300.gif"}) {
        SCOPED_TRACE(name);
        std::wstring path = HostilePath(name);
        std::vector<u8> bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty());
        ImageGifFrame frame = FirstFrame(bytes);
        i32 screenW = (i32)(frame.screenWidth > frame.left + frame.width ? frame.screenWidth : frame.left + frame.width);
        i32 screenH = (i32)(frame.screenHeight > frame.top + frame.height ? frame.screenHeight : frame.top + frame.height);
        Image whole = GdiplusImage(path.c_str());
        ASSERT_GT(whole.width, 0);
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        bool alpha = false;
        ASSERT_TRUE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, &alpha));
        ASSERT_EQ(w, screenW);
        ASSERT_EQ(h, screenH);
        EXPECT_EQ(dpi, (i32)(whole.dpi + 0.5f));
        // GDI+ gives the whole screen, or (Wine's) the frame alone, which lies at its place
        // on a transparent screen.
        bool frameAlone = whole.width != w || whole.height != h;
        if (frameAlone) {
            ASSERT_EQ(whole.width, (i32)frame.width);
            ASSERT_EQ(whole.height, (i32)frame.height);
        }
        bool anyTransparent = false;
        for (i32 y = 0; y < h; y++) {
            for (i32 x = 0; x < w; x++) {
                i32 fx = frameAlone ? x - (i32)frame.left : x, fy = frameAlone ? y - (i32)frame.top : y;
                bool inside = fx >= 0 && fy >= 0 && fx < whole.width && fy < whole.height;
                u32 expected = inside ? whole.pixels[(size_t)fy * whole.width + fx] : 0;
                ASSERT_EQ(pixels[(size_t)y * w + x], expected) << x << ", " << y;
                anyTransparent = anyTransparent || expected >> 24 != 255;
            }
        }
        EXPECT_EQ(alpha, anyTransparent);
        u32 *fromMemory = nullptr;
        i32 mw = 0, mh = 0;
        ASSERT_TRUE(CodecDecodeMemory(bytes.data(), bytes.size(), &fromMemory, &mw, &mh));
        ASSERT_EQ(mw, w);
        ASSERT_EQ(mh, h);
        EXPECT_EQ(memcmp(fromMemory, pixels, (size_t)w * h * 4), 0);
        free(fromMemory);
        free(pixels);
    }
}

}  // namespace
