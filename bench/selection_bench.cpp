// Selection operations on a large canvas.
#include <cstring>

#include "bench.h"
#include "engine/selection.h"

// Feather by 20 (a blur of radius 30) of an elliptical selection filling most of a
// 6000 x 4000 canvas. Each run starts from the hard-edged mask again; restoring it (one
// 24 MB copy) is timed as well and reported on its own line.
static void BenchFeather() {
    const i32 w = 6000, h = 4000;
    const size_t n = (size_t)w * h;
    u8 *hard = (u8 *)XMalloc(n);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double u = (x - 3000) / 2600.0, v = (y - 2000) / 1700.0;
            hard[(size_t)y * w + x] = u * u + v * v <= 1.0 ? 255 : 0;
        }
    Document *doc = DocAlloc(w, h, 72);
    doc->selMask = (u8 *)XMalloc(n);
    auto restore = [&] {
        if (!doc->selMask) doc->selMask = (u8 *)XMalloc(n);
        memcpy(doc->selMask, hard, n);
        doc->selBounds = Rect{400, 300, 5600, 3700};
    };
    double copy = BenchMedianSeconds(5, restore);
    double s = BenchMedianSeconds(7, [&] {
        restore();
        SelFeather(doc, 20.0f);
    });
    BenchReport("selection feather 6000x4000 r20 (with restore)", s, w * h / 1e6);
    BenchReport("  of which mask restore (memcpy)", copy, w * h / 1e6);
    DocDestroy(doc);
    XFree(hard);
}
VELMORA_BENCH("selection", BenchFeather);
