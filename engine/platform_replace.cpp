// Writing a file so that a failed or interrupted write never destroys the file it replaces:
// the bytes go to a temporary file in the target's folder, which is flushed to the disk and
// only then put in the target's place. The steps that differ by system are in the platform
// files (platform_p.h).
#include "platform_p.h"

#include <atomic>
#include <cwchar>

// Its name's process id cannot tell a save running in another Wine prefix or on another
// machine that shares the folder, where the id means nothing; that save keeps writing its
// file, and no save runs for a day. Leftovers of killed saves go a day later.
const i64 PlatStaleTempSeconds = 24 * 60 * 60;

// Distinguishes the temporary files of saves running at once on several threads.
static std::atomic<u32> gReplaceCounter{0};
static void (*gStepHook)(const char *step, const wchar_t *path);

void PlatReplaceSetStepHook(void (*hook)(const char *step, const wchar_t *path)) { gStepHook = hook; }

static void Step(const char *step, const wchar_t *path) {
    if (gStepHook) gStepHook(step, path);
}

// "~vel<pid>-<counter>.tmp" with both numbers in lower-case base 16 of 1 to 8 digits.
bool PlatTempNameWriter(const wchar_t *name, u32 *pid) {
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

// Reserves "~vel<process>-<counter>.tmp" beside the target (a short name, so that the
// temporary path is no longer than most targets; the process id tells later saves whether its
// writer still runs). Temporary files that ended processes left in that folder, untouched for
// a day, are removed first.
wchar_t *PlatReplaceBegin(const wchar_t *path) {
    if (!path || !*path) return nullptr;
    const wchar_t *name = PathFileName(path);
    size_t folderLen = (size_t)(name - path);
    PlatSweepTemporaries(path, folderLen);
    size_t capacity = folderLen + 40;
    wchar_t *temp = (wchar_t *)XMalloc(capacity * sizeof(wchar_t));
    for (int attempt = 0; attempt < 64; attempt++) {
        wmemcpy(temp, path, folderLen);
        u32 n = gReplaceCounter.fetch_add(1);
        swprintf(temp + folderLen, capacity - folderLen, L"~vel%x-%x.tmp", PlatProcessId(), n);
        if (PlatCreateNewFile(temp)) return temp;
    }
    XFree(temp);
    return nullptr;
}

static void SetFault(PlatFileFault *fault, PlatFileFault value) {
    if (fault) *fault = value;
}

// A thumbnail worker or a virus scanner holding the old file open for a moment makes the
// replace fail; it is tried again this many times, this far apart.
static const int kReplaceRetries = 10;
static const u32 kReplaceRetryMs = 20;

// The file's data reach the disk before the file is put in the target's place, so a crash or
// a power cut right after the replace cannot leave an empty or partial target. A target that
// cannot be replaced because it is marked read-only is told as such, whatever error the
// system gave for it.
bool PlatReplaceCommit(const wchar_t *temp, const wchar_t *target, const PlatReplaceFrame *frame,
                       PlatFileFault *fault) {
    SetFault(fault, PlatFaultNone);
    Step("flush", temp);
    bool placed = false;
    if (PlatFlushFile(temp)) {
        for (int retry = 0;; retry++) {
            if (retry > 0) PlatSleepMs(kReplaceRetryMs);
            Step("replace", target);
            if (frame && !frame->enter(frame->context)) break;
            bool busy = false;
            placed = PlatMoveOver(temp, target, &busy);
            if (!placed) SetFault(fault, PlatReadOnlyFile(target) ? PlatFaultReadOnly : PlatLastFault());
            if (frame) frame->leave(frame->context, placed);
            if (placed || !busy || retry >= kReplaceRetries) break;
        }
    } else {
        SetFault(fault, PlatLastFault());
    }
    if (!placed) PlatDeleteFile(temp);
    return placed;
}

bool PlatWriteWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx) {
    FILE *f = PlatOpenFileForWrite(path);
    bool ok = f && write(f, ctx);
    if (f && fclose(f) != 0) ok = false;
    return ok;
}

bool PlatReplaceWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx, PlatFileFault *fault) {
    SetFault(fault, PlatFaultNone);
    wchar_t *temp = PlatReplaceBegin(path);
    if (!temp) {
        SetFault(fault, PlatLastFault());
        return false;
    }
    bool ok = PlatWriteWith(temp, write, ctx);
    if (ok) {
        ok = PlatReplaceCommit(temp, path, nullptr, fault);
    } else {
        SetFault(fault, PlatLastFault());
        PlatDeleteFile(temp);
    }
    XFree(temp);
    return ok;
}
