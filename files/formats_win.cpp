// The file side of the layered, PSD and Radiance HDR formats on Windows: whole files are read
// into memory for the readers (PSD thumbnails read only their pieces), and the layered writer
// goes through a temporary file that replaces the target only when it is complete.
#include <windows.h>

#include "engine/document.h"
#include "files/atomic_file.h"
#include "files/file_window.h"
#include "files/hdr.h"
#include "files/layered.h"
#include "files/psd.h"

#include <cstdlib>

// Reads the whole file into a new malloc buffer when its size lies in minSize..maxSize.
static bool ReadWholeFile(const wchar_t *path, u64 minSize, u64 maxSize, u8 **bytes, u64 *size) {
    *bytes = nullptr;
    *size = 0;
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length;
    bool ok = GetFileSizeEx(h, &length) && (u64)length.QuadPart >= minSize &&
              (u64)length.QuadPart <= maxSize && (u64)length.QuadPart <= (size_t)-1;
    u8 *buffer = ok ? (u8 *)malloc(length.QuadPart ? (size_t)length.QuadPart : 1) : nullptr;
    ok = buffer != nullptr;
    u64 done = 0;
    while (ok && done < (u64)length.QuadPart) {
        u64 rest = (u64)length.QuadPart - done;
        DWORD want = rest > (64u << 20) ? (64u << 20) : (DWORD)rest;
        DWORD got = 0;
        ok = ReadFile(h, buffer + done, want, &got, nullptr) && got == want;
        done += got;
    }
    CloseHandle(h);
    if (!ok) {
        free(buffer);
        return false;
    }
    *bytes = buffer;
    *size = (u64)length.QuadPart;
    return true;
}

// ---- Layered ----

static bool WriteLayered(FILE *out, void *doc) { return LayeredWriteStream((const Document *)doc, out); }

// A document the reader could not take back is refused before the target is touched.
bool LayeredWriteFile(const Document *doc, const wchar_t *path) {
    if (!LayeredCanWrite(doc)) return false;
    return AtomicFileWriteWith(path, WriteLayered, (void *)doc);
}

Document *LayeredReadFile(const wchar_t *path, const ReadCancel *cancel) {
    u8 *bytes;
    u64 size;
    if (!ReadWholeFile(path, 0, ~0ull, &bytes, &size)) return nullptr;
    Document *doc = LayeredReadMemory(bytes, (size_t)size, cancel);
    free(bytes);
    return doc;
}

// ---- PSD ----

bool PsdOpen(const wchar_t *path, PsdFile *file) {
    memset(file, 0, sizeof *file);
    u8 *bytes;
    u64 size;
    if (!ReadWholeFile(path, 40, 1800000000, &bytes, &size)) return false;
    return PsdOpenBytes(file, bytes, size);
}

Document *PsdReadFile(const wchar_t *path, const ReadCancel *cancel) {
    PsdFile file;
    if (!PsdOpen(path, &file)) return nullptr;
    file.cancel = cancel;
    return PsdReadOpened(&file);
}

// A thumbnail reads only the pieces of the file it decodes (PsdLoadThumbnailFrom), and holds
// no more than reservedBytes.
bool PsdLoadThumbnailWithin(const wchar_t *path, i32 longest, u64 reservedBytes, u32 **pixels, i32 *width,
                            i32 *height, i32 *fullWidth, i32 *fullHeight) {
    FileWindow window;
    ImageByteSource source;
    if (!FileWindowOpen(&window, path, &source)) return false;
    bool ok = PsdLoadThumbnailFrom(&source, longest, reservedBytes, pixels, width, height, fullWidth, fullHeight);
    FileWindowClose(&window);
    return ok;
}

bool PsdLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                      i32 *fullWidth, i32 *fullHeight) {
    return PsdLoadThumbnailWithin(path, longest, ~0ull, pixels, width, height, fullWidth, fullHeight);
}

bool PsdThumbnailCost(const wchar_t *path, i32 longest, u64 *bytes) {
    FileWindow window;
    ImageByteSource source;
    if (!FileWindowOpen(&window, path, &source)) return false;
    bool ok = PsdThumbnailCostFrom(&source, longest, bytes);
    FileWindowClose(&window);
    return ok;
}

bool PsdReadMerged(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, i32 *dpi) {
    PsdFile file;
    if (!PsdOpen(path, &file)) return false;
    u32 *merged = PsdDecodeMerged(&file, nullptr);
    if (merged) {
        *pixels = merged;
        *width = file.width;
        *height = file.height;
        *dpi = file.dpi;
    }
    PsdClose(&file);
    return merged != nullptr;
}

// ---- Radiance HDR ----

Document *HdrReadFile(const wchar_t *path, float exposure, const ReadCancel *cancel) {
    u8 *bytes;
    u64 size;
    if (!ReadWholeFile(path, 0, ~0ull, &bytes, &size)) return nullptr;
    Document *doc = HdrReadMemory(bytes, (size_t)size, exposure, cancel);
    free(bytes);
    return doc;
}
