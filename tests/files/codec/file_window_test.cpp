// A file read through its window: every read gives the file's own bytes, wherever it lies and
// however it follows the one before; a walk that goes from one record's header to the next
// over large data between them takes the headers from the file, not the data; and a load given
// up reads nothing more.
#include "files/codec/file_window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/codec/codecs.h"
#include "tests/support/test_data.h"

namespace {

typedef std::vector<u8> Bytes;

std::wstring WriteTemp(const wchar_t *name, const Bytes &bytes) {
    std::wstring path = WriteTempFile(name, bytes);
    EXPECT_FALSE(path.empty());
    return path;
}

void Be32(Bytes &b, u32 v) {
    for (int i = 3; i >= 0; i--) b.push_back((u8)(v >> (8 * i)));
}

void Chunk(Bytes &b, const char *type, size_t bytes) {
    Be32(b, (u32)bytes);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), bytes, 0);
    Be32(b, 0);  // CRC: the walk does not look at it
}

void Le16(Bytes &b, u32 v) { b.push_back((u8)v), b.push_back((u8)(v >> 8)); }
void Le32(Bytes &b, u32 v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }

// A TIFF of `count` directories of a 1 x 1 page each, `apart` bytes from one another, the first
// at the end of the file and each naming the one before it in the file as the next.
Bytes TiffChainedBackwards(u32 count, u32 apart) {
    Bytes b = {'I', 'I', 42, 0};
    Le32(b, 8 + (count - 1) * apart);
    for (u32 i = 0; i < count; i++) {
        b.resize(8 + (size_t)i * apart, 0);
        Le16(b, 2);
        for (u32 tag : {256u, 257u}) Le16(b, tag), Le16(b, 3), Le32(b, 1), Le32(b, 1);
        Le32(b, i ? 8 + (i - 1) * apart : 0);
    }
    return b;
}

// An RGBA PNG of 2000 x 2000 whose image data lies in `chunks` chunks of `bytes` each.
Bytes PngOfChunks(size_t chunks, size_t bytes) {
    Bytes b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    Be32(b, 13);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    Be32(b, 2000), Be32(b, 2000);
    b.insert(b.end(), {8, 6, 0, 0, 0});
    Be32(b, 0);
    for (size_t i = 0; i < chunks; i++) Chunk(b, "IDAT", bytes);
    Chunk(b, "IEND", 0);
    return b;
}

TEST(FileWindow, EveryReadGivesTheFilesBytes) {
    Bytes file(3 * FileWindowBytes + 12345);
    for (size_t i = 0; i < file.size(); i++) file[i] = (u8)(i * 2654435761u >> 13);
    std::wstring path = WriteTemp(L"velmora-file-window.bin", file);
    const struct {
        u64 at;
        size_t count;
    } reads[] = {
        {0, 8},                                        // the first read fills the window
        {100, 4000},                                   // within it
        {FileWindowBytes - 4, 8},                      // across its end
        {FileWindowBytes + 40000, 8},                  // past a skip: a little is read
        {FileWindowBytes + 40004, 16},                 // just after it
        {FileWindowBytes + 40010, 70000},              // beyond the little that was read
        {2 * FileWindowBytes + 500000, 3},             // another skip
        {10, 20},                                      // back to the start
        {0, FileWindowBytes + 1},                      // longer than the window
        {file.size() - 5, 5},                          // the last bytes
        {file.size() - FileWindowBytes / 2, 1000},     // near the end, the window holding less
    };
    FileWindow w;
    ImageByteSource source;
    ASSERT_TRUE(FileWindowOpen(&w, path.c_str(), &source));
    EXPECT_EQ(source.size, file.size());
    for (const auto &r : reads) {
        Bytes got(r.count);
        ASSERT_TRUE(ImageSourceRead(&source, r.at, got.data(), r.count)) << r.at;
        EXPECT_EQ(memcmp(got.data(), file.data() + r.at, r.count), 0) << r.at;
    }
    Bytes past(8);
    EXPECT_FALSE(ImageSourceRead(&source, file.size() - 4, past.data(), 8));
    FileWindowClose(&w);
    DeleteFileW(path.c_str());
}

// The walk of a PNG reads each chunk's header. Where the chunks are large, the window takes the
// headers and a little after each from the file; where they are small (8 KB, as most encoders
// write them), reading the window on is cheaper than a read for each header.
TEST(FileWindow, AWalkOverLargeRecordsTakesTheirHeadersNotTheirData) {
    const struct {
        const char *name;
        size_t chunks, bytes;
        bool headersOnly;
    } cases[] = {
        {"200 chunks of 64 KB", 200, 64 << 10, true},
        {"13 chunks of 1 MB", 13, 1 << 20, true},
        {"1600 chunks of 8 KB", 1600, 8 << 10, false},
    };
    for (const auto &c : cases) {
        Bytes png = PngOfChunks(c.chunks, c.bytes);
        std::wstring path = WriteTemp(L"velmora-file-window.png", png);
        CodecFile file;
        ASSERT_TRUE(CodecFileOpen(&file, path.c_str())) << c.name;
        EXPECT_EQ(file.header.width, 2000u) << c.name;
        // The first read fills the whole window from the start of the file.
        u64 headers = FileWindowBytes + c.chunks * (12 + 256 + 8);
        if (c.headersOnly) EXPECT_LT(file.window.bytesRead, headers) << c.name;
        else EXPECT_GE(file.window.bytesRead, png.size() - FileWindowBytes) << c.name;
        CodecFileClose(&file);
        DeleteFileW(path.c_str());
    }
}

// A walk that goes back through the file, along TIFF directories chained from its end towards
// its start, takes each directory and a little after it, not the megabyte that follows.
TEST(FileWindow, AWalkThatGoesBackTakesItsRecordsNotTheDataAfterThem) {
    const u32 count = 8000, apart = 190;
    Bytes tiff = TiffChainedBackwards(count, apart);
    ASSERT_GT(tiff.size(), FileWindowBytes);
    std::wstring path = WriteTemp(L"velmora-file-window.tif", tiff);
    CodecFile file;
    ASSERT_TRUE(CodecFileOpen(&file, path.c_str()));
    EXPECT_EQ(file.header.width, 1u);
    // The chain is followed twice over to find its length and once more to read it: a few
    // reads of a directory and what follows it each time.
    EXPECT_LT(file.window.bytesRead, FileWindowBytes + 4 * (u64)count * (apart + 256));
    CodecFileClose(&file);
    DeleteFileW(path.c_str());
}

// A walk over many small records that reads some of them twice over (a GIF's block, its first
// byte to tell its kind and then its first three), or once each (a PNG's chunk headers), goes
// through the file in fills of the whole window: a read that goes back a few bytes within what
// the window holds is not a walk going back through the file.
TEST(FileWindow, AWalkThatRereadsARecordItJustReadStillReadsTheWindowWhole) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 800000; i++) gif.insert(gif.end(), {0x21, 0xFE, 1, 'x', 0});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    Bytes png = PngOfChunks(0, 0);
    png.resize(png.size() - 12);  // without its IEND
    for (int i = 0; i < 200000; i++) Chunk(png, "prIv", 0);
    Chunk(png, "IDAT", 64);
    Chunk(png, "IEND", 0);
    const struct {
        const char *name;
        const Bytes &bytes;
        const wchar_t *file;
    } cases[] = {
        {"GIF of 800000 comments", gif, L"velmora-file-window.gif"},
        {"PNG of 200000 private chunks", png, L"velmora-file-window.png"},
    };
    for (const auto &c : cases) {
        ASSERT_GT(c.bytes.size(), 2 * FileWindowBytes) << c.name;
        std::wstring path = WriteTemp(c.file, c.bytes);
        CodecFile file;
        ASSERT_TRUE(CodecFileOpen(&file, path.c_str())) << c.name;
        EXPECT_NE(file.header.kind, IMAGE_HEADER_UNKNOWN) << c.name;
        // A fill of the whole window for each megabyte, and a few more for the walk's other
        // looks (the start of the file, the image's header).
        EXPECT_LE(file.window.fileReads, c.bytes.size() / FileWindowBytes + 8) << c.name;
        CodecFileClose(&file);
        DeleteFileW(path.c_str());
    }
}

bool Asked(const void *flag) { return ((const std::atomic<bool> *)flag)->load(); }

// A load given up part-way (its Browse folder left, its tab closed) fails at its next read of
// the file, inside what the window holds as beyond it, as a damaged file's read fails: a
// decoder reading through the window stops there and hands back nothing. Until then the window
// reads as ever, and a load never given up decodes.
TEST(FileWindow, ALoadGivenUpFailsAtItsNextRead) {
    Bytes bytes(2 * FileWindowBytes + 777);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (u8)(i * 2654435761u >> 11);
    std::wstring path = WriteTemp(L"velmora-file-window-cancel.bin", bytes);
    std::atomic<bool> asked{false};
    const ReadCancel cancel = {Asked, &asked};
    FileWindow w;
    ImageByteSource source;
    ASSERT_TRUE(FileWindowOpen(&w, path.c_str(), &source, &cancel));
    u8 got[16];
    ASSERT_TRUE(ImageSourceRead(&source, 100, got, sizeof got));
    EXPECT_EQ(memcmp(got, bytes.data() + 100, sizeof got), 0);
    asked = true;
    EXPECT_FALSE(ImageSourceRead(&source, 200, got, sizeof got)) << "within the window";
    EXPECT_FALSE(ImageSourceRead(&source, FileWindowBytes + 5, got, sizeof got)) << "beyond it";
    FileWindowClose(&w);
    DeleteFileW(path.c_str());

    std::wstring photo = DataPath("codecs/large-640x480.jpg");
    for (bool givenUp : {false, true}) {
        asked = false;
        CodecFile file;
        ASSERT_TRUE(CodecFileOpenAs(&file, photo.c_str(), FILE_READER_JPEG, &cancel));
        ASSERT_EQ(file.header.width, 640u);
        // Given up once walked and estimated, as a folder is left while its loads wait for
        // decode memory.
        u64 cost = 0;
        ASSERT_TRUE(CodecThumbnailCost(&file, 256, &cost));
        asked = givenUp;
        u32 *pixels = nullptr;
        i32 width = 0, height = 0;
        bool ok = CodecLoadThumbnailWithin(&file, 256, cost, nullptr, &pixels, &width, &height, nullptr, nullptr);
        CodecFileClose(&file);
        EXPECT_EQ(ok, !givenUp) << givenUp;
        EXPECT_EQ(pixels != nullptr, !givenUp) << givenUp;
        if (ok) {
            EXPECT_EQ(width, 256);
        }
        free(pixels);
    }
}

}  // namespace
