// Shared by the Browse tab's tests: folders made from the fixtures, the program started with
// the Browse tab shown, and read-outs of the item list.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "files/browse_p.h"
#include "shell/statusbar.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"
#include "tests/support/other_process.h"

namespace browse_test {

inline std::wstring DataPath(const char *sub) { return HostPath((std::string(VELMORA_TEST_DATA) + "/" + sub).c_str()); }

inline std::wstring Join(const std::wstring &folder, const std::wstring &name) { return folder + L"\\" + name; }

inline std::wstring MakeFolder(const std::wstring &path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

inline void CopyData(const char *sub, const std::wstring &to) {
    EXPECT_TRUE(CopyFileW(DataPath(sub).c_str(), to.c_str(), FALSE)) << sub;
}

inline void WriteText(const std::wstring &path, const char *text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(h, text, (DWORD)strlen(text), &written, nullptr);
    CloseHandle(h);
}

// n copies of one fixture named prefix0000.ext and on.
inline void CopyMany(const char *sub, const std::wstring &folder, const wchar_t *prefix, const wchar_t *ext, i32 n) {
    std::wstring source = DataPath(sub);
    for (i32 i = 0; i < n; i++) {
        wchar_t name[64];
        swprintf(name, 64, L"%ls%04d%ls", prefix, i, ext);
        ASSERT_TRUE(CopyFileW(source.c_str(), Join(folder, name).c_str(), FALSE)) << sub;
    }
}

// Starts the program without a document and shows the Browse tab on folder.
inline void StartOn(const std::wstring &folder, const std::wstring &browseIni = L"") {
    GuiStart start;
    start.ini = L"[View]\r\nStartBrowse=0\r\n";
    if (!browseIni.empty()) start.ini += L"[Browse]\r\n" + browseIni;
    GuiStartApp(start);
    TabShowBrowse();
    BrowseResetHistory();  // the tab opened on its own first folder
    ASSERT_TRUE(BrowseNavigate(folder.c_str()));
    GuiPumpPending();
}

inline std::vector<std::wstring> ItemNames() {
    std::vector<std::wstring> names;
    for (i32 i = 0; i < gBrowse.count; i++) names.push_back(PathFileName(gBrowse.items[i].path));
    return names;
}

inline i32 ItemIndex(const wchar_t *name) {
    for (i32 i = 0; i < gBrowse.count; i++)
        if (_wcsicmp(PathFileName(gBrowse.items[i].path), name) == 0) return i;
    return -1;
}

inline i32 ItemState(i32 i) {
    EnterCriticalSection(&gBrowse.lock);
    i32 s = gBrowse.items[i].state;
    LeaveCriticalSection(&gBrowse.lock);
    return s;
}

// Every file of the visible band has its thumbnail (or failed).
inline bool VisibleLoaded() {
    i32 last = MinI(gBrowse.visibleLast, gBrowse.count - 1);
    for (i32 i = MaxI(gBrowse.visibleFirst, 0); i <= last; i++)
        if (!gBrowse.items[i].folder && ItemState(i) < 2) return false;
    return true;
}

// No worker is between a claim and its publication.
inline bool WorkersIdle() { return gBrowse.busyWorkers == 0; }

// Every worker is between a claim and its publication (held there by BrowseHoldResults).
inline bool WorkersBusy() { return gBrowse.busyWorkers == gBrowse.workerCount; }

// Items holding a thumbnail now.
inline i32 LiveThumbs() {
    EnterCriticalSection(&gBrowse.lock);
    i32 n = 0;
    for (i32 i = 0; i < gBrowse.count; i++) n += gBrowse.items[i].thumb != nullptr;
    LeaveCriticalSection(&gBrowse.lock);
    return n;
}

// The colour the grid shows at a client point once it has painted what has arrived (the back
// buffer is what was copied to the screen).
inline u32 GridPixel(i32 x, i32 y) {
    GuiPumpPending();
    InvalidateRect(gBrowse.grid, nullptr, FALSE);
    UpdateWindow(gBrowse.grid);
    COLORREF c = GetPixel(gBrowse.gridBuffer.dc, x, y);
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

}  // namespace browse_test
