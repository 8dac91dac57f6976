// Declared sizes read from headers alone, for every format the decoders sniff, and the limits
// every reader shares.
#include "files/image_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/image_limits.h"

namespace {

typedef std::vector<u8> Bytes;

// Each int is narrowed to a byte, so callers can list marker values such as 0xFF next to plain
// counts.
void Add(Bytes &b, std::initializer_list<int> v) {
    for (int x : v) b.push_back((u8)x);
}
void AddText(Bytes &b, const char *s) {
    while (*s) b.push_back((u8)*s++);
}
// The high byte goes first; Le16 below writes the same two bytes in the opposite order.
void Be16(Bytes &b, u32 v) { Add(b, {(int)(v >> 8 & 0xFF), (int)(v & 0xFF)}); }
void Be32(Bytes &b, u32 v) { Be16(b, v >> 16), Be16(b, v & 0xFFFF); }
void Le16(Bytes &b, u32 v) { Add(b, {(int)(v & 0xFF), (int)(v >> 8 & 0xFF)}); }
void Le32(Bytes &b, u32 v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }
void Zeros(Bytes &b, size_t n) { b.insert(b.end(), n, 0); }

// Writes the signature and a 13-byte IHDR chunk only. The reported bits per pixel come from depth
// and colour type: depth 16 with type 6 (RGBA) gives 64, and depth 8 with type 2 (RGB) gives 24.
Bytes Png(u32 w, u32 h, int depth, int type) {
    Bytes b;
    Add(b, {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    Be32(b, 13);
    AddText(b, "IHDR");
    Be32(b, w), Be32(b, h);
    Add(b, {depth, type, 0, 0, 0});
    Be32(b, 0);  // CRC: not looked at
    return b;
}

// SOI, fill bytes, an APP1 segment of `appBytes`, a restart marker, then the frame header.
Bytes Jpeg(int sof, u32 w, u32 h, size_t appBytes) {
    Bytes b;
    Add(b, {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1});
    // The segment length counts its own two bytes, so an appBytes of 65533 writes 65535, the
    // largest length 16 bits can hold.
    Be16(b, (u32)appBytes + 2);
    Zeros(b, appBytes);
    Add(b, {0xFF, 0xD0, 0xFF, 0xDB});
    // A quantisation table of length 67 is the 2 length bytes plus 65 zero bytes of body.
    Be16(b, 67);
    Zeros(b, 65);
    Add(b, {0xFF, sof});
    // A length of 17 is 2 for the length, 1 for precision, 4 for the two sides and 1 for the
    // component count, plus 3 bytes for each of the 3 components.
    Be16(b, 17);
    Add(b, {8});
    // The frame header stores height before width.
    Be16(b, h), Be16(b, w);
    Add(b, {3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    Add(b, {0xFF, 0xD9});
    return b;
}

// A frame header of `components` (the first sampled 2 x 2, the others 1 x 1), the tables a
// scan needs, then the first scan over `scanComponents` of them. `cut` ends the bytes before
// the scan.
Bytes JpegScan(int sof, int components, int scanComponents, bool cut = false) {
    Bytes b;
    Add(b, {0xFF, 0xD8, 0xFF, 0xE0});
    Be16(b, 16);
    Zeros(b, 14);
    Add(b, {0xFF, sof});
    // The 8 fixed bytes are 2 for the length, 1 for precision, 4 for the sides and 1 for the
    // count, plus 3 per component.
    Be16(b, (u32)(8 + 3 * components));
    Add(b, {8});
    // Height 8000, then width 12000. Every case in the one-pass test expects this size.
    Be16(b, 8000), Be16(b, 12000);
    Add(b, {components});
    for (int i = 0; i < components; i++) Add(b, {i + 1, i == 0 ? 0x22 : 0x11, 0});
    Add(b, {0xFF, 0xDB});
    Be16(b, 67);
    Zeros(b, 65);
    Add(b, {0xFF, 0xC4});
    // A Huffman table of 20 bytes: the 2-byte length, a class/id byte, 16 code-length counts (one
    // code of length 1, the others 0) and its single symbol.
    Be16(b, 20);
    Add(b, {0x00, 1});
    Zeros(b, 15);
    Add(b, {0});
    if (cut) return b;
    Add(b, {0xFF, 0xDA});
    // The 6 fixed bytes are 2 for the length, 1 for the count and 3 for the spectral and
    // approximation bytes written after the component list.
    Be16(b, (u32)(6 + 2 * scanComponents));
    Add(b, {scanComponents});
    for (int i = 0; i < scanComponents; i++) Add(b, {i + 1, 0});
    Add(b, {0, 63, 0});
    Zeros(b, 32);
    Add(b, {0xFF, 0xD9});
    return b;
}

// A logical screen with a global colour table, a graphic control extension, then the first
// image descriptor at (left, top) of w x h.
Bytes Gif(u32 sw, u32 sh, u32 left, u32 top, u32 w, u32 h) {
    Bytes b;
    AddText(b, "GIF89a");
    Le16(b, sw), Le16(b, sh);
    // The packed byte's size field of 1 gives a table of 2^(1+1) = 4 entries of 3 bytes each,
    // which is the 12 zero bytes that follow.
    Add(b, {0x81, 0, 0});
    Zeros(b, 12);  // 4 colours
    Add(b, {0x21, 0xF9, 4, 1, 0, 0, 0, 0});
    Add(b, {0x2C});
    Le16(b, left), Le16(b, top), Le16(b, w), Le16(b, h);
    Add(b, {0, 2, 1, 0, 0, 0x3B});
    return b;
}

// A header size of 12 takes 16-bit sides. Any other size writes 16 bytes of 32-bit fields and pads
// the rest with zeros, so 40 adds 24 zero bytes.
Bytes Bmp(u32 headerSize, i32 w, i32 h, int bits) {
    Bytes b;
    AddText(b, "BM");
    // The file size, reserved and pixel-offset fields, left at zero.
    Zeros(b, 12);
    Le32(b, headerSize);
    if (headerSize == 12) {
        Le16(b, (u32)w), Le16(b, (u32)h), Le16(b, 1), Le16(b, (u32)bits);
    } else {
        Le32(b, (u32)w), Le32(b, (u32)h), Le16(b, 1), Le16(b, (u32)bits);
        Zeros(b, headerSize - 16);
    }
    return b;
}

// A TIFF whose first directory sits after `gap` bytes of strip data, with the width as a LONG
// and the length as a SHORT, BitsPerSample as three SHORTs stored away from the entry.
Bytes Tiff(bool little, u32 w, u32 h, size_t gap) {
    Bytes b;
    auto u16 = [&](u32 v) { little ? Le16(b, v) : Be16(b, v); };
    auto u32v = [&](u32 v) { little ? Le32(b, v) : Be32(b, v); };
    AddText(b, little ? "II" : "MM");
    u16(42);
    // The 8-byte header is followed by the three BitsPerSample values (6 bytes) and then the gap,
    // so the directory offset is 8 + 6 + gap.
    u32 bitsAt = 8, ifd = (u32)(8 + 6 + gap);
    u32v(ifd);
    u16(16), u16(16), u16(16);
    Zeros(b, gap);
    u16(4);
    u16(256), u16(4), u32v(1), u32v(w);
    // A SHORT value sits in the first two bytes of the 4-byte value field, so a zero pad follows
    // it.
    u16(257), u16(3), u32v(1), u16(h), u16(0);
    // Three SHORTs take 6 bytes and do not fit the 4-byte field, so the entry points back to
    // offset 8. The expected bits are 3 × 16 = 48.
    u16(258), u16(3), u32v(3), u32v(bitsAt);
    u16(277), u16(3), u32v(1), u16(3), u16(0);
    u32v(0);
    return b;
}

struct IcoEntry {
    int w, h;           // directory bytes, 0 meaning 256
    Bytes image;        // the image the entry points to
};

Bytes Ico(const std::vector<IcoEntry> &entries) {
    Bytes b;
    Add(b, {0, 0, 1, 0});
    Le16(b, (u32)entries.size());
    // Images start after the 6-byte header and the 16-byte entries. With two entries the first
    // image sits at 38.
    u32 at = 6 + 16 * (u32)entries.size();
    for (const IcoEntry &e : entries) {
        Add(b, {e.w, e.h, 0, 0});
        Le16(b, 1), Le16(b, 32);
        Le32(b, (u32)e.image.size()), Le32(b, at);
        at += (u32)e.image.size();
    }
    for (const IcoEntry &e : entries) b.insert(b.end(), e.image.begin(), e.image.end());
    return b;
}

// Writes 16 bytes of fields and 24 zero bytes, a 40-byte info header. storedHeight is the doubled
// height an icon bitmap stores.
Bytes IconDib(i32 w, i32 storedHeight) {
    Bytes b;
    Le32(b, 40), Le32(b, (u32)w), Le32(b, (u32)storedHeight), Le16(b, 1), Le16(b, 32);
    Zeros(b, 24);
    return b;
}

Bytes Psd(u32 w, u32 h, int channels, int depth, int version = 1) {
    Bytes b;
    AddText(b, "8BPS");
    Be16(b, (u32)version);
    Zeros(b, 6);
    // Height comes before width. Colour mode 3 is written, and 3 channels of depth 8 are expected
    // to give 24 bits.
    Be16(b, (u32)channels), Be32(b, h), Be32(b, w), Be16(b, (u32)depth), Be16(b, 3);
    return b;
}

// Takes the bytes by value and truncates them to n.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// The expected sizes come from the embedded image rather than the ICO directory: a PNG inside
// reports 40000, and a bitmap storing 80000 rows reports 40000. For GIF, a frame at left 60000
// with width 5000 reaches 65000 and top 10 with height 40000 reaches 40010, both past the 16 × 16
// screen. A BMP height of INT32_MIN is expected as magnitude 0x80000000.
TEST(ImageHeader, ReadsTheDeclaredSizeOfEveryFormat) {
    struct Case {
        const char *name;
        Bytes bytes;
        i32 kind;
        u64 width, height;
        i32 bits;
    } cases[] = {
        {"PNG 1-bit 32768 x 32768", Png(32768, 32768, 1, 0), IMAGE_HEADER_PNG, 32768, 32768, 1},
        {"PNG 16-bit RGBA", Png(40000, 3, 16, 6), IMAGE_HEADER_PNG, 40000, 3, 64},
        {"PNG of 2^32 - 1 per side", Png(0xFFFFFFFFu, 0xFFFFFFFFu, 8, 2), IMAGE_HEADER_PNG, 0xFFFFFFFFull,
         0xFFFFFFFFull, 24},
        {"JPEG baseline after APP1 and fill bytes", Jpeg(0xC0, 65500, 1200, 300), IMAGE_HEADER_JPEG, 65500, 1200, 24},
        {"JPEG progressive after a full APP1", Jpeg(0xC2, 640, 48000, 65533), IMAGE_HEADER_JPEG, 640, 48000, 24},
        {"GIF screen", Gif(65535, 65535, 0, 0, 1, 1), IMAGE_HEADER_GIF, 65535, 65535, 8},
        {"GIF frame past the screen", Gif(16, 16, 60000, 10, 5000, 40000), IMAGE_HEADER_GIF, 65000, 40010, 8},
        {"BMP info header", Bmp(40, 30000, 30000, 8), IMAGE_HEADER_BMP, 30000, 30000, 8},
        {"BMP top-down", Bmp(124, 70000, -4, 32), IMAGE_HEADER_BMP, 70000, 4, 32},
        {"BMP height INT_MIN", Bmp(40, 1, INT32_MIN, 1), IMAGE_HEADER_BMP, 1, 0x80000000ull, 1},
        {"BMP core header", Bmp(12, 65535, 2, 24), IMAGE_HEADER_BMP, 65535, 2, 24},
        {"TIFF little-endian", Tiff(true, 40000, 40000, 0), IMAGE_HEADER_TIFF, 40000, 40000, 48},
        {"TIFF big-endian, directory after the data", Tiff(false, 35000, 10, 5000), IMAGE_HEADER_TIFF, 35000, 10,
         48},
        {"ICO sides of 0 mean 256", Ico({{16, 16, IconDib(16, 32)}, {0, 0, IconDib(256, 512)}}), IMAGE_HEADER_ICO,
         256, 256, 32},
        {"ICO holding a huge PNG", Ico({{0, 0, Png(40000, 40000, 1, 0)}}), IMAGE_HEADER_ICO, 40000, 40000, 32},
        {"ICO bitmap stores twice its height", Ico({{32, 32, IconDib(32, 80000)}}), IMAGE_HEADER_ICO, 32, 40000,
         32},
        {"PSD", Psd(30000, 9000, 3, 8), IMAGE_HEADER_PSD, 30000, 9000, 24},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.name;
    }
}

// Only a sequential frame whose first scan carries every component decodes in one pass, row
// band by row band; any other JPEG keeps the whole image while it decodes, and so does every
// other format as far as the header tells.
TEST(ImageHeader, TellsWhetherAJpegDecodesInOnePass) {
    struct Case {
        const char *name;
        Bytes bytes;
        bool singleScan;
    } cases[] = {
        {"baseline, one scan of three components", JpegScan(0xC0, 3, 3), true},
        {"extended sequential, one scan", JpegScan(0xC1, 3, 3), true},
        {"baseline grey", JpegScan(0xC0, 1, 1), true},
        {"progressive", JpegScan(0xC2, 3, 3), false},
        {"progressive grey", JpegScan(0xC2, 1, 1), false},
        {"baseline, one component a scan", JpegScan(0xC0, 3, 1), false},
        {"baseline, scan of more components than the frame", JpegScan(0xC0, 1, 3), false},
        {"lossless", JpegScan(0xC3, 3, 3), false},
        {"arithmetic sequential", JpegScan(0xC9, 3, 3), false},
        {"baseline cut before its scan", JpegScan(0xC0, 3, 3, true), false},
        {"baseline whose scan header is cut", Cut(JpegScan(0xC0, 3, 3), JpegScan(0xC0, 3, 3, true).size() + 4),
         false},
        {"PNG", Png(12000, 8000, 8, 2), false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.width, 12000u) << c.name;
        EXPECT_EQ(info.height, 8000u) << c.name;
        EXPECT_EQ(info.singleScan, c.singleScan) << c.name;
    }
}

// Whatever cannot be followed to a size is unknown: the decoder decides about those.
TEST(ImageHeader, LeavesWhatItCannotFollowUnknown) {
    // A scan marker comes before any frame header.
    Bytes scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 17, 8, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes badMarker = {0xFF, 0xD8, 0x12, 0x34, 0, 0, 0, 0};
    // The length 0xFFF0 runs far past the 8 bytes present.
    Bytes segmentPastEnd = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0};
    // A length of 0 is below the 2 bytes the length field itself takes.
    Bytes zeroLength = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0};
    // The directory offset 0xFFFFFFF0 lies beyond the 8-byte file.
    Bytes tiffPastEnd = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"PNG cut inside IHDR", Cut(Png(100, 100, 8, 6), 20)},
        {"PNG whose first chunk is not IHDR", [] {
             Bytes b = Png(100, 100, 8, 6);
             // Bytes 12 to 15 hold the first chunk's type, right after the 8-byte signature and
             // the 4-byte length.
             b[12] = 'I', b[13] = 'D', b[14] = 'A', b[15] = 'T';
             return b;
         }()},
        {"PNG of zero width", Png(0, 100, 8, 6)},
        {"JPEG scan before any frame header", scanFirst},
        {"JPEG marker without FF", badMarker},
        {"JPEG segment past the end", segmentPastEnd},
        {"JPEG segment length below 2", zeroLength},
        {"JPEG cut inside the frame header", Cut(Jpeg(0xC0, 100, 100, 10), 95)},
        {"GIF cut in the screen", Cut(Gif(10, 10, 0, 0, 1, 1), 9)},
        {"BMP header size 13", [] {
             Bytes b = Bmp(40, 10, 10, 8);
             // Offset 14 is the header-size field: 2 bytes of "BM" plus 12 bytes of file fields.
             b[14] = 13;
             return b;
         }()},
        {"TIFF directory past the end", tiffPastEnd},
        {"TIFF without width", Cut(Tiff(true, 5, 5, 0), 8 + 6 + 2)},
        {"ICO entry past the end", Cut(Ico({{16, 16, IconDib(16, 32)}}), 12)},
        {"PSB (version 2)", Psd(300000, 10, 3, 8, 2)},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        // Starting from -1 shows that the reader itself sets the kind to unknown when it fails.
        info.kind = -1;
        EXPECT_FALSE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.kind, IMAGE_HEADER_UNKNOWN) << c.name;
    }
    ImageHeaderInfo info;
    // A null pointer with a nonzero size is also refused.
    EXPECT_FALSE(ImageHeaderReadMemory(nullptr, 100, &info));
}

// A huge count of tiny JPEG segments or GIF sub-blocks is walked to its end without trouble.
TEST(ImageHeader, WalksLongChainsOfSegments) {
    Bytes jpeg = {0xFF, 0xD8};
    // Each segment's length of 2 covers only the length field, so its body is empty.
    for (int i = 0; i < 200000; i++) Add(jpeg, {0xFF, 0xFE, 0, 2});
    Bytes tail = Jpeg(0xC0, 123, 45, 2);
    // Skipping the tail's first two bytes drops its second SOI marker.
    jpeg.insert(jpeg.end(), tail.begin() + 2, tail.end());
    ImageHeaderInfo info;
    ASSERT_TRUE(ImageHeaderReadMemory(jpeg.data(), jpeg.size(), &info));
    EXPECT_EQ(info.width, 123u);
    EXPECT_EQ(info.height, 45u);
}

// The cases straddle a side of 30000 and about 250 million pixels: 30000 × 8333 = 249,990,000 is
// allowed, while 30000 × 8334 = 250,020,000 is not. 2^32 × 2^32 wraps to 0 in 64 bits, and
// all-ones × 2 overflows, yet both must still be refused.
TEST(ImageLimits, SidesAndPixelCountInSixtyFourBits) {
    struct {
        u64 w, h;
        bool allowed;
    } cases[] = {
        {30000, 8333, true},     {30000, 8334, false},    {15811, 15811, true}, {15812, 15812, false},
        {30001, 1, false},       {1, 30001, false},       {0, 10, false},       {10, 0, false},
        {1, 1, true},            {32768, 32768, false},   {1ull << 32, 1ull << 32, false},
        {0xFFFFFFFFFFFFFFFFull, 2, false},
    };
    for (const auto &c : cases) EXPECT_EQ(ImageSizeAllowed(c.w, c.h), c.allowed) << c.w << " x " << c.h;
}

}  // namespace
