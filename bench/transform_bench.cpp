// Transforms and colour reduction on a 6000 x 4000 photograph-like image: free rotation by 17
// degrees (bilinear, expanded), a quarter turn, and median-cut reduction to 256 colours with
// Floyd-Steinberg dithering.
#include "bench.h"
#include "engine/colordepth.h"
#include "engine/transform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds one 6000 x 4000 synthetic photograph and times free rotation, a quarter turn and
// median-cut reduction to 256 colours on it, each as the median of several runs. The image is
// filled row by row through ParallelFor, and every timed call both allocates its result and frees
// it inside the timed lambda. Colour reduction works in place, so each run first restores the
// source into a work buffer, and the time of that copy alone is subtracted from what is reported.
const i32 kWidth = 6000, kHeight = 4000;

// Smooth colour fields with fine noise, as a photograph has: broad gradients for the palette
// to cover and small differences for the dithering to carry.
void PhotoRows(i32 start, i32 end, void *ctx) {
    u32 *pixels = (u32 *)ctx;
    for (i32 y = start; y < end; y++) {
        // Each row starts its generator from y alone, so the image comes out the same however
        // ParallelFor splits the rows among threads.
        u32 h = (u32)y * 2654435761u;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            double fx = x / (double)kWidth, fy = y / (double)kHeight;
            // The top four bits give noise from -8 to 7 (0 gives -8, 15 gives 7); the sums are
            // then clamped to 0..255.
            i32 n = (i32)(h >> 28) - 8;
            i32 r = (i32)(128 + 100 * std::sin(fx * 7 + fy * 3)) + n;
            i32 g = (i32)(110 + 90 * std::cos(fx * 4 - fy * 5)) + n;
            i32 b = (i32)(90 + 80 * std::sin((fx + fy) * 9)) + n;
            r = r < 0 ? 0 : r > 255 ? 255 : r;
            g = g < 0 ? 0 : g > 255 ? 255 : g;
            b = b < 0 ? 0 : b > 255 ? 255 : b;
            pixels[(size_t)y * kWidth + x] = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
        }
    }
}

u32 *MakePhoto() {
    u32 *px = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
    ParallelFor(kHeight, PhotoRows, px);
    return px;
}

double RotateSeconds(const u32 *src, int reps, i32 *outW, i32 *outH) {
    return BenchMedianSeconds(reps, [&] { XFree(ImgFreeRotate(src, kWidth, kHeight, 17.0, 0, outW, outH, 1)); });
}

void BenchTransform() {
    const double mp = (double)kWidth * kHeight / 1e6;
    u32 *src = MakePhoto();
    i32 w, h;
    double rot = RotateSeconds(src, 9, &w, &h);
    // Reported against the output's pixel count, which the expanded rotation makes larger than the
    // source's 24 MP.
    BenchReport("free rotate 6000x4000 by 17 deg, bilinear", rot, (double)w * h / 1e6);
    printf("  output %d x %d; aim 35 ms (24 MP)\n", w, h);

    double quarter = BenchMedianSeconds(9, [&] { XFree(ImgRotate90(src, kWidth, kHeight, 1, &w, &h)); });
    BenchReport("rotate 90 6000x4000", quarter, mp);

    u32 *work = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
    u32 palette[256];
    double reduce = BenchMedianSeconds(5, [&] {
        memcpy(work, src, (size_t)kWidth * kHeight * 4);
        ImgQuantizeMedianCut(work, kWidth, kHeight, 256, 1, palette);
    });
    double copy = BenchMedianSeconds(5, [&] { memcpy(work, src, (size_t)kWidth * kHeight * 4); });
    BenchReport("median cut 256 colours + dither 6000x4000", reduce - copy, mp);
    printf("  must be under 500 ms\n");
    double plain = BenchMedianSeconds(5, [&] {
        memcpy(work, src, (size_t)kWidth * kHeight * 4);
        ImgQuantizeMedianCut(work, kWidth, kHeight, 256, 0, palette);
    });
    BenchReport("median cut 256 colours, no dither 6000x4000", plain - copy, mp);
    XFree(work);
    XFree(src);
}

}  // namespace

VELMORA_BENCH("transform", BenchTransform);
