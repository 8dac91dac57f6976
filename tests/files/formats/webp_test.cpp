/*
 * Tests the WebP loader, saver, thumbnailer and path check against fixed sample files and images
 * generated in each test, working in pixels packed as 0xAARRGGBB. Each fixture test gets a fresh
 * temporary directory for its saved files, and WebpLoadFile and WebpLoadThumbnail hand back
 * malloc'd buffers that the test frees. The tests pin down several rules: output is byte-exact for
 * lossless saves, quality is clamped, each side is at most 16383, a failed save leaves the disk
 * untouched, an animation opens as its first frame, and thumbnails shrink but never enlarge.
 * Malformed files are refused by every decoding entry point.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "engine/platform.h"
#include "files/codec/codecs.h"
#include "files/formats/webp.h"

namespace fs = std::filesystem;

// Test data lives on the host file system, which Wine shows as drive Z:.
static std::wstring DataPath(const char *name) {
    std::string s = std::string(VELMORA_TEST_DATA) + "/codecs/" + name;
    std::wstring w = L"Z:";
    // Each byte is widened on its own and '/' becomes '\', so a non-ASCII UTF-8 path would not map
    // to the same characters.
    for (char c : s) w += c == '/' ? L'\\' : (wchar_t)(unsigned char)c;
    return w;
}

static std::string ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WebpTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The name of the running test keeps each test's files apart, and remove_all clears
        // anything an earlier run left behind.
        dir = fs::temp_directory_path() /
              (std::string("velmora-webp-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::wstring Out(const char *name) { return (dir / name).wstring(); }
};

// Shift 24 gives alpha, 16 red and 8 green; for example, Channel(0x00FA145A, 16) is 0xFA, which is
// 250.
static int Channel(u32 p, int shift) { return (int)(p >> shift & 0xFF); }

// cwebp -lossless -exact file: column 0 is rgb(250,20,90) at alpha 0, the rest opaque.
TEST_F(WebpTest, LoadsLosslessFileWithColourUnderTransparentPixels) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    bool alpha = false;
    ASSERT_TRUE(WebpLoadFile(DataPath("lossless-alpha.webp").c_str(), &pixels, &w, &h, &alpha));
    EXPECT_EQ(4, w);
    EXPECT_EQ(4, h);
    EXPECT_TRUE(alpha);
    for (i32 y = 0; y < h; y++) {
        // 0x00FA145A is alpha 0 with rgb(250,20,90), so the colour under a transparent pixel must
        // survive decoding; 0xFF0AC81E is opaque rgb(10,200,30).
        EXPECT_EQ(0x00FA145Au, pixels[y * w]);
        for (i32 x = 1; x < w; x++) EXPECT_EQ(0xFF0AC81Eu, pixels[y * w + x]);
    }
    free(pixels);
}

TEST_F(WebpTest, LosslessRoundTripKeepsEveryByteIncludingTransparentColours) {
    const i32 w = 37, h = 11;
    std::vector<u32> src(w * h);
    u32 seed = 12345;
    for (u32 &p : src) {
        // With a fixed seed the same pseudo-random pixels are produced on every run.
        seed = seed * 1664525u + 1013904223u;
        p = seed;
        // About one pixel in four has its alpha cleared while keeping its random colour.
        if ((seed >> 3 & 3) == 0) p &= 0x00FFFFFF;  // fully transparent with colour
    }
    std::wstring path = Out("round.webp");
    ASSERT_TRUE(WebpSaveFile(path.c_str(), src.data(), w, h, 75, true));
    u32 *back = nullptr;
    i32 bw = 0, bh = 0;
    bool alpha = false;
    ASSERT_TRUE(WebpLoadFile(path.c_str(), &back, &bw, &bh, &alpha));
    ASSERT_EQ(w, bw);
    ASSERT_EQ(h, bh);
    EXPECT_TRUE(alpha);
    // A byte-wise compare of all 4 bytes per pixel fails if the encoder discards or alters the
    // colour of any transparent pixel.
    EXPECT_EQ(0, memcmp(src.data(), back, src.size() * 4));
    free(back);
}

TEST_F(WebpTest, LossyQualityIsClampedAndBridgeTurnsZeroIntoNinety) {
    const i32 w = 64, h = 48;
    std::vector<u32> src(w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++)
            src[y * w + x] = 0xFF000000u | (u32)(x * 4) << 16 | (u32)((x ^ y) * 5 & 255) << 8 | (u32)(y * 5);
    struct Case {
        const char *a, *b;
        i32 qa, qb;
        bool same;
    } cases[] = {{"q0.webp", "q1.webp", 0, 1, true},
                 {"q500.webp", "q100.webp", 500, 100, true},
                 {"q1b.webp", "q90.webp", 1, 90, false}};
    // Equal output for 0 and 1, and for 500 and 100, means quality is clamped to 1..100; quality 1
    // and 90 must differ.
    for (const Case &c : cases) {
        ASSERT_TRUE(WebpSaveFile(Out(c.a).c_str(), src.data(), w, h, c.qa, false));
        ASSERT_TRUE(WebpSaveFile(Out(c.b).c_str(), src.data(), w, h, c.qb, false));
        EXPECT_EQ(c.same, ReadBytes(dir / c.a) == ReadBytes(dir / c.b)) << c.a << " " << c.b;
    }
    SaveOptions options = {IMAGE_FORMAT_WEBP, 0, 0, 0};
    ASSERT_TRUE(CodecSaveFile(Out("bridge.webp").c_str(), src.data(), w, h, 72, options));
    ASSERT_TRUE(WebpSaveFile(Out("q90b.webp").c_str(), src.data(), w, h, 90, false));
    // With zeroed save options, the codec bridge must write the same bytes as a direct save at
    // quality 90.
    EXPECT_EQ(ReadBytes(dir / "q90b.webp"), ReadBytes(dir / "bridge.webp"));
}

TEST_F(WebpTest, SizeLimitsOnSave) {
    std::vector<u32> row(16384, 0xFF336699u);
    // 16384 on either side is refused while 16383 succeeds, and a refused save creates no file.
    EXPECT_FALSE(WebpSaveFile(Out("wide.webp").c_str(), row.data(), 16384, 1, 90, true));
    EXPECT_FALSE(fs::exists(dir / "wide.webp"));
    EXPECT_FALSE(WebpSaveFile(Out("tall.webp").c_str(), row.data(), 1, 16384, 90, true));
    // A zero width is refused.
    EXPECT_FALSE(WebpSaveFile(Out("empty.webp").c_str(), row.data(), 0, 1, 90, true));
    ASSERT_TRUE(WebpSaveFile(Out("edge.webp").c_str(), row.data(), 16383, 1, 90, true));
    u32 *back = nullptr;
    i32 w = 0, h = 0;
    ASSERT_TRUE(WebpLoadFile(Out("edge.webp").c_str(), &back, &w, &h, nullptr));
    EXPECT_EQ(16383, w);
    EXPECT_EQ(1, h);
    // Index 16382 is the last pixel of the row.
    EXPECT_EQ(0xFF336699u, back[16382]);
    free(back);
}

TEST_F(WebpTest, FailedSaveKeepsTheExistingFile) {
    std::wstring path = Out("keep.webp");
    std::vector<u32> px(4, 0xFF00FF00u);
    ASSERT_TRUE(WebpSaveFile(path.c_str(), px.data(), 2, 2, 90, true));
    std::string before = ReadBytes(dir / "keep.webp");
    std::vector<u32> wide(20000, 0);
    // The failing save at width 20000 must leave the earlier file's bytes unchanged.
    EXPECT_FALSE(WebpSaveFile(path.c_str(), wide.data(), 20000, 1, 90, true));
    EXPECT_EQ(before, ReadBytes(dir / "keep.webp"));
}

// img2webp animation: frame 1 is red at alpha one half, frame 2 opaque blue.
TEST_F(WebpTest, AnimationOpensAsItsFirstFrame) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    bool alpha = false;
    ASSERT_TRUE(WebpLoadFile(DataPath("animated-16x8.webp").c_str(), &pixels, &w, &h, &alpha));
    EXPECT_EQ(16, w);
    EXPECT_EQ(8, h);
    EXPECT_TRUE(alpha);
    for (i32 i = 0; i < w * h; i++) {
        // Only frame 1 is returned: alpha one half decodes as 128, within 1, under pure red.
        EXPECT_NEAR(128, Channel(pixels[i], 24), 1);
        EXPECT_EQ(0xFF0000u, pixels[i] & 0xFFFFFFu);
    }
    free(pixels);
}

TEST_F(WebpTest, ThumbnailsScaleStillImagesAndNeverEnlarge) {
    struct Case {
        const char *file;
        i32 longest, w, h;
    } cases[] = {{"still-64x32.webp", 16, 16, 8},
                 {"still-64x32.webp", 64, 64, 32},
                 {"still-64x32.webp", 500, 64, 32},
                 {"still-64x32.webp", 1, 1, 1},
                 {"animated-16x8.webp", 100, 16, 8},
                 {"animated-16x8.webp", 4, 4, 2}};
    for (const Case &c : cases) {
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        // fw and fh report the full image size, not the thumbnail size.
        ASSERT_TRUE(WebpLoadThumbnail(DataPath(c.file).c_str(), c.longest, &pixels, &w, &h, &fw, &fh))
            << c.file << " " << c.longest;
        EXPECT_EQ(c.w, w) << c.file << " " << c.longest;
        EXPECT_EQ(c.h, h) << c.file << " " << c.longest;
        u32 mid = pixels[(h / 2) * w + w / 2];
        // A first letter of 's' marks the still image; the other case is the animation, whose
        // first frame is checked.
        if (c.file[0] == 's') {
            EXPECT_EQ(64, fw);
            EXPECT_EQ(32, fh);
            EXPECT_EQ(255, Channel(mid, 24));
            EXPECT_GT(Channel(mid, 8), Channel(mid, 16));  // green to white
        } else {
            EXPECT_EQ(16, fw);
            EXPECT_EQ(8, fh);
            EXPECT_NEAR(128, Channel(mid, 24), 1);
            EXPECT_EQ(0xFF0000u, mid & 0xFFFFFFu);
        }
        free(pixels);
    }
    u32 *pixels = nullptr;
    i32 w, h, fw, fh;
    // A missing file makes the thumbnail call fail.
    EXPECT_FALSE(WebpLoadThumbnail(DataPath("missing.webp").c_str(), 16, &pixels, &w, &h, &fw, &fh));
}

// Animations are box-averaged with alpha weighting: one opaque red pixel among three
// transparent ones gives pure red at alpha 63; an all-transparent box gives 0.
TEST_F(WebpTest, AnimationThumbnailBoxAverageWeightsByAlpha) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    ASSERT_TRUE(WebpLoadThumbnail(DataPath("animated-box-4x2.webp").c_str(), 2, &pixels, &w, &h,
                                  &fw, &fh));
    ASSERT_EQ(2, w);
    ASSERT_EQ(1, h);
    EXPECT_EQ(4, fw);
    EXPECT_EQ(2, fh);
    // Integer averaging gives alpha 255/4 = 63, or 0x3F, and because colour is weighted by alpha
    // the red stays 0xFF instead of being diluted by the transparent pixels.
    EXPECT_EQ(0x3FFF0000u, pixels[0]);
    EXPECT_EQ(0x00000000u, pixels[1]);
    free(pixels);
}

// 90,000 opaque pixels of rgb(200, 100, 50) in one box: the weighted sums pass 2^32.
TEST_F(WebpTest, AnimationThumbnailOfALargeBoxKeepsItsColour) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    ASSERT_TRUE(WebpLoadThumbnail(DataPath("animated-flat-300.webp").c_str(), 1, &pixels, &w, &h,
                                  &fw, &fh));
    ASSERT_EQ(1, w);
    ASSERT_EQ(1, h);
    EXPECT_EQ(300, fw);
    // 200 * 255 * 90,000 = 4,590,000,000, which exceeds 2^32 = 4,294,967,296, so the sums need
    // more than 32 bits to give back 0xC8, 0x64, 0x32 at full alpha.
    EXPECT_EQ(0xFFC86432u, pixels[0]);
    free(pixels);
}

TEST_F(WebpTest, RejectsMissingEmptyAndGarbageFiles) {
    std::ofstream(dir / "empty.webp").close();
    std::ofstream(dir / "junk.webp", std::ios::binary) << "RIFF\x10\0\0\0WEBPjunkjunkjunk";
    for (const std::wstring &p : {Out("empty.webp"), Out("junk.webp"), Out("none.webp")}) {
        u32 *pixels = nullptr;
        i32 w, h;
        bool alpha;
        // An empty file, a file that is not a decodable WebP and a file that does not exist must
        // all be refused.
        EXPECT_FALSE(WebpLoadFile(p.c_str(), &pixels, &w, &h, &alpha));
    }
    const u8 garbage[] = {1, 2, 3};
    i32 w, h;
    // WebpDecode signals failure by returning nullptr, and its alpha output may be null.
    EXPECT_EQ(nullptr, WebpDecode(garbage, sizeof(garbage), &w, &h, nullptr));
}

TEST(WebpPath, ExtensionAfterLastDotInAnyCase) {
    // Only the text after the last dot counts, compared without regard to case, so a dot in a
    // folder name or a bare "webp" with no dot does not match.
    EXPECT_TRUE(WebpIsWebpPath(L"C:\\a\\b.WebP"));
    EXPECT_TRUE(WebpIsWebpPath(L"x.png.webp"));
    EXPECT_FALSE(WebpIsWebpPath(L"x.webp.png"));
    EXPECT_FALSE(WebpIsWebpPath(L"C:\\dir.webp\\file"));
    EXPECT_FALSE(WebpIsWebpPath(L"webp"));
}

// Four valid prefix codes of the largest table sizes, then an incomplete one whose second-level
// tables run past the space left (CVE-2023-4863). Opening, the Browse thumbnail and the codec
// bridge must all refuse it; a library without the fix writes past its heap block here, which
// the sanitizer build of the fuzz target (seeded with this file) reports.
TEST_F(WebpTest, LosslessFileWhoseHuffmanTablesOverrunIsRefused) {
    const std::wstring path = DataPath("huffman-overflow.webp");
    size_t size = 0;
    u8 *data = PlatReadFile(path.c_str(), SIZE_MAX, &size);
    ASSERT_NE(nullptr, data);
    i32 w = 0, h = 0;
    // The same file is refused by the memory decoder, the file loader, the thumbnailer and both
    // codec bridge entry points.
    EXPECT_EQ(nullptr, WebpDecode(data, size, &w, &h, nullptr));
    free(data);
    u32 *pixels = nullptr;
    i32 fw = 0, fh = 0;
    EXPECT_FALSE(WebpLoadFile(path.c_str(), &pixels, &w, &h, nullptr));
    EXPECT_FALSE(WebpLoadThumbnail(path.c_str(), 32, &pixels, &w, &h, &fw, &fh));
    EXPECT_FALSE(CodecLoadFile(path.c_str(), &pixels, &w, &h, nullptr, nullptr));
    EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 32, &pixels, &w, &h, &fw, &fh));
}
