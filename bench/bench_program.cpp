/*
 * Runs the real program inside the bench process and drives it. Its start functions return the
 * folder that the matching close or end function later takes. In between, BenchPump and
 * BenchPumpUntil feed queued messages through the program's own router. They also read the
 * program's global state (gApp, gBrowse) directly.
 */
#ifdef _WIN32
#include "bench_program.h"

#include <chrono>
#include <cstdio>

#include "bench.h"
#include "engine/document.h"
#include "files/browse_p.h"
#include "shell/app.h"
#include "shell/startup.h"
#include "tests/support/delete_tree.h"

void BenchPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) MainRouteMessage(&m);
}

bool BenchPumpUntil(const std::function<bool()> &done, double seconds) {
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        BenchPump();
        if (done()) return true;
        if (BenchSince(t0) > seconds) return false;
        // Waking after at most 2 ms means done is checked often even when no message arrives, so
        // the deadline is overshot by about one round.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
}

std::wstring BenchStartInFolder(const wchar_t *name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    MainStartOptions options = {L"\"velmora.exe\"", SW_SHOWNORMAL, folder.c_str()};
    MainStartup(GetModuleHandleW(nullptr), options);
    BenchPump();
    return folder;
}

void BenchClose() {
    // SendMessageW returns only once WM_CLOSE is handled. The loop then runs until GetMessageW
    // returns 0 for WM_QUIT (or -1), and that message's wParam becomes the exit code passed to
    // MainShutdown.
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) MainRouteMessage(&m);
    MainShutdown((i32)m.wParam);
}

void BenchCloseAndDelete(const std::wstring &folder) {
    BenchClose();
    DeleteTree(folder);
}

std::wstring BenchStartWithoutBrowse(const char *group) {
    wchar_t temp[MAX_PATH], dir[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps folders of concurrent runs apart.
    swprintf(dir, MAX_PATH, L"%lsvelmora-bench-%lu", temp, GetCurrentProcessId());
    CreateDirectoryW(dir, nullptr);
    std::wstring ini = dir + std::wstring(L"\\velmora.ini");
    if (FILE *f = _wfopen(ini.c_str(), L"wb")) {
        // Written before start-up, so the program reads StartBrowse=0 when it starts.
        fprintf(f, "[View]\r\nStartBrowse=0\r\n");
        fclose(f);
    }
    wchar_t exe[MAX_PATH];
    swprintf(exe, MAX_PATH, L"\"%ls\\velmora.exe\"", dir);
    MainStartOptions options = {exe, SW_SHOWNORMAL, dir};
    MainStartup(GetModuleHandleW(nullptr), options);
    if (!gApp.mainWnd) {
        printf("%s: the main window did not start\n", group);
        return std::wstring();
    }
    return dir;
}

void BenchEndDiscarding(const std::wstring &folder) {
    for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
    DestroyWindow(gApp.mainWnd);
    BenchPump();
    MainShutdown(0);
    // Only the settings file is deleted. RemoveDirectoryW succeeds only on an empty folder, so
    // anything else left there keeps the folder.
    DeleteFileW((folder + L"\\velmora.ini").c_str());
    RemoveDirectoryW(folder.c_str());
}

bool BenchBrowseRowsDone() {
    // Clamped to the list. An empty grid gives last = -1, so no row is checked and the result is
    // true.
    i32 last = MinI(gBrowse.visibleLast, gBrowse.count - 1);
    for (i32 i = MaxI(gBrowse.visibleFirst, 0); i <= last; i++) {
        EnterCriticalSection(&gBrowse.lock);
        i32 state = gBrowse.items[i].state;
        LeaveCriticalSection(&gBrowse.lock);
        // States below 2 are rows whose thumbnail is not yet loaded or refused. Folder rows are
        // never waited for.
        if (!gBrowse.items[i].folder && state < 2) return false;
    }
    return true;
}
#endif
