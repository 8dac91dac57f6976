// Hostile files written by the tests' build-time script. For each file whose frames, tiles,
// compressed chunks, scans or entries cost the decoders far more than its header declares (and
// an ordinary small file beside them): the time the program's own open path takes to answer
// (a tab, or the refusal's message), the largest working set while it does, and the longest
// time the main window leaves a second program without an answer meanwhile. Then the largest
// working set of the process while the Browse tab pages through a folder of hostile files, a
// few costly but affordable ones and some ordinary photographs; the time the codecs take to
// refuse each file whose header declares a size beyond the limits, opening and as a thumbnail
// (median of 5); and the time the program takes to close with a folder of the costly files in
// Browse. Windows only; needs a display under Wine; runs when named: velmora-bench hostile (and
// the PSDs alone, velmora-bench hostile-psd).
#ifdef _WIN32
#include "bench.h"
#include "bench_program.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/browse_p.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/tabs.h"
#include "tests/support/delete_tree.h"
#include "tests/support/other_process.h"
#include "tests/support/test_data.h"
#include "tests/support/timer_script.h"

namespace {

const char *const kHostile[] = {
    "png-1bit-32768.png", "png-1bit-40000.png", "png-1bit-70000x4.png", "png-1bit-30000x8334.png",
    "bmp-rle8-30000.bmp", "bmp-rle8-15000.bmp", "bmp-topdown-40000.bmp", "jpeg-65500.jpg",
    "gif-65535.gif",      "tiff-le-40000.tif",  "tiff-be-35000x10.tif",  "ico-png-40000.ico",
    "webp-16383.webp",    "webp-15000.webp",
};

// Small files that cost the decoders gigabytes or minutes, and an ordinary small file to
// compare them with.
struct Costly {
    const char *file, *what;
} const kCostly[] = {
    {"legit-progressive.jpg", "ordinary JPEG 640 x 480"},
    {"tiff-tile-16384.tif", "TIFF 1 x 1, a deflated tile of 16384 x 16384"},
    {"jpeg-scans-3000.jpg", "progressive JPEG 8000 x 8000, 3000 scans"},
    {"ico-65535.ico", "ICO of 65535 entries"},
    {"jpeg-stray-16000.jpg", "JPEG 16000 x 16000, a stray byte"},
    {"tiff-width-twice.tif", "TIFF 16000 x 16000, width twice"},
    {"tiff-width-slong.tif", "TIFF 16000 x 16000, width SLONG"},
};

// PNG chunks and GIF records by the thousand, which the decoders read one by one, and long
// animations: the PNGs open at the cost of their still image, except the one whose image data
// chunks are beyond the bound, and the GIFs at the cost of their first frame.
const Costly kRecords[] = {
    {"png-private-250.png", "PNG 1 x 1, 250 private chunks"},
    {"png-private-8000.png", "PNG 1 x 1, 8000 private chunks"},
    {"png-private-100000.png", "PNG 1 x 1, 100000 private chunks"},
    {"png-text-4000.png", "PNG 1 x 1, 4000 tEXt chunks"},
    {"png-text-20000.png", "PNG 1 x 1, 20000 tEXt chunks"},
    {"png-ztxt-150.png", "PNG 1 x 1, 150 zTXt of 7.9 MB"},
    {"png-ztxt-8.png", "PNG 1 x 1, 8 zTXt of 7.9 MB"},
    {"png-idat-100000.png", "PNG 1 x 1, 100000 image data chunks"},
    {"legit-apng-320x240-100.png", "PNG animation 320 x 240, 100 frames"},
    {"gif-frames-20000.gif", "GIF 1 x 1, then 3 frames of 20000 x 20000"},
    {"gif-comments-200000.gif", "GIF 1 x 1, 200000 comments (1 MB)"},
    {"gif-comments-800000.gif", "GIF 1 x 1, 800000 comments (4 MB)"},
    {"gif-subblocks-500000.gif", "GIF 1 x 1, a comment of 500000 sub-blocks (1 MB)"},
    {"gif-subblocks-2000000.gif", "GIF 1 x 1, a comment of 2000000 sub-blocks (4 MB)"},
    {"gif-frames-4000-comments.gif", "GIF of 4000 frames of 1 x 1, 10 comments each"},
    {"legit-anim-480x270-300.gif", "GIF animation 480 x 270, 300 frames"},
    {"legit-anim-640x480-1000.gif", "GIF animation 640 x 480, 1000 frames"},
    // TIFF entries, JPEG scans and BMP pixel data: small files whose entries, scans or missing
    // pixel data cost the decoders far more than the file holds, and real files of those kinds.
    {"tiff-long-count.tif", "TIFF 1 x 1, a private tag of 0x3FFFFFFF LONGs"},
    {"tiff-wrap-100.tif", "TIFF 1 x 1, 100 private tags whose byte counts wrap"},
    {"tiff-shared-4000.tif", "TIFF 1 x 1, 4000 private tags of 500 KB sharing a block"},
    {"jpeg-short-15000.jpg", "JPEG 15000 x 15000, a scan of 10 bytes"},
    {"jpeg-short-progressive-15000.jpg", "progressive JPEG 15000 x 15000, a scan of 10 bytes"},
    {"jpeg-short-cmyk-15000.jpg", "CMYK JPEG 15000 x 15000, a scan of 10 bytes"},
    {"bmp-rle8-eob-15000.bmp", "BMP 15000 x 15000, RLE8 of only the end of bitmap"},
    {"bmp-rle4-eob-15000.bmp", "BMP 15000 x 15000, RLE4 of only the end of bitmap"},
    {"bmp-cut-15000.bmp", "BMP 15000 x 15000, 24 bits, 1 KB of pixels"},
    {"legit-baseline-4096.jpg", "real baseline JPEG 4096 x 4096"},
    {"legit-scans-33.jpg", "real progressive JPEG 4096 x 4096, 33 scans"},
    {"legit-scans-64.jpg", "real progressive JPEG 4096 x 4096, 64 scans"},
    {"legit-exif.tif", "real TIFF 300 x 200 with EXIF, ICC and XMP"},
    {"legit-photo-cut70.jpg", "real photo 1200 x 800 cut at 70%"},
    // Arithmetic-coded JPEGs, whose coding spends a few bytes on one colour at any size, and GIF
    // frames whose data ends two bytes in: damaged but cheap, and damaged and costly.
    {"jpeg-arith-flat-4000.jpg", "arithmetic JPEG 4000 x 4000 of one colour (213 B)"},
    {"jpeg-arith-flat-15000.jpg", "arithmetic grey JPEG 15000 x 15000 of one colour (125 B)"},
    {"legit-arith-flat-1024.jpg", "real arithmetic JPEG 1024 x 1024 of one colour"},
    {"legit-arith-4096.jpg", "real arithmetic JPEG 4096 x 4096"},
    {"legit-arith-progressive-4096.jpg", "real progressive arithmetic JPEG 4096 x 4096"},
    {"gif-short-480x270-300.gif", "GIF animation 480 x 270, 300 frames of 2 bytes of data"},
    {"gif-short-640x480-1000.gif", "GIF animation 640 x 480, 1000 frames of 2 bytes of data"},
    {"gif-short-15000.gif", "GIF 15000 x 15000, a frame of 2 bytes of data"},
};

// PSDs whose 400 layers' planes hold no data, and real PSDs as ImageMagick writes them: one of
// 647 KB and one of 20 layers.
const Costly kPsd[] = {
    {"legit-photo-376x282.psd", "real PSD 376 x 282, one layer (647 KB)"},
    {"legit-layers-20.psd", "real PSD 1600 x 1200, 20 layers (9 MB)"},
    {"psd-layers-400-empty.psd", "PSD 30000 x 29, 400 layers of 24 empty planes (652 KB)"},
    {"psd-layers-400-empty-grey.psd", "grey PSD 30000 x 29, 400 layers of 24 empty planes (652 KB)"},
    {"psd-layers-400-bad-run.psd", "PSD 30000 x 29, 400 layers of empty planes, a bad run at the end (652 KB)"},
    {"psd-layers-400-dots.psd", "PSD 30000 x 29, 400 layers of one pixel (35 KB)"},
};

// PNGs whose image data or text would keep the decoders busy for seconds, opened one at a time
// through the program, decoded from memory as a pasted "PNG" block and as a thumbnail (too
// large to copy into the Browse folder by the eight).
const Costly kDataBeyond[] = {
    {"png-idat-beyond-1g.png", "PNG 16 x 16, image data inflating on to 1 GB (1 MB)"},
    {"png-idat-beyond-4g.png", "PNG 16 x 16, image data inflating on to 4 GB (4 MB)"},
    {"png-idat-beyond-10g.png", "PNG 16 x 16, image data inflating on to 10 GB (10 MB)"},
    {"ico-png-idat-beyond-1g.ico", "ICO holding that PNG of 1 GB"},
    {"png-ztxt-empty-1600000.png", "PNG 16 x 16, a zTXt of 1.6 million empty blocks (19 MB)"},
    {"png-ztxt-empty-3600000.png", "PNG 16 x 16, a zTXt of 3.6 million empty blocks (43 MB)"},
};

u64 WorkingSet() {
    PROCESS_MEMORY_COUNTERS c = {sizeof c};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.WorkingSetSize;
}

// The largest working set seen while the Browse tab loads. The process's own peak would not do:
// the bench's start-up measures the memory bandwidth with buffers larger than the folder needs.
u64 gHighestWorkingSet;

void SampleWorkingSet() { gHighestWorkingSet = std::max(gHighestWorkingSet, WorkingSet()); }

bool SampledRowsDone() {
    SampleWorkingSet();
    return BenchBrowseRowsDone();
}

// Pumps until the rows in view are loaded or refused, sampling the working set after every
// round; false after 120 s.
bool WaitVisible() {
    if (!BenchPumpUntil(SampledRowsDone, 120)) return false;
    BenchPump();
    return true;
}

bool Signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// The second program that asks the main window for answers (bench/tools/answer_probe.cpp).
// `answering`: its first answer came back within ProbeStart's wait. A probe that got going
// later missed the start of the open, so its figure is not reported.
struct AnswerProbe {
    HANDLE process = nullptr, ready = nullptr, stop = nullptr;
    bool answering = false;
};

// Starts the probe and waits for its first answer. Whatever it leaves behind, ProbeFinish ends.
void ProbeStart(AnswerProbe *p) {
    static int serial;
    wchar_t ready[64], stop[64];
    swprintf(ready, 64, L"velmora-probe-ready-%lu-%d", GetCurrentProcessId(), ++serial);
    swprintf(stop, 64, L"velmora-probe-stop-%lu-%d", GetCurrentProcessId(), serial);
    p->ready = CreateEventW(nullptr, TRUE, FALSE, ready);
    p->stop = CreateEventW(nullptr, TRUE, FALSE, stop);
    std::wstring command = L"\"" + HostPath(VELMORA_ANSWER_PROBE) + L"\" " +
                           std::to_wstring((unsigned long long)(uintptr_t)gApp.mainWnd) + L" " + ready + L" " + stop;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (!p->ready || !p->stop ||
        !CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return;
    CloseHandle(pi.hThread);
    p->process = pi.hProcess;
    // The program's messages (and the probe's sends) are handled meanwhile.
    p->answering = BenchPumpUntil([p] { return Signalled(p->ready); }, 60);
}

// Stops the probe and closes what ProbeStart made, however far it got. The longest wait the
// probe saw, in seconds; negative when it gave none or never got its first answer in time.
double ProbeFinish(AnswerProbe *p) {
    double longest = -1;
    if (p->process) {
        SetEvent(p->stop);
        DWORD code = 0;
        bool ended = BenchPumpUntil([p] { return Signalled(p->process); }, 120);
        if (ended && p->answering && GetExitCodeProcess(p->process, &code) && (i32)code >= 0) longest = code / 1000.0;
        CloseHandle(p->process);
    }
    if (p->ready) CloseHandle(p->ready);
    if (p->stop) CloseHandle(p->stop);
    *p = AnswerProbe();
    return longest;
}

// The largest working set of the process between Start and Stop, sampled every millisecond
// on a thread of its own (the UI thread may be inside a decoder all along).
class WorkingSetSampler {
  public:
    void Start() {
        highest_ = WorkingSet();
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] {
            do {
                u64 now = WorkingSet();
                if (now > highest_) highest_ = now;
            } while (WaitForSingleObject(stop_, 1) == WAIT_TIMEOUT);
        });
    }
    u64 Stop() {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
        return highest_;
    }

  private:
    std::thread thread_;
    HANDLE stop_ = nullptr;
    std::atomic<u64> highest_{0};
};

// A message box of this thread (the open path's refusal), or null.
HWND ThreadMessageBox() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
            *(HWND *)lp = hwnd;
            return FALSE;
        },
        (LPARAM)&found);
    return found;
}

// Opens the file as another program's hand-over does (the main window's open message) and
// waits for the answer: a new tab, or the refusal's message, which is then dismissed.
void OpenThroughTheProgram(const Costly &c) {
    std::wstring path = HostilePath(c.file);
    AnswerProbe probe;
    ProbeStart(&probe);
    i32 tabs = gApp.docCount;
    u64 before = WorkingSet();
    WorkingSetSampler sampler;
    sampler.Start();
    bool refused = false;
    double answer = -1;
    auto t0 = std::chrono::steady_clock::now();
    // Handed over as another program does (a second start with the file).
    COPYDATASTRUCT cds = {1, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
    SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&cds);
    {
        TimerScript dismiss([&] {
            HWND box = ThreadMessageBox();
            if (!box) return false;
            answer = BenchSince(t0);
            refused = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return true;
        });
        BenchPumpUntil([&] { return gApp.docCount != tabs || refused; }, 600);
        if (answer < 0) answer = BenchSince(t0);
    }
    BenchPump();
    u64 peak = sampler.Stop();
    double unanswered = ProbeFinish(&probe);
    bool opened = gApp.docCount > tabs;
    if (opened) {
        gApp.docs[tabs]->modified = 0;
        TabCloseDocument(tabs);
        BenchPump();
    }
    char label[160];
    snprintf(label, sizeof label, "open %s: %s", c.what, opened ? "opened" : refused ? "refused" : "NO ANSWER");
    BenchReport(label, answer, 0);
    printf("    %s: longest unanswered %.0f ms, working set at most %.1f MB (+%.1f MB)\n", c.file,
           unanswered * 1e3, peak / 1048576.0, (peak - std::min(peak, before)) / 1048576.0);
    fflush(stdout);
}

template <typename F> double Median5(F f) {
    std::vector<double> t;
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(BenchSince(t0));
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

// Within the limits for opening: only their thumbnails are refused.
bool ThumbnailOnly(const char *name) { return strstr(name, "-15000.") != nullptr; }

// The median of 5 loads of the file's thumbnail; *loaded tells whether the last one loaded.
double ThumbnailTime(const std::wstring &path, bool *loaded) {
    return Median5([&] {
        u32 *p = nullptr;
        i32 w, h, fw, fh;
        *loaded = CodecLoadThumbnail(path.c_str(), 256, &p, &w, &h, &fw, &fh);
        if (*loaded) free(p);
    });
}

void RefusalTimes() {
    for (const char *name : kHostile) {
        std::wstring path = HostilePath(name);
        bool opened = false, thumbed = false;
        double open = ThumbnailOnly(name) ? 0 : Median5([&] {
            u32 *p = nullptr;
            i32 w, h, dpi;
            opened = CodecLoadFile(path.c_str(), &p, &w, &h, &dpi, nullptr);
            if (opened) free(p);
        });
        double thumb = ThumbnailTime(path, &thumbed);
        char label[128];
        if (!ThumbnailOnly(name)) {
            snprintf(label, sizeof label, "refuse %s on open%s", name, opened ? " (OPENED)" : "");
            BenchReport(label, open, 0);
        }
        snprintf(label, sizeof label, "refuse %s as thumbnail%s", name, thumbed ? " (LOADED)" : "");
        BenchReport(label, thumb, 0);
    }
}

// The decode of each of kDataBeyond from memory, as a paste hands it over, and as a thumbnail
// (median of 5 each).
void DataBeyondTimes() {
    for (const Costly &c : kDataBeyond) {
        std::wstring path = HostilePath(c.file);
        std::vector<u8> bytes = HostileBytes(c.file);
        bool pasted = false, thumbed = false;
        double paste = Median5([&] {
            u32 *p = nullptr;
            i32 w, h;
            pasted = CodecDecodeMemory(bytes.data(), bytes.size(), &p, &w, &h);
            if (pasted) free(p);
        });
        double thumb = ThumbnailTime(path, &thumbed);
        char label[160];
        snprintf(label, sizeof label, "paste %s: %s", c.what, pasted ? "pasted" : "refused");
        BenchReport(label, paste, 0);
        snprintf(label, sizeof label, "thumbnail %s: %s", c.what, thumbed ? "loaded" : "refused");
        BenchReport(label, thumb, 0);
    }
}

// Pages the Browse tab through the folder and reports the largest working set meanwhile.
void BrowseFolder(const std::wstring &folder) {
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
    double seconds = BenchSince(t0);
    SampleWorkingSet();
    u64 peak = gHighestWorkingSet;
    char label[160];
    snprintf(label, sizeof label, "browse %d hostile and ordinary files, %d pages, %d workers%s", gBrowse.count, pages,
             gBrowse.workerCount, ok ? "" : " FAILED");
    BenchReport(label, seconds, 0);
    printf("hostile browse: working set %.1f MB before the folder, at most %.1f MB while it loads (+%.1f MB)\n",
           before / 1048576.0, peak / 1048576.0, (peak - before) / 1048576.0);
}

bool CopyInto(const std::wstring &folder, const char *name, i32 n) {
    wchar_t to[96];
    swprintf(to, 96, L"\\h%03d-%hs", n, name);
    return CopyFileW(HostilePath(name).c_str(), (folder + to).c_str(), FALSE) != 0;
}

void BenchHostile() {
    std::wstring root = BenchStartInFolder(L"velmora-bench-hostile");
    BenchPump();

    // One at a time, while nothing else loads.
    for (const Costly &c : kCostly) OpenThroughTheProgram(c);
    for (const Costly &c : kRecords) OpenThroughTheProgram(c);
    for (const Costly &c : kDataBeyond) OpenThroughTheProgram(c);
    DataBeyondTimes();

    // 8 copies of each hostile and each costly file and of the TIFF, JPEG and BMP records, 4
    // that a thumbnail can just afford, 16 photographs.
    std::wstring folder = root + L"\\folder";
    CreateDirectoryW(folder.c_str(), nullptr);
    bool made = true;
    i32 n = 0;
    for (int copy = 0; copy < 8; copy++) {
        for (const char *name : kHostile) made = CopyInto(folder, name, n++) && made;
        for (const Costly &c : kCostly) made = CopyInto(folder, c.file, n++) && made;
        for (const Costly &c : kRecords) made = CopyInto(folder, c.file, n++) && made;
    }
    for (int i = 0; i < 4; i++) made = CopyInto(folder, "bmp-rle8-8000.bmp", n++) && made;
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
        BrowseFolder(folder);
    }
    // After the folder, so that nothing here counts in its peak.
    RefusalTimes();

    // Closing while the Browse workers have the costly files in hand.
    std::wstring costly = root + L"\\costly";
    CreateDirectoryW(costly.c_str(), nullptr);
    n = 0;
    for (int copy = 0; copy < 8; copy++)
        for (const Costly &c : kCostly) CopyInto(costly, c.file, n++);
    BrowseNavigate(costly.c_str());
    auto anyLoading = [] {
        EnterCriticalSection(&gBrowse.lock);
        bool loading = false;
        for (i32 i = 0; i < gBrowse.count && !loading; i++) loading = gBrowse.items[i].state == 1;
        LeaveCriticalSection(&gBrowse.lock);
        return loading;
    };
    BenchPumpUntil([&] { return anyLoading() || BenchBrowseRowsDone(); }, 10);
    auto t0 = std::chrono::steady_clock::now();
    BenchClose();
    BenchReport("close with a folder of costly files in Browse", BenchSince(t0), 0);
    DeleteTree(root);
}

// The PSDs of kPsd alone, opened one at a time through the program, `rounds` times each in
// turn (VELMORA_BENCH_ROUNDS, 3 unless set).
void BenchHostilePsd() {
    std::wstring root = BenchStartInFolder(L"velmora-bench-hostile-psd");
    BenchPump();
    const char *rounds = getenv("VELMORA_BENCH_ROUNDS");
    for (int round = 0, n = rounds && atoi(rounds) > 0 ? atoi(rounds) : 3; round < n; round++)
        for (const Costly &c : kPsd) OpenThroughTheProgram(c);
    BenchClose();
    DeleteTree(root);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("hostile", BenchHostile);
VELMORA_BENCH_NAMED_ONLY("hostile-psd", BenchHostilePsd);
#endif
