// Files whose headers declare sizes beyond the program's limits (written by
// scripts/make-hostile-test-data.sh: small on disk, gigabytes decoded) are refused by every
// way the codecs decode (file, memory, thumbnail) before any decoder allocates for them. A
// test program of its own, so that the peak memory it measures is this program's alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/codecs.h"
#include "tests/support/other_process.h"

namespace {

std::wstring HostilePath(const char *name) {
    return HostPath((std::string(VELMORA_HOSTILE_DATA) + "/" + name).c_str());
}

std::vector<u8> HostileBytes(const char *name) {
    std::ifstream in(std::string(VELMORA_HOSTILE_DATA) + "/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

u64 PeakBytes() {
    PROCESS_MEMORY_COUNTERS c = {sizeof c};
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PeakWorkingSetSize;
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
    u64 peakBefore = PeakBytes();
    for (const char *name : kBeyondTheLimits) {
        std::wstring path = HostilePath(name);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0, dpi = 0;
        bool alpha = false;
        EXPECT_FALSE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, &alpha)) << name;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh)) << name;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 1400, &pixels, &w, &h, &fw, &fh)) << name;
        std::vector<u8> bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_FALSE(CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h)) << name;
        EXPECT_LT(PeakBytes() - peakBefore, kRefusalBytes) << name << ": decoded before it was refused";
    }
}

// Within the limits for opening, but decoded at full size a thumbnail would cost more than
// all thumbnails together may hold: refused as a thumbnail only.
TEST(HostileCodecs, ThumbnailsRefuseWhatTheyCannotAfford) {
    ASSERT_TRUE(gGdiplusReady);
    u64 peakBefore = PeakBytes();
    for (const char *name : {"bmp-rle8-15000.bmp", "webp-15000.webp"}) {
        std::wstring path = HostilePath(name);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, &fw, &fh)) << name;
        EXPECT_LT(PeakBytes() - peakBefore, kRefusalBytes) << name << ": decoded before it was refused";
    }
}

}  // namespace
