#include "engine/util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct BandLog {
    std::mutex m;
    std::vector<std::pair<int, int>> bands;
};

void RecordBand(i32 start, i32 end, void *ctx) {
    BandLog *log = (BandLog *)ctx;
    std::lock_guard<std::mutex> lock(log->m);
    log->bands.push_back({start, end});
}

std::vector<std::pair<int, int>> Bands(i32 cpus, i32 count) {
    UtilForceCpuCount(cpus);
    BandLog log;
    ParallelFor(count, RecordBand, &log);
    UtilResetCpuCount();
    std::sort(log.bands.begin(), log.bands.end());
    return log.bands;
}

class ForcedCpus : public ::testing::Test {
  protected:
    void TearDown() override { UtilResetCpuCount(); }
};

TEST_F(ForcedCpus, CpuCountIsClampedTo1Through16) {
    const int cases[][2] = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}, {16, 16}, {64, 16}};
    for (auto &c : cases) {
        UtilForceCpuCount(c[0]);
        EXPECT_EQ(CpuCount(), c[1]) << "reported " << c[0];
    }
    UtilResetCpuCount();
    EXPECT_GE(CpuCount(), 1);
    EXPECT_LE(CpuCount(), 16);
}

// A job whose work is known runs on the calling thread when it is small, in bands otherwise,
// whatever the threads of this machine cost.
TEST_F(ForcedCpus, SmallJobsRunOnTheCallingThread) {
    struct Case {
        i64 work, limit;
        size_t bands;
    } cases[] = {
        {112 * 112 * 10, -1, 1},           // a brush dab's rectangle through ten layers
        {6000LL * 4000 * 10, -1, 4},       // a whole large document
        {99, 100, 1},   {400, 100, 4}, {1, 0, 4},
    };
    UtilForceCpuCount(4);
    for (const Case &c : cases) {
        UtilSetSerialWorkLimit(c.limit);
        BandLog log;
        ParallelForWork(64, c.work, RecordBand, &log);
        std::sort(log.bands.begin(), log.bands.end());
        EXPECT_EQ(log.bands.size(), c.bands) << c.work << " with the limit " << c.limit;
        EXPECT_EQ(log.bands.front().first, 0);
        EXPECT_EQ(log.bands.back().second, 64);
    }
    UtilSetSerialWorkLimit(-1);
}

// Each band of a job whose work is known must carry the band work: the job splits into no
// more bands than that pays for, and stays on the calling thread when it pays for one.
TEST_F(ForcedCpus, WorkLimitsTheNumberOfBands) {
    struct Case {
        i32 cpus, count;
        i64 work, bandWork;
        size_t bands;
    } cases[] = {
        {8, 64, 999, 1000, 1},     {8, 64, 1000, 1000, 1},      {8, 64, 1999, 1000, 1},
        {8, 64, 2000, 1000, 2},    {8, 64, 3500, 1000, 3},      {8, 64, 7999, 1000, 7},
        {8, 64, 1000000, 1000, 8}, {8, 64, 1, 0, 8},            {16, 20, 1000000, 1000, 1},
        {16, 40, 1000000, 1, 16},  {1, 500, 1000000, 1000, 1},  {4, 3, 1 << 30, 1, 1},
    };
    for (const Case &c : cases) {
        UtilForceCpuCount(c.cpus);
        UtilSetSerialWorkLimit(c.bandWork);
        i64 threads = ParallelThreadsStarted();
        BandLog log;
        ParallelForWork(c.count, c.work, RecordBand, &log);
        std::sort(log.bands.begin(), log.bands.end());
        EXPECT_EQ(log.bands.size(), c.bands) << c.work << " units with " << c.bandWork << " a band";
        EXPECT_EQ((size_t)(ParallelThreadsStarted() - threads), log.bands.size() - 1);
        i32 at = 0;
        for (auto &b : log.bands) {
            EXPECT_EQ(b.first, at);
            at = b.second;
        }
        EXPECT_EQ(at, c.count);
    }
    UtilSetSerialWorkLimit(-1);
}

// Where threads are cheap a job splits over every processor; where they are dear (Wine) only
// a job several times their cost splits, into few bands; a tiny job never does.
TEST(BandChoice, BandsFollowWhatThreadsCost) {
    const i64 us = 1000, ms = 1000 * us;
    const i64 view = 1600LL * 1000 * 16;  // a whole view re-rendered after a zoom
    const i64 strip = 1000LL * 650 * 2 + 1000LL * 40 * 16;  // a wheel scroll: moved rows and a strip
    struct Case {
        const char *what;
        i64 threadNs, work;
        i32 count, cpus, bands;
    } cases[] = {
        {"cheap threads, whole view", 60 * us, view, 650, 8, 8},
        {"cheap threads, scroll strip", 60 * us, strip, 650, 8, 8},
        {"cheap threads, 16 processors", 60 * us, view, 650, 16, 16},
        {"dear threads, whole view", 2500 * us, view, 650, 8, 4},
        {"dear threads, scroll strip", 2500 * us, strip, 650, 8, 1},
        {"dearer threads, whole view", 3600 * us, view, 650, 8, 3},
        {"very dear threads, whole view", 20 * ms, view, 650, 8, 1},
        {"tiny job, free threads", 0, 1000, 650, 8, 1},
        {"brush dab through ten layers, free threads", 0, 112 * 112 * 10, 112, 8, 1},
        {"few rows", 0, view, 31, 8, 1},
        {"one processor", 0, view, 650, 1, 1},
        {"rows limit the bands", 0, view, 40, 64, 40},
        {"a busy machine still splits a large image", 1000 * ms, 6000LL * 4000 * 10, 4000, 4, 4},
    };
    for (const Case &c : cases) {
        i64 bandWork = ParallelBandWorkFor(c.threadNs);
        EXPECT_EQ(ParallelBandCount(c.count, c.work, c.cpus, bandWork), c.bands) << c.what;
    }
}

// The band work grows with the thread cost, within bounds that neither a free nor an absurdly
// slow measurement can pass.
TEST(BandChoice, BandWorkFollowsTheThreadCostWithinBounds) {
    i64 low = ParallelBandWorkFor(0), high = ParallelBandWorkFor((i64)1 << 40);
    EXPECT_GT(low, 0);
    EXPECT_EQ(ParallelBandWorkFor(-5), low);
    i64 last = low;
    for (i64 ns = 1000; ns < ((i64)1 << 36); ns *= 3) {
        i64 w = ParallelBandWorkFor(ns);
        EXPECT_GE(w, last) << ns << " ns";
        EXPECT_LE(w, high) << ns << " ns";
        last = w;
    }
    EXPECT_LT(low, ParallelBandWorkFor(2500 * 1000));
    EXPECT_LT(ParallelBandWorkFor(2500 * 1000), high);
    // The measured value lies within the same bounds, and a test's setting overrides it.
    UtilSetSerialWorkLimit(-1);
    EXPECT_GE(ParallelBandWork(), low);
    EXPECT_LE(ParallelBandWork(), high);
    UtilSetSerialWorkLimit(12345);
    EXPECT_EQ(ParallelBandWork(), 12345);
    UtilSetSerialWorkLimit(-1);
}

// Callers that ask for the band work together, before any measurement, wait for one
// measurement of the thread cost and all get its value. Run in a process of its own, where no
// earlier test has measured yet.
TEST(BandChoiceDeathTest, CallersArrivingTogetherShareOneMeasurement) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int kCallers = 8;
            std::atomic<int> ready{0};
            i64 seen[kCallers] = {};
            std::vector<std::thread> callers;
            for (int i = 0; i < kCallers; i++)
                callers.emplace_back([&, i] {
                    ready++;
                    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (ready.load() < kCallers && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    seen[i] = ParallelBandWork();
                });
            for (std::thread &t : callers) t.join();
            i64 measurements = ParallelThreadCostMeasurements();
            bool same = true;
            for (int i = 0; i < kCallers; i++) same = same && seen[i] == seen[0];
            fprintf(stderr, "measurements %lld, same value %d\n", (long long)measurements, (int)same);
            std::exit(measurements == 1 && same && ParallelBandWork() == seen[0] ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "measurements 1, same value 1");
}

TEST_F(ForcedCpus, BandsFollowTheSplitRule) {
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Bands(4, 31), (V{{0, 31}}));
    EXPECT_EQ(Bands(4, 0), (V{{0, 0}}));
    EXPECT_EQ(Bands(4, -5), (V{{0, -5}}));
    EXPECT_EQ(Bands(1, 100), (V{{0, 100}}));
    EXPECT_EQ(Bands(4, 32), (V{{0, 8}, {8, 16}, {16, 24}, {24, 32}}));
    EXPECT_EQ(Bands(64, 32).size(), 16u);  // more than 16 processors: 16 bands
}

// Band 0 runs on the caller; every other band gets a thread of its own, and the count of
// threads started grows by exactly that many.
TEST_F(ForcedCpus, ThreadsStartedCountsEveryExtraBand) {
    const struct {
        i32 cpus, count, threads;
    } cases[] = {{4, 31, 0}, {4, 32, 3}, {1, 500, 0}, {16, 100, 15}, {64, 40, 15}, {3, 1000, 2}};
    for (auto &c : cases) {
        UtilForceCpuCount(c.cpus);
        i64 before = ParallelThreadsStarted();
        BandLog log;
        ParallelFor(c.count, RecordBand, &log);
        EXPECT_EQ(ParallelThreadsStarted() - before, c.threads) << c.cpus << " cpus, " << c.count << " rows";
        EXPECT_EQ((i32)log.bands.size(), c.threads + 1);
    }
}

TEST_F(ForcedCpus, BandsCoverTheRangeWithoutGapOrOverlap) {
    for (int cpus : {2, 4, 16, 40}) {
        for (int count : {32, 100, 1001}) {
            auto b = Bands(cpus, count);
            int n = std::min(std::min(cpus, 16), count);
            ASSERT_EQ((int)b.size(), n);
            int at = 0, lo = count, hi = 0;
            for (auto &band : b) {
                EXPECT_EQ(band.first, at);
                at = band.second;
                lo = std::min(lo, band.second - band.first);
                hi = std::max(hi, band.second - band.first);
            }
            EXPECT_EQ(at, count);
            EXPECT_LE(hi - lo, 1) << cpus << " cpus, " << count << " rows";
        }
    }
}

// Every band waits until all four have started: this finishes only when they run at once.
struct Rendezvous {
    std::atomic<int> arrived{0};
    std::atomic<bool> timedOut{false};
    int rows[64];
};

void MeetAndWrite(i32 start, i32 end, void *ctx) {
    Rendezvous *r = (Rendezvous *)ctx;
    r->arrived++;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r->arrived.load() < 4) {
        if (std::chrono::steady_clock::now() > until) {
            r->timedOut = true;
            break;
        }
        std::this_thread::yield();
    }
    for (i32 i = start; i < end; i++) r->rows[i] += i + 1;
}

TEST_F(ForcedCpus, BandsRunConcurrentlyAndWriteDisjointRows) {
    UtilForceCpuCount(4);
    Rendezvous r;
    memset(r.rows, 0, sizeof r.rows);
    ParallelFor(64, MeetAndWrite, &r);
    EXPECT_FALSE(r.timedOut.load());
    for (int i = 0; i < 64; i++) EXPECT_EQ(r.rows[i], i + 1);
}

TEST(Strings, CopyWideBoundsAndTerminates) {
    wchar_t buf[8];
    wmemset(buf, L'x', 8);
    CopyWide(buf, 1, L"abc");
    EXPECT_EQ(buf[0], 0);
    CopyWide(buf, 4, L"abcdef");
    EXPECT_STREQ(buf, L"abc");
    CopyWide(buf, 8, nullptr);
    EXPECT_STREQ(buf, L"");
    buf[0] = L'q';
    CopyWide(buf, 0, L"abc");
    EXPECT_EQ(buf[0], L'q');
}

// A path cut to fit names another file: path copies refuse instead and leave nothing behind.
TEST(Paths, CopiesAndJoinsRefuseWhatDoesNotFitWhole) {
    wchar_t buf[12];
    EXPECT_TRUE(PathCopy(buf, 12, L"C:\\a\\b.png"));
    EXPECT_STREQ(buf, L"C:\\a\\b.png");
    EXPECT_FALSE(PathCopy(buf, 12, L"C:\\a\\bcd.png"));  // 12 characters need 13 slots
    EXPECT_STREQ(buf, L"");
    EXPECT_FALSE(PathCopy(buf, 12, nullptr));
    EXPECT_TRUE(PathJoin(buf, 12, L"C:\\di", L"a.ini"));
    EXPECT_STREQ(buf, L"C:\\di\\a.ini");
    EXPECT_FALSE(PathJoin(buf, 12, L"C:\\di", L"ab.ini"));
    EXPECT_STREQ(buf, L"");
    buf[0] = L'q';
    EXPECT_FALSE(PathCopy(buf, 0, L"a"));
    EXPECT_FALSE(PathJoin(buf, 0, L"a", L"b"));
    EXPECT_EQ(buf[0], L'q');
}

TEST(Paths, FileNameAndExtensionWithBothSeparators) {
    const wchar_t *p = L"D:\\a/b\\c.png";
    EXPECT_STREQ(PathFileName(p), L"c.png");
    EXPECT_STREQ(PathFileName(L"D:/a\\b/c.png"), L"c.png");
    EXPECT_STREQ(PathFileName(L"plain.txt"), L"plain.txt");
    const wchar_t *noext = L"D:\\x.y\\name";
    EXPECT_EQ(PathExtension(noext), noext + wcslen(noext));
    EXPECT_STREQ(PathExtension(L"D:\\dir\\archive.tar.gz"), L".gz");
    const wchar_t *hidden = L"D:\\dir\\.hidden";
    EXPECT_EQ(PathExtension(hidden), hidden + 7);
}

TEST(Strings, FormatByteSizeAtUnitBorders) {
    const struct {
        i64 bytes;
        const wchar_t *text;
    } cases[] = {{0, L"0 B"},           {1023, L"1023 B"},         {1024, L"1.0 KB"},
                 {1048575, L"1024.0 KB"}, {1048576, L"1.0 MB"},      {1073741823, L"1024.0 MB"},
                 {1073741824, L"1.00 GB"}, {5368709120LL, L"5.00 GB"}};
    for (auto &c : cases) {
        wchar_t buf[32];
        FormatByteSize(buf, 32, c.bytes);
        EXPECT_STREQ(buf, c.text) << c.bytes;
    }
    wchar_t small[4];
    FormatByteSize(small, 4, 123456);
    EXPECT_EQ(wcslen(small), 3u);
}

TEST(Strings, FormatCountGroupsThousands) {
    const struct {
        i32 count;
        const wchar_t *text;
    } cases[] = {{0, L"0"}, {21, L"21"}, {999, L"999"}, {1000, L"1,000"}, {1200, L"1,200"}, {123456, L"123,456"},
                 {1234567, L"1,234,567"}};
    for (auto &c : cases) {
        wchar_t buf[32];
        FormatCount(buf, 32, c.count);
        EXPECT_STREQ(buf, c.text) << c.count;
    }
}

TEST(Colours, BlendOverCases) {
    EXPECT_EQ(BlendOver(0xFF112233u, 0x00FFFFFFu), 0xFF112233u);  // transparent source
    EXPECT_EQ(BlendOver(0x00000000u, 0x80FF0000u), 0x80FF0000u);  // over transparent
    EXPECT_EQ(BlendOver(0xFF0000FFu, 0x80FF0000u), 0xFF80007Fu);  // red 128 over blue
    EXPECT_EQ(BlendOver(0xFF123456u, 0xFFABCDEFu), 0xFFABCDEFu);
    // Both partly transparent: d' = div255(127 * 128) = 64, alpha 192, colours truncated.
    u32 r = BlendOver(0x80000000u | 0x0000FF, 0x80000000u | 0xFF0000);
    EXPECT_EQ(r >> 24, 192u);
    EXPECT_EQ((r >> 16) & 255, 255u * 128 / 192);
    EXPECT_EQ(r & 255, 255u * 64 / 192);
}

TEST(Colours, LerpArgbEndsAndRounding) {
    EXPECT_EQ(LerpArgb(0x12345678u, 0x9ABCDEF0u, 0), 0x12345678u);
    EXPECT_EQ(LerpArgb(0x12345678u, 0x9ABCDEF0u, 255), 0x9ABCDEF0u);
    // 255 * 128 / 255 = 128; 0 -> 255 at t=1 gives 1 (255/255 rounded).
    EXPECT_EQ(LerpArgb(0x00000000u, 0xFFFFFFFFu, 128), 0x80808080u);
    EXPECT_EQ(LerpArgb(0x00000000u, 0xFFFFFFFFu, 1), 0x01010101u);
    EXPECT_EQ(LerpArgb(0x000000FFu, 0x00000000u, 64), 0x000000BFu);  // (255*191+128)/255
}

TEST(Colours, RgbToHsvCases) {
    float h, s, v;
    RgbToHsv(128, 128, 128, &h, &s, &v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(v, 128 / 255.0f);
    RgbToHsv(0, 0, 0, &h, &s, &v);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(s, 0.0f);
    const struct {
        int r, g, b;
        float hue;
    } hues[] = {{255, 0, 0, 0}, {0, 255, 0, 120}, {0, 0, 255, 240}, {255, 255, 0, 60}};
    for (auto &c : hues) {
        RgbToHsv(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(h, c.hue, 1e-4) << c.r << "," << c.g << "," << c.b;
        EXPECT_FLOAT_EQ(s, 1.0f);
    }
    RgbToHsv(255, 0, 1, &h, &s, &v);
    EXPECT_LT(h, 360.0f);
    EXPECT_GT(h, 359.0f);
}

TEST(Colours, HsvToRgbCasesAndRoundTrip) {
    int r1, g1, b1, r2, g2, b2;
    HsvToRgb(-30, 1, 1, &r1, &g1, &b1);
    HsvToRgb(330, 1, 1, &r2, &g2, &b2);
    EXPECT_EQ(std::make_tuple(r1, g1, b1), std::make_tuple(r2, g2, b2));
    HsvToRgb(720, 1, 1, &r1, &g1, &b1);
    EXPECT_EQ(std::make_tuple(r1, g1, b1), std::make_tuple(255, 0, 0));
    HsvToRgb(200, 0, 0.5f, &r1, &g1, &b1);
    EXPECT_EQ(std::make_tuple(r1, g1, b1), std::make_tuple(128, 128, 128));  // 127.5 rounds up
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                float h, s, v;
                RgbToHsv(r, g, b, &h, &s, &v);
                HsvToRgb(h, s, v, &r1, &g1, &b1);
                EXPECT_EQ(std::make_tuple(r1, g1, b1), std::make_tuple(r, g, b));
            }
}

void SilentBox() {}

TEST(Allocation, ZeroSizesAreOneByte) {
    void *p = XMalloc(0);
    ASSERT_NE(p, nullptr);
    p = XRealloc(p, 0);
    ASSERT_NE(p, nullptr);
    XFree(p);
    unsigned char *z = (unsigned char *)XCalloc(0, 0);
    ASSERT_NE(z, nullptr);
    XFree(z);
    z = (unsigned char *)XCalloc(100, 3);
    for (int i = 0; i < 300; i++) ASSERT_EQ(z[i], 0);
    XFree(z);
}

// Scratch blocks come back for a request they can hold, a larger request gets a block of its
// own size, and bands taking and giving blocks at the same time never share one.
TEST(Allocation, ScratchBlocksAreReusedAndNeverShared) {
    u8 *a = (u8 *)ScratchTake(1000);
    memset(a, 7, 1000);
    ScratchGive(a);
    u8 *b = (u8 *)ScratchTake(800);
    EXPECT_EQ(b, a);
    u8 *c = (u8 *)ScratchTake(5000);
    EXPECT_NE(c, a);
    memset(c, 1, 5000);
    ScratchGive(b);
    ScratchGive(c);
    ScratchGive(nullptr);

    struct Owners {
        std::atomic<int> clashes{0};
    } owners;
    auto band = [](i32 start, i32 end, void *ctx) {
        Owners *o = (Owners *)ctx;
        for (i32 i = start; i < end; i++) {
            size_t n = 64 + (size_t)(i % 7) * 4096;
            u32 *p = (u32 *)ScratchTake(n);
            for (size_t k = 0; k < n / 4; k++) p[k] = (u32)i;
            for (size_t k = 0; k < n / 4; k++)
                if (p[k] != (u32)i) o->clashes++;
            ScratchGive(p);
        }
    };
    UtilForceCpuCount(16);
    ParallelFor(4000, band, &owners);
    UtilResetCpuCount();
    EXPECT_EQ(owners.clashes.load(), 0);
}

// Freed large blocks come back, already written, for requests of about their size (never for
// much smaller or larger ones); the limit on kept bytes drops the oldest first; a limit of 0
// keeps nothing.
TEST(Allocation, LargeBlocksAreKeptForRequestsOfTheirSize) {
    const size_t mb = (size_t)1 << 20;
    UtilSetLargeBlockKeep(64 * mb);
    u8 *a = (u8 *)XMalloc(16 * mb);
    memset(a, 0x5A, 16 * mb);
    XFree(a);
    u8 *small = (u8 *)XMalloc(8 * mb);  // half the size: not worth the kept block
    EXPECT_NE(small, a);
    u8 *larger = (u8 *)XMalloc(17 * mb);
    EXPECT_NE(larger, a);
    u8 *b = (u8 *)XMalloc(13 * mb);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b[13 * mb - 1], 0x5A);
    u8 *c = (u8 *)XMalloc(16 * mb);  // the kept one is taken
    EXPECT_NE(c, a);
    XFree(small);
    XFree(larger);
    XFree(b);
    XFree(c);

    // 20 + 20 + 20 MB within 64 MB: all kept; a fourth pushes out the oldest.
    u8 *blocks[4];
    for (u8 *&p : blocks) p = (u8 *)XMalloc(20 * mb);
    for (u8 *p : blocks) XFree(p);
    std::vector<u8 *> back;
    for (int i = 0; i < 4; i++) back.push_back((u8 *)XMalloc(20 * mb));
    int reused = 0;
    for (u8 *p : back) reused += p == blocks[1] || p == blocks[2] || p == blocks[3];
    EXPECT_EQ(reused, 3);
    for (u8 *p : back) XFree(p);

    // Kept nothing: the next block of the size is a fresh one from the system (cleared pages
    // for a block of this size), not the written one.
    UtilSetLargeBlockKeep(0);
    u8 *d = (u8 *)XMalloc(40 * mb);
    memset(d, 0x5A, 40 * mb);
    XFree(d);
    u8 *e = (u8 *)XMalloc(40 * mb);
    EXPECT_NE(e[40 * mb - 1], 0x5A);
    XFree(e);
}

// Large fresh blocks, with and without large pages asked for, hold their whole size and keep
// their contents through XRealloc growing and shrinking them.
TEST(Allocation, LargeBlocksHoldTheirSizeThroughRealloc) {
    const size_t mb = (size_t)1 << 20;
    for (bool huge : {true, false}) {
        UtilSetHugePages(huge);
        u32 *p = (u32 *)XMalloc(36 * mb + 12);
        for (size_t k = 0; k < (36 * mb + 12) / 4; k++) p[k] = (u32)k * 2654435761u;
        p = (u32 *)XRealloc(p, 60 * mb);
        size_t bad = 0;
        for (size_t k = 0; k < (36 * mb + 12) / 4; k++) bad += p[k] != (u32)k * 2654435761u;
        p[60 * mb / 4 - 1] = 1;
        p = (u32 *)XRealloc(p, 5 * mb);
        for (size_t k = 0; k < 5 * mb / 4; k++) bad += p[k] != (u32)k * 2654435761u;
        EXPECT_EQ(bad, 0u) << huge;
        XFree(p);
    }
    UtilSetHugePages(true);
}

// Zeroed blocks of every size class read as zeros, with and without large pages asked for,
// even right after a written block of their size was freed and kept for reuse.
TEST(Allocation, ZeroedBlocksReadZerosAfterAWrittenBlockWasKept) {
    const size_t mb = (size_t)1 << 20;
    UtilSetLargeBlockKeep(128 * mb);
    for (bool huge : {true, false}) {
        UtilSetHugePages(huge);
        for (size_t bytes : {(size_t)1000, 6 * mb + 4, 40 * mb + 12}) {
            u8 *dirty = (u8 *)XMalloc(bytes);
            memset(dirty, 0xA5, bytes);
            XFree(dirty);
            u32 *p = (u32 *)XCalloc(bytes / 4, 4);
            size_t nonzero = 0;
            for (size_t k = 0; k < bytes / 4; k++) nonzero += p[k] != 0;
            EXPECT_EQ(nonzero, 0u) << bytes << (huge ? " large pages" : "");
            XFree(p);
        }
    }
    UtilSetHugePages(true);
    UtilSetLargeBlockKeep(0);
}

// Bands allocating and freeing large blocks at the same time never get the same block.
TEST(Allocation, LargeBlocksAreNeverShared) {
    struct Owners {
        std::atomic<int> clashes{0};
    } owners;
    auto band = [](i32 start, i32 end, void *ctx) {
        Owners *o = (Owners *)ctx;
        for (i32 i = start; i < end; i++) {
            size_t n = ((size_t)4 << 20) + (size_t)(i % 3) * 65536;
            u32 *p = (u32 *)XMalloc(n);
            for (size_t k = 0; k < n / 4; k += 1024) p[k] = (u32)i;
            for (size_t k = 0; k < n / 4; k += 1024)
                if (p[k] != (u32)i) o->clashes++;
            XFree(p);
        }
    };
    UtilSetLargeBlockKeep((size_t)64 << 20);
    UtilForceCpuCount(16);
    ParallelFor(480, band, &owners);
    UtilResetCpuCount();
    EXPECT_EQ(owners.clashes.load(), 0);
    UtilSetLargeBlockKeep(0);
}

TEST(AllocationDeathTest, OutOfMemoryEndsTheProcessWithCode3) {
    EXPECT_EXIT(
        {
            UtilSetOutOfMemoryBox(SilentBox);
            volatile void *p = XMalloc((size_t)1 << 62);
            (void)p;
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
