// Shared by the Browse tab's files: the host and navigation (browse.cpp), the thumbnail
// workers and preview pane (browse_thumbs.cpp) and the grid window (browse_grid.cpp).
#pragma once
#include "files/browse.h"
#include "shell/paint_buffer.h"

enum : UINT {
    MsgThumbReady = WM_APP + 1,    // wParam folder generation, lParam item index
    MsgPreviewReady = WM_APP + 2,  // lParam a PreviewResult
};

enum : i32 {
    BrowseIdTree = 201,
    BrowseIdPath = 202,
    BrowseIdUp = 203,
    BrowseIdRefresh = 204,
    BrowseIdSort = 205,
    BrowseIdTile = 206,
    BrowseIdOpen = 207,
    BrowseIdBack = 208,
    BrowseIdForward = 209,
    BrowseIdGrid = 401,
    BrowseGridTimer = 77,          // 90 ms: loading resumes after a fast scroll
    BrowsePreviewTimer = 99,       // 130 ms: a preview loads once the focus has rested
    BrowseHistoryMax = 64,
    BrowseTileMin = 80,
    BrowseTileMax = 320,
    BrowseTileDefault = 150,
    BrowseMaxWorkers = 6,
    BrowseThumbLongest = 256,
    BrowsePreviewLongest = 1400,
};

enum BrowseSortOrder : i32 {
    BrowseSortName = 0,
    BrowseSortNewest = 1,
    BrowseSortOldest = 2,
    BrowseSortLargest = 3,
    BrowseSortSmallest = 4,
};

struct BrowseState {
    HWND host, tree, pathBox, back, forward, up, refresh, sortBox, slider, open, grid, preview;

    // Membership and every item's thumb, sizes and state change under lock.
    BrowseItem *items;  // owned
    i32 count, capacity;
    volatile LONG generation;  // raised by every listing

    wchar_t folder[260];  // empty before the first navigation
    wchar_t history[BrowseHistoryMax][260];
    i32 historyCount;     // 0..64
    i32 historyPos;       // -1 when empty

    i32 focus, anchor, hover;  // item indices, -1 for none
    i32 scroll;                // grid scroll offset in pixels
    i32 tile;                  // 80..320, at 96 DPI
    i32 sort;                  // a BrowseSortOrder
    i32 showHidden;            // -1 until read
    u8 syncing;                // the program moves the tree: its selection change does not navigate
    u8 wine;

    PaintBuffer gridBuffer;    // the grid's back buffer, kept between paints

    // Thumbnail workers. The six bands and paused are written by the UI thread with atomic
    // exchanges and read by the workers under the lock.
    CRITICAL_SECTION lock;
    u8 lockReady;
    HANDLE workEvent;  // manual reset: there may be work
    volatile LONG visibleFirst, visibleLast, prefetchFirst, prefetchLast, keepFirst, keepLast;
    volatile LONG paused;
    i32 lastWakeOffset;
    volatile LONG inFlight;  // prefetch loads in progress, changed under the lock
    i32 inFlightLimit;
    u32 workerJobs[BrowseMaxWorkers];  // the job ids of the workers that run for the tab
    i32 workerCount;                   // 0 once closing the tab has cancelled them
    volatile LONG busyWorkers;     // workers between a claim and its publication
    volatile LONG staleDropped;    // results dropped because the folder changed or the tab closed meanwhile
    volatile LONG trimDropped;     // results dropped because the trim reset their item meanwhile
    volatile LONG thumbsStored;    // results stored in an item
    // Test seam: while set, a worker that has loaded waits for holdEvent before publishing.
    volatile LONG holdResults;
    HANDLE holdEvent;  // manual reset
    // Test seam: while set, every load of a thumbnail or a preview waits for loadGate before
    // it decodes, as the decode of a slow file takes its time. Stopping the workers does not
    // open it.
    volatile LONG holdLoads;
    volatile LONG loadsWaiting;  // loads waiting at the gate now
    HANDLE loadGate;             // manual reset

    // Preview.
    u32 *previewPixels;  // owned (malloc), null when none
    i32 previewWidth, previewHeight, previewFullWidth, previewFullHeight;
    u32 previewRequest;  // raised whenever the focused item changes
    u8 previewPending;
    u8 previewTooCostly;  // no preview is shown because the file would cost too much to load
    // One preview load runs at a time. A request made meanwhile waits in previewQueued (owned;
    // a newer request replaces it) and starts when the running load has posted its result.
    u32 previewJob;                        // the running load's job id, 0 when none
    struct PreviewRequest *previewQueued;  // null when none waits
    volatile LONG previewThreads;          // preview loads running, given-up ones included
    volatile LONG previewLoads;            // preview loads started since start-up; the running
                                           // one is number previewLoads
};

extern BrowseState gBrowse;

// Item index bands of the scroll state; keep bands may reach below 0 or past the count.
struct BrowseBands {
    i32 visibleFirst, visibleLast, prefetchFirst, prefetchLast, keepFirst, keepLast;
};

// Pure geometry, in pixels at the given DPI.
struct BrowseGridMetrics {
    i32 margin, cellWidth, cellHeight, box;
};
BrowseGridMetrics BrowseGridMetricsFor(i32 tile, u32 dpi);
i32 BrowseGridColumnsFor(i32 clientWidth, const BrowseGridMetrics &m);
i32 BrowseGridContentHeight(i32 count, i32 columns, const BrowseGridMetrics &m);
BrowseBands BrowseBandsFor(i32 offset, i32 clientHeight, i32 cellHeight, i32 columns, i32 margin);
void BrowseWorkerPlan(i32 processors, i32 *workers, i32 *inFlightLimit);
Rect BrowsePreviewImageRect(i32 paneWidth, i32 paneHeight, u32 dpi, i32 width, i32 height);

struct BrowseHostLayout {
    Rect back, forward, up, refresh, path, sort, slider, open, tree, grid, preview;
    u8 previewShown;
};
BrowseHostLayout BrowseHostLayoutFor(i32 width, i32 height, u32 dpi);

// Text helpers.
void BrowseFormatStatus(wchar_t *out, size_t capacity, i32 images);
const wchar_t *BrowsePreviewMessage();
void BrowseFormatTime(wchar_t *out, size_t capacity, const wchar_t *label, FILETIME time);

// browse.cpp
bool BrowseGoTo(const wchar_t *folder, bool record);
void BrowseGoUp();
void BrowseHistoryStep(i32 step);
void BrowseSetTile(i32 tile, bool fromSlider);
bool BrowseXButton(UINT msg, WPARAM wp);
void BrowseUpdateOpenButton();

// browse_thumbs.cpp
void BrowseStartWorkers();
bool BrowseStopWorkers();
void BrowseHoldResults(bool hold);
void BrowseHoldLoads(bool hold);
i32 BrowseLiveWorkers();
void BrowseUpdateScroll(i32 wanted);
void BrowseSelectionChanged();
void BrowseOnGridTimer(HWND grid);
void BrowseOnThumbReady(WPARAM generation, LPARAM index);
void BrowseFreePreview();
LRESULT CALLBACK BrowsePreviewWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// browse_grid.cpp
LRESULT CALLBACK BrowseGridWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BrowseGridMetrics BrowseGridCurrentMetrics();
i32 BrowseGridColumns();
Rect BrowseGridCellRect(i32 index);
i32 BrowseGridHitTest(i32 x, i32 y);
void BrowseClickSelect(i32 index, bool ctrl, bool shift);
void BrowseMoveFocus(i32 index, bool shift, bool ctrl);
void BrowseOpenSelected();
void BrowseGridFreeBackBuffer();
