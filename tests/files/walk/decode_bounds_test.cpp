// Files whose headers declare little but whose tiles, chunks, scans, entries or missing pixel
// data cost the system's decoders gigabytes or minutes (written by the tests' build-time script)
// are refused before any decoder sees them, however they come in: opened by another program's
// hand-over, loaded by the codecs (WebP by libwebp), decoded from memory as a pasted block (WebP
// by the platform's decoders), or met by a batch conversion. A GIF costs its first frame alone,
// whatever follows it, and a PNG its still image alone, whatever other chunks it holds. A PNG
// whose image data is more than its image can ever need is damaged, and refused as such on every
// path, as is a GIF frame's data of more clear codes than its frame can need. Files as
// ImageMagick, netpbm, cjpeg, cwebp, img2webp and exiftool write them, and an animated PNG, keep
// opening on every path, and a damaged GIF whose frame costs little is never told as too costly.
#include "files/codec/codecs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "files/batch.h"
#include "files/formats/webp.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_data.h"

namespace {

// One file of each way the decoders are made to work far beyond what the header declares.
const char *const kCostly[] = {
    "tiff-tile-16384.tif",   // 1 x 1 in one deflated tile of 16,384 x 16,384
    "tiff-width-twice.tif",  // 16,000 x 16,000 whose width is given again as 128
    "tiff-width-slong.tif",  // 16,000 x 16,000 whose width is a signed LONG
    "png-idat-100000.png",   // 1 x 1 with 100,000 empty image data chunks
    "jpeg-scans-3000.jpg",   // progressive 8000 x 8000 of 3000 scans
    "jpeg-stray-16000.jpg",  // 16,000 x 16,000 behind a stray byte between segments
    "ico-65535.ico",         // 65,535 entries of 16 x 16
    "tiff-long-count.tif",   // 1 x 1 with a private tag of 0x3FFFFFFF LONGs
    "tiff-wrap-100.tif",     // 1 x 1 with 100 private tags whose byte counts wrap 32 bits
    "tiff-shared-4000.tif",  // 1 x 1 with 4000 private tags of 500 KB sharing one block
    "jpeg-short-15000.jpg",  // 15,000 x 15,000 whose scan is 10 bytes: baseline,
    "jpeg-short-progressive-15000.jpg",  // progressive,
    "jpeg-short-cmyk-15000.jpg",         // and CMYK
    "bmp-rle8-eob-15000.bmp",  // 15,000 x 15,000 whose run-length data is the end of the bitmap,
    "bmp-rle4-eob-15000.bmp",  // in RLE8 and RLE4
    "bmp-cut-15000.bmp",       // 15,000 x 15,000 at 24 bits of 1 KB of pixel data
    "gif-short-15000.gif",     // 15,000 x 15,000 whose frame's data is two bytes
    "jpeg-arith-flat-15000.jpg",  // arithmetic-coded, one colour at 15,000 x 15,000 in 125 bytes, as cjpeg writes it
    "tiff-tile-5792.tif",         // 16 x 16 in one deflated tile of 5,792 x 5,792
    "gif-screen-30000x8333.gif",  // 35 bytes: a screen of 30,000 x 8,333 around a frame of 1 x 1
    "webp-15000.webp",              // lossless, one colour at 15,000 x 15,000 in 30 bytes
    "webp-anim-canvas-15000.webp",  // an animation's canvas of 15,000 x 15,000 around a frame of 1 x 1
    "webp-lossy-short-15000.webp",  // lossy 15,000 x 15,000 whose first partition is 64 bytes,
    "webp-anim-lossy-short-15000.webp",  // and as an animation's whole first frame
};

// Of those, files whose pixels no data covers are too many for a thumbnail as well.
const char *const kUncoveredForThumbnails[] = {"tiff-tile-5792.tif", "gif-screen-30000x8333.gif"};

// As ImageMagick and exiftool write them, with the size each has.
struct RealFile {
    const char *name;
    i32 width, height;
} const kReal[] = {
    {"legit-anim-300.gif", 96, 64},          {"legit-pages.tif", 200, 100},
    {"legit-strips.tif", 300, 200},          {"legit-tiles.tif", 300, 200},
    {"legit-progressive.jpg", 640, 480},     {"legit-progressive-cmyk.jpg", 640, 480},
    {"legit-icon.ico", 256, 256},            {"legit-profile.png", 64, 48},
    {"legit-profile-im.png", 64, 48},        {"legit-anim-480x270-300.gif", 480, 270},
    {"legit-anim-640x480-1000.gif", 640, 480}, {"legit-scans-64.jpg", 4096, 4096},
    {"legit-rle8.bmp", 300, 200},            {"legit-exif.tif", 300, 200},
    // GIFs of minimum code sizes 2, 4 and 8 as ImageMagick writes them, uncompressed ones at code
    // sizes 2 and 8 as netpbm writes them (a clear code every other code, and every 254th), and
    // a TIFF whose tiles of 512 x 512 reach past its pixels.
    {"legit-gif-colors-2.gif", 320, 240},    {"legit-gif-colors-16.gif", 320, 240},
    {"legit-gif-colors-256.gif", 320, 240},  {"legit-gif-nolzw-2.gif", 640, 480},
    {"legit-gif-nolzw-8.gif", 640, 480},     {"legit-tiles-512.tif", 300, 200},
    // 100 frames, in the layout the encoders of animated PNGs write (see make-hostile-files.pl).
    {"legit-apng-320x240-100.png", 320, 240},
    // Arithmetic-coded by cjpeg: a photograph, sequential and progressive; one colour within
    // what the data may leave uncovered (at 4000 x 4000 in 213 bytes, its 16 megapixels cost
    // what a photograph's do), and one colour progressive, whose DC refinement covers every
    // block.
    {"legit-arith-4096.jpg", 4096, 4096}, {"legit-arith-progressive-4096.jpg", 4096, 4096},
    {"legit-arith-flat-1024.jpg", 1024, 1024}, {"jpeg-arith-flat-4000.jpg", 4000, 4000},
    {"legit-arith-flat-progressive-4096.jpg", 4096, 4096},
    // An A4 page scanned at 300 dpi, nearly all white, arithmetic-coded by cjpeg in 8 KB: its
    // coding spends next to nothing on white, and the page costs what a photograph of its size
    // costs.
    {"legit-arith-a4.jpg", 2480, 3508},
    // Image data as the encoders that expand it most write it (see make-hostile-files.pl and
    // make-hostile-test-data.sh).
    {"legit-zlib-fixed.png", 900, 200},      {"legit-zlib-fixed-rows.png", 1, 4000},
    {"legit-zlib-stored-rows.png", 1, 4000}, {"legit-noise-stored.png", 256, 192},
    {"legit-noise-rgba16-interlaced.png", 120, 90},
    // WebP as cwebp and img2webp write it: photographs, lossy, lossless and with alpha; one
    // colour at 4000 x 4000 at the default effort and at the fastest, whose 38 bytes leave its
    // pixels to what the data may leave uncovered; animations whose later frames are offset;
    // and a canvas of 4000 x 4000 around a frame of 1 x 1, which costs what a photograph of 16
    // megapixels costs.
    {"legit-webp-photo.webp", 1200, 800},    {"legit-webp-photo-lossless.webp", 1200, 800},
    {"legit-webp-alpha.webp", 640, 480},     {"legit-webp-flat-4000.webp", 4000, 4000},
    {"legit-webp-flat-fast-4000.webp", 4000, 4000}, {"legit-webp-anim.webp", 320, 240},
    {"legit-webp-anim-lossless.webp", 320, 240}, {"webp-anim-canvas-4000.webp", 4000, 4000},
};

// Files whose later frames, or whose extensions, sub-blocks or chunks by the hundred thousand,
// or whose chunks inflating to a gigabyte or made of millions of empty blocks, would cost the
// decoders gigabytes or seconds: they are decoded only as far as the image the program shows,
// a GIF's first frame or a PNG's still image, of the side and top left pixel given.
struct ImageAlone {
    const char *name;
    i32 side;
    u32 pixel;
} const kImageAlone[] = {
    {"gif-frames-20000.gif", 1, 0xFF000000},          // a 1 x 1 frame, then three of 20,000 x 20,000
    {"gif-comments-200000.gif", 1, 0xFFFFFFFF},       // 200,000 comments of one byte
    {"gif-subblocks-500000.gif", 1, 0xFFFFFFFF},      // a comment of 500,000 sub-blocks of one byte
    {"gif-frames-4000-comments.gif", 1, 0xFFFFFFFF},  // 4000 frames with ten comments each
    {"gif-clear-10m-after.gif", 16, 0xFF000000},      // 10 MB of clear codes after a frame of 16 x 16
    {"png-private-250.png", 1, 0xFF000000},           // 250 private chunks of one byte
    {"png-private-100000.png", 1, 0xFF000000},        // 100,000 of them
    {"png-text-4000.png", 1, 0xFF000000},             // 4000 tEXt chunks
    {"png-text-20000.png", 1, 0xFF000000},            // 20,000 of them
    {"png-ztxt-150.png", 1, 0xFF000000},              // 150 zTXt chunks of 7.9 MB
    {"png-ztxt-8.png", 1, 0xFF000000},                // 8 of them
    {"png-ztxt-empty-1600000.png", 16, 0xFF000000},   // a zTXt of 1.6 million empty blocks (19 MB)
};

// 16 x 16 PNGs whose image data inflates on to a gigabyte past the image (1 MB of file), on
// their own and in an icon; a GIF frame of 16 x 16 whose data starts with 10 MB of clear codes.
const char *const kDataBeyond[] = {"png-idat-beyond-1g.png", "ico-png-idat-beyond-1g.ico", "gif-clear-10m.gif"};

const wchar_t *const kDamaged = L"This file could not be opened.";

const wchar_t *const kTooCostly = L"This file would take too much memory or time to open.";

// What a refusal may cost at most: the walk and the codecs' own small objects.
const u64 kRefusalBytes = 128ull << 20;

// Copies the hostile file `name` into the folder `to`.
bool CopyInto(const std::wstring &to, const char *name) {
    return CopyFileW(HostilePath(name).c_str(), (to + L"\\" + std::wstring(name, name + strlen(name))).c_str(), FALSE);
}

// Converts every file of `folder`\source to PNG in `folder`\output and waits for the run to end;
// false when it cannot start.
bool ConvertFolder(const std::wstring &folder, BatchJob *job) {
    CopyWide(job->source, 260, (folder + L"\\source").c_str());
    CopyWide(job->destination, 260, (folder + L"\\output").c_str());
    job->sourceType = BatchSourceAll;
    job->outputFormat = BatchOutputPng;
    job->options = {IMAGE_FORMAT_PNG, 90, 0, 0};
    if (!BatchStart(job)) return false;
    BatchJoin(job);
    return true;
}

class DecodeBoundsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        ASSERT_TRUE(gGdiplusReady);
    }
};

TEST_F(DecodeBoundsTest, CostlyFilesAreRefusedOnEveryPathBeforeAnyDecoderSeesThem) {
    u64 peakBefore = ProcessPeakBytes();
    for (const char *name : kCostly) {
        std::wstring path = HostilePath(name);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        bool alpha = false;
        EXPECT_FALSE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, &alpha)) << name;
        std::vector<u8> bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_FALSE(CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h)) << name;
        // Handed over by another program, as a second start with the file does: the message says
        // that opening it would cost too much.
        GuiExpectMessageBox(kTooCostly, IDOK);
        HandOverPath(path);
        ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, name));
        EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + std::wstring(kTooCostly) + L"\n\n" + path) << name;
        EXPECT_EQ(gApp.docCount, 0) << name;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << name << ": decoded before it was refused";
    }
}

// A TIFF's tiles far beyond its pixels and a GIF's screen far beyond its frame are told too
// costly for a thumbnail too, before any decoder sees them.
TEST_F(DecodeBoundsTest, PixelsNoDataCoversAreTooManyForAThumbnail) {
    u64 peakBefore = ProcessPeakBytes();
    for (const char *name : kUncoveredForThumbnails) {
        std::wstring path = HostilePath(name);
        CodecFile file;
        ASSERT_TRUE(CodecFileOpen(&file, path.c_str())) << name;
        u64 cost = 0;
        EXPECT_FALSE(CodecThumbnailCost(&file, 256, &cost)) << name;
        CodecFileClose(&file);
        u32 *pixels = nullptr;
        i32 w = 0, h = 0;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, nullptr, nullptr)) << name;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << name << ": decoded before it was refused";
    }
}

TEST_F(DecodeBoundsTest, RealFilesOfEveryKindStillOpen) {
    for (const RealFile &f : kReal) {
        std::wstring path = HostilePath(f.name);
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        ASSERT_TRUE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, nullptr)) << f.name;
        free(pixels);
        EXPECT_EQ(w, f.width) << f.name;
        EXPECT_EQ(h, f.height) << f.name;
        // A pasted block goes to the platform's decoders, which decode WebP only where a codec for
        // it is installed (Wine's is): never refused for its cost.
        std::vector<u8> bytes = HostileBytes(f.name);
        CodecFailure why = CodecTooCostly;
        bool decoded = CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &why);
        if (decoded || !WebpIsWebpPath(path.c_str())) {
            ASSERT_TRUE(decoded) << f.name;
            free(pixels);
            EXPECT_EQ(w, f.width) << f.name;
        } else {
            EXPECT_EQ(why, CodecUnreadable) << f.name;
        }
        i32 tabs = gApp.docCount;
        HandOverPath(path);
        ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == tabs + 1; }, f.name));
        EXPECT_EQ(gApp.docs[tabs]->width, f.width) << f.name;
        EXPECT_EQ(gApp.docs[tabs]->height, f.height) << f.name;
    }
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

TEST_F(DecodeBoundsTest, AGifCostsItsFirstFrameAndAPngItsStillImageAloneOnEveryPath) {
    u64 peakBefore = ProcessPeakBytes();
    for (const ImageAlone &f : kImageAlone) {
        std::wstring path = HostilePath(f.name);
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        ASSERT_TRUE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, nullptr)) << f.name;
        EXPECT_EQ(w, f.side) << f.name;
        EXPECT_EQ(pixels[0], f.pixel) << f.name;
        free(pixels);
        std::vector<u8> bytes = HostileBytes(f.name);
        ASSERT_TRUE(CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h)) << f.name;
        EXPECT_EQ(h, f.side) << f.name;
        EXPECT_EQ(pixels[0], f.pixel) << f.name;
        free(pixels);
        ASSERT_TRUE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, nullptr, nullptr)) << f.name;
        EXPECT_EQ(pixels[0], f.pixel) << f.name;
        free(pixels);
        i32 tabs = gApp.docCount;
        HandOverPath(path);
        ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == tabs + 1; }, f.name));
        EXPECT_EQ(gApp.docs[tabs]->width, f.side) << f.name;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << f.name << ": decoded beyond the image it shows";
    }
    EXPECT_TRUE(GuiDialogsSeen().empty());
}

// Damaged files whose missing data costs little: animations whose every frame's data ends two
// bytes in, a bitmap holding a third of its rows and an icon holding 10 of its 32 colour rows.
// On every path the decoders are let at them, to show them as far as their data goes or to fail
// as on any damaged file (Wine's fail), and the file is never told as too costly.
TEST_F(DecodeBoundsTest, ADamagedFileWhoseMissingDataCostsLittleIsNotToldAsTooCostly) {
    struct Damaged {
        const char *name;
        i32 width, height;
    } const damaged[] = {{"gif-short-480x270-300.gif", 480, 270},
                         {"gif-short-640x480-1000.gif", 640, 480},
                         {"bmp-third-64.bmp", 64, 64},
                         {"ico-rows-10-of-32.ico", 32, 32}};
    std::wstring folder = GuiScratchPath(L"damaged", true);
    std::wstring source = folder + L"\\source";
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    u64 peakBefore = ProcessPeakBytes();
    LONG opened = 0;
    for (const Damaged &f : damaged) {
        std::wstring path = HostilePath(f.name);
        ASSERT_TRUE(CopyInto(source, f.name)) << f.name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        CodecFailure why = CodecTooCostly;
        bool opens = CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, nullptr, &why);
        if (opens) {
            free(pixels);
            EXPECT_EQ(w, f.width) << f.name;
            EXPECT_EQ(h, f.height) << f.name;
            opened++;
        } else {
            EXPECT_EQ(why, CodecUnreadable) << f.name;
        }
        std::vector<u8> bytes = HostileBytes(f.name);
        why = CodecTooCostly;
        bool decodes = CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &why);
        EXPECT_EQ(decodes, opens) << f.name;
        if (decodes) {
            free(pixels);
        } else {
            EXPECT_EQ(why, CodecUnreadable) << f.name;
        }
        CodecFile file;
        ASSERT_TRUE(CodecFileOpen(&file, path.c_str())) << f.name;
        u64 cost = 0;
        EXPECT_TRUE(CodecThumbnailCost(&file, 256, &cost)) << f.name << ": a thumbnail would say it costs too much";
        CodecFileClose(&file);
        i32 tabs = gApp.docCount;
        if (!opens) GuiExpectMessageBox(kDamaged, IDOK);
        HandOverPath(path);
        ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == tabs + (opens ? 1 : 0) && GuiPendingExpectations() == 0; },
                                 f.name));
        if (!opens) {
            EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + std::wstring(kDamaged) + L"\n\n" + path) << f.name;
        }
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << f.name;
    }
    BatchJob job = {};
    ASSERT_TRUE(ConvertFolder(folder, &job));
    EXPECT_EQ(job.converted, opened);
    EXPECT_EQ(job.failed, (LONG)std::size(damaged) - opened);
    EXPECT_EQ(job.tooCostly, 0);
}

// Image data beyond what the image can ever need is no image data: the file is damaged, and no
// decoder is handed it, opened, pasted, as a thumbnail or in a batch. The message says it could
// not be opened, not that it would cost too much.
TEST_F(DecodeBoundsTest, ImageDataBeyondWhatTheImageNeedsIsRefusedAsDamagedOnEveryPath) {
    for (const char *name : kDataBeyond) {
        std::wstring path = HostilePath(name);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 0;
        CodecFailure why = CodecTooCostly;
        EXPECT_FALSE(CodecLoadFile(path.c_str(), &pixels, &w, &h, &dpi, nullptr, &why)) << name;
        EXPECT_EQ(why, CodecUnreadable) << name;
        std::vector<u8> bytes = HostileBytes(name);
        ASSERT_FALSE(bytes.empty()) << name;
        why = CodecTooCostly;
        EXPECT_FALSE(CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &why)) << name;
        EXPECT_EQ(why, CodecUnreadable) << name;
        EXPECT_FALSE(CodecLoadThumbnail(path.c_str(), 256, &pixels, &w, &h, nullptr, nullptr)) << name;
        GuiExpectMessageBox(kDamaged, IDOK);
        HandOverPath(path);
        ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, name));
        EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + std::wstring(kDamaged) + L"\n\n" + path) << name;
        EXPECT_EQ(gApp.docCount, 0) << name;
    }
    std::wstring folder = GuiScratchPath(L"beyond", true);
    std::wstring source = folder + L"\\source";
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    for (const char *name : kDataBeyond) ASSERT_TRUE(CopyInto(source, name)) << name;
    BatchJob job = {};
    ASSERT_TRUE(ConvertFolder(folder, &job));
    EXPECT_EQ(job.total, (LONG)std::size(kDataBeyond));
    EXPECT_EQ(job.failed, (LONG)std::size(kDataBeyond));
    EXPECT_EQ(job.tooCostly, 0);
}

// PSDs of 400 records over a canvas of 30000 x 29 whose planes hold no data (every row 0 bytes
// long; in grey; with one bad run in the last channel), which the reader would build for 20 to
// 40 s into 1.4 GB: opened by another program's hand-over or met by a batch, they are refused as
// too costly before a layer is built. A PSD cut short stays damaged, and ImageMagick's PSDs, of
// 20 layers and of one, open with their layers and are converted beside the costly ones.
TEST_F(DecodeBoundsTest, PsdLayersWhosePlanesHoldNoDataAreRefusedAsTooCostlyOnEveryPath) {
    const char *const costly[] = {"psd-layers-400-empty.psd", "psd-layers-400-empty-grey.psd",
                                  "psd-layers-400-bad-run.psd"};
    struct RealPsd {
        const char *name;
        i32 width, height, layers;
    } const real[] = {{"legit-layers-20.psd", 1600, 1200, 20}, {"legit-photo-376x282.psd", 376, 282, 1}};
    std::vector<u8> photo = HostileBytes("legit-photo-376x282.psd");
    ASSERT_FALSE(photo.empty());
    std::wstring cut = WriteTempFile(L"psd-cut.psd", std::vector<u8>(photo.begin(), photo.begin() + photo.size() / 2));
    ASSERT_FALSE(cut.empty());
    u64 peakBefore = ProcessPeakBytes();
    for (const char *name : costly) {
        std::wstring path = HostilePath(name);
        GuiExpectMessageBox(kTooCostly, IDOK);
        HandOverPath(path);
        ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, name));
        EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + std::wstring(kTooCostly) + L"\n\n" + path) << name;
        EXPECT_EQ(gApp.docCount, 0) << name;
        EXPECT_LT(ProcessPeakBytes() - peakBefore, kRefusalBytes) << name << ": layers built before it was refused";
    }
    GuiExpectMessageBox(kDamaged, IDOK);
    HandOverPath(cut);
    ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the PSD cut short"));
    EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + std::wstring(kDamaged) + L"\n\n" + cut);
    for (const RealPsd &f : real) {
        i32 tabs = gApp.docCount;
        HandOverPath(HostilePath(f.name));
        ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == tabs + 1; }, f.name));
        EXPECT_EQ(gApp.docs[tabs]->width, f.width) << f.name;
        EXPECT_EQ(gApp.docs[tabs]->height, f.height) << f.name;
        EXPECT_EQ(gApp.docs[tabs]->layerCount, f.layers) << f.name;
    }
    std::wstring folder = GuiScratchPath(L"psd", true);
    std::wstring source = folder + L"\\source";
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    for (const char *name : costly) ASSERT_TRUE(CopyInto(source, name)) << name;
    for (const RealPsd &f : real) ASSERT_TRUE(CopyInto(source, f.name)) << f.name;
    BatchJob job = {};
    ASSERT_TRUE(ConvertFolder(folder, &job));
    EXPECT_EQ(job.converted, (LONG)std::size(real));
    EXPECT_EQ(job.failed, (LONG)std::size(costly));
    EXPECT_EQ(job.tooCostly, (LONG)std::size(costly));
    DeleteFileW(cut.c_str());
}

// A batch run over a folder of both counts each costly file as failed and converts the rest.
TEST_F(DecodeBoundsTest, ABatchCountsCostlyFilesAsFailedAndConvertsTheRest) {
    std::wstring folder = GuiScratchPath(L"batch", true);
    std::wstring source = folder + L"\\source";
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    for (const char *name : kCostly) ASSERT_TRUE(CopyInto(source, name)) << name;
    for (const RealFile &f : kReal) ASSERT_TRUE(CopyInto(source, f.name)) << f.name;
    BatchJob job = {};
    ASSERT_TRUE(ConvertFolder(folder, &job));
    EXPECT_EQ(job.total, (LONG)(std::size(kCostly) + std::size(kReal)));
    EXPECT_EQ(job.failed, (LONG)std::size(kCostly));
    EXPECT_EQ(job.converted, (LONG)std::size(kReal));
    // In the worker's sorted order the first costly file is the first bitmap; every failure was a
    // refusal for its cost.
    EXPECT_STREQ(job.firstFailedName, L"bmp-cut-15000.bmp");
    EXPECT_EQ(job.tooCostly, (LONG)std::size(kCostly));
    EXPECT_STREQ(job.firstTooCostlyName, L"bmp-cut-15000.bmp");
}

}  // namespace
