// The file side of the layered, PSD and Radiance HDR formats on Windows: whole files are read
// into memory for the readers through the platform's reader (PSD thumbnails read only their
// pieces), and the layered writer goes through a temporary file that replaces the target only
// when it is complete.
#include <windows.h>

#include "engine/document.h"
#include "engine/platform.h"
#include "files/atomic_file.h"
#include "files/codec/file_window.h"
#include "files/formats/hdr.h"
#include "files/formats/layered.h"
#include "files/formats/psd.h"

#include <cstdint>
#include <cstdlib>

// ---- Layered ----

static bool WriteLayered(FILE *out, void *doc) { return LayeredWriteStream((const Document *)doc, out); }

// A document the reader could not take back is refused before the target is touched.
bool LayeredWriteFile(const Document *doc, const wchar_t *path) {
    if (!LayeredCanWrite(doc)) return false;
    return AtomicFileWriteWith(path, WriteLayered, (void *)doc);
}

Document *LayeredReadFile(const wchar_t *path, const ReadCancel *cancel) {
    size_t size = 0;
    u8 *bytes = PlatReadFile(path, SIZE_MAX, &size);
    if (!bytes) return nullptr;
    Document *doc = LayeredReadMemory(bytes, size, cancel);
    free(bytes);
    return doc;
}

// ---- PSD ----

// A file larger than the reader takes is refused before it is read.
bool PsdOpen(const wchar_t *path, PsdFile *file) {
    memset(file, 0, sizeof *file);
    size_t size = 0;
    u8 *bytes = PlatReadFile(path, PsdMaxFileBytes, &size);
    return PsdOpenBytes(file, bytes, size);
}

// A file larger than the reader takes is refused before it is read; what is read is walked
// and held to the decode gate first (PsdReadBytes).
Document *PsdReadFile(const wchar_t *path, const ReadCancel *cancel, bool *tooCostly) {
    size_t size = 0;
    u8 *bytes = PlatReadFile(path, PsdMaxFileBytes, &size);
    return PsdReadBytes(bytes, size, cancel, tooCostly);
}

// A thumbnail reads only the pieces of the file it decodes (PsdLoadThumbnailFrom).
bool PsdLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                      i32 *fullWidth, i32 *fullHeight) {
    FileWindow window;
    ImageByteSource source;
    if (!FileWindowOpen(&window, path, &source)) return false;
    bool ok = PsdLoadThumbnailFrom(&source, longest, ~0ull, pixels, width, height, fullWidth, fullHeight);
    FileWindowClose(&window);
    return ok;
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
    size_t size = 0;
    u8 *bytes = PlatReadFile(path, SIZE_MAX, &size);
    if (!bytes) return nullptr;
    Document *doc = HdrReadMemory(bytes, size, exposure, cancel);
    free(bytes);
    return doc;
}
