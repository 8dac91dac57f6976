#include "files/codec/file_window.h"

#include <cstdlib>
#include <cstring>

// Reads count bytes at offset straight into dst, in pieces a single read can carry. The file
// pointer is moved first rather than the offset given with each read: the handle is this load's
// alone, and under Wine a read given its offset costs several times as much.
static bool ReadAt(HANDLE file, u64 offset, void *dst, size_t count) {
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    u8 *to = (u8 *)dst;
    while (count) {
        DWORD want = count < (1u << 30) ? (DWORD)count : (1u << 30), got = 0;
        if (!ReadFile(file, to, want, &got, nullptr) || got != want) return false;
        to += got;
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

// A read that starts this far or further past the end of the one before it has passed over
// bytes nobody read, as a walk does that goes from one record's header to the next over the
// data between them (a PNG's image data in chunks of 16 KB or more); a read that starts before
// what the window holds has gone back, as a walk does along a TIFF's directories chained from
// the end of the file towards its start (a read of bytes read a moment ago, such as a record's
// first byte and then its header, has not). Where such a jump falls outside the window it
// fills the window with the read's own bytes and kFillPastSkip after them, not with the next
// megabyte; reads that go on from there fill twice what the window holds each time, so that
// data read through to its end still comes in large reads after a few small ones. Under Wine a
// read costs about what copying 16 KB does (4-5 us against 0.3 ns a byte), so over shorter
// gaps forward, such as the 8 KB chunks of most PNG encoders, copying the data passed over is
// the cheaper way.
static const u64 kSkipBytes = 16384;
static const size_t kFillPastSkip = 256;

// The source's read: from the window, which a read outside it fills anew from the read's offset
// to as far as it holds (after a jump, see kSkipBytes, only a little further); a read longer
// than the window goes straight to the file. The source checked that offset + count lies within
// the file.
static bool ReadWindow(void *context, u64 offset, void *dst, size_t count) {
    FileWindow *w = (FileWindow *)context;
    if (w->cancel && ReadCancelRequested(w->cancel)) return false;
    if (count == 0) return true;
    bool inside = offset >= w->windowAt && offset + count <= w->windowAt + w->windowBytes;
    if (!inside) {
        size_t capacity = w->size < FileWindowBytes ? (size_t)w->size : FileWindowBytes;
        bool back = offset < w->windowAt;
        bool skipped = offset > w->readEnd && offset - w->readEnd >= kSkipBytes;
        bool jumped = w->windowBytes && (back || skipped);
        w->fileReads++;
        if (count > capacity) {
            w->readEnd = offset + count;
            w->bytesRead += count;
            return ReadAt(w->file, offset, dst, count);
        }
        if (!w->window) w->window = TakeWindow();
        if (!w->window) return false;
        u64 left = w->size - offset;
        size_t most = capacity;
        if (jumped) {
            most = count + kFillPastSkip;
        } else if (w->windowBytes && w->windowBytes < capacity) {
            most = count + kFillPastSkip > 2 * w->windowBytes ? count + kFillPastSkip : 2 * w->windowBytes;
        }
        if (most > capacity) most = capacity;
        size_t fill = left < most ? (size_t)left : most;
        w->windowBytes = 0;
        w->bytesRead += fill;
        if (!ReadAt(w->file, offset, w->window, fill)) return false;
        w->windowAt = offset;
        w->windowBytes = fill;
    }
    w->readEnd = offset + count;
    memcpy(dst, w->window + (offset - w->windowAt), count);
    return true;
}

// Opens the file for reading, others allowed to read, rename and delete it but not to write,
// and sets *source to read it through w: false when it cannot be opened or sized, and nothing
// is left open then.
bool FileWindowOpen(FileWindow *w, const wchar_t *path, ImageByteSource *source, const ReadCancel *cancel) {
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
    w->cancel = cancel;
    *source = ImageByteSource{w->size, ReadWindow, w};
    return true;
}

void FileWindowClose(FileWindow *w) {
    if (w->file != INVALID_HANDLE_VALUE && w->file) CloseHandle(w->file);
    GiveWindow(w->window);
    *w = FileWindow{};
    w->file = INVALID_HANDLE_VALUE;
}
