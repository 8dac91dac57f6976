// Files whose headers declare sizes beyond the limits (written by the tests' build-time
// script): the time the codecs take to refuse each one, opening and as a thumbnail (median of
// 5), and the largest working set of the process while the Browse tab pages through a folder of 112
// hostile files, a few costly but affordable ones and some ordinary photographs. Windows
// only; needs a display under Wine; runs when named: velmora-bench hostile.
#ifdef _WIN32
#include "bench.h"
#include "bench_program.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "files/browse_p.h"
#include "files/codecs.h"
#include "shell/tabs.h"
#include "tests/support/other_process.h"

namespace {

const char *const kHostile[] = {
    "png-1bit-32768.png", "png-1bit-40000.png", "png-1bit-70000x4.png", "png-1bit-30000x8334.png",
    "bmp-rle8-30000.bmp", "bmp-rle8-15000.bmp", "bmp-topdown-40000.bmp", "jpeg-65500.jpg",
    "gif-65535.gif",      "tiff-le-40000.tif",  "tiff-be-35000x10.tif",  "ico-png-40000.ico",
    "webp-16383.webp",    "webp-15000.webp",
};

std::wstring Hostile(const char *name) { return HostPath((std::string(VELMORA_HOSTILE_DATA) + "/" + name).c_str()); }

u64 WorkingSet() {
    PROCESS_MEMORY_COUNTERS c = {sizeof c};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.WorkingSetSize;
}

// The largest working set seen while the Browse tab loads. The process's own peak would not do:
// the bench's start-up measures the memory bandwidth with buffers larger than the folder needs.
u64 gHighestWorkingSet;

void SampleWorkingSet() { gHighestWorkingSet = std::max(gHighestWorkingSet, WorkingSet()); }

// Pumps until the rows in view are loaded or refused; false after 120 s.
bool WaitVisible() {
    auto t0 = std::chrono::steady_clock::now();
    while (!BenchBrowseRowsDone()) {
        BenchPump();
        SampleWorkingSet();
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(120)) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
    BenchPump();
    return true;
}

template <typename F> double Median5(F f) {
    std::vector<double> t;
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

// Within the limits for opening: only their thumbnails are refused.
bool ThumbnailOnly(const char *name) { return strstr(name, "-15000.") != nullptr; }

void RefusalTimes() {
    for (const char *name : kHostile) {
        std::wstring path = Hostile(name);
        bool opened = false, thumbed = false;
        double open = ThumbnailOnly(name) ? 0 : Median5([&] {
            u32 *p = nullptr;
            i32 w, h, dpi;
            opened = CodecLoadFile(path.c_str(), &p, &w, &h, &dpi, nullptr);
            if (opened) free(p);
        });
        double thumb = Median5([&] {
            u32 *p = nullptr;
            i32 w, h, fw, fh;
            thumbed = CodecLoadThumbnail(path.c_str(), 256, &p, &w, &h, &fw, &fh);
            if (thumbed) free(p);
        });
        char label[128];
        if (!ThumbnailOnly(name)) {
            snprintf(label, sizeof label, "refuse %s on open%s", name, opened ? " (OPENED)" : "");
            BenchReport(label, open, 0);
        }
        snprintf(label, sizeof label, "refuse %s as thumbnail%s", name, thumbed ? " (LOADED)" : "");
        BenchReport(label, thumb, 0);
    }
}

void BenchHostile() {
    std::wstring root = BenchStartInFolder(L"velmora-bench-hostile");

    // 8 copies of each hostile file, 4 that a thumbnail can just afford, 16 photographs.
    std::wstring folder = root + L"\\folder";
    CreateDirectoryW(folder.c_str(), nullptr);
    bool made = true;
    i32 n = 0;
    for (int copy = 0; copy < 8; copy++)
        for (const char *name : kHostile) {
            wchar_t to[64];
            swprintf(to, 64, L"\\h%03d-%hs", n++, name);
            made = CopyFileW(Hostile(name).c_str(), (folder + to).c_str(), FALSE) && made;
        }
    for (int i = 0; i < 4; i++) {
        wchar_t to[64];
        swprintf(to, 64, L"\\h%03d-large.bmp", n++);
        made = CopyFileW(Hostile("bmp-rle8-8000.bmp").c_str(), (folder + to).c_str(), FALSE) && made;
    }
    u32 *photo = BenchMakePhoto(2000, 1500);
    SaveOptions jpeg = {IMAGE_FORMAT_JPEG, 90, 0, 0};
    for (int i = 0; i < 16; i++) {
        wchar_t to[64];
        swprintf(to, 64, L"\\h%03d-photo.jpg", n++ * 7 % 128);
        made = CodecSaveFile((folder + to).c_str(), photo, 2000, 1500, 72, jpeg) && made;
    }
    XFree(photo);
    if (!made) {
        printf("hostile: the folder could not be written\n");
    } else {
        TabShowBrowse();
        BenchPump();
        u64 before = WorkingSet();
        gHighestWorkingSet = before;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = BrowseNavigate(folder.c_str()) && WaitVisible();
        i32 pages = 0;
        for (;;) {
            i32 at = gBrowse.scroll;
            SendMessageW(gBrowse.grid, WM_VSCROLL, SB_PAGEDOWN, 0);
            if (gBrowse.scroll == at) break;
            ok = WaitVisible() && ok;
            pages++;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        SampleWorkingSet();
        u64 peak = gHighestWorkingSet;
        char label[160];
        snprintf(label, sizeof label, "browse %d hostile and ordinary files, %d pages, %d workers%s", gBrowse.count,
                 pages, gBrowse.workerCount, ok ? "" : " FAILED");
        BenchReport(label, seconds, 0);
        printf("hostile browse: working set %.1f MB before the folder, at most %.1f MB while it loads (+%.1f MB)\n",
               before / 1048576.0, peak / 1048576.0, (peak - before) / 1048576.0);
    }
    // After the folder, so that nothing here counts in its peak.
    RefusalTimes();

    BrowseNavigate(root.c_str());
    BenchCloseAndDelete(root);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("hostile", BenchHostile);
#endif
