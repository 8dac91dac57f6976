// Drives a window that runs its own message loop (a picker, the full-screen view): fn runs
// from a thread timer every 15 ms inside whatever loop is dispatching, until it returns true
// or the script goes out of scope. One script at a time.
#pragma once
#include <windows.h>

#include <functional>

#include "engine/platform.h"

// A thread timer whose procedure the program's loops call: they clear the procedure from the
// message of any timer not set through the platform layer (PlatSetThreadTimer).
inline UINT_PTR SetThreadTimer(UINT ms, TIMERPROC proc) { return PlatSetThreadTimer(0, ms, (const void *)proc); }
inline void KillThreadTimer(UINT_PTR id) { PlatKillThreadTimer(id); }

class TimerScript {
  public:
    explicit TimerScript(std::function<bool()> fn) {
        Fn() = std::move(fn);
        id_ = SetThreadTimer(15, Tick);
    }
    ~TimerScript() {
        KillThreadTimer(id_);
        Fn() = nullptr;
    }
    TimerScript(const TimerScript &) = delete;
    TimerScript &operator=(const TimerScript &) = delete;

  private:
    static std::function<bool()> &Fn() {
        static std::function<bool()> fn;
        return fn;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        // A step may run a modal loop of its own, in which this timer fires again.
        static bool busy = false;
        if (busy || !Fn()) return;
        busy = true;
        std::function<bool()> fn = Fn();
        bool finished = fn();
        busy = false;
        if (finished) {
            KillThreadTimer(id);
            Fn() = nullptr;
        }
    }
    UINT_PTR id_;
};
