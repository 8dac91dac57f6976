// The clipboard's byte-level parts: the CF_DIBV5 block Copy writes, the check of foreign bitmap
// headers before any pixel is read, the weighting of alpha by the selection, where a paste
// lands, and what a paste does to the document. Runs natively under ASan as well: the blocks
// are allocated at exactly their stated size, so a read past one is caught.
#include "files/clipboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/document.h"
#include "engine/undo.h"

namespace {

void Put32(std::vector<u8> &b, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) b[at + i] = (u8)(v >> (8 * i));
}
u32 Get32(const std::vector<u8> &b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

// A 3 x 2 picture, every pixel different, alpha varying.
const u32 kPicture[6] = {0xFF102030u, 0x80405060u, 0x01708090u,
                         0x00A0B0C0u, 0xFFD0E0F0u, 0x7F010203u};

std::vector<u8> DibV5Of(const u32 *pixels, i32 w, i32 h, i32 dpi) {
    std::vector<u8> block(ClipDibV5HeaderBytes + (size_t)w * h * 4);
    ClipFillDibV5(block.data(), pixels, w, h, dpi);
    return block;
}

// A block as other programs write it: a BITMAPV5HEADER with the given fields, room for a colour
// table of `colors` entries and rows of w x |h| pixels, and `extra` bytes more (or fewer). The
// header size field may claim anything; the block itself is sized from 124. Hostile sizes get
// 64 bytes of rows.
std::vector<u8> ForeignDib(i32 w, i32 h, u32 bits, u32 compression, u32 colors, long extra,
                           u32 headerBytes = 124) {
    long long rows = (long long)w * (h < 0 ? -(long long)h : h) * 4;
    if (rows < 0 || rows > (1 << 20)) rows = 64;
    long long table = colors > 1024 ? 0 : colors * 4ll;
    std::vector<u8> b((size_t)(124 + table + rows + extra));
    Put32(b, 0, headerBytes);
    Put32(b, 4, (u32)w);
    Put32(b, 8, (u32)h);
    b[12] = 1;
    b[14] = (u8)bits;
    b[15] = (u8)(bits >> 8);
    Put32(b, 16, compression);
    Put32(b, 32, colors);
    return b;
}

TEST(ClipDibV5, CopyBlockHasTheHeaderOtherProgramsExpect) {
    std::vector<u8> b = DibV5Of(kPicture, 3, 2, 300);
    ASSERT_EQ(b.size(), 124u + 24u);
    EXPECT_EQ(Get32(b, 0), 124u);
    EXPECT_EQ(Get32(b, 4), 3u);
    EXPECT_EQ(Get32(b, 8), 2u);  // positive: rows bottom-up
    EXPECT_EQ(b[12] | b[13] << 8, 1);
    EXPECT_EQ(b[14] | b[15] << 8, 32);
    EXPECT_EQ(Get32(b, 16), 3u);
    EXPECT_EQ(Get32(b, 20), 24u);
    EXPECT_EQ(Get32(b, 24), 11811u);  // 300 / 0.0254 = 11811.02
    EXPECT_EQ(Get32(b, 28), 11811u);
    EXPECT_EQ(Get32(b, 32), 0u);
    EXPECT_EQ(Get32(b, 40), 0x00FF0000u);
    EXPECT_EQ(Get32(b, 44), 0x0000FF00u);
    EXPECT_EQ(Get32(b, 48), 0x000000FFu);
    EXPECT_EQ(Get32(b, 52), 0xFF000000u);
    EXPECT_EQ(memcmp(&b[56], "BGRs", 4), 0);
    EXPECT_EQ(Get32(b, 108), 4u);
    for (size_t i = 60; i < 108; i++) EXPECT_EQ(b[i], 0) << i;
    for (size_t i = 112; i < 124; i++) EXPECT_EQ(b[i], 0) << i;
    // Bottom row first, bytes B, G, R, A.
    EXPECT_EQ(Get32(b, 124), kPicture[3]);
    EXPECT_EQ(Get32(b, 124 + 12), kPicture[0]);
    EXPECT_EQ(b[124 + 12], 0x30);
    EXPECT_EQ(b[124 + 15], 0xFF);
}

TEST(ClipDibV5, ReadsBackExactlyWhatCopyWrote) {
    std::vector<u8> b = DibV5Of(kPicture, 3, 2, 72);
    i32 w = 0, h = 0;
    u32 *px = ClipDibToPixels(b.data(), b.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(px[i], kPicture[i]) << i;
    free(px);
}

TEST(ClipDibV5, ForeignLayoutsAreRead) {
    // Top-down rows (negative height), BI_RGB, a colour table before the pixels, and a block
    // larger than needed (global blocks are rounded up).
    std::vector<u8> b = ForeignDib(3, -2, 32, 0, 2, 16);
    Put32(b, 124, 0xDEADBEEFu);  // colour table, not pixels
    Put32(b, 128, 0xDEADBEEFu);
    for (int i = 0; i < 6; i++) Put32(b, 132 + 4 * i, kPicture[i]);
    i32 w = 0, h = 0;
    u32 *px = ClipDibToPixels(b.data(), b.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(px[i], kPicture[i]) << i;
    free(px);
}

TEST(ClipDibV5, AllAlphaZeroMeansOpaque) {
    const u32 noAlpha[2] = {0x00112233u, 0x00445566u};
    std::vector<u8> b = DibV5Of(noAlpha, 2, 1, 96);
    i32 w, h;
    u32 *px = ClipDibToPixels(b.data(), b.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xFF112233u);
    EXPECT_EQ(px[1], 0xFF445566u);
    free(px);
    // One pixel with alpha keeps every alpha as it is.
    const u32 someAlpha[2] = {0x00112233u, 0x01445566u};
    b = DibV5Of(someAlpha, 2, 1, 96);
    px = ClipDibToPixels(b.data(), b.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0x00112233u);
    EXPECT_EQ(px[1], 0x01445566u);
    free(px);
}

TEST(ClipDibV5, HeadersThatDoNotFitTheBlockAreRefusedBeforeReading) {
    struct Case {
        const char *what;
        std::vector<u8> block;
    } cases[] = {
        {"block shorter than a header", std::vector<u8>(100, 0)},
        {"header size past the block", ForeignDib(2, 2, 32, 3, 0, 0, 4096)},
        {"header size 2^32 - 1", ForeignDib(2, 2, 32, 3, 0, 0, 0xFFFFFFFFu)},
        {"header smaller than a V5 header", ForeignDib(2, 2, 32, 3, 0, 0, 40)},
        {"rows one byte short", ForeignDib(4, 3, 32, 3, 0, -1)},
        {"top-down rows one byte short", ForeignDib(4, -3, 32, 0, 0, -1)},
        {"height INT_MIN", ForeignDib(1, INT_MIN, 32, 3, 0, 0)},
        {"height INT_MAX", ForeignDib(1, INT_MAX, 32, 3, 0, 0)},
        {"width INT_MAX", ForeignDib(INT_MAX, 1, 32, 3, 0, 0)},
        {"width negative", ForeignDib(-2, 2, 32, 3, 0, 0)},
        {"width zero", ForeignDib(0, 2, 32, 3, 0, 0)},
        {"height zero", ForeignDib(2, 0, 32, 3, 0, 0)},
        {"250,000,000 pixels", ForeignDib(25000, 10000, 32, 3, 0, 0)},
        {"colour table past the block", ForeignDib(2, 2, 32, 0, 0xFFFFFFFFu, 0)},
        {"colour table pushing rows past the block", ForeignDib(2, 2, 32, 0, 1, -4)},
        {"24 bits per pixel", ForeignDib(2, 2, 24, 0, 0, 0)},
        {"8 bits per pixel", ForeignDib(2, 2, 8, 0, 256, 0)},
        {"run-length compression", ForeignDib(2, 2, 32, 1, 0, 0)},
        {"JPEG compression", ForeignDib(2, 2, 32, 4, 0, 0)},
    };
    for (const Case &c : cases) {
        // An exact-size heap copy, so that any read past the end is a sanitizer error.
        u8 *block = (u8 *)malloc(c.block.size() ? c.block.size() : 1);
        if (!c.block.empty()) memcpy(block, c.block.data(), c.block.size());
        i32 w = -1, h = -1;
        u32 *px = ClipDibToPixels(block, c.block.size(), &w, &h);
        EXPECT_EQ(px, nullptr) << c.what;
        free(px);
        free(block);
    }
    i32 w, h;
    EXPECT_EQ(ClipDibToPixels(nullptr, 1000, &w, &h), nullptr);
}

// A BITMAPINFOHEADER block of exactly `size` bytes with the given fields.
std::vector<u8> InfoDib(size_t size, i32 w, i32 h, u32 bits, u32 compression, u32 colors = 0,
                        u32 imageBytes = 0, u32 planes = 1) {
    std::vector<u8> b(size, 0);
    if (size >= 40) {
        Put32(b, 0, 40);
        Put32(b, 4, (u32)w);
        Put32(b, 8, (u32)h);
        b[12] = (u8)planes;
        b[14] = (u8)bits;
        Put32(b, 16, compression);
        Put32(b, 20, imageBytes);
        Put32(b, 32, colors);
    }
    return b;
}

// Before a foreign block is handed to the system's own conversions (to a plain bitmap), its
// header, masks, colour table and pixel data must all lie within the block.
// Whole, sound blocks whose sides pass what any other way into a document accepts.
TEST(ClipDibV5, SidesBeyondTheLimitAreRefused) {
    struct {
        i32 w, h;
        bool accepted;
    } cases[] = {{70000, 3, false}, {3, -70000, false}, {30001, 1, false}, {1, 30001, false},
                 {30000, 1, true},  {1, -30000, true}};
    for (const auto &c : cases) {
        std::vector<u8> block = ForeignDib(c.w, c.h, 32, 3, 0, 0);
        i32 w = -1, h = -1;
        u32 *pixels = ClipDibToPixels(block.data(), block.size(), &w, &h);
        EXPECT_EQ(pixels != nullptr, c.accepted) << c.w << " x " << c.h;
        if (pixels) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h < 0 ? -c.h : c.h);
        }
        free(pixels);
    }
}

TEST(ClipDibFits, EveryPartOfTheBitmapMustLieInTheBlock) {
    struct Case {
        const char *what;
        std::vector<u8> block;
        bool fits;
    } cases[] = {
        {"24 bits, rows padded to 4 bytes", InfoDib(40 + 24, 3, 2, 24, 0), true},
        {"24 bits, one byte short", InfoDib(40 + 23, 3, 2, 24, 0), false},
        {"32 bits top-down", InfoDib(40 + 24, 3, -2, 32, 0), true},
        {"8 bits with the full 256-entry table", InfoDib(40 + 1024 + 8, 3, 2, 8, 0), true},
        {"8 bits, table not all there", InfoDib(40 + 1000 + 8, 3, 2, 8, 0), false},
        {"8 bits with two colours used", InfoDib(40 + 8 + 8, 3, 2, 8, 0, 2), true},
        {"1 bit, two colours", InfoDib(40 + 8 + 8, 20, 2, 1, 0), true},
        {"bit fields after a 40-byte header", InfoDib(40 + 12 + 24, 3, 2, 32, 3), true},
        {"bit fields missing the last rows", InfoDib(40 + 24, 3, 2, 32, 3), false},
        {"alpha bit fields after a 40-byte header", InfoDib(40 + 16 + 24, 3, 2, 32, 6), true},
        {"run-length data of the stated size", InfoDib(40 + 1024 + 10, 30, 30, 8, 1, 0, 10), true},
        {"run-length data past the block", InfoDib(40 + 1024 + 10, 30, 30, 8, 1, 0, 11), false},
        {"run-length data of no stated size", InfoDib(40 + 1024 + 10, 30, 30, 8, 1, 0, 0), false},
        {"PNG data of the stated size", InfoDib(40 + 50, 300, 300, 0, 5, 0, 50), true},
        {"two planes", InfoDib(40 + 24, 3, 2, 32, 0, 0, 0, 2), false},
        {"7 bits per pixel", InfoDib(40 + 1024, 3, 2, 7, 0), false},
        {"unknown compression", InfoDib(40 + 24, 3, 2, 32, 9), false},
        {"width 0", InfoDib(40 + 24, 0, 2, 32, 0), false},
        {"width negative", InfoDib(40 + 24, -3, 2, 32, 0), false},
        {"height 0", InfoDib(40 + 24, 3, 0, 32, 0), false},
        {"height INT_MIN", InfoDib(40 + 24, 1, INT_MIN, 32, 0), false},
        {"INT_MAX x INT_MAX at 32 bits", InfoDib(40 + 24, INT_MAX, INT_MAX, 32, 0), false},
        {"colours used 2^32 - 1", InfoDib(40 + 24, 3, 2, 32, 0, 0xFFFFFFFFu), false},
        {"block of 39 bytes", std::vector<u8>(39, 0), false},
        {"a 124-byte header as Copy writes it", DibV5Of(kPicture, 3, 2, 72), true},
    };
    for (const Case &c : cases) {
        u8 *block = (u8 *)malloc(c.block.size());
        memcpy(block, c.block.data(), c.block.size());
        EXPECT_EQ(ClipDibFits(block, c.block.size()), c.fits) << c.what;
        free(block);
    }
    // A header larger than 40 bytes moves the pixels along.
    std::vector<u8> small = InfoDib(40 + 5, 1, 1, 32, 0);
    Put32(small, 0, 41);
    EXPECT_TRUE(ClipDibFits(small.data(), small.size()));
    Put32(small, 0, 42);
    EXPECT_FALSE(ClipDibFits(small.data(), small.size()));
    EXPECT_FALSE(ClipDibFits(nullptr, 100));
}

// Run-length data of rows of `width` pixels (RLE8 with 8 bits per pixel, RLE4 with 4), each row
// coded as runs of at most 255 pixels and closed by an end of line, then an end of bitmap.
std::vector<u8> CoveringRuns(u64 width, u64 rows) {
    std::vector<u8> data;
    for (u64 y = 0; y < rows; y++) {
        for (u64 left = width; left;) {
            u8 run = (u8)(left < 255 ? left : 255);
            data.push_back(run);
            data.push_back(0x21);
            left -= run;
        }
        data.push_back(0);
        data.push_back(0);
    }
    data.push_back(0);
    data.push_back(1);
    return data;
}

// A BITMAPINFOHEADER block with run-length data, the depth's whole colour table before it.
std::vector<u8> RunLengthDib(i32 w, i32 h, u32 bits, u32 compression, const std::vector<u8> &data) {
    size_t table = ((size_t)1 << bits) * 4;
    std::vector<u8> b = InfoDib(40 + table + data.size(), w, h, bits, compression, 0, (u32)data.size());
    memcpy(&b[40 + table], data.data(), data.size());
    return b;
}

// Before the system may make a bitmap from a block, the block must fit, its declared width and
// height must pass the size rule whatever its depth or compression (exactly 250,000,000 pixels
// passes, as it does from a file), and the pixels run-length data gives no value must be within
// the allowance of pixels no data covers: a damaged bitmap of a few pixels costs nothing, one
// of many megapixels is refused.
TEST(ClipDibAcceptable, DeclaredSizeAndRunLengthCoverage) {
    const std::vector<u8> rows2x4 = {4, 0x21, 0, 0, 4, 0x21, 0, 0, 0, 1};
    std::vector<u8> statedPastTheBlock = RunLengthDib(4, 2, 8, 1, rows2x4);
    Put32(statedPastTheBlock, 20, (u32)rows2x4.size() + 1);
    struct Case {
        const char *what;
        std::vector<u8> block;
        bool acceptable;
    } cases[] = {
        {"RLE8 29999 x 8333 in two bytes", RunLengthDib(29999, 8333, 8, 1, {0, 1}), false},
        {"RLE4 29999 x 8333 in two bytes", RunLengthDib(29999, 8333, 4, 2, {0, 1}), false},
        {"RLE8 rows of runs", RunLengthDib(4, 2, 8, 1, rows2x4), true},
        {"RLE4 rows of runs", RunLengthDib(4, 2, 4, 2, rows2x4), true},
        {"RLE8 without the closing codes", RunLengthDib(4, 2, 8, 1, {4, 1, 0, 0, 4, 1}), true},
        {"RLE8 literal run, padded", RunLengthDib(3, 1, 8, 1, {0, 3, 1, 2, 3, 0}), true},
        {"RLE8 literal run cut short", RunLengthDib(3, 1, 8, 1, {0, 3, 1, 2}), true},
        {"RLE4 odd literal run, padded", RunLengthDib(3, 1, 4, 2, {0, 3, 0x12, 0x30}), true},
        {"RLE8 end of bitmap before the last row", RunLengthDib(4, 2, 8, 1, {4, 1, 0, 0, 0, 1}), true},
        {"RLE8 end of line before the row is full", RunLengthDib(4, 2, 8, 1, {3, 1, 0, 0, 4, 1, 0, 1}), true},
        {"RLE8 delta over rows", RunLengthDib(4, 3, 8, 1, {4, 1, 0, 0, 0, 2, 0, 1, 4, 1, 0, 1}), true},
        {"RLE8 runs into the rows' padding", RunLengthDib(4, 2, 8, 1, {5, 1, 0, 0, 3, 1, 3, 1, 0, 1}), true},
        {"RLE8 8000 x 8000 ending after a quarter of its rows", RunLengthDib(8000, 8000, 8, 1, CoveringRuns(8000, 2000)),
         false},
        {"RLE8 8000 x 8000 ending after three quarters of its rows",
         RunLengthDib(8000, 8000, 8, 1, CoveringRuns(8000, 6000)), true},
        {"RLE8 top-down 8000 x 8000", RunLengthDib(8000, -8000, 8, 1, CoveringRuns(8000, 8000)), false},
        {"RLE8 8000 x 8000 coding 4-bit values", RunLengthDib(8000, 8000, 4, 1, CoveringRuns(8000, 8000)), false},
        {"RLE8 data ends before the last row", RunLengthDib(4, 2, 8, 1, {4, 1, 0, 0}), true},
        {"RLE8 top-down", RunLengthDib(4, -2, 8, 1, rows2x4), true},
        {"RLE8 coding 4-bit values", RunLengthDib(4, 2, 4, 1, rows2x4), true},
        {"RLE4 coding 8-bit values", RunLengthDib(4, 2, 8, 2, rows2x4), true},
        {"RLE8 exactly 250,000,000 pixels", RunLengthDib(25000, 10000, 8, 1, CoveringRuns(25000, 10000)), true},
        {"RLE8 one row more", RunLengthDib(25000, 10001, 8, 1, CoveringRuns(25000, 10001)), false},
        {"RLE8 a side of 30000", RunLengthDib(30000, 1, 8, 1, CoveringRuns(30000, 1)), true},
        {"RLE8 a side of 30001", RunLengthDib(30001, 1, 8, 1, CoveringRuns(30001, 1)), false},
        {"1 bit, exactly 250,000,000 pixels", InfoDib(40 + 8 + (size_t)3128 * 10000, 25000, 10000, 1, 0), true},
        {"1 bit, one row more", InfoDib(40 + 8 + (size_t)3128 * 10001, 25000, 10001, 1, 0), false},
        {"24 bits, a side of 30001", InfoDib(40 + 90004, 30001, 1, 24, 0), false},
        {"24 bits, a side of 30000", InfoDib(40 + 90000, 30000, 1, 24, 0), true},
        {"run-length data stated past the block", statedPastTheBlock, false},
        {"a 124-byte header as Copy writes it", DibV5Of(kPicture, 3, 2, 72), true},
    };
    for (const Case &c : cases) {
        u8 *block = (u8 *)malloc(c.block.size());
        memcpy(block, c.block.data(), c.block.size());
        EXPECT_EQ(ClipDibAcceptable(block, c.block.size()), c.acceptable) << c.what;
        free(block);
    }
    EXPECT_FALSE(ClipDibAcceptable(nullptr, 100));
}

TEST(ClipCopy, AlphaIsWeightedBySelectionCoverageAndColourKept) {
    struct Case {
        u32 alpha, coverage, expected;
    } cases[] = {
        {255, 255, 255}, {255, 128, 128}, {200, 128, 100}, {255, 0, 0},
        {0, 200, 0},     {77, 1, 0},      {255, 1, 1},     {128, 254, 127},
    };
    const i32 n = (i32)(sizeof cases / sizeof cases[0]);
    Document *doc = DocNew(n + 2, 3, 72, 0, 0);
    Layer *l = doc->layers[0];
    doc->selMask = (u8 *)XCalloc((size_t)doc->width * doc->height, 1);
    for (i32 i = 0; i < n; i++) {
        l->pixels[doc->width + 1 + i] = cases[i].alpha << 24 | 0x123456u;
        doc->selMask[doc->width + 1 + i] = (u8)cases[i].coverage;
    }
    doc->selBounds = Rect{1, 1, 1 + n, 2};
    u32 *copy = ClipCopyArea(doc, 0, Rect{1, 1, 1 + n, 2});
    for (i32 i = 0; i < n; i++) {
        EXPECT_EQ(copy[i] >> 24, cases[i].expected) << cases[i].alpha << " x " << cases[i].coverage;
        EXPECT_EQ(copy[i] & 0xFFFFFF, 0x123456u);
    }
    XFree(copy);
    // Without a selection the pixels are copied as they are.
    XFree(doc->selMask);
    doc->selMask = nullptr;
    copy = ClipCopyArea(doc, 0, Rect{1, 1, 1 + n, 2});
    for (i32 i = 0; i < n; i++) EXPECT_EQ(copy[i], cases[i].alpha << 24 | 0x123456u);
    XFree(copy);
    DocDestroy(doc);
}

TEST(ClipPaste, PositionCentresOnTheViewAndStaysOnTheCanvas) {
    struct Case {
        i32 w, h;
        double cx, cy;
        i32 x, y;
    } cases[] = {
        {20, 10, 50.7, 40.2, 40, 35},   // centred on the view centre (truncated)
        {21, 11, 50.9, 40.9, 40, 35},   // odd sizes: half rounds down
        {20, 10, 95.0, 78.0, 80, 70},   // overhanging: moved back left and up
        {20, 10, 3.0, 2.0, 0, 0},       // before the edge: raised to 0
        {20, 10, -0.5, -0.5, 0, 0},
        {150, 10, 50.0, 40.0, -25, 35}, // wider than the canvas: centred on the canvas
        {151, 81, 50.0, 40.0, -25, 0},  // (100 - 151) / 2 rounds toward zero; 80 - 81 = -1 -> 0
        {100, 80, 10.0, 10.0, 0, 0},    // exactly the canvas size
        {20, 10, 1e300, -1e300, 80, 0}, // absurd view centres stay finite
    };
    for (const Case &c : cases) {
        i32 x = 1234, y = 1234;
        ClipPastePosition(100, 80, c.w, c.h, c.cx, c.cy, &x, &y);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h << " at " << c.cx << "," << c.cy;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h << " at " << c.cx << "," << c.cy;
    }
}

u32 *Pixels(i32 w, i32 h, u32 base) {
    u32 *p = (u32 *)malloc((size_t)w * h * 4);
    for (i32 i = 0; i < w * h; i++) p[i] = base + (u32)i;
    return p;
}

TEST(ClipPaste, NewLayerAboveTheActiveOneWithDeselectAndPasteSteps) {
    Document *doc = DocNew(10, 8, 72, 0xFFFFFFFFu, 0);
    DocInsertLayer(doc, LayerCreate(10, 8, L"Top"), 1);
    doc->activeLayer = 0;
    doc->selMask = (u8 *)XCalloc(80, 1);
    doc->selMask[0] = 255;
    doc->selBounds = Rect{0, 0, 1, 1};
    i32 undoBefore = doc->undoCount;

    ClipPasteIntoDocument(doc, Pixels(3, 2, 0xFF000100u), 3, 2, 4, 5);
    ASSERT_EQ(doc->layerCount, 3);
    EXPECT_EQ(doc->activeLayer, 1);
    const Layer *l = doc->layers[1];
    EXPECT_STREQ(l->name, L"Pasted");
    EXPECT_EQ(l->offCanvas, nullptr);
    EXPECT_EQ(doc->selMask, nullptr);
    EXPECT_TRUE(doc->modified);
    for (i32 y = 0; y < 8; y++)
        for (i32 x = 0; x < 10; x++) {
            bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            u32 want = inside ? 0xFF000100u + (u32)((y - 5) * 3 + (x - 4)) : 0;
            EXPECT_EQ(l->pixels[y * 10 + x], want) << x << "," << y;
        }
    ASSERT_EQ(doc->undoCount, undoBefore + 2);
    EXPECT_STREQ(doc->undoRecords[undoBefore]->label, L"Deselect");
    EXPECT_STREQ(doc->undoRecords[undoBefore + 1]->label, L"Paste");

    // Without a selection only the "Paste" step; the second paste gets a new name.
    ClipPasteIntoDocument(doc, Pixels(1, 1, 0xFF00FF00u), 1, 1, 0, 0);
    EXPECT_EQ(doc->undoCount, undoBefore + 3);
    EXPECT_STREQ(doc->layers[2]->name, L"Pasted 2");

    // Undoing the paste steps brings back the layer list and the selection.
    ASSERT_TRUE(UndoStepBack(doc));
    ASSERT_TRUE(UndoStepBack(doc));
    EXPECT_EQ(doc->layerCount, 2);
    ASSERT_TRUE(UndoStepBack(doc));
    ASSERT_NE(doc->selMask, nullptr);
    EXPECT_EQ(doc->selMask[0], 255);
    DocDestroy(doc);
}

TEST(ClipPaste, PixelsPastTheCanvasBecomeOffCanvasContent) {
    Document *doc = DocNew(4, 3, 72, 0xFFFFFFFFu, 0);
    u32 *px = Pixels(6, 2, 0xFF000000u);
    ClipPasteIntoDocument(doc, px, 6, 2, -1, 2);
    const Layer *l = doc->layers[1];
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_EQ(l->offCanvas->pixels, px);  // ownership taken, not copied
    EXPECT_EQ(l->offCanvas->x, -1);
    EXPECT_EQ(l->offCanvas->y, 2);
    EXPECT_EQ(l->offCanvas->width, 6);
    EXPECT_EQ(l->offCanvas->height, 2);
    // The part on the canvas: row 2, columns 0..3 from source columns 1..4 of row 0.
    for (i32 x = 0; x < 4; x++) EXPECT_EQ(l->pixels[2 * 4 + x], 0xFF000000u + (u32)(x + 1));
    EXPECT_EQ(l->pixels[0], 0u);
    DocDestroy(doc);
}

}  // namespace
