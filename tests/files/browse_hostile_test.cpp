// The Browse tab on a folder of hostile files: thumbnails cost memory in proportion to what a
// thumbnail may cost, or are refused with the tile's "?", and the workers together never hold
// more than one budget of decode memory. A test program of its own, so that the peak memory it
// measures is this folder's alone.
#include "tests/files/browse_fixture.h"


#include "files/walk/image_limits.h"
#include "tests/support/jpeg_scaling.h"
#include "tests/support/peak_memory.h"
#include "tests/support/sparse_psd.h"
#include "tests/support/test_data.h"

using namespace browse_test;

namespace {

class BrowseHostileTest : public GuiTest {};

void CopyHostile(const char *name, const std::wstring &to) {
    std::wstring from = HostilePath(name);
    ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE)) << name;
}

const char *const kRefused[] = {
    "png-1bit-32768.png", "png-1bit-40000.png", "png-1bit-70000x4.png", "bmp-rle8-30000.bmp",
    "bmp-topdown-40000.bmp", "jpeg-65500.jpg", "gif-65535.gif", "tiff-le-40000.tif",
    "ico-png-40000.ico", "webp-16383.webp", "bmp-rle8-15000.bmp", "webp-15000.webp",
    "jpeg-progressive-12000x8000.jpg",
};

// Four images that decode to 256 MB each (and as much again in the scaler): one fits the
// budget, so all get thumbnails, one at a time rather than all at once.
TEST_F(BrowseHostileTest, HostileFilesGetTheFailedMarkAndTheWorkersStayWithinTheBudget) {
    std::wstring folder = GuiScratchPath(L"hostile", true);
    for (const char *name : kRefused) CopyHostile(name, Join(folder, std::wstring(name, name + strlen(name))));
    for (i32 i = 0; i < 4; i++) CopyHostile("bmp-rle8-8000.bmp", Join(folder, L"large-" + std::to_wstring(i) + L".bmp"));
    CopyData("codecs/small-100x50.jpg", Join(folder, L"normal-1.jpg"));
    CopyData("codecs/rgba.png", Join(folder, L"normal-2.png"));
    // A photo too large to decode whole, which a decoder that decodes reduced shows all the same.
    CopyHostile("jpeg-12000x8000.jpg", Join(folder, L"panorama.jpg"));
    // A PSD of 1 GB, nearly all of it layer records, whose merged image is small: its thumbnail
    // reads and reserves that image alone.
    ASSERT_TRUE(WriteSparsePsd(Join(folder, L"layers.psd"), 300, 200, 1u << 30, 0x0AC81E));
    bool reduced = SystemJpegDecodesReduced();
    u64 peakBefore = ProcessPeakBytes();
    StartOn(folder, L"Tile=120\r\n");
    ASSERT_LE(gBrowse.count - 1, gBrowse.visibleLast) << "the window shows too little of the folder for this test";
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "every thumbnail", 110000));
    for (const char *name : kRefused) {
        i32 i = ItemIndex(std::wstring(name, name + strlen(name)).c_str());
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(ItemState(i), 3) << name;
    }
    for (const wchar_t *name : {L"large-0.bmp", L"large-3.bmp", L"normal-1.jpg", L"normal-2.png"}) {
        i32 i = ItemIndex(name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(ItemState(i), 2) << i;
    }
    EXPECT_EQ(gBrowse.items[ItemIndex(L"large-3.bmp")].fullWidth, 8000);
    i32 layers = ItemIndex(L"layers.psd");
    ASSERT_GE(layers, 0);
    EXPECT_EQ(ItemState(layers), 2);
    EXPECT_EQ(gBrowse.items[layers].fullWidth, 300);
    i32 panorama = ItemIndex(L"panorama.jpg");
    ASSERT_GE(panorama, 0);
    EXPECT_EQ(ItemState(panorama), reduced ? 2 : 3) << (reduced ? "decoded reduced" : "decoded whole");
    if (reduced) {
        EXPECT_EQ(gBrowse.items[panorama].fullWidth, 12000);
    }
    u64 grown = ProcessPeakBytes() - peakBefore;
    EXPECT_LT(grown, ImageThumbMaxDecodeBytes + (256ull << 20)) << grown / (1 << 20) << " MB";
}

}  // namespace
