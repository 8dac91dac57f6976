// The blocks in flight: each posted with its message and not yet taken by the receiver. A
// handful at most at any time (a job's result, a path handed over by another program), so a
// short list searched from the end serves.
#include "shell/posted_block.h"

struct PostedRecord {
    UINT msg;
    void *block;
};

// Guards the list; posting happens on worker threads, taking on the UI thread.
static SRWLOCK gPostedLock = SRWLOCK_INIT;
static PostedRecord *gPosted;  // owned
static i32 gPostedCount, gPostedCapacity;

// With the lock held: the index of the record, or -1.
static i32 FindLocked(UINT msg, const void *block) {
    for (i32 i = gPostedCount - 1; i >= 0; i--)
        if (gPosted[i].msg == msg && gPosted[i].block == block) return i;
    return -1;
}

// Removes the record and says whether it was there.
static bool Forget(UINT msg, const void *block) {
    AcquireSRWLockExclusive(&gPostedLock);
    i32 i = FindLocked(msg, block);
    if (i >= 0) gPosted[i] = gPosted[--gPostedCount];
    ReleaseSRWLockExclusive(&gPostedLock);
    return i >= 0;
}

// Posts msg to hwnd with lParam the block, recorded first, so that the receiver, which may run
// at once on another thread, finds it. False when the post failed: the block is not recorded
// and is still the caller's. A null block is posted as 0 and recorded as nothing.
bool PostedBlockPost(HWND hwnd, UINT msg, WPARAM wp, void *block) {
    if (!block) return PostMessageW(hwnd, msg, wp, 0) != 0;
    AcquireSRWLockExclusive(&gPostedLock);
    if (gPostedCount == gPostedCapacity) {
        gPostedCapacity = gPostedCapacity ? gPostedCapacity * 2 : 16;
        gPosted = (PostedRecord *)XRealloc(gPosted, (size_t)gPostedCapacity * sizeof(PostedRecord));
    }
    gPosted[gPostedCount++] = PostedRecord{msg, block};
    ReleaseSRWLockExclusive(&gPostedLock);
    if (PostMessageW(hwnd, msg, wp, (LPARAM)block)) return true;
    Forget(msg, block);
    return false;
}

// Whether lp is a block this program posted with msg and nobody has taken yet; the block stays
// recorded (a receiver that puts the message off until later checks again then).
bool PostedBlockKnown(UINT msg, LPARAM lp) {
    AcquireSRWLockExclusive(&gPostedLock);
    bool known = lp && FindLocked(msg, (const void *)lp) >= 0;
    ReleaseSRWLockExclusive(&gPostedLock);
    return known;
}

// The block lp, which from now on belongs to the caller, when this program posted it with msg;
// null for any other value. A block is taken once: the same value coming again gives null.
void *PostedBlockTake(UINT msg, LPARAM lp) {
    return lp && Forget(msg, (const void *)lp) ? (void *)lp : nullptr;
}
