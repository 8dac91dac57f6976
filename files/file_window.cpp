#include "files/file_window.h"

#include <cstdlib>
#include <cstring>

// Reads count bytes at offset straight into dst, in pieces a single read can carry.
static bool ReadAt(HANDLE file, u64 offset, void *dst, size_t count) {
    u8 *to = (u8 *)dst;
    while (count) {
        DWORD want = count < (1u << 30) ? (DWORD)count : (1u << 30), got = 0;
        OVERLAPPED at = {};
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        if (!ReadFile(file, to, want, &got, &at) || got != want) return false;
        to += got;
        offset += got;
        count -= got;
    }
    return true;
}

// Windows kept for the next load. A fresh buffer costs a first touch of each of its pages, as
// much as reading a small file, and several loads run at once (the Browse workers, a preview, an
// open): up to this many stay allocated, FileWindowBytes each.
static const i32 kKeptWindows = 8;
static SRWLOCK gKeptLock = SRWLOCK_INIT;
static u8 *gKept[kKeptWindows];
static i32 gKeptCount;

static u8 *TakeWindow() {
    u8 *window = nullptr;
    AcquireSRWLockExclusive(&gKeptLock);
    if (gKeptCount > 0) window = gKept[--gKeptCount];
    ReleaseSRWLockExclusive(&gKeptLock);
    return window ? window : (u8 *)malloc(FileWindowBytes);
}

static void GiveWindow(u8 *window) {
    if (!window) return;
    AcquireSRWLockExclusive(&gKeptLock);
    if (gKeptCount < kKeptWindows) {
        gKept[gKeptCount++] = window;
        window = nullptr;
    }
    ReleaseSRWLockExclusive(&gKeptLock);
    free(window);
}

// The source's read: from the window, which a read outside it fills anew from the read's offset
// to as far as it holds; a read longer than the window goes straight to the file. The source
// checked that offset + count lies within the file.
static bool ReadWindow(void *context, u64 offset, void *dst, size_t count) {
    FileWindow *w = (FileWindow *)context;
    size_t capacity = w->size < FileWindowBytes ? (size_t)w->size : FileWindowBytes;
    if (count == 0) return true;
    if (count > capacity) return ReadAt(w->file, offset, dst, count);
    if (offset < w->windowAt || offset + count > w->windowAt + w->windowBytes) {
        if (!w->window) w->window = TakeWindow();
        if (!w->window) return false;
        u64 left = w->size - offset;
        size_t fill = left < capacity ? (size_t)left : capacity;
        w->windowBytes = 0;
        if (!ReadAt(w->file, offset, w->window, fill)) return false;
        w->windowAt = offset;
        w->windowBytes = fill;
    }
    memcpy(dst, w->window + (offset - w->windowAt), count);
    return true;
}

// Opens the file for reading, others allowed to read, rename and delete it but not to write,
// and sets *source to read it through w: false when it cannot be opened or sized, and nothing
// is left open then.
bool FileWindowOpen(FileWindow *w, const wchar_t *path, ImageByteSource *source) {
    *w = FileWindow{};
    w->file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (w->file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(w->file, &size) || size.QuadPart < 0) {
        FileWindowClose(w);
        return false;
    }
    w->size = (u64)size.QuadPart;
    *source = ImageByteSource{w->size, ReadWindow, w};
    return true;
}

void FileWindowClose(FileWindow *w) {
    if (w->file != INVALID_HANDLE_VALUE && w->file) CloseHandle(w->file);
    GiveWindow(w->window);
    *w = FileWindow{};
    w->file = INVALID_HANDLE_VALUE;
}
