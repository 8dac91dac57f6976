// Start-up as a user meets it: velmora.exe started as a process of its own and timed from
// outside, from the start of the process to its main window shown, and, with a 6000 x 4000 PNG
// given on the command line, to the document shown in its tab and to the first paint of the
// canvas showing it (found on the screen by a flat block of one colour in the picture). The
// splash's 2000 ms minimum runs beside and is not waited for. Beside these, the same file read
// in-process and composited once: what the first paint needs of the document.
// Windows only (under Wine it needs a display); runs when named: velmora-bench startup.
#ifdef _WIN32
#include "bench.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/composite.h"
#include "engine/document.h"
#include "files/codec/codecs.h"
#include "files/fileops.h"
#include "tests/shell/test_dib.h"
#include "tests/support/other_process.h"

namespace {

const i32 kWidth = 6000, kHeight = 4000;
// The flat block in the middle of the picture, and its colour as the screen shows it.
const i32 kBlockW = 2400, kBlockH = 1600;
const u32 kBlockRgb = 0x2E8B57;
const int kRuns = 5;
const DWORD kTimeoutMs = 60000;

// Smooth ramps with a little noise, like a photograph, around the flat block.
void PictureRows(i32 start, i32 end, void *ctx) {
    u32 *pixels = (u32 *)ctx;
    for (i32 y = start; y < end; y++) {
        u32 h = (u32)y * 2654435761u;
        bool blockRow = y >= (kHeight - kBlockH) / 2 && y < (kHeight + kBlockH) / 2;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            if (blockRow && x >= (kWidth - kBlockW) / 2 && x < (kWidth + kBlockW) / 2) {
                pixels[(size_t)y * kWidth + x] = 0xFF000000u | kBlockRgb;
                continue;
            }
            u32 n = h >> 29;
            u32 r = ((u32)x * 255 / (u32)kWidth + n) & 255;
            u32 g = ((u32)(x + y) * 97 / 1000 + n) & 255;
            u32 b = ((u32)y * 255 / (u32)kHeight + (h >> 30)) & 255;
            pixels[(size_t)y * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

double Now() {
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)frequency.QuadPart;
}

// Whether the canvas shows the picture's block: enough pixels of its colour on the screen,
// outside the splash while that is up.
bool CanvasShowsBlock(HWND canvas, DWORD pid) {
    RECT rc;
    GetClientRect(canvas, &rc);
    i32 w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return false;
    POINT origin = {0, 0};
    ClientToScreen(canvas, &origin);
    RECT splash = {};
    if (HWND s = VisibleTopWindow(pid, L"VelmoraSplash")) GetWindowRect(s, &splash);
    TestDib dib(w, h, 0);
    HDC screen = GetDC(nullptr);
    BitBlt(dib.dc, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    i32 hits = 0;
    for (i32 y = 0; y < h && hits < 64; y++)
        for (i32 x = 0; x < w; x++) {
            POINT at = {origin.x + x, origin.y + y};
            if ((dib.bits[(size_t)y * w + x] & 0xFFFFFF) == kBlockRgb && !PtInRect(&splash, at)) hits++;
        }
    return hits >= 64;
}

struct RunTimes {
    double shown = -1, document = -1, painted = -1;
};

// One start of the program; with a file, waits for its tab and its first paint too.
RunTimes StartOnce(const std::wstring &exe, const std::wstring &folder, const std::wstring &file,
                   const wchar_t *fileName) {
    RunTimes t;
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!file.empty()) commandLine += L" \"" + file + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    double start = Now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi))
        return t;
    HWND main = nullptr;
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < kTimeoutMs) {
        if (!main && (main = VisibleTopWindow(pi.dwProcessId, L"VelmoraMain"))) {
            t.shown = Now() - start;
            if (file.empty()) break;
        }
        if (main && t.document < 0) {
            wchar_t title[256] = {};
            GetWindowTextW(main, title, 256);
            if (wcsstr(title, fileName)) t.document = Now() - start;
        }
        if (main && t.document >= 0) {
            HWND canvas = FindWindowExW(main, nullptr, L"VLCanvas", nullptr);
            // Without a canvas window there is no paint to wait for.
            if (!canvas) break;
            if (IsWindowVisible(canvas) && CanvasShowsBlock(canvas, pi.dwProcessId)) {
                t.painted = Now() - start;
                break;
            }
        }
        Sleep(1);
    }
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return t;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(const char *what, const std::vector<double> &v, double megapixels) {
    char name[112];
    if ((int)v.size() < kRuns) {
        printf("%-48s not reached in %d of %d runs\n", what, kRuns - (int)v.size(), kRuns);
        if (v.empty()) return;
    }
    snprintf(name, sizeof name, "%s", what);
    BenchReport(name, Median(v), megapixels);
}

void BenchStartup() {
    CodecStartup();
    if (!gGdiplusReady) {
        printf("startup: GDI+ did not start\n");
        return;
    }
    std::wstring exe = CopyProgramToTemp(L"velmora-bench-startup-" + std::to_wstring(GetCurrentProcessId()),
                                         HostPath(VELMORA_EXE));
    if (exe.empty()) {
        printf("startup: velmora.exe could not be copied\n");
        return;
    }
    std::wstring folder = exe.substr(0, exe.rfind(L'\\')), ini = folder + L"\\velmora.ini";
    const wchar_t *fileName = L"startup-6000x4000.png";
    std::wstring picture = folder + L"\\" + fileName;
    u32 *pixels = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
    ParallelFor(kHeight, PictureRows, pixels);
    SaveOptions options = {};
    options.format = IMAGE_FORMAT_PNG;
    bool written = CodecSaveFile(picture.c_str(), pixels, kWidth, kHeight, 72, options);
    XFree(pixels);
    if (!written) {
        printf("startup: the PNG could not be written\n");
        return;
    }
    const double mp = (double)kWidth * kHeight / 1e6;

    std::vector<double> shown, withFileShown, document, painted;
    for (int run = 0; run <= kRuns; run++) {  // run 0 warms the caches and is not counted
        WriteWatchedStartSettings(ini);
        RunTimes empty = StartOnce(exe, folder, L"", fileName);
        WriteWatchedStartSettings(ini);
        RunTimes file = StartOnce(exe, folder, picture, fileName);
        if (run == 0) continue;
        if (empty.shown >= 0) shown.push_back(empty.shown);
        if (file.shown >= 0) withFileShown.push_back(file.shown);
        if (file.document >= 0) document.push_back(file.document);
        if (file.painted >= 0) painted.push_back(file.painted);
    }
    Report("startup to main window shown", shown, 0);
    Report("startup with PNG to main window shown", withFileShown, 0);
    Report("startup with PNG to document in its tab", document, mp);
    if (painted.empty() && !document.empty())
        printf("%-48s no canvas window to paint\n", "startup with PNG to first paint");
    else
        Report("startup with PNG to first paint", painted, mp);

    // In-process: what the first paint needs of the document.
    Document *doc = nullptr;
    double read = BenchMedianSeconds(3, [&] {
        DocDestroy(doc);
        doc = FileReadDocument(picture.c_str(), 0.0f);
    });
    BenchReport("startup PNG read in-process", read, mp);
    double composite = BenchMedianSeconds(3, [&] {
        if (!doc) return;
        DocInvalidateAll(doc);
        CompositeUpdate(doc);
    });
    // A single plain layer is its own composite: nothing to count in megapixels per second.
    BenchReport("startup PNG first composite in-process", composite, 0);
    DocDestroy(doc);

    DeleteFileW(picture.c_str());
    DeleteFileW(ini.c_str());
    DeleteFileW(exe.c_str());
    RemoveDirectoryW(folder.c_str());
    CodecShutdown();
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("startup", BenchStartup);
#endif
