#include "files/file_window.h"

#include <cstring>

static bool ReadAt(const FileWindow *w, u64 offset, void *dst, DWORD count, DWORD *got) {
    if (w->stream) {
        LARGE_INTEGER to;
        to.QuadPart = (LONGLONG)offset;
        ULONG read = 0;
        bool ok = SUCCEEDED(w->stream->Seek(to, STREAM_SEEK_SET, nullptr)) &&
                  SUCCEEDED(w->stream->Read(dst, count, &read));
        *got = read;
        return ok;
    }
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    return ReadFile(w->file, dst, count, got, &at) != 0;
}

static bool ReadWindow(void *context, u64 offset, void *dst, size_t count) {
    FileWindow *w = (FileWindow *)context;
    if (count > sizeof w->window) {
        DWORD got = 0;
        return count <= 0xFFFFFFFFu && ReadAt(w, offset, dst, (DWORD)count, &got) && got == count;
    }
    if (offset < w->windowAt || offset + count > w->windowAt + w->windowBytes) {
        w->windowBytes = 0;
        if (!ReadAt(w, offset, w->window, sizeof w->window, &w->windowBytes)) return false;
        w->windowAt = offset;
        if (count > w->windowBytes) return false;
    }
    memcpy(dst, w->window + (offset - w->windowAt), count);
    return true;
}

// Opens the file for reading (others may go on reading and writing it) and sets *source to
// read it through w: false when it cannot be opened or sized, and nothing is left open then.
bool FileWindowOpen(FileWindow *w, const wchar_t *path, ImageByteSource *source) {
    w->stream = nullptr;
    w->windowAt = 0;
    w->windowBytes = 0;
    w->file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w->file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(w->file, &size)) {
        FileWindowClose(w);
        return false;
    }
    *source = ImageByteSource{(u64)size.QuadPart, ReadWindow, w};
    return true;
}

// The stream's bytes as *source, read through w: false when it cannot be sized.
bool FileWindowOverStream(FileWindow *w, IStream *stream, ImageByteSource *source) {
    w->file = INVALID_HANDLE_VALUE;
    w->stream = stream;
    w->windowAt = 0;
    w->windowBytes = 0;
    STATSTG stat = {};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    *source = ImageByteSource{stat.cbSize.QuadPart, ReadWindow, w};
    return true;
}

void FileWindowClose(FileWindow *w) {
    if (w->file != INVALID_HANDLE_VALUE) CloseHandle(w->file);
    w->file = INVALID_HANDLE_VALUE;
}
