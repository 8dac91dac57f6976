// Adjustments and effect filters on a 6000 x 4000 layer with everything selected, applied
// through ImageCmdApplyFilter (buffer copy, filter, tile save for undo, write-back through the
// mask). The point adjustments are also timed as bare FilterFns on a buffer and compared with
// the time one read and one write of the buffer take at the measured memory bandwidth.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench.h"
#include "engine/adjust.h"
#include "engine/effect_filters.h"
#include "engine/filter.h"
#include "engine/selection.h"
#include "engine/spiral.h"
#include "engine/whiten.h"

static const i32 kW = 6000, kH = 4000;

// Light, shaded paper-like gradients with texture and a dark mark in the middle, so that
// the histogram filters and Whiten Area have something real to do.
static void FillTestImage(u32 *px) {
    u32 s = 1;
    for (i32 y = 0; y < kH; y++)
        for (i32 x = 0; x < kW; x++) {
            s = s * 1664525u + 1013904223u;
            i32 n = (i32)(s >> 28) - 8;
            i32 r = 40 + x * 180 / kW + n, g = 60 + y * 160 / kH + n, b = 200 - (x + y) * 120 / (kW + kH) + n;
            double dx = x - kW / 2, dy = y - kH / 2;
            if (dx * dx + dy * dy < 200.0 * 200.0) r = g = b = 25 + n;
            px[(size_t)y * kW + x] = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
        }
}

struct FilterCase {
    const char *name;
    FilterFn fn;
    const void *params;
    i32 margin;
    int reps;
    bool point;  // a table or per-pixel adjustment expected to run at memory speed
};

static void BenchFilters() {
    const double mp = kW * (double)kH / 1e6;
    Document *doc = DocNew(kW, kH, 72, 0xFFFFFFFFu, 0);
    FillTestImage(doc->layers[0]->pixels);
    SelSelectAll(doc);
    u32 *buffer = (u32 *)XMalloc(sizeof(u32) * kW * kH);

    BrightnessContrastParams bc = {20, 50};
    GammaParams gamma = {1.4f, 10, 0, -10};
    HslParams hsl = {30, 20, 10}, colorize = {200, 60, 0};
    i32 levels = 4, threshold = 128, block = 8;
    float gauss = 3.0f, blur = 2.0f;
    LensBlurParams lens = {20.0f, 4.0f};
    MotionBlurParams motion = {20.0f, 30.0f};
    SharpenParams sharpen = {1.5f, 100, 0};
    AddNoiseParams noise = {20, 0, 1};
    HdrToneMapParams hdr = {0.0f, 0.55f, 1.5f, 1.0f, 1.0f, 30.0f};
    SpiralParams spiral = {0xFF2040u, 0x20A0FFu, 12.0f, 100.0f, 2.0f, 0};
    WhitenParams whiten = {15.0f, 0.0f, 100.0f, 0.0f, 0.0f, 4.0f};
    auto blurMargin = [](float v) { return (i32)std::ceil(3.0 * v) + 2; };

    const FilterCase cases[] = {
        {"Brightness/Contrast", FilterBrightnessContrast, &bc, 0, 5, true},
        {"Gamma", FilterGamma, &gamma, 0, 5, true},
        {"Hue/Saturation", FilterHueSaturation, &hsl, 0, 3, false},
        {"Colorize", FilterColorize, &colorize, 0, 5, true},
        {"Grayscale", FilterGrayscale, nullptr, 0, 5, true},
        {"Sepia", FilterSepia, nullptr, 0, 5, true},
        {"Invert", FilterInvert, nullptr, 0, 5, true},
        {"Posterize 4", FilterPosterize, &levels, 0, 5, true},
        {"Threshold", FilterThreshold, &threshold, 0, 5, true},
        {"Auto Contrast", FilterAutoContrast, nullptr, 0, 5, true},
        {"Auto Tone", FilterAutoTone, nullptr, 0, 5, true},
        {"Auto Color", FilterAutoColor, nullptr, 0, 5, true},
        {"HDR Tone Map r30", FilterHdrToneMap, &hdr, FilterMarginWholeLayer, 3, false},
        {"Gaussian Blur r3", FilterGaussianBlur, &gauss, blurMargin(gauss), 3, false},
        {"Blur 2", FilterBlur, &blur, blurMargin(blur), 3, false},
        {"Lens Blur r20", FilterLensBlur, &lens, blurMargin(lens.radius), 3, false},
        {"Motion Blur 20", FilterMotionBlur, &motion, blurMargin(motion.distance), 3, false},
        {"Sharpen r1.5", FilterSharpen, &sharpen, blurMargin(sharpen.radius), 3, false},
        {"Add Noise 20 Gaussian", FilterAddNoise, &noise, 0, 3, false},
        {"Pixelate 8", FilterPixelate, &block, 0, 3, false},
        {"Emboss", FilterEmboss, nullptr, 1, 3, false},
        {"Edge Detect", FilterEdgeDetect, nullptr, 1, 3, false},
        {"Spiral", FilterSpiral, &spiral, 0, 3, false},
        {"Whiten Area (one mark)", FilterWhitenArea, &whiten, 0, 3, false},
    };

    double memorySeconds = 2.0 * sizeof(u32) * kW * kH / BenchBandwidth();
    printf("one read + one write of the 96 MB layer at memory bandwidth: %.2f ms\n", memorySeconds * 1e3);
    char name[96];
    for (const FilterCase &c : cases) {
        if (c.fn == FilterWhitenArea) FilterWhitenPrepare(doc, &whiten);
        double direct = BenchMedianSeconds(c.reps, [&] {
            memcpy(buffer, doc->layers[0]->pixels, sizeof(u32) * kW * kH);
            c.fn(buffer, kW, kH, c.params);
        });
        double copy = BenchMedianSeconds(c.reps, [&] { memcpy(buffer, doc->layers[0]->pixels, sizeof(u32) * kW * kH); });
        snprintf(name, sizeof name, "%s (FilterFn)", c.name);
        BenchReport(name, direct - copy, mp);
        if (c.point) printf("    %.2fx the memory-speed time\n", (direct - copy) / memorySeconds);
        // Repeated applications work on the result of the previous one; the layer is
        // restored after each filter so that the next starts from the same image.
        double applied = BenchMedianSeconds(c.reps, [&] {
            ImageCmdApplyFilter(doc, L"Bench", c.fn, c.params, c.margin);
        });
        snprintf(name, sizeof name, "%s (ImageCmdApplyFilter)", c.name);
        BenchReport(name, applied, mp);
        if (c.fn == FilterWhitenArea) FilterWhitenRelease(&whiten);
        FillTestImage(doc->layers[0]->pixels);
    }
    XFree(buffer);
    DocDestroy(doc);
}
VELMORA_BENCH("filters", BenchFilters);
