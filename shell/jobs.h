// Background jobs: work on a thread of its own with a cancel flag, its result posted to a
// window of the UI thread, and one registry of every job that shut-down cancels and joins with
// a bounded total wait.
#pragma once
#include <windows.h>

#include "engine/util.h"
#include "files/codec/read_cancel.h"

// The work of a job, on the job's thread. cancel is the job's one cancel: the work looks at it
// between its steps (ReadCancelRequested) and hands it to the readers and waits it calls. It
// returns its result (null for none), which then belongs to whoever receives the message.
typedef void *(*JobWorkFn)(const ReadCancel *cancel, void *context);
// Called on the cancelling thread right after the flag is set, while the work still runs: it
// ends or wakes what the work waits on (a child process, an event), or cuts the work off what
// it reports to. It must not wait for the work, beyond a lock the work holds for a moment.
typedef void (*JobWakeFn)(void *context);
typedef void (*JobFreeFn)(void *block);

struct JobSetup {
    JobWorkFn work;
    void *context;           // owned by the job from a successful start on; freed by freeContext
    JobWakeFn wake;          // optional
    JobFreeFn freeContext;   // optional; runs on the job's thread once the work has returned
    JobFreeFn freeResult;    // frees a result that could not be posted; null means XFree
    // Gets message with wParam 0 and lParam the result, posted as a block (PostedBlockPost) that
    // the receiver takes with PostedBlockTake; a result that can go stale carries what its
    // receiver needs to tell (a request number, a folder generation).
    HWND notify;
    UINT message;            // null notify or message 0: the result is freed, nothing posted
    i32 priority;            // a THREAD_PRIORITY_ value
    // Once cancelled, the work reports to nobody and touches nothing shut-down frees but the
    // codecs, which stay up while it runs (its wake cut it off). Cancelled before shut-down (a
    // Stop let it go), it is not waited for there: the process may end around it.
    bool letGoWhenCancelled;
    // Optional: receives the job's id before its work begins, so that a cancel asked for by the
    // work itself, or by another thread while JobStart has not yet returned, finds the job.
    u32 *idOut;
};

enum : DWORD {
    // Shut-down waits this long in total for the jobs it cancels, then lets the process end
    // around those still running.
    JobShutdownWaitMs = 4000,
};

u32 JobStart(const JobSetup &setup);
void JobCancel(u32 id);
bool JobIsRunning(u32 id);
bool JobJoin(u32 id, DWORD timeoutMs);
i32 JobRunningCount();
bool JobsShutdown(DWORD timeoutMs);
