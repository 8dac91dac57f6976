// A load reserves its estimated bytes before it decodes and gives them back after, so that
// however many workers decode at once, their decoders never hold more than the budget. The
// workers and preview threads wait here; the UI thread never does.
#include "files/codec/thumb_budget.h"

#include "files/walk/image_limits.h"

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
// after it. False at once for more than the whole budget, and false when the cancel is
// requested while waiting (the load's job was cancelled): the wait sleeps until bytes are given
// back or ThumbBudgetWake is called, which the job's wake function does after the cancel.
bool ThumbBudgetTake(u64 bytes, const ReadCancel *cancel) {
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
            if (ReadCancelRequested(cancel)) {
                taken = false;
                break;
            }
            SleepConditionVariableSRW(&gGiven, &gLock, INFINITE, 0);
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

// Lets every waiter look at its cancel again. Taking the lock first means a waiter that found
// its cancel clear a moment ago is asleep by now, and so hears this.
void ThumbBudgetWake() {
    AcquireSRWLockExclusive(&gLock);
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
