// The most memory the test process has held since it started (its peak working set), for tests
// that show a refusal costs next to nothing: compare it before and after the refused step.
#pragma once
#include <windows.h>
#include <psapi.h>

#include "engine/util.h"

inline u64 ProcessPeakBytes() {
    PROCESS_MEMORY_COUNTERS c = {sizeof c};
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PeakWorkingSetSize;
}
