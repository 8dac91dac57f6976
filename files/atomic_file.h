// Writing a file so that a failed or interrupted save never destroys the file it replaces:
// the bytes go to a temporary file in the target's folder, which is flushed to the disk and
// only then put in the target's place, keeping the target's attributes and security. The
// engine's platform layer does the work (PlatReplaceBegin and the rest), so that the settings
// store writes its file the same way.
#pragma once
#include <cstdio>
#include "engine/platform.h"
#include "engine/util.h"

// One save in progress. Both paths are owned (heap copies) until Commit or Abort.
struct AtomicFile {
    wchar_t *target;
    wchar_t *temp;  // an empty file created by Begin; the writer opens and fills it
};

bool AtomicFileBegin(AtomicFile *file, const wchar_t *path);
// Flushes the complete temporary file and puts it in the target's place, each try at the
// replace inside frame when one is given (see PlatReplaceFrame).
bool AtomicFileCommit(AtomicFile *file, const PlatReplaceFrame *frame = nullptr);
void AtomicFileAbort(AtomicFile *file);
FILE *AtomicFileOpen(const AtomicFile *file);
bool AtomicFileWriteWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx);
bool AtomicFileWriteBuffer(const wchar_t *path, const void *data, size_t size);
// Test seam: called with "flush" and the temporary file before the flush, and with "replace" and
// the target before each try at the replace.
void AtomicFileSetStepHook(void (*hook)(const char *step, const wchar_t *path));
