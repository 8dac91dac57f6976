// What the interface thread pays for each message it handles: one message posted to the main
// window and handled through the main loop's routine, and drags of 200 pointer moves over the
// canvas (a rectangle selection and a brush stroke on a 1200 x 800 document at 100 %), each move
// posted and handled with everything it causes (paints, timers) before the next. Each line is
// the median of 15 rounds with the quartiles around it. Windows only (the figures that matter
// are Wine's); runs only when named ("messages").
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench.h"
#include "bench_program.h"
#include "canvas/tools.h"
#include "canvas/view.h"
#include "engine/document.h"
#include "shell/app.h"
#include "shell/tabs.h"
#include "shell/toolbox.h"

namespace {

const i32 kRounds = 15, kMessagesPerRound = 400, kMoves = 200;

struct Spread {
    double median, low, high;
};

Spread Rounds(const std::function<double()> &round) {
    round();  // warm-up
    std::vector<double> t;
    for (i32 i = 0; i < kRounds; i++) t.push_back(round());
    std::sort(t.begin(), t.end());
    return Spread{t[t.size() / 2], t[t.size() / 4], t[t.size() * 3 / 4]};
}

void Report(const char *name, const Spread &s, const char *unit) {
    printf("%-52s %9.1f %s  (quartiles %.1f .. %.1f)\n", name, s.median, unit, s.low, s.high);
    fflush(stdout);
}

double Microseconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Microseconds per message: each posted to the main window and handled before the next.
double OneMessageRound() {
    auto t0 = std::chrono::steady_clock::now();
    for (i32 i = 0; i < kMessagesPerRound; i++) {
        PostMessageW(gApp.mainWnd, WM_NULL, 0, 0);
        BenchPump();
    }
    return Microseconds(t0) / kMessagesPerRound;
}

void Post(UINT msg, WPARAM keys, i32 x, i32 y) {
    PostMessageW(gApp.canvasWnd, msg, keys, MAKELPARAM(x, y));
    BenchPump();
}

// Milliseconds for a drag from the button going down to the last move's paint: 200 moves along
// a diagonal of the canvas and back, the button released at the start.
double DragRound(i32 cx, i32 cy) {
    auto t0 = std::chrono::steady_clock::now();
    Post(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
    for (i32 i = 1; i <= kMoves; i++) {
        i32 step = i <= kMoves / 2 ? i : kMoves - i;
        Post(WM_MOUSEMOVE, MK_LBUTTON, cx + step * 2, cy + step);
    }
    Post(WM_LBUTTONUP, 0, cx, cy);
    return Microseconds(t0) / 1000.0;
}

void BenchMessages() {
    std::wstring dir = BenchStartWithoutBrowse("messages");
    if (dir.empty()) return;
    SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1360, 860, SWP_NOMOVE);
    BenchPump();
    Report("one posted message (WM_NULL to the main window)", Rounds(OneMessageRound), "us");

    Document *doc = DocNew(1200, 800, 72, 0xFFFFFFFF, 16777216);
    doc->fitMode = 0;
    TabAddDocument(doc);
    BenchPump();
    RECT rc;
    GetClientRect(gApp.canvasWnd, &rc);
    ViewSetZoomAt(doc, 1.0, rc.right / 2, rc.bottom / 2);
    BenchPump();
    i32 cx = rc.right / 4, cy = rc.bottom / 4;
    printf("canvas window: %ld x %ld client, a 1200 x 800 document at 100 %%\n", rc.right, rc.bottom);

    ToolboxSelectTool(ToolIdRectSelect);
    BenchPump();
    Report("drag of 200 moves, rectangle selection", Rounds([&] { return DragRound(cx, cy); }), "ms");
    ToolboxSelectTool(ToolIdBrush);
    gTool.current.size = 9;
    BenchPump();
    Report("drag of 200 moves, brush of 9 pixels", Rounds([&] { return DragRound(cx, cy); }), "ms");

    BenchEndDiscarding(dir);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("messages", BenchMessages);
#endif
