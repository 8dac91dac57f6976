/*
 * Each save runs Begin (creates the temporary file and copies the target path), Open (a write
 * handle on the temporary file), then Commit or Abort, after which the record owns nothing.
 * WriteWith and WriteBuffer do the whole sequence through the platform layer in one call.
 */
#include "files/atomic_file.h"

#include <cwchar>

#include "engine/platform.h"

void AtomicFileSetStepHook(void (*hook)(const char *step, const wchar_t *path)) { PlatReplaceSetStepHook(hook); }

FILE *AtomicFileOpen(const AtomicFile *file) { return PlatOpenFileForWrite(file->temp); }

// Nulling both paths makes a later Commit return false and a later Abort skip the delete.
static void AtomicFileRelease(AtomicFile *file) {
    XFree(file->target);
    XFree(file->temp);
    file->target = nullptr;
    file->temp = nullptr;
}

// The temporary file exists, empty, on success; on failure the record owns nothing.
bool AtomicFileBegin(AtomicFile *file, const wchar_t *path) {
    // Cleared first so a failed Begin leaves the record owning nothing.
    file->target = nullptr;
    file->temp = PlatReplaceBegin(path);
    if (!file->temp) return false;
    // Counts the terminator too: "a.png" copies 6 characters.
    size_t n = wcslen(path) + 1;
    file->target = (wchar_t *)XMalloc(n * sizeof(wchar_t));
    wmemcpy(file->target, path, n);
    return true;
}

// The record owns nothing afterwards, whether the replace succeeded or not.
bool AtomicFileCommit(AtomicFile *file, const PlatReplaceFrame *frame) {
    if (!file->temp) return false;
    bool ok = PlatReplaceCommit(file->temp, file->target, frame);
    AtomicFileRelease(file);
    return ok;
}

void AtomicFileAbort(AtomicFile *file) {
    if (file->temp) PlatDeleteFile(file->temp);
    AtomicFileRelease(file);
}

bool AtomicFileWriteWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx) {
    return PlatReplaceWith(path, write, ctx);
}

struct BufferWrite {
    const void *data;
    size_t size;
};

static bool WriteBuffer(FILE *out, void *ctx) {
    const BufferWrite *b = (const BufferWrite *)ctx;
    // An empty buffer succeeds without writing, so an empty file still replaces the target.
    return b->size == 0 || fwrite(b->data, 1, b->size, out) == b->size;
}

bool AtomicFileWriteBuffer(const wchar_t *path, const void *data, size_t size) {
    BufferWrite b = {data, size};
    return AtomicFileWriteWith(path, WriteBuffer, &b);
}
