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

// Replaces the selection by the ellipse inscribed in r, feathered by the radius (0: hard).
static void SelectFeatheredEllipse(Document *doc, Rect r, float feather) {
    i32 w = r.x1 - r.x0, h = r.y1 - r.y0;
    u8 *shape = (u8 *)XMalloc((size_t)w * h);
    double cx = w / 2.0, cy = h / 2.0;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
            shape[(size_t)y * w + x] = dx * dx + dy * dy <= 1.0 ? 255 : 0;
        }
    SelCombine(doc, shape, r, SelModeReplace);
    XFree(shape);
    if (feather > 0.0f) SelFeather(doc, feather);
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

    // Add Noise draws nothing for a transparent pixel, and a soft selection blends its result
    // in: a third of the layer transparent (every third column band), then a feathered ellipse.
    {
        u32 *px = doc->layers[0]->pixels;
        for (i32 y = 0; y < kH; y++)
            for (i32 x = 0; x < kW; x++)
                if ((x / 7) % 3 == 0) px[(size_t)y * kW + x] &= 0x00FFFFFFu;
        double applied = BenchMedianSeconds(3, [&] { ImageCmdApplyFilter(doc, L"Bench", FilterAddNoise, &noise, 0); });
        BenchReport("Add Noise 20 Gaussian, a third transparent (ImageCmdApplyFilter)", applied, mp);
        FillTestImage(px);
        SelectFeatheredEllipse(doc, {kW / 8, kH / 8, kW * 7 / 8, kH * 7 / 8}, 40.0f);
        AddNoiseParams uniform = {20, 0, 0};
        applied = BenchMedianSeconds(3, [&] { ImageCmdApplyFilter(doc, L"Bench", FilterAddNoise, &noise, 0); });
        BenchReport("Add Noise 20 Gaussian, feathered ellipse (ImageCmdApplyFilter)", applied, mp);
        applied = BenchMedianSeconds(3, [&] { ImageCmdApplyFilter(doc, L"Bench", FilterAddNoise, &uniform, 0); });
        BenchReport("Add Noise 20 uniform, feathered ellipse (ImageCmdApplyFilter)", applied, mp);
    }
    XFree(buffer);
    DocDestroy(doc);
}
VELMORA_BENCH("filters", BenchFilters);

// An A4 page scanned at 300 dpi (2480 x 3508): shaded paper with grain, lines of dark writing,
// and a brown stain of about 900 pixels across with a darker rim, the kind of mark Whiten Area
// is for.
static const i32 kPageW = 2480, kPageH = 3508;
static const i32 kStainX = 1400, kStainY = 1500, kStainR = 450;

static void FillPage(u32 *px) {
    u32 s = 7;
    for (i32 y = 0; y < kPageH; y++)
        for (i32 x = 0; x < kPageW; x++) {
            s = s * 1664525u + 1013904223u;
            i32 grain = (i32)(s >> 29) - 4;
            i32 shade = 236 - y / 200 - x / 400 + grain;
            i32 r = shade, g = shade - 3, b = shade - 12;
            // Writing: strokes of 3 pixels on lines 60 pixels apart, words of varying length.
            i32 line = (y - 200) % 60, word = (x * 7 + (y / 60) * 131) % 900;
            if (y > 200 && y < kPageH - 200 && x > 180 && x < kPageW - 180 && line >= 20 && line < 44 &&
                word < 600 && ((x + y / 3) % 11 < 3 || line % 8 < 2))
                r = g = b = 40 + grain;
            double dx = x - kStainX, dy = (y - kStainY) * 1.1, d = sqrt(dx * dx + dy * dy);
            double wobble = kStainR * (1.0 + 0.08 * sin(atan2(dy, dx) * 5.0));
            if (d < wobble) {
                double rim = d > wobble - 25 ? 0.55 : 0.8;
                r = (i32)(r * rim + 40 * (1 - rim)), g = (i32)(g * rim * 0.85), b = (i32)(b * rim * 0.55);
            }
            px[(size_t)y * kPageW + x] = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
        }
}

static void BenchWhitenPage() {
    const double mp = kPageW * (double)kPageH / 1e6;
    Document *doc = DocNew(kPageW, kPageH, 300, 0xFFFFFFFFu, 0);
    WhitenParams whiten = {15.0f, 0.0f, 100.0f, 0.0f, 0.0f, 4.0f};
    struct PageCase {
        const char *name;
        Rect ellipse;  // empty: everything selected
    } cases[] = {
        {"Whiten Area, A4 page at 300 dpi, a stain in an ellipse of 1161 x 1171",
         {kStainX - 580, kStainY - 585, kStainX + 581, kStainY + 586}},
        {"Whiten Area, A4 page at 300 dpi, everything selected", {0, 0, 0, 0}},
    };
    // Each run starts from the stained page (a run whitens the stain away); the copy back
    // costs a few milliseconds of the figure.
    size_t bytes = sizeof(u32) * kPageW * kPageH;
    u32 *page = (u32 *)XMalloc(bytes);
    FillPage(page);
    for (const PageCase &c : cases) {
        if (c.ellipse.x1 > c.ellipse.x0)
            SelectFeatheredEllipse(doc, c.ellipse, 0.0f);
        else
            SelSelectAll(doc);
        FilterWhitenPrepare(doc, &whiten);
        double applied = BenchMedianSeconds(3, [&] {
            memcpy(doc->layers[0]->pixels, page, bytes);
            ImageCmdApplyFilter(doc, L"Bench", FilterWhitenArea, &whiten, 0);
        });
        BenchReport(c.name, applied, mp);
        FilterWhitenRelease(&whiten);
    }
    XFree(page);
    DocDestroy(doc);
}
VELMORA_BENCH("filters", BenchWhitenPage);
