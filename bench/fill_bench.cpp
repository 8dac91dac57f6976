// Content-aware fill, healing and lens flare on generated photo-like images.
#include "bench.h"
#include "engine/heal.h"
#include "engine/inpaint.h"
#include "engine/lensflare.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Smooth sky-like gradients, soft blobs, a mid-frequency texture and a little grain.
static std::vector<u32> PhotoLike(i32 w, i32 h) {
    std::vector<u32> p((size_t)w * h);
    u32 seed = 12345;
    for (i32 y = 0; y < h; y++) {
        for (i32 x = 0; x < w; x++) {
            // One generator runs across the whole image, so the grain is the same on every run;
            // seed >> 27 is 0..31, and the grain is -16..15.
            seed = seed * 1664525u + 1013904223u;
            const double grain = (double)(seed >> 27) - 16;
            const double u = (double)x / w, v = (double)y / h;
            const double blobs = 40 * sin(u * 7.1 + cos(v * 5.3) * 2) * cos(v * 6.7 - u * 3);
            const double texture = 18 * sin(x * 0.21 + sin(y * 0.05) * 3) * sin(y * 0.17);
            double r = 90 + 100 * v + blobs + texture + grain;
            double g = 110 + 60 * u + blobs * 0.8 + texture + grain;
            double b = 160 - 80 * v + blobs * 0.5 + texture * 0.7 + grain;
            // Clamps to 0..255 and drops the fraction: -3 gives 0, 120.9 gives 120 and 260.7 gives
            // 255.
            auto byte = [](double c) { return (u32)(c < 0 ? 0 : (c > 255 ? 255 : c)); };
            p[(size_t)y * w + x] = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
        }
    }
    return p;
}

// Times the fill of a hw x hh hole in the middle of the image over the window the Fill Selection
// command cuts out (margin min(600, grow + 3 x max(hw, hh) / 2 + 32), grow 4), and optionally
// over the whole image.
static void BenchFillHole(const std::vector<u32> &image, i32 w, i32 h, i32 hw, i32 hh, bool whole) {
    const i32 grow = 4;
    const i32 hx0 = (w - hw) / 2, hy0 = (h - hh) / 2;
    // For a 200 x 200 hole this is 4 + 300 + 32 = 336; for 600 x 400 it is 4 + 900 + 32 = 936,
    // which the next line cuts to 600.
    i32 margin = grow + 3 * (hw > hh ? hw : hh) / 2 + 32;
    if (margin > 600) margin = 600;
    Rect win = {hx0 - margin, hy0 - margin, hx0 + hw + margin, hy0 + hh + margin};
    if (whole) win = {0, 0, w, h};
    // Clipping keeps the window inside the image. On 3000 x 2000 the 200 hole starts at (1400,
    // 900), giving x 1064..1936 and y 564..1436: an 872 x 872 window.
    if (win.x0 < 0) win.x0 = 0;
    if (win.y0 < 0) win.y0 = 0;
    if (win.x1 > w) win.x1 = w;
    if (win.y1 > h) win.y1 = h;
    const i32 ww = win.x1 - win.x0, wh = win.y1 - win.y0;
    std::vector<u32> src((size_t)ww * wh), work;
    std::vector<u8> mask((size_t)ww * wh, 0);
    for (i32 y = 0; y < wh; y++) {
        memcpy(&src[(size_t)y * ww], &image[(size_t)(y + win.y0) * w + win.x0], (size_t)ww * 4);
        for (i32 x = 0; x < ww; x++) {
            const i32 ix = x + win.x0, iy = y + win.y0;
            // The test is in image coordinates, so the mask marks the hole grown by `grow` on
            // every side: 208 x 208 for a 200 hole.
            if (ix >= hx0 - grow && ix < hx0 + hw + grow && iy >= hy0 - grow && iy < hy0 + hh + grow)
                mask[(size_t)y * ww + x] = 255;
        }
    }
    const double s = BenchMedianSeconds(3, [&] {
        // The window is copied back inside each timed run, so every fill starts from the unfilled
        // pixels; the copy is part of the figure.
        work = src;
        InpaintFill(work.data(), ww, wh, mask.data());
    });
    char name[96];
    snprintf(name, sizeof name, "fill %dx%d hole, %s %dx%d", hw, hh, whole ? "whole image" : "window", ww, wh);
    // The rate is per megapixel of the hole, not of the window, so window and whole-image runs of
    // one hole compare directly.
    BenchReport(name, s, (double)hw * hh / 1e6);
}

static void BenchFill() {
    const i32 w = 3000, h = 2000;
    const std::vector<u32> image = PhotoLike(w, h);
    BenchFillHole(image, w, h, 200, 200, false);
    BenchFillHole(image, w, h, 200, 200, true);
    BenchFillHole(image, w, h, 600, 400, false);
}

static void BenchHeal() {
    const i32 w = 3000, h = 2000;
    const std::vector<u32> image = PhotoLike(w, h);
    std::vector<u8> mask((size_t)w * h, 0);
    const i32 cx = 1400, cy = 900, r = 30;
    for (i32 y = cy - r; y < cy + r; y++)
        for (i32 x = cx - r; x < cx + r; x++) {
            const i32 dx = x - cx, dy = y - cy;
            // A strict test gives a disc of radius 30 inside the 60 x 60 box that `bounds` names.
            if (dx * dx + dy * dy < r * r) mask[(size_t)y * w + x] = 255;
        }
    const Rect bounds = {cx - r, cy - r, cx + r, cy + r};
    std::vector<u32> out = image;
    // `image` is only read and `out` is written, so every repetition sees the same input. The two
    // calls differ only in the flag and the offset (150, -40).
    const double spot = BenchMedianSeconds(5, [&] { HealRegion(image.data(), w, h, mask.data(), bounds, false, 0, 0, 100, out.data()); });
    BenchReport("spot healing 60 px spot (with search)", spot, 60.0 * 60 / 1e6);
    const double brush = BenchMedianSeconds(5, [&] { HealRegion(image.data(), w, h, mask.data(), bounds, true, 150, -40, 100, out.data()); });
    BenchReport("healing brush 60 px spot (given offset)", brush, 60.0 * 60 / 1e6);
}

static void BenchLensFlare() {
    const i32 w = 6000, h = 4000;
    const std::vector<u32> image = PhotoLike(w, h);
    std::vector<u32> work;
    // Only the lens index changes between the four runs; the other parameters stay fixed.
    for (i32 lens = 0; lens < 4; lens++) {
        LensFlareParams params = {0.72f, 0.28f, lens, 1.0f, 1.0f};
        const double s = BenchMedianSeconds(3, [&] {
            // As the report says, restoring the full 96 MB image is timed along with the flare.
            work = image;
            FilterLensFlare(work.data(), w, h, &params);
        });
        char name[64];
        snprintf(name, sizeof name, "lens flare 6000x4000 lens %d (with copy)", lens);
        BenchReport(name, s, (double)w * h / 1e6);
    }
}

// Each of the three benches is registered under its own name.
VELMORA_BENCH("fill", BenchFill);
VELMORA_BENCH("heal", BenchHeal);
VELMORA_BENCH("lensflare", BenchLensFlare);
