// Resampling of a 6000 x 4000 ARGB image down to 1500 x 1000 and up to 12000 x 8000 with
// Lanczos and bicubic, and the detail-recovery upscaler from 1500 x 1000 to 6000 x 4000.
// Enlarging writes a 384 MB buffer (after the first round one that XFree kept); the time to
// first touch that much fresh memory is reported beside it.
#include "bench.h"
#include "engine/resample.h"
#include "engine/upscale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const i32 kWidth = 6000, kHeight = 4000;

struct FillJob {
    u32 *px;
    i32 w;
};

// Gradients, fine noise and soft alpha ramps.
void FillRows(i32 start, i32 end, void *ctx) {
    const FillJob *j = (const FillJob *)ctx;
    for (i32 y = start; y < end; y++) {
        u32 h = (u32)y * 2654435761u;
        for (i32 x = 0; x < j->w; x++) {
            h = h * 1664525u + 1013904223u;
            u32 r = (u32)(x * 255 / j->w), g = (u32)((x ^ y) & 255), b = h >> 24;
            i32 a = (x / 7 + y / 5) % 600 - 100;
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            j->px[(size_t)y * j->w + x] = (u32)a << 24 | r << 16 | g << 8 | b;
        }
    }
}

u32 *MakeImage(i32 w, i32 h) {
    u32 *px = (u32 *)XMalloc((size_t)w * h * 4);
    FillJob j = {px, w};
    ParallelFor(h, FillRows, &j);
    return px;
}

double TimeResample(const u32 *src, i32 tw, i32 th, i32 method, int reps) {
    return BenchMedianSeconds(reps, [&] { XFree(ImgResample(src, kWidth, kHeight, tw, th, method)); });
}

struct TouchJob {
    u8 *p;
    size_t rowBytes;
};

void TouchRows(i32 start, i32 end, void *ctx) {
    const TouchJob *j = (const TouchJob *)ctx;
    memset(j->p + j->rowBytes * start, 1, j->rowBytes * (end - start));
}

// Allocating a fresh w x h buffer and writing it once from all bands. Straight from the C
// heap: XMalloc would hand back a block that XFree kept, already mapped.
double TimeFreshTouch(i32 w, i32 h) {
    return BenchMedianSeconds(5, [&] {
        u8 *p = (u8 *)malloc((size_t)w * h * 4);
        TouchJob j = {p, (size_t)w * 4};
        ParallelFor(h, TouchRows, &j);
        free(p);
    });
}

void BenchResample() {
    u32 *src = MakeImage(kWidth, kHeight);
    const double srcMp = (double)kWidth * kHeight / 1e6;
    struct Case {
        const char *name;
        i32 tw, th, method;
    } cases[] = {
        {"resample lanczos 6000x4000 -> 1500x1000", 1500, 1000, ResampleLanczos},
        {"resample bicubic 6000x4000 -> 1500x1000", 1500, 1000, ResampleBicubic},
        {"resample area 6000x4000 -> 1500x1000", 1500, 1000, ResampleAreaAverage},
        {"resample lanczos 6000x4000 -> 12000x8000", 12000, 8000, ResampleLanczos},
        {"resample bicubic 6000x4000 -> 12000x8000", 12000, 8000, ResampleBicubic},
        {"resample bilinear 6000x4000 -> 12000x8000", 12000, 8000, ResampleBilinear},
    };
    for (const Case &c : cases) BenchReport(c.name, TimeResample(src, c.tw, c.th, c.method, 5), srcMp);
    double touch = TimeFreshTouch(12000, 8000);
    BenchReport("first touch of a fresh 12000x8000 buffer", touch, 96.0);
    XFree(src);

    u32 *small = MakeImage(1500, 1000);
    double dr = BenchMedianSeconds(3, [&] {
        XFree(ImgUpscaleDetailRecovery(small, 1500, 1000, 6000, 4000, 50, ResampleBicubic, 1.0f));
    });
    BenchReport("detail recovery 1500x1000 -> 6000x4000", dr, 24.0);
    XFree(small);
}

}  // namespace

VELMORA_BENCH("resample", BenchResample);
