// Interactive view steps on a 4000 x 3000 photo at 100 %: a pan step (a pointer move of a
// Space drag), a wheel scroll step, a zoom step (Ctrl+wheel, in and out by turns) and a hover.
// The engine side (the view cache scrolled and re-rendered as the canvas does it) runs in every
// build; the Windows build also drives the real canvas window through its messages, each step
// timed from the message to the last paint it caused. Every line gives the median of 40 steps
// with the quartiles around it and the threads the worker pool started per step, a count that
// a busy machine does not change. Runs only when named ("steps").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "bench.h"
#include "bench_program.h"
#include "canvas/view.h"
#include "canvas/view_render.h"
#include "engine/composite.h"
#include "engine/document.h"

#ifdef _WIN32
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/tabs.h"
#endif

namespace {

const i32 kPhotoW = 4000, kPhotoH = 3000, kSteps = 40;

struct StepTimes {
    double median, low, high;  // milliseconds: the median and the quartiles
    double threads;            // threads started per step
};

StepTimes TimeSteps(const std::function<void(i32 step)> &step) {
    step(-1);  // warm-up
    std::vector<double> ms;
    i64 threads = ParallelThreadsStarted();
    for (i32 i = 0; i < kSteps; i++) {
        auto a = std::chrono::steady_clock::now();
        step(i);
        auto b = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    threads = ParallelThreadsStarted() - threads;
    std::sort(ms.begin(), ms.end());
    return StepTimes{ms[ms.size() / 2], ms[ms.size() / 4], ms[ms.size() * 3 / 4], (double)threads / kSteps};
}

void Report(const char *name, const StepTimes &t) {
    printf("%-48s %8.2f ms  (quartiles %.2f .. %.2f)  threads/step %.1f\n", name, t.median, t.low, t.high,
           t.threads);
    fflush(stdout);
}

Document *MakePhotoDocument() {
    Document *doc = DocFromPixels(kPhotoW, kPhotoH, BenchMakePhoto(kPhotoW, kPhotoH), 72);
    doc->fitMode = 0;
    return doc;
}

// The view cache alone, at the size of the canvas in a main window of 1360 x 860.
void BenchEngineSteps() {
    const i32 vw = 1004, vh = 640;
    Document *doc = MakePhotoDocument();
    CompositeUpdate(doc);
    doc->zoom = 1.0;
    doc->scrollX = 1500;
    doc->scrollY = 1200;
    ViewClampScrollFor(doc, vw, vh, 96);
    std::vector<u32> pixels((size_t)vw * vh);
    ViewCache cache = {};
    ViewCacheResize(&cache, pixels.data(), vw, vh);
    auto job = [&] {
        CanvasRenderJob j;
        ViewRenderJobInit(&j, doc, ViewGeometryFor(doc, vw, vh, 96), 1, 96, 0xFF141417);
        return j;
    };
    auto render = [&] {
        CanvasRenderJob j = job();
        ViewCacheRender(&cache, &j);
    };
    render();
    auto scrollBy = [&](i32 dx, i32 dy) {
        i32 ox = doc->scrollX, oy = doc->scrollY;
        doc->scrollX += dx;
        doc->scrollY += dy;
        ViewClampScrollFor(doc, vw, vh, 96);
        CanvasRenderJob j = job();
        ViewCacheScroll(&cache, &j, ox - doc->scrollX, oy - doc->scrollY);
        render();
    };
    printf("engine side: %d x %d view of a %d x %d photo at 100 %%, smooth\n", vw, vh, kPhotoW, kPhotoH);
    Report("  pan step (12 x 8 pixels)", TimeSteps([&](i32 i) { scrollBy(i % 2 ? -12 : 12, i % 2 ? -8 : 8); }));
    i32 wheel = ViewWheelDistance(120, 96);
    Report("  wheel step", TimeSteps([&](i32 i) { scrollBy(0, i % 2 ? -wheel : wheel); }));
    Report("  zoom step (in and out by turns)", TimeSteps([&](i32 i) {
               ViewZoomAtFor(doc, ViewStepZoom(doc->zoom, i % 2 ? -1 : 1), vw / 2, vh / 2, vw, vh, 96);
               ViewCacheMarkAll(&cache);
               render();
           }));
    ViewCacheFree(&cache);
    DocDestroy(doc);
}

#ifdef _WIN32
void Send(UINT msg, WPARAM wp, i32 x, i32 y) {
    SendMessageW(gApp.canvasWnd, msg, wp, MAKELPARAM(x, y));
    BenchPump();
}

void BenchWindowSteps() {
    std::wstring dir = BenchStartWithoutBrowse("steps");
    if (dir.empty()) return;
    SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1360, 860, SWP_NOMOVE);
    Document *doc = MakePhotoDocument();
    TabAddDocument(doc);
    BenchPump();
    RECT rc;
    GetClientRect(gApp.canvasWnd, &rc);
    ViewSetZoomAt(doc, 1.0, rc.right / 2, rc.bottom / 2);
    BenchPump();
    i32 cx = rc.right / 2, cy = rc.bottom / 2;
    printf("canvas window: %ld x %ld client, a %d x %d photo at 100 %%\n", rc.right, rc.bottom, kPhotoW, kPhotoH);

    Report("  hover step", TimeSteps([&](i32 i) { Send(WM_MOUSEMOVE, 0, cx + (i % 2 ? 3 : -3), cy); }));

    SendMessageW(gApp.canvasWnd, WM_KEYDOWN, VK_SPACE, 0);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
    Report("  Space-drag pan step", TimeSteps([&](i32 i) {
               Send(WM_MOUSEMOVE, MK_LBUTTON, cx + (i % 2 ? 0 : 12), cy + (i % 2 ? 0 : 8));
           }));
    Send(WM_LBUTTONUP, 0, cx, cy);
    SendMessageW(gApp.canvasWnd, WM_KEYUP, VK_SPACE, 0);

    POINT screen = {cx, cy};
    ClientToScreen(gApp.canvasWnd, &screen);
    auto wheel = [&](i32 delta, WPARAM keys) {
        SendMessageW(gApp.canvasWnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, (WORD)(short)delta),
                     MAKELPARAM(screen.x, screen.y));
        BenchPump();
    };
    Report("  wheel step", TimeSteps([&](i32 i) { wheel(i % 2 ? 120 : -120, 0); }));
    Report("  zoom step (Ctrl+wheel, in and out by turns)",
           TimeSteps([&](i32 i) { wheel(i % 2 ? -120 : 120, MK_CONTROL); }));

    BenchEndDiscarding(dir);
}
#endif

void BenchSteps() {
    // The work a band must carry, from this process's thread cost (2^20 units: about 1 ms).
    printf("band work %.2f M units\n", ParallelBandWork() / 1048576.0);
    BenchEngineSteps();
#ifdef _WIN32
    BenchWindowSteps();
#endif
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("steps", BenchSteps);
