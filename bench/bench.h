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

// When VELMORA_BENCH_DUMP names a folder, writes the pixels there as raw RGBA bytes under
// name, for the side-by-side peer scripts. Returns false only when a named folder cannot be
// written (and prints why, under group); without the variable it does nothing.
bool BenchDumpRaw(const char *group, const char *name, const u32 *px, i32 width, i32 height);

typedef void (*BenchFn)();
struct BenchRegistrar {
    BenchRegistrar(const char *group, BenchFn fn);
};
#define VELMORA_BENCH(group, fn) static BenchRegistrar bench_reg_##fn(group, fn)
