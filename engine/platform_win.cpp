// Windows forms of the engine's platform services.
#include "platform_p.h"

#include <windows.h>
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

i32 PlatProfileGetInt(const wchar_t *section, const wchar_t *key, i32 def, const wchar_t *file) {
    return (i32)GetPrivateProfileIntW(section, key, def, file);
}

u32 PlatProfileGetString(const wchar_t *section, const wchar_t *key, const wchar_t *def,
                         wchar_t *buf, u32 capacity, const wchar_t *file) {
    return GetPrivateProfileStringW(section, key, def, buf, capacity, file);
}

bool PlatProfileWrite(const wchar_t *section, const wchar_t *key, const wchar_t *value,
                      const wchar_t *file) {
    // The profile functions create a missing file in the ANSI code page, which turns paths
    // with other characters into '?'. A file that starts with a UTF-16LE byte-order mark is
    // kept in UTF-16 by them, so a new file is created that way first.
    if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES && (key || value)) {
        HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            static const BYTE bom[2] = {0xFF, 0xFE};
            DWORD written;
            WriteFile(h, bom, 2, &written, nullptr);
            CloseHandle(h);
        }
    }
    return WritePrivateProfileStringW(section, key, value, file) != 0;
}

u32 PlatProfileSectionNames(wchar_t *buf, u32 capacity, const wchar_t *file) {
    return GetPrivateProfileSectionNamesW(buf, capacity, file);
}

// An older settings file written by the profile functions in the ANSI code page: its text is
// converted from that code page, written behind a UTF-16LE byte-order mark to a temporary
// file beside it, which then replaces it.
bool PlatProfileMakeUnicode(const wchar_t *file) {
    HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    char *bytes = nullptr;
    DWORD got = 0;
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (64 << 20);
    if (ok) bytes = (char *)malloc((size_t)size.QuadPart + 1);
    ok = bytes && ReadFile(h, bytes, (DWORD)size.QuadPart, &got, nullptr) && got == (DWORD)size.QuadPart;
    CloseHandle(h);
    if (!ok || (got >= 2 && (u8)bytes[0] == 0xFF && (u8)bytes[1] == 0xFE)) {
        free(bytes);
        return ok;
    }
    int units = got ? MultiByteToWideChar(CP_ACP, 0, bytes, (int)got, nullptr, 0) : 0;
    wchar_t *text = (wchar_t *)malloc(((size_t)units + 1) * sizeof(wchar_t));
    ok = text && (got == 0 || MultiByteToWideChar(CP_ACP, 0, bytes, (int)got, text + 1, units) == units);
    free(bytes);
    size_t n = wcslen(file);
    wchar_t *temp = ok ? (wchar_t *)malloc((n + 8) * sizeof(wchar_t)) : nullptr;
    if (temp) {
        wmemcpy(temp, file, n);
        wmemcpy(temp + n, L".vlnew", 7);
        text[0] = 0xFEFF;
        h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD bytesOut = (DWORD)(((size_t)units + 1) * sizeof(wchar_t)), written = 0;
        ok = h != INVALID_HANDLE_VALUE && WriteFile(h, text, bytesOut, &written, nullptr) &&
             written == bytesOut && FlushFileBuffers(h);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        ok = ok && MoveFileExW(temp, file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) DeleteFileW(temp);
    }
    free(temp);
    free(text);
    return ok;
}

// ---- Replacing files whole ----

bool PlatCreateNewFile(const wchar_t *path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

void PlatDeleteFile(const wchar_t *path) { DeleteFileW(path); }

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
// and FAT volumes) the file is renamed over the target. A thumbnail worker or a virus scanner
// holding the old file open for a moment makes the replace fail with a sharing error; a few
// short retries ride that out.
bool PlatMoveOver(const wchar_t *from, const wchar_t *to) {
    for (int attempt = 0;; attempt++) {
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
        if (attempt >= 10 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
                              error != ERROR_LOCK_VIOLATION && error != ERROR_UNABLE_TO_REMOVE_REPLACED))
            return false;
        Sleep(20);
    }
}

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

static i64 FileTimeTicks(const FILETIME &t) { return (i64)((u64)t.dwHighDateTime << 32 | t.dwLowDateTime); }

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
