// The worker pool: the processor count, ParallelFor over threads created for one call, and the
// policy that chooses how many bands a job pays for from what a thread costs.
#pragma once
#include "util.h"

typedef void (*BandFn)(i32 start, i32 end, void *ctx);
i32 CpuCount();
void ParallelFor(i32 count, BandFn fn, void *ctx);
// ParallelFor for a job of `count` rows known to add up to `work` units (about a pixel through
// one layer of compositing): no more bands than the work pays for, so a small job runs on the
// calling thread.
void ParallelForWork(i32 count, i64 work, BandFn fn, void *ctx);
// The bands a job of `count` rows and `work` units gets on `cpus` processors when every band
// must carry `bandWork` units (0: any amount): one below 32 rows or processors, else at most
// one a row and a processor, and no more than work / bandWork (at least one).
i32 ParallelBandCount(i32 count, i64 work, i32 cpus, i64 bandWork);
// The work a band must carry where one thread costs `threadNanoseconds` to create and join,
// within fixed bounds.
i64 ParallelBandWorkFor(i64 threadNanoseconds);
// The band work in force: measured once per process, at first use, by timing threads; callers
// that arrive during the measurement wait for it.
i64 ParallelBandWork();
// Threads the worker pool has started since the process began (benchmarks and tests count
// what a step costs with it).
i64 ParallelThreadsStarted();
// How many times this process has measured the thread cost (tests check that it is once).
i64 ParallelThreadCostMeasurements();

// Test seams: a processor count the system is taken to report (UtilResetCpuCount goes back
// to the real one).
void UtilForceCpuCount(i32 reported);
void UtilResetCpuCount();
// Test seam: the work each band of ParallelForWork must carry (0: any amount, so every job is
// split as far as its rows and the processors allow); negative goes back to the measured one.
void UtilSetSerialWorkLimit(i64 work);
