// Many files at once as a user meets them: velmora.exe started as a process of its own with
// 1200 small pictures on its command line (the question answered No, then Yes), with 300 files
// that are no pictures, and with those 300 handed over by 64 other programs at once (WM_COPYDATA).
// Watched from outside: when the window first answers, the longest time it leaves another
// program without an answer after that, when the last file's tab is shown (or the last message
// box closed), the message boxes that came and how many were up at once, and the process's
// peak working set. Every message box is answered as it comes: the question as the run says,
// any other with OK, the newest first. VELMORA_BENCH_EXE names another velmora.exe to watch
// (an older build, for a side-by-side figure). Windows only (under Wine it needs a display);
// runs when named: velmora-bench open-many.
#ifdef _WIN32
#include "bench.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/codec/codecs.h"
#include "tests/support/delete_tree.h"
#include "tests/support/other_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const i32 kPictures = 1200, kBroken = 300, kSenders = 64;
const double kTimeoutSeconds = 900;
// A run without a last file to wait for is done once no message box has come for this long.
const double kQuietSeconds = 20;

struct Outcome {
    double answered = -1;  // seconds from the start to the window's first answer
    double done = -1;      // to the last tab shown, or the last message box closed
    double longestWait = 0;  // the longest the window left the probe waiting after its first answer
    i32 boxes = 0, deepest = 0;
    u64 peakBytes = 0;
    bool timedOut = false;
};

// Another thread asking the main window for answers the way the system does when it decides
// that a window hangs, from the window's first answer on.
struct Probe {
    HWND target = nullptr;
    Clock::time_point start;
    std::atomic<bool> stop{false};
    std::atomic<double> answered{-1}, longest{0};
    HANDLE thread = nullptr;

    static DWORD WINAPI Run(void *p) {
        Probe *probe = (Probe *)p;
        while (!probe->stop) {
            auto before = Clock::now();
            DWORD_PTR result = 0;
            bool ok = SendMessageTimeoutW(probe->target, WM_NULL, 0, 0, SMTO_NORMAL, 1000000, &result) != 0;
            if (!ok && !IsWindow(probe->target)) break;
            double waited = BenchSince(before);
            if (probe->answered < 0)
                probe->answered = BenchSince(probe->start);
            else if (waited > probe->longest)
                probe->longest = waited;
            Sleep(1);
        }
        return 0;
    }
    void Begin(HWND hwnd, Clock::time_point t0) {
        target = hwnd;
        start = t0;
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    void End() {
        stop = true;
        if (thread && WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) TerminateThread(thread, 1);
        if (thread) CloseHandle(thread);
        thread = nullptr;
    }
};

std::wstring BoxText(HWND box) {
    std::wstring text;
    EnumChildWindows(
        box,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            wchar_t cls[16] = {}, t[512] = {};
            GetClassNameW(hwnd, cls, 16);
            if (_wcsicmp(cls, L"Static") == 0) {
                GetWindowTextW(hwnd, t, 512);
                *(std::wstring *)lp += t;
            }
            return TRUE;
        },
        (LPARAM)&text);
    return text;
}

void Press(HWND box, int id) {
    if (HWND button = GetDlgItem(box, id)) PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}

struct HandOver {
    HWND target;
    const std::vector<std::wstring> *paths;
    i32 first, step;
};

DWORD WINAPI SendPaths(void *p) {
    HandOver *h = (HandOver *)p;
    for (size_t i = (size_t)h->first; i < h->paths->size(); i += (size_t)h->step) {
        const std::wstring &path = (*h->paths)[i];
        COPYDATASTRUCT cds = {1, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
        DWORD_PTR result = 0;
        SendMessageTimeoutW(h->target, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL, 1000000, &result);
    }
    return 0;
}

// One start of the program. With lastName the run is done once the title shows that file (or,
// answering No, once the question has gone); without, once no box has come for kQuietSeconds
// after the last one closed (and at least one came).
Outcome RunOnce(const std::wstring &exe, const std::wstring &folder, const std::vector<std::wstring> &args,
                const std::vector<std::wstring> &handOver, int answer, const wchar_t *lastName) {
    Outcome o;
    WriteWatchedStartSettings(folder + L"\\velmora.ini");
    std::wstring commandLine = L"\"" + exe + L"\"";
    for (const std::wstring &a : args) commandLine += L" \"" + a + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    Clock::time_point t0 = Clock::now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi)) {
        o.timedOut = true;
        return o;
    }
    Probe probe;
    HWND main = nullptr;
    std::vector<HWND> seen;
    std::vector<HANDLE> senders;
    std::vector<HandOver> work(kSenders);
    double lastClosed = -1;
    size_t upBefore = 0;
    for (;;) {
        double now = BenchSince(t0);
        if (now > kTimeoutSeconds) {
            o.timedOut = true;
            break;
        }
        if (!main && (main = VisibleTopWindow(pi.dwProcessId, L"VelmoraMain"))) {
            probe.Begin(main, t0);
            if (!handOver.empty())
                for (i32 i = 0; i < kSenders; i++) {
                    work[i] = {main, &handOver, i, kSenders};
                    senders.push_back(CreateThread(nullptr, 0, SendPaths, &work[i], 0, nullptr));
                }
        }
        std::vector<HWND> up = VisibleTopWindows(pi.dwProcessId, L"#32770");
        o.deepest = std::max(o.deepest, (i32)up.size());
        for (HWND box : up)
            if (std::find(seen.begin(), seen.end(), box) == seen.end()) {
                seen.push_back(box);
                o.boxes++;
            }
        if (up.size() < upBefore) lastClosed = now;
        upBefore = up.size();
        if (!up.empty()) {
            // The newest box: the last one seen that is still up.
            HWND newest = nullptr;
            for (HWND s : seen)
                if (std::find(up.begin(), up.end(), s) != up.end()) newest = s;
            bool question = BoxText(newest).find(L"Open ") == 0;
            Press(newest, question ? answer : IDOK);
        }
        if (main && lastName) {
            wchar_t title[256] = {};
            GetWindowTextW(main, title, 256);
            if (wcsstr(title, lastName)) {
                o.done = now;
                break;
            }
            if (answer == IDNO && o.boxes > 0 && up.empty() && probe.answered >= 0) {
                o.done = now;
                break;
            }
        }
        // Opening 300 files that are no pictures takes a while between two boxes.
        if (main && !lastName && o.boxes > 0 && up.empty() && lastClosed >= 0 && now - lastClosed > kQuietSeconds) {
            o.done = lastClosed;
            break;
        }
        Sleep(5);
    }
    // The probe ends before the program is closed: closing is not part of the run.
    probe.End();
    o.answered = probe.answered;
    o.longestWait = probe.longest;
    PROCESS_MEMORY_COUNTERS c = {sizeof c};
    if (GetProcessMemoryInfo(pi.hProcess, &c, sizeof c)) o.peakBytes = c.PeakWorkingSetSize;
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    for (HANDLE s : senders) {
        if (WaitForSingleObject(s, 10000) != WAIT_OBJECT_0) TerminateThread(s, 1);
        CloseHandle(s);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return o;
}

void Print(const char *what, const Outcome &o) {
    printf("%-44s answers after %7.2f s, done after %7.2f s%s, longest unanswered %7.2f s, %d boxes (%d at once), "
           "peak %.0f MB\n",
           what, o.answered, o.done, o.timedOut ? " (timed out)" : "", o.longestWait, o.boxes, o.deepest,
           (double)o.peakBytes / 1048576.0);
    fflush(stdout);
}

void BenchOpenMany() {
    CodecStartup();
    if (!gGdiplusReady) {
        printf("open-many: GDI+ did not start\n");
        return;
    }
    const char *other = getenv("VELMORA_BENCH_EXE");
    std::wstring exe = CopyProgramToTemp(L"velmora-bench-open-many-" + std::to_wstring(GetCurrentProcessId()),
                                         HostPath(other && *other ? other : VELMORA_EXE));
    if (exe.empty()) {
        printf("open-many: velmora.exe could not be copied\n");
        return;
    }
    std::wstring folder = exe.substr(0, exe.rfind(L'\\'));
    std::wstring first = folder + L"\\p0000.png";
    u32 *pixels = BenchMakePhoto(320, 240);
    SaveOptions options = {};
    options.format = IMAGE_FORMAT_PNG;
    bool written = CodecSaveFile(first.c_str(), pixels, 320, 240, 72, options);
    XFree(pixels);
    if (!written) {
        printf("open-many: the PNG could not be written\n");
        return;
    }
    // The command line names the files relative to the program's folder, its working folder:
    // 1200 full paths would not fit in the 32767 characters a command line may have.
    std::vector<std::wstring> pictures, broken, brokenPaths;
    for (i32 i = 0; i < kPictures; i++) {
        wchar_t name[32];
        swprintf(name, 32, L"p%04d.png", i);
        pictures.push_back(name);
        if (i) CopyFileW(first.c_str(), (folder + L"\\" + name).c_str(), FALSE);
    }
    for (i32 i = 0; i < kBroken; i++) {
        wchar_t name[32];
        swprintf(name, 32, L"b%04d.png", i);
        broken.push_back(name);
        brokenPaths.push_back(folder + L"\\" + name);
        HANDLE h = CreateFileW(brokenPaths.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n;
        WriteFile(h, "not a picture", 13, &n, nullptr);
        CloseHandle(h);
    }
    printf("open-many: %ls\n", other && *other ? L"the program named by VELMORA_BENCH_EXE" : L"this build's program");
    wchar_t last[32];
    swprintf(last, 32, L"p%04d.png", kPictures - 1);
    Print("1200 pictures on the command line, No", RunOnce(exe, folder, pictures, {}, IDNO, last));
    Print("1200 pictures on the command line, Yes", RunOnce(exe, folder, pictures, {}, IDYES, last));
    Print("300 broken files on the command line, Yes", RunOnce(exe, folder, broken, {}, IDYES, nullptr));
    Print("300 broken files handed over by 64 senders", RunOnce(exe, folder, {}, brokenPaths, IDYES, nullptr));
    DeleteTree(folder);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("open-many", BenchOpenMany);
#endif
