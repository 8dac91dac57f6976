// The effect dialog's live preview on a 6000 x 4000 layer with a 2000 x 2000 selection, for
// Gaussian Blur at radius 10 and Hue / Saturation: the preview pass alone (the saved pixels
// around the selection filtered and written back through the mask), and the pass followed by
// what the canvas does before it shows it (the composite brought up to date and the changed
// part of a 1600 x 1000 view at fit rendered again). Named only (velmora-bench
// effect-preview-photo): the first preview of the slowest effects on the whole 6000 x 4000
// photograph, each timed once, as a user waits for it when the dialog opens.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench.h"
#include "canvas/view_render.h"
#include "dialogs/effect_preview.h"
#include "engine/composite.h"
#include "engine/selection.h"
#include "engine/whiten.h"

namespace {

const i32 kWidth = 6000, kHeight = 4000, kSelection = 2000, kViewW = 1600, kViewH = 1000;

void PhotoRows(i32 start, i32 end, void *ctx) {
    u32 *pixels = (u32 *)ctx;
    for (i32 y = start; y < end; y++) {
        u32 h = (u32)y * 2654435761u;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            u32 r = (u32)(x / 24) & 255, g = (u32)(y / 16) & 255, b = (h >> 26) + 96;
            pixels[(size_t)y * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | (b & 255);
        }
    }
}

void BenchPreview(const char *name, const EffectDescriptor *d, const double values[6]) {
    Document *doc = DocNew(kWidth, kHeight, 96, 0xFFFFFFFF, 16777216);
    ParallelFor(kHeight, PhotoRows, doc->layers[0]->pixels);
    i32 x0 = (kWidth - kSelection) / 2, y0 = (kHeight - kSelection) / 2;
    std::vector<u8> shape((size_t)kSelection * kSelection, 255);
    SelCombine(doc, shape.data(), Rect{x0, y0, x0 + kSelection, y0 + kSelection}, SelModeReplace);
    CompositeUpdate(doc);

    EffectPreview st;
    EffectPreviewBegin(&st, doc, d);
    d->packer(values, 0, st.params);
    i32 ow = st.outer.x1 - st.outer.x0, oh = st.outer.y1 - st.outer.y0;

    double pass = BenchMedianSeconds(9, [&] { EffectPreviewRun(&st); });
    char line[160];
    snprintf(line, sizeof line, "%s preview pass (%dx%d filtered, %dx%d written)", name, ow, oh, kSelection,
             kSelection);
    BenchReport(line, pass, (double)kSelection * kSelection / 1e6);

    std::vector<u32> view((size_t)kViewW * kViewH);
    ViewCache cache = {};
    ViewCacheResize(&cache, view.data(), kViewW, kViewH);
    ViewFitFor(doc, 1, kViewW, kViewH, 96);
    ViewGeometry g = ViewGeometryFor(doc, kViewW, kViewH, 96);
    CanvasRenderJob full;
    ViewRenderJobInit(&full, doc, g, 1, 96, 0xFF141417);
    ViewCacheMarkAll(&cache);
    ViewCacheRender(&cache, &full);
    double shown = BenchMedianSeconds(9, [&] {
        EffectPreviewRun(&st);
        CompositeUpdate(doc);
        ViewCacheAddDirty(&cache, ViewImageRectOnScreen(g, st.inner, 1));
        CanvasRenderJob job;
        ViewRenderJobInit(&job, doc, g, 1, 96, 0xFF141417);
        ViewCacheRender(&cache, &job);
    });
    BenchReport("  the same up to the repainted view (1600x1000 at fit)", shown,
                (double)kSelection * kSelection / 1e6);

    EffectPreviewEnd(&st);
    ViewCacheFree(&cache);
    DocDestroy(doc);
}

void BenchEffectPreview() {
    const double blur[6] = {10};
    BenchPreview("Gaussian Blur r10", &gEffectGaussianBlur, blur);
    const double hsl[6] = {30, 20, -10};
    BenchPreview("Hue/Saturation", &gEffectHueSaturation, hsl);
}

}  // namespace

VELMORA_BENCH("effect-preview", BenchEffectPreview);

namespace {

// One preview of the whole photograph with the dialog's opening values, from the saved pixels to
// the layer written; the first one, which also takes the filter's buffer.
void BenchFirstPreview(Document *doc, const char *name, const EffectDescriptor *d, const double values[6], u8 check) {
    SelSelectAll(doc);
    if (d == &gEffectWhitenArea && !FilterWhitenPrepare(doc, &gEffectWhitenShape)) {
        printf("%s: no shape to whiten\n", name);
        return;
    }
    EffectPreview st;
    EffectPreviewBegin(&st, doc, d);
    d->packer(values, check, st.params);
    auto t0 = std::chrono::steady_clock::now();
    EffectPreviewRun(&st);
    BenchReport(name, BenchSince(t0), (double)kWidth * kHeight / 1e6);
    EffectPreviewWrite(&st, nullptr, false);
    EffectPreviewEnd(&st);
    if (d == &gEffectWhitenArea) FilterWhitenRelease(&gEffectWhitenShape);
}

void BenchEffectPreviewPhoto() {
    Document *doc = DocNew(kWidth, kHeight, 96, 0xFFFFFFFF, 16777216);
    ParallelFor(kHeight, PhotoRows, doc->layers[0]->pixels);
    gEffectListChoice = 0;  // Gaussian
    gEffectColour1 = 0xFF000000u;
    gEffectColour2 = 0xFFFFFFFFu;
    const double noise[6] = {20};
    const double whiten[6] = {15, 0, 100, 0, 0, 4};
    const double spiral[6] = {12, 100, 2};
    const double hdr[6] = {0, 0.55, 1.5, 1, 1, 30};
    const double lens[6] = {20, 4};
    BenchFirstPreview(doc, "Add Noise 20 Gaussian, first preview of 6000x4000", &gEffectAddNoise, noise, 0);
    BenchFirstPreview(doc, "Spiral, first preview of 6000x4000", &gEffectSpiral, spiral, 0);
    BenchFirstPreview(doc, "HDR Tone Map r30, first preview of 6000x4000", &gEffectHdrToneMap, hdr, 0);
    BenchFirstPreview(doc, "Lens Blur r20, first preview of 6000x4000", &gEffectLensBlur, lens, 0);
    BenchFirstPreview(doc, "Whiten Area, first preview of 6000x4000", &gEffectWhitenArea, whiten, 0);
    DocDestroy(doc);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("effect-preview-photo", BenchEffectPreviewPhoto);
