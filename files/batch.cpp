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
#include "files/fileops.h"
#include "files/image_limits.h"
#include "files/psd.h"
#include "shell/jobs.h"

static const size_t kPathChars = 260;
typedef wchar_t BatchPath[kPathChars];

static u64 gMemoryLimit;                      // test seam: 0 asks the system
static void (*gListHook)(const wchar_t *);   // test seam: every listing
static volatile LONG gFailNextStart;         // test seam: the next start fails

void BatchSetMemoryLimit(u64 bytes) { gMemoryLimit = bytes; }
void BatchSetListHook(void (*hook)(const wchar_t *folder)) { gListHook = hook; }
void BatchFailNextStart() { InterlockedExchange(&gFailNextStart, 1); }

struct SourceTypeInfo {
    const wchar_t *label;
    const wchar_t *extensions[5];  // null-terminated; type 0 uses the supported-image test
};

static const SourceTypeInfo kSourceTypes[BatchSourceTypeCount] = {
    {L"All supported image types", {nullptr}},
    {L"PNG (*.png)", {L".png", nullptr}},
    {L"JPEG (*.jpg, *.jpeg)", {L".jpg", L".jpeg", L".jpe", L".jfif", nullptr}},
    {L"Bitmap (*.bmp)", {L".bmp", L".dib", nullptr}},
    {L"GIF (*.gif)", {L".gif", nullptr}},
    {L"TIFF (*.tif, *.tiff)", {L".tif", L".tiff", nullptr}},
    {L"WebP (*.webp)", {L".webp", nullptr}},
    {L"Icon (*.ico)", {L".ico", nullptr}},
    {L"Radiance HDR (*.hdr)", {L".hdr", nullptr}},
    {L"Velmora layered (*.vly, *.vll)", {L".vly", L".vll", nullptr}},
    {L"Photoshop (*.psd)", {L".psd", nullptr}},
};

struct OutputFormatInfo {
    const wchar_t *label;
    i32 imageFormat;
    const wchar_t *extension;
};

static const OutputFormatInfo kOutputFormats[BatchOutputFormatCount] = {
    {L"PNG (*.png)", IMAGE_FORMAT_PNG, L".png"},   {L"JPEG (*.jpg)", IMAGE_FORMAT_JPEG, L".jpg"},
    {L"Bitmap (*.bmp)", IMAGE_FORMAT_BMP, L".bmp"}, {L"GIF (*.gif)", IMAGE_FORMAT_GIF, L".gif"},
    {L"TIFF (*.tif)", IMAGE_FORMAT_TIFF, L".tif"}, {L"WebP (*.webp)", IMAGE_FORMAT_WEBP, L".webp"},
};

const wchar_t *BatchSourceTypeName(i32 type) {
    return type >= 0 && type < BatchSourceTypeCount ? kSourceTypes[type].label : L"";
}

const wchar_t *BatchOutputFormatName(i32 format) {
    return format >= 0 && format < BatchOutputFormatCount ? kOutputFormats[format].label : L"";
}

// Whether a file name belongs to a source type: for type 0 any readable image, else one of the
// type's extensions (the text from the last dot, in any letter case).
bool BatchMatchesType(const wchar_t *path, i32 type) {
    if (type == BatchSourceAll) return FileIsSupportedImagePath(path);
    if (type < 0 || type >= BatchSourceTypeCount) return false;
    const wchar_t *ext = PathExtension(path);
    for (const wchar_t *const *e = kSourceTypes[type].extensions; *e; e++)
        if (_wcsicmp(ext, *e) == 0) return true;
    return false;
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
// beyond the layers are the composite, the flattened copy, and for every layer that shows
// effects three canvas-sized render buffers that stay with the layer, plus the working planes
// of one render (about three canvas buffers more). The document's size and its effects come
// from the file, and the allocations of compositing and effects never fail: a file that asks
// for more must fail alone rather than end the program.
static bool FlatteningFits(const Document *doc) {
    u64 canvas = (u64)doc->width * (u64)doc->height * 4;
    u64 effects = 0;
    for (i32 i = 0; i < doc->layerCount; i++)
        if (doc->layers[i]->visible && LayerHasVisibleEffects(doc->layers[i])) effects++;
    u64 need = 2 * canvas + (effects ? (3 * effects + 3) * canvas : 0) + ImageHeadroomBytes;
    u64 memory = gMemoryLimit ? gMemoryLimit : PlatAvailableMemory();
    return need <= memory;
}

// Reads the source as opening would, flattens it (over white for JPEG and BMP, which keep no
// alpha) and writes it with the writers of saving, which replace the output only once the new
// file is complete. A cancel reaches the layered, PSD and HDR readers between rows, and is
// looked at again before writing; the codecs (GDI+, WIC, libwebp) read a file whole.
bool BatchConvertFile(const wchar_t *source, const wchar_t *output, const SaveOptions &options,
                      const ReadCancel *cancel) {
    bool overWhite = options.format == IMAGE_FORMAT_JPEG || options.format == IMAGE_FORMAT_BMP;
    u32 *pixels = nullptr;
    i32 width = 0, height = 0, dpi = 72;
    if (FileIsLayeredPath(source) || FileIsHdrPath(source) || PsdIsPsdPath(source)) {
        Document *doc = FileReadDocument(source, 0.0f, cancel);
        if (!doc) return false;
        width = doc->width;
        height = doc->height;
        dpi = doc->dpi;
        if (!ReadCancelRequested(cancel) && FlatteningFits(doc))
            pixels = CompositeTryFlattenedCopy(doc, 0xFFFFFFFFu, overWhite);
        DocDestroy(doc);
        if (!pixels) return false;
        bool ok = CodecSaveFile(output, pixels, width, height, dpi, options);
        free(pixels);
        return ok;
    }
    bool alpha = false;
    if (!CodecLoadFile(source, &pixels, &width, &height, &dpi, &alpha)) return false;
    if (ReadCancelRequested(cancel)) {
        free(pixels);
        return false;
    }
    if (dpi <= 0) dpi = 72;
    if (overWhite && alpha) LayOverWhite(pixels, (size_t)width * height);
    bool ok = CodecSaveFile(output, pixels, width, height, dpi, options);
    free(pixels);
    return ok;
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

static void SetName(BatchJob *job, wchar_t *name, const wchar_t *path) {
    EnterCriticalSection(&job->lock);
    CopyWide(name, kPathChars, PathFileName(path));
    LeaveCriticalSection(&job->lock);
}

static void CountFailure(BatchJob *job, const wchar_t *path) {
    if (InterlockedExchangeAdd(&job->failed, 1) == 0) SetName(job, job->firstFailedName, path);
}

// "<destination>\<name up to its last dot><extension>"; false when it does not fit.
static bool OutputPath(const BatchJob *job, const wchar_t *source, wchar_t *out) {
    const wchar_t *name = PathFileName(source);
    const wchar_t *ext = PathExtension(name);
    const wchar_t *dest = job->destination;
    size_t destLen = wcslen(dest);
    const wchar_t *separator = destLen > 0 && (dest[destLen - 1] == L'\\' || dest[destLen - 1] == L'/')
                                   ? L"" : L"\\";
    int written = swprintf(out, kPathChars, L"%ls%ls%.*ls%ls", dest, separator, (int)(ext - name), name,
                           kOutputFormats[job->outputFormat].extension);
    return written > 0 && (size_t)written < kPathChars;
}

// Converts the listed files in order until the list ends or the worker's job is cancelled; a
// file being read then is abandoned where its reader allows. An output never
// replaces one of the job's sources (which may still wait for its own turn) nor an output this
// run wrote before (two sources sharing a name up to the dot): such a file counts as failed.
static void *BatchThread(Job *self, void *param) {
    BatchJob *job = (BatchJob *)param;
    ReadCancel cancel = JobReadCancel(self);
    i32 count = 0;
    BatchPath *list = BatchListFiles(job->source, job->sourceType, &count);
    InterlockedExchange(&job->total, count);
    CreateDirectoryW(job->destination, nullptr);
    // Absolute forms of the sources, and of the outputs written so far.
    BatchPath *sources = (BatchPath *)XMalloc(((size_t)count + 1) * sizeof(BatchPath));
    BatchPath *written = (BatchPath *)XMalloc(((size_t)count + 1) * sizeof(BatchPath));
    for (i32 i = 0; i < count; i++) FullPath(list[i], sources[i]);
    i32 writtenCount = 0;
    for (i32 i = 0; i < count && !JobCancelled(self); i++) {
        const wchar_t *source = list[i];
        SetName(job, job->currentName, source);
        InterlockedExchange(&job->current, i + 1);
        wchar_t output[kPathChars], fullOutput[kPathChars];
        if (!OutputPath(job, source, output)) {
            CountFailure(job, source);
            continue;
        }
        FullPath(output, fullOutput);
        if (_wcsicmp(fullOutput, sources[i]) == 0) {
            InterlockedExchangeAdd(&job->skipped, 1);
            continue;
        }
        if (PathInList(fullOutput, sources, count) || PathInList(fullOutput, written, writtenCount)) {
            CountFailure(job, source);
            continue;
        }
        SaveOptions options = job->options;
        options.format = kOutputFormats[job->outputFormat].imageFormat;
        if (BatchConvertFile(source, output, options, &cancel)) {
            CopyWide(written[writtenCount++], kPathChars, fullOutput);
            InterlockedExchangeAdd(&job->converted, 1);
        } else if (!JobCancelled(self)) {
            CountFailure(job, source);
        }  // else abandoned at Stop: neither converted nor failed
    }
    XFree(written);
    XFree(sources);
    XFree(list);
    InterlockedExchange(&job->done, 1);
    return nullptr;
}

// Cancelling the worker's background job (Stop, closing the dialog, shut-down) is what stops
// the loop and the readers; the record notes it for the dialog's report.
static void BatchWake(void *param) { InterlockedExchange(&((BatchJob *)param)->cancel, 1); }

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
                                   &job->cancel, &job->done})
        InterlockedExchange(counter, 0);
    job->currentName[0] = 0;
    job->firstFailedName[0] = 0;
    bool refused = InterlockedExchange(&gFailNextStart, 0) != 0;
    // The dialog owns the job record, which outlives the worker: the job frees nothing.
    JobSetup setup = {};
    setup.work = BatchThread;
    setup.context = job;
    setup.wake = BatchWake;
    job->worker = refused ? 0 : JobStart(setup);
    if (!job->worker) {
        InterlockedExchange(&job->done, 1);
        return false;
    }
    return true;
}

// The job's life for whoever runs it: BatchStart, BatchCancel (any thread), then BatchWait
// with a bound (true once no worker runs; the interface thread pumps its messages between
// short waits) and BatchJoin once it said so, which then returns at once.
void BatchCancel(BatchJob *job) {
    if (job->worker) JobCancel(job->worker);
}

bool BatchWait(BatchJob *job, u32 timeoutMs) { return !job->worker || JobJoin(job->worker, timeoutMs); }

void BatchJoin(BatchJob *job) {
    if (job->worker) {
        JobJoin(job->worker, INFINITE);
        job->worker = 0;
    }
    if (job->lockReady) {
        DeleteCriticalSection(&job->lock);
        job->lockReady = 0;
    }
}

