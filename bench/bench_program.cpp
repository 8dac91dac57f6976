#ifdef _WIN32
#include "bench_program.h"

#include <cstdio>

#include "engine/document.h"
#include "shell/app.h"
#include "shell/startup.h"

void BenchPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) MainRouteMessage(&m);
}

std::wstring BenchStartWithoutBrowse(const char *group) {
    wchar_t temp[MAX_PATH], dir[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(dir, MAX_PATH, L"%lsvelmora-bench-%lu", temp, GetCurrentProcessId());
    CreateDirectoryW(dir, nullptr);
    std::wstring ini = dir + std::wstring(L"\\velmora.ini");
    if (FILE *f = _wfopen(ini.c_str(), L"wb")) {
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
    DeleteFileW((folder + L"\\velmora.ini").c_str());
    RemoveDirectoryW(folder.c_str());
}
#endif
