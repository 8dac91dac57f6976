// A visible window made and served by a thread of its own: for the program it stands for
// another program's window (activation that moves to it is a switch to another program).
#pragma once
#include <windows.h>

class OtherThreadWindow {
  public:
    OtherThreadWindow() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 10000);
    }
    ~OtherThreadWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    OtherThreadWindow(const OtherThreadWindow &) = delete;
    OtherThreadWindow &operator=(const OtherThreadWindow &) = delete;
    HWND hwnd() const { return hwnd_; }

  private:
    static DWORD WINAPI Run(void *p) {
        OtherThreadWindow *self = (OtherThreadWindow *)p;
        // Shown without taking the activation: only the test decides when it moves.
        self->hwnd_ = CreateWindowExW(0, L"STATIC", L"other program", WS_POPUP, 0, 0, 60, 60, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        ShowWindow(self->hwnd_, SW_SHOWNOACTIVATE);
        SetEvent(self->ready_);
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        DestroyWindow(self->hwnd_);
        return 0;
    }
    HANDLE thread_ = nullptr, ready_ = nullptr;
    DWORD threadId_ = 0;
    HWND hwnd_ = nullptr;
};
