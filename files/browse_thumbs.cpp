// The Browse tab's thumbnail workers with their protocol towards the UI thread (bands of the
// view, pause while flinging, generations that drop stale results, trimming), and the preview
// pane with its loader, one load at a time. Workers and loads are background jobs, which
// shut-down cancels and joins.
#include "files/browse_p.h"

#include <objbase.h>

#include <cstdlib>
#include <cwchar>

#include "files/codec/codecs.h"
#include "files/walk/decode_gate.h"
#include "files/fileops.h"
#include "files/formats/psd.h"
#include "files/codec/thumb_budget.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/jobs.h"
#include "shell/panels.h"
#include "shell/posted_block.h"
#include "shell/theme.h"

// A load request for one preview, allocated zeroed by the UI thread, freed by the thread.
struct PreviewRequest {
    wchar_t path[260];
    u32 request;
    u32 load;  // the load's number in previewLoads, set when it starts
    HWND pane;
};

// The payload of MsgPreviewReady, allocated zeroed by the preview thread, freed by the pane.
struct PreviewResult {
    u32 *pixels;  // owned (malloc); null when nothing could be loaded
    i32 width, height, fullWidth, fullHeight;
    bool tooCostly;  // nothing was loaded because the file would cost too much
    u32 request;
    u32 load;
};

// ---- Plans and bands ---------------------------------------------------------------------------

void BrowseWorkerPlan(i32 processors, i32 *workers, i32 *inFlightLimit) {
    i32 m = processors - 1;
    if (m >= 2) {
        *workers = MinI(m, BrowseMaxWorkers);
        *inFlightLimit = m < 4 ? 1 : MinI(m, BrowseMaxWorkers) / 2;
    } else {
        *workers = 2;
        *inFlightLimit = 1;
    }
}

BrowseBands BrowseBandsFor(i32 offset, i32 clientHeight, i32 cellHeight, i32 columns, i32 margin) {
    BrowseBands b;
    i32 h = MaxI(cellHeight, 1), c = MaxI(columns, 1);
    b.visibleFirst = MaxI(0, (offset - margin) / h) * c;
    b.visibleLast = ((offset + clientHeight) / h + 2) * c - 1;
    b.prefetchFirst = b.visibleFirst - 2 * c;
    b.prefetchLast = b.visibleLast + 4 * c;
    b.keepFirst = b.visibleFirst - 8 * c;
    b.keepLast = b.prefetchLast + 6 * c;
    return b;
}

// ---- Loading -----------------------------------------------------------------------------------

// Reserves decode memory for a load not given up meanwhile (ThumbBudgetTake serves a request
// that fits at once, whatever its cancel says).
static bool TakeBudget(u64 bytes, const ReadCancel *cancel) {
    return !ReadCancelRequested(cancel) && ThumbBudgetTake(bytes, cancel);
}

// A reduced-size decode of any listed file; HDR and layered files have no quick path and count
// as failures, as does a file whose decode a thumbnail cannot afford (*tooCostly, when given,
// is then set). The file is opened and walked once: its estimate and every decode of it read
// those bytes. The decode waits until its estimated memory fits the budget that all workers and
// previews share, and holds it until it ends. A PSD reserves what its thumbnail holds of the
// file's pieces and merged image. A file whose decode turned out dearer than its estimate (a
// reduced decode its decoder then did not deliver, a frame larger than the walk or the fixed
// estimate of an unknown format said) is loaded once more when the bytes it named are held
// instead, where a thumbnail can afford them. A load given up (`cancel`) opens nothing more,
// reserves nothing more, leaves its wait for memory, and fails at its next read of the file,
// inside a decoder too, which then frees what it built.
static bool LoadScaled(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height, i32 *fullWidth,
                       i32 *fullHeight, const ReadCancel *cancel, bool *tooCostly = nullptr) {
    bool costly = false;
    if (!tooCostly) tooCostly = &costly;
    *tooCostly = false;
    if (gBrowse.holdLoads) {
        InterlockedIncrement(&gBrowse.loadsWaiting);
        WaitForSingleObject(gBrowse.loadGate, INFINITE);
        InterlockedDecrement(&gBrowse.loadsWaiting);
    }
    FileReader reader = FileReaderFor(path);
    if (reader == FILE_READER_HDR || reader == FILE_READER_LAYERED || ReadCancelRequested(cancel)) return false;
    CodecFile file;
    if (!CodecFileOpenAs(&file, path, reader, cancel)) return false;
    u64 cost = 0;
    bool ok = false;
    if (reader == FILE_READER_PSD) {
        // What opening would refuse for its cost is refused here too, though a thumbnail
        // decodes the merged image alone: the walk holds the file as a whole.
        if (file.header.kind == IMAGE_HEADER_PSD && file.verdict == DecodeTooCostly) {
            *tooCostly = true;
        } else if (PsdThumbnailCostFrom(&file.source, longest, &cost) && TakeBudget(cost, cancel)) {
            ok = PsdLoadThumbnailFrom(&file.source, longest, cost, pixels, width, height, fullWidth, fullHeight);
            ThumbBudgetGive(cost);
        }
    } else if (!CodecThumbnailCost(&file, longest, &cost)) {
        // A file whose structure cannot be followed is damaged, whatever it would cost.
        *tooCostly = file.verdict != DecodeUnreadable;
    } else if (TakeBudget(cost, cancel)) {
        u64 whole = 0;
        ok = CodecLoadThumbnailWithin(&file, longest, cost, &whole, pixels, width, height, fullWidth, fullHeight);
        ThumbBudgetGive(cost);
        if (!ok && whole > cost && TakeBudget(whole, cancel)) {
            ok = CodecLoadThumbnailWithin(&file, longest, whole, nullptr, pixels, width, height, fullWidth,
                                          fullHeight);
            ThumbBudgetGive(whole);
        }
    }
    CodecFileClose(&file);
    return ok;
}

// Lays every pixel that is not opaque over a checkerboard of 8-pixel squares.
static void OverCheckerboard(u32 *pixels, i32 width, i32 height) {
    for (i32 y = 0; y < height; y++) {
        u32 *row = pixels + (size_t)y * width;
        for (i32 x = 0; x < width; x++)
            if ((row[x] >> 24) < 255) row[x] = BlendOver(((x / 8 + y / 8) & 1) ? 0xFFB8B8B8u : 0xFF8C8C8Cu, row[x]);
    }
}

// ---- Workers -----------------------------------------------------------------------------------

struct ThumbClaim {
    i32 index;
    LONG generation;
    bool prefetch;
    wchar_t path[260];
};

static bool Claimable(i32 i) {
    return i >= 0 && i < gBrowse.count && !gBrowse.items[i].folder && gBrowse.items[i].state == 0;
}

// With the lock held: the first file without a thumbnail in the visible band, else (within the
// in-flight limit) the nearest one of the prefetch band, alternately below and above.
static bool ClaimItem(ThumbClaim *c) {
    if (gBrowse.paused) return false;
    i32 vf = gBrowse.visibleFirst, vl = gBrowse.visibleLast;
    i32 pf = gBrowse.prefetchFirst, pl = gBrowse.prefetchLast;
    i32 found = -1;
    bool prefetch = false;
    for (i32 i = MaxI(vf, 0); i <= vl && i < gBrowse.count; i++)
        if (Claimable(i)) {
            found = i;
            break;
        }
    if (found < 0 && gBrowse.inFlight < gBrowse.inFlightLimit) {
        i32 after = vl + 1, before = vf - 1, low = MaxI(pf, 0);
        while (found < 0) {
            bool moreAfter = after <= pl && after < gBrowse.count, moreBefore = before >= low;
            if (!moreAfter && !moreBefore) break;
            if (moreAfter && Claimable(after)) found = after;
            else if (moreBefore && Claimable(before)) found = before;
            after++;
            before--;
        }
        prefetch = found >= 0;
    }
    if (found < 0) return false;
    BrowseItem *it = &gBrowse.items[found];
    it->state = 1;
    c->index = found;
    c->generation = gBrowse.generation;
    c->prefetch = prefetch;
    CopyWide(c->path, 260, it->path);
    if (prefetch) InterlockedIncrement(&gBrowse.inFlight);
    return true;
}

// Stores a loaded thumbnail when its item is still the one claimed, still loading and inside
// the keep band, and the worker was not cancelled meanwhile (the tab closed: the item goes
// back to waiting); anything else is freed here. Every touch of the item is under the lock:
// the trim may have reset the item meanwhile, and a new listing may have replaced it.
static void PublishThumb(const ThumbClaim &c, bool cancelled, bool ok, u32 *pixels, i32 w, i32 h, i32 fullW,
                         i32 fullH) {
    bool post = false;
    HWND grid;
    EnterCriticalSection(&gBrowse.lock);
    if (c.prefetch && gBrowse.inFlight > 0) InterlockedDecrement(&gBrowse.inFlight);
    bool claimed = c.generation == gBrowse.generation && c.index < gBrowse.count &&
                   wcscmp(gBrowse.items[c.index].path, c.path) == 0;
    if (claimed && cancelled) {
        BrowseItem *it = &gBrowse.items[c.index];
        if (it->state == 1 && !it->thumb) it->state = 0;
        InterlockedIncrement(&gBrowse.staleDropped);
    } else if (claimed) {
        BrowseItem *it = &gBrowse.items[c.index];
        if (it->state == 1 && !it->thumb) {
            if (c.index >= gBrowse.keepFirst && c.index <= gBrowse.keepLast) {
                if (ok) {
                    it->thumbWidth = w;
                    it->thumbHeight = h;
                    it->fullWidth = fullW;
                    it->fullHeight = fullH;
                    MemoryBarrier();
                    it->thumb = pixels;
                    pixels = nullptr;
                    InterlockedIncrement(&gBrowse.thumbsStored);
                }
                it->state = ok ? 2 : 3;
                post = true;
            } else {
                it->state = 0;
            }
        } else {
            InterlockedIncrement(&gBrowse.trimDropped);
        }
    } else {
        InterlockedIncrement(&gBrowse.staleDropped);
    }
    grid = gBrowse.grid;
    InterlockedDecrement(&gBrowse.busyWorkers);
    LeaveCriticalSection(&gBrowse.lock);
    free(pixels);
    if (post && grid) PostMessageW(grid, MsgThumbReady, (WPARAM)c.generation, (LPARAM)c.index);
}

// A claim's load is given up when its worker is cancelled (the tab closed) or when the folder
// it was claimed from has been listed anew or left: nobody takes its result, which PublishThumb
// drops, so the decoder stops rather than hold its memory (a large photograph's decode holds
// tens of megabytes for a second or more) and keep the worker from the folder now shown.
struct ClaimCancel {
    const ReadCancel *job;
    LONG generation;
};

static bool ClaimGivenUp(const void *context) {
    const ClaimCancel *c = (const ClaimCancel *)context;
    return c->generation != gBrowse.generation || ReadCancelRequested(c->job);
}

static void LoadClaim(const ReadCancel *cancel, const ThumbClaim &c) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0, fullW = 0, fullH = 0;
    ClaimCancel claim = {cancel, c.generation};
    const ReadCancel givenUp = {ClaimGivenUp, &claim};
    bool ok = LoadScaled(c.path, BrowseThumbLongest, &pixels, &w, &h, &fullW, &fullH, &givenUp) && pixels;
    if (ok) OverCheckerboard(pixels, w, h);
    if (gBrowse.holdResults) WaitForSingleObject(gBrowse.holdEvent, INFINITE);
    PublishThumb(c, ReadCancelRequested(cancel), ok, pixels, w, h, fullW, fullH);
}

// Runs until the worker's job is cancelled.
static void BrowseThumbThread(const ReadCancel *cancel) {
    for (;;) {
        WaitForSingleObject(gBrowse.workEvent, INFINITE);
        bool lookedAgain = false;
        while (!ReadCancelRequested(cancel)) {
            ThumbClaim c;
            EnterCriticalSection(&gBrowse.lock);
            bool claimed = ClaimItem(&c);
            if (claimed) InterlockedIncrement(&gBrowse.busyWorkers);
            LeaveCriticalSection(&gBrowse.lock);
            if (claimed) {
                lookedAgain = false;
                LoadClaim(cancel, c);
                continue;
            }
            // Reset, then look once more, so that a signal given between the look and the
            // reset is not lost.
            if (lookedAgain) break;
            ResetEvent(gBrowse.workEvent);
            lookedAgain = true;
        }
        if (ReadCancelRequested(cancel)) return;
    }
}

// Worker threads running, cancelled ones included, over every start of the Browse view in
// this process: counted before a worker starts, and down as its last touch of the Browse state.
static volatile LONG gLiveWorkers;
i32 BrowseLiveWorkers() { return (i32)InterlockedCompareExchange(&gLiveWorkers, 0, 0); }

static void *ThumbWorkerJob(const ReadCancel *cancel, void *) {
    // One apartment for the thread's life: the codecs' own initialisation then only counts.
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    BrowseThumbThread(cancel);
    if (SUCCEEDED(com)) CoUninitialize();
    InterlockedDecrement(&gLiveWorkers);
    return nullptr;
}

// A cancelled worker sees its flag after the load under way; the event wakes it when it waits
// for work (the others look once and wait again), the budget when it waits for decode memory,
// and a held result is let go.
static void ThumbWorkerWake(void *) {
    if (gBrowse.holdResults) BrowseHoldResults(false);
    SetEvent(gBrowse.workEvent);
    ThumbBudgetWake();
}

// Sets a hold flag of the test seams and its gate (a manual-reset event made at the first
// use): closed while held, opened on release.
static void SetHold(volatile LONG *flag, HANDLE *gate, bool hold) {
    if (!*gate) *gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InterlockedExchange(flag, hold ? 1 : 0);
    if (hold)
        ResetEvent(*gate);
    else
        SetEvent(*gate);
}

// Test seam: holds every loaded result back from publication until released.
void BrowseHoldResults(bool hold) { SetHold(&gBrowse.holdResults, &gBrowse.holdEvent, hold); }

// Test seam: holds every load back before its decode until released.
void BrowseHoldLoads(bool hold) { SetHold(&gBrowse.holdLoads, &gBrowse.loadGate, hold); }

void BrowseStartWorkers() {
    i32 workers, limit;
    BrowseWorkerPlan(CpuCount(), &workers, &limit);
    gBrowse.inFlightLimit = limit;
    gBrowse.workerCount = 0;
    JobSetup setup = {};
    setup.work = ThumbWorkerJob;
    setup.wake = ThumbWorkerWake;
    setup.priority = THREAD_PRIORITY_BELOW_NORMAL;
    for (i32 i = 0; i < workers; i++) {
        InterlockedIncrement(&gLiveWorkers);
        if (u32 id = JobStart(setup))
            gBrowse.workerJobs[gBrowse.workerCount++] = id;
        else
            InterlockedDecrement(&gLiveWorkers);
    }
}

// The Browse tab opens: workers run for it (new ones when closing it stopped the last).
void BrowseStartWork() {
    if (!gBrowse.workerCount && gBrowse.workEvent) BrowseStartWorkers();
}

static void ForgetPreviewLoad();

// The Browse tab closes: its loads stop at once. The workers are cancelled, so they claim
// nothing more, a wait for decode memory ends, and a load inside a decoder fails at its next
// read of the file; they end by themselves. The preview, loading or waiting for its timer, is
// given up.
void BrowseStopWork() {
    for (i32 i = 0; i < gBrowse.workerCount; i++) JobCancel(gBrowse.workerJobs[i]);
    gBrowse.workerCount = 0;
    // Once more after every cancel: a worker not yet cancelled may have reset the event after
    // the wake of one that was about to wait on it.
    if (gBrowse.workEvent) SetEvent(gBrowse.workEvent);
    ForgetPreviewLoad();
    gBrowse.previewRequest++;
    gBrowse.previewPending = 0;
    if (gBrowse.preview) {
        KillTimer(gBrowse.preview, BrowsePreviewTimer);
        InvalidateRect(gBrowse.preview, nullptr, FALSE);
    }
}

// Stops the workers and the preview load; they have had their time in the jobs' shut-down: a
// decode through GDI+ must not outlive the codecs' shut-down. True when all have ended, those
// a closed tab let go included; false leaves them running, with everything they use.
bool BrowseStopWorkers() {
    BrowseStopWork();
    return BrowseLiveWorkers() == 0 && gBrowse.previewThreads == 0;
}

// ---- Scroll state ------------------------------------------------------------------------------

static void BrowseTrimCache() {
    i32 first = gBrowse.keepFirst, last = gBrowse.keepLast;
    for (i32 i = 0; i < gBrowse.count; i++) {
        if (i >= first && i <= last) continue;
        BrowseItem *it = &gBrowse.items[i];
        if (it->thumb || it->state != 0) {
            free(it->thumb);
            it->thumb = nullptr;
            it->state = 0;
        }
        if (it->cellBitmap) {
            DeleteObject(it->cellBitmap);
            it->cellBitmap = nullptr;
            it->cellBitmapWidth = it->cellBitmapHeight = 0;
        }
    }
    LeaveCriticalSection(&gBrowse.lock);
}

static void TrimIfFree() {
    if (gBrowse.lockReady && TryEnterCriticalSection(&gBrowse.lock)) BrowseTrimCache();
}

void BrowseUpdateScroll(i32 wanted) {
    HWND grid = gBrowse.grid;
    if (!grid) return;
    RECT rc;
    GetClientRect(grid, &rc);
    i32 clientHeight = rc.bottom;
    BrowseGridMetrics m = BrowseGridCurrentMetrics();
    i32 columns = BrowseGridColumnsFor(rc.right, m);
    i32 content = BrowseGridContentHeight(gBrowse.count, columns, m);
    i32 offset = ClampI(wanted, 0, MaxI(0, content - clientHeight));
    if (offset != gBrowse.scroll) {
        gBrowse.scroll = offset;
        InvalidateRect(grid, nullptr, FALSE);
    }
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = MaxI(0, content - 1);  // positions 0..content - page
    si.nPage = (UINT)MaxI(0, clientHeight);
    si.nPos = offset;
    SetScrollInfo(grid, SB_VERT, &si, TRUE);

    BrowseBands b = BrowseBandsFor(offset, clientHeight, m.cellHeight, columns, m.margin);
    InterlockedExchange(&gBrowse.visibleFirst, b.visibleFirst);
    InterlockedExchange(&gBrowse.visibleLast, b.visibleLast);
    InterlockedExchange(&gBrowse.prefetchFirst, b.prefetchFirst);
    InterlockedExchange(&gBrowse.prefetchLast, b.prefetchLast);
    InterlockedExchange(&gBrowse.keepFirst, b.keepFirst);
    InterlockedExchange(&gBrowse.keepLast, b.keepLast);
    TrimIfFree();

    if (abs(offset - gBrowse.lastWakeOffset) > clientHeight) {
        InterlockedExchange(&gBrowse.paused, 1);
    } else if (!gBrowse.paused) {
        gBrowse.lastWakeOffset = offset;
        SetEvent(gBrowse.workEvent);
        return;
    }
    SetTimer(grid, BrowseGridTimer, 90, nullptr);
}

void BrowseOnGridTimer(HWND grid) {
    KillTimer(grid, BrowseGridTimer);
    TrimIfFree();
    gBrowse.lastWakeOffset = gBrowse.scroll;
    InterlockedExchange(&gBrowse.paused, 0);
    SetEvent(gBrowse.workEvent);
}

void BrowseOnThumbReady(WPARAM generation, LPARAM index) {
    if ((LONG)generation != gBrowse.generation || index < 0 || index >= gBrowse.count) return;
    Rect r = BrowseGridCellRect((i32)index);
    RECT rc = PanelRectToRECT(r);
    InvalidateRect(gBrowse.grid, &rc, FALSE);
    if (index == gBrowse.focus && gBrowse.preview) InvalidateRect(gBrowse.preview, nullptr, FALSE);
}

// ---- Preview -----------------------------------------------------------------------------------

void BrowseFreePreview() {
    free(gBrowse.previewPixels);
    gBrowse.previewPixels = nullptr;
    gBrowse.previewTooCostly = 0;
    gBrowse.previewWidth = gBrowse.previewHeight = gBrowse.previewFullWidth = gBrowse.previewFullHeight = 0;
}

static const BrowseItem *FocusedItem() {
    return gBrowse.focus >= 0 && gBrowse.focus < gBrowse.count ? &gBrowse.items[gBrowse.focus] : nullptr;
}

void BrowseSelectionChanged() {
    BrowseFreePreview();
    gBrowse.previewRequest++;
    gBrowse.previewPending = 0;
    // Whatever was asked for before is stale now.
    if (gBrowse.previewJob) JobCancel(gBrowse.previewJob);
    XFree(gBrowse.previewQueued);
    gBrowse.previewQueued = nullptr;
    if (gBrowse.preview) KillTimer(gBrowse.preview, BrowsePreviewTimer);
    const BrowseItem *it = FocusedItem();
    if (it && !it->folder && gBrowse.preview) {
        gBrowse.previewPending = 1;
        SetTimer(gBrowse.preview, BrowsePreviewTimer, 130, nullptr);
    }
    if (gBrowse.preview) InvalidateRect(gBrowse.preview, nullptr, FALSE);
    BrowseUpdateOpenButton();
}

// Loads one preview. A load cancelled before it began (a newer request came) skips its
// decode; its result goes to the pane all the same, where the request number drops it. The
// count of running loads falls as the thread's last touch of the Browse state.
static void *BrowsePreviewThread(const ReadCancel *cancel, void *param) {
    PreviewRequest *req = (PreviewRequest *)param;
    PreviewResult *result = (PreviewResult *)XCalloc(1, sizeof(PreviewResult));
    result->request = req->request;
    result->load = req->load;
    if (!ReadCancelRequested(cancel)) {
        HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (!LoadScaled(req->path, BrowsePreviewLongest, &result->pixels, &result->width, &result->height,
                        &result->fullWidth, &result->fullHeight, cancel, &result->tooCostly)) {
            free(result->pixels);
            result->pixels = nullptr;
        }
        if (SUCCEEDED(com)) CoUninitialize();
    }
    InterlockedDecrement(&gBrowse.previewThreads);
    return result;
}

// A cancelled load waiting for decode memory looks at its cancel again.
static void PreviewWake(void *) { ThumbBudgetWake(); }

// A result the pane never received (it is gone: the program is closing).
static void FreePreviewResult(void *block) {
    PreviewResult *result = (PreviewResult *)block;
    free(result->pixels);
    XFree(result);
}

// Starts the load of a request, which it takes over. The load becomes the running one, whose
// number is previewLoads.
static void StartPreviewLoad(HWND pane, PreviewRequest *req) {
    req->load = (u32)gBrowse.previewLoads + 1;
    JobSetup setup = {};
    setup.work = BrowsePreviewThread;
    setup.wake = PreviewWake;
    setup.context = req;
    setup.freeContext = XFree;
    setup.freeResult = FreePreviewResult;
    setup.notify = pane;
    setup.message = MsgPreviewReady;
    setup.priority = THREAD_PRIORITY_BELOW_NORMAL;
    InterlockedIncrement(&gBrowse.previewThreads);
    gBrowse.previewJob = JobStart(setup);
    if (!gBrowse.previewJob) {
        InterlockedDecrement(&gBrowse.previewThreads);
        XFree(req);
        gBrowse.previewPending = 0;
        InvalidateRect(pane, nullptr, FALSE);
        return;
    }
    InterlockedIncrement(&gBrowse.previewLoads);
}

// The running load is given up: it is cancelled, its result will be dropped, and neither it
// nor the request that waited for it holds back the next preview.
static void ForgetPreviewLoad() {
    if (gBrowse.previewJob) JobCancel(gBrowse.previewJob);
    gBrowse.previewJob = 0;
    XFree(gBrowse.previewQueued);
    gBrowse.previewQueued = nullptr;
}

// The focus has rested: its preview loads now, or, while another load runs (a decode stops
// only at its next read of the file), as soon as that one ends; the running one is cancelled
// and its result will be dropped. Only the newest request waits.
static void OnPreviewTimer(HWND hwnd) {
    KillTimer(hwnd, BrowsePreviewTimer);
    const BrowseItem *it = FocusedItem();
    if (!it || it->folder) {
        gBrowse.previewPending = 0;
        return;
    }
    PreviewRequest *req = (PreviewRequest *)XCalloc(1, sizeof(PreviewRequest));
    CopyWide(req->path, 260, it->path);
    req->request = gBrowse.previewRequest;
    req->pane = hwnd;
    // A load that has ended without its result reaching the pane (the post failed) is over.
    if (gBrowse.previewJob && !JobIsRunning(gBrowse.previewJob)) ForgetPreviewLoad();
    if (gBrowse.previewJob) {
        JobCancel(gBrowse.previewJob);
        XFree(gBrowse.previewQueued);
        gBrowse.previewQueued = req;
        return;
    }
    StartPreviewLoad(hwnd, req);
}

// A load has ended with this result. When it is the running one, a waiting request starts;
// the result is shown when it answers the current request. Any program may post the message:
// only a result this program posted is read.
static void OnPreviewReady(HWND hwnd, LPARAM lp) {
    PreviewResult *result = (PreviewResult *)PostedBlockTake(MsgPreviewReady, lp);
    if (!result) return;
    if (gBrowse.previewJob && result->load == (u32)gBrowse.previewLoads) {
        gBrowse.previewJob = 0;
        if (PreviewRequest *next = gBrowse.previewQueued) {
            gBrowse.previewQueued = nullptr;
            StartPreviewLoad(hwnd, next);
        }
    }
    if (result->request == gBrowse.previewRequest) {
        BrowseFreePreview();
        gBrowse.previewPixels = result->pixels;
        gBrowse.previewWidth = result->width;
        gBrowse.previewHeight = result->height;
        gBrowse.previewFullWidth = result->fullWidth;
        gBrowse.previewFullHeight = result->fullHeight;
        gBrowse.previewTooCostly = result->tooCostly;
        gBrowse.previewPending = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
    } else {
        free(result->pixels);
    }
    XFree(result);
}

// The image's place in the pane: fitted into the image box less 4 pixels on each side. A fit
// above 1 / (DPI scale) is taken as 1, and the result never exceeds the box.
Rect BrowsePreviewImageRect(i32 paneWidth, i32 paneHeight, u32 dpi, i32 width, i32 height) {
    i32 p = PanelScale(14, dpi);
    Rect box = {p, p, paneWidth - p, paneHeight - PanelScale(168, dpi)};
    i32 inset = PanelScale(8, dpi);
    double bw = box.x1 - box.x0 - inset, bh = box.y1 - box.y0 - inset;
    if (width < 1 || height < 1 || bw < 1 || bh < 1) return Rect{0, 0, 0, 0};
    double fit = bw / width < bh / height ? bw / width : bh / height;
    double scale = fit;
    if (scale > 96.0 / dpi) scale = 1.0;
    if (scale > fit) scale = fit;
    i32 w = MaxI(1, (i32)(width * scale + 0.5)), h = MaxI(1, (i32)(height * scale + 0.5));
    w = MinI(w, (i32)bw);
    h = MinI(h, (i32)bh);
    i32 x = box.x0 + (box.x1 - box.x0 - w) / 2, y = box.y0 + (box.y1 - box.y0 - h) / 2;
    return Rect{x, y, x + w, y + h};
}

// "Modified 03/07/2024 4:05 PM" in local time; a zero time gives an empty line.
void BrowseFormatTime(wchar_t *out, size_t capacity, const wchar_t *label, FILETIME time) {
    out[0] = 0;
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return;
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &st)) return;
    i32 hour = st.wHour % 12;
    swprintf(out, capacity, L"%ls %02d/%02d/%04d %d:%02d %ls", label, st.wMonth, st.wDay, st.wYear,
             hour == 0 ? 12 : hour, st.wMinute, st.wHour < 12 ? L"AM" : L"PM");
}

static void DrawPreviewPixels(HDC dc, Rect r) {
    BITMAPINFO bi = UiTopDownDib(gBrowse.previewWidth, gBrowse.previewHeight);
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, 0, 0, gBrowse.previewWidth, gBrowse.previewHeight,
                  gBrowse.previewPixels, &bi, DIB_RGB_COLORS, SRCCOPY);
}

// What the pane says in place of a preview: nothing focused, a folder, a load under way, a file
// refused for what loading it would cost, or one that could not be loaded.
const wchar_t *BrowsePreviewMessage() {
    const BrowseItem *it = FocusedItem();
    return !it                        ? L"Select an image to preview"
           : it->folder               ? L"Folder"
           : gBrowse.previewPending   ? L"Loading\u2026"
           : gBrowse.previewTooCostly ? L"Would take too much memory or time to preview"
                                      : L"No preview available";
}

static void PaintPreview(HDC dc, i32 width, i32 height) {
    i32 p = PanelScale(14);
    RECT all = {0, 0, width, height}, edge = {0, 0, 1, height};
    UiFillRect(dc, &all, gApp.clrField);
    UiFillRect(dc, &edge, gApp.clrBorder);
    Rect box = {p, p, width - p, height - PanelScale(168)};
    bool boxShown = p < box.x1 && p < box.y1;
    if (boxShown) UiFillRoundRect(dc, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, PanelScale(8), gApp.clrEdit);
    const BrowseItem *it = FocusedItem();
    if (gBrowse.previewPixels && boxShown) {
        Rect r = BrowsePreviewImageRect(width, height, gApp.dpi ? gApp.dpi : 96, gBrowse.previewWidth,
                                        gBrowse.previewHeight);
        if (!RectIsEmpty(r)) DrawPreviewPixels(dc, r);
    } else if (boxShown) {
        RECT tr = PanelRectToRECT(box);
        UiDrawText(dc, BrowsePreviewMessage(), &tr, gApp.clrTextDim, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                   gApp.fontUi);
    }
    if (!it) return;
    i32 y = height - PanelScale(160);
    RECT name = {p, y, width - p, y + PanelScale(22)};
    UiDrawText(dc, PathFileName(it->path), &name, gApp.clrText, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
               gApp.fontUiBold);
    y += PanelScale(22) + PanelScale(2);
    wchar_t line[128] = L"";
    if (!it->folder) {
        wchar_t size[48];
        FormatByteSize(size, 48, (i64)it->size);
        i32 fw = gBrowse.previewPixels ? gBrowse.previewFullWidth : it->fullWidth;
        i32 fh = gBrowse.previewPixels ? gBrowse.previewFullHeight : it->fullHeight;
        if (fw > 0)
            swprintf(line, 128, L"%d \u00d7 %d px  \u2022  %ls", fw, fh, size);
        else
            swprintf(line, 128, L"%ls", size);
    }
    const wchar_t *lines[3];
    wchar_t modified[96], created[96];
    BrowseFormatTime(modified, 96, L"Modified", it->written);
    BrowseFormatTime(created, 96, L"Created", it->created);
    lines[0] = line;
    lines[1] = modified;
    lines[2] = created;
    for (const wchar_t *text : lines) {
        RECT r = {p, y, width - p, y + PanelScale(22)};
        UiDrawText(dc, text, &r, gApp.clrTextDim, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, gApp.fontUi);
        y += PanelScale(22);
    }
}

static void PaintPreviewBuffered(HWND, HDC dc, Rect client) { PaintPreview(dc, client.x1, client.y1); }

LRESULT CALLBACK BrowsePreviewWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PanelPaintBuffered(hwnd, PaintPreviewBuffered);
    case WM_TIMER:
        if (wp == BrowsePreviewTimer) OnPreviewTimer(hwnd);
        return 0;
    case MsgPreviewReady: OnPreviewReady(hwnd, lp); return 0;
    case WM_XBUTTONUP: BrowseXButton(msg, wp); return TRUE;
    case WM_DESTROY:
        KillTimer(hwnd, BrowsePreviewTimer);
        // No result can reach this pane any more.
        if (gBrowse.preview == hwnd) {
            ForgetPreviewLoad();
            gBrowse.preview = nullptr;
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
