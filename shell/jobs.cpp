// The one shape of background work. A job is a record in the registry with its thread, its
// cancel flag and what its starter handed over; the work runs on the thread, the result goes
// to the UI thread as a posted message (the receiver drops what is stale by what the result
// carries), and shut-down cancels every job and waits for all of them together for a bounded
// time. The job's flag is the one cancel of its work, handed to the work as the cancel that
// waits and readers below it poll, never a copy of their own; what a wait sleeps on, the job's
// wake function wakes. A record stays in the registry until its thread has ended, so a job
// that finished is reaped by the next call and one that still runs can always be joined.
#include "shell/jobs.h"

#include "shell/posted_block.h"

struct Job {
    u32 id;
    HANDLE thread;           // owned; closed when the record is reaped
    JobSetup setup;
    volatile LONG cancel;
    ReadCancel cancelView;   // the flag as the work and its readers see it
    // Set under the lock once the work has returned: from then on nobody wakes the context,
    // which its thread is about to free.
    volatile LONG workDone;
    Job *next;
};

// Guards the list, the id counter and every record's workDone; wake functions run under it.
static SRWLOCK gJobsLock = SRWLOCK_INIT;
static Job *gJobs;  // owned records, newest first
static u32 gNextJobId;

static bool JobCancelRequested(const void *job) {
    return InterlockedCompareExchange((volatile LONG *)&((const Job *)job)->cancel, 0, 0) != 0;
}

static DWORD WINAPI JobThread(void *param) {
    Job *job = (Job *)param;
    void *result = job->setup.work(&job->cancelView, job->setup.context);
    AcquireSRWLockExclusive(&gJobsLock);
    job->workDone = 1;
    ReleaseSRWLockExclusive(&gJobsLock);
    if (job->setup.freeContext) job->setup.freeContext(job->setup.context);
    // Posting fails once the window is gone (the program is closing): the result is freed here.
    bool posted = job->setup.notify && job->setup.message &&
                  PostedBlockPost(job->setup.notify, job->setup.message, 0, result);
    if (!posted && result) (job->setup.freeResult ? job->setup.freeResult : XFree)(result);
    return 0;
}

// With the lock held: releases the records whose threads have ended.
static void ReapLocked() {
    for (Job **link = &gJobs; *link;) {
        Job *job = *link;
        if (WaitForSingleObject(job->thread, 0) == WAIT_OBJECT_0) {
            *link = job->next;
            CloseHandle(job->thread);
            XFree(job);
        } else {
            link = &job->next;
        }
    }
}

static Job *FindLocked(u32 id) {
    for (Job *job = gJobs; job; job = job->next)
        if (job->id == id) return job;
    return nullptr;
}

// With the lock held: raises the flag and lets the job's wake function end what it waits on.
static void CancelLocked(Job *job) {
    InterlockedExchange(&job->cancel, 1);
    if (!job->workDone && job->setup.wake) job->setup.wake(job->setup.context);
}

// A handle of the job's thread of the caller's own, valid after the lock is released and the
// record reaped; null when it cannot be had.
static HANDLE DuplicateThreadLocked(const Job *job) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), job->thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0))
        return nullptr;
    return copy;
}

// Starts the work on a thread of its own and returns the job's id (never 0). 0 when no
// thread could be created: nothing ran, and the context still belongs to the caller.
u32 JobStart(const JobSetup &setup) {
    Job *job = (Job *)XCalloc(1, sizeof *job);
    job->setup = setup;
    job->cancelView = ReadCancel{JobCancelRequested, job};
    job->thread = CreateThread(nullptr, 0, JobThread, job, CREATE_SUSPENDED, nullptr);
    if (!job->thread) {
        XFree(job);
        return 0;
    }
    if (setup.priority) SetThreadPriority(job->thread, setup.priority);
    AcquireSRWLockExclusive(&gJobsLock);
    ReapLocked();
    if (++gNextJobId == 0) gNextJobId = 1;
    job->id = gNextJobId;
    job->next = gJobs;
    gJobs = job;
    u32 id = job->id;
    if (setup.idOut) *setup.idOut = id;
    ResumeThread(job->thread);
    ReleaseSRWLockExclusive(&gJobsLock);
    return id;
}

// Asks a job to stop: its flag is set and its wake function called. A job that has ended
// already, or an unknown id, is left alone.
void JobCancel(u32 id) {
    AcquireSRWLockExclusive(&gJobsLock);
    if (Job *job = FindLocked(id)) CancelLocked(job);
    ReleaseSRWLockExclusive(&gJobsLock);
}

// True while the job's thread has not ended.
bool JobIsRunning(u32 id) {
    AcquireSRWLockExclusive(&gJobsLock);
    ReapLocked();
    bool running = FindLocked(id) != nullptr;
    ReleaseSRWLockExclusive(&gJobsLock);
    return running;
}

// Waits at most timeoutMs for one job's thread to end; true when it has (or was never known).
bool JobJoin(u32 id, DWORD timeoutMs) {
    AcquireSRWLockExclusive(&gJobsLock);
    Job *job = FindLocked(id);
    HANDLE thread = job ? DuplicateThreadLocked(job) : nullptr;
    bool unknown = !job;
    ReleaseSRWLockExclusive(&gJobsLock);
    if (unknown) return true;
    if (!thread) return false;
    bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    AcquireSRWLockExclusive(&gJobsLock);
    ReapLocked();
    ReleaseSRWLockExclusive(&gJobsLock);
    return ended;
}

// Jobs whose threads have not ended.
i32 JobRunningCount() {
    AcquireSRWLockExclusive(&gJobsLock);
    ReapLocked();
    i32 n = 0;
    for (Job *job = gJobs; job; job = job->next) n++;
    ReleaseSRWLockExclusive(&gJobsLock);
    return n;
}

// Cancels every job, then waits for their threads, at most timeoutMs for all of them
// together; a job let go by an earlier cancel is not waited for. True when every one has ended.
// False leaves the rest running and recorded (a later call can still join them): the caller
// must keep alive whatever they may still use.
bool JobsShutdown(DWORD timeoutMs) {
    AcquireSRWLockExclusive(&gJobsLock);
    ReapLocked();
    i32 n = 0;
    for (Job *job = gJobs; job; job = job->next) n++;
    HANDLE *threads = (HANDLE *)XCalloc((size_t)MaxI(n, 1), sizeof(HANDLE));
    i32 held = 0;
    for (Job *job = gJobs; job; job = job->next) {
        bool letGo = job->cancel && job->setup.letGoWhenCancelled;
        CancelLocked(job);
        if (letGo) continue;
        if (HANDLE t = DuplicateThreadLocked(job)) threads[held++] = t;
    }
    ReleaseSRWLockExclusive(&gJobsLock);

    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (i32 i = 0; i < held; i++) {
        ULONGLONG now = GetTickCount64();
        WaitForSingleObject(threads[i], now < deadline ? (DWORD)(deadline - now) : 0);
        CloseHandle(threads[i]);
    }
    XFree(threads);

    AcquireSRWLockExclusive(&gJobsLock);
    ReapLocked();
    bool all = gJobs == nullptr;
    ReleaseSRWLockExclusive(&gJobsLock);
    return all;
}
