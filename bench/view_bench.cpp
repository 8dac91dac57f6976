// View rendering: the composite of a 6000 x 4000 ten-layer document sampled into a 1600 x 1000
// view at fit (sharp and smooth), 100 %, 250 % smooth and 800 %, a 256 x 256 dirty update at
// 100 % (with and without bringing the composite up to date), and a small scroll.
#include <vector>

#include "bench.h"
#include "canvas/view_render.h"
#include "engine/composite.h"

namespace {

// Builds a ten-layer 6000 x 4000 document, then times renders of its composite into one 1600 x
// 1000 view cache: whole-view renders at several zooms, a moving 256 x 256 dirty rectangle, and a
// 40-row scroll. Each run builds a fresh render job from the document's current zoom and scroll,
// so the values set between measures take effect.
const i32 kWidth = 6000, kHeight = 4000, kLayers = 10, kViewW = 1600, kViewH = 1000;

struct LayerPattern {
    u32 *pixels;
    i32 seed;
};

// Colour ramps; every layer but the bottom one has soft-edged transparent holes.
void LayerRows(i32 start, i32 end, void *ctx) {
    const LayerPattern *p = (const LayerPattern *)ctx;
    for (i32 y = start; y < end; y++) {
        u32 *row = p->pixels + (size_t)y * kWidth;
        u32 h = (u32)y * 2654435761u ^ (u32)p->seed * 40503u;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            // Red steps every 24 columns and green every 16 rows, both wrapping at 256 and shifted
            // per layer; blue is the generator's top six bits (0..63) plus 20 per layer, masked to
            // a byte on store.
            u32 r = (u32)((x + p->seed * 500) / 24) & 255, g = (u32)((y + p->seed * 300) / 16) & 255;
            u32 b = (h >> 26) + (u32)p->seed * 20;
            i32 a = 255;
            if (p->seed) {
                i32 dx = (x + p->seed * 331) % 900 - 450, dy = (y + p->seed * 187) % 700 - 350;
                // In a 900 x 700 tile shifted per layer, alpha is 0 within about 245 pixels of the
                // tile's centre (squared distance under 60000) and 255 from about 370 (136500);
                // for dx = 300, dy = 0 it is 90000 / 300 - 200 = 100.
                a = (dx * dx + dy * dy) / 300 - 200;
                a = a < 0 ? 0 : a > 255 ? 255 : a;
            }
            row[x] = (u32)a << 24 | r << 16 | g << 8 | (b & 255);
        }
    }
}

Document *MakeDocument() {
    Document *doc = DocAlloc(kWidth, kHeight, 96);
    for (i32 i = 0; i < kLayers; i++) {
        Layer *l = LayerCreate(kWidth, kHeight, nullptr);
        LayerPattern p = {l->pixels, i};
        ParallelFor(kHeight, LayerRows, &p);
        // Layers 2, 5 and 8 multiply; the rest are normal.
        l->blendMode = i % 3 == 2 ? BlendMultiply : BlendNormal;
        DocInsertLayer(doc, l, i);
    }
    CompositeUpdate(doc);
    return doc;
}

struct ViewSetup {
    std::vector<u32> pixels;
    ViewCache cache = {};
    ViewSetup() : pixels((size_t)kViewW * kViewH) { ViewCacheResize(&cache, pixels.data(), kViewW, kViewH); }
    ~ViewSetup() { ViewCacheFree(&cache); }
};

CanvasRenderJob Job(Document *doc, u8 smooth) {
    CanvasRenderJob job;
    ViewRenderJobInit(&job, doc, ViewGeometryFor(doc, kViewW, kViewH, 96), smooth, 96, 0xFF141417);
    return job;
}

void BenchFull(const char *name, Document *doc, ViewSetup &v, u8 smooth) {
    double s = BenchMedianSeconds(15, [&] {
        // Marking the whole cache dirty makes each run render every view pixel instead of finding
        // nothing to do.
        ViewCacheMarkAll(&v.cache);
        CanvasRenderJob job = Job(doc, smooth);
        ViewCacheRender(&v.cache, &job);
    });
    BenchReport(name, s, (double)kViewW * kViewH / 1e6);
}

void BenchView() {
    Document *doc = MakeDocument();
    ViewSetup v;
    ViewFitFor(doc, 1, kViewW, kViewH, 96);
    BenchFull("view 1600x1000 at fit (sharp)", doc, v, 0);
    BenchFull("view 1600x1000 at fit (smooth, box average)", doc, v, 1);
    doc->zoom = 1.0;
    doc->scrollX = 2000;
    doc->scrollY = 1500;
    BenchFull("view 1600x1000 at 100% (sharp)", doc, v, 0);
    BenchFull("view 1600x1000 at 100% (smooth)", doc, v, 1);
    doc->zoom = 2.5;
    BenchFull("view 1600x1000 at 250% (smooth, bilinear)", doc, v, 1);
    doc->zoom = 8.0;
    BenchFull("view 1600x1000 at 800%", doc, v, 1);

    doc->zoom = 1.0;
    i32 tick = 0;
    auto dirty = [&](bool composite) {
        // The corner cycles through 35 positions, x from 2100 to 3000 and y from 1600 to 2080, so
        // successive runs touch different parts of the view.
        i32 x = 2100 + (tick % 7) * 150, y = 1600 + (tick % 5) * 120;
        tick++;
        Rect r = {x, y, x + 256, y + 256};
        if (composite) DocInvalidateRect(doc, r);
        ViewCacheAddDirty(&v.cache, ViewImageRectOnScreen(ViewGeometryFor(doc, kViewW, kViewH, 96), r, 0));
        CanvasRenderJob job = Job(doc, 1);
        ViewCacheRender(&v.cache, &job);
    };
    BenchReport("view 256x256 dirty update at 100%", BenchMedianSeconds(51, [&] { dirty(false); }),
                256.0 * 256 / 1e6);
    BenchReport("  the same with its 10-layer composite", BenchMedianSeconds(51, [&] { dirty(true); }),
                256.0 * 256 / 1e6);

    i32 step = 0;
    double scroll = BenchMedianSeconds(51, [&] {
        // Alternating -40 and +40 keeps scrollY swinging between 1540 and 1500, so the scroll
        // never drifts toward an edge; scrollY moves before the job is built so the job sees the
        // new position.
        i32 dy = step++ % 2 ? 40 : -40;
        doc->scrollY -= dy;
        CanvasRenderJob job = Job(doc, 1);
        ViewCacheScroll(&v.cache, &job, 0, dy);
    });
    BenchReport("view scroll by 40 rows at 100% (smooth)", scroll, (double)kViewW * kViewH / 1e6);
    DocDestroy(doc);
}

}  // namespace

VELMORA_BENCH("view", BenchView);
