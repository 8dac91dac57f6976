// Gaussian blur of a 6000 x 4000 ARGB layer through ImgGaussBlurArgb at radius 2 and 30, and
// the three-box float blur and the explicit-kernel float blur for scale.
#include "bench.h"
#include "engine/blur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// FillRows reads these constants directly, so its context is only the pixel pointer.
const i32 kWidth = 6000, kHeight = 4000;

// Gradients with noise and soft alpha ramps, so premultiplication has real work to do.
void FillRows(i32 start, i32 end, void *ctx) {
    u32 *px = (u32 *)ctx;
    for (i32 y = start; y < end; y++) {
        u32 h = (u32)y * 2654435761u;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            // Red and green are ramps across the layer, and blue is the LCG's high byte, which
            // acts as noise.
            u32 r = (u32)(x * 255 / kWidth), g = (u32)(y * 255 / kHeight), b = h >> 24;
            // Ranges from -100 to 499 before clamping: fully transparent where the sum is below
            // 100, a 255-step ramp, then opaque. For example, x = 1400, y = 0 gives 200 - 100 =
            // 100.
            i32 a = (x / 7 + y / 5) % 600 - 100;
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            px[(size_t)y * kWidth + x] = (u32)a << 24 | r << 16 | g << 8 | b;
        }
    }
}

u32 *MakeLayer() {
    u32 *px = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
    ParallelFor(kHeight, FillRows, px);
    return px;
}

double TimeArgb(u32 *px, float radius) {
    return BenchMedianSeconds(7, [&] { ImgGaussBlurArgb(px, kWidth, kHeight, radius); });
}

void BenchBlur() {
    const double mp = (double)kWidth * kHeight / 1e6;
    u32 *px = MakeLayer();
    BenchReport("gauss blur argb 6000x4000 r2", TimeArgb(px, 2.0f), mp);
    BenchReport("gauss blur argb 6000x4000 r30", TimeArgb(px, 30.0f), mp);
    BenchReport("gauss blur bytes 1ch 6000x4000 r30",
                BenchMedianSeconds(7, [&] { ImgGaussBlurBytes((u8 *)px, kWidth, kHeight, 1, 30.0f); }),
                mp);
    XFree(px);

    const i32 fw = 2000, fh = 1500;
    float *plane = (float *)XMalloc((size_t)fw * fh * 4 * sizeof(float));
    // Four floats per pixel, holding values 0 to 250 that repeat every 251.
    for (size_t i = 0; i < (size_t)fw * fh * 4; i++) plane[i] = (float)(i % 251);
    BenchReport("gauss blur float plane 2000x1500 r30 (1 thread)",
                BenchMedianSeconds(5, [&] { ImgGaussBlurFloat(plane, fw, fh, 30.0f); }), 3.0);
    BenchReport("gauss blur float 4ch kernel 2000x1500 sigma 3",
                BenchMedianSeconds(5, [&] { ImgGaussBlurFloatPlanes(plane, fw, fh, 4, 3.0f); }), 3.0);
    XFree(plane);
}

}  // namespace

VELMORA_BENCH("blur", BenchBlur);
