// The Browse tab in the running program (its start-up run in this process): the time from
// navigating to a folder to every thumbnail of the first screen shown, for 200 photographs of
// 4000 x 3000 as JPEG and as PNG, and the memory the process holds at most while the grid is
// scrolled page by page through 2000 pictures of 1024 x 768 (each page waited for until its thumbnails are
// in). Windows only; needs a display under Wine; runs when named: velmora-bench browse.
// velmora-bench browse-close: closing the tab, then the program, while every worker decodes one
// of 60 photographs of 4000 x 3000 as PNG. velmora-bench browse-memory: the memory alone while
// the 2000 pictures are paged through, in a program that has loaded nothing before them.
#ifdef _WIN32
#include "bench.h"
#include "bench_program.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "files/browse_p.h"
#include "files/codec/codecs.h"
#include "shell/tabs.h"
#include "tests/support/delete_tree.h"

namespace {

const i32 kPhotoW = 4000, kPhotoH = 3000;

// One encoded picture copied count times into folder (the decoder sees each file afresh).
bool MakeFolder(const std::wstring &folder, const u32 *pixels, i32 w, i32 h, ImageFormat format, const wchar_t *ext,
                i32 count) {
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring first = folder + L"\\p0000" + ext;
    SaveOptions o = {format, 90, 0, 0};
    if (!CodecSaveFile(first.c_str(), pixels, w, h, 72, o)) return false;
    for (i32 i = 1; i < count; i++) {
        wchar_t name[32];
        swprintf(name, 32, L"\\p%04d%ls", i, ext);
        if (!CopyFileW(first.c_str(), (folder + name).c_str(), FALSE)) return false;
    }
    return true;
}

// Pumps and paints until the rows in view have their thumbnails drawn; false after 120 s.
bool WaitVisible() {
    if (!BenchPumpUntil(BenchBrowseRowsDone, 120)) return false;
    BenchPump();
    RedrawWindow(gBrowse.grid, nullptr, nullptr, RDW_UPDATENOW);
    return true;
}

// Committed private memory (Wine reports no private usage, but the page-file figure is the same
// thing there).
size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    K32GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS *)&pmc, sizeof pmc);
    return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

void FirstScreen(const char *what, const std::wstring &folder) {
    std::vector<double> times;
    bool ok = true;
    for (int run = 0; run < 3; run++) {
        auto t0 = std::chrono::steady_clock::now();
        // Each navigation lists the folder again: every thumbnail loads anew.
        ok = BrowseNavigate(folder.c_str()) && ok;
        ok = WaitVisible() && ok;
        times.push_back(BenchSince(t0));
    }
    std::sort(times.begin(), times.end());
    char name[112];
    snprintf(name, sizeof name, "browse first screen, 200 x %s (%d tiles, %d workers)%s", what,
             (int)(MinI(gBrowse.visibleLast, gBrowse.count - 1) - gBrowse.visibleFirst + 1), gBrowse.workerCount,
             ok ? "" : " FAILED");
    BenchReport(name, times[1], 0);
}

// Every thumbnail of a folder: from navigating to it until the last page has them all, the grid
// paged down as soon as the rows in view are in.
void EveryThumbnail(const char *what, const std::wstring &folder) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = BrowseNavigate(folder.c_str()) && WaitVisible();
    for (;;) {
        i32 before = gBrowse.scroll;
        SendMessageW(gBrowse.grid, WM_VSCROLL, SB_PAGEDOWN, 0);
        if (gBrowse.scroll == before) break;
        ok = WaitVisible() && ok;
    }
    char name[112];
    snprintf(name, sizeof name, "browse every thumbnail, 200 x %s (%d workers)%s", what, gBrowse.workerCount,
             ok ? "" : " FAILED");
    BenchReport(name, BenchSince(t0), 0);
}

void BenchBrowse() {
    std::wstring root = BenchStartInFolder(L"velmora-bench-browse");
    TabShowBrowse();
    BenchPump();

    u32 *photo = BenchMakePhoto(kPhotoW, kPhotoH);
    std::wstring jpegs = root + L"\\jpeg", pngs = root + L"\\png", many = root + L"\\many";
    std::wstring photos = root + L"\\photos";
    bool made = MakeFolder(photos, photo, 3000, 2000, IMAGE_FORMAT_JPEG, L".jpg", 200) &&
                MakeFolder(jpegs, photo, kPhotoW, kPhotoH, IMAGE_FORMAT_JPEG, L".jpg", 200) &&
                MakeFolder(pngs, photo, kPhotoW, kPhotoH, IMAGE_FORMAT_PNG, L".png", 200) &&
                MakeFolder(many, photo, 1024, 768, IMAGE_FORMAT_JPEG, L".jpg", 2000);
    XFree(photo);
    if (!made) {
        printf("browse: the pictures could not be written\n");
    } else {
        EveryThumbnail("3000x2000 JPEG", photos);
        FirstScreen("4000x3000 JPEG", jpegs);
        FirstScreen("4000x3000 PNG", pngs);

        BrowseNavigate(many.c_str());
        WaitVisible();
        size_t base = PrivateBytes(), peak = base;
        RECT rc;
        GetClientRect(gBrowse.grid, &rc);
        auto t0 = std::chrono::steady_clock::now();
        i32 pages = 0;
        bool ok = true;
        for (;;) {
            i32 before = gBrowse.scroll;
            SendMessageW(gBrowse.grid, WM_VSCROLL, SB_PAGEDOWN, 0);
            if (gBrowse.scroll == before) break;
            ok = WaitVisible() && ok;
            peak = std::max(peak, PrivateBytes());
            pages++;
        }
        double seconds = BenchSince(t0);
        char name[160];
        snprintf(name, sizeof name, "browse scroll 2000 x 1024x768 JPEG, %d pages%s", pages, ok ? "" : " FAILED");
        BenchReport(name, seconds, 0);
        printf("browse scroll: private bytes at start %.1f MB, peak %.1f MB (+%.1f MB), keep band %d items\n",
               base / 1048576.0, peak / 1048576.0, (peak - base) / 1048576.0, (int)(gBrowse.keepLast - gBrowse.keepFirst + 1));
    }

    BrowseNavigate(root.c_str());
    BenchCloseAndDelete(root);
}

// The memory the process holds while the grid is paged through 2000 pictures of 1024 x 768,
// in a program that has loaded nothing else: at the start (the first screen in), at most while
// paging (looked at on every turn of the wait for each page) and at the end. The picture is
// the one VELMORA_BENCH_BROWSE_JPEG names where given, so that two builds page through the
// same bytes; else this build writes it.
void BenchBrowseMemory() {
    std::wstring root = BenchStartInFolder(L"velmora-bench-browse-memory");
    TabShowBrowse();
    BenchPump();
    std::wstring many = root + L"\\many";
    bool made = false;
    wchar_t given[MAX_PATH];
    if (GetEnvironmentVariableW(L"VELMORA_BENCH_BROWSE_JPEG", given, MAX_PATH)) {
        CreateDirectoryW(many.c_str(), nullptr);
        made = CopyFileW(given, (many + L"\\p0000.jpg").c_str(), FALSE) != 0;
        for (i32 i = 1; made && i < 2000; i++) {
            wchar_t name[32];
            swprintf(name, 32, L"\\p%04d.jpg", i);
            made = CopyFileW(given, (many + name).c_str(), FALSE) != 0;
        }
    } else {
        u32 *photo = BenchMakePhoto(1024, 768);
        made = MakeFolder(many, photo, 1024, 768, IMAGE_FORMAT_JPEG, L".jpg", 2000);
        XFree(photo);
    }
    if (!made) {
        printf("browse-memory: the pictures could not be written\n");
        BenchCloseAndDelete(root);
        return;
    }
    size_t before = PrivateBytes();
    bool ok = BrowseNavigate(many.c_str()) && WaitVisible();
    size_t start = PrivateBytes(), peak = start;
    auto sample = [&peak] {
        peak = std::max(peak, PrivateBytes());
        return BenchBrowseRowsDone();
    };
    auto t0 = std::chrono::steady_clock::now();
    i32 pages = 0;
    for (;;) {
        i32 was = gBrowse.scroll;
        SendMessageW(gBrowse.grid, WM_VSCROLL, SB_PAGEDOWN, 0);
        if (gBrowse.scroll == was) break;
        ok = BenchPumpUntil(sample, 120) && ok;
        pages++;
    }
    double seconds = BenchSince(t0);
    size_t end = PrivateBytes();
    char name[160];
    snprintf(name, sizeof name, "browse memory, 2000 x 1024x768 JPEG, %d pages%s", pages, ok ? "" : " FAILED");
    BenchReport(name, seconds, 0);
    printf("browse memory: private bytes before listing %.1f MB, first screen %.1f MB, peak %.1f MB, end %.1f MB"
           " (%d workers, keep band %d items)\n",
           before / 1048576.0, start / 1048576.0, peak / 1048576.0, end / 1048576.0, gBrowse.workerCount,
           (int)(gBrowse.keepLast - gBrowse.keepFirst + 1));
    BrowseNavigate(root.c_str());
    BenchCloseAndDelete(root);
}

bool EveryWorkerDecoding() { return gBrowse.workerCount > 0 && gBrowse.busyWorkers == gBrowse.workerCount; }

// The close of the tab itself, the time until its last load has ended (the decodes under way
// finish and are dropped), and the close of the program, each while every worker decodes.
void BenchBrowseClose() {
    std::wstring root = BenchStartInFolder(L"velmora-bench-browse-close");
    TabShowBrowse();
    BenchPump();
    u32 *photo = BenchMakePhoto(kPhotoW, kPhotoH);
    std::wstring pngs = root + L"\\png";
    bool made = MakeFolder(pngs, photo, kPhotoW, kPhotoH, IMAGE_FORMAT_PNG, L".png", 60);
    XFree(photo);
    if (!made) {
        printf("browse-close: the pictures could not be written\n");
        BenchCloseAndDelete(root);
        return;
    }
    bool ok = BrowseNavigate(pngs.c_str()) && BenchPumpUntil(EveryWorkerDecoding, 120);
    i32 workers = gBrowse.workerCount;
    auto t0 = std::chrono::steady_clock::now();
    TabCloseBrowse();
    double closed = BenchSince(t0);
    ok = BenchPumpUntil([] { return BrowseLiveWorkers() == 0; }, 120) && ok;
    double ended = BenchSince(t0);
    char name[160];
    snprintf(name, sizeof name, "browse tab closed while %d workers decode 4000x3000 PNG%s", workers,
             ok ? "" : " FAILED");
    BenchReport(name, closed, 0);
    snprintf(name, sizeof name, "browse tab closed while %d workers decode 4000x3000 PNG, until its loads ended%s",
             workers, ok ? "" : " FAILED");
    BenchReport(name, ended, 0);

    TabShowBrowse();
    ok = BrowseNavigate(pngs.c_str()) && BenchPumpUntil(EveryWorkerDecoding, 120);
    workers = gBrowse.workerCount;
    t0 = std::chrono::steady_clock::now();
    BenchClose();
    snprintf(name, sizeof name, "program closed while %d workers decode 4000x3000 PNG%s", workers, ok ? "" : " FAILED");
    BenchReport(name, BenchSince(t0), 0);
    DeleteTree(root);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("browse", BenchBrowse);
VELMORA_BENCH_NAMED_ONLY("browse-close", BenchBrowseClose);
VELMORA_BENCH_NAMED_ONLY("browse-memory", BenchBrowseMemory);
#endif
