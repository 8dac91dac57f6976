// Windows forms of the engine's platform services.
#include "platform_p.h"

#include <windows.h>
#include <errno.h>
#include <malloc.h>
#include <shlobj.h>

i32 PlatProcessorCount() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return (i32)si.dwNumberOfProcessors;
}

// One record per started thread: the trampoline's arguments and the thread's handle. It is
// allocated before the thread exists, so a thread that runs is always one that is joined (a
// band must never run both on a thread and again on the caller), and it is freed at the join.
struct ThreadStart {
    unsigned (*fn)(void *);
    void *ctx;
    HANDLE handle;
};

static DWORD WINAPI ThreadEntry(LPVOID p) {
    ThreadStart *ts = (ThreadStart *)p;
    return ts->fn(ts->ctx);
}

void *PlatThreadStart(unsigned (*fn)(void *), void *ctx) {
    ThreadStart *ts = (ThreadStart *)malloc(sizeof(ThreadStart));
    if (!ts) return nullptr;
    ts->fn = fn;
    ts->ctx = ctx;
    ts->handle = CreateThread(nullptr, 0, ThreadEntry, ts, 0, nullptr);
    if (!ts->handle) {
        free(ts);
        return nullptr;
    }
    return ts;
}

void PlatThreadJoinAll(void **threads, i32 count) {
    HANDLE handles[16] = {};
    for (i32 i = 0; i < count; i++) handles[i] = ((ThreadStart *)threads[i])->handle;
    WaitForMultipleObjects((DWORD)count, handles, TRUE, INFINITE);
    for (i32 i = 0; i < count; i++) {
        ThreadStart *ts = (ThreadStart *)threads[i];
        CloseHandle(ts->handle);
        free(ts);
    }
}

size_t PlatBlockSize(void *block) { return _msize(block); }

void *PlatLargeAlloc(size_t size, bool, bool zeroed) { return zeroed ? calloc(size, 1) : malloc(size); }

void PlatShowOutOfMemoryBox() { MessageBoxW(nullptr, L"Out of memory.", L"Velmora", MB_OK | MB_ICONERROR); }

void PlatExitProcess(u32 code) { ExitProcess(code); }

int PlatPathKind(const wchar_t *path) {
    DWORD a = GetFileAttributesW(path);
    if (a == INVALID_FILE_ATTRIBUTES) return 0;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

u32 PlatProcessId() { return GetCurrentProcessId(); }

u64 PlatAvailableMemory() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullAvailPageFile < status.ullAvailVirtual ? status.ullAvailPageFile : status.ullAvailVirtual;
}

u64 PlatThreadId() { return GetCurrentThreadId(); }

// A C library call that failed without a system call failing leaves the system's error at 0;
// its errno tells then.
PlatFileFault PlatLastFault() {
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return PlatFaultHeld;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_READ_ONLY:
        return PlatFaultReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return PlatFaultDiskFull;
    case ERROR_SUCCESS:
        break;
    default:
        return PlatFaultOther;
    }
    switch (errno) {
    case ENOSPC:
        return PlatFaultDiskFull;
    case EACCES:
    case EROFS:
        return PlatFaultReadOnly;
    default:
        return PlatFaultOther;
    }
}

void PlatSleep(u32 ms) { Sleep(ms); }

bool PlatCreateTempTestFile(const wchar_t *path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool PlatAppDataFolder(wchar_t *out, size_t capacity) {
    wchar_t buf[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buf))) return false;
    return PathCopy(out, capacity, buf);
}

void PlatCreateFolder(const wchar_t *path) { CreateDirectoryW(path, nullptr); }

bool PlatCopyFileNoOverwrite(const wchar_t *from, const wchar_t *to) {
    return CopyFileW(from, to, TRUE) != 0;
}

static i64 FileTimeTicks(const FILETIME &t) { return (i64)((u64)t.dwHighDateTime << 32 | t.dwLowDateTime); }

// Times in 100 ns ticks of the system's clock, which the file systems also use for their times.
void PlatGetFileStamp(const wchar_t *path, PlatFileStamp *stamp) {
    *stamp = PlatFileStamp();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    stamp->taken = FileTimeTicks(now);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return;
    stamp->exists = true;
    stamp->size = (u64)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    stamp->modified = FileTimeTicks(data.ftLastWriteTime);
}

// NTFS and ReFS take a write's time from the system clock, which moves in steps of about 16 ms;
// FAT keeps write times in steps of two seconds, the coarsest of the file systems Windows
// writes, and a share's times come from its own clock.
bool PlatCoarseFileTimes(const wchar_t *path) {
    wchar_t root[MAX_PATH], fs[32];
    if (!GetVolumePathNameW(path, root, MAX_PATH) || GetDriveTypeW(root) == DRIVE_REMOTE ||
        !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fs, 32))
        return true;
    return _wcsicmp(fs, L"NTFS") != 0 && _wcsicmp(fs, L"ReFS") != 0;
}

static const i64 kFineSettleTicks = 100 * 10000, kCoarseSettleTicks = 2100 * 10000;

bool PlatStampSettled(const PlatFileStamp &stamp, i64 until, bool coarseTimes) {
    const i64 step = coarseTimes ? kCoarseSettleTicks : kFineSettleTicks;
    return !stamp.exists || stamp.taken - stamp.modified > step || stamp.modified - until > step;
}

// The functions waiting for their thread's loop to go idle, each with its timer. Thread timers
// belong to the thread that set them, and so does this list: the UI thread's.
struct IdleCall {
    UINT_PTR timer;
    void (*fn)();
};
static IdleCall gIdleCalls[8];

// The thread timers set with a procedure, each with its thread. The message of a live timer
// names it by its thread and id; the value its lParam holds is the system's (Wine's is a handle
// of its own, not the procedure), so the procedure is looked up by the id.
struct ThreadTimer {
    DWORD thread;
    UINT_PTR id;
    const void *proc;
};
static SRWLOCK gThreadTimerLock = SRWLOCK_INIT;
static ThreadTimer gThreadTimers[64];

// With the lock held: the calling thread's entry for id, or null.
static ThreadTimer *FindThreadTimer(UINT_PTR id) {
    DWORD thread = GetCurrentThreadId();
    for (ThreadTimer &t : gThreadTimers)
        if (t.proc && t.thread == thread && t.id == id) return &t;
    return nullptr;
}

uintptr_t PlatSetThreadTimer(uintptr_t id, u32 ms, const void *proc) {
    AcquireSRWLockExclusive(&gThreadTimerLock);
    ThreadTimer *old = id ? FindThreadTimer(id) : nullptr, *slot = old;
    for (ThreadTimer &t : gThreadTimers)
        if (!slot && !t.proc) slot = &t;
    UINT_PTR set = slot ? SetTimer(nullptr, id, ms, (TIMERPROC)proc) : 0;
    // Setting a timer again may give it another id, or fail: the old one is ended then.
    if (id && set != id) {
        KillTimer(nullptr, id);
        if (old) *old = ThreadTimer{};
    }
    if (set) *slot = ThreadTimer{GetCurrentThreadId(), set, proc};
    ReleaseSRWLockExclusive(&gThreadTimerLock);
    return set;
}

void PlatKillThreadTimer(uintptr_t id) {
    AcquireSRWLockExclusive(&gThreadTimerLock);
    KillTimer(nullptr, id);
    if (ThreadTimer *t = FindThreadTimer(id)) *t = ThreadTimer{};
    ReleaseSRWLockExclusive(&gThreadTimerLock);
}

const void *PlatThreadTimerProc(uintptr_t id) {
    AcquireSRWLockShared(&gThreadTimerLock);
    const ThreadTimer *t = FindThreadTimer(id);
    const void *proc = t ? t->proc : nullptr;
    ReleaseSRWLockShared(&gThreadTimerLock);
    return proc;
}

// WM_TIMER is posted only while no other message waits, and a thread timer is dispatched by
// every message loop, modal ones included.
static void CALLBACK IdleTimerProc(HWND, UINT, UINT_PTR timer, DWORD) {
    PlatKillThreadTimer(timer);
    for (IdleCall &c : gIdleCalls)
        if (c.timer == timer) {
            void (*fn)() = c.fn;
            c = IdleCall();
            fn();
            return;
        }
}

void PlatCallWhenIdle(void (*fn)()) {
    IdleCall *slot = nullptr;
    for (IdleCall &c : gIdleCalls) {
        if (c.fn == fn) return;
        if (!c.fn && !slot) slot = &c;
    }
    if (!slot) return;
    UINT_PTR timer = PlatSetThreadTimer(0, USER_TIMER_MINIMUM, (const void *)IdleTimerProc);
    if (timer) *slot = {timer, fn};
}

u8 *PlatReadFile(const wchar_t *path, size_t maxBytes, size_t *size, PlatFileFault *fault) {
    *size = 0;
    if (fault) *fault = PlatFaultNone;
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (fault) *fault = PlatLastFault();
        return nullptr;
    }
    LARGE_INTEGER length;
    u8 *bytes = nullptr;
    if (GetFileSizeEx(h, &length) && length.QuadPart >= 0 && (u64)length.QuadPart <= maxBytes)
        bytes = (u8 *)malloc((size_t)length.QuadPart + 1);
    size_t got = 0;
    while (bytes && got < (size_t)length.QuadPart) {
        size_t left = (size_t)length.QuadPart - got;
        DWORD chunk = (DWORD)(left < (1u << 30) ? left : (1u << 30)), read = 0;
        if (!ReadFile(h, bytes + got, chunk, &read, nullptr) || read == 0) {
            if (fault) *fault = PlatLastFault();
            free(bytes);
            bytes = nullptr;
        }
        got += read;
    }
    if (!bytes && fault && !*fault) *fault = PlatFaultOther;  // too large, or no memory for it
    CloseHandle(h);
    *size = bytes ? got : 0;
    return bytes;
}

size_t PlatTextToWide(const char *text, size_t bytes, bool utf8, wchar_t *out, size_t capacity) {
    size_t done = 0;
    // The conversion takes an int of bytes: long text goes in pieces that end after a line end,
    // which no character of either code page continues.
    while (bytes) {
        size_t n = bytes < (1u << 30) ? bytes : (1u << 30);
        if (n < bytes)
            while (n > 1 && text[n - 1] != '\n') n--;
        int made = MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, 0, text, (int)n, out ? out + done : nullptr,
                                       out ? (int)(capacity - done) : 0);
        if (made <= 0) break;
        done += (size_t)made;
        text += n;
        bytes -= n;
    }
    return done;
}

size_t PlatWideToText(const wchar_t *text, size_t count, bool utf8, char *out, size_t capacity) {
    if (!count) return 0;
    int made = WideCharToMultiByte(utf8 ? CP_UTF8 : CP_ACP, 0, text, (int)count, out, (int)capacity, nullptr, nullptr);
    return made > 0 ? (size_t)made : 0;
}

// ---- Replacing files whole ----

bool PlatCreateNewFile(const wchar_t *path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

void PlatDeleteFile(const wchar_t *path) { DeleteFileW(path); }

bool PlatReadOnlyFile(const wchar_t *path) {
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

FILE *PlatOpenFileForWrite(const wchar_t *path) { return _wfopen(path, L"wb"); }

bool PlatFlushFile(const wchar_t *path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}

// The replace call must be able to delete the old file. While another program holds it open
// without allowing that, the call fails, and Wine's leaves a stray temporary file behind each
// time; so the target is probed first.
static bool CanDelete(const wchar_t *path) {
    HANDLE h = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// An existing target is replaced with the platform's replace call, which keeps the target's
// attributes, security and creation time. Only where that call is not available (some network
// and FAT volumes) the file is renamed over the target. Another program holding the old file
// open fails the replace with a sharing error, which a later try may not meet.
bool PlatMoveOver(const wchar_t *from, const wchar_t *to, bool *busy) {
    *busy = false;
    DWORD error;
    if (GetFileAttributesW(to) == INVALID_FILE_ATTRIBUTES) {
        if (MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH)) return true;
        error = GetLastError();
    } else if (!CanDelete(to)) {
        error = GetLastError();
    } else {
        if (ReplaceFileW(to, from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return true;
        error = GetLastError();
        bool unsupported = error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
                           error == ERROR_INVALID_FUNCTION;
        // Without a backup name this error can leave the target removed and the new file
        // under its temporary name: the complete new file then takes the target's name.
        bool targetGone = error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
                          GetFileAttributesW(to) == INVALID_FILE_ATTRIBUTES;
        if (unsupported || targetGone) {
            if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
            error = GetLastError();
        }
    }
    *busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
            error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    return false;
}

void PlatSleepMs(u32 ms) { Sleep(ms); }

// Whether the process that named a temporary file after its id pid has ended. An id that
// belongs to a running process keeps the file, unless that process started after the file was
// made (the id was handed on). A process that cannot be asked about counts as running.
static bool WriterGone(u32 pid, const FILETIME &made) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;  // no process has the id
    DWORD code = 0;
    FILETIME created, exited, kernel, user;
    bool gone = GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
    if (!gone && GetProcessTimes(h, &created, &exited, &kernel, &user))
        gone = CompareFileTime(&created, &made) > 0;
    CloseHandle(h);
    return gone;
}

// This process's own files belong to saves still running.
void PlatSweepTemporaries(const wchar_t *path, size_t folderLen) {
    wchar_t *pattern = (wchar_t *)XMalloc((folderLen + 16) * sizeof(wchar_t));
    wmemcpy(pattern, path, folderLen);
    wcscpy(pattern + folderLen, L"~vel*.tmp");
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const i64 staleBefore = FileTimeTicks(now) - PlatStaleTempSeconds * 10000000;  // 100 ns ticks
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            u32 pid;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !PlatTempNameWriter(fd.cFileName, &pid) ||
                pid == PlatProcessId() || FileTimeTicks(fd.ftLastWriteTime) > staleBefore ||
                !WriterGone(pid, fd.ftCreationTime))
                continue;
            size_t n = folderLen + wcslen(fd.cFileName) + 1;
            wchar_t *stale = (wchar_t *)XMalloc(n * sizeof(wchar_t));
            wmemcpy(stale, path, folderLen);
            wcscpy(stale + folderLen, fd.cFileName);
            DeleteFileW(stale);
            XFree(stale);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    XFree(pattern);
}
