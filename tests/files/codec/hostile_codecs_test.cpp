// Files whose headers declare sizes beyond the program's limits (written by
// scripts/make-hostile-test-data.sh: small on disk, gigabytes decoded) are refused by every
// way the codecs decode (file, memory, thumbnail) before any decoder allocates for them. A
// test program of its own, so that the peak memory it measures is this program's alone; the
// peak never falls again, so the loads that decode much come after the checks of a peak.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/codec/codecs.h"
#include "files/formats/psd.h"
#include "files/formats/webp.h"
#include "files/codec/thumb_cost_rules.h"
#include "tests/support/jpeg_scaling.h"
#include "tests/support/peak_memory.h"
#include "tests/support/sparse_psd.h"
#include "tests/support/test_data.h"

namespace {

// A file of this test in the temporary folder.
std::wstring TempPath(const wchar_t *name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"velmora-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// A texture of width x height in DXT1 blocks (a format the header reader does not know, which
// the system's imaging component decodes), written by the test into the temporary folder:
// the header, then all-zero blocks left to the file system as a hole.
std::wstring WriteDxt1(const wchar_t *name, u32 width, u32 height) {
    std::wstring path = TempPath(name);
    u32 blocks = width / 4 * (height / 4) * 8;
    u32 h[32] = {};
    memcpy(&h[0], "DDS ", 4);
    h[1] = 124;            // header size
    h[2] = 0x81007;        // caps, height, width, pixel format and linear size given
    h[3] = height;
    h[4] = width;
    h[5] = blocks;         // bytes of the image
    h[19] = 32;            // pixel format size
    h[20] = 4;             // a four-character code
    memcpy(&h[21], "DXT1", 4);
    h[27] = 0x1000;        // a texture
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    LARGE_INTEGER end;
    end.QuadPart = sizeof h + (LONGLONG)blocks;
    EXPECT_TRUE(WriteFile(f, h, sizeof h, &wrote, nullptr) && wrote == sizeof h);
    EXPECT_TRUE(SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f));
    CloseHandle(f);
    return path;
}

// The estimate of a thumbnail of the file, as the Browse tab makes it of an opened file.
bool ThumbnailCost(const wchar_t *path, i32 longest, u64 *bytes) {
    CodecFile file;
    if (!CodecFileOpen(&file, path)) return false;
    bool ok = CodecThumbnailCost(&file, longest, bytes);
    CodecFileClose(&file);
    return ok;
}

// One load of a thumbnail of the file within what was reserved for it.
bool LoadThumbnailWithin(const wchar_t *path, i32 longest, u64 reserved, u64 *retry, u32 **pixels, i32 *w, i32 *h,
                         i32 *fw, i32 *fh) {
    CodecFile file;
    if (!CodecFileOpen(&file, path)) return false;
    bool ok = CodecLoadThumbnailWithin(&file, longest, reserved, retry, pixels, w, h, fw, fh);
    CodecFileClose(&file);
    return ok;
}

class GdiplusEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CodecStartup(); }
    void TearDown() override { CodecShutdown(); }
};
::testing::Environment *const gGdiplusEnv = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

// What a refusal may cost at most: the header read and the codecs' own small objects.
const u64 kRefusalBytes = 128ull << 20;

const char *const kBeyondTheLimits[] = {
    "png-1bit-32768.png",      // 2^30 pixels in 130 KB
    "png-1bit-40000.png",      // 1.6 billion pixels
    "png-1bit-70000x4.png",    // a side beyond 30,000, few pixels
    "png-1bit-30000x8334.png", // both sides within 30,000, over 250,000,000 pixels
    "bmp-rle8-30000.bmp",      // run-length coded, 3.6 GB decoded
    "bmp-topdown-40000.bmp",   // negative height
    "jpeg-65500.jpg",
    "gif-65535.gif",
    "tiff-le-40000.tif",
    "tiff-be-35000x10.tif",
    "ico-png-40000.ico",       // the PNG inside the icon
    "webp-16383.webp",         // 30 bytes, 1 GB decoded
};

TEST(HostileCodecs, EveryDecodingPathRefusesSizesBeyondTheLimits) {
    ASSERT_TRUE(gGdiplusReady);
    u64 peakBefore = ProcessPeakBytes();
    for (const char *name : kBeyondTheLimits) {
        std::wstring path = HostilePath(name);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0, dpi = 0;
        bool alpha = false;
        CodecFailure why = CodecUnreadable;
        EXPECT_FALSE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, &alpha, &why)) << name;
        EXPECT_EQ(why, CodecTooCostly) << name;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh)) << name;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 1400, &pixels, &w, &h, &fw, &fh)) << name;
        u64 cost = 0;
        EXPECT_FALSE(ThumbnailCost(path.c_str(), 256, &cost)) << name;
        std::vector<u8> bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty()) << name;
        why = CodecUnreadable;
        EXPECT_FALSE(CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &why)) << name;
        EXPECT_EQ(why, CodecTooCostly) << name;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << name << ": decoded before it was refused";
    }
}

// WebPs whose canvas or image no data covers, beyond what a file's data may leave uncovered
// (ImageMaxUncoveredPixels): lossless images of one colour in 30 bytes, canvases around a frame of
// 1 x 1, lossy images whose first partition is 64 bytes, alone and as an animation's first frame.
// Each is refused for its cost before libwebp sees it, whichever way it comes: opened, as a
// thumbnail or preview (the two of 6000 x 6000 and 5000 x 5000 a thumbnail could afford), by the
// WebP adapter itself, decoded from memory as a pasted block, and named as a PNG, which hands it
// to the platform's decoders (Wine's decode WebP).
TEST(HostileCodecs, AWebpWhoseDataCoversNotItsCanvasIsRefusedOnEveryPath) {
    ASSERT_TRUE(gGdiplusReady);
    u64 peakBefore = ProcessPeakBytes();
    for (const char *name : {"webp-15000.webp", "webp-flat-6000.webp", "webp-anim-canvas-15000.webp",
                             "webp-anim-canvas-5000.webp", "webp-lossy-short-15000.webp",
                             "webp-anim-lossy-short-15000.webp"}) {
        SCOPED_TRACE(name);
        std::wstring path = HostilePath(name);
        std::vector<u8> bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty());
        std::wstring png = WriteTempFile(L"velmora-webp-as.png", bytes);
        ASSERT_FALSE(png.empty());
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0, dpi = 0;
        bool alpha = false, tooCostly = false;
        EXPECT_FALSE(WebpLoadFile(path.c_str(), &pixels, &w, &h, &alpha, &tooCostly));
        EXPECT_TRUE(tooCostly);
        EXPECT_FALSE(WebpLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh));
        for (const std::wstring &p : {path, png}) {
            CodecFailure why = CodecUnreadable;
            EXPECT_FALSE(CodecLoadFile(p.c_str(), &pixels, &w, &h, &dpi, &alpha, &why));
            EXPECT_EQ(why, CodecTooCostly);
            u64 cost = 0;
            EXPECT_FALSE(ThumbnailCost(p.c_str(), 256, &cost));
            EXPECT_FALSE(CodecLoadThumbnail(p.c_str(), 256, &pixels, &w, &h, &fw, &fh));
            EXPECT_FALSE(CodecLoadThumbnail(p.c_str(), 1400, &pixels, &w, &h, &fw, &fh));
        }
        CodecFailure why = CodecUnreadable;
        EXPECT_FALSE(CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &why));
        EXPECT_EQ(why, CodecTooCostly);
        DeleteFileW(png.c_str());
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << "decoded before it was refused";
    }
}

// Within the limits for opening, but decoded at full size a thumbnail would cost more than
// all thumbnails together may hold: refused as a thumbnail only.
TEST(HostileCodecs, ThumbnailsRefuseWhatTheyCannotAfford) {
    ASSERT_TRUE(gGdiplusReady);
    u64 peakBefore = ProcessPeakBytes();
    for (const char *name : {"bmp-rle8-15000.bmp", "webp-15000.webp"}) {
        std::wstring path = HostilePath(name);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh)) << name;
        u64 cost = 0;
        EXPECT_FALSE(ThumbnailCost(path.c_str(), 256, &cost)) << name;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << name << ": decoded before it was refused";
    }
}

// A photo of 12000 x 8000 costs 768 MB decoded whole; a decoder that decodes it at an eighth
// per side needs a few MB. Where the system's decoder decodes every JPEG whole, the whole is
// what a thumbnail costs: refused, without decoding anything to find that out (a decoder that
// decodes everything as soon as it is opened must not be opened to be asked).
TEST(HostileCodecs, APhotoCostsItsFullSizeWhereTheDecoderOffersNoReducedDecode) {
    ASSERT_TRUE(gGdiplusReady);
    if (SystemJpegDecodesReduced())
        GTEST_SKIP() << "this system's JPEG decoder decodes reduced; ALargePhotoCostsItsReducedDecode checks it";
    u64 cost = 0;
    ASSERT_TRUE(ThumbnailCost(DataPath("codecs/large-640x480.jpg").c_str(), 256, &cost));
    EXPECT_EQ(cost, ThumbCostFull(640, 480, 24));
    u64 peakBefore = ProcessPeakBytes();
    std::wstring path = HostilePath("jpeg-12000x8000.jpg");
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    for (i32 longest : {256, 1400}) {
        EXPECT_FALSE(ThumbnailCost(path.c_str(), longest, &cost)) << longest;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), longest, &pixels, &w, &h, &fw, &fh)) << longest;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << longest << ": decoded before it was refused";
    }
}

TEST(HostileCodecs, ALargePhotoCostsItsReducedDecodeWhereTheDecoderOffersOne) {
    ASSERT_TRUE(gGdiplusReady);
    if (!SystemJpegDecodesReduced())
        GTEST_SKIP() << "this system's JPEG decoder offers no reduced decode (Wine's decodes every JPEG whole)";
    u64 cost = 0;
    ASSERT_TRUE(ThumbnailCost(DataPath("codecs/large-640x480.jpg").c_str(), 64, &cost));
    EXPECT_LT(cost, ThumbCostFull(640, 480, 24));
    std::wstring path = HostilePath("jpeg-12000x8000.jpg");
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    struct {
        i32 longest, w, h;
    } cases[] = {{256, 256, 171}, {1400, 1400, 933}};
    for (const auto &c : cases) {
        u64 peakBefore = ProcessPeakBytes();
        ASSERT_TRUE(ThumbnailCost(path.c_str(), c.longest, &cost)) << c.longest;
        EXPECT_LT(cost, ThumbCostFull(12000, 8000, 24) / 16) << c.longest;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        ASSERT_TRUE(CodecLoadThumbnail(path.c_str(), c.longest, &pixels, &w, &h, &fw, &fh)) << c.longest;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(fw, 12000);
        EXPECT_EQ(fh, 8000);
        // Flat grey, opaque.
        for (size_t i = 0; i < (size_t)w * h; i++) {
            u32 p = pixels[i];
            ASSERT_EQ(p >> 24, 0xFFu) << i;
            for (u32 shift : {0u, 8u, 16u}) ASSERT_NEAR((double)((p >> shift) & 0xFF), 128.0, 3.0) << i;
        }
        free(pixels);
        EXPECT_LT(ProcessPeakBytes() - peakBefore, cost + (64ull << 20)) << c.longest << ": more than its estimate";
    }
}

// A PSD thumbnail reads the header, the lengths of the sections it steps over and the merged
// image: a layer section of 1 GB is never read into memory, nor reserved.
TEST(HostileCodecs, APsdThumbnailReadsOnlyTheMergedImage) {
    std::wstring path = TempPath(L"layers.psd");
    ASSERT_TRUE(WriteSparsePsd(path, 300, 200, 1u << 30, 0x0AC81E));
    u64 cost = 0;
    ASSERT_TRUE(PsdThumbnailCost(path.c_str(), 256, &cost));
    EXPECT_LT(cost, 1ull << 20);
    u64 peakBefore = ProcessPeakBytes();
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    ASSERT_TRUE(PsdLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh));
    EXPECT_LT(ProcessPeakBytes() - peakBefore, 32ull << 20) << "read what it does not show";
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 171);
    EXPECT_EQ(fw, 300);
    EXPECT_EQ(fh, 200);
    for (i32 i = 0; i < w * h; i++) ASSERT_EQ(pixels[i], 0xFF0AC81Eu) << i;
    free(pixels);
    DeleteFileW(path.c_str());
}

// A file of a format the header reader does not know reserves a fixed estimate before its
// decoder is opened. A frame dearer than that is not decoded within it: the load fails naming
// what the frame costs, so that its caller may reserve that and load again (the last test
// loads it so).
TEST(HostileCodecs, AnUnknownFilesFrameDearerThanItsReservationIsNotDecodedWithinIt) {
    ASSERT_TRUE(gGdiplusReady);
    std::wstring path = WriteDxt1(L"texture.dds", 8192, 4096);
    u64 reserved = 0;
    ASSERT_TRUE(ThumbnailCost(path.c_str(), 256, &reserved));
    EXPECT_EQ(reserved, ThumbCostUnknownBytes);
    const u64 frame = ThumbCostFull(8192, 4096, 32);
    ASSERT_GT(frame, reserved);
    u64 peakBefore = ProcessPeakBytes();
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    u64 retry = 0;
    EXPECT_FALSE(LoadThumbnailWithin(path.c_str(), 256, reserved, &retry, &pixels, &w, &h, &fw, &fh));
    EXPECT_EQ(retry, frame);
    EXPECT_LT(ProcessPeakBytes() - peakBefore, reserved) << "decoded beyond what was reserved";
    DeleteFileW(path.c_str());
}

// A load held to less than its whole decode costs decodes reduced within it, or fails without
// decoding and names what the whole decode costs, so that its caller may reserve that and load
// again; given that, it loads.
TEST(HostileCodecs, ALoadHoldsNoMoreThanWasReservedForIt) {
    ASSERT_TRUE(gGdiplusReady);
    std::wstring path = HostilePath("jpeg-6000x4000.jpg");
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    const u64 whole = ThumbCostFull(6000, 4000, 24);
    const u64 reserved = 1ull << 20;  // less than any decode of it at 256 pixels
    u64 peakBefore = ProcessPeakBytes();
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    u64 retry = 0;
    EXPECT_FALSE(LoadThumbnailWithin(path.c_str(), 256, reserved, &retry, &pixels, &w, &h, &fw, &fh));
    EXPECT_EQ(retry, whole);
    EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << "decoded beyond what was reserved";
    ASSERT_TRUE(LoadThumbnailWithin(path.c_str(), 256, whole, &retry, &pixels, &w, &h, &fw, &fh));
    EXPECT_EQ(retry, 0u);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 171);
    EXPECT_EQ(fw, 6000);
    EXPECT_EQ(fh, 4000);
    free(pixels);
}

// A progressive JPEG keeps every coefficient of the whole image until its last scan, however
// small the decode it is asked for: it costs at least its full size on every system.
TEST(HostileCodecs, APhotoWhoseDecoderKeepsTheWholeImageCostsItsFullSize) {
    ASSERT_TRUE(gGdiplusReady);
    u64 peakBefore = ProcessPeakBytes();
    std::wstring path = HostilePath("jpeg-progressive-12000x8000.jpg");
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    for (i32 longest : {256, 1400}) {
        u64 cost = 0;
        EXPECT_FALSE(ThumbnailCost(path.c_str(), longest, &cost)) << longest;
        EXPECT_GE(cost, ThumbCostFull(12000, 8000, 24)) << longest;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), longest, &pixels, &w, &h, &fw, &fh)) << longest;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << longest << ": decoded before it was refused";
    }
}

// WebPs as cwebp and img2webp write them open and have thumbnails, at the size they declare: a
// white page of 48 megapixels with a line of text in 2 KB (lossless at cwebp's default effort,
// the most pixels a byte it gives), one colour at 4000 x 4000 at the fastest effort (38 bytes,
// whose pixels no data covers, within what a file may leave uncovered), photographs, an
// animation; and a lossless image of one colour of 4000 x 4000 in 30 bytes and a canvas of 4000 x
// 4000 around a frame of 1 x 1, which cost what a photograph of their size costs.
TEST(HostileCodecs, RealWebpsAndThoseWithinTheAllowanceOpen) {
    struct {
        const char *name;
        i32 w, h;
    } cases[] = {{"legit-webp-page-8000x6000.webp", 8000, 6000}, {"legit-webp-flat-fast-4000.webp", 4000, 4000},
                 {"legit-webp-flat-lossy-4000.webp", 4000, 4000}, {"legit-webp-photo.webp", 1200, 800},
                 {"legit-webp-photo-lossless.webp", 1200, 800},   {"legit-webp-anim-lossless.webp", 320, 240},
                 {"webp-flat-4000.webp", 4000, 4000},             {"webp-anim-canvas-4000.webp", 4000, 4000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = HostilePath(c.name);
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0, dpi = 0;
        ASSERT_TRUE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, nullptr));
        free(pixels);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        u64 cost = 0;
        EXPECT_TRUE(ThumbnailCost(path.c_str(), 256, &cost));
        ASSERT_TRUE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh));
        free(pixels);
        EXPECT_EQ(fw, c.w);
        EXPECT_EQ(fh, c.h);
    }
}

// Given what it named, the load of that file decodes it. Last, because the peak working set
// it raises never falls again.
TEST(HostileCodecs, AnUnknownFileLoadsWithinWhatItsFrameNamed) {
    ASSERT_TRUE(gGdiplusReady);
    std::wstring path = WriteDxt1(L"texture.dds", 8192, 4096);
    u64 retry = ~0ull;  // a load that succeeds names no retry
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    const u64 frame = ThumbCostFull(8192, 4096, 32);  // what the frame named in the test above
    ASSERT_TRUE(LoadThumbnailWithin(path.c_str(), 256, frame, &retry, &pixels, &w, &h, &fw, &fh));
    EXPECT_EQ(retry, 0u);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(fw, 8192);
    EXPECT_EQ(fh, 4096);
    free(pixels);
    DeleteFileW(path.c_str());
}

}  // namespace
