// The program's decodes held to what a file of their size costs, in a short pass: for each
// format, floods of every kind of record made from small real files, one of each kind at a size
// where a flood the program lets through at a cost it should not have passes its bound clearly,
// and real files of the kinds a walk has refused before. Each is loaded through the program's own
// path in a probe process of its own beside an ordinary file of its format and size, which it may
// not pass twice in time nor beyond its own image data's needs in memory; a flood refused for its
// cost must truly cost; a real file must be let through. The long pass, with counts as large as
// attacks use, is the benchmark's "flood" group.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/decode_flood.h"
#include "tests/support/delete_tree.h"
#include "tests/support/other_process.h"

namespace {

std::wstring Scratch() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"velmora-flood-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A folder of the temp folder for one test's cases and ordinary files, removed with it.
struct ScratchFolder {
    std::wstring path = Scratch();
    ~ScratchFolder() { DeleteTree(path); }
};

class DecodeFloodTest : public testing::TestWithParam<const char *> {
  protected:
    ScratchFolder scratch_;
};

class DecodeFloodRunnerTest : public testing::Test {
  protected:
    ScratchFolder scratch_;
};

// The decodes each case goes through: a flood is opened, and a PNG flood pasted as well, since
// the thumbnail's decoders cost what opening's do (the long pass runs every decode of every
// flood); a real file goes through all three.
TEST_P(DecodeFloodTest, EveryFloodCostsWithinTwiceAnOrdinaryFileOfItsSizeAndEveryRealFileIsLetThrough) {
    std::vector<FloodCase> cases = FloodMakeCases(VELMORA_FLOOD_SEEDS, FloodShort);
    ASSERT_FALSE(cases.empty()) << "the seeds are missing from " VELMORA_FLOOD_SEEDS;
    FloodRunner runner(HostPath(DECODE_PROBE_EXE), VELMORA_FLOOD_SEEDS, scratch_.path);
    int count = 0;
    for (const FloodCase &c : cases) {
        if (c.format != GetParam()) continue;
        count++;
        for (FloodMode mode : {FloodOpen, FloodPaste, FloodThumb}) {
            if ((c.expect != FloodReal && mode == FloodThumb) || !FloodModeApplies(c, mode)) continue;
            if (mode == FloodPaste && c.format != "PNG") continue;
            FloodResult r = runner.Run(c, mode);
            std::string line = FloodFormatResult(r);
            printf("%s\n", line.c_str());
            fflush(stdout);
            if (r.failed) ADD_FAILURE() << line;
            // A file's other decodes add nothing once the walk has refused it.
            if (!r.walk.allowed) break;
        }
    }
    EXPECT_GT(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFloodTest, testing::Values("PNG", "JPEG", "GIF", "BMP", "TIFF", "ICO", "WebP", "PSD", "HDR", "VLY"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// A case's time is held to twice its ordinary file's, and never to less than a quarter of a
// second; while a small file's decode shows the machine busy, a small file's case is not held to
// less than that quarter in proportion, whereas a large file's bound stays twice its time.
TEST(DecodeFloodBound, TheFloorGrowsOnlyWhileASmallFilesDecodeShowsTheMachineBusy) {
    FloodCase c = {};
    const struct {
        u64 bytes;
        double ordinary, expected;
        FloodMode mode = FloodPaste;
    } cases[] = {
        {25 << 10, 0.013, 0.25},               // a quiet machine: the floor
        {25 << 10, 0.07, 0.25},                // the slowest quiet decode: still the floor
        {25 << 10, 0.149, 0.25 * 0.149 / 0.07},  // busy: a 25 KB decode took 0.149 s
        {4 << 20, 0.149, 0.298},               // a large file: twice its time
        {4 << 20, 0.05, 0.25},
        // Opens through the program, whose quiet small open takes up to 0.13 s: one of 0.2 s
        // is held to twice its time, not to a floor grown as if a decode of 0.07 s took it.
        {25 << 10, 0.1, 0.25, FloodOpen},
        {25 << 10, 0.2, 0.4, FloodOpen},
    };
    for (const auto &k : cases) {
        FloodOrdinary o = {L"", k.bytes, 1.0, {}, k.mode};
        o.run.seconds = k.ordinary;
        EXPECT_NEAR(FloodBoundFor(o, c).seconds, k.expected, 1e-9) << k.bytes << " " << k.ordinary;
    }
}

// The folders opening probes left in the temp folder.
static int ProbeFolders() {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(DecodeProbeSettingsFolder(0).replace(DecodeProbeSettingsFolder(0).size() - 1, 1, L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do n++;
    while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
}

// The runner ends a probe as soon as it passes its bound, in memory or in time, and tells which;
// the settings an opening probe's program started with go with it.
TEST_F(DecodeFloodRunnerTest, EndsAProbeAtItsMemoryOrTimeBound) {
    const int folders = ProbeFolders();
    std::wstring large = HostPath(VELMORA_FLOOD_SEEDS "/jpeg-4096.jpg");
    FloodRun whole = FloodRunProbe(HostPath(DECODE_PROBE_EXE), FloodOpen, large, 60, 4ull << 30);
    ASSERT_TRUE(whole.ended);
    EXPECT_EQ(whole.status, DecodeProbeDecoded);
    // A 16-megapixel decode holds at least 64 MB of pixels.
    EXPECT_GT(whole.peakBytes, 64ull << 20);
    FloodRun memory = FloodRunProbe(HostPath(DECODE_PROBE_EXE), FloodOpen, large, 60, whole.peakBytes / 2);
    EXPECT_TRUE(memory.overMemory);
    EXPECT_FALSE(memory.ended);
    FloodRun time = FloodRunProbe(HostPath(DECODE_PROBE_EXE), FloodOpen, large, whole.seconds / 4, 4ull << 30);
    EXPECT_TRUE(time.overTime);
    EXPECT_FALSE(time.ended);
    EXPECT_EQ(ProbeFolders(), folders);
}

// The check can fail where it matters: with the gates left out, the decoders' own cost of a flood
// whose image data keeps inflating past its image passes twice the time of an ordinary PNG of its
// size, that of a bitmap declaring 225 megapixels with no data passes what its pixels need, and
// the layered reader's of a document of a thousand blank layers of 225 megapixels each passes
// what an ordinary document of its size holds, while a flood that costs no more than a file of
// its size stays within its bound.
TEST_F(DecodeFloodRunnerTest, AFloodBeyondAnOrdinaryFileOfItsSizeFailsAndOneWithinPasses) {
    std::vector<FloodCase> cases = FloodMakeCases(VELMORA_FLOOD_SEEDS, FloodShort);
    ASSERT_FALSE(cases.empty()) << "the seeds are missing from " VELMORA_FLOOD_SEEDS;
    FloodRunner runner(HostPath(DECODE_PROBE_EXE), VELMORA_FLOOD_SEEDS, scratch_.path);
    runner.LeaveOutTheGate();
    const struct {
        const char *format, *kind;
        bool overTime, overMemory;
    } expected[] = {
        {"PNG", "IDAT inflating past the image (bytes)", true, false},
        {"BMP", "RLE8 of end of bitmap only (side)", false, true},
        {"VLY", "blank layers of 15000 x 15000 (layers)", false, true},
        {"PNG", "tEXt repeated", false, false},
    };
    for (const auto &e : expected) {
        const FloodCase *c = nullptr;
        for (const FloodCase &x : cases)
            if (x.format == e.format && x.kind == e.kind) c = &x;
        ASSERT_NE(c, nullptr) << e.kind;
        FloodResult r = runner.Run(*c, FloodOpen);
        std::string line = FloodFormatResult(r);
        printf("%s\n", line.c_str());
        EXPECT_EQ(r.failed, e.overTime || e.overMemory) << line;
        // A decode whose memory grows past its bound may pass its time bound first on a machine
        // busy with other work; one held to its time never passes its memory.
        if (e.overMemory) {
            EXPECT_TRUE(r.run.overMemory || r.run.overTime) << line;
        } else {
            EXPECT_EQ(r.run.overTime, e.overTime) << line;
            EXPECT_FALSE(r.run.overMemory) << line;
        }
    }
}

}  // namespace
