// The ways a document reaches the program from outside its own windows: another copy of the
// program hands over a path (WM_COPYDATA, as a second start with a file on its command line
// does), files are dropped on the main window, and the Upscayl worker posts its result.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/external.h"
#include "shell/app.h"
#include "shell/posted_block.h"
#include "tests/support/test_data.h"

// A copy of a PNG made by an independent tool, at path.
inline void CopyTestPicture(const std::wstring &path) {
    CopyFileW(DataPath("codecs/rgba.png").c_str(), path.c_str(), FALSE);
}

// Sends the path as another program does; the data is valid only during the send. Returns what
// the main window answered.
inline LRESULT HandOverPath(const std::wstring &path) {
    COPYDATASTRUCT cds = {1, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
    return SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&cds);
}

// Another program handing paths over one after another, each as soon as the main window
// answered the one before, from a thread of its own; the main window's thread pumps meanwhile.
class HandOverFromAnotherThread {
  public:
    explicit HandOverFromAnotherThread(std::vector<std::wstring> paths) : paths_(std::move(paths)) {
        target_ = gApp.mainWnd;
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~HandOverFromAnotherThread() {
        // The sender may wait for an answer: answer until it has gone.
        MSG m;
        while (MsgWaitForMultipleObjects(1, &thread_, FALSE, 1000, QS_SENDMESSAGE) != WAIT_OBJECT_0)
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        CloseHandle(thread_);
    }
    HandOverFromAnotherThread(const HandOverFromAnotherThread &) = delete;
    HandOverFromAnotherThread &operator=(const HandOverFromAnotherThread &) = delete;
    bool Done() const { return WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0; }

  private:
    static DWORD WINAPI Run(void *p) {
        auto *self = (HandOverFromAnotherThread *)p;
        for (const std::wstring &path : self->paths_) {
            COPYDATASTRUCT cds = {1, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
            DWORD_PTR result = 0;
            SendMessageTimeoutW(self->target_, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL, 60000, &result);
        }
        return 0;
    }
    std::vector<std::wstring> paths_;
    HWND target_ = nullptr;
    HANDLE thread_ = nullptr;
};

// What Explorer hands over when files are dropped on the window: a block with a 20-byte header
// (offset of the names, drop point, non-client flag, wide flag), then the wide names, each
// ended by a null, the list by a second null. The window's WM_DROPFILES handling frees it.
inline HDROP DropOf(const std::vector<std::wstring> &paths) {
    struct DropHeader {
        DWORD namesOffset;
        POINT point;
        BOOL nonClient;
        BOOL wide;
    };
    std::wstring names;
    for (const std::wstring &p : paths) names += p + L'\0';
    names += L'\0';
    size_t bytes = sizeof(DropHeader) + names.size() * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto *drop = (DropHeader *)GlobalLock(block);
    drop->namesOffset = sizeof(DropHeader);
    drop->wide = TRUE;
    memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    return (HDROP)block;
}

// Posts a successful Upscayl result for an image at path, as the worker thread does.
inline void PostUpscaylResult(const std::wstring &path) {
    UpscaylResult *r = (UpscaylResult *)XCalloc(1, sizeof *r);
    r->ok = 1;
    CopyWide(r->outputPath, 260, path.c_str());
    PostedBlockPost(gApp.mainWnd, MsgUpscaylDone, 0, r);
}
