// The worker pool: the processor count, ParallelFor's bands on threads created for one call,
// and the policy that decides how many bands a job of known size pays for.
#include "parallel.h"
#include "platform.h"

#include <chrono>
#include <mutex>

// The machine's processor count, asked once; a test may report another in its place.
static std::once_flag gCpuCountOnce;
static i32 gMachineCpuCount;
static bool gCpuCountForced;
static i32 gForcedCpuCount;

void UtilForceCpuCount(i32 reported) {
    gCpuCountForced = true;
    gForcedCpuCount = reported;
}

void UtilResetCpuCount() { gCpuCountForced = false; }

static i32 ClampCpuCount(i32 n) { return n < 1 ? 1 : n > 16 ? 16 : n; }

static void FindMachineCpuCount() { gMachineCpuCount = ClampCpuCount(PlatProcessorCount()); }

i32 CpuCount() {
    if (gCpuCountForced) return ClampCpuCount(gForcedCpuCount);
    std::call_once(gCpuCountOnce, FindMachineCpuCount);
    return gMachineCpuCount;
}

struct BandTask {
    BandFn fn;
    void *ctx;
    i32 start, end;
};

static unsigned ParallelForThread(void *arg) {
    BandTask *t = (BandTask *)arg;
    t->fn(t->start, t->end, t->ctx);
    return 0;
}

static i64 gThreadsStarted;  // added to atomically; only ever grows

i64 ParallelThreadsStarted() { return __atomic_load_n(&gThreadsStarted, __ATOMIC_RELAXED); }

// Runs fn over [0, count) in n bands: band i covers [i*count/n, (i+1)*count/n); bands 1..n-1
// each on a thread of their own (on the caller when one cannot be started), band 0 on the
// caller, and returns when all have finished.
static void RunBands(i32 count, i32 n, BandFn fn, void *ctx) {
    if (n < 2) {
        fn(0, count, ctx);
        return;
    }
    BandTask tasks[16];
    void *threads[16];
    i32 started = 0;
    for (i32 i = 0; i < n; i++) {
        tasks[i].fn = fn;
        tasks[i].ctx = ctx;
        tasks[i].start = (i32)((i64)i * count / n);
        tasks[i].end = (i32)((i64)(i + 1) * count / n);
    }
    for (i32 i = 1; i < n; i++) {
        void *h = PlatThreadStart(ParallelForThread, &tasks[i]);
        if (h)
            threads[started++] = h;
        else
            ParallelForThread(&tasks[i]);
    }
    if (started) __atomic_add_fetch(&gThreadsStarted, started, __ATOMIC_RELAXED);
    ParallelForThread(&tasks[0]);
    if (started) PlatThreadJoinAll(threads, started);
}

i32 ParallelBandCount(i32 count, i64 work, i32 cpus, i64 bandWork) {
    if (count < 32 || cpus < 2) return 1;
    i32 n = count < cpus ? count : cpus;
    if (bandWork > 0 && work / bandWork < n) n = work / bandWork < 1 ? 1 : (i32)(work / bandWork);
    return n;
}

// Work units per millisecond of one processor.
static const i64 kWorkPerMs = (i64)1 << 20;
// A band worth less than about an eighth of a millisecond never pays for a thread however cheap
// threads are (a brush dab's composite stays on the caller); one worth more than about 32 ms
// always does, so that a measurement taken while the machine was busy cannot keep a whole-image
// operation on one processor.
static const i64 kBandWorkLow = (i64)1 << 17, kBandWorkHigh = (i64)1 << 25;

// A second band halves the work the caller waits for and costs one thread, so it pays once the
// work is twice the thread's cost; every band must carry that much. (The caller starts and joins
// the threads one after another: each band beyond that adds more to its wait than it saves.)
i64 ParallelBandWorkFor(i64 threadNanoseconds) {
    i64 work = threadNanoseconds < 0 ? 0 : threadNanoseconds * 2 * kWorkPerMs / 1000000;
    return work < kBandWorkLow ? kBandWorkLow : work > kBandWorkHigh ? kBandWorkHigh : work;
}

static unsigned IdleThread(void *) { return 0; }

// The cost of one thread: the quickest of three creations and joins of a thread that does
// nothing (the first thread of a process can pay for setting up more than itself). About
// 0.05 ms natively, 2 to 4 ms under Wine.
static i64 MeasureThreadNanoseconds() {
    i64 best = -1;
    for (int i = 0; i < 3; i++) {
        auto a = std::chrono::steady_clock::now();
        void *h = PlatThreadStart(IdleThread, nullptr);
        if (!h) continue;
        PlatThreadJoinAll(&h, 1);
        i64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - a).count();
        if (best < 0 || ns < best) best = ns;
    }
    // No thread could be started: whatever the bands, the caller runs them all.
    return best < 0 ? 0 : best;
}

// The work a band of ParallelForWork must carry, in work units (about a pixel through one layer
// of compositing, some nanoseconds of one processor): measured once per process at first use
// (callers that arrive while it is measured wait for that one result, rather than each timing
// threads while the others start theirs), or set by a test (negative: not set; read and written
// atomically).
static std::once_flag gBandWorkOnce;
static i64 gBandWorkMeasured;
static i64 gThreadCostMeasurements;
static i64 gBandWorkSet = -1;

void UtilSetSerialWorkLimit(i64 work) {
    __atomic_store_n(&gBandWorkSet, work < 0 ? -1 : work, __ATOMIC_RELAXED);
}

static void MeasureBandWork() {
    gBandWorkMeasured = ParallelBandWorkFor(MeasureThreadNanoseconds());
    __atomic_add_fetch(&gThreadCostMeasurements, 1, __ATOMIC_RELAXED);
}

i64 ParallelThreadCostMeasurements() { return __atomic_load_n(&gThreadCostMeasurements, __ATOMIC_RELAXED); }

i64 ParallelBandWork() {
    i64 set = __atomic_load_n(&gBandWorkSet, __ATOMIC_RELAXED);
    if (set >= 0) return set;
    std::call_once(gBandWorkOnce, MeasureBandWork);
    return gBandWorkMeasured;
}

void ParallelFor(i32 count, BandFn fn, void *ctx) {
    RunBands(count, ParallelBandCount(count, 0, CpuCount(), 0), fn, ctx);
}

// ParallelFor for a job whose size is known: count rows adding up to `work` units. It splits
// into no more bands than the work pays for (see ParallelBandWork); a job that pays for one
// runs on the calling thread. The bands write disjoint rows, so the bytes are the same either
// way.
void ParallelForWork(i32 count, i64 work, BandFn fn, void *ctx) {
    i32 cpus = CpuCount();
    // A job that could not pay for a second band at the least thread cost stays on the caller
    // without the thread cost being measured, so a brush dab never pays for the measurement.
    bool measured = __atomic_load_n(&gBandWorkSet, __ATOMIC_RELAXED) < 0;
    if (count < 32 || cpus < 2 || (measured && work < 2 * kBandWorkLow)) {
        fn(0, count, ctx);
        return;
    }
    RunBands(count, ParallelBandCount(count, work, cpus, ParallelBandWork()), fn, ctx);
}
