// One file opened into a running program, as a user meets it: velmora.exe started as a process
// of its own with one small picture open, then asked, again and again, to open a 64 x 64 PNG and
// a 12-megapixel JPEG, timed from outside from the request to the tab shown: the title names the
// file, no window of the program has anything left to paint, and the window answers. Two ways
// of asking: the Open Recent command (the path straight to the reader) and a path handed over
// by another program (WM_COPYDATA, as a second start with a file does). Each document is closed
// before the next request, which shows the first picture again; closing is not timed. Paths
// handed over moments apart are one burst to the program, its first file opened at once and
// the rest gathered until none has come for a quarter of a second: each path here is handed
// over on its own, as a user's separate double-clicks are, that long after the one before.
// VELMORA_BENCH_EXE names another velmora.exe (an older build): both are then started in turn,
// for a side-by-side figure on a shared machine.
// Windows only (under Wine it needs a display); runs when named: velmora-bench open-one.
#ifdef _WIN32
#include "bench.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/codec/codecs.h"
#include "tests/support/delete_tree.h"
#include "tests/support/other_process.h"

namespace {

const int kStarts = 4;  // starts of each program, alternating
// Opens of each file by each way, per start: the small file's time is short and varies more on a
// shared machine.
const int kOpensPerStart[2] = {12, 3};
const DWORD kTimeoutMs = 60000;
// More than the time for which the program gathers paths handed over after one another.
const DWORD kHandOversApartMs = 400;
enum : UINT { CmdClose = 1005, CmdFirstRecent = 1050 };

BOOL CALLBACK AnyUpdateChild(HWND hwnd, LPARAM lp) {
    if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, nullptr, FALSE)) {
        *(bool *)lp = true;
        return FALSE;
    }
    return TRUE;
}

// Whether the main window or any window inside it waits to be painted.
bool PaintWaits(HWND main) {
    bool waits = GetUpdateRect(main, nullptr, FALSE) != 0;
    if (!waits) EnumChildWindows(main, AnyUpdateChild, (LPARAM)&waits);
    return waits;
}

bool TitleHas(HWND main, const wchar_t *name) {
    wchar_t title[256] = {};
    GetWindowTextW(main, title, 256);
    return wcsstr(title, name) != nullptr;
}

// Waits until the title names the file, nothing waits to be painted and the window answers; the
// seconds from t0 to then, or -1 after the time-out.
double WaitShown(HWND main, const wchar_t *name, std::chrono::steady_clock::time_point t0) {
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < kTimeoutMs) {
        if (TitleHas(main, name) && !PaintWaits(main)) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, kTimeoutMs, &result);
            if (!PaintWaits(main)) return BenchSince(t0);
        }
        Sleep(1);
    }
    return -1;
}

struct Samples {
    std::vector<double> recent[2], handed[2];  // [0] the PNG, [1] the JPEG
};

// Closes the active document; the anchor's tab is shown again.
void Close(HWND main, const wchar_t *anchorName) {
    PostMessageW(main, WM_COMMAND, CmdClose, 0);
    WaitShown(main, anchorName, std::chrono::steady_clock::now());
}

// The recent list as the program keeps it, most recent first: an opened path moves to the front.
struct RecentList {
    std::vector<std::wstring> paths;
    int IndexOf(const std::wstring &path) const {
        for (size_t i = 0; i < paths.size(); i++)
            if (_wcsicmp(paths[i].c_str(), path.c_str()) == 0) return (int)i;
        return -1;
    }
    void Opened(const std::wstring &path) {
        int i = IndexOf(path);
        if (i >= 0) paths.erase(paths.begin() + i);
        paths.insert(paths.begin(), path);
    }
};

// One start of the program at exe with the anchor picture open from its command line, so that
// each request opens a tab beside a document, as when many files open one after another: each
// file opened through Open Recent and handed over, kOpensPerStart times each.
void RunOnce(const std::wstring &exe, const std::wstring &folder, const std::wstring &anchor,
             const wchar_t *anchorName, const std::wstring files[2], const wchar_t *const names[2], Samples *s) {
    RecentList recent;
    recent.paths = {files[0], files[1]};
    std::wstring ini = L"\xFEFF[View]\r\nStartBrowse=0\r\n[Window]\r\nX=0\r\nY=0\r\nW=1100\r\nH=760\r\n"
                       L"[Recent]\r\nr0=" + files[0] + L"\r\nr1=" + files[1] + L"\r\n";
    HANDLE h = CreateFileW((folder + L"\\velmora.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    WriteFile(h, ini.data(), (DWORD)(ini.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
    std::wstring commandLine = L"\"" + exe + L"\" \"" + anchor + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi))
        return;
    recent.Opened(anchor);
    HWND main = nullptr;
    DWORD begin = GetTickCount();
    while (!main && GetTickCount() - begin < kTimeoutMs) {
        main = VisibleTopWindow(pi.dwProcessId, L"VelmoraMain");
        Sleep(5);
    }
    // The splash and the first paints are over before the first request.
    if (main && WaitShown(main, anchorName, std::chrono::steady_clock::now()) >= 0) Sleep(2500);
    DWORD lastHandOver = GetTickCount() - kHandOversApartMs;
    for (int k = 0; main && k < kOpensPerStart[0]; k++) {
        for (int f = 0; f < 2; f++) {
            if (k >= kOpensPerStart[f]) continue;
            int index = recent.IndexOf(files[f]);
            auto t0 = std::chrono::steady_clock::now();
            PostMessageW(main, WM_COMMAND, CmdFirstRecent + (UINT)index, 0);
            double shown = WaitShown(main, names[f], t0);
            recent.Opened(files[f]);
            if (shown >= 0) s->recent[f].push_back(shown);
            Close(main, anchorName);
        }
        for (int f = 0; f < 2; f++) {
            if (k >= kOpensPerStart[f]) continue;
            COPYDATASTRUCT cds = {1, (DWORD)((files[f].size() + 1) * sizeof(wchar_t)), (void *)files[f].c_str()};
            DWORD_PTR result = 0;
            DWORD since = GetTickCount() - lastHandOver;
            if (since < kHandOversApartMs) Sleep(kHandOversApartMs - since);
            auto t0 = std::chrono::steady_clock::now();
            SendMessageTimeoutW(main, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL, kTimeoutMs, &result);
            double shown = WaitShown(main, names[f], t0);
            lastHandOver = GetTickCount();
            recent.Opened(files[f]);
            if (shown >= 0) s->handed[f].push_back(shown);
            Close(main, anchorName);
        }
    }
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

void Report(const char *program, const char *what, std::vector<double> v, double megapixels, int perStart) {
    char name[112];
    int expected = kStarts * perStart;
    if ((int)v.size() < expected) printf("%s %s: %d of %d not shown\n", program, what, expected - (int)v.size(), expected);
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    snprintf(name, sizeof name, "%s %s", program, what);
    BenchReport(name, v[v.size() / 2], megapixels);
    printf("%-48s    quartiles %.1f .. %.1f ms\n", "", v[v.size() / 4] * 1e3, v[v.size() * 3 / 4] * 1e3);
}

bool WritePicture(const std::wstring &path, i32 width, i32 height, ImageFormat format) {
    u32 *pixels = BenchMakePhoto(width, height);
    SaveOptions options = {};
    options.format = format;
    options.quality = 90;
    bool ok = CodecSaveFile(path.c_str(), pixels, width, height, 72, options);
    XFree(pixels);
    return ok;
}

void BenchOpenOne() {
    CodecStartup();
    if (!gGdiplusReady) {
        printf("open-one: GDI+ did not start\n");
        return;
    }
    const char *other = getenv("VELMORA_BENCH_EXE");
    struct Program {
        const char *label;
        std::wstring exe, folder;
        Samples samples;
    } programs[2];
    int programCount = other && *other ? 2 : 1;
    std::wstring tag = std::to_wstring(GetCurrentProcessId());
    programs[0].label = "this";
    programs[0].exe = CopyProgramToTemp(L"velmora-bench-open-one-" + tag, HostPath(VELMORA_EXE));
    if (programCount == 2) {
        programs[1].label = "other";
        programs[1].exe = CopyProgramToTemp(L"velmora-bench-open-one-other-" + tag, HostPath(other));
    }
    for (int p = 0; p < programCount; p++) {
        if (programs[p].exe.empty()) {
            printf("open-one: velmora.exe could not be copied\n");
            return;
        }
        programs[p].folder = programs[p].exe.substr(0, programs[p].exe.rfind(L'\\'));
    }
    // The pictures live beside the first program; both programs open the same files.
    const wchar_t *const names[2] = {L"open-one-64x64.png", L"open-one-4000x3000.jpg"};
    const wchar_t *anchorName = L"open-one-anchor.png";
    std::wstring files[2] = {programs[0].folder + L"\\" + names[0], programs[0].folder + L"\\" + names[1]};
    std::wstring anchor = programs[0].folder + L"\\" + anchorName;
    if (!WritePicture(files[0], 64, 64, IMAGE_FORMAT_PNG) || !WritePicture(files[1], 4000, 3000, IMAGE_FORMAT_JPEG) ||
        !WritePicture(anchor, 64, 64, IMAGE_FORMAT_PNG)) {
        printf("open-one: the pictures could not be written\n");
        return;
    }
    if (programCount == 2) printf("open-one: \"other\" is %s\n", other);
    for (int start = 0; start < kStarts; start++)
        for (int p = 0; p < programCount; p++)
            RunOnce(programs[p].exe, programs[p].folder, anchor, anchorName, files, names, &programs[p].samples);
    for (int p = 0; p < programCount; p++) {
        const Samples &s = programs[p].samples;
        Report(programs[p].label, "Open Recent 64x64 PNG to shown tab", s.recent[0], 0, kOpensPerStart[0]);
        Report(programs[p].label, "Open Recent 12 MP JPEG to shown tab", s.recent[1], 12.0, kOpensPerStart[1]);
        Report(programs[p].label, "handed-over 64x64 PNG to shown tab", s.handed[0], 0, kOpensPerStart[0]);
        Report(programs[p].label, "handed-over 12 MP JPEG to shown tab", s.handed[1], 12.0, kOpensPerStart[1]);
    }
    for (int p = programCount - 1; p >= 0; p--) DeleteTree(programs[p].folder);
    CodecShutdown();
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("open-one", BenchOpenOne);
#endif
