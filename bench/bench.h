// velmora-bench: times engine operations in-process on generated images.
#pragma once
#include "engine/util.h"

#include <chrono>
#include <functional>

// Seconds from t0 to now.
double BenchSince(std::chrono::steady_clock::time_point t0);
// Median wall time in seconds of `reps` runs of fn (after one warm-up run).
double BenchMedianSeconds(int reps, const std::function<void()> &fn);
// Prints one result line: name, median milliseconds, megapixels per second, threads.
void BenchReport(const char *name, double seconds, double megapixels);
// Memory bandwidth in bytes per second (read plus write of a large buffer), measured once.
double BenchBandwidth();
// A new opaque width x height image (XFree it) of smooth ramps with a little noise, so that
// encoders and decoders see something like a photograph rather than flat colour or noise.
u32 *BenchMakePhoto(i32 width, i32 height);
// Fills a width x height layer with soft-edged discs of the colour (0x00RRGGBB), one of the
// radius centred in each cell of a grid, transparent between them: long edges and wide empty
// stretches for the layer effects.
void BenchFillDiscs(u32 *pixels, i32 width, i32 height, i32 cell, i32 radius, u32 rgb);

// Marks the run as failed: a group whose results pass a bound they are held to calls it, and
// velmora-bench then exits with status 1 once every group named has run.
void BenchFail();

typedef void (*BenchFn)();
struct BenchRegistrar {
    BenchRegistrar(const char *group, BenchFn fn, bool namedOnly = false);
};
#define VELMORA_BENCH(group, fn) static BenchRegistrar bench_reg_##fn(group, fn)
// A group that runs only when it is named on the command line (long or needing extras).
#define VELMORA_BENCH_NAMED_ONLY(group, fn) static BenchRegistrar bench_reg_##fn(group, fn, true)
