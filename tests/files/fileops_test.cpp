// Opening and saving below the interface: the reader each extension chooses, the writer and
// options each target gets, round trips through every writable format, saves that fail
// without touching the file on disk, and the recent-files list with its settings keys.
#include "files/fileops.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/composite.h"
#include "engine/document.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "shell/app.h"
#include "tests/support/other_process.h"
#include "tests/support/test_data.h"

namespace fs = std::filesystem;

namespace {

struct DocDeleter {
    void operator()(Document *d) const { DocDestroy(d); }
};
using DocPtr = std::unique_ptr<Document, DocDeleter>;

u32 Px(Document *doc, i32 x, i32 y) {
    CompositeUpdate(doc);
    return doc->composite[(size_t)y * doc->width + x];
}

std::string ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GdiplusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { CodecStartup(); }
    void TearDown() override { CodecShutdown(); }
};
::testing::Environment *const gGdiplusEnv =
    ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

class FileOpsTest : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(gGdiplusReady);
        dir = fs::temp_directory_path() /
              (std::string("velmora-fileops-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::wstring Out(const wchar_t *name) { return (dir / name).wstring(); }
    size_t EntryCount() {
        size_t n = 0;
        for (auto &e : fs::directory_iterator(dir)) (void)e, n++;
        return n;
    }
};

TEST(FileExtensions, TestsCompareTheLastExtensionWithoutCase) {
    struct Case {
        const wchar_t *path;
        bool layered, hdr, supported, writable;
    } cases[] = {
        {L"C:\\a\\b.vly", true, false, true, true},
        {L"C:\\a\\b.VLL", true, false, true, true},
        {L"C:\\a\\b.hdr", false, true, true, false},
        {L"C:\\a\\b.PIC", false, true, false, false},  // read as HDR, but not listed
        {L"C:\\a\\b.psd", false, false, true, false},
        {L"C:\\a\\b.ico", false, false, true, false},
        {L"C:\\a\\b.dib", false, false, true, false},
        {L"C:\\a\\b.Png", false, false, true, true},
        {L"C:\\a\\b.jfif", false, false, true, true},
        {L"C:\\a\\b.jpe", false, false, true, true},
        {L"C:\\a\\b.TIFF", false, false, true, true},
        {L"C:\\a\\b.webp", false, false, true, true},
        {L"C:\\a\\b.gif", false, false, true, true},
        {L"C:\\a\\b.bmp", false, false, true, true},
        {L"C:\\a\\b.png.txt", false, false, false, false},
        {L"C:\\a.vly\\b", false, false, false, false},  // a dot in the folder is no extension
        {L"C:\\a\\b", false, false, false, false},
        {L"C:\\a\\.png", false, false, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FileIsLayeredPath(c.path), c.layered) << c.path;
        EXPECT_EQ(FileIsHdrPath(c.path), c.hdr) << c.path;
        EXPECT_EQ(FileIsSupportedImagePath(c.path), c.supported) << c.path;
        EXPECT_EQ(FileIsWritablePath(c.path), c.writable) << c.path;
    }
}

TEST_F(FileOpsTest, EachExtensionReachesItsReader) {
    struct Case {
        const char *file;
        i32 width, height, layers;
        i32 x, y;
        u32 pixel;  // the composite at (x, y)
    } cases[] = {
        {"fileops/pattern.png", 6, 4, 1, 5, 3, 0x80000000u},
        {"fileops/pattern.png", 6, 4, 1, 5, 0, 0xFF00FF00u},
        {"fileops/pattern.tif", 6, 4, 1, 0, 3, 0xFF0000FFu},
        {"fileops/pattern.dib", 6, 4, 1, 0, 0, 0xFFFF0000u},
        {"fileops/icon.ico", 16, 16, 1, 0, 0, 0x00000000u},
        {"fileops/icon.ico", 16, 16, 1, 15, 15, 0xFFFF0000u},
        {"fileops/two-layers.vly", 3, 2, 2, 2, 1, 0xFFFFFFFFu},
        {"codecs/rgb24.bmp", 8, 4, 1, 0, 0, 0xFFFFA500u},
        {"codecs/lossless-alpha.webp", 4, 4, 1, 0, 0, 0x00FA145Au},
        {"codecs/transparent.gif", 4, 2, 1, 3, 1, 0xFFFF0000u},
        {"psd/im-rgb-rle.psd", 6, 4, 1, 5, 0, 0xFF00FF00u},
        {"hdr/im-rle.hdr", 9, 4, 1, 0, 0, 0xFFCF0000u},
    };
    for (const Case &c : cases) {
        DocPtr doc(FileReadDocument(DataPath(c.file).c_str(), 0.0f));
        ASSERT_TRUE(doc) << c.file;
        EXPECT_EQ(doc->width, c.width) << c.file;
        EXPECT_EQ(doc->height, c.height) << c.file;
        EXPECT_EQ(doc->layerCount, c.layers) << c.file;
        EXPECT_EQ(Px(doc.get(), c.x, c.y), c.pixel) << c.file << " at " << c.x << "," << c.y;
    }
    // The layered file keeps its layers as written.
    DocPtr vly(FileReadDocument(DataPath("fileops/two-layers.vly").c_str(), 0.0f));
    ASSERT_TRUE(vly);
    EXPECT_STREQ(vly->layers[1]->name, L"Top");
    EXPECT_EQ(vly->layers[1]->opacity, 128);
    EXPECT_EQ(vly->layers[1]->blendMode, BlendMultiply);
    EXPECT_EQ(vly->activeLayer, 1);
    EXPECT_EQ(vly->dpi, 96);
}

TEST_F(FileOpsTest, HdrExposureIsPassedToTheReader) {
    DocPtr dark(FileReadDocument(DataPath("hdr/im-rle.hdr").c_str(), -6.0f));
    DocPtr normal(FileReadDocument(DataPath("hdr/im-rle.hdr").c_str(), 0.0f));
    DocPtr bright(FileReadDocument(DataPath("hdr/im-rle.hdr").c_str(), 6.0f));
    ASSERT_TRUE(dark && normal && bright);
    u32 d = Px(dark.get(), 0, 0) >> 16 & 255, n = Px(normal.get(), 0, 0) >> 16 & 255,
        b = Px(bright.get(), 0, 0) >> 16 & 255;
    EXPECT_LT(d, n);
    EXPECT_EQ(n, 0xCFu);
    EXPECT_GT(b, n);
}

TEST_F(FileOpsTest, DamagedHostileAndMissingFilesGiveNoDocument) {
    std::ofstream(dir / "empty.png", std::ios::binary).close();
    std::ofstream(dir / "empty.vly", std::ios::binary).close();
    std::wstring paths[] = {
        DataPath("fileops/truncated.png"), DataPath("fileops/not-an-image.jpg"),
        DataPath("fileops/huge.vly"),      Out(L"empty.png"),
        Out(L"empty.vly"),                 Out(L"missing.png"),
        Out(L"missing.psd"),               Out(L"missing.hdr"),
        DataPath("fileops/pattern.png") + L"\\below-a-file.png",
    };
    for (const std::wstring &p : paths)
        EXPECT_FALSE(DocPtr(FileReadDocument(p.c_str(), 0.0f))) << p;
    // A PSD or HDR name on other bytes is refused by its own reader, not decoded otherwise.
    fs::copy_file(DataPath("fileops/pattern.png"), dir / "png-bytes.psd");
    fs::copy_file(DataPath("fileops/pattern.png"), dir / "png-bytes.hdr");
    EXPECT_FALSE(DocPtr(FileReadDocument(Out(L"png-bytes.psd").c_str(), 0.0f)));
    EXPECT_FALSE(DocPtr(FileReadDocument(Out(L"png-bytes.hdr").c_str(), 0.0f)));
}

TEST(FileSaveOptions, FormatFromTheExtensionAndPaletteFromTheColourCount) {
    Document *doc = DocNew(2, 2, 72, 0xFF000000u, 0);
    struct Case {
        const wchar_t *path;
        i32 colorCount, format, palette;
    } cases[] = {
        {L"a.jpg", 16, IMAGE_FORMAT_JPEG, 16},  {L"a.JPEG", 0, IMAGE_FORMAT_JPEG, 0},
        {L"a.jfif", 0, IMAGE_FORMAT_JPEG, 0},   {L"a.bmp", 2, IMAGE_FORMAT_BMP, 2},
        {L"a.webp", 0, IMAGE_FORMAT_WEBP, 0},   {L"a.gif", 256, IMAGE_FORMAT_GIF, 256},
        {L"a.tif", 0, IMAGE_FORMAT_TIFF, 0},    {L"a.TIFF", 0, IMAGE_FORMAT_TIFF, 0},
        {L"a.png", 16, IMAGE_FORMAT_PNG, 16},   {L"a.png", 16777216, IMAGE_FORMAT_PNG, 0},
        {L"a.png", 65536, IMAGE_FORMAT_PNG, 0}, {L"a.xyz", 0, IMAGE_FORMAT_PNG, 0},
        {L"a", 1, IMAGE_FORMAT_PNG, 1},
    };
    for (const Case &c : cases) {
        doc->colorCount = c.colorCount ? c.colorCount : 16777216;
        SaveOptions o = FileSaveOptionsFor(doc, c.path);
        EXPECT_EQ(o.format, c.format) << c.path;
        EXPECT_EQ(o.quality, 90) << c.path;
        EXPECT_EQ(o.lossless, 0) << c.path;
        EXPECT_EQ(o.paletteColors, c.palette) << c.path << " " << c.colorCount;
    }
    DocDestroy(doc);
}

// Two layers: an opaque background of a few colours and a half-transparent layer over part of
// it, so that flattening changes pixels and the layered file has something to keep.
Document *TwoLayerDocument() {
    Document *doc = DocNew(7, 5, 150, 0xFF204060u, 0);
    Layer *top = LayerCreate(7, 5, L"Top");
    for (i32 y = 0; y < 5; y++)
        for (i32 x = 0; x < 7; x++) {
            doc->layers[0]->pixels[y * 7 + x] = 0xFF000000u | (u32)(x * 30) << 16 | (u32)(y * 50);
            top->pixels[y * 7 + x] = x < 3 ? 0x80FFFFFFu : 0;
        }
    top->blendMode = BlendScreen;
    top->opacity = 200;
    DocInsertLayer(doc, top, 1);
    return doc;
}

TEST_F(FileOpsTest, EveryWritableFormatRoundTrips) {
    DocPtr doc(TwoLayerDocument());
    CompositeUpdate(doc.get());
    std::vector<u32> flat(doc->composite, doc->composite + 35);
    struct Case {
        const wchar_t *name;
        bool lossless;
        bool opaque;  // written over white
    } cases[] = {
        {L"out.png", true, false}, {L"out.bmp", true, true},  {L"out.gif", true, false},
        {L"out.tif", true, false}, {L"out.tiff", true, false}, {L"out.jpg", false, true},
        {L"out.webp", false, false},
    };
    // The flattened pixels hold transparency only where both layers are clear: none here, so
    // every lossless format must give back the composite exactly.
    for (const Case &c : cases) {
        std::wstring path = Out(c.name);
        SaveOptions o = FileSaveOptionsFor(doc.get(), path.c_str());
        ASSERT_TRUE(FileWriteDocument(doc.get(), path.c_str(), o)) << c.name;
        DocPtr back(FileReadDocument(path.c_str(), 0.0f));
        ASSERT_TRUE(back) << c.name;
        ASSERT_EQ(back->width, 7);
        ASSERT_EQ(back->height, 5);
        EXPECT_EQ(back->layerCount, 1) << c.name;
        CompositeUpdate(back.get());
        // Lossy formats smear the sharp edges of so small a picture: their mean error is held
        // to a few levels.
        int errorSum = 0;
        for (i32 i = 0; i < 35; i++) {
            u32 got = back->composite[i], want = flat[i];
            if (c.lossless) {
                EXPECT_EQ(got, want) << c.name << " pixel " << i;
            }
            for (int s = 0; s < 32; s += 8) errorSum += abs((int)(got >> s & 255) - (int)(want >> s & 255));
        }
        if (!c.lossless) {
            EXPECT_LT(errorSum / (35 * 4), 10) << c.name;
        }
    }
    EXPECT_EQ(EntryCount(), 7u);  // no temporary file left behind
    // Lossless WebP keeps the pixels exactly.
    SaveOptions o = FileSaveOptionsFor(doc.get(), Out(L"lossless.webp").c_str());
    o.lossless = 1;
    ASSERT_TRUE(FileWriteDocument(doc.get(), Out(L"lossless.webp").c_str(), o));
    DocPtr back(FileReadDocument(Out(L"lossless.webp").c_str(), 0.0f));
    ASSERT_TRUE(back);
    CompositeUpdate(back.get());
    for (i32 i = 0; i < 35; i++) EXPECT_EQ(back->composite[i], flat[i]) << i;
}

TEST_F(FileOpsTest, LayeredTargetKeepsLayersAndSettings) {
    DocPtr doc(TwoLayerDocument());
    doc->layers[1]->dropShadow.enabled = 1;
    doc->layers[1]->visible = 0;
    std::wstring path = Out(L"keep.vly");
    ASSERT_TRUE(FileWriteDocument(doc.get(), path.c_str(), FileSaveOptionsFor(doc.get(), path.c_str())));
    DocPtr back(FileReadDocument(path.c_str(), 0.0f));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->layerCount, 2);
    EXPECT_EQ(back->dpi, 150);
    EXPECT_STREQ(back->layers[1]->name, L"Top");
    EXPECT_EQ(back->layers[1]->blendMode, BlendScreen);
    EXPECT_EQ(back->layers[1]->opacity, 200);
    EXPECT_EQ(back->layers[1]->visible, 0);
    EXPECT_EQ(back->layers[1]->dropShadow.enabled, 1);
    for (i32 l = 0; l < 2; l++)
        EXPECT_EQ(memcmp(back->layers[l]->pixels, doc->layers[l]->pixels, 35 * 4), 0) << l;
}

TEST_F(FileOpsTest, TransparencyBecomesWhiteOnlyInJpegAndBmp) {
    u32 *px = (u32 *)XMalloc(4 * 4);
    px[0] = 0x00000000u;  // clear
    px[1] = 0x80FF0000u;  // half red
    px[2] = 0xFF0000FFu;
    px[3] = 0xFF00FF00u;
    DocPtr doc(DocFromPixels(2, 2, px, 72));
    for (const wchar_t *name : {L"w.bmp", L"w.png"}) {
        std::wstring path = Out(name);
        ASSERT_TRUE(FileWriteDocument(doc.get(), path.c_str(), FileSaveOptionsFor(doc.get(), path.c_str())));
        DocPtr back(FileReadDocument(path.c_str(), 0.0f));
        ASSERT_TRUE(back);
        bool bmp = name[2] == L'b';
        EXPECT_EQ(Px(back.get(), 0, 0), bmp ? 0xFFFFFFFFu : 0x00000000u) << name;
        EXPECT_EQ(Px(back.get(), 1, 0), bmp ? BlendOver(0xFFFFFFFFu, 0x80FF0000u) : 0x80FF0000u)
            << name;
        EXPECT_EQ(Px(back.get(), 0, 1), 0xFF0000FFu) << name;
    }
}

TEST_F(FileOpsTest, IndexedOutputFollowsTheColourCount) {
    DocPtr doc(TwoLayerDocument());
    std::wstring indexed = Out(L"indexed.png"), full = Out(L"full.png");
    doc->colorCount = 256;
    // 35 pixels: at most 35 colours, so the codec can write them with a palette.
    ASSERT_TRUE(FileWriteDocument(doc.get(), indexed.c_str(), FileSaveOptionsFor(doc.get(), indexed.c_str())));
    doc->colorCount = 16777216;
    ASSERT_TRUE(FileWriteDocument(doc.get(), full.c_str(), FileSaveOptionsFor(doc.get(), full.c_str())));
    // The PNG colour type byte of the IHDR chunk: 3 indexed, 6 truecolour with alpha.
    EXPECT_EQ(ReadBytes(dir / "indexed.png")[25], 3);
    EXPECT_EQ(ReadBytes(dir / "full.png")[25], 6);
}

// A save that fails at the last step, replacing the file, must leave the old file whole: the
// target is held open without sharing, so the finished temporary file cannot be moved over it.
TEST_F(FileOpsTest, FailedSaveLeavesTheFileOnDiskAsItWas) {
    DocPtr doc(TwoLayerDocument());
    for (const wchar_t *name : {L"held.png", L"held.jpg", L"held.webp", L"held.gif", L"held.vly"}) {
        fs::path target = dir / name;
        { std::ofstream(target, std::ios::binary) << "previous contents"; }
        HANDLE h = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(FileWriteDocument(doc.get(), target.c_str(),
                                       FileSaveOptionsFor(doc.get(), target.c_str())))
            << name;
        CloseHandle(h);
        EXPECT_EQ(ReadBytes(target), "previous contents") << name;
        EXPECT_EQ(EntryCount(), 1u) << name << ": the temporary file must be gone";
        fs::remove(target);
    }
    // A folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(FileWriteDocument(doc.get(), Out(L"no-such-folder\\x.png").c_str(),
                                   FileSaveOptionsFor(doc.get(), L"x.png")));
    EXPECT_EQ(EntryCount(), 0u);
}

// ---- Recent files ----

class RecentTest : public FileOpsTest {
  protected:
    std::wstring exeDir;
    void SetUp() override {
        FileOpsTest::SetUp();
        exeDir = dir.wstring();
        gEngineLinks.exeFolder = exeDir.c_str();
        IniInit();
        gApp.recentCount = 0;
    }
    void TearDown() override {
        IniDisable();
        gEngineLinks.exeFolder = nullptr;
        gApp.recentCount = 0;
        FileOpsTest::TearDown();
    }
    std::vector<std::wstring> List() {
        std::vector<std::wstring> v;
        for (i32 i = 0; i < gApp.recentCount; i++) v.push_back(gApp.recent[i]);
        return v;
    }
    std::vector<std::wstring> Keys() {
        std::vector<std::wstring> v;
        for (i32 i = 0; i < 8; i++) {
            wchar_t key[8], value[300];
            swprintf(key, 8, L"r%d", i);
            IniGetString(L"Recent", key, value, 300, L"(missing)");
            v.push_back(value);
        }
        return v;
    }
};

// The same with the settings file, which holds the list, and without one (the list then lives
// in memory alone).
TEST_F(RecentTest, NewestFirstDedupedWithoutCaseAndAtMostEight) {
    for (bool withSettings : {true, false}) {
        SCOPED_TRACE(withSettings ? "with a settings file" : "without a settings file");
        IniDisable();
        if (withSettings) IniInit();
        gApp.recentCount = 0;
        auto expectList = [&](const std::vector<std::wstring> &want) {
            EXPECT_EQ(List(), want);
            if (!withSettings) return;
            std::vector<std::wstring> keys = want;
            keys.resize(8);
            EXPECT_EQ(Keys(), keys);
        };
        FileAddRecent(L"C:\\a.png");
        expectList({L"C:\\a.png"});
        FileAddRecent(L"C:\\b.png");
        FileAddRecent(L"C:\\c.png");
        expectList({L"C:\\c.png", L"C:\\b.png", L"C:\\a.png"});
        // Found again in other letter case: it moves to the front, spelled as now given.
        FileAddRecent(L"c:\\B.PNG");
        expectList({L"c:\\B.PNG", L"C:\\c.png", L"C:\\a.png"});
        // Nine different files leave eight, the oldest dropped.
        for (int i = 0; i < 9; i++) {
            wchar_t p[32];
            swprintf(p, 32, L"D:\\%d.jpg", i);
            FileAddRecent(p);
        }
        std::vector<std::wstring> want;
        for (int i = 8; i >= 1; i--) want.push_back(L"D:\\" + std::to_wstring(i) + L".jpg");
        expectList(want);
        // Reopening the fifth moves it to the front; the count stays.
        FileAddRecent(L"D:\\4.jpg");
        want.erase(want.begin() + 4);
        want.insert(want.begin(), L"D:\\4.jpg");
        expectList(want);
        // The front entry itself, and an entry passed from inside the list.
        FileAddRecent(gApp.recent[7]);
        EXPECT_EQ(gApp.recentCount, 8);
        EXPECT_EQ(std::wstring(gApp.recent[0]), want[7]);
        EXPECT_EQ(std::wstring(gApp.recent[1]), want[0]);
    }
}

// An entry holds 259 characters; a longer path is left out rather than listed cut short, which
// would offer another file under the recent menu.
TEST_F(RecentTest, PathTooLongForAnEntryIsNotListed) {
    FileAddRecent(L"C:\\a.png");
    std::wstring fits = L"C:\\" + std::wstring(249, L'f') + L".png";   // 256 characters
    std::wstring tooLong = L"C:\\" + std::wstring(260, L'x') + L".png";  // 267 characters
    FileAddRecent(tooLong.c_str());
    EXPECT_EQ(List(), (std::vector<std::wstring>{L"C:\\a.png"}));
    FileAddRecent(fits.c_str());
    EXPECT_EQ(List(), (std::vector<std::wstring>{fits, L"C:\\a.png"}));
}

}  // namespace
