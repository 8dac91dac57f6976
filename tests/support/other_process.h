// Helpers for a test or benchmark that runs velmora.exe as a process of its own.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// A path of the build machine as a Windows program sees it: under Wine the root of the
// build's file system is drive Z.
inline std::wstring HostPath(const char *path) {
    std::wstring w(path, path + strlen(path));
    if (!w.empty() && w[0] == L'/') w = L"Z:" + w;
    for (wchar_t &c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// The visible top-level windows of that process and window class, in the system's order (the
// topmost first).
inline std::vector<HWND> VisibleTopWindows(DWORD pid, const wchar_t *cls) {
    struct Find {
        DWORD pid;
        const wchar_t *cls;
        std::vector<HWND> found;
    } f = {pid, cls, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            Find *f = (Find *)lp;
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[32] = {};
            GetClassNameW(hwnd, name, 32);
            if (owner == f->pid && wcscmp(name, f->cls) == 0 && IsWindowVisible(hwnd)) f->found.push_back(hwnd);
            return TRUE;
        },
        (LPARAM)&f);
    return f.found;
}

// The first visible top-level window of that process and window class, or null.
inline HWND VisibleTopWindow(DWORD pid, const wchar_t *cls) {
    std::vector<HWND> found = VisibleTopWindows(pid, cls);
    return found.empty() ? nullptr : found[0];
}

// A copy of the program at `from` in a new folder `name` of the temp folder, which becomes its
// own (its settings file lands beside it); the copy's path, empty when it could not be made.
inline std::wstring CopyProgramToTemp(const std::wstring &name, const std::wstring &from) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring exe = folder + L"\\velmora.exe";
    return CopyFileW(from.c_str(), exe.c_str(), FALSE) ? exe : std::wstring();
}

// Settings for a start whose window a benchmark watches: a fixed placement, and no Browse tab on
// an empty start. The file is dated an hour back, as a user's is at a start: last written when
// the program closed, not the moment before.
inline void WriteWatchedStartSettings(const std::wstring &path) {
    std::wstring text = L"\xFEFF[View]\r\nStartBrowse=0\r\n[Window]\r\nX=0\r\nY=0\r\nW=1100\r\nH=760\r\n";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(h, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &written, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long t = ((unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime) - 3600ull * 10000000;
    FILETIME back = {(DWORD)t, (DWORD)(t >> 32)};
    SetFileTime(h, nullptr, nullptr, &back);
    CloseHandle(h);
}
