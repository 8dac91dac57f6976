#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include "files/formats/exif.h"

static std::vector<u8> ReadData(const std::string &name) {
    std::string path = std::string(VELMORA_TEST_DATA) + "/codecs/" + name;
    std::vector<u8> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    u8 buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

// Parses an exactly sized heap copy, so that the sanitizers see any read past the end.
static i32 Parse(const std::vector<u8> &bytes, size_t size) {
    u8 *copy = new u8[size ? size : 1];
    if (size) memcpy(copy, bytes.data(), size);
    i32 o = ExifJpegOrientation(copy, size);
    delete[] copy;
    return o;
}

// A JPEG head with one APP1 "Exif" block whose IFD0 has a resolution entry and then the
// orientation entry, in the given byte order.
static std::vector<u8> MakeExifJpeg(bool little, u32 orientation) {
    std::vector<u8> tiff;
    auto u16 = [&](u32 v) {
        if (little) tiff.insert(tiff.end(), {(u8)v, (u8)(v >> 8)});
        else tiff.insert(tiff.end(), {(u8)(v >> 8), (u8)v});
    };
    auto u32v = [&](u32 v) {
        if (little) tiff.insert(tiff.end(), {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)});
        else tiff.insert(tiff.end(), {(u8)(v >> 24), (u8)(v >> 16), (u8)(v >> 8), (u8)v});
    };
    tiff.push_back(little ? 'I' : 'M');
    tiff.push_back(little ? 'I' : 'M');
    u16(42);
    u32v(8);
    u16(2);
    u16(282), u16(5), u32v(1), u32v(0);          // XResolution, offset unused here
    u16(274), u16(3), u32v(1), u16(orientation), u16(0);
    u32v(0);
    std::vector<u8> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    size_t len = tiff.size() + 8;
    jpeg.push_back((u8)(len >> 8));
    jpeg.push_back((u8)len);
    jpeg.insert(jpeg.end(), {'E', 'x', 'i', 'f', 0, 0});
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// Files written by exiftool, every orientation in both byte orders.
TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    for (const char *order : {"II", "MM"}) {
        for (int o = 1; o <= 8; o++) {
            std::string name = "orient-" + std::to_string(o) + "-" + order + ".jpg";
            std::vector<u8> bytes = ReadData(name);
            ASSERT_FALSE(bytes.empty()) << name;
            EXPECT_EQ(o, Parse(bytes, bytes.size())) << name;
        }
    }
    std::vector<u8> plain = ReadData("no-exif.jpg");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(1, Parse(plain, plain.size()));
}

TEST(ExifOrientation, SkipsFillBytesBetweenSegments) {
    std::vector<u8> bytes = ReadData("orient-6-MM.jpg");
    ASSERT_FALSE(bytes.empty());
    // Extra FF bytes before the first marker after SOI.
    bytes.insert(bytes.begin() + 2, {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(6, Parse(bytes, bytes.size()));
    std::vector<u8> built = MakeExifJpeg(true, 5);
    built.insert(built.begin() + 2, 0xFF);
    EXPECT_EQ(5, Parse(built, built.size()));
}

TEST(ExifOrientation, RejectsOutOfRangeAndMalformedBlocks) {
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        i32 expected;
    };
    std::vector<u8> badOrder = MakeExifJpeg(true, 3);
    badOrder[12] = 'X';
    std::vector<u8> farIfd = MakeExifJpeg(false, 3);
    farIfd[17] = 0x40;  // IFD0 offset 0x40 lies past the block
    std::vector<u8> shortLength = MakeExifJpeg(true, 3);
    shortLength[4] = 0, shortLength[5] = 1;  // segment length below 2
    std::vector<u8> notStart = MakeExifJpeg(true, 3);
    notStart[1] = 0xD9;
    std::vector<u8> scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08};
    std::vector<u8> afterScan = MakeExifJpeg(true, 3);
    scanFirst.insert(scanFirst.end(), afterScan.begin() + 2, afterScan.end());
    std::vector<u8> noExifName = MakeExifJpeg(true, 3);
    noExifName[6] = 'e';
    Case cases[] = {
        {"orientation 0", MakeExifJpeg(true, 0), 1},
        {"orientation 9", MakeExifJpeg(false, 9), 1},
        {"orientation 8 big-endian", MakeExifJpeg(false, 8), 8},
        {"orientation 2 little-endian", MakeExifJpeg(true, 2), 2},
        {"unknown byte order", badOrder, 1},
        {"IFD past the block", farIfd, 1},
        {"segment length 1", shortLength, 1},
        {"not a JPEG", notStart, 1},
        {"start of scan before APP1", scanFirst, 1},
        {"APP1 that is not Exif", noExifName, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.expected, Parse(c.bytes, c.bytes.size())) << c.what;
    EXPECT_EQ(1, ExifJpegOrientation(nullptr, 0));
}

// Every prefix of a real file: the walk must stay inside the bytes and only ever find the
// true value or give up.
TEST(ExifOrientation, TruncatedFilesNeverReadPastTheEnd) {
    std::vector<u8> bytes = ReadData("orient-7-II.jpg");
    ASSERT_FALSE(bytes.empty());
    bool foundInPrefix = false;
    for (size_t n = 0; n <= bytes.size(); n++) {
        i32 o = Parse(bytes, n);
        EXPECT_TRUE(o == 1 || o == 7) << n;
        if (n < 40 && o == 7) foundInPrefix = true;
    }
    EXPECT_FALSE(foundInPrefix);  // the tag itself lies beyond byte 40
    std::vector<u8> built = MakeExifJpeg(false, 4);
    for (size_t n = 0; n <= built.size(); n++) {
        i32 o = Parse(built, n);
        EXPECT_TRUE(o == 1 || o == 4) << n;
    }
    EXPECT_EQ(4, Parse(built, built.size() - 2));  // without the end marker
}
