// Compositing: ten 6000 x 4000 layers with real alpha from scratch, an incremental update of a
// 256 x 256 rectangle, and the same full composite measured against the time needed just to
// stream its bytes through memory.
#include "bench.h"
#include "engine/composite.h"
#include "engine/effects.h"

#include <cstdio>
#include <cstdlib>

namespace {

const i32 kWidth = 6000, kHeight = 4000, kLayers = 10;

struct Pattern {
    u32 *pixels;
    i32 seed;
    bool opaque;
};

// A triangle wave 0..256 with the given period in pixels.
inline i32 Tri(i32 v, i32 period) {
    i32 p = (v % period) * 512 / period;
    return p < 256 ? p : 512 - p;
}

// Colour ramps with a little noise; alpha a crossing of two triangle waves clamped to 0..255,
// so each layer has wide transparent and opaque areas joined by soft ramps.
void PatternRows(i32 start, i32 end, void *ctx) {
    const Pattern *p = (const Pattern *)ctx;
    i32 fx = 700 + p->seed * 97, fy = 500 + p->seed * 61;
    for (i32 y = start; y < end; y++) {
        u32 *row = p->pixels + (size_t)y * kWidth;
        u32 h = (u32)(y * 2654435761u) ^ (u32)p->seed * 40503u;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            u32 r = (u32)((x + p->seed * 300) * 255 / (kWidth + 2700)) & 255;
            u32 g = (u32)((y + p->seed * 200) * 255 / (kHeight + 1800)) & 255;
            u32 b = (h >> 24) & 63;
            b += (u32)(p->seed * 19) & 127;
            i32 a = p->opaque ? 255 : 2 * (Tri(x + p->seed * 131, fx) + Tri(y + p->seed * 71, fy)) - 384 + p->seed * 9;
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            row[x] = (u32)a << 24 | r << 16 | g << 8 | b;
        }
    }
}

Layer *MakeLayer(i32 seed, bool opaque) {
    Layer *l = LayerCreate(kWidth, kHeight, nullptr);
    Pattern p = {l->pixels, seed, opaque};
    ParallelFor(kHeight, PatternRows, &p);
    return l;
}

Document *MakeStack() {
    static const i32 modes[4] = {BlendNormal, BlendMultiply, BlendScreen, BlendOverlay};
    Document *doc = DocAlloc(kWidth, kHeight, 72);
    for (i32 i = 0; i < kLayers; i++) {
        Layer *l = MakeLayer(i, i == 0);
        l->blendMode = modes[i % 4];
        l->opacity = 255 - 20 * (i % 5) - 5;
        DocInsertLayer(doc, l, i);
    }
    return doc;
}

double FullSeconds(Document *doc, int reps) {
    CompositeUpdate(doc);
    return BenchMedianSeconds(reps, [&] {
        DocInvalidateRect(doc, Rect{0, 0, kWidth, kHeight});
        CompositeUpdate(doc);
    });
}

void BenchComposite() {
    const double mp = (double)kWidth * kHeight / 1e6;
    Document *doc = MakeStack();
    double full = FullSeconds(doc, 7);
    BenchReport("composite 10 layers 6000x4000 (opaque base)", full, mp);
    double streamed = (double)kWidth * kHeight * 4 * (kLayers + 1);
    printf("  %.1f layer-MP/s; %.2fx the time to stream its %.0f MB (%.1f ms at %.1f GB/s)\n",
           mp * kLayers / full, full / (streamed / BenchBandwidth()), streamed / 1e6,
           streamed / BenchBandwidth() * 1e3, BenchBandwidth() / 1e9);

    i32 tick = 0;
    double inc = BenchMedianSeconds(51, [&] {
        i32 x = 1000 + (tick % 7) * 300, y = 900 + (tick % 5) * 400;
        tick++;
        DocInvalidateRect(doc, Rect{x, y, x + 256, y + 256});
        CompositeUpdate(doc);
    });
    BenchReport("composite 10 layers, 256x256 dirty rectangle", inc, 256.0 * 256 / 1e6);

    // The same stack with a partly transparent bottom layer, so the accumulator is partly
    // transparent in places and the dividing form of the blend runs.
    Layer *base = doc->layers[0];
    doc->layers[0] = MakeLayer(0, false);
    double glass = FullSeconds(doc, 5);
    BenchReport("composite 10 layers 6000x4000 (transparent base)", glass, mp);
    LayerDestroy(doc->layers[0]);
    doc->layers[0] = base;
    DocDestroy(doc);
}

}  // namespace

VELMORA_BENCH("composite", BenchComposite);
