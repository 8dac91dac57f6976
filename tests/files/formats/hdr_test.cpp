// Radiance HDR reader. The files under tests/data/hdr come from ImageMagick
// (scripts/make-format-test-data.sh); the small files built here are byte-exact cases.
#include <gtest/gtest.h>

#include "engine/document.h"
#include "files/formats/hdr.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release documents through DocDestroy, so an ASSERT that leaves a test early
// still frees whatever the reader returned.
struct DocDeleter {
    void operator()(Document *d) const { DocDestroy(d); }
};
using DocPtr = std::unique_ptr<Document, DocDeleter>;

// Reads a whole file from the hdr test-data folder into memory. If the file cannot be opened, the
// failure is recorded and the stream yields no bytes.
std::vector<u8> LoadData(const char *name) {
    std::string path = std::string(VELMORA_TEST_DATA) + "/hdr/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file with a minimal header, the given resolution line and scanline bytes.
std::vector<u8> Hdr(const char *resolution, const std::vector<u8> &data) {
    // The reader requires a header that starts with "#?" and ends with an empty line, followed by
    // the resolution line; RejectedFiles checks each of these parts.
    std::string head = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + resolution + "\n";
    std::vector<u8> b(head.begin(), head.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An exposure of 0 scales the radiance by 2^0 = 1, so the tone map is applied unchanged.
Document *Read(const std::vector<u8> &b, float exposure = 0.0f) {
    return HdrReadMemory(b.data(), b.size(), exposure);
}

// Builds an opaque ARGB pixel with v in all three channels; for example, Grey(207) is 0xFFCFCFCF.
u32 Grey(u32 v) { return 0xFF000000u | v << 16 | v << 8 | v; }
// Layer 0 stores its pixels row by row. The cast to size_t keeps y * width from being computed in
// i32.
u32 Px(const Document *d, i32 x, i32 y) { return d->layers[0]->pixels[(size_t)y * d->width + x]; }

}  // namespace

// The value depends only on m x 2^(E - 136). For example, 128 with E 129 gives 128/128 = 1, and so
// does 64 with E 130 (64/64). The exposure -6 multiplies this by 1/64, and {255, 220} saturates at
// 255.
TEST(HdrToneMap, ExponentExposureAndGamma) {
    // v = 255 x (1 - e^(-m x 2^(E - 136) x 2^exposure))^(1/2.2): with m x 2^(E - 136) = 1,
    // 255 x 0.6321^0.4545 = 207.01; doubling gives 238.69; 1/64 gives 38.37.
    struct Case {
        u8 m, e;
        float exposure;
        u32 want;
    } cases[] = {
        {128, 129, 0.0f, 207},  {64, 130, 0.0f, 207},  {128, 129, 1.0f, 239},
        {128, 129, -6.0f, 38},  {128, 128, 0.0f, 167},  // 0.5: 166.88
        {200, 0, 0.0f, 0},      // exponent 0 is black whatever the mantissa
        {0, 140, 0.0f, 0},      {255, 220, 0.0f, 255},
    };
    // Each case is a single flat 1 x 1 pixel whose three channels share the same mantissa.
    for (const Case &c : cases) {
        DocPtr doc(Read(Hdr("-Y 1 +X 1", {c.m, c.m, c.m, c.e}), c.exposure));
        ASSERT_TRUE(doc);
        EXPECT_EQ(Grey(c.want), Px(doc.get(), 0, 0)) << (int)c.m << " " << (int)c.e << " " << c.exposure;
    }
    // Red 128 maps to 207 (0xCF), green 0 maps to 0, and blue 64 with E 129 gives 0.5, which maps
    // to 167 (0xA7). Together these make 0xFFCF00A7.
    DocPtr doc(Read(Hdr("-Y 1 +X 1", {128, 0, 64, 129})));
    ASSERT_TRUE(doc);
    EXPECT_EQ(0xFFCF00A7u, Px(doc.get(), 0, 0)) << "channels map to red, green, blue";
    // The reader always reports 72 dpi and a single layer.
    EXPECT_EQ(72, doc->dpi);
    EXPECT_EQ(1, doc->layerCount);
}

TEST(HdrOrientation, SignsOfTheResolutionLine) {
    // 3 x 2 flat pixels with grey levels 1..6 in file order (mantissa m with E 136 gives
    // 255 x (1 - e^-m)^0.4545).
    std::vector<u8> data;
    // Each mantissa m from 1 to 6 with E 136 gives the radiance m, so the six grey levels are
    // distinct, as checked below.
    for (u8 m = 1; m <= 6; m++) data.insert(data.end(), {m, m, m, 136});
    // With "-Y 2 +X 3", rows are stored top-down and left to right, so this decode gives the file
    // order used as the reference.
    DocPtr ref(Read(Hdr("-Y 2 +X 3", data)));
    ASSERT_TRUE(ref);
    ASSERT_EQ(3, ref->width);
    ASSERT_EQ(2, ref->height);
    u32 v[6];
    for (i32 i = 0; i < 6; i++) v[i] = ref->layers[0]->pixels[i];
    for (i32 i = 1; i < 6; i++) ASSERT_NE(v[i - 1], v[i]);
    struct Case {
        const char *line;
        i32 order[6];  // file pixel shown at each position, rows top-down
    } cases[] = {
        {"+Y 2 +X 3", {3, 4, 5, 0, 1, 2}},
        {"-Y 2 -X 3", {2, 1, 0, 5, 4, 3}},
        {"+Y 2 -X 3", {5, 4, 3, 2, 1, 0}},
    };
    // For example, "+Y 2" stores rows bottom-up, so the top row on screen shows file pixels 3, 4
    // and 5.
    for (const Case &c : cases) {
        DocPtr doc(Read(Hdr(c.line, data)));
        ASSERT_TRUE(doc) << c.line;
        for (i32 i = 0; i < 6; i++) EXPECT_EQ(v[c.order[i]], doc->layers[0]->pixels[i]) << c.line << " " << i;
    }
}

// The 9-wide file can be run-length coded, while the 7-wide file is always flat. Only the first
// seven columns, which the two images share, are compared.
TEST(HdrScanlines, ImageMagickRunLengthAndFlatFilesAgree) {
    DocPtr rle(Read(LoadData("im-rle.hdr")));
    DocPtr flat(Read(LoadData("im-flat.hdr")));
    ASSERT_TRUE(rle);
    ASSERT_TRUE(flat);
    ASSERT_EQ(9, rle->width);
    ASSERT_EQ(4, rle->height);
    ASSERT_EQ(7, flat->width);
    ASSERT_EQ(4, flat->height);
    // White is stored as (128, 128, 128, 129), which maps to 207.
    const u32 white = Grey(207);
    EXPECT_EQ(0xFFCF0000u, Px(rle.get(), 0, 0)) << "red";
    EXPECT_EQ(0xFF00CF00u, Px(rle.get(), 8, 0)) << "lime";
    EXPECT_EQ(0xFF0000CFu, Px(rle.get(), 0, 3)) << "blue";
    EXPECT_EQ(0xFF000000u, Px(rle.get(), 6, 3)) << "black";
    EXPECT_EQ(white, Px(rle.get(), 4, 1));
    for (i32 y = 0; y < 4; y++)
        for (i32 x = 0; x < 7; x++) EXPECT_EQ(Px(rle.get(), x, y), Px(flat.get(), x, y)) << x << "," << y;

    // The "+Y" file is flipped vertically and the "-X" file is mirrored horizontally, so they must
    // match the flat file after the same flip.
    DocPtr up(Read(LoadData("im-flat-plus-y.hdr")));
    DocPtr mirrored(Read(LoadData("im-flat-minus-x.hdr")));
    ASSERT_TRUE(up);
    ASSERT_TRUE(mirrored);
    for (i32 y = 0; y < 4; y++)
        for (i32 x = 0; x < 7; x++) {
            EXPECT_EQ(Px(flat.get(), x, y), Px(up.get(), x, 3 - y));
            EXPECT_EQ(Px(flat.get(), x, y), Px(mirrored.get(), 6 - x, y));
        }
}

// The bytes 2, 2 mark a run-length scanline, and 0, 8 give its width as 0 x 256 + 8. In each
// plane, a count above 128 repeats the next byte count - 128 times, and a count of 1 to 128 copies
// that many literal bytes.
TEST(HdrScanlines, RunLengthCoding) {
    // 8 pixels: red plane a run of 8 x 128, green 8 literals, blue a run of 3 then 5 literals,
    // exponents a run of 8 x 129.
    std::vector<u8> scan = {2, 2, 0, 8, 128 + 8, 128, 8, 0, 32, 64, 96, 128, 160, 192, 224,
                            128 + 3, 0, 5, 128, 128, 128, 128, 128, 128 + 8, 129};
    DocPtr doc(Read(Hdr("-Y 1 +X 8", scan)));
    ASSERT_TRUE(doc);
    // Pixel 0 has red 128, green 0 and blue 0 with E 129. Pixel 4 has 128 in every channel, which
    // gives white (207).
    EXPECT_EQ(0xFFCF0000u, Px(doc.get(), 0, 0));
    EXPECT_EQ(0xFFCFCFCFu, Px(doc.get(), 4, 0));
    struct Bad {
        const char *what;
        std::vector<u8> scan;
    } bad[] = {
        {"length bytes disagree with the width", {2, 2, 0, 9, 128 + 8, 1, 128 + 8, 1, 128 + 8, 1, 128 + 8, 1}},
        {"count 0", {2, 2, 0, 8, 0, 128 + 8, 1}},
        {"run past the width", {2, 2, 0, 8, 128 + 9, 1}},
        {"literal past the width", {2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"end of file in a plane", {2, 2, 0, 8, 128 + 8, 1, 128 + 8}},
    };
    // The reader must reject each of these scanlines with nullptr rather than return a partly
    // decoded image.
    for (const Bad &b : bad) EXPECT_EQ(nullptr, Read(Hdr("-Y 1 +X 8", b.scan))) << b.what;
}

TEST(HdrScanlines, SevenPixelsWideIsAlwaysFlat) {
    // (2, 2, 0, 7) would announce a run-length scanline of width 7 if that were allowed;
    // here it is the first pixel, and the next one is white.
    std::vector<u8> data = {2, 2, 0, 7};
    for (int i = 0; i < 6; i++) data.insert(data.end(), {128, 128, 128, 129});
    DocPtr doc(Read(Hdr("-Y 1 +X 7", data)));
    ASSERT_TRUE(doc);
    EXPECT_EQ(Grey(207), Px(doc.get(), 1, 0));
    EXPECT_EQ(Grey(207), Px(doc.get(), 6, 0));
}

// The return value counts the fields read: 4 when both axes parse, 2 when only the Y part does, 1
// when a sign is read but no valid number or axis follows it, and 0 for empty text. Runs of spaces
// and tabs are accepted between fields, and an oversized height saturates at 0x7FFFFFFF.
TEST(HdrHeader, ResolutionLinePattern) {
    struct Case {
        const char *line;
        i32 fields;
        char ySign, xSign;
        i32 height, width;
    } cases[] = {
        {"-Y 512 +X 768\n", 4, '-', '+', 512, 768},
        {"+Y  3\t-X 9", 4, '+', '-', 3, 9},
        {"-Y 512", 2, '-', 0, 512, 0},
        {"-X 512 +Y 768", 1, '-', 0, 0, 0},
        {"-Y x +X 3", 1, '-', 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        {"-Y 99999999999 +X 4", 4, '-', '+', 0x7FFFFFFF, 4},
    };
    for (const Case &c : cases) {
        char ys = 0, xs = 0;
        i32 h = 0, w = 0;
        EXPECT_EQ(c.fields, HdrScanResolution(c.line, &ys, &h, &xs, &w)) << c.line;
        EXPECT_EQ(c.height, h) << c.line;
        // The signs and the width are compared only when all four fields were read.
        if (c.fields == 4) {
            EXPECT_EQ(c.ySign, ys);
            EXPECT_EQ(c.xSign, xs);
            EXPECT_EQ(c.width, w);
        }
    }
}

// The limits checked here are a side of at most 30,000 pixels, a positive size, and at most
// 250,000,000 pixels in total (30,000 x 9,000 = 270,000,000 is over).
TEST(HdrHeader, RejectedFiles) {
    std::vector<u8> pixel = {128, 128, 128, 129};
    auto text = [](const std::string &s, const std::vector<u8> &tail) {
        std::vector<u8> b(s.begin(), s.end());
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Case {
        const char *what;
        std::vector<u8> bytes;
    } cases[] = {
        {"no #?", text("RADIANCE\n\n-Y 1 +X 1\n", pixel)},
        {"no empty line", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", {})},
        {"no resolution line", text("#?RADIANCE\n\n", {})},
        {"width 0", Hdr("-Y 1 +X 0", pixel)},
        {"width 30,001", Hdr("-Y 1 +X 30001", pixel)},
        {"height -1", Hdr("-Y -1 +X 1", pixel)},
        {"over 250,000,000 pixels", Hdr("-Y 30000 +X 9000", pixel)},
        {"short flat scanline", Hdr("-Y 1 +X 2", {1, 2, 3, 4, 5, 6, 7})},
        {"missing scanline", Hdr("-Y 2 +X 1", pixel)},
        // 30,000 x 8,000 declared over a few bytes: refused before the 960 MB image exists.
        {"declared size beyond the data", Hdr("-Y 8000 +X 30000", {2, 2, 0x75, 0x30, 128 + 100, 1})},
    };
    for (const Case &c : cases) EXPECT_EQ(nullptr, Read(c.bytes)) << c.what;
    // The header lines may end in CR LF, and the text after "#?" can be something other than
    // RADIANCE.
    EXPECT_TRUE(DocPtr(Read(text("#?RGBE\r\nA=1\r\n\r\n-Y 1 +X 1\r\n", pixel)))) << "CR LF lines";
}

// Every proper prefix of a valid file must be rejected. Flipped bytes may decode or fail, so only
// the absence of a crash is checked, and DocPtr frees any result.
TEST(HdrHostile, TruncatedAndCorruptedFilesFailCleanly) {
    for (const char *name : {"im-rle.hdr", "im-flat.hdr"}) {
        std::vector<u8> bytes = LoadData(name);
        for (size_t n = 0; n < bytes.size(); n++) {
            DocPtr doc(Read(std::vector<u8>(bytes.begin(), bytes.begin() + n)));
            EXPECT_FALSE(doc) << name << " cut to " << n;
        }
        for (size_t i = 0; i < bytes.size(); i++)
            for (u8 flip : {0x01, 0x80, 0xFF}) {
                std::vector<u8> bad = bytes;
                bad[i] ^= flip;
                DocPtr doc(Read(bad));
            }
    }
}

#ifdef _WIN32
// HdrReadFile takes a wide path, and a path that does not exist yields nullptr.
TEST(HdrFiles, ReadFromPath) {
    std::string path = std::string(VELMORA_TEST_DATA) + "/hdr/im-rle.hdr";
    std::wstring wpath(path.begin(), path.end());
    DocPtr doc(HdrReadFile(wpath.c_str(), 0.0f));
    ASSERT_TRUE(doc);
    EXPECT_EQ(9, doc->width);
    EXPECT_EQ(nullptr, HdrReadFile(L"no such file.hdr", 0.0f));
}
#endif
