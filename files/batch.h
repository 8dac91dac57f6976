// Batch conversion: every matching image of one folder converted into another format, one file
// at a time on a worker thread of its own while the Batch Conversion dialog polls the progress.
#pragma once
#include <windows.h>

#include "files/codec/codecs.h"
#include "files/codec/read_cancel.h"

// Type 0 takes every image Browse lists, type t from 1 the file type of row t - 1
// (files/formats/file_types.h): the names below are those of the rows that are there now.
enum BatchSourceType : i32 {
    BatchSourceAll = 0,
    BatchSourcePng = 1,
    BatchSourceJpeg = 2,
    BatchSourceBmp = 3,
    BatchSourceGif = 4,
    BatchSourceTiff = 5,
    BatchSourceWebp = 6,
    BatchSourceIcon = 7,
    BatchSourceHdr = 8,
    BatchSourceLayered = 9,
    BatchSourcePsd = 10,
};

// The file types the codecs write, in the table's order; each has its page of options in the
// Batch Conversion dialog.
enum BatchOutputFormat : i32 {
    BatchOutputPng = 0,
    BatchOutputJpeg = 1,
    BatchOutputBmp = 2,
    BatchOutputGif = 3,
    BatchOutputTiff = 4,
    BatchOutputWebp = 5,
    BatchOutputFormatCount = 6,
};

// One conversion run. The dialog owns the one instance; the worker and the UI thread share it
// until the run ends for the record (the worker is done, or it was stopped, after which it
// never touches the record again). The counters and flags change only by interlocked
// operations and are read without the lock; the two names are copied in and out under the lock.
struct BatchJob {
    wchar_t source[260];        // source folder
    wchar_t destination[260];   // destination folder, created when missing
    i32 sourceType;             // a BatchSourceType
    i32 outputFormat;           // a BatchOutputFormat
    SaveOptions options;        // quality, lossless, palette limit; format is set per file
    volatile LONG total;        // matching files, once the worker has listed them
    volatile LONG current;      // 1-based number of the file in progress
    volatile LONG converted;
    volatile LONG skipped;      // output path is the source's own path
    volatile LONG failed;
    volatile LONG stopped;      // the run was stopped: the worker's job was cancelled
    volatile LONG tooCostly;    // of the failed, those refused for what reading them would cost
    volatile LONG done;         // the run ended for the record: done, stopped or never started
    wchar_t currentName[260];   // file-name part of the file in progress
    wchar_t firstFailedName[260];  // file-name part of the first failure; empty when none
    wchar_t firstTooCostlyName[260];  // file-name part of the first refused for its cost; empty when none
    CRITICAL_SECTION lock;      // guards the names
    u8 lockReady;               // lock initialised by BatchStart, deleted by BatchJoin
    u32 worker;                 // the worker's background job; 0 when none
};

i32 BatchSourceTypeCount();
const wchar_t *BatchSourceTypeName(i32 type);
const wchar_t *BatchOutputFormatName(i32 format);
bool BatchMatchesType(const wchar_t *path, i32 type);
wchar_t (*BatchListFiles(const wchar_t *folder, i32 type, i32 *count))[260];
i32 BatchCountFiles(const wchar_t *folder, i32 type);
struct PlatReplaceFrame;
bool BatchConvertFile(const wchar_t *source, const wchar_t *output, const SaveOptions &options,
                      const ReadCancel *cancel = nullptr, const PlatReplaceFrame *place = nullptr,
                      CodecFailure *why = nullptr);
bool BatchStart(BatchJob *job);
void BatchCancel(BatchJob *job);
bool BatchWait(BatchJob *job, u32 timeoutMs);
void BatchJoin(BatchJob *job);
// Test seams: the memory a flattening may count on (0: what the system reports), a call at
// every listing of a folder (null: none), and a start that fails as when the system cannot
// create the worker thread.
void BatchSetMemoryLimit(u64 bytes);
void BatchSetListHook(void (*hook)(const wchar_t *folder));
void BatchFailNextStart();
int BatchComparePaths(const void *a, const void *b);
