// A load reserves its estimated bytes before it decodes and gives them back after, so that
// however many workers decode at once, their decoders never hold more than the budget. The
// workers and preview threads wait here; the UI thread never does.
#include "files/thumb_budget.h"

#include "files/image_limits.h"

static SRWLOCK gLock = SRWLOCK_INIT;
static CONDITION_VARIABLE gGiven = CONDITION_VARIABLE_INIT;
static u64 gHeld;      // bytes reserved now
static i32 gWaiters;   // loads waiting for room

// Waits until the bytes fit beside what is held, then reserves them. False at once for more
// than the whole budget, and false when *stop becomes non-zero while waiting (the workers are
// ending): the stop flag is looked at every 100 ms, since whoever sets it does not wake us.
bool ThumbBudgetTake(u64 bytes, const volatile LONG *stop) {
    if (bytes > ImageThumbMaxDecodeBytes) return false;
    AcquireSRWLockExclusive(&gLock);
    bool taken = true;
    while (gHeld + bytes > ImageThumbMaxDecodeBytes) {
        if (stop && *stop) {
            taken = false;
            break;
        }
        gWaiters++;
        SleepConditionVariableSRW(&gGiven, &gLock, 100, 0);
        gWaiters--;
    }
    if (taken) gHeld += bytes;
    ReleaseSRWLockExclusive(&gLock);
    return taken;
}

void ThumbBudgetGive(u64 bytes) {
    AcquireSRWLockExclusive(&gLock);
    gHeld = bytes < gHeld ? gHeld - bytes : 0;
    ReleaseSRWLockExclusive(&gLock);
    WakeAllConditionVariable(&gGiven);
}

u64 ThumbBudgetHeld() {
    AcquireSRWLockShared(&gLock);
    u64 held = gHeld;
    ReleaseSRWLockShared(&gLock);
    return held;
}

i32 ThumbBudgetWaiters() {
    AcquireSRWLockShared(&gLock);
    i32 waiters = gWaiters;
    ReleaseSRWLockShared(&gLock);
    return waiters;
}
