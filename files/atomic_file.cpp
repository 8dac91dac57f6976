#include "files/atomic_file.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Distinguishes the temporary files of saves running at once on several threads.
static std::atomic<u32> gAtomicFileCounter{0};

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

// A thumbnail worker or a virus scanner holding the old file open for a moment makes the
// replace fail with a sharing error; a few short retries ride that out.
static bool ReplacePath(const wchar_t *from, const wchar_t *to) {
    for (int attempt = 0;; attempt++) {
        if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if (attempt >= 10 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
                              error != ERROR_LOCK_VIOLATION))
            return false;
        Sleep(20);
    }
}

FILE *AtomicFileOpen(const AtomicFile *file) { return _wfopen(file->temp, L"wb"); }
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

static bool ReplacePath(const wchar_t *from, const wchar_t *to) {
    char *f = Utf8Path(from);
    char *t = Utf8Path(to);
    bool ok = rename(f, t) == 0;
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
#endif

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
// temporary path is no longer than most targets). The temporary file exists, empty, on
// success; on failure the record owns nothing.
bool AtomicFileBegin(AtomicFile *file, const wchar_t *path) {
    file->target = nullptr;
    file->temp = nullptr;
    if (!path || !*path) return false;
    const wchar_t *name = PathFileName(path);
    size_t folderLen = (size_t)(name - path);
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

// Moves the complete temporary file over the target. On failure the temporary file is
// removed and the target is untouched. The record owns nothing afterwards either way.
bool AtomicFileCommit(AtomicFile *file) {
    if (!file->temp) return false;
    bool ok = ReplacePath(file->temp, file->target);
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
