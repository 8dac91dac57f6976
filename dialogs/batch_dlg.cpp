// The Batch Conversion dialog. It fills the one process-wide BatchJob, starts the worker with
// "Start" (which then reads "Stop"), polls the job's counters on the dialog timer and reports
// the result in a message box; its choices go to the settings section "Batch" whenever it
// closes.
#include "dialogs/batch_dlg.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "dialogs/dialog.h"
#include "engine/settings.h"
#include "files/batch.h"
#include "shell/app.h"
#include "shell/posted_filter.h"

static const i32 kItemSource = 1;
static const i32 kItemChooseSource = 2;
static const i32 kItemSourceType = 3;
static const i32 kItemMatching = 4;
static const i32 kItemDest = 5;
static const i32 kItemChooseDest = 6;
static const i32 kItemFormat = 7;
static const i32 kItemPng256 = 10;
static const i32 kItemJpegQuality = 11;
static const i32 kItemWebpQuality = 12;
static const i32 kItemWebpLossless = 13;
static const i32 kItemStatus = 20;
static const i32 kItemProgress = 21;

static const wchar_t kSection[] = L"Batch";
static const wchar_t kCaption[] = L"Batch Conversion";
static const size_t kPathChars = 260;

// A typed folder is counted this long after the last keystroke, not at every one: listing a
// large or remote folder takes time the interface thread must not spend per key.
static const u32 kCountDelayMs = 300;

// The one job of the process and whether its worker runs (set on Start, cleared once joined).
static BatchJob gBatchJob;
static bool gBatchRunning;

// The dialog's own state, reached through its context.
struct BatchDlgState {
    bool countPending;  // the source folder changed: count it at the next idle timer tick
};

static BatchDlgState *StateOf(Dialog *dlg) { return (BatchDlgState *)dlg->context; }

// Trailing blanks and slashes go, one by one; a drive root ("C:\") keeps its backslash.
void DlgTrimFolderPath(wchar_t *path) {
    size_t n = wcslen(path);
    while (n > 0) {
        wchar_t c = path[n - 1];
        if (c != L' ' && c != L'/' && c != L'\\') break;
        if (n == 3 && path[1] == L':') break;
        path[--n] = 0;
    }
}

static void ReadFolder(Dialog *dlg, i32 item, wchar_t *out) {
    out[0] = 0;
    GetWindowTextW(DlgItem(dlg, item), out, (int)kPathChars);
    DlgTrimFolderPath(out);
}

static bool IsFolder(const wchar_t *path) {
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

static i32 SliderInt(Dialog *dlg, i32 item) { return (i32)std::floor(DlgGetValue(dlg, item) + 0.5); }

// The matching-files line. With `later` a folder that exists is counted on the timer, once the
// typing has stopped; a name that is no folder says so at once, which costs no listing.
static void DlgBatchCountFiles(Dialog *dlg, bool later = false) {
    wchar_t folder[kPathChars];
    ReadFolder(dlg, kItemSource, folder);
    wchar_t text[96];
    bool exists = folder[0] && IsFolder(folder);
    StateOf(dlg)->countPending = exists && later;
    if (exists && later) {
        DlgSetTimer(dlg, kCountDelayMs);
        return;
    }
    if (exists) {
        i32 n = BatchCountFiles(folder, DlgListSelection(dlg, kItemSourceType));
        swprintf(text, 96, L"%d matching file%ls in this folder", n, n == 1 ? L"" : L"s");
    } else {
        CopyWide(text, 96, L"Choose a source folder.");
    }
    SetWindowTextW(DlgItem(dlg, kItemMatching), text);
}

// Input controls are disabled while the worker runs; the status line, the progress bar and the
// two buttons stay as they are.
static void DlgBatchEnableControls(Dialog *dlg, bool enable) {
    for (HWND c = GetWindow(dlg->window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        i32 id = GetDlgCtrlID(c);
        if (id == IDOK || id == IDCANCEL || id == kItemStatus + DlgItemIdOffset ||
            id == kItemProgress + DlgItemIdOffset)
            continue;
        wchar_t cls[32];
        GetClassNameW(c, cls, 32);
        if (_wcsicmp(cls, L"Static") == 0) continue;
        EnableWindow(c, enable);
    }
}

static void SetStatus(Dialog *dlg, const wchar_t *text) { SetWindowTextW(DlgItem(dlg, kItemStatus), text); }

static void SetProgress(Dialog *dlg, i32 range, i32 position) {
    HWND bar = DlgItem(dlg, kItemProgress);
    SendMessageW(bar, PBM_SETRANGE32, 0, range);
    SendMessageW(bar, PBM_SETPOS, (WPARAM)position, 0);
}

static void DlgBatchOnChange(Dialog *dlg, i32 item) {
    if (gBatchRunning) return;
    switch (item) {
    case kItemChooseSource:
        DlgBrowseFolder(dlg, kItemSource, L"Choose the folder with the images to convert");
        DlgBatchCountFiles(dlg);
        break;
    case kItemChooseDest: DlgBrowseFolder(dlg, kItemDest, L"Choose the folder for the converted images"); break;
    case kItemSource: DlgBatchCountFiles(dlg, true); break;
    case kItemSourceType: DlgBatchCountFiles(dlg); break;
    case kItemFormat: DlgShowPage(dlg, DlgListSelection(dlg, kItemFormat) + 1); break;
    }
}

static void Tell(Dialog *dlg, const wchar_t *text, UINT icon) {
    PostedFilterMessageBox(dlg->window, text, kCaption, MB_OK | icon);
}

static void ReportDone(Dialog *dlg, BatchJob *job);

static void CopyName(BatchJob *job, const wchar_t *name, wchar_t *out) {
    out[0] = 0;
    if (!job->lockReady) return;
    EnterCriticalSection(&job->lock);
    CopyWide(out, kPathChars, name);
    LeaveCriticalSection(&job->lock);
}

// A running job's status line and bar: the listing, then the file in progress with the files
// before it done.
static void ShowRunning(Dialog *dlg, BatchJob *job) {
    i32 total = job->total, current = job->current;
    wchar_t name[kPathChars];
    CopyName(job, job->currentName, name);
    if (total == 0) {
        SetStatus(dlg, L"Looking for files\u2026");
    } else {
        wchar_t text[kPathChars + 64];
        swprintf(text, kPathChars + 64, L"Now converting file %d of %d: %ls", current, total, name);
        SetStatus(dlg, text);
    }
    SetProgress(dlg, total > 1 ? total : 1, current > 0 ? current - 1 : 0);
}

// "Start" starts a run, "Stop" ends it at once with its report (the worker, maybe inside a
// decode that cannot be interrupted, ends in the background); the dialog stays open either way.
static bool DlgBatchOnStart(Dialog *dlg) {
    if (gBatchRunning) {
        BatchCancel(&gBatchJob);
        ReportDone(dlg, &gBatchJob);
        return false;
    }
    BatchJob *job = &gBatchJob;
    memset(job, 0, sizeof *job);
    ReadFolder(dlg, kItemSource, job->source);
    ReadFolder(dlg, kItemDest, job->destination);
    if (!job->source[0] || !IsFolder(job->source)) {
        Tell(dlg, L"Choose a source folder that exists.", MB_ICONINFORMATION);
        return false;
    }
    if (!job->destination[0]) {
        Tell(dlg, L"Choose a destination folder.", MB_ICONINFORMATION);
        return false;
    }
    if (!IsFolder(job->destination)) CreateDirectoryW(job->destination, nullptr);
    if (!IsFolder(job->destination)) {
        Tell(dlg, L"The destination folder does not exist and could not be created.", MB_ICONWARNING);
        return false;
    }
    job->sourceType = DlgListSelection(dlg, kItemSourceType);
    job->outputFormat = DlgListSelection(dlg, kItemFormat);
    bool webp = job->outputFormat == BatchOutputWebp;
    job->options.quality = SliderInt(dlg, webp ? kItemWebpQuality : kItemJpegQuality);
    job->options.lossless = webp && DlgIsChecked(dlg, kItemWebpLossless) ? 1 : 0;
    job->options.paletteColors = job->outputFormat == BatchOutputPng && DlgIsChecked(dlg, kItemPng256) ? 256 : 0;
    // The worker lists the folder: a folder without matching files ends the run at once with
    // the same message, and the interface thread never waits for a listing.
    DlgBatchEnableControls(dlg, false);
    SetWindowTextW(GetDlgItem(dlg->window, IDOK), L"Stop");
    gBatchRunning = true;
    if (!BatchStart(job)) {
        BatchJoin(job);
        gBatchRunning = false;
        SetWindowTextW(GetDlgItem(dlg->window, IDOK), L"Start");
        DlgBatchEnableControls(dlg, true);
        Tell(dlg, L"The conversion could not be started: the system could not create a worker thread.",
             MB_ICONWARNING);
        return false;
    }
    // The new run shows at once, not the end of the one before until the first poll.
    ShowRunning(dlg, job);
    DlgSetTimer(dlg, 30);
    return false;
}

// Ends a run that is still going for the record at once: the worker finishes the call it is
// in, in the background, and drops what it brings back.
static void StopRun() {
    if (!gBatchRunning) return;
    BatchCancel(&gBatchJob);
    BatchJoin(&gBatchJob);
    gBatchRunning = false;
}

// Closing while the worker runs stops the run and closes at once.
static bool DlgBatchOnClose(Dialog *) {
    StopRun();
    return true;
}

static void ReportDone(Dialog *dlg, BatchJob *job) {
    wchar_t firstFailed[kPathChars], firstTooCostly[kPathChars];
    CopyName(job, job->firstFailedName, firstFailed);
    CopyName(job, job->firstTooCostlyName, firstTooCostly);
    BatchJoin(job);
    gBatchRunning = false;
    i32 total = job->total, converted = job->converted, skipped = job->skipped, failed = job->failed;
    i32 tooCostly = job->tooCostly;
    bool stopped = job->stopped != 0;
    const wchar_t *headline = stopped ? L"Batch Conversion stopped." : L"Batch Conversion Complete.";
    SetProgress(dlg, total > 1 ? total : 1, stopped ? converted + skipped + failed : total);
    SetStatus(dlg, stopped ? L"Batch Conversion stopped" : L"Batch Conversion Complete");
    SetWindowTextW(GetDlgItem(dlg->window, IDOK), L"Start");
    DlgBatchEnableControls(dlg, true);
    if (StateOf(dlg)->countPending) DlgSetTimer(dlg, kCountDelayMs);
    if (total == 0 && !stopped) {
        SetStatus(dlg, L"");
        SetProgress(dlg, 1, 0);
        Tell(dlg, L"There are no files of that type in the source folder.", MB_ICONINFORMATION);
        return;
    }
    // A run stopped before its folder was listed reports as stopped, with nothing converted.
    wchar_t text[2 * kPathChars + 500];
    size_t cap = 2 * kPathChars + 500;
    int n = swprintf(text, cap, L"%ls\n\n%d file%ls converted.", headline, converted, converted == 1 ? L"" : L"s");
    if (skipped > 0 && n > 0)
        n += swprintf(text + n, cap - (size_t)n, L"\n%d skipped (the source and destination are the same file).",
                      skipped);
    if (failed > 0 && n > 0)
        n += swprintf(text + n, cap - (size_t)n, L"\n%d could not be converted (first: %ls).", failed, firstFailed);
    if (tooCostly > 0 && n > 0)
        swprintf(text + n, cap - (size_t)n, L"\n%d of them would take too much memory or time to open (first: %ls).",
                 tooCostly, firstTooCostly);
    Tell(dlg, text, failed > 0 ? MB_ICONWARNING : MB_ICONINFORMATION);
}

static void DlgBatchOnTimer(Dialog *dlg) {
    BatchDlgState *state = StateOf(dlg);
    if (!gBatchRunning) {
        SetWindowTextW(GetDlgItem(dlg->window, IDCANCEL), L"Close");
        if (state->countPending) DlgBatchCountFiles(dlg);
        return;
    }
    if (gBatchJob.done) {
        ReportDone(dlg, &gBatchJob);
        return;
    }
    ShowRunning(dlg, &gBatchJob);
    DlgSetTimer(dlg, 80);
}

static i32 ReadClamped(const wchar_t *key, i32 def, i32 lo, i32 hi) {
    i32 v = IniGetInt(kSection, key, def);
    return v < lo ? lo : v > hi ? hi : v;
}

static void SaveSettings(Dialog *dlg) {
    wchar_t folder[kPathChars];
    ReadFolder(dlg, kItemSource, folder);
    IniSetString(kSection, L"Source", folder);
    ReadFolder(dlg, kItemDest, folder);
    IniSetString(kSection, L"Dest", folder);
    IniSetInt(kSection, L"SrcType", DlgListSelection(dlg, kItemSourceType));
    IniSetInt(kSection, L"DstFmt", DlgListSelection(dlg, kItemFormat));
    IniSetInt(kSection, L"Png256", DlgIsChecked(dlg, kItemPng256) ? 1 : 0);
    IniSetInt(kSection, L"JpegQuality", SliderInt(dlg, kItemJpegQuality));
    IniSetInt(kSection, L"WebpQuality", SliderInt(dlg, kItemWebpQuality));
    IniSetInt(kSection, L"WebpLossless", DlgIsChecked(dlg, kItemWebpLossless) ? 1 : 0);
}

i32 DlgBatchConversion(HWND owner) {
    gBatchRunning = false;
    wchar_t source[kPathChars], dest[kPathChars];
    IniGetString(kSection, L"Source", source, (u32)kPathChars, gApp.lastDir);
    IniGetString(kSection, L"Dest", dest, (u32)kPathChars, source);
    i32 sourceTypeCount = BatchSourceTypeCount();
    i32 srcType = ReadClamped(L"SrcType", 0, 0, sourceTypeCount - 1);
    i32 dstFmt = ReadClamped(L"DstFmt", 1, 0, BatchOutputFormatCount - 1);
    i32 png256 = IniGetInt(kSection, L"Png256", 0) != 0;
    i32 jpegQuality = ReadClamped(L"JpegQuality", 90, 1, 100);
    i32 webpQuality = ReadClamped(L"WebpQuality", 90, 1, 100);
    i32 webpLossless = IniGetInt(kSection, L"WebpLossless", 0) != 0;

    const wchar_t **sourceTypes = (const wchar_t **)XMalloc((size_t)sourceTypeCount * sizeof(wchar_t *));
    for (i32 i = 0; i < sourceTypeCount; i++) sourceTypes[i] = BatchSourceTypeName(i);
    const wchar_t *formats[BatchOutputFormatCount];
    for (i32 i = 0; i < BatchOutputFormatCount; i++) formats[i] = BatchOutputFormatName(i);

    BatchDlgState state = {};
    Dialog *dlg = DlgCreate(owner, kCaption, 600, 160);
    dlg->context = &state;
    dlg->onChange = DlgBatchOnChange;
    dlg->onOk = DlgBatchOnStart;
    dlg->onTimer = DlgBatchOnTimer;
    dlg->onCancel = DlgBatchOnClose;

    DlgAddHeading(dlg, L"Source");
    DlgAddEdit(dlg, kItemSource, L"Folder:", source, 380);
    DlgAddButton(dlg, kItemChooseSource, L"Choose folder\u2026", 130);
    DlgAddList(dlg, kItemSourceType, L"Convert files of type:", sourceTypes, sourceTypeCount, srcType, 300);
    XFree(sourceTypes);
    DlgAddControl(dlg, L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, dlg->margin + dlg->labelWidth,
                  dlg->cursorY + DlgScale(2), dlg->contentWidth - dlg->labelWidth, dlg->rowHeight,
                  kItemMatching + DlgItemIdOffset, 0);
    dlg->cursorY += dlg->rowHeight;

    DlgAddHeading(dlg, L"Destination");
    DlgAddEdit(dlg, kItemDest, L"Folder:", dest, 380);
    DlgAddButton(dlg, kItemChooseDest, L"Choose folder\u2026", 130);
    DlgAddList(dlg, kItemFormat, L"Convert to type:", formats, BatchOutputFormatCount, dstFmt, 300);
    DlgAddParagraph(dlg, L"Files with the same name in the destination folder are overwritten.");

    DlgAddHeading(dlg, L"Options for the chosen type");
    DlgBeginPage(dlg, 1);
    DlgAddCheck(dlg, kItemPng256, L"Reduce to 256 colors (smaller file, indexed PNG)", png256);
    DlgBeginPage(dlg, 2);
    DlgAddSlider(dlg, kItemJpegQuality, L"Quality:", 1, 100, jpegQuality, 0);
    DlgAddParagraph(dlg, L"Higher quality gives larger files. 85\u201392 is a good balance.");
    DlgBeginPage(dlg, 3);
    DlgAddParagraph(dlg, L"Bitmap files have no options. Transparent areas are filled with white.");
    DlgBeginPage(dlg, 4);
    DlgAddParagraph(dlg, L"GIF files use a 256-color palette; pixels are either fully transparent or opaque.");
    DlgBeginPage(dlg, 5);
    DlgAddParagraph(dlg, L"TIFF files are saved uncompressed with full color and transparency.");
    DlgBeginPage(dlg, 6);
    DlgAddSlider(dlg, kItemWebpQuality, L"Quality:", 1, 100, webpQuality, 0);
    DlgAddCheck(dlg, kItemWebpLossless, L"Lossless (ignores quality, larger file)", webpLossless);
    DlgEndPages(dlg);
    DlgShowPage(dlg, dstFmt + 1);

    dlg->cursorY += DlgScale(4);
    DlgAddControl(dlg, L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, dlg->margin, dlg->cursorY, dlg->contentWidth,
                  dlg->rowHeight, kItemStatus + DlgItemIdOffset, 0);
    dlg->cursorY += dlg->rowHeight;
    DlgAddControl(dlg, PROGRESS_CLASSW, L"", PBS_SMOOTH, dlg->margin, dlg->cursorY, dlg->contentWidth, DlgScale(14),
                  kItemProgress + DlgItemIdOffset, 0);
    dlg->cursorY += DlgScale(14);

    DlgBatchCountFiles(dlg);
    DlgSetTimer(dlg, 10);
    DlgRunModal(dlg, L"Start", true);

    // A run still going when a quit message or the owner's end ended the loop stops here; the
    // quit message has been passed on already, and shut-down bounds its wait for the worker.
    StopRun();
    if (dlg->window) SaveSettings(dlg);
    DlgDestroy(dlg);
    return 1;
}
