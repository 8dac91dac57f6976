// Batch conversion as the dialog runs it: a folder of 4000 x 3000 JPEG photographs converted
// to WebP and to PNG by the worker while this thread runs a message loop with the dialog's
// 80 ms polling timer. Reports files per second and how regularly the timer fired (its longest
// gap), which shows whether the interface stays responsive. 200 files by default; the
// environment variable VELMORA_BENCH_BATCH_FILES changes the count. The photograph is the JPEG
// that VELMORA_BENCH_BATCH_JPEG names where given, so that two builds convert the same bytes;
// else this build writes it. Windows only; named only (it runs for minutes).
#ifdef _WIN32
#include "bench.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/batch.h"
#include "tests/support/delete_tree.h"
#include "files/codec/codecs.h"

namespace {

const i32 kWidth = 4000, kHeight = 3000;

struct TimerStats {
    std::chrono::steady_clock::time_point last;
    double longestGap = 0;  // seconds
    int ticks = 0;
};
TimerStats gTimer;

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    auto now = std::chrono::steady_clock::now();
    double gap = std::chrono::duration<double>(now - gTimer.last).count();
    if (gap > gTimer.longestGap) gTimer.longestGap = gap;
    gTimer.last = now;
    gTimer.ticks++;
}

void RunBatch(const std::wstring &source, const std::wstring &dest, i32 format, i32 files, const char *name) {
    BatchJob job = {};
    CopyWide(job.source, 260, source.c_str());
    CopyWide(job.destination, 260, dest.c_str());
    job.sourceType = BatchSourceJpeg;
    job.outputFormat = format;
    job.options = SaveOptions{0, 90, 0, 0};
    gTimer = TimerStats();
    gTimer.last = std::chrono::steady_clock::now();
    UINT_PTR timer = SetTimer(nullptr, 0, 80, OnTick);
    auto start = std::chrono::steady_clock::now();
    BatchStart(&job);
    while (!job.done) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    KillTimer(nullptr, timer);
    BatchJoin(&job);
    printf("%-28s %4d files in %7.1f s  %6.2f files/s  timer: %d ticks, longest gap %.0f ms  (failed %ld)\n", name,
           files, seconds, files / seconds, gTimer.ticks, gTimer.longestGap * 1000, (long)job.failed);
    DeleteTree(dest);
}

void BatchBench() {
    CodecStartup();
    const char *env = getenv("VELMORA_BENCH_BATCH_FILES");
    i32 files = env ? atoi(env) : 200;
    if (files < 1) files = 1;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"velmora-batch-bench";
    std::wstring source = root + L"\\photos";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(source.c_str(), nullptr);
    std::wstring first = source + L"\\photo0000.jpg";
    wchar_t given[MAX_PATH];
    bool made;
    if (GetEnvironmentVariableW(L"VELMORA_BENCH_BATCH_JPEG", given, MAX_PATH)) {
        made = CopyFileW(given, first.c_str(), FALSE) != 0;
    } else {
        u32 *pixels = BenchMakePhoto(kWidth, kHeight);
        made = CodecSaveFile(first.c_str(), pixels, kWidth, kHeight, 72, SaveOptions{IMAGE_FORMAT_JPEG, 90, 0, 0});
        XFree(pixels);
    }
    if (!made) {
        printf("batch: the source photograph could not be written\n");
        return;
    }
    for (i32 i = 1; i < files; i++) {
        wchar_t name[64];
        swprintf(name, 64, L"\\photo%04d.jpg", i);
        CopyFileW(first.c_str(), (source + name).c_str(), FALSE);
    }
    printf("batch conversion, %d JPEG photographs of %d x %d, %d processors\n", files, kWidth, kHeight, CpuCount());
    RunBatch(source, root + L"\\webp", BatchOutputWebp, files, "JPEG to WebP (quality 90)");
    RunBatch(source, root + L"\\png", BatchOutputPng, files, "JPEG to PNG");
    DeleteTree(root);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("batch", BatchBench);
#endif
