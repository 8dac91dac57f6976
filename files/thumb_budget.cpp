// A load reserves its estimated bytes before it decodes and gives them back after, so that
// however many workers decode at once, their decoders never hold more than the budget. The
// workers and preview threads wait here; the UI thread never does.
#include "files/thumb_budget.h"

#include "files/image_limits.h"

// One waiting load, on its own stack; queued from gFirst to gLast in arrival order.
struct ThumbWaiter {
    ThumbWaiter *next;
};

static SRWLOCK gLock = SRWLOCK_INIT;
static CONDITION_VARIABLE gGiven = CONDITION_VARIABLE_INIT;
static u64 gHeld;     // bytes reserved now
static i32 gWaiters;  // loads waiting for room: the length of the queue
static ThumbWaiter *gFirst, *gLast;

static void Dequeue(ThumbWaiter *w) {
    ThumbWaiter **link = &gFirst;
    ThumbWaiter *before = nullptr;
    while (*link != w) {
        before = *link;
        link = &(*link)->next;
    }
    *link = w->next;
    if (gLast == w) gLast = before;
    gWaiters--;
}

// Reserves the bytes once they fit beside what is held and every load that asked earlier has
// been served: a large request waiting for room is not overtaken by smaller ones that arrive
// after it. False at once for more than the whole budget, and false when *stop becomes
// non-zero while waiting (the workers are ending): the stop flag is looked at every 100 ms,
// since whoever sets it does not wake us.
bool ThumbBudgetTake(u64 bytes, const volatile LONG *stop) {
    if (bytes > ImageThumbMaxDecodeBytes) return false;
    AcquireSRWLockExclusive(&gLock);
    bool taken = true;
    if (gFirst || gHeld + bytes > ImageThumbMaxDecodeBytes) {
        ThumbWaiter self = {nullptr};
        if (gLast) gLast->next = &self;
        else gFirst = &self;
        gLast = &self;
        gWaiters++;
        while (gFirst != &self || gHeld + bytes > ImageThumbMaxDecodeBytes) {
            if (stop && *stop) {
                taken = false;
                break;
            }
            SleepConditionVariableSRW(&gGiven, &gLock, 100, 0);
        }
        Dequeue(&self);
    }
    if (taken) gHeld += bytes;
    // The next in line may fit as well, or may have been waiting behind one that left.
    bool wake = gFirst != nullptr;
    ReleaseSRWLockExclusive(&gLock);
    if (wake) WakeAllConditionVariable(&gGiven);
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
