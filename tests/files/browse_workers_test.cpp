// The Browse tab's worker threads: how many start, a result for an item trimmed while it
// loaded, loads of a folder left, closing the tab while they load, and shut-down while every
// worker is busy on a large or a slow file.
#include "tests/files/browse_fixture.h"

#include "files/codec/codecs.h"
#include "files/walk/image_limits.h"
#include "files/codec/thumb_budget.h"
#include "shell/jobs.h"

#include <atomic>

using namespace browse_test;

namespace {

class BrowseWorkersTest : public GuiTest {
protected:
    // A scratch folder of 40 photos named prefix0.jpg and on, with the program started on
    // another, empty one.
    std::wstring FortyPhotosIn(const wchar_t *name, const wchar_t *prefix) {
        std::wstring folder = GuiScratchPath(name, true);
        CopyMany("codecs/small-100x50.jpg", folder, prefix, L".jpg", 40);
        StartOn(GuiScratchPath(L"empty", true));
        return folder;
    }
    // Forty such photos shown with every worker and the preview of the first held inside a
    // decode.
    void HoldEveryLoadIn(const wchar_t *name, const wchar_t *prefix, std::wstring *shown = nullptr) {
        std::wstring folder = FortyPhotosIn(name, prefix);
        if (shown) *shown = folder;
        BrowseHoldLoads(true);
        ASSERT_TRUE(BrowseNavigate(folder.c_str()));
        ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.loadsWaiting == gBrowse.workerCount; }, "every worker decoding",
                                 20000));
        BrowseMoveFocus(0, false, false);
        SendMessageW(gBrowse.preview, WM_TIMER, BrowsePreviewTimer, 0);
        ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.loadsWaiting == gBrowse.workerCount + 1; },
                                 "the preview decoding", 20000));
    }
};

TEST(BrowseWorkerPlan, OneFewerThanTheProcessorsBetweenTwoAndSix) {
    struct {
        i32 processors, workers, limit;
    } cases[] = {{1, 2, 1}, {2, 2, 1}, {3, 2, 1}, {4, 3, 1}, {5, 4, 2}, {7, 6, 3}, {8, 6, 3}, {16, 6, 3}};
    for (const auto &c : cases) {
        i32 workers = 0, limit = 0;
        BrowseWorkerPlan(c.processors, &workers, &limit);
        EXPECT_EQ(workers, c.workers) << c.processors;
        EXPECT_EQ(limit, c.limit) << c.processors;
    }
}

TEST_F(BrowseWorkersTest, AResultForAnItemTrimmedWhileItLoadedIsFreedAndTheItemLoadsAgain) {
    std::wstring folder = GuiScratchPath(L"trimmed", true);
    CopyMany("codecs/small-100x50.jpg", folder, L"t", L".jpg", 600);
    StartOn(GuiScratchPath(L"empty", true), L"Tile=80\r\n");
    BrowseHoldResults(true);
    ASSERT_TRUE(BrowseNavigate(folder.c_str()));
    ASSERT_TRUE(GuiPumpUntil(WorkersBusy, "every worker busy", 20000));
    // Far down the trim resets the items being loaded; back at the top they are wanted again.
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_GT(gBrowse.keepFirst, gBrowse.workerCount);
    for (i32 i = 0; i < gBrowse.workerCount; i++) EXPECT_EQ(ItemState(i), 0) << i;
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_TOP, 0);
    ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.paused == 0; }, "resume timer", 5000));
    LONG dropped = gBrowse.trimDropped;
    BrowseHoldResults(false);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "rows in view", 30000));
    ASSERT_TRUE(GuiPumpUntil(WorkersIdle, "workers idle", 10000));
    EXPECT_EQ(gBrowse.trimDropped - dropped, gBrowse.workerCount) << "each held result is freed, not stored";
    // Every stored thumbnail is still held by its item: nothing was stored twice.
    EXPECT_EQ(gBrowse.thumbsStored, LiveThumbs());
    for (i32 i = 0; i < gBrowse.workerCount; i++) EXPECT_EQ(ItemState(i), 2) << i;
}

// Files named "old..." walked by the codecs, and the walks of them held until gLeft is set.
std::atomic<int> gOldWalks;
HANDLE gLeft;

bool IsOld(const wchar_t *path) { return wcsncmp(PathFileName(path), L"old", 3) == 0; }

void CountOldWalk(const wchar_t *path) {
    if (IsOld(path)) gOldWalks++;
}

void HoldOldWalk(const wchar_t *path) {
    if (!IsOld(path)) return;
    gOldWalks++;
    WaitForSingleObject(gLeft, 30000);
}

// A folder left while its loads wait to begin: nobody takes their results, so none of them
// opens its file, and the workers go on to the folder shown.
TEST_F(BrowseWorkersTest, LoadsOfAFolderLeftBeforeTheyBeginOpenNothingOfIt) {
    std::wstring old = FortyPhotosIn(L"left", L"old");
    std::wstring next = GuiScratchPath(L"next", true);
    CopyMany("codecs/small-100x50.jpg", next, L"new", L".jpg", 4);
    BrowseHoldLoads(true);
    ASSERT_TRUE(BrowseNavigate(old.c_str()));
    ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.loadsWaiting == gBrowse.workerCount; }, "every load held", 20000));
    LONG stale = gBrowse.staleDropped;
    gOldWalks = 0;
    CodecSetWalkHook(CountOldWalk);
    ASSERT_TRUE(BrowseNavigate(next.c_str()));
    BrowseHoldLoads(false);
    bool loaded = GuiPumpUntil([] { return VisibleLoaded() && WorkersIdle(); }, "the new folder's thumbnails", 20000);
    CodecSetWalkHook(nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(gOldWalks, 0) << "files of the folder left were opened";
    EXPECT_EQ(gBrowse.staleDropped - stale, gBrowse.workerCount) << "each held load is dropped";
    for (i32 i = 0; i < gBrowse.count; i++) EXPECT_EQ(ItemState(i), 2) << i;
}

// A folder left while its loads have walked their files and not yet decoded them: they do not
// go on to reserve decode memory (here all taken, so that a load wanting some would wait) and
// decode for nobody.
TEST_F(BrowseWorkersTest, LoadsOfAFolderLeftAfterTheirWalkReserveNoDecodeMemory) {
    std::wstring old = FortyPhotosIn(L"walked", L"old");
    gLeft = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gOldWalks = 0;
    CodecSetWalkHook(HoldOldWalk);
    ASSERT_TRUE(BrowseNavigate(old.c_str()));
    bool walked = GuiPumpUntil([] { return gOldWalks == gBrowse.workerCount; }, "every load in its walk", 20000);
    bool taken = ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr);
    ASSERT_TRUE(BrowseNavigate(GuiScratchPath(L"empty", true).c_str()));
    SetEvent(gLeft);
    bool settled = GuiPumpUntil([] { return WorkersIdle() || ThumbBudgetWaiters() > 0; }, "the loads' end", 20000);
    i32 waiting = ThumbBudgetWaiters();
    if (taken) ThumbBudgetGive(ImageThumbMaxDecodeBytes);
    EXPECT_TRUE(GuiPumpUntil(WorkersIdle, "workers idle", 20000));
    CodecSetWalkHook(nullptr);
    CloseHandle(gLeft);
    ASSERT_TRUE(walked);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(settled);
    EXPECT_EQ(waiting, 0) << "loads of the folder left wait to decode";
}

// Items of the folder shown that hold a thumbnail or are being loaded.
i32 ItemsTouched() {
    i32 n = 0;
    for (i32 i = 0; i < gBrowse.count; i++) n += ItemState(i) != 0;
    return n;
}

// Closing the Browse tab ends its work at once: what the loads inside a decode bring back is
// dropped, no worker takes another item, and the preview that was loading or waiting for its
// timer is given up. Opened again, the tab loads as before.
TEST_F(BrowseWorkersTest, ClosingTheTabDropsTheLoadsInADecodeAndStartsNoOther) {
    std::wstring folder;
    ASSERT_NO_FATAL_FAILURE(HoldEveryLoadIn(L"closing", L"c", &folder));
    BrowseMoveFocus(1, false, false);  // its preview waits for the timer
    LONG held = gBrowse.workerCount, stale = gBrowse.staleDropped, stored = gBrowse.thumbsStored;
    LONG previews = gBrowse.previewLoads;

    TabCloseBrowse();
    EXPECT_FALSE(gBrowse.previewPending);
    EXPECT_FALSE(KillTimer(gBrowse.preview, BrowsePreviewTimer)) << "the waiting preview is still due";
    BrowseHoldLoads(false);
    EXPECT_TRUE(GuiPumpUntil([&] { return gBrowse.staleDropped - stale == held; }, "the held loads dropped", 20000));
    EXPECT_TRUE(GuiPumpUntil([] { return BrowseLiveWorkers() == 0 && JobRunningCount() == 0; },
                             "the closed tab's loads ended", 20000));
    EXPECT_EQ(gBrowse.thumbsStored, stored);
    EXPECT_EQ(ItemsTouched(), 0) << "a worker loaded an item of the closed tab";
    EXPECT_EQ(gBrowse.previewLoads, previews);
    EXPECT_EQ(gBrowse.previewPixels, nullptr);

    TabShowBrowse();
    ASSERT_TRUE(BrowseNavigate(folder.c_str()));
    EXPECT_TRUE(GuiPumpUntil(VisibleLoaded, "the thumbnails once the tab is open again", 20000));
    BrowseMoveFocus(2, false, false);
    EXPECT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending && gBrowse.previewPixels; }, "the preview"));
}

// Loads waiting for decode memory when the tab closes (here from behind a document) stop
// waiting, even while the memory stays taken, and load nothing once it is given back.
TEST_F(BrowseWorkersTest, ClosingTheTabEndsTheWaitsForDecodeMemory) {
    std::wstring folder = FortyPhotosIn(L"waiting", L"w");
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    ASSERT_TRUE(BrowseNavigate(folder.c_str()));
    bool waiting = GuiPumpUntil([] { return ThumbBudgetWaiters() == gBrowse.workerCount; }, "every worker waiting",
                                20000);
    LONG stored = gBrowse.thumbsStored;
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    EXPECT_TRUE(gApp.browseOpen);
    TabClose(-1);
    EXPECT_FALSE(gApp.browseOpen);
    bool ended = GuiPumpUntil([] { return ThumbBudgetWaiters() == 0; }, "the waits' end", 5000);
    ThumbBudgetGive(ImageThumbMaxDecodeBytes);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(GuiPumpUntil([] { return BrowseLiveWorkers() == 0 && WorkersIdle(); }, "the workers' end", 20000));
    EXPECT_EQ(gBrowse.thumbsStored, stored);
    EXPECT_EQ(ItemsTouched(), 0);
}

// Shut-down never takes the codecs away under a worker: when it returns, either every worker
// has ended, or GDI+ is still up for those that decode on past its bound.
bool CodecsSafeForWorkers() { return BrowseLiveWorkers() == 0 || gGdiplusReady; }

TEST_F(BrowseWorkersTest, ShutDownReleasesBusyWorkersAndNeverShutsTheCodecsUnderOne) {
    std::wstring folder = GuiScratchPath(L"large", true);
    CopyMany("browse/gradient-4000x3000.jpg", folder, L"photo", L".jpg", 40);
    StartOn(GuiScratchPath(L"empty", true));
    ASSERT_TRUE(GuiPumpUntil([] { return BrowseLiveWorkers() == gBrowse.workerCount; }, "workers started"));
    // Held results keep every worker busy at the moment the program closes.
    BrowseHoldResults(true);
    ASSERT_TRUE(BrowseNavigate(folder.c_str()));
    ASSERT_TRUE(GuiPumpUntil(WorkersBusy, "busy workers", 30000));
    GuiStopApp();
    EXPECT_TRUE(CodecsSafeForWorkers());
    // The stop released them: they end by themselves, none waits for more work.
    EXPECT_TRUE(GuiPumpUntil([] { return BrowseLiveWorkers() == 0; }, "the held workers' end", 30000));

    // Without the hold: closing while large files decode.
    StartOn(GuiScratchPath(L"empty", true));
    ASSERT_TRUE(BrowseNavigate(folder.c_str()));
    ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.busyWorkers > 0; }, "a decode under way", 30000));
    GuiStopApp();
    EXPECT_TRUE(CodecsSafeForWorkers());
    EXPECT_TRUE(GuiPumpUntil([] { return BrowseLiveWorkers() == 0; }, "the workers' end", 30000));
}

TEST_F(BrowseWorkersTest, WorkerCountFollowsTheProcessorCount) {
    std::wstring empty = GuiScratchPath(L"empty", true);
    struct {
        i32 processors, workers, limit;
    } cases[] = {{2, 2, 1}, {8, 6, 3}};
    for (const auto &c : cases) {
        UtilForceCpuCount(c.processors);
        StartOn(empty);
        EXPECT_EQ(gBrowse.workerCount, c.workers);
        EXPECT_EQ(gBrowse.inFlightLimit, c.limit);
        EXPECT_TRUE(GuiPumpUntil([&] { return BrowseLiveWorkers() == c.workers; }, "worker threads"));
        GuiStopApp();
    }
    UtilResetCpuCount();
}

// Opens the load gate when the test has not stopped it within a limit far beyond
// shut-down's bound, so that code which waits for the loads cannot hang the test.
struct GateWatch {
    HANDLE stop;
    volatile LONG opened;
};

DWORD WINAPI WatchGate(void *param) {
    GateWatch *w = (GateWatch *)param;
    if (WaitForSingleObject(w->stop, 30000) == WAIT_TIMEOUT) {
        InterlockedExchange(&w->opened, 1);
        BrowseHoldLoads(false);
    }
    return 0;
}

TEST_F(BrowseWorkersTest, ShutDownReturnsWhileWorkersAndThePreviewAreInASlowDecode) {
    ASSERT_NO_FATAL_FAILURE(HoldEveryLoadIn(L"slow", L"s"));

    GateWatch watch = {CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    HANDLE watcher = CreateThread(nullptr, 0, WatchGate, &watch, 0, nullptr);
    ASSERT_TRUE(watcher);
    GuiStopApp();
    EXPECT_EQ(watch.opened, 0) << "shut-down waited for the decodes to finish";
    EXPECT_TRUE(gGdiplusReady) << "GDI+ stays up under decodes that still run";
    SetEvent(watch.stop);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    CloseHandle(watch.stop);

    // Released, the decodes end by themselves; what they used is freed once they have.
    BrowseHoldLoads(false);
    ASSERT_TRUE(GuiPumpUntil([] { return JobRunningCount() == 0; }, "the workers' end", 20000));
    EXPECT_EQ(BrowseLiveWorkers(), 0);
    EXPECT_TRUE(JobsShutdown(0));
    BrowseShutdown();
    EXPECT_FALSE(gBrowse.lockReady);
    CodecShutdown();
}

}  // namespace
