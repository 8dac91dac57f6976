// The structure walk held to the platform's decoders by measurement, in a short pass: for each
// format, floods of every kind of record made from small real files, and real files of the kinds
// a walk has refused before. A flood the walk lets through is decoded by the real decoders in a
// probe process of its own and must cost no more time and memory than its bound; a real file
// must be let through. The long pass, with counts as large as attacks use, is the benchmark's
// "flood" group.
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

class DecodeFloodTest : public testing::TestWithParam<const char *> {
  protected:
    void SetUp() override { scratch_ = Scratch(); }
    void TearDown() override { DeleteTree(scratch_); }
    std::wstring scratch_;
};

// The decodes each case goes through: a flood is opened, and a PNG flood pasted as well, since
// the thumbnail's decoders cost what opening's do (the long pass runs every decode of every
// flood); a real file goes through all three.
TEST_P(DecodeFloodTest, EveryFloodTheWalkAllowsCostsWithinItsBoundAndEveryRealFileIsAllowed) {
    std::vector<FloodCase> cases = FloodMakeCases(VELMORA_FLOOD_SEEDS, FloodShort);
    ASSERT_FALSE(cases.empty()) << "the seeds are missing from " VELMORA_FLOOD_SEEDS;
    FloodRunner runner(HostPath(DECODE_PROBE_EXE), VELMORA_FLOOD_SEEDS, scratch_);
    int count = 0;
    for (const FloodCase &c : cases) {
        if (c.format != GetParam()) continue;
        count++;
        for (FloodMode mode : {FloodOpen, FloodPaste, FloodThumb}) {
            if (!c.real && mode == FloodThumb) continue;
            if (mode == FloodPaste && c.format != "PNG") continue;
            FloodResult r = runner.Run(c, mode);
            std::string line = FloodFormatResult(r);
            printf("%s\n", line.c_str());
            fflush(stdout);
            if (r.failed) ADD_FAILURE() << line;
            // A real file's other decodes add nothing once the walk has refused it.
            if (!r.walk.allowed) break;
        }
    }
    EXPECT_GT(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFloodTest, testing::Values("PNG", "JPEG", "GIF", "BMP", "TIFF", "ICO"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The runner ends a probe as soon as it passes its bound, in memory or in time, and tells which.
TEST(DecodeFloodRunnerTest, EndsAProbeAtItsMemoryOrTimeBound) {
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
}

}  // namespace
