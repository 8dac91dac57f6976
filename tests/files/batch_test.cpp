// The batch conversion engine: listing and counting by source type, a folder of pictures made
// by ImageMagick and cwebp converted to every output format and decoded again, transparency
// laid over white for JPEG and BMP, JPEG written at the chosen quality, failures counted with
// the first failing name, cancelling between files and inside a read that cannot be
// interrupted, and outputs that would replace a source or an earlier output of the run.
#include "files/batch.h"
#include "shell/jobs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "files/fileops.h"
#include "files/formats/layered.h"
#include "files/codec/read_cancel.h"
#include "engine/document.h"
#include "engine/effects.h"
#include "tests/support/folder_names.h"
#include "tests/support/hold_gate.h"
#include "tests/support/host_programs.h"
#include "tests/support/other_process.h"
#include "tests/support/test_data.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GdiplusEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { CodecStartup(); }
    void TearDown() override { CodecShutdown(); }
};
::testing::Environment *const gGdiplusEnv = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

struct Decoded {
    std::vector<u32> pixels;
    i32 width = 0, height = 0;
    u32 At(i32 x, i32 y) const { return pixels[(size_t)y * width + x]; }
};

bool Decode(const fs::path &path, Decoded *out) {
    u32 *pixels = nullptr;
    i32 dpi = 72;
    if (!CodecLoadFile(path.wstring().c_str(), &pixels, &out->width, &out->height, &dpi, nullptr)) return false;
    out->pixels.assign(pixels, pixels + (size_t)out->width * out->height);
    free(pixels);
    return true;
}

// Largest difference of the four channels.
int Distance(u32 a, u32 b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int d = std::abs((int)(a >> shift & 255) - (int)(b >> shift & 255));
        if (d > worst) worst = d;
    }
    return worst;
}

class BatchTest : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(gGdiplusReady);
        dir = fs::temp_directory_path() /
              (std::string("velmora-batch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
    }
    void TearDown() override {
        AtomicFileSetStepHook(nullptr);
        ReadCancelSetPollHook(nullptr);
        fs::remove_all(dir);
    }
    fs::path Src(const char *name) { return dir / "src" / name; }
    void Copy(const char *data, const char *name) {
        ASSERT_TRUE(CopyFileW(DataPath(data).c_str(), Src(name).wstring().c_str(), FALSE)) << data;
    }
    // One of the files that declare sizes beyond the limits (tests' build-time script).
    void CopyHostile(const char *hostile, const char *name) {
        std::wstring from = HostilePath(hostile);
        ASSERT_TRUE(CopyFileW(from.c_str(), Src(name).wstring().c_str(), FALSE)) << hostile;
    }
    void Fill(BatchJob *job, const fs::path &dest, i32 type, i32 format, SaveOptions options = {0, 90, 0, 0}) {
        memset(job, 0, sizeof *job);
        CopyWide(job->source, 260, (dir / "src").wstring().c_str());
        CopyWide(job->destination, 260, dest.wstring().c_str());
        job->sourceType = type;
        job->outputFormat = format;
        job->options = options;
    }
    // Runs a job to its end (the worker sets done) and joins it; a worker that a stop let go
    // is waited for as well, so that what it leaves behind can be looked at.
    void Run(BatchJob *job, const fs::path &dest, i32 type, i32 format, SaveOptions options = {0, 90, 0, 0}) {
        Fill(job, dest, type, format, options);
        ASSERT_TRUE(BatchStart(job));
        u32 worker = job->worker;
        BatchJoin(job);
        EXPECT_EQ(job->done, 1);
        EXPECT_EQ(job->worker, 0u);
        EXPECT_TRUE(JobJoin(worker, 20000)) << "the worker never ended";
    }
};

TEST_F(BatchTest, ListsMatchingFilesSortedWithoutSubFoldersAndCountsThem) {
    for (const char *name : {"b.PNG", "a.png", "C.jpeg", "d.jfif", "e.dib", "f.tiff", "g.ico", "h.hdr", "i.pic",
                             "j.vll", "k.psd", "l.webp", "m.gif", "n.txt", "o.png.txt", "p.JPE"})
        std::ofstream(Src(name)) << "x";
    fs::create_directories(Src("sub.png"));
    struct Case {
        i32 type;
        std::vector<const char *> names;
    } cases[] = {
        {BatchSourceAll, {"a.png", "b.PNG", "C.jpeg", "d.jfif", "e.dib", "f.tiff", "g.ico", "h.hdr", "j.vll",
                          "k.psd", "l.webp", "m.gif", "p.JPE"}},
        {BatchSourcePng, {"a.png", "b.PNG"}},
        {BatchSourceJpeg, {"C.jpeg", "d.jfif", "p.JPE"}},
        {BatchSourceBmp, {"e.dib"}},
        {BatchSourceGif, {"m.gif"}},
        {BatchSourceTiff, {"f.tiff"}},
        {BatchSourceWebp, {"l.webp"}},
        {BatchSourceIcon, {"g.ico"}},
        {BatchSourceHdr, {"h.hdr"}},  // ".pic" is matched by no type
        {BatchSourceLayered, {"j.vll"}},
        {BatchSourcePsd, {"k.psd"}},
    };
    std::wstring folder = (dir / "src").wstring();
    for (const Case &c : cases) {
        i32 count = -1;
        wchar_t(*list)[260] = BatchListFiles(folder.c_str(), c.type, &count);
        ASSERT_EQ(count, (i32)c.names.size()) << BatchSourceTypeName(c.type);
        for (i32 i = 0; i < count; i++)
            EXPECT_EQ(std::wstring(list[i]), (dir / "src" / c.names[i]).wstring()) << BatchSourceTypeName(c.type);
        XFree(list);
        EXPECT_EQ(BatchCountFiles(folder.c_str(), c.type), count);
    }
    i32 count = -1;
    XFree(BatchListFiles((dir / "missing").wstring().c_str(), BatchSourceAll, &count));
    EXPECT_EQ(count, 0);
}

// Every readable format to every writable one: sizes kept, quadrant colours within what the
// output format's compression allows, alpha only where the format keeps it.
TEST_F(BatchTest, ConvertsEachSourceFormatToEachOutputFormat) {
    const char *sources[] = {"quad-png.png", "quad-jpeg.jpg", "quad-bmp.bmp", "quad-gif.gif",
                             "quad-tiff.tif", "quad-webp.webp"};
    for (const char *s : sources) Copy((std::string("batch/") + s).c_str(), s);
    Copy("batch/quad-png.png", "two.dots.png");  // the name keeps everything before its last dot
    Copy("fileops/two-layers.vly", "layers.vly");
    Copy("psd/im-rgb-raw.psd", "photoshop.psd");
    Copy("hdr/im-flat.hdr", "radiance.hdr");
    const wchar_t *ext[] = {L".png", L".jpg", L".bmp", L".gif", L".tif", L".webp"};
    const int tolerance[] = {1, 24, 1, 1, 1, 24};  // lossy JPEG and WebP (quality 90)
    for (i32 format = 0; format < BatchOutputFormatCount; format++) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        fs::path dest = dir / ("out" + std::to_string(format));
        BatchJob job;
        Run(&job, dest, BatchSourceAll, format);
        EXPECT_EQ(job.total, 10);
        EXPECT_EQ(job.converted, 10);
        EXPECT_EQ(job.failed, 0);
        EXPECT_EQ(job.skipped, 0);
        EXPECT_EQ(job.current, 10);
        EXPECT_EQ(NamesIn(dest).size(), 10u);
        bool keepsAlpha = format == BatchOutputPng || format == BatchOutputTiff || format == BatchOutputWebp;
        for (const char *s : {"quad-png", "quad-jpeg", "quad-bmp", "quad-gif", "quad-tiff", "quad-webp", "two.dots"}) {
            SCOPED_TRACE(s);
            Decoded d;
            ASSERT_TRUE(Decode(dest / (std::wstring(s, s + strlen(s)) + ext[format]), &d));
            ASSERT_EQ(d.width, 64);
            ASSERT_EQ(d.height, 48);
            int tol = tolerance[format] + (strcmp(s, "quad-jpeg") == 0 ? 8 : 0);
            EXPECT_LE(Distance(d.At(16, 12), 0xFFFF0000u), tol);
            EXPECT_LE(Distance(d.At(48, 12), 0xFF00FF00u), tol);
            EXPECT_LE(Distance(d.At(16, 36), 0xFF0000FFu), tol);
            bool halfBlack = strcmp(s, "quad-png") == 0 || strcmp(s, "two.dots") == 0;
            if (!halfBlack) {
                EXPECT_LE(Distance(d.At(48, 36), 0xFFFFFFFFu), tol);
            } else if (keepsAlpha) {
                EXPECT_LE(Distance(d.At(48, 36), 0x7F000000u), tol);
            } else if (format != BatchOutputGif) {
                EXPECT_LE(Distance(d.At(48, 36), 0xFF808080u), tol);  // laid over white
            }
        }
        Decoded layers;
        ASSERT_TRUE(Decode(dest / (std::wstring(L"layers") + ext[format]), &layers));
        EXPECT_EQ(layers.width, 3);
        EXPECT_EQ(layers.height, 2);
        for (const wchar_t *name : {L"photoshop", L"radiance"}) {
            Decoded d;
            EXPECT_TRUE(Decode(dest / (std::wstring(name) + ext[format]), &d)) << name;
        }
    }
}

// A photograph by ImageMagick converted to JPEG is written at the quality the run asks for, as
// ImageMagick reads it back from the file's quantisation; red text on blue keeps its colour at
// full resolution (4:4:4) from quality 90 up and stays sharp, while below 90 the colour is
// halved both ways (4:2:0) and the letters blur, as ImageMagick reads the file.
TEST_F(BatchTest, JpegOutputIsWrittenAtTheChosenQualityWithFullColourFrom90) {
    ASSERT_TRUE(MagickPhoto(Src("photo.png").wstring(), 256, 192)) << "ImageMagick (convert) could not make it";
    ASSERT_TRUE(MagickRedTextOnBlue(Src("text.png").wstring())) << "ImageMagick (convert) could not make it";
    struct Case {
        i32 quality;
        const char *sampling;
        bool sharp;  // above 30 dB: halved colour stays near 22 dB at any quality
    } cases[] = {{30, "2x2,1x1,1x1", false}, {89, "2x2,1x1,1x1", false}, {90, "1x1,1x1,1x1", true},
                 {100, "1x1,1x1,1x1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        fs::path dest = dir / ("q" + std::to_string(c.quality));
        BatchJob job;
        Run(&job, dest, BatchSourcePng, BatchOutputJpeg, {0, c.quality, 0, 0});
        EXPECT_EQ(job.converted, 2);
        EXPECT_EQ(MagickJpegQuality((dest / "photo.jpg").wstring()), c.quality);
        for (const char *name : {"photo.jpg", "text.jpg"})
            EXPECT_EQ(MagickJpegSampling((dest / name).wstring()), c.sampling) << name;
        double psnr = MagickPsnr((dest / "text.jpg").wstring(), Src("text.png").wstring());
        ASSERT_GT(psnr, 0) << "ImageMagick could not compare the file";
        EXPECT_EQ(psnr >= 30, c.sharp) << psnr << " dB";
    }
}

TEST_F(BatchTest, CorruptSourcesFailWithTheFirstNameAndTheRestGoOn) {
    Copy("batch/quad-bmp.bmp", "a.bmp");
    Copy("fileops/truncated.png", "b-truncated.png");
    Copy("fileops/not-an-image.jpg", "c-not-an-image.jpg");
    Copy("batch/quad-gif.gif", "d.gif");
    fs::path dest = dir / "out";
    fs::create_directories(dest);
    // An output of the same name from before stays as it was when its source fails.
    std::ofstream(dest / "b-truncated.webp", std::ios::binary) << "earlier output";
    BatchJob job;
    Run(&job, dest, BatchSourceAll, BatchOutputWebp);
    EXPECT_EQ(job.total, 4);
    EXPECT_EQ(job.converted, 2);
    EXPECT_EQ(job.failed, 2);
    EXPECT_STREQ(job.firstFailedName, L"b-truncated.png");
    EXPECT_EQ(ReadBytes(dest / "b-truncated.webp"), "earlier output");
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"a.webp", "b-truncated.webp", "d.webp"}));
}

// Sources whose headers declare sizes beyond the limits fail like damaged ones, without
// decoding; the files between them are converted.
TEST_F(BatchTest, SourcesBeyondTheLimitsFailAndTheRestGoOn) {
    CopyHostile("png-1bit-32768.png", "a-bomb.png");
    Copy("batch/quad-png.png", "b.png");
    CopyHostile("bmp-rle8-30000.bmp", "c-bomb.bmp");
    CopyHostile("webp-16383.webp", "d-bomb.webp");
    fs::path dest = dir / "out";
    fs::create_directories(dest);
    BatchJob job;
    Run(&job, dest, BatchSourceAll, BatchOutputPng);
    EXPECT_EQ(job.total, 4);
    EXPECT_EQ(job.converted, 1);
    EXPECT_EQ(job.failed, 3);
    EXPECT_STREQ(job.firstFailedName, L"a-bomb.png");
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"b.png"}));
}

TEST_F(BatchTest, AFolderConvertedIntoItselfSkipsFilesThatWouldReplaceThemselves) {
    Copy("batch/quad-png.png", "a.png");
    Copy("batch/quad-png.png", "b.png");
    std::string before = ReadBytes(Src("a.png"));
    BatchJob job;
    Run(&job, dir / "src" / "." , BatchSourcePng, BatchOutputPng);
    EXPECT_EQ(job.total, 2);
    EXPECT_EQ(job.skipped, 2);
    EXPECT_EQ(job.converted, 0);
    EXPECT_EQ(job.failed, 0);
    EXPECT_EQ(ReadBytes(Src("a.png")), before);
}

// "a.jpg" to PNG in its own folder would replace the source "a.png", which waits for its own
// turn; it fails instead, and "a.png" itself is skipped (its output is itself).
TEST_F(BatchTest, AnOutputNeverReplacesAnotherSource) {
    Copy("batch/quad-jpeg.jpg", "a.jpg");
    Copy("codecs/rgba.png", "a.png");
    Copy("batch/quad-bmp.bmp", "c.bmp");
    std::string before = ReadBytes(Src("a.png"));
    BatchJob job;
    Run(&job, dir / "src", BatchSourceAll, BatchOutputPng);
    EXPECT_EQ(job.total, 3);
    EXPECT_EQ(job.converted, 1);
    EXPECT_EQ(job.skipped, 1);
    EXPECT_EQ(job.failed, 1);
    EXPECT_STREQ(job.firstFailedName, L"a.jpg");
    EXPECT_EQ(ReadBytes(Src("a.png")), before);
    EXPECT_EQ(NamesIn(dir / "src"), (std::vector<std::string>{"a.jpg", "a.png", "c.bmp", "c.png"}));
}

// "a.bmp" and "a.jpg" both become "a.png": the first in sorted order is written, the second
// fails rather than replacing it.
TEST_F(BatchTest, TwoSourcesOfOneNameDoNotShareAnOutput) {
    Copy("codecs/rgb24.bmp", "a.bmp");
    Copy("batch/quad-jpeg.jpg", "a.jpg");
    fs::path dest = dir / "out";
    BatchJob job;
    Run(&job, dest, BatchSourceAll, BatchOutputPng);
    EXPECT_EQ(job.converted, 1);
    EXPECT_EQ(job.failed, 1);
    EXPECT_STREQ(job.firstFailedName, L"a.jpg");
    Decoded d;
    ASSERT_TRUE(Decode(dest / "a.png", &d));
    EXPECT_EQ(d.width, 8);  // the orange 8 x 4 bitmap, not the 64 x 48 JPEG
    EXPECT_EQ(d.height, 4);
}

// Each output is written once, whatever the writer (GDI+, libjpeg, libwebp): into one temporary
// file beside it, which reaches the disk and then takes the output's name.
std::vector<std::pair<std::string, std::wstring>> gSteps;
void RecordStep(const char *step, const wchar_t *path) { gSteps.push_back({step, path}); }

TEST_F(BatchTest, EachOutputIsWrittenOnceThroughOneTemporaryFile) {
    Copy("batch/quad-png.png", "a.png");
    const wchar_t *ext[] = {L".png", L".jpg", L".bmp", L".gif", L".tif", L".webp"};
    for (i32 format = 0; format < BatchOutputFormatCount; format++) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        fs::path dest = dir / ("out" + std::to_string(format));
        gSteps.clear();
        AtomicFileSetStepHook(RecordStep);
        BatchJob job;
        Run(&job, dest, BatchSourcePng, format);
        AtomicFileSetStepHook(nullptr);
        EXPECT_EQ(job.converted, 1);
        ASSERT_EQ(gSteps.size(), 2u);
        EXPECT_EQ(gSteps[0].first, "flush");
        EXPECT_EQ(fs::path(gSteps[0].second).parent_path(), dest);
        EXPECT_EQ(gSteps[1].first, "replace");
        EXPECT_EQ(gSteps[1].second, (dest / (std::wstring(L"a") + ext[format])).wstring());
        EXPECT_EQ(NamesIn(dest), std::vector<std::string>{"a" + fs::path(ext[format]).string()});
    }
}

// Cancel asked while the first file is being written: the run ends for the job there (the file
// counts neither as converted nor as failed), the worker finishes writing but does not put the
// output in place, stops before the second file, and leaves no temporary file behind: the
// folder holds what the counts say.
BatchJob *gCancelJob;
void CancelAtFirstReplace(const char *step, const wchar_t *) {
    if (strcmp(step, "replace") == 0 && gCancelJob) BatchCancel(gCancelJob);
}

TEST_F(BatchTest, CancelStopsBeforeTheNextFileAndLeavesNoPartialOutput) {
    for (const char *name : {"a.png", "b.png", "c.png"}) Copy("batch/quad-png.png", name);
    fs::path dest = dir / "out";
    BatchJob job;
    gCancelJob = &job;
    AtomicFileSetStepHook(CancelAtFirstReplace);
    Run(&job, dest, BatchSourcePng, BatchOutputTiff);
    gCancelJob = nullptr;
    EXPECT_EQ(job.stopped, 1);
    EXPECT_EQ(job.total, 3);
    EXPECT_EQ(job.current, 1);
    EXPECT_EQ(job.converted, 0);
    EXPECT_EQ(job.failed, 0);
    EXPECT_STREQ(job.currentName, L"a.png");
    EXPECT_EQ(NamesIn(dest), std::vector<std::string>{});
}

// Stop while a layered, PSD or Radiance file is being read: the reader sees the cancel at its
// next row and gives up the file, which counts neither as converted nor as failed, and no
// output is written. The first poll of the read asks for the stop, from the worker itself; it
// may come before BatchStart has returned, and is not lost then (each case runs many times,
// since the worker only sometimes gets that far that soon).
std::atomic<i32> gPollsAfterCancel;
void CancelAtFirstPoll() {
    if (gCancelJob && !gCancelJob->stopped) BatchCancel(gCancelJob);
    else gPollsAfterCancel++;
}

TEST_F(BatchTest, StopAbandonsTheFileBeingRead) {
    struct Case {
        const char *data, *name;
    } cases[] = {
        {"psd/im-rgb-rle.psd", "a.psd"},
        {"fileops/two-layers.vly", "a.vly"},
        {"hdr/im-rle.hdr", "a.hdr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "src");
        fs::create_directories(dir / "src");
        Copy(c.data, c.name);
        Copy(c.data, (std::string("b") + (c.name + 1)).c_str());
        for (i32 round = 0; round < 60 && !HasFailure(); round++) {
            fs::path dest = dir / "out";
            fs::remove_all(dest);
            BatchJob job;
            gCancelJob = &job;
            gPollsAfterCancel = 0;
            ReadCancelSetPollHook(CancelAtFirstPoll);
            Run(&job, dest, BatchSourceAll, BatchOutputPng);
            ReadCancelSetPollHook(nullptr);
            gCancelJob = nullptr;
            EXPECT_EQ(job.stopped, 1);
            EXPECT_EQ(job.current, 1);
            EXPECT_EQ(job.converted, 0);
            EXPECT_EQ(job.failed, 0);
            // The poll that saw the stop, and at most the one that chooses what to open.
            EXPECT_LE(gPollsAfterCancel.load(), 1);
            EXPECT_TRUE(!fs::exists(dest) || fs::is_empty(dest));
        }
    }
}

// Shut-down cancels a conversion like every other background job: a worker held in the middle
// of a read sees the stop, gives up the file and ends within the bounded wait.
std::atomic<i32> gPollsSeen;
void HoldReadUntilCancelled() {
    gPollsSeen++;
    for (i32 i = 0; i < 2000 && gCancelJob && !gCancelJob->stopped; i++) Sleep(10);
}

TEST_F(BatchTest, ShutDownStopsARunningConversion) {
    Copy("psd/im-rgb-rle.psd", "a.psd");
    Copy("psd/im-rgb-rle.psd", "b.psd");
    fs::path dest = dir / "out";
    BatchJob job;
    memset(&job, 0, sizeof job);
    CopyWide(job.source, 260, (dir / "src").wstring().c_str());
    CopyWide(job.destination, 260, dest.wstring().c_str());
    job.sourceType = BatchSourceAll;
    job.outputFormat = BatchOutputPng;
    job.options = {0, 90, 0, 0};
    gCancelJob = &job;
    gPollsSeen = 0;
    ReadCancelSetPollHook(HoldReadUntilCancelled);
    ASSERT_TRUE(BatchStart(&job));
    for (i32 i = 0; i < 2000 && gPollsSeen == 0; i++) Sleep(5);  // the worker is inside a read
    ASSERT_GT(gPollsSeen.load(), 0);
    EXPECT_TRUE(JobsShutdown(JobShutdownWaitMs));
    EXPECT_EQ(job.done, 1);
    EXPECT_EQ(job.stopped, 1);
    EXPECT_EQ(job.converted, 0);
    BatchJoin(&job);
    ReadCancelSetPollHook(nullptr);
    gCancelJob = nullptr;
}

// The worker held at the first row it reads, deaf to the stop, as inside a system decoder,
// until the test lets it go.
std::optional<HoldGate> gGate;
void HoldFirstRead() { gGate->Hold(); }

// Stop while the worker is inside a read that cannot be interrupted: the run ends for the job
// at once and the join does not wait for the read; a new run on the same record starts at once
// and its first read waits for the held one, then the new run ends normally. The held read's
// result is dropped when it comes back, and the old worker touches nothing of the new run.
TEST_F(BatchTest, AStopLetsTheRunGoAtOnceWhileAReadEndsInTheBackground) {
    Copy("psd/im-rgb-rle.psd", "a.psd");
    Copy("psd/im-rgb-rle.psd", "b.psd");
    gGate.emplace();
    ReadCancelSetPollHook(HoldFirstRead);
    BatchJob job;
    Fill(&job, dir / "first", BatchSourceAll, BatchOutputBmp);
    ASSERT_TRUE(BatchStart(&job));
    u32 first = job.worker;
    EXPECT_TRUE(gGate->Reached(20000)) << "the worker never read";
    BatchCancel(&job);
    EXPECT_EQ(job.done, 1) << "the run did not end at once";
    EXPECT_EQ(job.stopped, 1);
    EXPECT_EQ(job.converted + job.failed, 0);
    BatchJoin(&job);
    EXPECT_FALSE(gGate->Left()) << "the join waited for the read";

    Fill(&job, dir / "second", BatchSourceAll, BatchOutputPng);
    ASSERT_TRUE(BatchStart(&job));
    DWORD start = GetTickCount();
    while (job.current != 1 && GetTickCount() - start < 20000) SwitchToThread();
    EXPECT_EQ(job.current, 1);
    EXPECT_EQ(job.done, 0);
    EXPECT_FALSE(gGate->Left());
    gGate->Release();
    BatchJoin(&job);
    EXPECT_TRUE(JobJoin(first, 20000));
    EXPECT_TRUE(gGate->Left());
    EXPECT_TRUE(!fs::exists(dir / "first") || fs::is_empty(dir / "first")) << "the held read was written";
    EXPECT_EQ(job.done, 1);
    EXPECT_EQ(job.total, 2);
    EXPECT_EQ(job.current, 2);
    EXPECT_EQ(job.converted, 2);
    EXPECT_EQ(job.failed, 0);
    EXPECT_EQ(job.stopped, 0);
    EXPECT_STREQ(job.currentName, L"b.psd");
    EXPECT_EQ(NamesIn(dir / "second"), (std::vector<std::string>{"a.png", "b.png"}));
    ReadCancelSetPollHook(nullptr);
    gGate.reset();
}

// Every read held until the test lets them all go, counting the reads inside at once.
std::atomic<i32> gReadsInside, gMostReadsInside;
HANDLE gReadsReleased;
void HoldEveryRead() {
    i32 inside = ++gReadsInside;
    for (i32 most = gMostReadsInside; inside > most && !gMostReadsInside.compare_exchange_weak(most, inside);) {
    }
    WaitForSingleObject(gReadsReleased, 30000);
    --gReadsInside;
}

// Start and Stop again and again while the one file's read cannot be interrupted: each new run
// waits for the read a stop left running instead of adding its own, so the runs together never
// read more at once than one run does, and a run stopped while it waits ends at once.
TEST_F(BatchTest, StartAndStopAgainAndAgainReadsNoMoreAtOnceThanOneRun) {
    Copy("psd/im-rgb-rle.psd", "a.psd");
    gReadsInside = 0;
    gMostReadsInside = 0;
    gReadsReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ReadCancelSetPollHook(HoldEveryRead);
    BatchJob job;
    for (i32 cycle = 0; cycle < 4; cycle++) {
        SCOPED_TRACE(cycle);
        Fill(&job, dir / "out", BatchSourceAll, BatchOutputPng);
        ASSERT_TRUE(BatchStart(&job));
        // The first run's read is held; every later run has come to its file.
        DWORD start = GetTickCount();
        while (!(job.current == 1 && gReadsInside >= 1) && GetTickCount() - start < 20000) SwitchToThread();
        ASSERT_EQ(job.current, 1);
        BatchCancel(&job);
        EXPECT_EQ(job.done, 1);
        BatchJoin(&job);
    }
    // The runs stopped while they waited have ended; the first still holds its read.
    DWORD start = GetTickCount();
    while (JobRunningCount() > 1 && GetTickCount() - start < 20000) SwitchToThread();
    EXPECT_EQ(JobRunningCount(), 1);
    EXPECT_EQ(gMostReadsInside.load(), 1);
    SetEvent(gReadsReleased);
    start = GetTickCount();
    while (JobRunningCount() > 0 && GetTickCount() - start < 40000) SwitchToThread();
    EXPECT_EQ(JobRunningCount(), 0);
    ReadCancelSetPollHook(nullptr);
    CloseHandle(gReadsReleased);
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
}

// A layered file the reader takes but whose flattening would not leave memory for the program
// fails on its own, named, and the run goes on; with memory to spare the same file converts.
TEST_F(BatchTest, AFileTooLargeToFlattenFailsAloneAndTheRunGoesOn) {
    Document *doc = DocFromPixels(400, 300, (u32 *)XCalloc(400 * 300, 4), 72);
    Layer *top = LayerCreate(400, 300, L"Glow");
    top->outerGlow.enabled = 1;
    top->outerGlow.value3 = 8;
    for (size_t i = 0; i < 400 * 300; i += 7) top->pixels[i] = 0xFF3366CCu;
    DocInsertLayer(doc, top, 1);
    ASSERT_TRUE(LayerHasVisibleEffects(top));
    ASSERT_TRUE(LayeredWriteFile(doc, Src("big.vly").wstring().c_str()));
    DocDestroy(doc);
    Copy("batch/quad-png.png", "a.png");
    struct Case {
        u64 memory;
        i32 converted, failed;
    } cases[] = {
        {1u << 20, 1, 1},  // a megabyte: the flattening cannot have its buffers
        {0, 2, 0},         // what the system gives
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.memory);
        fs::path dest = dir / "out";
        fs::remove_all(dest);
        BatchSetMemoryLimit(c.memory);
        BatchJob job;
        Run(&job, dest, BatchSourceAll, BatchOutputBmp);
        BatchSetMemoryLimit(0);
        EXPECT_EQ(job.converted, c.converted);
        EXPECT_EQ(job.failed, c.failed);
        EXPECT_TRUE(fs::exists(dest / "a.bmp"));
        EXPECT_EQ(fs::exists(dest / "big.bmp"), c.failed == 0);
        if (c.failed) {
            EXPECT_STREQ(job.firstFailedName, L"big.vly");
        }
    }
}

// A worker that cannot be started says so: BatchStart fails with done set and nothing listed.
TEST_F(BatchTest, AStartThatFailsIsReportedAsSuch) {
    Copy("batch/quad-png.png", "a.png");
    BatchJob job;
    memset(&job, 0, sizeof job);
    CopyWide(job.source, 260, (dir / "src").wstring().c_str());
    CopyWide(job.destination, 260, (dir / "out").wstring().c_str());
    BatchFailNextStart();
    EXPECT_FALSE(BatchStart(&job));
    EXPECT_EQ(job.done, 1);
    EXPECT_EQ(job.worker, 0u);
    EXPECT_TRUE(BatchWait(&job, 0));
    BatchJoin(&job);
    // The seam fails one start only.
    ASSERT_TRUE(BatchStart(&job));
    BatchJoin(&job);
    EXPECT_EQ(job.converted, 1);
}

TEST_F(BatchTest, WriterOptionsReachTheOutputs) {
    Copy("batch/quad-png.png", "a.png");
    // Lossless WebP keeps every pixel; lossy WebP at quality 1 is smaller than at 100.
    BatchJob job;
    Run(&job, dir / "lossless", BatchSourcePng, BatchOutputWebp, SaveOptions{0, 1, 1, 0});
    Decoded src, out;
    ASSERT_TRUE(Decode(Src("a.png"), &src));
    ASSERT_TRUE(Decode(dir / "lossless" / "a.webp", &out));
    EXPECT_EQ(out.pixels, src.pixels);
    Copy("codecs/large-640x480.jpg", "b.jpg");
    Run(&job, dir / "q1", BatchSourceJpeg, BatchOutputWebp, SaveOptions{0, 1, 0, 0});
    Run(&job, dir / "q100", BatchSourceJpeg, BatchOutputWebp, SaveOptions{0, 100, 0, 0});
    EXPECT_LT(fs::file_size(dir / "q1" / "b.webp"), fs::file_size(dir / "q100" / "b.webp"));
    // A palette limit asks PNG for indexed output: a smaller file of the same pixels.
    Run(&job, dir / "full", BatchSourcePng, BatchOutputPng, SaveOptions{0, 90, 0, 0});
    Run(&job, dir / "indexed", BatchSourcePng, BatchOutputPng, SaveOptions{0, 90, 0, 256});
    Decoded full, indexed;
    ASSERT_TRUE(Decode(dir / "full" / "a.png", &full));
    ASSERT_TRUE(Decode(dir / "indexed" / "a.png", &indexed));
    EXPECT_EQ(indexed.pixels, full.pixels);
    EXPECT_NE(ReadBytes(dir / "full" / "a.png"), ReadBytes(dir / "indexed" / "a.png"));
}

// An output path that does not fit a path buffer fails: cut short it would name another file.
TEST_F(BatchTest, AnOutputPathTooLongFailsRatherThanBeingCutShort) {
    std::string longName(26, 'n');
    Copy("batch/quad-bmp.bmp", (longName + ".bmp").c_str());
    Copy("batch/quad-bmp.bmp", "b.bmp");
    size_t used = dir.wstring().size() + 1;
    ASSERT_LT(used, 200u);
    fs::path dest = dir / std::string(240 - used, 'd');  // 240 characters: "b.png" fits, the long name not
    BatchJob job;
    Run(&job, dest, BatchSourceBmp, BatchOutputPng);
    EXPECT_EQ(job.converted, 1);
    EXPECT_EQ(job.failed, 1);
    EXPECT_EQ(std::wstring(job.firstFailedName), std::wstring(longName.begin(), longName.end()) + L".bmp");
    EXPECT_EQ(NamesIn(dest), std::vector<std::string>{"b.png"});
}

}  // namespace
