#include "files/atomic_file.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// How long a temporary file must have gone without being written to before a sweep may take it
// for a leftover. Its name's process id cannot tell a save running in another Wine prefix or on
// another machine that shares the folder, where the id means nothing; that save keeps writing
// its file, and no save runs for a day. Leftovers of killed saves go a day later.
static const i64 kStaleSeconds = 24 * 60 * 60;

// Distinguishes the temporary files of saves running at once on several threads.
static std::atomic<u32> gAtomicFileCounter{0};
static void (*gStepHook)(const char *step, const wchar_t *path);

void AtomicFileSetStepHook(void (*hook)(const char *step, const wchar_t *path)) { gStepHook = hook; }

static void Step(const char *step, const wchar_t *path) {
    if (gStepHook) gStepHook(step, path);
}

#ifdef _WIN32
static u32 ProcessTag() { return (u32)GetCurrentProcessId(); }

static bool CreateNewFile(const wchar_t *path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

static void DeletePath(const wchar_t *path) { DeleteFileW(path); }

// The file's data reach the disk before the file is put in the target's place, so a crash or
// a power cut right after the replace cannot leave an empty or partial target.
static bool FlushPath(const wchar_t *path) {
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
static bool ReplacePath(const wchar_t *from, const wchar_t *to) {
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

FILE *AtomicFileOpen(const AtomicFile *file) { return _wfopen(file->temp, L"wb"); }

static bool TempNameWriter(const wchar_t *name, u32 *pid);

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

// Removes from folder (folderLen characters of path, with its trailing separator) the
// temporary files of this program's saves whose writing process no longer runs and that
// nothing has written to for kStaleSeconds: what a save killed part-way left behind. This
// process's own files belong to saves still running.
static void SweepStaleTemporaries(const wchar_t *path, size_t folderLen) {
    wchar_t *pattern = (wchar_t *)XMalloc((folderLen + 16) * sizeof(wchar_t));
    wmemcpy(pattern, path, folderLen);
    wcscpy(pattern + folderLen, L"~vel*.tmp");
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const i64 staleBefore = FileTimeTicks(now) - kStaleSeconds * 10000000;  // 100 ns ticks
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            u32 pid;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !TempNameWriter(fd.cFileName, &pid) ||
                pid == ProcessTag() || FileTimeTicks(fd.ftLastWriteTime) > staleBefore ||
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
#else
// Paths leave the program as UTF-8 on the host; wchar_t holds code points there.
static char *Utf8Path(const wchar_t *path) {
    size_t n = wcslen(path);
    char *out = (char *)XMalloc(n * 4 + 1);
    char *o = out;
    for (size_t i = 0; i < n; i++) {
        u32 c = (u32)path[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            *o++ = (char)c;
        } else if (c < 0x800) {
            *o++ = (char)(0xC0 | c >> 6);
            *o++ = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = (char)(0xE0 | c >> 12);
            *o++ = (char)(0x80 | (c >> 6 & 0x3F));
            *o++ = (char)(0x80 | (c & 0x3F));
        } else {
            *o++ = (char)(0xF0 | c >> 18);
            *o++ = (char)(0x80 | (c >> 12 & 0x3F));
            *o++ = (char)(0x80 | (c >> 6 & 0x3F));
            *o++ = (char)(0x80 | (c & 0x3F));
        }
    }
    *o = 0;
    return out;
}

static u32 ProcessTag() { return (u32)getpid(); }

static bool CreateNewFile(const wchar_t *path) {
    char *p = Utf8Path(path);
    int fd = open(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
    XFree(p);
    if (fd < 0) return false;
    close(fd);
    return true;
}

static void DeletePath(const wchar_t *path) {
    char *p = Utf8Path(path);
    unlink(p);
    XFree(p);
}

static bool SyncPath(const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

static bool FlushPath(const wchar_t *path) {
    char *p = Utf8Path(path);
    bool ok = SyncPath(p);
    XFree(p);
    return ok;
}

// The rename is made durable by syncing the folder that holds both names.
static bool ReplacePath(const wchar_t *from, const wchar_t *to) {
    char *f = Utf8Path(from);
    char *t = Utf8Path(to);
    bool ok = rename(f, t) == 0;
    if (ok) {
        char *slash = strrchr(t, '/');
        if (slash == t) slash[1] = 0;
        else if (slash) *slash = 0;
        SyncPath(slash ? t : ".");
    }
    XFree(f);
    XFree(t);
    return ok;
}

FILE *AtomicFileOpen(const AtomicFile *file) {
    char *p = Utf8Path(file->temp);
    FILE *f = fopen(p, "wb");
    XFree(p);
    return f;
}

static bool TempNameWriter(const wchar_t *name, u32 *pid);

// Here a running process keeps its id's files whatever their age: whether the id was handed
// on cannot be told cheaply.
static bool WriterGone(u32 pid) { return kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

static void SweepStaleTemporaries(const wchar_t *path, size_t folderLen) {
    const time_t staleBefore = time(nullptr) - (time_t)kStaleSeconds;
    wchar_t *folder = (wchar_t *)XMalloc((folderLen + 2) * sizeof(wchar_t));
    wmemcpy(folder, path, folderLen);
    folder[folderLen] = 0;
    if (!folderLen) wcscpy(folder, L".");
    char *dirPath = Utf8Path(folder);
    XFree(folder);
    DIR *d = opendir(dirPath);
    if (d) {
        while (struct dirent *e = readdir(d)) {
            wchar_t name[64];
            size_t n = strlen(e->d_name);
            if (n >= 64) continue;
            for (size_t i = 0; i <= n; i++) name[i] = (wchar_t)(unsigned char)e->d_name[i];
            u32 pid;
            if (!TempNameWriter(name, &pid) || pid == ProcessTag() || !WriterGone(pid)) continue;
            size_t len = strlen(dirPath) + n + 2;
            char *stale = (char *)XMalloc(len);
            snprintf(stale, len, "%s/%s", dirPath, e->d_name);
            struct stat st;
            if (lstat(stale, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime <= staleBefore) unlink(stale);
            XFree(stale);
        }
        closedir(d);
    }
    XFree(dirPath);
}
#endif

// The writer's process id of a name made by AtomicFileBegin, "~vel<pid>-<counter>.tmp" with
// both numbers in lower-case base 16 of 1 to 8 digits; false for any other name.
static bool TempNameWriter(const wchar_t *name, u32 *pid) {
    if (wcsncmp(name, L"~vel", 4) != 0) return false;
    const wchar_t *p = name + 4;
    u32 values[2] = {0, 0};
    for (int part = 0; part < 2; part++) {
        int digits = 0;
        for (; (*p >= L'0' && *p <= L'9') || (*p >= L'a' && *p <= L'f'); p++, digits++)
            values[part] = values[part] * 16 + (u32)(*p <= L'9' ? *p - L'0' : *p - L'a' + 10);
        if (digits < 1 || digits > 8) return false;
        if (part == 0 && *p++ != L'-') return false;
    }
    if (wcscmp(p, L".tmp") != 0) return false;
    *pid = values[0];
    return true;
}

static wchar_t *DupWide(const wchar_t *s) {
    size_t n = wcslen(s) + 1;
    wchar_t *d = (wchar_t *)XMalloc(n * sizeof(wchar_t));
    wmemcpy(d, s, n);
    return d;
}

static void AtomicFileRelease(AtomicFile *file) {
    XFree(file->target);
    XFree(file->temp);
    file->target = nullptr;
    file->temp = nullptr;
}

// Reserves "~vel<process>-<counter>.tmp" beside the target (a short name, so that the
// temporary path is no longer than most targets; the process id tells later saves whether its
// writer still runs). Temporary files that ended processes left in that folder, untouched for
// a day, are removed first. The temporary file exists, empty, on success; on failure the record owns nothing.
bool AtomicFileBegin(AtomicFile *file, const wchar_t *path) {
    file->target = nullptr;
    file->temp = nullptr;
    if (!path || !*path) return false;
    const wchar_t *name = PathFileName(path);
    size_t folderLen = (size_t)(name - path);
    SweepStaleTemporaries(path, folderLen);
    size_t capacity = folderLen + 40;
    file->target = DupWide(path);
    file->temp = (wchar_t *)XMalloc(capacity * sizeof(wchar_t));
    for (int attempt = 0; attempt < 64; attempt++) {
        wmemcpy(file->temp, path, folderLen);
        u32 n = gAtomicFileCounter.fetch_add(1);
        swprintf(file->temp + folderLen, capacity - folderLen, L"~vel%x-%x.tmp", ProcessTag(), n);
        if (CreateNewFile(file->temp)) return true;
    }
    AtomicFileRelease(file);
    return false;
}

// Flushes the complete temporary file to the disk and puts it in the target's place. On
// failure the temporary file is removed and the target is untouched. The record owns nothing
// afterwards either way.
bool AtomicFileCommit(AtomicFile *file) {
    if (!file->temp) return false;
    Step("flush", file->temp);
    bool ok = FlushPath(file->temp);
    if (ok) Step("replace", file->target);
    ok = ok && ReplacePath(file->temp, file->target);
    if (!ok) DeletePath(file->temp);
    AtomicFileRelease(file);
    return ok;
}

void AtomicFileAbort(AtomicFile *file) {
    if (file->temp) DeletePath(file->temp);
    AtomicFileRelease(file);
}

// Runs write over the opened temporary file; the target is replaced only when write returned
// true and the file closed cleanly.
bool AtomicFileWriteWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx) {
    AtomicFile file;
    if (!AtomicFileBegin(&file, path)) return false;
    FILE *f = AtomicFileOpen(&file);
    if (!f) {
        AtomicFileAbort(&file);
        return false;
    }
    bool ok = write(f, ctx);
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        AtomicFileAbort(&file);
        return false;
    }
    return AtomicFileCommit(&file);
}

struct BufferWrite {
    const void *data;
    size_t size;
};

static bool WriteBuffer(FILE *out, void *ctx) {
    const BufferWrite *b = (const BufferWrite *)ctx;
    return b->size == 0 || fwrite(b->data, 1, b->size, out) == b->size;
}

bool AtomicFileWriteBuffer(const wchar_t *path, const void *data, size_t size) {
    BufferWrite b = {data, size};
    return AtomicFileWriteWith(path, WriteBuffer, &b);
}
