// A second program for the hostile benchmark, asking the program's main window for an answer
// the way the system does when it decides that a window hangs:
//   velmora-answer-probe <window handle> <ready event> <stop event>
// It sends WM_NULL to the window over and over, each send waiting for as long as the window
// takes to answer, sets the ready event once the first answer came back, and when the stop
// event is set exits with the longest wait in milliseconds as its exit code.
#include <windows.h>

#include <cstdint>
#include <cwchar>

int wmain(int argc, wchar_t **argv) {
    if (argc < 4) return -1;
    HWND target = (HWND)(uintptr_t)wcstoull(argv[1], nullptr, 10);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (!ready || !stop || !IsWindow(target)) return -1;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double longest = 0;
    bool answered = false;
    // Between two sends the probe waits up to 2 ms for the stop event: a wait that begins in
    // that pause is measured short by as much at most.
    while (WaitForSingleObject(stop, answered ? 2 : 0) == WAIT_TIMEOUT) {
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        DWORD_PTR result = 0;
        bool ok = SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result) != 0;
        QueryPerformanceCounter(&after);
        if (!ok && !IsWindow(target)) break;
        double ms = (double)(after.QuadPart - before.QuadPart) * 1000.0 / (double)frequency.QuadPart;
        if (!answered) {
            answered = true;
            SetEvent(ready);
        } else if (ms > longest) {
            longest = ms;
        }
    }
    return (int)(longest + 0.5);
}
