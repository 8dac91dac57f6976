/*
 * Keeps the table of benchmark groups and the shared helpers that every group uses. Each file's
 * registrar object adds its group to the table during static initialisation, before main runs.
 * main prints the thread count and memory bandwidth, runs the groups the command line selects, and
 * exits with status 1 if any group called BenchFail. The timing helpers return a median after one
 * warm-up run. The image makers split their rows across ParallelFor, passing a small context
 * struct.
 */
#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <vector>


struct BenchEntry {
    const char *group;
    BenchFn fn;
    bool namedOnly;
};

// A function-local static, so the vector exists before the first registrar in another file pushes
// into it, whatever order the files' static objects are initialised in.
static std::vector<BenchEntry> &Registry() {
    static std::vector<BenchEntry> r;
    return r;
}

static bool gBenchFailed;
void BenchFail() { gBenchFailed = true; }

BenchRegistrar::BenchRegistrar(const char *group, BenchFn fn, bool namedOnly) {
    Registry().push_back({group, fn, namedOnly});
}

double BenchSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double BenchMedianSeconds(int reps, const std::function<void()> &fn) {
    fn();
    std::vector<double> t;
    for (int i = 0; i < reps; i++) {
        auto a = std::chrono::steady_clock::now();
        fn();
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    // Needs reps of at least 1. With an even count this picks the upper of the two middle times:
    // for reps 4 it is index 2 of 0..3.
    return t[t.size() / 2];
}

void BenchReport(const char *name, double seconds, double megapixels) {
    printf("%-48s %10.2f ms %10.1f MP/s  threads %d\n", name, seconds * 1e3,
           megapixels > 0 ? megapixels / seconds : 0.0, CpuCount());
    fflush(stdout);
}

namespace {
struct PhotoJob {
    u32 *pixels;
    i32 width, height;
};

void PhotoRows(i32 start, i32 end, void *ctx) {
    const PhotoJob *job = (const PhotoJob *)ctx;
    for (i32 y = start; y < end; y++) {
        // Each row seeds its own hash from y, so the image is the same however ParallelFor splits
        // the rows.
        u32 h = (u32)y * 2654435761u;
        for (i32 x = 0; x < job->width; x++) {
            h = h * 1664525u + 1013904223u;
            // The top three bits give noise of 0 to 7 on red and green; blue takes the top two
            // bits (0 to 3). The & 255 wraps any overflow.
            u32 n = h >> 29;
            u32 r = ((u32)x * 255 / (u32)job->width + n) & 255;
            u32 g = ((u32)(x + y) * 97 / 1000 + n) & 255;
            u32 b = ((u32)y * 255 / (u32)job->height + (h >> 30)) & 255;
            job->pixels[(size_t)y * job->width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}
}  // namespace

u32 *BenchMakePhoto(i32 width, i32 height) {
    PhotoJob job = {(u32 *)XMalloc((size_t)width * height * 4), width, height};
    ParallelFor(height, PhotoRows, &job);
    return job.pixels;
}

struct DiscJob {
    u32 *pixels;
    i32 width, cell, radius;
    u32 rgb;
};

// Alpha from the distance to the cell's centre, on a ramp of about 1.5 pixels.
static void DiscRows(i32 start, i32 end, void *ctx) {
    const DiscJob *j = (const DiscJob *)ctx;
    for (i32 y = start; y < end; y++)
        for (i32 x = 0; x < j->width; x++) {
            // Offset from the cell's centre. For cell 16, x = 8 gives 0.5 and x = 7 gives -0.5, so
            // the centre lies between two pixels.
            double dx = x % j->cell - j->cell / 2 + 0.5, dy = y % j->cell - j->cell / 2 + 0.5;
            // The scale of 170 makes alpha climb from 0 to 255 over 255/170, about 1.5 pixels,
            // inside the radius. At a distance of radius - 0.75 it gives 127.5, which truncates to
            // 127.
            double a = (j->radius - std::sqrt(dx * dx + dy * dy)) * 170;
            u32 alpha = a <= 0 ? 0 : a >= 255 ? 255 : (u32)a;
            j->pixels[(size_t)y * j->width + x] = alpha ? alpha << 24 | j->rgb : 0;
        }
}

void BenchFillDiscs(u32 *pixels, i32 width, i32 height, i32 cell, i32 radius, u32 rgb) {
    // Masks off any alpha bits the caller passed, so they cannot mix with the computed alpha
    // shifted in above them.
    DiscJob job = {pixels, width, cell, radius, rgb & 0xFFFFFF};
    ParallelFor(height, DiscRows, &job);
}

double BenchBandwidth() {
    static double cached;
    // A value of 0 means not yet measured, so the two 256 MB buffers are timed once per process.
    if (cached) return cached;
    const size_t n = (size_t)256 << 20;
    unsigned char *a = (unsigned char *)XMalloc(n), *b = (unsigned char *)XMalloc(n);
    // Writing both buffers first makes the timed copies touch memory that is already committed.
    memset(a, 1, n);
    memset(b, 2, n);
    double s = BenchMedianSeconds(5, [&] { memcpy(b, a, n); });
    XFree(a);
    XFree(b);
    // Doubled because each copy reads n bytes and writes n bytes.
    cached = 2.0 * n / s;
    return cached;
}

int main(int argc, char **argv) {
    const char *only = argc > 1 ? argv[1] : nullptr;
    printf("velmora-bench: %d threads, memory bandwidth %.1f GB/s (memcpy read+write)\n", CpuCount(),
           BenchBandwidth() / 1e9);
    for (const BenchEntry &e : Registry())
        if (only ? strcmp(only, e.group) == 0 : !e.namedOnly) e.fn();
    return gBenchFailed ? 1 : 0;
}
