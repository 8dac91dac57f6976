// PSD reader. The files under tests/data/psd come from ag-psd and ImageMagick
// (scripts/make-format-test-data.sh says what each one holds).
#include <gtest/gtest.h>

#include "engine/composite.h"
#include "engine/document.h"
#include "engine/links.h"
#include "files/walk/image_limits.h"
#include "files/formats/psd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<u8> LoadData(const char *name) {
    std::string path = std::string(VELMORA_TEST_DATA) + "/psd/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool OpenBytes(const std::vector<u8> &bytes, PsdFile *f) {
    u8 *copy = (u8 *)malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    return PsdOpenBytes(f, copy, bytes.size());
}

Document *ReadBytes(const std::vector<u8> &bytes) {
    PsdFile f;
    if (!OpenBytes(bytes, &f)) return nullptr;
    return PsdReadOpened(&f);
}

Document *ReadData(const char *name) { return ReadBytes(LoadData(name)); }

u32 At(const Document *doc, i32 layer, i32 x, i32 y) {
    return doc->layers[layer]->pixels[(size_t)y * doc->width + x];
}

u32 Argb(u32 r, u32 g, u32 b, u32 a = 255) { return a << 24 | r << 16 | g << 8 | b; }

struct DocDeleter {
    void operator()(Document *d) const { DocDestroy(d); }
};
using DocPtr = std::unique_ptr<Document, DocDeleter>;

// ---- A tiny PSD writer for damaged and hostile files ----

struct Psd {
    std::vector<u8> b;
    void U8(u32 v) { b.push_back((u8)v); }
    void U16(u32 v) { U8(v >> 8), U8(v); }
    void U32(u32 v) { U16(v >> 16), U16(v & 0xFFFF); }
    void Bytes(const char *s, size_t n) { b.insert(b.end(), s, s + n); }
    void Header(u32 channels, u32 height, u32 width, u32 depth, u32 mode) {
        Bytes("8BPS", 4);
        U16(1);
        for (int i = 0; i < 6; i++) U8(0);
        U16(channels), U32(height), U32(width), U16(depth), U16(mode);
    }
};

// A file without layers whose merged image is raw 8-bit planes (RGB, and alpha with 4
// channels).
std::vector<u8> RawImage(u32 channels, u32 width, u32 height, const std::vector<u8> &planes) {
    Psd p;
    p.Header(channels, height, width, 8, 3);
    p.U32(0), p.U32(0), p.U32(0);
    p.U16(0);
    p.b.insert(p.b.end(), planes.begin(), planes.end());
    while (p.b.size() < 40) p.U8(0);
    return p.b;
}

std::vector<u8> RawRgb(u32 width, u32 height, const std::vector<u8> &planes) {
    return RawImage(3, width, height, planes);
}

}  // namespace

// ---- Layers ----

TEST(PsdLayers, BlendModesOpacityAndVisibilityOfAgPsdLayers) {
    DocPtr doc(ReadData("blend-modes.psd"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(14, doc->layerCount);
    EXPECT_EQ(13, doc->activeLayer);
    EXPECT_EQ(72, doc->dpi);
    const char *names[14] = {"normal", "multiply", "screen", "overlay", "darken", "lighten",
                             "difference", "soft light", "hard light", "color dodge",
                             "color burn", "exclusion", "linear dodge", "linear burn"};
    for (i32 i = 0; i < 14; i++) {
        const Layer *l = doc->layers[i];
        std::wstring want(names[i], names[i] + strlen(names[i]));
        EXPECT_EQ(want, l->name) << i;
        EXPECT_EQ(i, l->blendMode) << i;
        EXPECT_EQ((i32)std::lround(255.0 * (i + 1) / 14), l->opacity) << i;
        EXPECT_EQ(i % 3 != 2, (bool)l->visible) << i;
        // The bottom layer has no transparency channel and comes out opaque.
        u32 want_px = Argb(i * 17, 255 - i * 17, (i * 50) % 256, i == 0 ? 255 : 200);
        EXPECT_EQ(want_px, At(doc.get(), i, 3, 1)) << i;
    }
    EXPECT_TRUE(doc->layers[0]->background);
    EXPECT_FALSE(doc->layers[1]->background);
}

TEST(PsdLayers, OnlyTheOnCanvasPartOfALayerIsKept) {
    DocPtr doc(ReadData("bounds.psd"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(3, doc->layerCount);
    ASSERT_EQ(6, doc->width);
    ASSERT_EQ(5, doc->height);
    auto coded = [](i32 lx, i32 ly) { return Argb(lx * 40, ly * 60, 200, 255 - lx - ly); };
    for (i32 y = 0; y < 5; y++) {
        for (i32 x = 0; x < 6; x++) {
            bool inPatch = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(inPatch ? Argb(10, 20, 30) : 0u, At(doc.get(), 0, x, y)) << x << "," << y;
            bool inOff = x < 2 && y < 2;  // layer at (-2, -1), 4 x 3
            EXPECT_EQ(inOff ? coded(x + 2, y + 1) : 0u, At(doc.get(), 1, x, y)) << x << "," << y;
            bool inPast = x >= 4 && y >= 3;  // layer at (4, 3), 4 x 4
            EXPECT_EQ(inPast ? coded(x - 4, y - 3) : 0u, At(doc.get(), 2, x, y)) << x << "," << y;
        }
    }
    // Opaque where it has pixels but transparent around them: not a Background layer.
    EXPECT_FALSE(doc->layers[0]->background);
    EXPECT_STREQ(L"Off", doc->layers[1]->name);
}

TEST(PsdLayers, OneLayerKeepsTheFileTransparency) {
    DocPtr doc(ReadData("transparent.psd"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(1, doc->layerCount);
    EXPECT_STREQ(L"Glass", doc->layers[0]->name);
    EXPECT_FALSE(doc->layers[0]->background);
    const u32 alpha[3] = {0, 128, 255};
    for (i32 y = 0; y < 3; y++)
        for (i32 x = 0; x < 3; x++) EXPECT_EQ(Argb(50 + x, 60 + y, 70, alpha[x]), At(doc.get(), 0, x, y));
}

TEST(PsdLayers, UnicodeNamesReplaceTheByteNames) {
    DocPtr doc(ReadData("unicode.psd"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(3, doc->layerCount);
    EXPECT_STREQ(L"\u00dcn\u00efc\u00f6d\u00e9", doc->layers[0]->name);
    EXPECT_STREQ(L"\u0421\u043b\u043e\u0439 2", doc->layers[1]->name);
    EXPECT_STREQ(L"\u56fe\u5c42 \U0001F600", doc->layers[2]->name);
}

TEST(PsdLayers, GroupMarkersAreNotLayers) {
    DocPtr doc(ReadData("groups.psd"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(3, doc->layerCount);
    EXPECT_STREQ(L"A", doc->layers[0]->name);
    EXPECT_STREQ(L"B", doc->layers[1]->name);
    EXPECT_STREQ(L"C", doc->layers[2]->name);
    EXPECT_EQ(Argb(0, 0, 255), At(doc.get(), 2, 1, 1));
    EXPECT_EQ(0u, At(doc.get(), 2, 0, 0));
}

i32 gReadNotices;
void CountNotice(Document *, u32, Rect) { gReadNotices++; }

// A document being read is in no tab yet: inserting its layers notifies nobody.
TEST(PsdLayers, ReadingNotifiesNobody) {
    gReadNotices = 0;
    gEngineLinks.notifyChange = CountNotice;
    DocPtr doc(ReadData("groups.psd"));
    gEngineLinks.notifyChange = nullptr;
    ASSERT_TRUE(doc);
    EXPECT_EQ(3, doc->layerCount);
    EXPECT_EQ(0, gReadNotices);
}

// ag-psd file with nested groups: the layers of a hidden group open hidden, whatever their own
// flag says, and the document then shows what the file's own composite shows.
TEST(PsdLayers, HiddenGroupHidesItsLayers) {
    PsdFile file;
    ASSERT_TRUE(OpenBytes(LoadData("groups-hidden.psd"), &file));
    u32 *merged = PsdDecodeMerged(&file, nullptr);
    PsdClose(&file);
    ASSERT_NE(nullptr, merged);
    DocPtr doc(ReadData("groups-hidden.psd"));
    ASSERT_TRUE(doc);
    struct Want {
        const wchar_t *name;
        u8 visible;
    } want[] = {{L"Base", 1}, {L"H1", 0}, {L"H2", 0}, {L"S1", 1}, {L"H3", 0}};
    ASSERT_EQ(5, doc->layerCount);
    for (i32 i = 0; i < 5; i++) {
        EXPECT_STREQ(want[i].name, doc->layers[i]->name);
        EXPECT_EQ(want[i].visible, doc->layers[i]->visible) << i;
    }
    u32 *shown = CompositeFlattenedCopy(doc.get(), 0, false);
    for (i32 i = 0; i < 4; i++) EXPECT_EQ(merged[i], shown[i]) << i;
    EXPECT_EQ(Argb(0, 0, 255), shown[0]);
    XFree(shown);
    free(merged);
}

// Which of layers, composite or lenient layers a file opens as.
TEST(PsdLayers, StrictLenientOrMergedDecision) {
    auto gradient = [](i32 x, i32 y) { return Argb(x * 30, y * 40, 90); };
    struct Case {
        const char *file;
        i32 layers;
        bool merged;        // the document is the composite
        const wchar_t *name;  // of the bottom layer when the layers were read
    } cases[] = {
        {"levels-merged.psd", 1, true, nullptr},
        {"mask-merged.psd", 1, true, nullptr},
        {"layers-401.psd", 1, true, nullptr},
        {"levels-uniform.psd", 1, false, L"Pixels"},
        {"dissolve-uniform.psd", 1, false, L"Dissolve"},
        {"layers-400.psd", 400, false, L"L0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        DocPtr doc(ReadData(c.file));
        ASSERT_TRUE(doc);
        ASSERT_EQ(c.layers, doc->layerCount);
        if (c.merged) {
            EXPECT_STREQ(L"Background", doc->layers[0]->name);
            for (i32 y = 0; y < doc->height; y++)
                for (i32 x = 0; x < doc->width; x++) EXPECT_EQ(gradient(x, y), At(doc.get(), 0, x, y));
        } else {
            EXPECT_STREQ(c.name, doc->layers[0]->name);
            EXPECT_EQ(BlendNormal, doc->layers[0]->blendMode);
        }
    }
}

TEST(PsdLayers, LevelsLoadedLenientlyKeepTheirPixels) {
    DocPtr doc(ReadData("levels-uniform.psd"));
    ASSERT_TRUE(doc);
    for (i32 y = 0; y < 3; y++)
        for (i32 x = 0; x < 4; x++) EXPECT_EQ(Argb(x * 60, y * 100, 20), At(doc.get(), 0, x, y));
    DocPtr many(ReadData("layers-400.psd"));
    ASSERT_TRUE(many);
    // Layer 399 is 1 x 1 at (3, 3) coloured (399 % 256, 1, 7).
    EXPECT_EQ(Argb(143, 1, 7), At(many.get(), 399, 3, 3));
    EXPECT_EQ(0u, At(many.get(), 399, 2, 3));
}

TEST(PsdLayers, StrictReadingRefusesUnsupportedRecords) {
    PsdFile f;
    std::vector<u8> bytes = LoadData("levels-merged.psd");
    ASSERT_TRUE(OpenBytes(bytes, &f));
    EXPECT_EQ(nullptr, PsdReadLayers(&f, false));
    DocPtr lenient(PsdReadLayers(&f, true));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(1, lenient->layerCount);
    PsdClose(&f);
    EXPECT_EQ(nullptr, f.bytes);
}

// ---- Merged images from ImageMagick ----

TEST(PsdMerged, CompressionsDepthsAndColourModes) {
    const u32 white = Argb(255, 255, 255), black = Argb(0, 0, 0);
    auto pattern = [&](i32 x, i32 y) {
        if (x == 0 && y == 0) return Argb(255, 0, 0);
        if (x == 5 && y == 0) return Argb(0, 255, 0);
        if (x == 0 && y == 3) return Argb(0, 0, 255);
        if (x == 5 && y == 3) return black;
        return white;
    };
    for (const char *file : {"im-rgb-rle.psd", "im-rgb-raw.psd", "im-cmyk.psd", "im-indexed.psd"}) {
        SCOPED_TRACE(file);
        DocPtr doc(ReadData(file));
        ASSERT_TRUE(doc);
        ASSERT_EQ(6, doc->width);
        ASSERT_EQ(4, doc->height);
        ASSERT_EQ(1, doc->layerCount);
        for (i32 y = 0; y < 4; y++)
            for (i32 x = 0; x < 6; x++) EXPECT_EQ(pattern(x, y), At(doc.get(), 0, x, y)) << x << "," << y;
        EXPECT_TRUE(doc->layers[0]->background);
    }

    DocPtr deep(ReadData("im-rgb16.psd"));
    ASSERT_TRUE(deep);
    for (i32 i = 0; i < 15; i++) EXPECT_EQ(0xFF12569Au, deep->layers[0]->pixels[i]);

    DocPtr gray(ReadData("im-gray.psd"));
    ASSERT_TRUE(gray);
    for (i32 x = 0; x < 6; x++) EXPECT_EQ(Argb(51 * x, 51 * x, 51 * x), At(gray.get(), 0, x, 1));

    DocPtr bitmap(ReadData("im-bitmap.psd"));
    ASSERT_TRUE(bitmap);
    for (i32 y = 0; y < 3; y++)
        for (i32 x = 0; x < 10; x++) {
            bool dark = (x == 0 && y == 0) || (x == 9 && y == 2);
            EXPECT_EQ(dark ? black : white, At(bitmap.get(), 0, x, y)) << x << "," << y;
        }
}

TEST(PsdMerged, ResolutionResourceGivesDpi) {
    struct Case {
        const char *file;
        i32 dpi;
    } cases[] = {
        {"resolution-300.psd", 300},
        // Resolution is stored in pixels per inch whatever unit Photoshop displays: this file
        // was made at 118.11 pixels per centimetre and stores 300 with the centimetre unit.
        {"im-ppcm.psd", 300},
        {"im-rgb-rle.psd", 72},
    };
    for (const Case &c : cases) {
        DocPtr doc(ReadData(c.file));
        ASSERT_TRUE(doc) << c.file;
        EXPECT_EQ(c.dpi, doc->dpi) << c.file;
    }
}

TEST(PsdMerged, MergedTransparencyComesFromTheFirstExtraChannel) {
    // No layers: the fourth channel of an RGB file is the merged alpha.
    PsdFile f;
    ASSERT_TRUE(OpenBytes(RawImage(4, 2, 1, {10, 20, 30, 40, 50, 60, 0, 200}), &f));
    bool hasAlpha = false;
    u32 *px = PsdDecodeMerged(&f, &hasAlpha);
    ASSERT_TRUE(px);
    EXPECT_TRUE(hasAlpha);
    EXPECT_EQ(Argb(10, 30, 50, 0), px[0]);
    EXPECT_EQ(Argb(20, 40, 60, 200), px[1]);
    free(px);
    PsdClose(&f);
}

// ---- Planes ----

TEST(PsdPlane, PackBitsRowsAndDepths) {
    struct Case {
        const char *what;
        i32 compression, width, depth;
        std::vector<u8> data;
        std::vector<u8> want;  // one row; empty when decoding must fail
    } cases[] = {
        {"literal", 1, 3, 8, {2, 7, 8, 9}, {7, 8, 9}},
        {"repeat", 1, 4, 8, {0xFD, 5}, {5, 5, 5, 5}},
        {"no-op -128 then literal", 1, 2, 8, {0x80, 1, 3, 4}, {3, 4}},
        {"output past the row is cut", 1, 2, 8, {0xFB, 6}, {6, 6}},
        {"short row padded with zeros", 1, 4, 8, {0, 9}, {9, 0, 0, 0}},
        {"literal longer than the data", 1, 3, 8, {2, 7, 8}, {}},
        {"repeat without its byte", 1, 3, 8, {0xFE}, {}},
        {"16-bit keeps the high byte", 0, 2, 16, {0x12, 0x34, 0xAB, 0xCD}, {0x12, 0xAB}},
        {"1-bit: set bits are black", 0, 10, 1, {0xA0, 0x40}, {0, 255, 0, 255, 255, 255, 255, 255, 255, 0}},
        {"raw row missing", 0, 3, 8, {1, 2}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        u8 table[2] = {0, (u8)c.data.size()};
        std::vector<u8> dst(c.width * 2, 0x77);
        const u8 *end = c.data.data() + c.data.size();
        const u8 *next = PsdDecodePlane(c.compression, table, c.data.data(), end, c.width, 1, c.depth,
                                        dst.data(), 2);
        if (c.want.empty()) {
            EXPECT_EQ(nullptr, next);
            continue;
        }
        ASSERT_EQ(end, next);
        for (i32 x = 0; x < c.width; x++) {
            EXPECT_EQ(c.want[x], dst[2 * x]) << x;
            EXPECT_EQ(0x77, dst[2 * x + 1]) << "the step leaves other bytes alone";
        }
    }
}

TEST(PsdPlane, EachRowStartsWhereTheTableSays) {
    const u8 data[5] = {1, 4, 5, 0xEE, 0xFF};
    u8 dst[4];
    // Row 0 is declared 3 bytes long though its literal uses only 2: row 1 starts after all
    // 3, where 0xEE repeats 0xFF (cut to the row).
    const u8 table[4] = {0, 3, 0, 2};
    ASSERT_EQ(data + 5, PsdDecodePlane(1, table, data, data + 5, 2, 2, 8, dst, 1));
    EXPECT_EQ(4, dst[0]);
    EXPECT_EQ(5, dst[1]);
    EXPECT_EQ(0xFF, dst[2]);
    EXPECT_EQ(0xFF, dst[3]);
    // Declared 1 byte long, row 1 holds a repeat without its byte.
    const u8 shortTable[4] = {0, 3, 0, 1};
    EXPECT_EQ(nullptr, PsdDecodePlane(1, shortTable, data, data + 5, 2, 2, 8, dst, 1));
    // A row longer than the data left fails too.
    const u8 longTable[4] = {0, 3, 0, 3};
    EXPECT_EQ(nullptr, PsdDecodePlane(1, longTable, data, data + 5, 2, 2, 8, dst, 1));
}

// ---- Thumbnails ----

TEST(PsdThumbnail, BoxAverageWeightsColourByAlpha) {
    PsdFile f;
    ASSERT_TRUE(OpenBytes(LoadData("im-rgb-rle.psd"), &f));
    u32 *px = nullptr;
    i32 w, h, fw, fh;
    ASSERT_TRUE(PsdThumbnailOpened(&f, 3, &px, &w, &h, &fw, &fh));
    EXPECT_EQ(nullptr, f.bytes) << "the file is closed";
    EXPECT_EQ(3, w);
    EXPECT_EQ(2, h);  // 4 x 3 / 6 = 2
    EXPECT_EQ(6, fw);
    EXPECT_EQ(4, fh);
    // Box (0,0): rows 0-1, columns 0-1: red and three whites. 765 / 4 rounds to 191.
    EXPECT_EQ(Argb(255, 191, 191), px[0]);
    // Box (2,1): rows 2-3, columns 4-5: black and three whites.
    EXPECT_EQ(Argb(191, 191, 191), px[5]);
    free(px);
}

TEST(PsdThumbnail, LargeBoxesDoNotOverflow) {
    // 1300 x 1300 white at 4 x 4: each box holds 325 x 325 = 105,625 pixels, whose
    // alpha-weighted sums pass 32 bits.
    PsdFile f;
    ASSERT_TRUE(OpenBytes(LoadData("im-white-1300.psd"), &f));
    u32 *px = nullptr;
    i32 w, h, fw, fh;
    ASSERT_TRUE(PsdThumbnailOpened(&f, 4, &px, &w, &h, &fw, &fh));
    ASSERT_EQ(4, w);
    ASSERT_EQ(4, h);
    EXPECT_EQ(1300, fw);
    for (i32 i = 0; i < 16; i++) EXPECT_EQ(0xFFFFFFFFu, px[i]) << i;
    free(px);
}

TEST(PsdThumbnail, TransparentBoxIsZeroAndSmallImagesKeepTheirSize) {
    PsdFile f;
    ASSERT_TRUE(OpenBytes(RawImage(4, 2, 1, {1, 2, 3, 4, 5, 6, 0, 255}), &f));
    u32 *px = nullptr;
    i32 w, h, fw, fh;
    ASSERT_TRUE(PsdThumbnailOpened(&f, 256, &px, &w, &h, &fw, &fh));
    EXPECT_EQ(2, w);
    EXPECT_EQ(1, h);
    EXPECT_EQ(0u, px[0]) << "no alpha weight: transparent black, colour dropped";
    EXPECT_EQ(Argb(2, 4, 6), px[1]);
    free(px);
}

// ---- Damaged and hostile files ----

TEST(PsdHostile, HeaderLimits) {
    struct Case {
        const char *what;
        u32 channels, height, width, depth, mode;
        bool ok;
    } cases[] = {
        {"plain", 3, 1, 2, 8, 3, true},
        {"width 30,001", 3, 1, 30001, 8, 3, false},
        {"height 0", 3, 0, 2, 8, 3, false},
        {"more than 250,000,000 pixels", 3, 20000, 20000, 8, 3, false},
        {"57 channels", 57, 1, 2, 8, 3, false},
        {"depth 32", 3, 1, 2, 32, 3, false},
        {"mode 7 (multichannel)", 3, 1, 2, 8, 7, false},
    };
    for (const Case &c : cases) {
        Psd p;
        p.Header(c.channels, c.height, c.width, c.depth, c.mode);
        p.U32(0), p.U32(0), p.U32(0);
        p.U16(0);
        while (p.b.size() < 60) p.U8(0);
        PsdFile f;
        EXPECT_EQ(c.ok, OpenBytes(p.b, &f)) << c.what;
        PsdClose(&f);
    }
    std::vector<u8> good = RawRgb(2, 1, {1, 2, 3, 4, 5, 6});
    std::vector<u8> version2 = good;
    version2[5] = 2;
    PsdFile f;
    EXPECT_FALSE(OpenBytes(version2, &f)) << "the large-document variant";
    EXPECT_FALSE(OpenBytes(std::vector<u8>(good.begin(), good.begin() + 39), &f)) << "39 bytes";
}

TEST(PsdHostile, DeclaredImageLargerThanItsDataIsRefused) {
    // 30,000 x 8,000 RGB with a complete PackBits table but no row data: the merged image
    // cannot be in the file, so nothing is allocated for it.
    Psd p;
    p.Header(3, 8000, 30000, 8, 3);
    p.U32(0), p.U32(0), p.U32(0);
    p.U16(1);
    p.b.resize(p.b.size() + 3 * 8000 * 2, 0);
    PsdFile f;
    ASSERT_TRUE(OpenBytes(p.b, &f));
    EXPECT_EQ(nullptr, PsdDecodeMerged(&f, nullptr));
    PsdClose(&f);
    EXPECT_EQ(nullptr, ReadBytes(p.b));
}

// PackBits of one row: repeats of up to 128 bytes where a byte repeats, literals elsewhere.
std::vector<u8> PackRow(const std::vector<u8> &row) {
    std::vector<u8> out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) run++;
        if (run >= 3) {
            out.push_back((u8)(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < row.size() && lit < 128 &&
               !(i + lit + 2 < row.size() && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
            lit++;
        out.push_back((u8)(lit - 1));
        out.insert(out.end(), row.begin() + i, row.begin() + i + lit);
        i += lit;
    }
    return out;
}

// One 8-bit RGB layer record of the given bounds on a small canvas, with 24 PackBits channels
// (ids -1, 0, 1, 2 six times over, so the last of each id gives the pixels). Rows that reach
// the canvas carry Value(channel, canvas x, canvas y) over the canvas columns; every other row
// is two no-op bytes, so the file stays small whatever the bounds declare.
struct HostileRecord {
    i32 canvasW, canvasH;
    i32 top, left, bottom, right;
    static u8 Value(i32 k, i32 x, i32 y) { return (u8)(k * 31 + y * 7 + x * 3 + 1); }
    static i32 Id(i32 k) { return k % 4 - 1; }
    std::vector<u8> Bytes() const {
        const i32 channels = 24;
        i32 rh = bottom - top;
        std::vector<std::vector<u8>> data(channels);
        for (i32 k = 0; k < channels; k++) {
            std::vector<std::vector<u8>> rows((size_t)rh);
            for (i32 y = 0; y < rh; y++) {
                i32 cy = top + y;
                if (cy < 0 || cy >= canvasH || left >= canvasW || right <= 0) {
                    rows[y] = {0x80, 0x80};
                    continue;
                }
                i32 x1 = right < canvasW ? right : canvasW;
                std::vector<u8> row((size_t)(x1 - left), 7);
                for (i32 x = left > 0 ? left : 0; x < x1; x++) row[(size_t)(x - left)] = Value(k, x, cy);
                rows[y] = PackRow(row);
            }
            Psd c;
            c.U16(1);
            for (auto &r : rows) c.U16((u32)r.size());
            for (auto &r : rows) c.b.insert(c.b.end(), r.begin(), r.end());
            data[k] = c.b;
        }
        Psd rec;
        rec.U32((u32)top), rec.U32((u32)left), rec.U32((u32)bottom), rec.U32((u32)right);
        rec.U16(channels);
        for (i32 k = 0; k < channels; k++) rec.U16((u32)(uint16_t)Id(k)), rec.U32((u32)data[k].size());
        rec.Bytes("8BIMnorm", 8);
        rec.U8(255), rec.U8(0), rec.U8(0), rec.U8(0);
        rec.U32(12);  // extra data: no mask, no blending ranges, the name "a" padded to 4
        rec.U32(0), rec.U32(0);
        rec.U8(1), rec.U8('a'), rec.U8(0), rec.U8(0);
        Psd info;
        info.U16(1);
        info.b.insert(info.b.end(), rec.b.begin(), rec.b.end());
        for (auto &d : data) info.b.insert(info.b.end(), d.begin(), d.end());
        Psd p;
        p.Header(3, (u32)canvasH, (u32)canvasW, 8, 3);
        p.U32(0), p.U32(0);
        p.U32((u32)info.b.size() + 4);
        p.U32((u32)info.b.size());
        p.b.insert(p.b.end(), info.b.begin(), info.b.end());
        p.U16(0);
        p.b.resize(p.b.size() + 3 * (size_t)canvasW * canvasH, 9);
        return p.b;
    }
    // The pixel the layer must show at canvas (x, y).
    u32 Expected(i32 x, i32 y) const {
        if (x < left || x >= right || y < top || y >= bottom) return 0;
        u32 px = 0;
        static const i32 shift[4] = {24, 16, 8, 0};  // ids -1 (alpha), 0, 1, 2
        for (i32 k = 0; k < 24; k++) {
            i32 s = shift[Id(k) + 1];
            px = (px & ~(0xFFu << s)) | (u32)Value(k, x, y) << s;
        }
        return px;
    }
};

std::atomic<i64> gPolls;
void CountPoll() { gPolls++; }

// A record of 60,000 x 6,666 pixels that declares far more than lands on a 64 x 48 canvas:
// only the rows and columns on the canvas are decoded, and what lands is exact.
TEST(PsdHostile, LargeRecordDecodesOnlyWhatLandsOnTheCanvas) {
    const i32 w = 64, h = 48;
    HostileRecord cases[] = {
        {w, h, -3000, -30000, 3666, 30000},  // the canvas in the middle of the record
        {w, h, -6600, -10, 66, 59990},       // the record's last rows reach the canvas
        {w, h, 20, 40, 6686, 60040},         // the canvas's corner holds the record's first pixels
        {w, h, 100, -30000, 6766, 30000},    // wholly below the canvas: nothing lands
    };
    ReadCancelSetPollHook(CountPoll);
    for (const HostileRecord &c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " left " << c.left);
        std::vector<u8> bytes = c.Bytes();
        gPolls = 0;
        DocPtr doc(ReadBytes(bytes));
        ASSERT_TRUE(doc);
        ASSERT_EQ(1, doc->layerCount);
        i32 landedRows = std::max(0, std::min(c.bottom, h) - std::max(c.top, 0));
        // One poll per decoded row: 24 channels over the rows that land, the merged image's
        // three planes, and the few the choice of what to open makes.
        EXPECT_LE(gPolls.load(), 24 * landedRows + 3 * h + 4);
        i32 wrong = 0;
        for (i32 y = 0; y < h; y++)
            for (i32 x = 0; x < w; x++)
                if (At(doc.get(), 0, x, y) != c.Expected(x, y) && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << At(doc.get(), 0, x, y) << " want "
                                  << c.Expected(x, y);
        EXPECT_EQ(0, wrong);
    }
    ReadCancelSetPollHook(nullptr);
}

// The bytes of a file of the hostile data (scripts/make-hostile-files.pl) or of the real files
// written beside them (scripts/make-hostile-test-data.sh); empty when it is missing.
std::vector<u8> HostileData(const char *name) {
    std::ifstream in(std::string(VELMORA_HOSTILE_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a file's bytes as opening does: walked and held to the decode gate first.
Document *ReadAsOpened(const std::vector<u8> &bytes, bool *tooCostly) {
    u8 *copy = (u8 *)malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    return PsdReadBytes(copy, bytes.size(), nullptr, tooCostly);
}

// 652 KB files of 400 records over a canvas of 30000 x 29, each of 24 PackBits channels whose
// rows are 0 bytes long, in RGB, in grey, and with one bad run in the last row of the last
// channel: their planes would have the reader build 870,000 pixels each without data, 20 s and
// 1.4 GB (40 s for the bad run, which fails a read that built everything before it, and then
// again). They are refused as too costly before a row is decoded.
TEST(PsdHostile, LayersWhosePlanesHoldNoDataAreRefusedBeforeAnyIsBuilt) {
    ReadCancelSetPollHook(CountPoll);
    for (const char *name : {"psd-layers-400-empty.psd", "psd-layers-400-empty-grey.psd", "psd-layers-400-bad-run.psd"}) {
        SCOPED_TRACE(name);
        std::vector<u8> bytes = HostileData(name);
        ASSERT_FALSE(bytes.empty());
        gPolls = 0;
        bool tooCostly = false;
        DocPtr doc(ReadAsOpened(bytes, &tooCostly));
        EXPECT_FALSE(doc);
        EXPECT_TRUE(tooCostly);
        EXPECT_EQ(0, gPolls.load()) << "rows decoded";
    }
    ReadCancelSetPollHook(nullptr);
}

// A PackBits channel of `rows` rows of one value over `width` bytes; with badLastRow its last
// row is one byte, a literal run of 6 bytes that are not there.
std::vector<u8> PackedChannel(i32 width, i32 rows, u8 value, bool badLastRow) {
    std::vector<u8> row = PackRow(std::vector<u8>((size_t)width, value));
    Psd c;
    c.U16(1);
    for (i32 y = 0; y < rows; y++) c.U16(badLastRow && y == rows - 1 ? 1 : (u32)row.size());
    for (i32 y = 0; y < rows; y++) {
        if (badLastRow && y == rows - 1) c.U8(5);
        else c.b.insert(c.b.end(), row.begin(), row.end());
    }
    return c.b;
}

// `records` RGB layer records of the whole canvas, each of four PackBits channels (ids -1, 0,
// 1, 2) whose rows are whole; layer i is opaque (i, 2 i, 3 i). With badRun the last row of the
// last record's last channel holds a run whose bytes are not there. The merged image is
// missing (PackBits rows of 0 bytes, which the reader refuses as too short), a gradient, or
// uniform.
enum MergedKind { MergedMissing, MergedGradient, MergedUniform };
std::vector<u8> ManyLayers(i32 width, i32 height, i32 records, bool badRun, MergedKind merged) {
    Psd info;
    info.U16((u32)records);
    for (i32 i = 0; i < records; i++) {
        info.U32(0), info.U32(0), info.U32((u32)height), info.U32((u32)width);
        info.U16(4);
        for (i32 k = 0; k < 4; k++) {
            bool bad = badRun && i == records - 1 && k == 3;
            info.U16((u32)(uint16_t)(k - 1)), info.U32((u32)PackedChannel(width, height, 0, bad).size());
        }
        info.Bytes("8BIMnorm", 8);
        info.U8(255), info.U8(0), info.U8(0), info.U8(0);
        info.U32(12);  // no mask, no blending ranges, the name "a" padded to 4
        info.U32(0), info.U32(0);
        info.U8(1), info.U8('a'), info.U8(0), info.U8(0);
    }
    for (i32 i = 0; i < records; i++) {
        const u8 values[4] = {255, (u8)i, (u8)(2 * i), (u8)(3 * i)};
        for (i32 k = 0; k < 4; k++) {
            std::vector<u8> ch = PackedChannel(width, height, values[k], badRun && i == records - 1 && k == 3);
            info.b.insert(info.b.end(), ch.begin(), ch.end());
        }
    }
    Psd p;
    p.Header(3, (u32)height, (u32)width, 8, 3);
    p.U32(0), p.U32(0);
    p.U32((u32)info.b.size() + 4);
    p.U32((u32)info.b.size());
    p.b.insert(p.b.end(), info.b.begin(), info.b.end());
    if (merged == MergedMissing) {
        p.U16(1);
        p.b.resize(p.b.size() + 3 * (size_t)height * 2, 0);
    } else {
        p.U16(0);
        for (i32 plane = 0; plane < 3; plane++)
            for (i32 y = 0; y < height; y++)
                for (i32 x = 0; x < width; x++) p.U8(merged == MergedUniform ? 200 : (u32)(x + y + plane) & 0xFF);
    }
    return p.b;
}

// A read that will fail on a run fails before it builds a layer, strict and lenient alike, so
// that the file costs at most one build of its layers: it then opens from its merged image
// where the choice of what to open falls back to it, or fails as damaged, not as costly. The
// same layers without the bad run open, built once.
TEST(PsdLayers, AReadThatWillFailOnARunBuildsNoLayer) {
    const i32 w = 64, h = 16, records = 400;
    // One poll for every row a build decodes: 4 channels of every row of every layer.
    const i64 oneBuild = (i64)records * 4 * h;
    struct Case {
        const char *what;
        bool badRun;
        MergedKind merged;
        i32 layers;  // 0: nothing opens
        i64 mostPolls;
    } cases[] = {
        // The strict read builds them; the merged image is refused before it is decoded.
        {"whole runs", false, MergedMissing, records, oneBuild + records + 2},
        // Strict and lenient reads fail on the run, each having looked at every record's runs.
        {"bad run, no merged image", true, MergedMissing, 0, 2 * records + 2},
        {"bad run, merged gradient", true, MergedGradient, 1, 3 * h + records + 2},
        {"bad run, uniform merged image", true, MergedUniform, 1, 3 * h + 2 * records + 2},
    };
    ReadCancelSetPollHook(CountPoll);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = ManyLayers(w, h, records, c.badRun, c.merged);
        gPolls = 0;
        bool tooCostly = true;
        DocPtr doc(ReadAsOpened(bytes, &tooCostly));
        EXPECT_LE(gPolls.load(), c.mostPolls);
        EXPECT_FALSE(tooCostly);
        if (!c.layers) {
            EXPECT_FALSE(doc);
            continue;
        }
        ASSERT_TRUE(doc);
        ASSERT_EQ(c.layers, doc->layerCount);
        if (c.layers == records) {
            EXPECT_EQ(Argb(1, 2, 3), At(doc.get(), 1, w - 1, h - 1));
            EXPECT_EQ(Argb(399 % 256, 798 % 256, 1197 % 256), At(doc.get(), 399, 0, 0));
        } else {
            EXPECT_STREQ(L"Background", doc->layers[0]->name);
        }
    }
    ReadCancelSetPollHook(nullptr);
}

// Layers are canvas-sized whatever their bounds: the document they make (the layers, a
// composite of its own unless it is one plain layer, and a flattened copy) must leave the
// headroom an open leaves, or the layers are not read. The merged image ("Background") then
// opens in their place; without one the file is refused as costing too much, not as damaged.
// Exactly the memory the document takes is enough: the check never refuses what fits.
TEST(PsdLayers, LayersBeyondTheMemoryThereIsGiveWayToTheMergedImage) {
    const i32 w = 64, h = 16;
    const u64 canvas = (u64)w * h * 4, headroom = ImageHeadroomBytes;
    const u64 twenty = 22 * canvas + headroom, one = 2 * canvas + headroom;
    struct Case {
        const char *what;
        i32 records;
        MergedKind merged;
        u64 memory;
        i32 layers;            // 0: nothing opens
        const wchar_t *first;  // the name of the bottom layer
    } cases[] = {
        {"20 layers, memory for them", 20, MergedGradient, twenty, 20, L"a"},
        {"20 layers, a byte too little, merged gradient", 20, MergedGradient, twenty - 1, 1, L"Background"},
        {"20 layers, a byte too little, no merged image", 20, MergedMissing, twenty - 1, 0, nullptr},
        {"20 layers, a byte too little, uniform merged image", 20, MergedUniform, twenty - 1, 1, L"Background"},
        {"one plain layer, no composite of its own", 1, MergedMissing, one, 1, L"a"},
        {"one plain layer, a byte too little", 1, MergedMissing, one - 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PsdSetMemoryLimit(c.memory);
        bool tooCostly = false;
        DocPtr doc(ReadAsOpened(ManyLayers(w, h, c.records, false, c.merged), &tooCostly));
        PsdSetMemoryLimit(0);
        EXPECT_EQ(c.layers == 0, tooCostly);
        ASSERT_EQ(c.layers != 0, doc != nullptr);
        if (doc) {
            EXPECT_EQ(c.layers, doc->layerCount);
            EXPECT_STREQ(c.first, doc->layers[0]->name);
        }
    }
}

// Real layered files keep opening: ImageMagick's 20 layers over a canvas of 1600 x 1200 (its
// first layer the whole canvas, the others smaller at offsets), and its picture of one layer.
TEST(PsdLayers, ImageMagicksLayersOpen) {
    bool tooCostly = true;
    DocPtr doc(ReadAsOpened(HostileData("legit-layers-20.psd"), &tooCostly));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(tooCostly);
    EXPECT_EQ(1600, doc->width);
    EXPECT_EQ(1200, doc->height);
    ASSERT_EQ(20, doc->layerCount);
    EXPECT_EQ(0xFFu, At(doc.get(), 0, 1599, 1199) >> 24) << "the gradient fills the canvas";
    // Layer 2 is a plasma of 274 x 196 at (122, 86): opaque there, transparent beside it.
    EXPECT_EQ(0xFFu, At(doc.get(), 2, 122, 86) >> 24);
    EXPECT_EQ(0u, At(doc.get(), 2, 121, 86) >> 24);
    EXPECT_EQ(0u, At(doc.get(), 2, 122 + 274, 86) >> 24);
    DocPtr photo(ReadAsOpened(HostileData("legit-photo-376x282.psd"), &tooCostly));
    ASSERT_TRUE(photo);
    EXPECT_EQ(376, photo->width);
    EXPECT_EQ(1, photo->layerCount);
}

TEST(PsdHostile, ZipCompressedMergedImageIsNotRead) {
    std::vector<u8> b = RawRgb(2, 1, {1, 2, 3, 4, 5, 6});
    b[26 + 12 + 1] = 2;  // compression word after the three empty sections
    EXPECT_EQ(nullptr, ReadBytes(b));
}

// Cuts the file at every length and changes many of its bytes one at a time, and checks that
// each damaged copy opens or fails cleanly and gives the thumbnail of the whole file piece by
// piece too (defined with the piece-by-piece thumbnails below).
void ExpectDamageMetCleanly(const char *name);

// Every truncation and many single-byte changes of real files either open or fail cleanly, and
// their thumbnails read piece by piece are those of the whole damaged file (the sanitizers
// watch every read).
TEST(PsdHostile, TruncatedAndCorruptedFilesFailCleanly) {
    for (const char *name : {"bounds.psd", "unicode.psd", "groups.psd", "levels-uniform.psd",
                             "im-rgb-raw.psd", "im-rgb16.psd", "im-cmyk.psd", "im-bitmap.psd"})
        ExpectDamageMetCleanly(name);
}

// ---- Thumbnails read piece by piece ----

// A file in memory as a byte source that counts the bytes read and notes whether any read
// touched bytes from avoidFrom to avoidTo (exclusive).
struct CountingSource {
    const std::vector<u8> *bytes;
    u64 read, avoidFrom, avoidTo;
    bool touched;
    static bool Read(void *context, u64 offset, void *dst, size_t count) {
        CountingSource *c = (CountingSource *)context;
        memcpy(dst, c->bytes->data() + offset, count);
        c->read += count;
        if (count && offset < c->avoidTo && offset + count > c->avoidFrom) c->touched = true;
        return true;
    }
};

struct Thumb {
    bool ok;
    i32 w, h, fw, fh;
    std::vector<u32> px;
};

Thumb ThumbFromWhole(const std::vector<u8> &bytes, i32 longest) {
    Thumb t = {};
    PsdFile f;
    u32 *px = nullptr;
    if (!OpenBytes(bytes, &f)) return t;
    t.ok = PsdThumbnailOpened(&f, longest, &px, &t.w, &t.h, &t.fw, &t.fh);
    if (t.ok) t.px.assign(px, px + (size_t)t.w * t.h);
    free(px);
    return t;
}

Thumb ThumbFromPieces(CountingSource *c, i32 longest, u64 reservedBytes) {
    ImageByteSource source = {c->bytes->size(), CountingSource::Read, c};
    Thumb t = {};
    u32 *px = nullptr;
    t.ok = PsdLoadThumbnailFrom(&source, longest, reservedBytes, &px, &t.w, &t.h, &t.fw, &t.fh);
    if (t.ok) t.px.assign(px, px + (size_t)t.w * t.h);
    free(px);
    return t;
}

// Read piece by piece, a thumbnail is the one the whole file gives, or fails where that fails.
void ExpectSameThumb(const std::vector<u8> &bytes, i32 longest, const std::string &what) {
    CountingSource c = {&bytes, 0, 0, 0, false};
    Thumb whole = ThumbFromWhole(bytes, longest), pieces = ThumbFromPieces(&c, longest, ~0ull);
    ASSERT_EQ(whole.ok, pieces.ok) << what;
    if (!whole.ok) return;
    EXPECT_EQ(whole.w, pieces.w) << what;
    EXPECT_EQ(whole.h, pieces.h) << what;
    EXPECT_EQ(whole.fw, pieces.fw) << what;
    EXPECT_EQ(whole.fh, pieces.fh) << what;
    EXPECT_TRUE(whole.px == pieces.px) << what;
}

TEST(PsdThumbnailPieces, EveryFileGivesTheThumbnailOfTheWholeFile) {
    for (const char *name :
         {"blend-modes.psd", "bounds.psd", "dissolve-uniform.psd", "groups-hidden.psd", "groups.psd", "im-bitmap.psd",
          "im-cmyk.psd", "im-gray.psd", "im-indexed.psd", "im-ppcm.psd", "im-rgb-raw.psd", "im-rgb-rle.psd",
          "im-rgb16.psd", "im-white-1300.psd", "layers-401.psd", "levels-merged.psd", "mask-merged.psd",
          "transparent.psd", "unicode.psd"}) {
        std::vector<u8> bytes = LoadData(name);
        for (i32 longest : {1, 3, 256}) ExpectSameThumb(bytes, longest, std::string(name) + " " + std::to_string(longest));
    }
    std::vector<u8> alpha = RawImage(4, 2, 1, {1, 2, 3, 4, 5, 6, 0, 255});
    ExpectSameThumb(alpha, 256, "merged transparency");
}

void ExpectDamageMetCleanly(const char *name) {
    SCOPED_TRACE(name);
    std::vector<u8> bytes = LoadData(name);
    auto check = [](const std::vector<u8> &damaged, const std::string &what) {
        DocDestroy(ReadBytes(damaged));
        ExpectSameThumb(damaged, 7, what);
    };
    for (size_t n = 0; n < bytes.size(); n += 1 + n / 64)
        check(std::vector<u8>(bytes.begin(), bytes.begin() + n), std::string(name) + " cut at " + std::to_string(n));
    for (size_t i = 0; i < bytes.size(); i++) {
        std::vector<u8> bad = bytes;
        bad[i] ^= (u8)(0x80 >> (i % 8)) | 0x01;
        check(bad, std::string(name) + " byte " + std::to_string(i));
    }
}

// Damage anywhere is met as the whole-file reader meets it (the sanitizers watch every read);
// im-cmyk.psd and groups.psd are walked by PsdHostile.TruncatedAndCorruptedFilesFailCleanly.
TEST(PsdThumbnailPieces, TruncatedAndCorruptedFilesFailAsTheWholeFileDoes) {
    for (const char *name : {"im-rgb-rle.psd", "im-indexed.psd", "transparent.psd"}) ExpectDamageMetCleanly(name);
}

// A thumbnail reads the header, the sections' lengths, the layer count and, of the merged
// image, the row table and the channels it decodes: neither the image resources nor the
// layer records and channels nor the merged image's further channels. Its cost counts what
// it holds: it loads within it, and not within a byte less.
TEST(PsdThumbnailPieces, ReadsOnlyWhatItDecodesAndHoldsWhatItReserved) {
    const u32 w = 40, h = 30, channels = 5;  // RGB, the merged transparency, a spot colour
    Psd p;
    p.Header(channels, h, w, 8, 3);
    p.U32(0);
    p.U32(4096);  // resources
    u64 resources = p.b.size();
    p.b.resize(p.b.size() + 4096, 0xEE);
    p.U32(200000);  // layer and mask information: its layer info, count -1 (merged transparency)
    u64 layerSection = p.b.size();
    p.U32(200000 - 4), p.U16(0xFFFF);
    p.b.resize(layerSection + 200000, 0xEE);
    p.U16(1);  // PackBits
    std::vector<std::vector<u8>> rows;
    for (u32 k = 0; k < channels; k++)
        for (u32 y = 0; y < h; y++) {
            std::vector<u8> row(w);
            for (u32 x = 0; x < w; x++) row[x] = (u8)(k == 3 ? 255 - x : k * 60 + x + y);
            rows.push_back(PackRow(row));
        }
    for (auto &r : rows) p.U16((u32)r.size());
    for (u32 i = 0; i < 4 * h; i++) p.b.insert(p.b.end(), rows[i].begin(), rows[i].end());
    u64 spot = p.b.size();
    for (u32 i = 4 * h; i < rows.size(); i++) p.b.insert(p.b.end(), rows[i].begin(), rows[i].end());
    ExpectSameThumb(p.b, 16, "planned file");
    struct Avoid {
        const char *what;
        u64 from, to;
    } avoid[] = {
        {"the image resources", resources, resources + 4096},
        {"the layer records and channels", layerSection + 6, layerSection + 200000},
        {"the spot colour channel", spot, p.b.size()},
    };
    // The merged image section up to the spot colour: the compression, the table and the data
    // of the channels decoded. The table's first rows are read twice, to plan and to decode.
    u64 decodedSection = spot - (layerSection + 200000);
    for (const Avoid &a : avoid) {
        CountingSource c = {&p.b, 0, a.from, a.to, false};
        ASSERT_TRUE(ThumbFromPieces(&c, 16, ~0ull).ok) << a.what;
        EXPECT_FALSE(c.touched) << a.what;
        EXPECT_LT(c.read, 2 * decodedSection) << a.what;
    }
    CountingSource c = {&p.b, 0, 0, 0, false};
    ImageByteSource source = {p.b.size(), CountingSource::Read, &c};
    u64 cost = 0;
    ASSERT_TRUE(PsdThumbnailCostFrom(&source, 16, &cost));
    EXPECT_GE(cost, (u64)w * h * 4 + decodedSection) << "the merged image and the data read";
    EXPECT_TRUE(ThumbFromPieces(&c, 16, cost).ok);
    EXPECT_FALSE(ThumbFromPieces(&c, 16, cost - 1).ok);
}

TEST(PsdPath, ExtensionIsCaseInsensitive) {
    EXPECT_TRUE(PsdIsPsdPath(L"C:\\a\\b.psd"));
    EXPECT_TRUE(PsdIsPsdPath(L"B.PsD"));
    EXPECT_FALSE(PsdIsPsdPath(L"b.psb"));
    EXPECT_FALSE(PsdIsPsdPath(L"b.psd.png"));
    EXPECT_FALSE(PsdIsPsdPath(L"psd"));
}

#ifdef _WIN32
TEST(PsdFiles, ReadFileThumbnailAndMergedFromPaths) {
    std::string path = std::string(VELMORA_TEST_DATA) + "/psd/blend-modes.psd";
    std::wstring wpath(path.begin(), path.end());
    DocPtr doc(PsdReadFile(wpath.c_str()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(14, doc->layerCount);
    u32 *px = nullptr;
    i32 w, h, fw, fh, dpi;
    ASSERT_TRUE(PsdLoadThumbnail(wpath.c_str(), 2, &px, &w, &h, &fw, &fh));
    EXPECT_EQ(2, w);
    EXPECT_EQ(1, h);
    free(px);
    ASSERT_TRUE(PsdReadMerged(wpath.c_str(), &px, &w, &h, &dpi));
    EXPECT_EQ(4, w);
    EXPECT_EQ(72, dpi);
    free(px);
    EXPECT_EQ(nullptr, PsdReadFile(L"no such file.psd"));
}
#endif
