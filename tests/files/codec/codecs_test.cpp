#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "engine/colordepth.h"
#include "files/codec/codecs.h"
#include "tests/support/host_programs.h"
#include "tests/support/jpeg_tables.h"

namespace fs = std::filesystem;

// Test data lives on the host file system, which Wine shows as drive Z:.
static std::wstring DataPath(const char *name) {
    std::string s = std::string(VELMORA_TEST_DATA) + "/codecs/" + name;
    std::wstring w = L"Z:";
    for (char c : s) w += c == '/' ? L'\\' : (wchar_t)(unsigned char)c;
    return w;
}

static bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

static std::string ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

static int Channel(u32 p, int shift) { return (int)(p >> shift & 0xFF); }

static bool Near(u32 a, u32 b, int tolerance) {
    for (int s = 0; s < 32; s += 8)
        if (abs(Channel(a, s) - Channel(b, s)) > tolerance) return false;
    return true;
}

class GdiplusEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CodecStartup(); }
    void TearDown() override { CodecShutdown(); }
};
static ::testing::Environment *const gGdiplusEnv =
    ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

class CodecTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(gGdiplusReady);
        dir = fs::temp_directory_path() /
              (std::string("velmora-codec-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::wstring Out(const char *name) { return (dir / name).wstring(); }
    size_t EntryCount() {
        size_t n = 0;
        for (auto &e : fs::directory_iterator(dir)) (void)e, n++;
        return n;
    }
};

// The four quadrants of the 32 x 16 orientation files as stored: red, lime / blue, white.
static u32 StoredQuadrant(i32 sx, i32 sy) {
    static const u32 colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return colours[(sy >= 8) * 2 + (sx >= 16)];
}

// Where display pixel (x, y) of an image stored w x h comes from, by the EXIF definition of
// each orientation (the stored row 0 is at the top, left, bottom or right of the display).
static void ExifSource(i32 o, i32 x, i32 y, i32 w, i32 h, i32 *sx, i32 *sy) {
    switch (o) {
    case 2: *sx = w - 1 - x, *sy = y; break;
    case 3: *sx = w - 1 - x, *sy = h - 1 - y; break;
    case 4: *sx = x, *sy = h - 1 - y; break;
    case 5: *sx = y, *sy = x; break;
    case 6: *sx = y, *sy = h - 1 - x; break;
    case 7: *sx = w - 1 - y, *sy = h - 1 - x; break;
    case 8: *sx = w - 1 - y, *sy = x; break;
    default: *sx = x, *sy = y; break;
    }
}

TEST(CodecOrientation, ApplyMatchesTheExifDefinitionForEveryValue) {
    const i32 w = 3, h = 2;
    for (i32 o = 2; o <= 8; o++) {
        u32 *pixels = (u32 *)malloc(w * h * 4);
        for (i32 i = 0; i < w * h; i++) pixels[i] = 0xFF000000u | (u32)i;
        i32 ow = w, oh = h;
        ASSERT_TRUE(CodecApplyOrientation(o, &pixels, &ow, &oh));
        ASSERT_EQ(o >= 5 ? h : w, ow) << o;
        ASSERT_EQ(o >= 5 ? w : h, oh) << o;
        for (i32 y = 0; y < oh; y++)
            for (i32 x = 0; x < ow; x++) {
                i32 sx, sy;
                ExifSource(o, x, y, w, h, &sx, &sy);
                EXPECT_EQ(0xFF000000u | (u32)(sy * w + sx), pixels[y * ow + x]) << o;
            }
        free(pixels);
    }
}

// The turned copy of a picture too large for the memory left: the load fails, the program
// goes on and the buffer is as it was. (A buffer this size is never read: the allocation is
// tried first. Only the out-of-memory box would show if the process were about to end.)
static bool gOutOfMemoryShown;
static void RecordOutOfMemory() { gOutOfMemoryShown = true; }

TEST(CodecOrientation, TurnThatCannotBeAllocatedFailsTheLoadNotTheProgram) {
    UtilSetOutOfMemoryBox(RecordOutOfMemory);
    u32 pixel = 0xFF123456u;
    for (i32 o : {5, 6, 7, 8}) {
        u32 *pixels = &pixel;
        i32 w = 1 << 30, h = 1 << 30;  // 4 EiB turned: more than any address space
        EXPECT_FALSE(CodecApplyOrientation(o, &pixels, &w, &h)) << o;
        EXPECT_EQ(&pixel, pixels) << o;
        EXPECT_EQ(1 << 30, w) << o;
        EXPECT_EQ(1 << 30, h) << o;
    }
    UtilSetOutOfMemoryBox(nullptr);
    EXPECT_FALSE(gOutOfMemoryShown);
    EXPECT_EQ(0xFF123456u, pixel);
}

// exiftool wrote each orientation in both byte orders; GDI+ may or may not report the tag as
// a property, and the bytes of the file decide otherwise.
TEST_F(CodecTest, JpegLoadsTurnedByItsOrientation) {
    for (const char *order : {"II", "MM"}) {
        for (i32 o = 1; o <= 8; o++) {
            std::string name = "orient-" + std::to_string(o) + "-" + order + ".jpg";
            u32 *pixels = nullptr;
            i32 w = 0, h = 0, dpi = 0;
            bool alpha = true;
            ASSERT_TRUE(CodecLoadFile(DataPath(name.c_str()).c_str(), &pixels, &w, &h, &dpi, &alpha))
                << name;
            EXPECT_FALSE(alpha);
            ASSERT_EQ(o >= 5 ? 16 : 32, w) << name;
            ASSERT_EQ(o >= 5 ? 32 : 16, h) << name;
            EXPECT_EQ(o, CodecJpegExifOrientation(DataPath(name.c_str()).c_str()));
            // Sample the middle of each 8 x 8 block, away from JPEG ringing at the edges.
            for (i32 y = 4; y < h; y += 8)
                for (i32 x = 4; x < w; x += 8) {
                    i32 sx, sy;
                    ExifSource(o, x, y, 32, 16, &sx, &sy);
                    EXPECT_TRUE(Near(StoredQuadrant(sx, sy), pixels[y * w + x], 24))
                        << name << " at " << x << "," << y << std::hex << " got " << pixels[y * w + x];
                }
            free(pixels);
        }
    }
}

TEST_F(CodecTest, ResolutionAndAlphaOnLoad) {
    struct Case {
        const char *file;
        i32 dpi;
        bool alpha;
    } cases[] = {{"png-300dpi.png", 300, false}, {"png-5dpi.png", 72, false},
                 {"rgb24.bmp", -1, false},       {"rgba.png", -1, true},
                 {"lossless-alpha.webp", 96, true}, {"transparent.gif", -1, true}};
    for (const Case &c : cases) {
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        bool alpha = !c.alpha;
        ASSERT_TRUE(CodecLoadFile(DataPath(c.file).c_str(), &pixels, &w, &h, &dpi, &alpha)) << c.file;
        if (c.dpi > 0) {
            EXPECT_EQ(c.dpi, dpi) << c.file;
        }
        EXPECT_EQ(c.alpha, alpha) << c.file;
        if (!c.alpha) {
            for (i32 i = 0; i < w * h; i++) ASSERT_EQ(255, Channel(pixels[i], 24)) << c.file;
        }
        free(pixels);
    }
    // rgba.png: two columns of red at alpha 127, then opaque blue, straight alpha.
    u32 *pixels = nullptr;
    i32 w, h;
    ASSERT_TRUE(CodecLoadFile(DataPath("rgba.png").c_str(), &pixels, &w, &h, nullptr, nullptr));
    ASSERT_EQ(8, w);
    EXPECT_EQ(0x7FFF0000u, pixels[0]);
    EXPECT_EQ(0xFF0000FFu, pixels[7]);
    free(pixels);
    // transparent.gif: the left half is the GIF's transparent colour, the right half red. An
    // indexed image has no alpha flag in its pixel format; the palette must decide.
    ASSERT_TRUE(CodecLoadFile(DataPath("transparent.gif").c_str(), &pixels, &w, &h, nullptr, nullptr));
    ASSERT_EQ(4, w);
    ASSERT_EQ(2, h);
    for (i32 y = 0; y < h; y++) {
        EXPECT_EQ(0, Channel(pixels[y * 4], 24));
        EXPECT_EQ(0, Channel(pixels[y * 4 + 1], 24));
        EXPECT_EQ(0xFFFF0000u, pixels[y * 4 + 2]);
        EXPECT_EQ(0xFFFF0000u, pixels[y * 4 + 3]);
    }
    free(pixels);
}

TEST_F(CodecTest, PngWithoutResolutionLoadsWith72Dpi) {
    u32 *pixels = nullptr;
    i32 w, h, dpi = 0;
    ASSERT_TRUE(CodecLoadFile(DataPath("png-nodpi.png").c_str(), &pixels, &w, &h, &dpi, nullptr));
    free(pixels);
    if (dpi == 96 && RunningOnWine())
        GTEST_SKIP() << "Wine's GDI+ reports 96 dpi for an image that states no resolution";
    EXPECT_EQ(72, dpi);
}

TEST_F(CodecTest, DecodeMemoryMatchesFileLoad) {
    std::string bytes = ReadBytes(fs::path(DataPath("rgba.png").substr(2)));
    ASSERT_FALSE(bytes.empty());
    u32 *a = nullptr, *b = nullptr;
    i32 aw, ah, bw, bh;
    ASSERT_TRUE(CodecDecodeMemory((const u8 *)bytes.data(), bytes.size(), &a, &aw, &ah));
    ASSERT_TRUE(CodecLoadFile(DataPath("rgba.png").c_str(), &b, &bw, &bh, nullptr, nullptr));
    ASSERT_EQ(aw, bw);
    ASSERT_EQ(ah, bh);
    EXPECT_EQ(0, memcmp(a, b, (size_t)aw * ah * 4));
    free(a);
    free(b);
    EXPECT_FALSE(CodecDecodeMemory((const u8 *)"not an image", 12, &a, &aw, &ah));
    EXPECT_FALSE(CodecDecodeMemory(nullptr, 0, &a, &aw, &ah));
}

TEST(CodecColours, CountsDistinctColoursUpTo256) {
    u32 palette[256];
    EXPECT_EQ(0, CodecCountColors(nullptr, 0, palette));

    // Fully transparent pixels are one colour whatever their RGB; it is stored as 0.
    u32 mixed[] = {0xFF102030u, 0x00FFFFFFu, 0x00123456u, 0xFF102030u, 0x80102030u, 0x00000000u};
    ASSERT_EQ(3, CodecCountColors(mixed, 6, palette));
    EXPECT_EQ(0xFF102030u, palette[0]);
    EXPECT_EQ(0x00000000u, palette[1]);
    EXPECT_EQ(0x80102030u, palette[2]);

    // Two colours that hash to the same slot are both kept.
    u32 first = 0xFF000001u, second = 0;
    u32 slot = (first * 0x9E3779B1u) >> 22;
    for (u32 c = 0xFF000002u; c < 0xFFFFFFFFu; c++)
        if (((c * 0x9E3779B1u) >> 22) == slot) {
            second = c;
            break;
        }
    ASSERT_NE(0u, second);
    u32 colliding[] = {first, second, first, second};
    ASSERT_EQ(2, CodecCountColors(colliding, 4, palette));
    EXPECT_EQ(first, palette[0]);
    EXPECT_EQ(second, palette[1]);

    std::vector<u32> many;
    for (u32 i = 0; i < 257; i++) many.push_back(0xFF000000u | i * 65537u);
    for (u32 i = 0; i < 256; i++) many.push_back(0xFF000000u | i * 65537u);  // repeats
    EXPECT_EQ(256, CodecCountColors(many.data(), 256, palette));
    for (u32 i = 0; i < 256; i++) ASSERT_EQ(0xFF000000u | i * 65537u, palette[i]);
    EXPECT_EQ(257, CodecCountColors(many.data(), many.size(), palette));
}

// PNG chunks of a written file: the IHDR bit depth and colour type, PLTE and tRNS.
struct PngInfo {
    int depth = -1, colourType = -1;
    std::string plte, trns;
    bool hasTrns = false;
};

static PngInfo ReadPngInfo(const std::string &d) {
    PngInfo info;
    if (d.size() < 8 || d.compare(1, 3, "PNG") != 0) return info;
    size_t p = 8;
    while (p + 12 <= d.size()) {
        u32 len = (u32)(u8)d[p] << 24 | (u32)(u8)d[p + 1] << 16 | (u32)(u8)d[p + 2] << 8 | (u8)d[p + 3];
        std::string type = d.substr(p + 4, 4);
        if (p + 12 + len > d.size()) break;
        std::string body = d.substr(p + 8, len);
        if (type == "IHDR") info.depth = (u8)body[8], info.colourType = (u8)body[9];
        if (type == "PLTE") info.plte = body;
        if (type == "tRNS") info.trns = body, info.hasTrns = true;
        p += 12 + len;
    }
    return info;
}

TEST_F(CodecTest, PngWithPaletteOptionPicksDepthByColourCount) {
    struct Case {
        i32 colours;
        int depth, colourType;
    } cases[] = {{1, 1, 3}, {2, 1, 3}, {3, 4, 3}, {16, 4, 3}, {17, 8, 3}, {256, 8, 3}, {257, 8, 6}};
    const i32 w = 33, h = 9;
    for (const Case &c : cases) {
        std::vector<u32> px(w * h);
        for (i32 i = 0; i < w * h; i++) px[i] = 0xFF000000u | (u32)(i % c.colours) * 0x010203u;
        std::wstring path = Out("indexed.png");
        SaveOptions options = {IMAGE_FORMAT_PNG, 90, 0, 256};
        ASSERT_TRUE(CodecSaveFile(path.c_str(), px.data(), w, h, 72, options)) << c.colours;
        PngInfo info = ReadPngInfo(ReadBytes(dir / "indexed.png"));
        EXPECT_EQ(c.depth, info.depth) << c.colours;
        EXPECT_EQ(c.colourType, info.colourType) << c.colours;
        if (c.colourType == 3) {
            // First colours in order of appearance; black pads the palette.
            ASSERT_GE(info.plte.size(), (size_t)c.colours * 3) << c.colours;
            for (i32 i = 0; i < c.colours; i++) {
                u32 rgb = (u32)i * 0x010203u;
                EXPECT_EQ((u8)(rgb >> 16), (u8)info.plte[i * 3]) << c.colours << " entry " << i;
                EXPECT_EQ((u8)(rgb >> 8), (u8)info.plte[i * 3 + 1]) << c.colours << " entry " << i;
                EXPECT_EQ((u8)rgb, (u8)info.plte[i * 3 + 2]) << c.colours << " entry " << i;
            }
            EXPECT_FALSE(info.hasTrns) << c.colours;
        }
        u32 *back = nullptr;
        i32 bw, bh;
        ASSERT_TRUE(CodecLoadFile(path.c_str(), &back, &bw, &bh, nullptr, nullptr));
        ASSERT_EQ(w, bw);
        EXPECT_EQ(0, memcmp(px.data(), back, px.size() * 4)) << c.colours;
        free(back);
    }
    // Without the palette option the same two colours stay true colour.
    std::vector<u32> two(w * h, 0xFF112233u);
    two[5] = 0xFF445566u;
    SaveOptions trueColour = {IMAGE_FORMAT_PNG, 90, 0, 0};
    ASSERT_TRUE(CodecSaveFile(Out("true.png").c_str(), two.data(), w, h, 72, trueColour));
    EXPECT_NE(3, ReadPngInfo(ReadBytes(dir / "true.png")).colourType);
}

// A fully transparent area with assorted RGB is one palette colour, 0x00000000, and the
// palette carries alpha (tRNS).
TEST_F(CodecTest, IndexedPngWritesTransparencyAsOnePaletteEntry) {
    const i32 w = 10, h = 4;
    std::vector<u32> px(w * h);
    for (i32 i = 0; i < w * h; i++) px[i] = (i % w) < 5 ? (u32)i * 0x00030507u : 0xFFC08040u;
    SaveOptions options = {IMAGE_FORMAT_PNG, 90, 0, 2};
    ASSERT_TRUE(CodecSaveFile(Out("alpha.png").c_str(), px.data(), w, h, 72, options));
    PngInfo info = ReadPngInfo(ReadBytes(dir / "alpha.png"));
    EXPECT_EQ(1, info.depth);
    EXPECT_EQ(3, info.colourType);
    ASSERT_TRUE(info.hasTrns);
    ASSERT_GE(info.trns.size(), 1u);
    ASSERT_GE(info.plte.size(), 6u);
    EXPECT_EQ(std::string("\0\0\0", 3), info.plte.substr(0, 3));  // first pixel: transparent
    EXPECT_EQ(0, (u8)info.trns[0]);
    EXPECT_EQ(std::string("\xC0\x80\x40", 3), info.plte.substr(3, 3));
    if (info.trns.size() > 1) {
        EXPECT_EQ(255, (u8)info.trns[1]);
    }
    u32 *back = nullptr;
    i32 bw, bh;
    ASSERT_TRUE(CodecLoadFile(Out("alpha.png").c_str(), &back, &bw, &bh, nullptr, nullptr));
    for (i32 i = 0; i < w * h; i++)
        EXPECT_EQ((i % w) < 5 ? 0x00000000u : 0xFFC08040u, back[i]) << i;
    free(back);
}

TEST_F(CodecTest, JpegQualityIsClampedInto1To100) {
    const i32 w = 48, h = 32;
    std::vector<u32> px(w * h);
    for (i32 i = 0; i < w * h; i++) px[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    auto save = [&](const char *name, i32 q) {
        SaveOptions o = {IMAGE_FORMAT_JPEG, q, 0, 256};  // the palette option never applies
        EXPECT_TRUE(CodecSaveFile(Out(name).c_str(), px.data(), w, h, 72, o));
        return ReadBytes(dir / name);
    };
    std::string q150 = save("q150.jpg", 150), q100 = save("q100.jpg", 100);
    std::string q0 = save("q0.jpg", 0), q1 = save("q1.jpg", 1), q50 = save("q50.jpg", 50);
    ASSERT_FALSE(q100.empty());
    EXPECT_EQ(0, (u8)q100[0] == 0xFF && (u8)q100[1] == 0xD8 ? 0 : 1);
    // Compared as flags: a failure would print whole files.
    EXPECT_TRUE(q100 == q150);
    EXPECT_TRUE(q1 == q0);
    EXPECT_FALSE(q100 == q50);
    EXPECT_LT(q1.size(), q100.size());
}

// Peak signal-to-noise ratio of b against a over the colour channels, in decibels.
static double Psnr(const u32 *a, const u32 *b, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; i++)
        for (int shift = 0; shift < 24; shift += 8) {
            double d = Channel(a[i], shift) - Channel(b[i], shift);
            sum += d * d;
        }
    return sum == 0 ? 99 : 10 * log10(255.0 * 255.0 * 3 * (double)count / sum);
}

// A photograph by ImageMagick saved at falling qualities: each step quantises coarser and
// writes a smaller file, 100 quantises by 1, ImageMagick estimates the quality asked for, and
// both the platform's decoder and ImageMagick read back opaque pixels close to the source.
TEST_F(CodecTest, JpegQualitySetsQuantisationSizeAndFidelity) {
    const i32 w = 512, h = 384;
    ASSERT_TRUE(MagickPhoto(Out("photo.png"), w, h)) << "ImageMagick (convert) could not make the photograph";
    u32 *source = nullptr;
    i32 sw = 0, sh = 0;
    ASSERT_TRUE(CodecLoadFile(Out("photo.png").c_str(), &source, &sw, &sh, nullptr, nullptr));
    ASSERT_EQ(w * h, sw * sh);
    // Least decibels against the source. The noise of the picture is in every channel: at 30
    // the halved colour costs little beside the coarse quantisation, at 100 the full colour
    // comes near lossless (halved, it stopped near 34 dB).
    struct Case {
        i32 quality;
        double psnr;
    } cases[] = {{100, 45}, {90, 31.5}, {30, 29}};
    std::map<int, std::vector<int>> finer;
    size_t finerBytes = 0;
    double finerPsnr = 99;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        std::string name = "q" + std::to_string(c.quality);
        std::wstring jpeg = Out((name + ".jpg").c_str()), png = Out((name + ".png").c_str());
        SaveOptions options = {IMAGE_FORMAT_JPEG, c.quality, 0, 0};
        ASSERT_TRUE(CodecSaveFile(jpeg.c_str(), source, w, h, 72, options));
        std::string bytes = ReadBytes(jpeg);
        std::map<int, std::vector<int>> tables = JpegQuantTables(bytes);
        ASSERT_EQ(2u, tables.size()) << "a luminance and a chrominance table";
        for (auto &[id, table] : tables) {
            if (c.quality == 100) {
                EXPECT_EQ(std::vector<int>(64, 1), table) << "table " << id;
            } else {
                int sum = 0, finerSum = 0;
                for (int k = 0; k < 64; k++) {
                    EXPECT_GE(table[k], finer[id][k]) << "table " << id << " entry " << k;
                    sum += table[k], finerSum += finer[id][k];
                }
                EXPECT_GT(sum, finerSum) << "table " << id;
            }
        }
        if (finerBytes) {
            EXPECT_LT(bytes.size(), finerBytes);
        }
        finer = tables;
        finerBytes = bytes.size();
        EXPECT_EQ(c.quality, MagickJpegQuality(jpeg));
        ASSERT_TRUE(MagickToPng(jpeg, png)) << "ImageMagick could not read the file";
        for (const std::wstring &decoded : {jpeg, png}) {
            const char *reader = decoded == png ? "ImageMagick" : "platform";
            u32 *back = nullptr;
            i32 bw = 0, bh = 0;
            bool alpha = true;
            ASSERT_TRUE(CodecLoadFile(decoded.c_str(), &back, &bw, &bh, nullptr, &alpha)) << reader;
            ASSERT_EQ(w, bw);
            ASSERT_EQ(h, bh);
            EXPECT_FALSE(alpha);
            double psnr = Psnr(source, back, (size_t)w * h);
            free(back);
            EXPECT_GE(psnr, c.psnr) << reader;
            if (decoded == jpeg) {
                EXPECT_LT(psnr, finerPsnr);
                finerPsnr = psnr;
            }
        }
    }
    free(source);
}

// Red text on blue by ImageMagick: below quality 90 the colour is halved both ways (4:2:0) and
// the letters blur into purple; from 90 up it keeps its full resolution (4:4:4) and the letters
// stay sharp, as ImageMagick reads the sampling factors, and as both ImageMagick and the
// platform's decoder read the pixels. Full colour writes more bytes for the same quality.
TEST_F(CodecTest, JpegKeepsTheColourAtFullResolutionFromQuality90) {
    std::wstring png = Out("text.png");
    ASSERT_TRUE(MagickRedTextOnBlue(png)) << "ImageMagick (convert) could not make the picture";
    u32 *source = nullptr;
    i32 w = 0, h = 0;
    ASSERT_TRUE(CodecLoadFile(png.c_str(), &source, &w, &h, nullptr, nullptr));
    // Halved colour stays near 22 dB at any quality; full colour gives 37 dB at 90, 52 at 100.
    const double kSharp = 30;
    struct Case {
        i32 quality;
        const char *sampling;
        double leastPsnr, mostPsnr;
    } cases[] = {{30, "2x2,1x1,1x1", 0, kSharp},
                 {89, "2x2,1x1,1x1", 0, kSharp},
                 {90, "1x1,1x1,1x1", kSharp, 99},
                 {100, "1x1,1x1,1x1", 45, 99}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        std::wstring jpeg = Out(("q" + std::to_string(c.quality) + ".jpg").c_str());
        ASSERT_TRUE(CodecSaveFile(jpeg.c_str(), source, w, h, 72, SaveOptions{IMAGE_FORMAT_JPEG, c.quality, 0, 0}));
        EXPECT_EQ(MagickJpegSampling(jpeg), c.sampling);
        double magick = MagickPsnr(jpeg, png);
        ASSERT_GT(magick, 0) << "ImageMagick could not compare the file";
        EXPECT_GE(magick, c.leastPsnr) << "ImageMagick";
        EXPECT_LT(magick, c.mostPsnr) << "ImageMagick";
        u32 *back = nullptr;
        i32 bw = 0, bh = 0;
        ASSERT_TRUE(CodecLoadFile(jpeg.c_str(), &back, &bw, &bh, nullptr, nullptr));
        ASSERT_EQ(bw * bh, w * h);
        double platform = Psnr(source, back, (size_t)w * h);
        free(back);
        EXPECT_GE(platform, c.leastPsnr) << "platform";
        EXPECT_LT(platform, c.mostPsnr) << "platform";
    }
    EXPECT_GT(fs::file_size(dir / "q90.jpg"), fs::file_size(dir / "q89.jpg") * 5 / 4);
    free(source);
}

// The resolution reaches the file (a JPEG's in its JFIF header, in dots per inch).
TEST_F(CodecTest, SaveResolutionIsWritten) {
    std::vector<u32> px(16, 0xFF808080u);
    for (i32 format : {IMAGE_FORMAT_PNG, IMAGE_FORMAT_JPEG}) {
        std::wstring path = Out(format == IMAGE_FORMAT_PNG ? "res.png" : "res.jpg");
        SaveOptions options = {format, 90, 0, 0};
        ASSERT_TRUE(CodecSaveFile(path.c_str(), px.data(), 4, 4, 300, options)) << format;
        u32 *back = nullptr;
        i32 w, h, dpi = 0;
        ASSERT_TRUE(CodecLoadFile(path.c_str(), &back, &w, &h, &dpi, nullptr)) << format;
        EXPECT_EQ(300, dpi) << format;
        free(back);
    }
}

TEST_F(CodecTest, EveryFormatRoundTripsAndBadFormatsFail) {
    const i32 w = 32, h = 16;
    std::vector<u32> px(w * h);
    // Two flat 16 x 16 blocks (whole JPEG MCUs), so that the lossy formats reproduce them
    // closely.
    for (i32 i = 0; i < w * h; i++) px[i] = (i % w) < 16 ? 0xFF2060A0u : 0xFFE0C010u;
    struct Case {
        i32 format;
        const char *name;
        bool exact;
    } cases[] = {{IMAGE_FORMAT_PNG, "a.png", true},   {IMAGE_FORMAT_JPEG, "a.jpg", false},
                 {IMAGE_FORMAT_BMP, "a.bmp", true},   {IMAGE_FORMAT_GIF, "a.gif", true},
                 {IMAGE_FORMAT_TIFF, "a.tif", true},  {IMAGE_FORMAT_WEBP, "a.webp", false}};
    for (const Case &c : cases) {
        SaveOptions options = {c.format, 95, 0, 0};
        ASSERT_TRUE(CodecSaveFile(Out(c.name).c_str(), px.data(), w, h, 72, options)) << c.name;
        u32 *back = nullptr;
        i32 bw = 0, bh = 0;
        ASSERT_TRUE(CodecLoadFile(Out(c.name).c_str(), &back, &bw, &bh, nullptr, nullptr)) << c.name;
        ASSERT_EQ(w, bw);
        ASSERT_EQ(h, bh);
        for (i32 i = 0; i < w * h; i++)
            // Lossy formats are compared away from the edge, where chroma upsampling blends.
            ASSERT_TRUE(c.exact ? back[i] == px[i]
                                : (i % 16 < 4 || i % 16 >= 12 || Near(back[i], px[i], 40)))
                << c.name << " pixel " << i << std::hex << " " << back[i];
        free(back);
    }
    size_t before = EntryCount();
    for (i32 format : {5, 7, -1, 100}) {
        SaveOptions options = {format, 90, 0, 0};
        EXPECT_FALSE(CodecSaveFile(Out("bad.img").c_str(), px.data(), w, h, 72, options)) << format;
    }
    EXPECT_EQ(before, EntryCount());
}

// A GIF of few colours keeps them exactly, transparency included.
TEST_F(CodecTest, GifWithFewColoursIsWrittenFromThePixels) {
    const i32 w = 8, h = 8;
    std::vector<u32> px(w * h);
    for (i32 i = 0; i < w * h; i++) px[i] = i < 8 ? 0x00000000u : 0xFF000000u | (u32)(i % 5) * 0x332211u;
    SaveOptions options = {IMAGE_FORMAT_GIF, 90, 0, 0};
    ASSERT_TRUE(CodecSaveFile(Out("few.gif").c_str(), px.data(), w, h, 72, options));
    std::string bytes = ReadBytes(dir / "few.gif");
    ASSERT_EQ("GIF8", bytes.substr(0, 4));
    u32 *back = nullptr;
    i32 bw, bh;
    ASSERT_TRUE(CodecLoadFile(Out("few.gif").c_str(), &back, &bw, &bh, nullptr, nullptr));
    for (i32 i = 8; i < w * h; i++) EXPECT_EQ(px[i], back[i]) << i;
    bool transparentKept = back[0] >> 24 == 0;
    free(back);
    if (!transparentKept && RunningOnWine())
        GTEST_SKIP() << "Wine's GDI+ GIF encoder writes no transparent colour";
    EXPECT_TRUE(transparentKept);
}

// A photograph-like GIF with a row at alpha 100 and a row at alpha 200: the row at 100
// becomes the transparent entry, the row at 200 opaque, and the rest is reduced by median
// cut to 255 colours, leaving the palette's last slot for transparency.
TEST_F(CodecTest, GifWithManyColoursIsReducedWithATransparentEntry) {
    const i32 w = 64, h = 64;
    std::vector<u32> px(w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++)
            px[y * w + x] = 0xFF000000u | (u32)(x * 4) << 16 | (u32)(y * 4) << 8 | (u32)((x + y) * 2);
    for (i32 x = 0; x < w; x++) px[x] = (px[x] & 0xFFFFFF) | 100u << 24;
    for (i32 x = 0; x < w; x++) px[w + x] = (px[w + x] & 0xFFFFFF) | 200u << 24;
    std::vector<u32> expected(px);
    for (u32 &p : expected) p = (p >> 24) < 128 ? 0 : p | 0xFF000000u;
    u32 palette[256];
    ASSERT_LE(ImgQuantizeMedianCut(expected.data(), w, h, 255, 1, palette), 255);
    SaveOptions options = {IMAGE_FORMAT_GIF, 90, 0, 0};
    ASSERT_TRUE(CodecSaveFile(Out("many.gif").c_str(), px.data(), w, h, 72, options));
    u32 *back = nullptr;
    i32 bw, bh;
    ASSERT_TRUE(CodecLoadFile(Out("many.gif").c_str(), &back, &bw, &bh, nullptr, nullptr));
    ASSERT_EQ(w, bw);
    for (i32 i = w; i < w * h; i++) ASSERT_EQ(expected[i], back[i]) << i;
    EXPECT_LE(CodecCountColors(back + w, (size_t)w * (h - 1), palette), 255);
    bool transparent = back[0] >> 24 == 0;
    free(back);
    if (!transparent && RunningOnWine())
        GTEST_SKIP() << "Wine's GDI+ GIF encoder writes no transparent colour";
    EXPECT_TRUE(transparent);
}

// A JPEG wider than the format allows (65,500 pixels), a read-only target and a folder that
// does not exist fail the save; an existing file survives it, and nothing is left behind.
TEST_F(CodecTest, FailedSaveKeepsTheExistingFileAndLeavesNoTemporary) {
    std::vector<u32> px(16, 0xFF00FF00u), wide(70000, 0xFF123456u);
    SaveOptions options = {IMAGE_FORMAT_JPEG, 90, 0, 0};
    std::wstring path = Out("keep.jpg");
    ASSERT_TRUE(CodecSaveFile(path.c_str(), px.data(), 4, 4, 72, options));
    std::string before = ReadBytes(dir / "keep.jpg");
    struct Case {
        const char *what;
        std::wstring target;
        bool readOnly;
        const u32 *pixels;
        i32 width, height;
    } cases[] = {{"too wide", path, false, wide.data(), 70000, 1},
                 {"read-only target", path, true, px.data(), 4, 4},
                 {"missing folder", (dir / "missing" / "new.jpg").wstring(), false, px.data(), 4, 4}};
    for (const Case &c : cases) {
        if (c.readOnly) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_FALSE(CodecSaveFile(c.target.c_str(), c.pixels, c.width, c.height, 72, options)) << c.what;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(before, ReadBytes(dir / "keep.jpg")) << c.what;
        EXPECT_EQ(1u, EntryCount()) << c.what;
    }
}

TEST_F(CodecTest, ThumbnailsShrinkToTheLongestSideAndNeverEnlarge) {
    struct Case {
        const char *file;
        i32 longest, w, h, fw, fh;
    } cases[] = {
        {"small-100x50.jpg", 256, 100, 50, 100, 50},
        {"small-100x50.jpg", 100, 100, 50, 100, 50},
        {"small-100x50.jpg", 40, 40, 20, 100, 50},
        {"large-640x480.jpg", 256, 256, 192, 640, 480},  // decoder scaling, then Fant
        {"large-640x480.jpg", 100, 100, 75, 640, 480},
        {"large-640x480.jpg", 400, 400, 300, 640, 480},  // above half: converter and scaler
        {"orient-6-II.jpg", 8, 4, 8, 16, 32},
        {"orient-3-MM.jpg", 16, 16, 8, 32, 16},
        {"rgba.png", 256, 8, 4, 8, 4},
        {"still-64x32.webp", 16, 16, 8, 64, 32},
    };
    for (const Case &c : cases) {
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, fw = 0, fh = 0;
        ASSERT_TRUE(CodecLoadThumbnail(DataPath(c.file).c_str(), c.longest, &pixels, &w, &h, &fw, &fh))
            << c.file << " " << c.longest;
        EXPECT_EQ(c.w, w) << c.file << " " << c.longest;
        EXPECT_EQ(c.h, h) << c.file << " " << c.longest;
        EXPECT_EQ(c.fw, fw) << c.file << " " << c.longest;
        EXPECT_EQ(c.fh, fh) << c.file << " " << c.longest;
        std::string name = c.file;
        if (name.rfind("large", 0) == 0) {
            // red at the top, blue at the bottom, opaque
            u32 top = pixels[w / 2], bottom = pixels[(h - 1) * w + w / 2];
            EXPECT_EQ(255, Channel(top, 24));
            EXPECT_EQ(255, Channel(bottom, 24));
            EXPECT_GT(Channel(top, 16), 200);
            EXPECT_GT(Channel(bottom, 0), 200);
        }
        if (name == "orient-6-II.jpg") {
            EXPECT_TRUE(Near(0xFF0000FFu, pixels[0], 40)) << std::hex << pixels[0];   // blue top left
            EXPECT_TRUE(Near(0xFF00FF00u, pixels[7 * w + 3], 40)) << std::hex << pixels[7 * w + 3];
        }
        if (name == "rgba.png") {
            EXPECT_EQ(0x7FFF0000u, pixels[0]);
        }
        free(pixels);
    }
    u32 *pixels = nullptr;
    i32 w, h;
    EXPECT_FALSE(CodecLoadThumbnail(DataPath("missing.jpg").c_str(), 64, &pixels, &w, &h, nullptr, nullptr));
    ASSERT_TRUE(CodecLoadThumbnail(DataPath("small-100x50.jpg").c_str(), 50, &pixels, &w, &h, nullptr, nullptr));
    EXPECT_EQ(50, w);
    free(pixels);
}

// Between the walk of a file and its decode, another program replaces it (renamed over it, as a
// save does) or rewrites it in place. The decode is of the bytes the walk saw, never of a file
// nothing walked: the loads decode the 100 x 50 picture they walked, not the 640 x 480 one.
namespace change_after_walk {
std::wstring gPath, gOther;
bool gChanged;
int gWalks;

void Rename(const std::wstring &path, const std::wstring &other) {
    std::wstring moved = path + L".new";
    CopyFileW(other.c_str(), moved.c_str(), FALSE);
    gChanged = MoveFileExW(moved.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    DeleteFileW(moved.c_str());
}

void Rewrite(const std::wstring &path, const std::wstring &other) {
    gChanged = CopyFileW(other.c_str(), path.c_str(), FALSE) != 0;
}

void (*gChange)(const std::wstring &, const std::wstring &);

void OnWalk(const wchar_t *path) {
    if (gPath != path || gWalks++) return;
    gChange(gPath, gOther);
}
}  // namespace change_after_walk

TEST_F(CodecTest, ALoadDecodesTheBytesItsWalkSaw) {
    using namespace change_after_walk;
    struct Change {
        const char *what;
        void (*change)(const std::wstring &, const std::wstring &);
    } changes[] = {{"renamed over", Rename}, {"rewritten in place", Rewrite}};
    gOther = DataPath("large-640x480.jpg");
    CodecSetWalkHook(OnWalk);
    for (const Change &c : changes) {
        for (bool thumbnail : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (thumbnail ? ", thumbnail" : ", load"));
            gPath = Out("walked.jpg");
            ASSERT_TRUE(CopyFileW(DataPath("small-100x50.jpg").c_str(), gPath.c_str(), FALSE));
            gChange = c.change;
            gWalks = 0;
            gChanged = false;
            u32 *pixels = nullptr;
            i32 w = 0, h = 0, fw = 0, fh = 0;
            bool loaded = thumbnail ? CodecLoadThumbnail(gPath.c_str(), 256, &pixels, &w, &h, &fw, &fh)
                                    : CodecLoadFile(gPath.c_str(), &pixels, &fw, &fh, nullptr, nullptr);
            ASSERT_TRUE(loaded);
            free(pixels);
            EXPECT_EQ(gWalks, 1);
            EXPECT_EQ(fw, 100) << (gChanged ? "the file changed after its walk" : "the file kept its bytes");
            EXPECT_EQ(fh, 50);
        }
    }
    CodecSetWalkHook(nullptr);
}

// Browse runs several thumbnail workers at once, each with its own COM and WIC objects.
TEST_F(CodecTest, ThumbnailsOnSeveralThreadsMatchOneThread) {
    u32 *ref = nullptr;
    i32 rw, rh;
    ASSERT_TRUE(CodecLoadThumbnail(DataPath("large-640x480.jpg").c_str(), 96, &ref, &rw, &rh, nullptr, nullptr));
    std::vector<int> same(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 4; k++) {
                u32 *p = nullptr;
                i32 w = 0, h = 0;
                if (CodecLoadThumbnail(DataPath("large-640x480.jpg").c_str(), 96, &p, &w, &h, nullptr, nullptr) &&
                    w == rw && h == rh && memcmp(p, ref, (size_t)w * h * 4) == 0)
                    same[t]++;
                free(p);
            }
        });
    for (auto &t : threads) t.join();
    for (int t = 0; t < 6; t++) EXPECT_EQ(4, same[t]) << t;
    free(ref);
}

TEST(CodecPaths, JpegExtensionsInAnyCase) {
    for (const wchar_t *p : {L"a.jpg", L"a.JPEG", L"C:\\x\\y.Jpe", L"b.jfif", L"c.png.jpg"})
        EXPECT_TRUE(CodecIsJpegPath(p));
    for (const wchar_t *p : {L"a.jpg.png", L"jpg", L"a.jp", L"C:\\x.jpg\\file", L"a.jpgx"})
        EXPECT_FALSE(CodecIsJpegPath(p));
}

TEST(CodecStart, FailsEverythingWithoutGdiplus) {
    CodecShutdown();
    EXPECT_FALSE(gGdiplusReady);
    u32 *pixels = nullptr;
    i32 w, h;
    EXPECT_FALSE(CodecLoadFile(DataPath("rgba.png").c_str(), &pixels, &w, &h, nullptr, nullptr));
    std::vector<u32> px(4, 0xFFFFFFFFu);
    SaveOptions options = {IMAGE_FORMAT_PNG, 90, 0, 0};
    EXPECT_FALSE(CodecSaveFile(L"C:\\never-written.png", px.data(), 2, 2, 72, options));
    // WebP needs no GDI+.
    EXPECT_TRUE(CodecLoadFile(DataPath("still-64x32.webp").c_str(), &pixels, &w, &h, nullptr, nullptr));
    free(pixels);
    CodecStartup();
    EXPECT_TRUE(gGdiplusReady);
}
