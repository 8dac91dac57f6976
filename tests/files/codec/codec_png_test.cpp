// A PNG whose chunks beside its image data are too many for the decoders is decoded from its
// still image alone: PNGs as ImageMagick writes them (a palette with a transparent colour,
// gamma and chromaticities, a resolution, grey with alpha, 16 bits, interlaced, a colour
// profile) with text and private chunks added by the hundred load with the pixels, resolution
// and transparency of the file as written, from a file, from memory and as a thumbnail; an
// animated PNG shows its default image as ImageMagick decodes it.
#include "files/codec/codecs.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {

typedef std::vector<u8> Bytes;

class CodecsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CodecStartup();
    }
    void TearDown() override { CodecShutdown(); }
};
::testing::Environment *const gCodecsEnv = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

u32 Crc32(const u8 *p, size_t n) {
    u32 crc = ~0u;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

u32 Be32(const u8 *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

Bytes Chunk(const char *type, const Bytes &data) {
    Bytes c;
    for (int i = 3; i >= 0; i--) c.push_back((u8)(data.size() >> (8 * i)));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    u32 crc = Crc32(c.data() + 4, c.size() - 4);
    for (int i = 3; i >= 0; i--) c.push_back((u8)(crc >> (8 * i)));
    return c;
}

// The PNG with `before` inserted in front of its first image data chunk and `after` behind its
// last.
Bytes WithChunks(const Bytes &png, const Bytes &before, const Bytes &after) {
    size_t first = 0, last = 0;
    for (size_t p = 8; p + 12 <= png.size(); p += 12 + Be32(&png[p])) {
        if (memcmp(&png[p + 4], "IDAT", 4) != 0) continue;
        if (!first) first = p;
        last = p + 12 + Be32(&png[p]);
    }
    EXPECT_NE(first, 0u);
    Bytes out(png.begin(), png.begin() + first);
    out.insert(out.end(), before.begin(), before.end());
    out.insert(out.end(), png.begin() + first, png.begin() + last);
    out.insert(out.end(), after.begin(), after.end());
    out.insert(out.end(), png.begin() + last, png.end());
    return out;
}

// Text chunks and private ones by the hundred: 200 chunks the decoders have no use for.
Bytes Flooded(const Bytes &png) {
    Bytes text, other;
    for (int i = 0; i < 100; i++) {
        std::string t = "Comment" + std::string(1, '\0') + "note " + std::to_string(i);
        Bytes c = Chunk("tEXt", Bytes(t.begin(), t.end()));
        text.insert(text.end(), c.begin(), c.end());
        c = Chunk("vlEx", Bytes{(u8)i});
        other.insert(other.end(), c.begin(), c.end());
    }
    return WithChunks(png, text, other);
}

std::wstring WriteTemp(const wchar_t *name, const Bytes &bytes) {
    std::wstring path = WriteTempFile(name, bytes);
    EXPECT_FALSE(path.empty());
    return path;
}

// One decode's result, owned.
struct Loaded {
    std::vector<u32> pixels;
    i32 width = 0, height = 0, dpi = 0;
    bool alpha = false;
    bool ok = false;
};

Loaded Take(bool ok, u32 *pixels, i32 w, i32 h) {
    Loaded l;
    l.ok = ok;
    if (ok) {
        l.pixels.assign(pixels, pixels + (size_t)w * h);
        l.width = w;
        l.height = h;
        free(pixels);
    }
    return l;
}

Loaded LoadFile(const std::wstring &path) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, dpi = 0;
    bool alpha = false;
    bool ok = CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, &alpha);
    Loaded l = Take(ok, pixels, w, h);
    l.dpi = dpi;
    l.alpha = alpha;
    return l;
}

Loaded DecodeMemory(const Bytes &bytes) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    bool ok = CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h);
    return Take(ok, pixels, w, h);
}

Loaded Thumbnail(const std::wstring &path, i32 longest) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    bool ok = CodecLoadThumbnail(path.c_str(), longest, &pixels, &w, &h, &fw, &fh);
    return Take(ok, pixels, w, h);
}

void ExpectSamePixels(const Loaded &got, const Loaded &want, const char *what) {
    ASSERT_TRUE(got.ok) << what;
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.pixels, want.pixels) << what;
}

void ExpectSame(const Loaded &got, const Loaded &want, const char *what) {
    ExpectSamePixels(got, want, what);
    EXPECT_EQ(got.dpi, want.dpi) << what;
    EXPECT_EQ(got.alpha, want.alpha) << what;
}

TEST(CodecPng, AFileOfManyChunksShowsWhatItsStillImageShowed) {
    for (const char *name : {"png-still-palette.png", "png-still-dpi.png", "png-still-grey-alpha.png",
                             "png-still-rgba16.png", "png-still-interlaced.png", "legit-profile.png"}) {
        SCOPED_TRACE(name);
        Bytes bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty());
        Bytes flooded = Flooded(bytes);
        std::wstring path = HostilePath(name), copy = WriteTemp(L"velmora-png-chunks.png", flooded);
        Loaded asWritten = LoadFile(path);
        ASSERT_TRUE(asWritten.ok);
        ASSERT_GT(asWritten.width, 0);
        ExpectSame(LoadFile(copy), asWritten, "opened");
        ExpectSame(DecodeMemory(flooded), DecodeMemory(bytes), "from memory");
        ExpectSame(Thumbnail(copy, 16), Thumbnail(path, 16), "as a thumbnail");
        DeleteFileW(copy.c_str());
    }
}

TEST(CodecPng, AnAnimatedPngShowsItsDefaultImageAsAnIndependentDecoderDoes) {
    const char *name = "legit-apng-320x240-100.png";
    Bytes rgba = HostileBytes("legit-apng-320x240-100.rgba");
    ASSERT_EQ(rgba.size(), 320u * 240 * 4);
    Loaded expected;
    expected.ok = true;
    expected.width = 320;
    expected.height = 240;
    for (size_t i = 0; i < rgba.size(); i += 4)
        expected.pixels.push_back((u32)rgba[i + 3] << 24 | (u32)rgba[i] << 16 | (u32)rgba[i + 1] << 8 | rgba[i + 2]);
    Loaded opened = LoadFile(HostilePath(name));
    ExpectSamePixels(opened, expected, "opened");
    EXPECT_FALSE(opened.alpha);
    ExpectSamePixels(DecodeMemory(HostileBytes(name)), expected, "from memory");
    Loaded thumb = Thumbnail(HostilePath(name), 256);
    ASSERT_TRUE(thumb.ok);
    EXPECT_EQ(thumb.width, 256);
    EXPECT_EQ(thumb.height, 192);
}

}  // namespace
