// Image > Rotate 90 degrees on a two-layer 2761 x 2071 document: a photograph under a layer of
// soft-edged discs with a bevel and a drop shadow. The engine side times each step of the
// command (the undo snapshot, the turned layers, their installation) and the first composite
// after it, which renders the effects again; the Windows build also runs the command in the
// program through its menu message and times it to the last paint it caused, and that once
// more after the turn back. Runs only when named ("rotate").
#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "bench.h"
#include "bench_program.h"
#include "engine/composite.h"
#include "engine/document.h"
#include "engine/image_cmds.h"

#ifdef _WIN32
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/tabs.h"
#endif

namespace {

const i32 kWidth = 2761, kHeight = 2071;

Document *MakeDocument() {
    Document *doc = DocFromPixels(kWidth, kHeight, BenchMakePhoto(kWidth, kHeight), 72);
    Layer *l = LayerCreate(kWidth, kHeight, L"Discs");
    BenchFillDiscs(l->pixels, kWidth, kHeight, 460, 170, 0xD09040);
    l->dropShadow.enabled = 1;
    l->bevelEnabled = 1;
    DocInsertLayer(doc, l, 1);
    return doc;
}

double Ms(std::chrono::steady_clock::time_point t0) { return BenchSince(t0) * 1000; }

void BenchEngineRotate() {
    Document *doc = MakeDocument();
    CompositeUpdate(doc);
    printf("engine side: %d x %d, two layers, the top one with a bevel and a drop shadow\n", kWidth, kHeight);
    for (i32 turn = 0; turn < 3; turn++) {
        i64 threads = ParallelThreadsStarted();
        auto t0 = std::chrono::steady_clock::now();
        ImageCmdRotate90(doc, turn % 2 ? -1 : 1);
        double command = Ms(t0);
        i64 commandThreads = ParallelThreadsStarted() - threads;
        t0 = std::chrono::steady_clock::now();
        CompositeUpdate(doc);
        double composite = Ms(t0);
        printf("  turn %d: command %8.1f ms (%lld threads), composite after it %8.1f ms (%lld threads)\n", turn + 1,
               command, (long long)commandThreads, composite,
               (long long)(ParallelThreadsStarted() - threads - commandThreads));
        fflush(stdout);
    }
    DocDestroy(doc);
}

#ifdef _WIN32
void BenchWindowRotate() {
    std::wstring dir = BenchStartWithoutBrowse("rotate");
    if (dir.empty()) return;
    SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1360, 860, SWP_NOMOVE);
    TabAddDocument(MakeDocument());
    BenchPump();
    printf("program: Rotate 90 through the menu message, timed to the last paint it caused\n");
    for (i32 turn = 0; turn < 3; turn++) {
        i64 threads = ParallelThreadsStarted();
        auto t0 = std::chrono::steady_clock::now();
        SendMessageW(gApp.mainWnd, WM_COMMAND, turn % 2 ? CmdRotateCcw : CmdRotateCw, 0);
        double command = Ms(t0);
        BenchPump();
        printf("  turn %d: command %8.1f ms, with its paints %8.1f ms (%lld threads)\n", turn + 1, command, Ms(t0),
               (long long)(ParallelThreadsStarted() - threads));
        fflush(stdout);
    }
    BenchEndDiscarding(dir);
}
#endif

void BenchRotate() {
    BenchEngineRotate();
#ifdef _WIN32
    BenchWindowRotate();
#endif
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("rotate", BenchRotate);
