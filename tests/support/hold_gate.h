// A worker held once, at the point a test hook names, until the test lets it go: the first
// caller of Hold waits there (30 seconds at most), every later one goes on at once. Held there
// it looks at nothing, as inside a system decoder that cannot be interrupted.
#pragma once
#include <windows.h>

struct HoldGate {
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE left = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    HoldGate() = default;
    HoldGate(const HoldGate &) = delete;
    HoldGate &operator=(const HoldGate &) = delete;
    ~HoldGate() {
        Release();
        for (HANDLE h : {reached, released, left}) CloseHandle(h);
    }

    void Hold() {
        if (Reached()) return;
        SetEvent(reached);
        WaitForSingleObject(released, 30000);
        SetEvent(left);
    }
    // A caller came to the gate, or comes within waitMs.
    bool Reached(DWORD waitMs = 0) const { return WaitForSingleObject(reached, waitMs) == WAIT_OBJECT_0; }
    // The held caller went on.
    bool Left() const { return WaitForSingleObject(left, 0) == WAIT_OBJECT_0; }
    // A caller waits at the gate now.
    bool Holding() const { return Reached() && !Left(); }
    void Release() { SetEvent(released); }
};
