// The engine's only door to the operating system: threads, the processor count, the
// out-of-memory report, file queries, the file services of the settings store, and files
// replaced whole.
// platform_win.cpp holds the Windows forms; platform_host.cpp lets the engine run natively
// for sanitizer builds, fuzzing and benchmarks.
#pragma once
#include <cstdio>
#include "util.h"

i32 PlatProcessorCount();
// Starts fn(ctx) on a new thread; returns null when the thread cannot be created.
void *PlatThreadStart(unsigned (*fn)(void *), void *ctx);
void PlatThreadJoinAll(void **threads, i32 count);
void PlatShowOutOfMemoryBox();
// Usable size in bytes of a block from the C heap (malloc, calloc, realloc).
size_t PlatBlockSize(void *block);
// A large block of the C heap (freed with free, sized by PlatBlockSize), or null. With
// hugePages, where the system maps large pages on request (the native build), a block of 32 MB
// and up starts on a large-page boundary and asks for them: one fault then maps 2 MB instead of
// 4 KB, which makes the first write of a fresh output several times cheaper. Windows gives it no such pages (they
// need a privilege the program does not hold): there it is a plain allocation. With zeroed
// the block reads as zeros (calloc): a block this large is mapped afresh by the system, so the
// zeros cost nothing until a page is first touched.
void *PlatLargeAlloc(size_t size, bool hugePages, bool zeroed);
[[noreturn]] void PlatExitProcess(u32 code);
// 0 missing, 1 file, 2 folder.
int PlatPathKind(const wchar_t *path);
u32 PlatProcessId();
// Bytes the process could still allocate: the system's free commit (memory and page file).
u64 PlatAvailableMemory();
// An identity of the calling thread, never 0.
u64 PlatThreadId();

// Why a file could not be read or written, as far as the system tells.
enum PlatFileFault { PlatFaultNone, PlatFaultHeld, PlatFaultReadOnly, PlatFaultDiskFull, PlatFaultOther };
// The fault of the calling thread's last failed file call (the system's last error, else the C
// library's errno): another program holds the file, it or its medium is read-only or may not be
// changed, the disk is full, or something else.
PlatFileFault PlatLastFault();
void PlatSleep(u32 ms);

// Settings-store services.
bool PlatCreateTempTestFile(const wchar_t *path);
bool PlatAppDataFolder(wchar_t *out, size_t capacity);
void PlatCreateFolder(const wchar_t *path);
bool PlatCopyFileNoOverwrite(const wchar_t *from, const wchar_t *to);
// A file's size and last write time, and the clock's time when they were taken (the units of
// both times are the platform's). Equal stamps alone do not prove an unchanged file: where time
// is kept in steps of two seconds (FAT) a same-size change within those seconds keeps both.
struct PlatFileStamp {
    bool exists;
    u64 size;
    i64 modified;
    i64 taken;
};
void PlatGetFileStamp(const wchar_t *path, PlatFileStamp *stamp);
// Whether the file's volume may keep times in steps of seconds (FAT and its kin), takes them
// from another machine's clock (a network share), or cannot be told.
bool PlatCoarseFileTimes(const wchar_t *path);
// Whether an equal stamp taken at `until` (the clock's time, as `taken` holds it) proves the
// file unchanged since `stamp` was taken, on a volume whose times are coarse
// (PlatCoarseFileTimes) or not: no write in between can have given the file that time again. So
// it is when the time lay more than the volume's time step behind the clock when `stamp` was
// taken (a write takes the clock's time, later than that), or still lies more than a step ahead
// of the clock at `until` (a time that a clock set ahead or another machine gave the file, which
// no write up to then can reach). A missing file is settled.
bool PlatStampSettled(const PlatFileStamp &stamp, i64 until, bool coarseTimes);
// Calls fn once on the calling thread when its message loop next finds no message waiting (a
// thread timer); a call while fn waits already adds none. Where the thread has no such loop
// nothing calls it, and the caller's own later call must do the work.
void PlatCallWhenIdle(void (*fn)());
// Thread timers of the calling thread that call a procedure (a TIMERPROC): set and ended here
// only. Dispatching a timer message calls the procedure its lParam names; Windows first checks
// it against the timers the thread set, Wine does not, and any program may post a timer message
// naming any function. The program's loops give a timer message the procedure of the timer set
// here that it names, or none (PlatThreadTimerProc). Set returns the timer's id, 0 on failure;
// at most 64 at a time.
uintptr_t PlatSetThreadTimer(uintptr_t id, u32 ms, const void *proc);
void PlatKillThreadTimer(uintptr_t id);
// The procedure of the calling thread's timer id set above, or null.
const void *PlatThreadTimerProc(uintptr_t id);
// The whole file (free the block; an empty file gives a block too), or null when it cannot be
// read or is larger than maxBytes; fault, where given, tells why.
u8 *PlatReadFile(const wchar_t *path, size_t maxBytes, size_t *size, PlatFileFault *fault = nullptr);
// Text in the system's ANSI code page (UTF-8 where utf8 is set) as wide characters into out
// (capacity characters; null to count them); returns the characters written or counted.
size_t PlatTextToWide(const char *text, size_t bytes, bool utf8, wchar_t *out, size_t capacity);
// The reverse: wide characters as text in the ANSI code page ('?' for what it lacks) or UTF-8,
// into out (capacity bytes, at least 4 for each character); returns the bytes written.
size_t PlatWideToText(const wchar_t *text, size_t count, bool utf8, char *out, size_t capacity);

// Files written whole through a temporary file beside them, so that a failed or interrupted
// write never destroys the file it replaces (platform_replace.cpp).
// Reserves an empty temporary file beside path after removing the stale ones that other
// writers left there; returns its path (XFree it), or null.
wchar_t *PlatReplaceBegin(const wchar_t *path);
// A caller's bracket around each try at the replace of PlatReplaceCommit, for a caller that
// puts the file in place under a lock of its own: enter, before a try, says whether to go on
// (false ends the commit, which then removes the temporary file) and may take the lock; leave,
// after each enter that went on, is told whether the file is in place now and releases it. The
// flush before the first try and the waits between tries run outside the bracket.
struct PlatReplaceFrame {
    bool (*enter)(void *context);
    void (*leave)(void *context, bool placed);
    void *context;
};
// Flushes the complete temporary file to the disk and puts it in the target's place, each try
// inside frame when one is given. On failure the temporary file is removed and the target is
// untouched; fault, where given, tells why.
bool PlatReplaceCommit(const wchar_t *temp, const wchar_t *target, const PlatReplaceFrame *frame = nullptr,
                       PlatFileFault *fault = nullptr);
// Runs write over the opened temporary file; the target is replaced only when write returned
// true and the file closed cleanly. fault, where given, tells why it was not.
bool PlatReplaceWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx,
                     PlatFileFault *fault = nullptr);
// Test seam: called with "flush" and the temporary file before the flush, and with "replace"
// and the target before each try at the replace (outside the caller's frame).
void PlatReplaceSetStepHook(void (*hook)(const char *step, const wchar_t *path));
// Opens a file for writing raw bytes, created or emptied.
FILE *PlatOpenFileForWrite(const wchar_t *path);
// Runs write over path itself, created or emptied: for a file nobody reads before it is
// complete (the temporary file of PlatReplaceBegin). True when write returned true and the
// file closed cleanly.
bool PlatWriteWith(const wchar_t *path, bool (*write)(FILE *out, void *ctx), void *ctx);
void PlatDeleteFile(const wchar_t *path);
