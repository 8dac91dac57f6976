// Switches of what the main window shows, in the running program (its start-up run in this
// process), each timed from the menu message to the message returning and to the last paint it
// caused: from a photograph's tab to the Browse tab on 60 thumbnails that came in while the
// photograph was shown (their cells are drawn afresh), and View > Theme between light and dark
// on the photograph. Every line gives the median of 12 switches with the quartiles and the
// threads the worker pool started per switch. Windows only; runs when named: velmora-bench
// switches.
#ifdef _WIN32
#include "bench.h"
#include "bench_program.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "files/browse_p.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/tabs.h"
#include "tests/support/delete_tree.h"

namespace {

const i32 kPhotoW = 4000, kPhotoH = 3000, kSwitches = 12;

struct SwitchTimes {
    std::vector<double> returned, painted, threads;
};

double Quartile(std::vector<double> v, i32 q) {
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) * q / 4];
}

void Report(const char *what, const SwitchTimes &t) {
    printf("%-44s returned %7.1f ms, painted %7.1f ms (%.1f..%.1f), %.0f threads\n", what,
           Quartile(t.returned, 2), Quartile(t.painted, 2), Quartile(t.painted, 1), Quartile(t.painted, 3),
           Quartile(t.threads, 2));
    fflush(stdout);
}

// Sends the command as a menu item does and times it to its return and to the end of the
// paints it left (messages handled until none is queued).
void TimeSwitch(SwitchTimes *t, u32 command) {
    i64 threads = ParallelThreadsStarted();
    auto t0 = std::chrono::steady_clock::now();
    SendMessageW(gApp.mainWnd, WM_COMMAND, command, 0);
    t->returned.push_back(BenchSince(t0) * 1e3);
    BenchPump();
    t->painted.push_back(BenchSince(t0) * 1e3);
    t->threads.push_back((double)(ParallelThreadsStarted() - threads));
}

// The cells of the Browse grid as thumbnails leave them when they arrive while another tab is
// shown: none drawn yet at the grid's size.
void ForgetCells() {
    for (i32 i = 0; i < gBrowse.count; i++) {
        BrowseItem *it = &gBrowse.items[i];
        if (it->cellBitmap) DeleteObject(it->cellBitmap);
        it->cellBitmap = nullptr;
        it->cellBitmapWidth = it->cellBitmapHeight = 0;
    }
}

void BenchSwitches() {
    std::wstring dir = BenchStartWithoutBrowse("switches");
    if (dir.empty()) return;
    SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1360, 860, SWP_NOMOVE);
    u32 *photo = BenchMakePhoto(kPhotoW, kPhotoH);
    std::wstring folder = dir + L"\\pictures";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring first = folder + L"\\p0000.jpg";
    SaveOptions o = {IMAGE_FORMAT_JPEG, 90, 0, 0};
    bool ok = CodecSaveFile(first.c_str(), photo, kPhotoW, kPhotoH, 72, o);
    for (i32 i = 1; i < 60 && ok; i++) {
        wchar_t name[32];
        swprintf(name, 32, L"\\p%04d.jpg", i);
        ok = CopyFileW(first.c_str(), (folder + name).c_str(), FALSE) != 0;
    }
    TabShowBrowse();
    ok = ok && BrowseNavigate(folder.c_str()) && BenchPumpUntil(BenchBrowseRowsDone, 120);
    TabAddDocument(DocFromPixels(kPhotoW, kPhotoH, photo, 72));
    BenchPump();
    if (!ok) printf("switches: the folder of pictures could not be made or shown\n");

    SwitchTimes browse;
    for (i32 i = 0; i < kSwitches; i++) {
        ForgetCells();
        TimeSwitch(&browse, CmdBrowseFolder);
        TabActivate(0);
        BenchPump();
    }
    Report("photograph to the Browse tab of 60 thumbnails", browse);

    SwitchTimes theme;
    for (i32 i = 0; i < kSwitches; i++) TimeSwitch(&theme, i % 2 ? CmdThemeDark : CmdThemeLight);
    Report("View > Theme on the photograph", theme);

    BenchEndDiscarding(dir);
    DeleteTree(dir);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("switches", BenchSwitches);
#endif
