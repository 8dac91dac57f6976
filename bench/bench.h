// velmora-bench: times engine operations in-process on generated images.
#pragma once
#include "engine/util.h"

#include <functional>

// Median wall time in seconds of `reps` runs of fn (after one warm-up run).
double BenchMedianSeconds(int reps, const std::function<void()> &fn);
// Prints one result line: name, median milliseconds, megapixels per second, threads.
void BenchReport(const char *name, double seconds, double megapixels);
// Memory bandwidth in bytes per second (read plus write of a large buffer), measured once.
double BenchBandwidth();

typedef void (*BenchFn)();
struct BenchRegistrar {
    BenchRegistrar(const char *group, BenchFn fn, bool namedOnly = false);
};
#define VELMORA_BENCH(group, fn) static BenchRegistrar bench_reg_##fn(group, fn)
// A group that runs only when it is named on the command line (long or needing extras).
#define VELMORA_BENCH_NAMED_ONLY(group, fn) static BenchRegistrar bench_reg_##fn(group, fn, true)
