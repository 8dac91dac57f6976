// Layer effects: a 4000 x 3000 layer with drop shadow (blur 20), outer glow (size 30) and a
// 5 px stroke over an opaque background, rendered and composited whole, and the incremental
// update after one 64 px brush dab (what a painting stroke pays per dab), each also on one
// processor.
#include "bench.h"
#include "engine/composite.h"
#include "engine/effects.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const i32 kWidth = 4000, kHeight = 3000;

void Dab(Layer *l, i32 cx, i32 cy) {
    for (i32 y = cy - 32; y < cy + 32; y++)
        for (i32 x = cx - 32; x < cx + 32; x++) {
            double dx = x - cx + 0.5, dy = y - cy + 0.5;
            if (dx * dx + dy * dy <= 32 * 32) l->pixels[(size_t)y * kWidth + x] = 0xFFE04020;
        }
}

void BenchEffects() {
    Document *doc = DocAlloc(kWidth, kHeight, 72);
    Layer *bg = LayerCreate(kWidth, kHeight, L"Background");
    LayerFill(bg, 0xFFFFFFFF);
    DocInsertLayer(doc, bg, 0);
    Layer *l = LayerCreate(kWidth, kHeight, L"Shapes");
    BenchFillDiscs(l->pixels, kWidth, kHeight, 500, 190, 0x3080C0);
    l->dropShadow.enabled = 1;
    l->dropShadow.value3 = 20;
    l->outerGlow.enabled = 1;
    l->outerGlow.value3 = 30;
    l->strokeEnabled = 1;
    l->strokeThickness = 5;
    DocInsertLayer(doc, l, 1);
    double mp = (double)kWidth * kHeight / 1e6;

    // Full renders on every processor and on one, one after the other, so that both see the
    // same load of the machine; medians of each, and of the ratio of each pair. Once at the
    // thread cost this process measured, once at 3 ms a thread (what Wine's threads cost on a
    // busy machine), whatever the measurement gave.
    auto render = [&] {
        auto t0 = std::chrono::steady_clock::now();
        DocInvalidateAll(doc);
        CompositeUpdate(doc);
        return BenchSince(t0);
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    render();
    for (i64 threadNs : {(i64)-1, (i64)3000 * 1000}) {
        if (threadNs >= 0) UtilSetSerialWorkLimit(ParallelBandWorkFor(threadNs));
        std::vector<double> many, one, ratio;
        for (i32 round = 0; round < 7; round++) {
            many.push_back(render());
            UtilForceCpuCount(1);
            one.push_back(render());
            UtilResetCpuCount();
            ratio.push_back(many.back() / one.back());
        }
        const char *cost = threadNs < 0 ? "" : " at 3 ms a thread";
        char name[96];
        snprintf(name, sizeof name, "effects full render + composite 4000x3000%s", cost);
        BenchReport(name, median(many), mp);
        UtilForceCpuCount(1);
        snprintf(name, sizeof name, "effects full render + composite, one thread%s", cost);
        BenchReport(name, median(one), mp);
        UtilResetCpuCount();
        std::sort(ratio.begin(), ratio.end());
        // The work a band must carry, from the thread cost (2^20 units: about 1 ms).
        printf("  threads take %.2f of the one-thread time (pairs %.2f..%.2f; band work %.2f M units)\n",
               median(ratio), ratio.front(), ratio.back(), ParallelBandWork() / 1048576.0);
        UtilSetSerialWorkLimit(-1);
    }

    // Dabs walk along an edge of the discs, where every effect changes.
    i32 step = 0;
    double dab = BenchMedianSeconds(41, [&] {
        i32 cx = 250 + 190 + (step % 7) * 3, cy = 250 + (step % 13) * 9 - 60;
        step++;
        Dab(l, cx, cy);
        LayerInvalidateRect(doc, 1, Rect{cx - 32, cy - 32, cx + 32, cy + 32});
        CompositeUpdate(doc);
    });
    i32 m = FxMargin(l);
    double side = 64 + 2.0 * m;
    BenchReport("effects 64 px dab update", dab, side * side / 1e6);
    UtilForceCpuCount(1);
    double dab1 = BenchMedianSeconds(41, [&] {
        i32 cx = 250 + 190 + (step % 7) * 3, cy = 250 + (step % 13) * 9 - 60;
        step++;
        Dab(l, cx, cy);
        LayerInvalidateRect(doc, 1, Rect{cx - 32, cy - 32, cx + 32, cy + 32});
        CompositeUpdate(doc);
    });
    BenchReport("effects 64 px dab update, one thread", dab1, side * side / 1e6);
    UtilResetCpuCount();
    DocDestroy(doc);
}

}  // namespace

VELMORA_BENCH("effects", BenchEffects);
