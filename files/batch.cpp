// Batch conversion engine: lists the matching files of a folder, converts them one by one on a
// worker thread through the same readers and writers as opening and saving, and keeps the
// counters and names the dialog polls. No messages: every problem is a failed file.
#include "files/batch.h"

#include <cstdlib>
#include <cwchar>
#include <initializer_list>

#include "engine/composite.h"
#include "engine/document.h"
#include "engine/effects.h"
#include "engine/platform.h"
#include "files/atomic_file.h"
#include "files/formats/file_types.h"
#include "files/fileops.h"
#include "files/walk/image_limits.h"
#include "shell/jobs.h"

static const size_t kPathChars = 260;
typedef wchar_t BatchPath[kPathChars];

static u64 gMemoryLimit;                      // test seam: 0 asks the system
static void (*gListHook)(const wchar_t *);   // test seam: every listing
static volatile LONG gFailNextStart;         // test seam: the next start fails

void BatchSetMemoryLimit(u64 bytes) { gMemoryLimit = bytes; }
void BatchSetListHook(void (*hook)(const wchar_t *folder)) { gListHook = hook; }
void BatchFailNextStart() { InterlockedExchange(&gFailNextStart, 1); }

// Source type 0 takes every image Browse lists; type t from 1 the file type of row t - 1.
i32 BatchSourceTypeCount() { return 1 + FileTypeCount(); }

const wchar_t *BatchSourceTypeName(i32 type) {
    if (type == BatchSourceAll) return L"All supported image types";
    const FileType *t = FileTypeAt(type - 1);
    return t ? t->typeLabel : L"";
}

// The file type of an output format: the types the codecs write, in the table's order; null
// outside them.
static const FileType *OutputType(i32 format) {
    if (format < 0 || format >= BatchOutputFormatCount) return nullptr;
    for (i32 i = 0, n = 0; i < FileTypeCount(); i++) {
        const FileType *t = FileTypeAt(i);
        if (t->writer == FILE_WRITER_CODECS && n++ == format) return t;
    }
    return nullptr;
}

const wchar_t *BatchOutputFormatName(i32 format) {
    const FileType *t = OutputType(format);
    return t ? t->saveLabel : L"";
}

// Whether a file name belongs to a source type: for type 0 any image Browse lists, else one of
// that type's (the text from the last dot, in any letter case).
bool BatchMatchesType(const wchar_t *path, i32 type) {
    const FileType *listed = FileTypeListing(path);
    if (type == BatchSourceAll) return listed != nullptr;
    return listed && listed == FileTypeAt(type - 1);
}

int BatchComparePaths(const void *a, const void *b) {
    return _wcsicmp((const wchar_t *)a, (const wchar_t *)b);
}

// A new array (freed with XFree) of the full paths of the folder's matching files, sorted
// without regard to letter case; sub-folders are passed over. A name whose full path does not
// fit an entry is left out: cut short it would name another file.
wchar_t (*BatchListFiles(const wchar_t *folder, i32 type, i32 *count))[260] {
    *count = 0;
    if (gListHook) gListHook(folder);
    wchar_t pattern[kPathChars + 2];
    if (swprintf(pattern, kPathChars + 2, L"%ls\\*", folder) < 0) return nullptr;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return nullptr;
    i32 capacity = 64, n = 0;
    BatchPath *list = (BatchPath *)XMalloc((size_t)capacity * sizeof(BatchPath));
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!BatchMatchesType(fd.cFileName, type)) continue;
        if (n == capacity) {
            capacity *= 2;
            list = (BatchPath *)XRealloc(list, (size_t)capacity * sizeof(BatchPath));
        }
        int written = swprintf(list[n], kPathChars, L"%ls\\%ls", folder, fd.cFileName);
        if (written > 0 && (size_t)written < kPathChars) n++;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    if (n >= 2) qsort(list, (size_t)n, sizeof(BatchPath), BatchComparePaths);
    *count = n;
    return list;
}

i32 BatchCountFiles(const wchar_t *folder, i32 type) {
    i32 n = 0;
    XFree(BatchListFiles(folder, type, &n));
    return n;
}

static void LayOverWhite(u32 *pixels, size_t count) {
    for (size_t i = 0; i < count; i++)
        if ((pixels[i] >> 24) < 255) pixels[i] = BlendOver(0xFFFFFFFFu, pixels[i]);
}

// Whether flattening a document read from a file leaves the headroom: the buffers it needs
// beyond the layers are the composite, the flattened copy, the render buffers that the effects
// keep with their layers and the working planes of one render. The document's size and its
// effects come from the file, and the allocations of compositing and effects never fail: a
// file that asks for more must fail alone rather than end the program.
static bool FlatteningFits(const Document *doc) {
    u64 canvas = (u64)doc->width * (u64)doc->height * 4;
    u64 effects = 0;
    for (i32 i = 0; i < doc->layerCount; i++) effects += (u64)FxKeptBuffers(doc->layers[i]);
    u64 need = (2 + (effects ? effects + FxWorkingBuffers : 0)) * canvas + ImageHeadroomBytes;
    u64 memory = gMemoryLimit ? gMemoryLimit : PlatAvailableMemory();
    return need <= memory;
}

// Reads the source as opening would and flattens it (over white for JPEG and BMP, which keep
// no alpha). A cancel reaches the layered, PSD and HDR readers between rows, and is looked at
// again once the pixels are there; the codecs (GDI+, WIC, libwebp) read a file whole. Null
// when the file cannot be read or the read was cancelled; *why then says why it could not be
// read.
static u32 *ReadFlattened(const wchar_t *source, bool overWhite, i32 *width, i32 *height, i32 *dpi,
                          const ReadCancel *cancel, CodecFailure *why) {
    u32 *pixels = nullptr;
    FileReader reader = FileReaderFor(source);
    if (reader == FILE_READER_LAYERED || reader == FILE_READER_HDR || reader == FILE_READER_PSD) {
        Document *doc = FileReadDocumentAs(source, reader, 0.0f, cancel, why);
        if (!doc) return nullptr;
        *width = doc->width;
        *height = doc->height;
        *dpi = doc->dpi;
        if (!ReadCancelRequested(cancel) && FlatteningFits(doc))
            pixels = CompositeTryFlattenedCopy(doc, 0xFFFFFFFFu, overWhite);
        DocDestroy(doc);
        return pixels;
    }
    bool alpha = false;
    if (!CodecLoadFileAs(source, reader, &pixels, width, height, dpi, &alpha, why)) return nullptr;
    if (ReadCancelRequested(cancel)) {
        free(pixels);
        return nullptr;
    }
    if (*dpi <= 0) *dpi = 72;
    if (overWhite && alpha) LayOverWhite(pixels, (size_t)*width * *height);
    return pixels;
}

// Reads and flattens the source, then writes it with the writers of saving into one temporary
// file beside the output. Only the complete file takes the output's place, each try at the
// replace inside place when one is given (which may decide against it); true when it is there.
// *why, when given, says why a source could not be read.
bool BatchConvertFile(const wchar_t *source, const wchar_t *output, const SaveOptions &options,
                      const ReadCancel *cancel, const PlatReplaceFrame *place, CodecFailure *why) {
    CodecFailure failure = CodecUnreadable;
    if (!why) why = &failure;
    *why = CodecUnreadable;
    bool overWhite = options.format == IMAGE_FORMAT_JPEG || options.format == IMAGE_FORMAT_BMP;
    i32 width = 0, height = 0, dpi = 72;
    u32 *pixels = ReadFlattened(source, overWhite, &width, &height, &dpi, cancel, why);
    if (!pixels) return false;
    AtomicFile file;
    bool written = AtomicFileBegin(&file, output);
    if (written && !CodecWriteFile(file.temp, pixels, width, height, dpi, options)) {
        AtomicFileAbort(&file);
        written = false;
    }
    free(pixels);
    return written && AtomicFileCommit(&file, place);
}

// ---- The worker ----

// The absolute form of a path, so that two spellings of one file compare equal
// ("C:\a\.\b.png"); the path itself when it has none that fits.
static void FullPath(const wchar_t *path, wchar_t *out) {
    DWORD n = GetFullPathNameW(path, (DWORD)kPathChars, out, nullptr);
    if (n == 0 || n >= kPathChars) CopyWide(out, kPathChars, path);
}

static bool PathInList(const wchar_t *fullPath, const BatchPath *list, i32 count) {
    for (i32 i = 0; i < count; i++)
        if (_wcsicmp(fullPath, list[i]) == 0) return true;
    return false;
}

// One file is converted at a time in the whole process, by whichever run holds the slot. A stop
// lets the run's worker finish a decode that cannot be interrupted in the background, still
// holding the slot: a run started meanwhile waits for it before its first read, so runs started
// and stopped in turn never decode more at once than one run does.
static SRWLOCK gSlotLock = SRWLOCK_INIT;
static CONDITION_VARIABLE gSlotFreed = CONDITION_VARIABLE_INIT;
static bool gSlotTaken;

// Waits for the slot and takes it; false, without it, once the run's worker is cancelled (the
// worker's wake calls WakeSlotWaiters).
static bool TakeSlot(const ReadCancel *cancel) {
    AcquireSRWLockExclusive(&gSlotLock);
    bool cancelled;
    while (!(cancelled = ReadCancelRequested(cancel)) && gSlotTaken)
        SleepConditionVariableSRW(&gSlotFreed, &gSlotLock, INFINITE, 0);
    if (!cancelled) gSlotTaken = true;
    ReleaseSRWLockExclusive(&gSlotLock);
    return !cancelled;
}

static void GiveSlot() {
    AcquireSRWLockExclusive(&gSlotLock);
    gSlotTaken = false;
    ReleaseSRWLockExclusive(&gSlotLock);
    WakeAllConditionVariable(&gSlotFreed);
}

// Lets the waiters look at their cancels again; taking the lock first means one that found its
// cancel clear a moment ago is asleep by now, and so hears this.
static void WakeSlotWaiters() {
    AcquireSRWLockExclusive(&gSlotLock);
    ReleaseSRWLockExclusive(&gSlotLock);
    WakeAllConditionVariable(&gSlotFreed);
}

// What a worker works from and reports through; its job owns it. The inputs are the worker's
// own copies, so that the record can be filled for a new run while a stopped worker still ends
// its file.
struct BatchRun {
    wchar_t source[kPathChars], destination[kPathChars];
    i32 sourceType, outputFormat;
    SaveOptions options;
    // Held across every write to the record and every output put in place, and by the stop
    // that cuts the worker off it.
    SRWLOCK lock;
    BatchJob *report;  // the record the worker reports to; null once the run was stopped or ended
};

// Runs report(job) with the record the worker still reports to; nothing once it was stopped.
template <typename Report>
static void ToRecord(BatchRun *run, Report report) {
    AcquireSRWLockExclusive(&run->lock);
    if (run->report) report(run->report);
    ReleaseSRWLockExclusive(&run->lock);
}

static void SetName(BatchJob *job, wchar_t *name, const wchar_t *path) {
    EnterCriticalSection(&job->lock);
    CopyWide(name, kPathChars, PathFileName(path));
    LeaveCriticalSection(&job->lock);
}

// A failed file, and among them one refused for what reading it would cost.
static void CountFailure(BatchRun *run, const wchar_t *path, bool tooCostly = false) {
    ToRecord(run, [path, tooCostly](BatchJob *job) {
        if (InterlockedExchangeAdd(&job->failed, 1) == 0) SetName(job, job->firstFailedName, path);
        if (tooCostly && InterlockedExchangeAdd(&job->tooCostly, 1) == 0)
            SetName(job, job->firstTooCostlyName, path);
    });
}

static void Count(BatchRun *run, volatile LONG BatchJob::*counter) {
    ToRecord(run, [counter](BatchJob *job) { InterlockedExchangeAdd(&(job->*counter), 1); });
}

// A converted file takes its output's place only while the run still reports to its record,
// and is counted with it: each try at the replace holds the run's lock, which a stop takes to
// cut the run off, so the stop comes either before a try (the file is dropped, its temporary
// file deleted) or after the try that put it in place (it is counted): the report always
// matches the folder. The flush before the first try and the waits between tries (another
// program holding the old file) hold nothing, so a stop never waits for them.
static bool EnterPlacing(void *param) {
    BatchRun *run = (BatchRun *)param;
    AcquireSRWLockExclusive(&run->lock);
    if (run->report) return true;
    ReleaseSRWLockExclusive(&run->lock);
    return false;
}

static void LeavePlacing(void *param, bool placed) {
    BatchRun *run = (BatchRun *)param;
    if (placed) InterlockedExchangeAdd(&run->report->converted, 1);
    ReleaseSRWLockExclusive(&run->lock);
}

// "<destination>\<name up to its last dot><extension>"; false when it does not fit.
static bool OutputPath(const BatchRun *run, const wchar_t *source, wchar_t *out) {
    const wchar_t *name = PathFileName(source);
    const wchar_t *ext = PathExtension(name);
    const wchar_t *dest = run->destination;
    size_t destLen = wcslen(dest);
    const wchar_t *separator = destLen > 0 && (dest[destLen - 1] == L'\\' || dest[destLen - 1] == L'/')
                                   ? L"" : L"\\";
    int written = swprintf(out, kPathChars, L"%ls%ls%.*ls%ls", dest, separator, (int)(ext - name), name,
                           OutputType(run->outputFormat)->extensions[0]);
    return written > 0 && (size_t)written < kPathChars;
}

// Converts the listed files in order, each once it holds the conversion slot, until the list
// ends or the worker's job is cancelled; a file being read then is abandoned where its reader
// allows, and a file whose decode could not be interrupted or whose output was being written
// is dropped when it comes back. An output never replaces one of the job's sources (which may
// still wait for its own turn) nor an output this run wrote before (two sources sharing a name
// up to the dot): such a file counts as failed.
static void *BatchThread(const ReadCancel *cancel, void *param) {
    BatchRun *run = (BatchRun *)param;
    i32 count = 0;
    BatchPath *list = BatchListFiles(run->source, run->sourceType, &count);
    ToRecord(run, [count](BatchJob *job) { InterlockedExchange(&job->total, count); });
    CreateDirectoryW(run->destination, nullptr);
    // Absolute forms of the sources, and of the outputs written so far.
    BatchPath *sources = (BatchPath *)XMalloc(((size_t)count + 1) * sizeof(BatchPath));
    BatchPath *written = (BatchPath *)XMalloc(((size_t)count + 1) * sizeof(BatchPath));
    for (i32 i = 0; i < count; i++) FullPath(list[i], sources[i]);
    i32 writtenCount = 0;
    const PlatReplaceFrame place = {EnterPlacing, LeavePlacing, run};
    for (i32 i = 0; i < count && !ReadCancelRequested(cancel); i++) {
        const wchar_t *source = list[i];
        ToRecord(run, [source, i](BatchJob *job) {
            SetName(job, job->currentName, source);
            InterlockedExchange(&job->current, i + 1);
        });
        wchar_t output[kPathChars], fullOutput[kPathChars];
        if (!OutputPath(run, source, output)) {
            CountFailure(run, source);
            continue;
        }
        FullPath(output, fullOutput);
        if (_wcsicmp(fullOutput, sources[i]) == 0) {
            Count(run, &BatchJob::skipped);
            continue;
        }
        if (PathInList(fullOutput, sources, count) || PathInList(fullOutput, written, writtenCount)) {
            CountFailure(run, source);
            continue;
        }
        if (!TakeSlot(cancel)) break;
        SaveOptions options = run->options;
        options.format = OutputType(run->outputFormat)->format;
        CodecFailure why = CodecUnreadable;
        bool converted = BatchConvertFile(source, output, options, cancel, &place, &why);
        GiveSlot();
        if (converted)
            CopyWide(written[writtenCount++], kPathChars, fullOutput);
        else if (!ReadCancelRequested(cancel))
            CountFailure(run, source, why == CodecTooCostly);
        // else abandoned at Stop: neither converted nor failed, and nothing put in place
    }
    XFree(written);
    XFree(sources);
    XFree(list);
    AcquireSRWLockExclusive(&run->lock);
    if (run->report) InterlockedExchange(&run->report->done, 1);
    run->report = nullptr;
    ReleaseSRWLockExclusive(&run->lock);
    return nullptr;
}

// Cancelling the worker's job (Stop, closing the dialog, shut-down) ends the run for the record
// at once: it is marked stopped and done, with the counts it had, and the worker is cut off it.
// The worker may be inside a decode that cannot be interrupted (GDI+): it finishes that call in
// the background, drops what it brings back and ends without touching the record, which a new
// run may meanwhile use. A file being written when the stop came is finished in its temporary
// file and dropped. A worker waiting for the conversion slot leaves its wait. Waits only for a
// report in progress, or for one try at putting an output in place.
static void BatchWake(void *param) {
    BatchRun *run = (BatchRun *)param;
    AcquireSRWLockExclusive(&run->lock);
    if (BatchJob *job = run->report) {
        InterlockedExchange(&job->stopped, 1);
        InterlockedExchange(&job->done, 1);
        run->report = nullptr;
    }
    ReleaseSRWLockExclusive(&run->lock);
    WakeSlotWaiters();
}

// Starts the worker for a job whose folders, types and options are filled. False, with done
// set, when no worker could be started or another still runs for this job.
bool BatchStart(BatchJob *job) {
    if (job->worker) return false;
    if (job->outputFormat < 0 || job->outputFormat >= BatchOutputFormatCount) job->outputFormat = 0;
    if (!job->lockReady) {
        InitializeCriticalSection(&job->lock);
        job->lockReady = 1;
    }
    for (volatile LONG *counter : {&job->total, &job->current, &job->converted, &job->skipped, &job->failed,
                                   &job->tooCostly, &job->stopped, &job->done})
        InterlockedExchange(counter, 0);
    job->currentName[0] = 0;
    job->firstFailedName[0] = 0;
    job->firstTooCostlyName[0] = 0;
    bool refused = InterlockedExchange(&gFailNextStart, 0) != 0;
    BatchRun *run = (BatchRun *)XCalloc(1, sizeof *run);
    CopyWide(run->source, kPathChars, job->source);
    CopyWide(run->destination, kPathChars, job->destination);
    run->sourceType = job->sourceType;
    run->outputFormat = job->outputFormat;
    run->options = job->options;
    InitializeSRWLock(&run->lock);
    run->report = job;
    JobSetup setup = {};
    setup.work = BatchThread;
    setup.context = run;
    setup.wake = BatchWake;
    setup.freeContext = XFree;
    setup.letGoWhenCancelled = true;
    // The worker's id is in the record before it starts, so a Stop from any thread, even from
    // the worker's first steps, reaches it.
    setup.idOut = &job->worker;
    job->worker = refused ? 0 : JobStart(setup);
    if (!job->worker) {
        XFree(run);
        InterlockedExchange(&job->done, 1);
        return false;
    }
    return true;
}

// The job's life for whoever runs it: BatchStart, BatchCancel (any thread), which ends the run
// for the record at once, then BatchWait with a bound (true once the run has ended for the
// record) and BatchJoin once it said so, which then returns at once.
void BatchCancel(BatchJob *job) {
    if (job->worker) JobCancel(job->worker);
}

bool BatchWait(BatchJob *job, u32 timeoutMs) { return job->done || JobJoin(job->worker, timeoutMs); }

// Waits for a worker that still reports to the record (it ends by itself); one that was stopped
// is let go, to end in the background. Harmless when no worker was started.
void BatchJoin(BatchJob *job) {
    if (job->worker) {
        if (!job->stopped) JobJoin(job->worker, INFINITE);
        job->worker = 0;
    }
    if (job->lockReady) {
        DeleteCriticalSection(&job->lock);
        job->lockReady = 0;
    }
}
