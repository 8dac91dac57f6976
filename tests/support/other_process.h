// Helpers for a test or benchmark that runs velmora.exe as a process of its own.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>

// A path of the build machine as a Windows program sees it: under Wine the root of the
// build's file system is drive Z.
inline std::wstring HostPath(const char *path) {
    std::wstring w(path, path + strlen(path));
    if (!w.empty() && w[0] == L'/') w = L"Z:" + w;
    for (wchar_t &c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// The first visible top-level window of that process and window class, or null.
inline HWND VisibleTopWindow(DWORD pid, const wchar_t *cls) {
    struct Find {
        DWORD pid;
        const wchar_t *cls;
        HWND found;
    } f = {pid, cls, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            Find *f = (Find *)lp;
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[32] = {};
            GetClassNameW(hwnd, name, 32);
            if (owner == f->pid && wcscmp(name, f->cls) == 0 && IsWindowVisible(hwnd)) {
                f->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&f);
    return f.found;
}
