// The Browse tab's thumbnails and preview pane: the rows in view load first, results of a
// folder left meanwhile are dropped, far thumbnails are trimmed while scrolling, loading
// pauses during a fling, and the preview loads once the focus rests.
#include "tests/files/browse_fixture.h"

#include "files/codec/codecs.h"
#include "shell/jobs.h"
#include "tests/support/test_data.h"

#include <atomic>
#include <cstdlib>

using namespace browse_test;

namespace {

class BrowseThumbsTest : public GuiTest {};

TEST(BrowseBands, FollowTheOffsetInWholeRows) {
    struct {
        i32 offset;
        BrowseBands b;
    } cases[] = {{0, {0, 19, -10, 39, -40, 69}}, {5, {0, 19, -10, 39, -40, 69}}, {1000, {20, 44, 10, 64, -20, 94}}};
    for (const auto &c : cases) {
        BrowseBands b = BrowseBandsFor(c.offset, 600, 206, 5, 10);
        EXPECT_EQ(b.visibleFirst, c.b.visibleFirst) << c.offset;
        EXPECT_EQ(b.visibleLast, c.b.visibleLast) << c.offset;
        EXPECT_EQ(b.prefetchFirst, c.b.prefetchFirst) << c.offset;
        EXPECT_EQ(b.prefetchLast, c.b.prefetchLast) << c.offset;
        EXPECT_EQ(b.keepFirst, c.b.keepFirst) << c.offset;
        EXPECT_EQ(b.keepLast, c.b.keepLast) << c.offset;
    }
}

TEST(BrowsePreviewFit, StaysInsideThePaneAtHighDpiAndNeverEnlarges) {
    struct {
        u32 dpi;
        i32 paneW, paneH, w, h;
        i32 drawnW, drawnH;
    } cases[] = {
        // 144 DPI, an image a little wider than the box: fitted, not drawn at its own size.
        {144, 600, 900, 600, 400, 546, 364},
        {96, 400, 700, 100, 50, 100, 50},      // small: its own size
        {96, 400, 700, 1400, 700, 364, 182},   // large: fitted to the width
        {144, 600, 900, 300, 200, 300, 200},   // below 1 / 1.5 of the box: its own size
    };
    for (const auto &c : cases) {
        Rect r = BrowsePreviewImageRect(c.paneW, c.paneH, c.dpi, c.w, c.h);
        EXPECT_EQ(r.x1 - r.x0, c.drawnW) << c.dpi << " " << c.w;
        EXPECT_EQ(r.y1 - r.y0, c.drawnH) << c.dpi << " " << c.w;
        i32 p = MulDiv(14, c.dpi, 96);
        EXPECT_GE(r.x0, p);
        EXPECT_LE(r.x1, c.paneW - p);
        EXPECT_LE(r.y1, c.paneH - MulDiv(168, c.dpi, 96));
    }
    Rect none = BrowsePreviewImageRect(20, 20, 96, 100, 100);
    EXPECT_TRUE(RectIsEmpty(none));
}

TEST_F(BrowseThumbsTest, VisibleRowsLoadFirstThenThePrefetchBandAndNothingBeyond) {
    std::wstring folder = GuiScratchPath(L"three-hundred", true);
    CopyMany("codecs/small-100x50.jpg", folder, L"img", L".jpg", 300);
    StartOn(folder);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "visible thumbnails", 30000));
    ASSERT_GT(gBrowse.prefetchLast + 1, 0);
    ASSERT_LT(gBrowse.keepLast, 299) << "the window shows too much of the folder for this test";
    auto prefetchLoaded = [] {
        for (i32 i = MaxI(gBrowse.prefetchFirst, 0); i <= gBrowse.prefetchLast; i++)
            if (ItemState(i) != 2) return false;
        return true;
    };
    ASSERT_TRUE(GuiPumpUntil(prefetchLoaded, "prefetch band", 30000));
    ASSERT_TRUE(GuiPumpUntil(WorkersIdle, "workers idle", 10000));
    for (i32 i = gBrowse.prefetchLast + 1; i < gBrowse.count; i++) ASSERT_EQ(ItemState(i), 0) << i;
    EXPECT_EQ(gBrowse.thumbsStored, gBrowse.prefetchLast + 1);
    // A thumbnail smaller than the tile is stored and drawn at its own size, centred.
    const BrowseItem &first = gBrowse.items[0];
    EXPECT_EQ(first.thumbWidth, 100);
    EXPECT_EQ(first.thumbHeight, 50);
    EXPECT_EQ(first.fullWidth, 100);
    Rect cell = BrowseGridCellRect(0);
    i32 t = MulDiv(gBrowse.tile, gApp.dpi, 96), box = MulDiv(9, gApp.dpi, 96);
    i32 cx = cell.x0 + box + t / 2, cy = cell.y0 + box + t / 2;
    EXPECT_EQ(GridPixel(cx, cy), first.thumb[25 * 100 + 50] | 0xFF000000u);
    EXPECT_EQ(first.cellBitmapWidth, 100);
    // The size line under the name.
    EXPECT_EQ(StatusBarText(), std::wstring(L"Ready (300 images)"));
}

TEST_F(BrowseThumbsTest, ResultsOfAFolderLeftMeanwhileAreDroppedAndCounted) {
    std::wstring a = GuiScratchPath(L"a", true), b = GuiScratchPath(L"b", true);
    CopyMany("codecs/large-640x480.jpg", a, L"big", L".jpg", 40);
    CopyMany("codecs/rgba.png", b, L"alpha", L".png", 40);
    StartOn(GuiScratchPath(L"empty", true));
    BrowseHoldResults(true);
    ASSERT_TRUE(BrowseNavigate(a.c_str()));
    ASSERT_TRUE(GuiPumpUntil(WorkersBusy, "every worker busy", 20000));
    LONG stale = gBrowse.staleDropped, stored = gBrowse.thumbsStored;
    ASSERT_TRUE(BrowseNavigate(b.c_str()));
    for (i32 i = 0; i < gBrowse.count; i++) EXPECT_EQ(gBrowse.items[i].state, 0);
    BrowseHoldResults(false);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "thumbnails of the new folder", 30000));
    ASSERT_TRUE(GuiPumpUntil(WorkersIdle, "workers idle", 10000));
    EXPECT_EQ(gBrowse.staleDropped - stale, gBrowse.workerCount) << "each held result of the old folder";
    // What was stored belongs to the new folder: the 640 x 480 pictures never arrive.
    i32 live = 0;
    for (i32 i = 0; i < gBrowse.count; i++) {
        const BrowseItem &it = gBrowse.items[i];
        if (!it.thumb) continue;
        live++;
        EXPECT_NE(it.fullWidth, 640) << i;
        EXPECT_EQ(wcsncmp(it.path, b.c_str(), b.size()), 0);
    }
    EXPECT_EQ(gBrowse.thumbsStored - stored, live);
}

TEST_F(BrowseThumbsTest, TrimmingBoundsLiveThumbnailsWhileScrollingTwoThousandImages) {
    std::wstring folder = GuiScratchPath(L"two-thousand", true);
    CopyMany("codecs/rgb24.bmp", folder, L"p", L".bmp", 2000);
    StartOn(folder, L"Tile=80\r\n");
    ASSERT_EQ(gBrowse.count, 2000);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "first screen", 30000));
    i32 most = 0;
    for (i32 step = 0; step < 12; step++) {
        SendMessageW(gBrowse.grid, WM_VSCROLL, SB_PAGEDOWN, 0);
        ASSERT_EQ(gBrowse.paused, 0) << "nine tenths of a page is no fling";
        ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "rows in view", 30000));
        i32 band = gBrowse.keepLast - gBrowse.keepFirst + 1;
        i32 live = LiveThumbs();
        most = MaxI(most, live);
        EXPECT_LE(live, band) << step;
    }
    EXPECT_GT(most, 0);
    // The first rows are far behind now: trimmed.
    EXPECT_GT(gBrowse.keepFirst, 0);
    EXPECT_EQ(ItemState(0), 0);
    EXPECT_EQ(gBrowse.items[0].cellBitmap, nullptr);

    // A jump to the end is a fling: loading pauses, and resumes there after 90 ms.
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(gBrowse.paused, 1);
    EXPECT_EQ(ItemState(1999), 0);
    ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.paused == 0; }, "resume timer", 5000));
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "last rows", 30000));
    EXPECT_EQ(ItemState(1999), 2);
    EXPECT_LE(LiveThumbs(), gBrowse.keepLast - gBrowse.keepFirst + 1);
    // Back at the top the first thumbnail loads again.
    SendMessageW(gBrowse.grid, WM_VSCROLL, SB_TOP, 0);
    ASSERT_TRUE(GuiPumpUntil([] { return ItemState(0) == 2; }, "first item again", 30000));
}

TEST_F(BrowseThumbsTest, TransparencyIsLaidOverACheckerboardInTheGridButNotInThePreview) {
    std::wstring folder = GuiScratchPath(L"mixed", true);
    CopyData("codecs/rgba.png", Join(folder, L"alpha.png"));
    CopyData("hdr/im-flat.hdr", Join(folder, L"light.hdr"));
    CopyData("fileops/two-layers.vly", Join(folder, L"layers.vly"));
    StartOn(folder);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "thumbnails"));
    EXPECT_EQ(ItemState(ItemIndex(L"light.hdr")), 3);
    EXPECT_EQ(ItemState(ItemIndex(L"layers.vly")), 3);
    i32 alpha = ItemIndex(L"alpha.png");
    ASSERT_EQ(ItemState(alpha), 2);

    u32 *pixels = nullptr;
    i32 w = 0, h = 0, dpi = 0;
    ASSERT_TRUE(CodecLoadFile(Join(folder, L"alpha.png").c_str(), &pixels, &w, &h, &dpi, nullptr));
    const BrowseItem &it = gBrowse.items[alpha];
    ASSERT_EQ(it.thumbWidth, w);
    ASSERT_EQ(it.thumbHeight, h);
    i32 translucent = 0;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            u32 p = pixels[y * w + x];
            u32 square = ((x / 8 + y / 8) & 1) ? 0xFFB8B8B8u : 0xFF8C8C8Cu;
            translucent += (p >> 24) < 255;
            ASSERT_EQ(it.thumb[y * w + x], BlendOver(square, p)) << x << "," << y;
        }
    EXPECT_GT(translucent, 0) << "the fixture has transparent pixels";

    // Focused, the preview holds the pixels as they are, alpha and all.
    BrowseClickSelect(alpha, false, false);
    EXPECT_TRUE(gBrowse.previewPending);
    ASSERT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending; }, "preview"));
    ASSERT_NE(gBrowse.previewPixels, nullptr);
    ASSERT_EQ(gBrowse.previewWidth, w);
    EXPECT_EQ(memcmp(gBrowse.previewPixels, pixels, (size_t)w * h * 4), 0);
    free(pixels);

    // A Radiance file has no preview.
    BrowseClickSelect(ItemIndex(L"light.hdr"), false, false);
    ASSERT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending; }, "preview of the HDR file"));
    EXPECT_EQ(gBrowse.previewPixels, nullptr);
}

// Each thumbnail is estimated and decoded from one walk of its file, whatever its format.
std::atomic<int> gWalks[3];
const wchar_t *const kWalked[3] = {L"photo.jpg", L"picture.png", L"still.webp"};

void CountWalk(const wchar_t *path) {
    for (int i = 0; i < 3; i++)
        if (_wcsicmp(PathFileName(path), kWalked[i]) == 0) gWalks[i]++;
}

TEST_F(BrowseThumbsTest, EachThumbnailWalksItsFileOnce) {
    std::wstring folder = GuiScratchPath(L"walked", true);
    CopyData("codecs/large-640x480.jpg", Join(folder, kWalked[0]));
    CopyData("codecs/png-300dpi.png", Join(folder, kWalked[1]));
    CopyData("codecs/still-64x32.webp", Join(folder, kWalked[2]));
    for (std::atomic<int> &w : gWalks) w = 0;
    CodecSetWalkHook(CountWalk);
    StartOn(folder);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "thumbnails"));
    CodecSetWalkHook(nullptr);
    ASSERT_EQ(gBrowse.focus, -1) << "no preview loads the files again";
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ItemState(ItemIndex(kWalked[i])), 2) << kWalked[i];
        EXPECT_EQ(gWalks[i], 1) << kWalked[i];
    }
}

// A file refused for what decoding it would cost keeps the grid's failed mark, and the preview
// pane says why there is no preview; a damaged file has none to show either, and says nothing of
// cost, whether it is cut short, its structure cannot be followed, or its image data goes on far
// past what its image can need.
TEST_F(BrowseThumbsTest, ThePreviewSaysWhenAFileWouldCostTooMuchToLoad) {
    std::wstring folder = GuiScratchPath(L"costly", true);
    ASSERT_TRUE(CopyFileW(HostilePath("png-idat-100000.png").c_str(), Join(folder, L"costly.png").c_str(), FALSE));
    CopyData("fileops/truncated.png", Join(folder, L"damaged.png"));
    // Damaged, not costly: frames whose data ends two bytes in, and a GIF cut in its screen.
    ASSERT_TRUE(CopyFileW(HostilePath("gif-short-480x270-300.gif").c_str(), Join(folder, L"damaged.gif").c_str(), FALSE));
    WriteText(Join(folder, L"cut.gif"), "GIF89a\x10\x01\x10");
    // Where the platform's decoders show such a frame as far as its data goes (Wine's do not),
    // the damaged animation has its thumbnail and preview.
    u32 *shown = nullptr;
    i32 sw = 0, sh = 0;
    bool shows = CodecLoadThumbnail(Join(folder, L"damaged.gif").c_str(), 256, &shown, &sw, &sh, nullptr, nullptr);
    free(shown);
    ASSERT_TRUE(CopyFileW(HostilePath("png-idat-beyond-1g.png").c_str(), Join(folder, L"beyond.png").c_str(), FALSE));
    // A PSD whose 400 layers' planes hold no data, though its merged image, the thumbnail's, is
    // small; and a PSD cut in its header.
    ASSERT_TRUE(
        CopyFileW(HostilePath("psd-layers-400-empty.psd").c_str(), Join(folder, L"costly.psd").c_str(), FALSE));
    WriteText(Join(folder, L"damaged.psd"), "8BPS");
    // WebPs whose pixels no data covers beyond what a file may leave uncovered, though a
    // thumbnail could afford them: a canvas of 5000 x 5000 around a frame of 1 x 1, and 6000 x
    // 6000 of one colour in 30 bytes. A WebP whose form ends before its image is damaged.
    ASSERT_TRUE(CopyFileW(HostilePath("webp-anim-canvas-5000.webp").c_str(), Join(folder, L"canvas.webp").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(HostilePath("webp-flat-6000.webp").c_str(), Join(folder, L"flat.webp").c_str(), FALSE));
    WriteText(Join(folder, L"cut.webp"), "RIFF    WEBPVP8L    /");
    {
        // A TIFF whose first directory lies past its end.
        const u8 broken[] = {'I', 'I', 42, 0, 0xF0, 0xFF, 0x0F, 0};
        HANDLE h = CreateFileW(Join(folder, L"broken.tif").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, broken, sizeof broken, &written, nullptr);
        CloseHandle(h);
    }
    StartOn(folder);
    ASSERT_TRUE(GuiPumpUntil(VisibleLoaded, "thumbnails"));
    struct Case {
        const wchar_t *name;
        const wchar_t *message;
        bool shown;
    } cases[] = {{L"costly.png", L"Would take too much memory or time to preview", false},
                 {L"damaged.png", L"No preview available", false},
                 {L"damaged.gif", L"No preview available", shows},
                 {L"cut.gif", L"No preview available", false},
                 {L"beyond.png", L"No preview available", false},
                 {L"costly.psd", L"Would take too much memory or time to preview", false},
                 {L"damaged.psd", L"No preview available", false},
                 {L"broken.tif", L"No preview available", false},
                 {L"canvas.webp", L"Would take too much memory or time to preview", false},
                 {L"flat.webp", L"Would take too much memory or time to preview", false},
                 {L"cut.webp", L"No preview available", false}};
    for (const Case &c : cases) {
        i32 i = ItemIndex(c.name);
        EXPECT_EQ(ItemState(i), c.shown ? 2 : 3) << c.name;
        BrowseClickSelect(i, false, false);
        ASSERT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending; }, "preview"));
        EXPECT_EQ(gBrowse.previewPixels != nullptr, c.shown) << c.name;
        if (!c.shown) {
            EXPECT_STREQ(BrowsePreviewMessage(), c.message) << c.name;
        }
    }
}

TEST_F(BrowseThumbsTest, MovingTheFocusQuicklyLoadsOnlyThePreviewWhereItRests) {
    std::wstring folder = GuiScratchPath(L"row", true);
    CopyMany("codecs/small-100x50.jpg", folder, L"s", L".jpg", 12);
    CopyData("codecs/large-640x480.jpg", Join(folder, L"z-last.jpg"));
    StartOn(folder);
    LONG loads = gBrowse.previewLoads;
    u32 request = gBrowse.previewRequest;
    // No message is handled between the moves, as when keys repeat faster than 130 ms.
    for (i32 i = 0; i < gBrowse.count; i++) BrowseMoveFocus(i, false, false);
    EXPECT_EQ(gBrowse.previewRequest, request + (u32)gBrowse.count);
    ASSERT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending; }, "preview"));
    EXPECT_EQ(gBrowse.previewLoads - loads, 1);
    EXPECT_EQ(gBrowse.previewFullWidth, 640);
    EXPECT_EQ(gBrowse.previewWidth, 640);
    // Selecting a folder or nothing clears it.
    gBrowse.focus = -1;
    BrowseSelectionChanged();
    EXPECT_EQ(gBrowse.previewPixels, nullptr);
    EXPECT_FALSE(IsWindowEnabled(gBrowse.open));
}

TEST_F(BrowseThumbsTest, RestingOnFileAfterFileWhileLoadsAreSlowRunsOneLoadAndShowsTheNewest) {
    std::wstring folder = GuiScratchPath(L"slow", true);
    CopyMany("codecs/small-100x50.jpg", folder, L"s", L".jpg", 8);
    CopyData("codecs/large-640x480.jpg", Join(folder, L"z-last.jpg"));
    StartOn(folder);
    ASSERT_TRUE(GuiPumpUntil([] { return VisibleLoaded() && WorkersIdle(); }, "the thumbnails", 20000));
    BrowseHoldLoads(true);
    LONG loads = gBrowse.previewLoads;
    LONG mostRunning = 0, mostWaiting = 0;
    for (i32 i = 0; i < gBrowse.count; i++) {
        BrowseMoveFocus(i, false, false);
        // The focus rests long enough for its load to start.
        SendMessageW(gBrowse.preview, WM_TIMER, BrowsePreviewTimer, 0);
        if (i == 0) {
            ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.loadsWaiting == 1; }, "the first load", 10000));
        }
        GuiPumpPending();
        mostRunning = MaxI(mostRunning, gBrowse.previewThreads);
        mostWaiting = MaxI(mostWaiting, gBrowse.loadsWaiting);
    }
    EXPECT_EQ(mostRunning, 1) << "preview loads running at once";
    EXPECT_EQ(mostWaiting, 1) << "preview decodes under way at once";
    EXPECT_TRUE(gBrowse.previewPending);
    BrowseHoldLoads(false);
    ASSERT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending && gBrowse.previewThreads == 0; }, "the preview",
                             20000));
    // The load that was running when the focus moved on, then the newest; none in between.
    EXPECT_EQ(gBrowse.previewLoads - loads, 2);
    EXPECT_EQ(gBrowse.previewFullWidth, 640);
    EXPECT_EQ(gBrowse.previewWidth, 640);
}

// A preview load that outlived its pane cannot show its result anywhere: it holds back no
// preview of the pane that takes its place.
TEST_F(BrowseThumbsTest, APreviewLoadThatOutlivedItsPaneLeavesTheNextPreviewWorking) {
    std::wstring folder = GuiScratchPath(L"pane", true);
    CopyMany("codecs/small-100x50.jpg", folder, L"s", L".jpg", 4);
    CopyData("codecs/large-640x480.jpg", Join(folder, L"z-last.jpg"));
    StartOn(folder);
    ASSERT_TRUE(GuiPumpUntil([] { return VisibleLoaded() && WorkersIdle(); }, "the thumbnails", 20000));
    BrowseHoldLoads(true);
    BrowseMoveFocus(0, false, false);
    SendMessageW(gBrowse.preview, WM_TIMER, BrowsePreviewTimer, 0);
    ASSERT_TRUE(GuiPumpUntil([] { return gBrowse.loadsWaiting == 1; }, "the preview decoding", 10000));
    DestroyWindow(gBrowse.preview);
    BrowseHoldLoads(false);
    ASSERT_TRUE(GuiPumpUntil([] { return JobRunningCount() == gBrowse.workerCount; }, "the load's end", 10000));

    gBrowse.preview = CreateWindowExW(0, L"VLPreview", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 600, gBrowse.host,
                                      nullptr, gApp.instance, nullptr);
    ASSERT_TRUE(gBrowse.preview);
    BrowseMoveFocus(ItemIndex(L"z-last.jpg"), false, false);
    ASSERT_TRUE(GuiPumpUntil([] { return !gBrowse.previewPending; }, "the new pane's preview"));
    EXPECT_EQ(gBrowse.previewFullWidth, 640);
}

}  // namespace
