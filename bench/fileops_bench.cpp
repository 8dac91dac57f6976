// Opening and saving the way the program does it, beyond the codecs alone: a 6000 x 4000
// PNG, JPEG and WebP and a 10-layer 6000 x 4000 layered file are read into a document whose
// composite is brought up to date (what the first paint of the canvas needs), and each
// document is saved back to its own format through the save path (flattening, white backdrop,
// temporary file and replace). Then the same files are opened in the running program (its
// start-up run in this process) up to the end of the first paint of the main window and its
// children, and saved back with File > Save where that asks nothing. Windows only, like the
// codecs.
#ifdef _WIN32
#include "bench.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/composite.h"
#include "engine/document.h"
#include "files/fileops.h"
#include "files/formats/layered.h"
#include "shell/app.h"
#include "shell/startup.h"
#include "shell/tabs.h"

namespace {

const i32 kWidth = 6000, kHeight = 4000, kLayers = 10;

// Smooth ramps with a little noise, like a photograph; `seed` varies it per layer.
void PhotoRows(i32 start, i32 end, void *ctx) {
    u32 *pixels = ((u32 **)ctx)[0];
    u32 seed = (u32)(uintptr_t)((u32 **)ctx)[1];
    for (i32 y = start; y < end; y++) {
        u32 h = (u32)y * 2654435761u + seed;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            u32 n = h >> 29;
            u32 r = ((u32)x * 255 / (u32)kWidth + n + seed) & 255;
            u32 g = ((u32)(x + y) * 97 / 1000 + n) & 255;
            u32 b = ((u32)y * 255 / (u32)kHeight + (h >> 30)) & 255;
            pixels[(size_t)y * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

void FillPhoto(u32 *pixels, u32 seed) {
    void *ctx[2] = {pixels, (void *)(uintptr_t)seed};
    ParallelFor(kHeight, PhotoRows, ctx);
}

// Ten layers: a photograph at the bottom, then layers that are mostly transparent with a
// photographic band each, in several blend modes.
Document *MakeLayered() {
    Document *doc = DocNew(kWidth, kHeight, 72, 0xFFFFFFFFu, 0);
    FillPhoto(doc->layers[0]->pixels, 0);
    for (i32 i = 1; i < kLayers; i++) {
        Layer *l = LayerCreate(kWidth, kHeight, L"Layer");
        u32 *band = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
        FillPhoto(band, (u32)i * 40);
        i32 y0 = i * 350, y1 = y0 + 300;
        for (i32 y = y0; y < y1; y++)
            memcpy(l->pixels + (size_t)y * kWidth, band + (size_t)y * kWidth, (size_t)kWidth * 4);
        XFree(band);
        l->blendMode = i % 4;
        l->opacity = 200;
        DocInsertLayer(doc, l, i);
    }
    doc->modified = 0;
    return doc;
}

std::wstring TempPath(const wchar_t *name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

// Dispatches what is queued, then paints every invalid window of the program at once.
void PumpAndPaint() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) MainRouteMessage(&m);
    RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void BenchInProgram(Document *photo, Document *layered) {
    wchar_t folder[MAX_PATH], temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(folder, MAX_PATH, L"%lsvelmora-bench-program", temp);
    CreateDirectoryW(folder, nullptr);
    MainStartOptions options = {L"\"velmora.exe\"", SW_SHOWNORMAL, folder};
    MainStartup(GetModuleHandleW(nullptr), options);
    PumpAndPaint();
    const double mp = (double)kWidth * kHeight / 1e6;
    struct Case {
        const char *name;
        const wchar_t *file;
        Document *source;
        bool plainSave;  // File > Save asks nothing for this format
    } cases[] = {{"PNG", L"velmora-bench-tab.png", photo, true},
                 {"JPEG q90", L"velmora-bench-tab.jpg", photo, false},
                 {"WebP q90", L"velmora-bench-tab.webp", photo, false},
                 {"layered, 10 layers", L"velmora-bench-tab.vly", layered, true}};
    for (const Case &c : cases) {
        std::wstring path = std::wstring(folder) + L"\\" + c.file;
        bool ok = FileWriteDocument(c.source, path.c_str(), FileSaveOptionsFor(c.source, path.c_str()));
        // Timed from the call to the end of the paint; closing the previous tab is not.
        std::vector<double> times;
        for (int run = 0; run < 4; run++) {
            while (gApp.docCount) TabCloseDocument(gApp.docCount - 1);
            PumpAndPaint();
            auto t0 = std::chrono::steady_clock::now();
            ok = FileOpenPath(gApp.mainWnd, path.c_str()) && ok;
            PumpAndPaint();
            auto t1 = std::chrono::steady_clock::now();
            if (run) times.push_back(std::chrono::duration<double>(t1 - t0).count());
        }
        std::sort(times.begin(), times.end());
        double open = times[times.size() / 2];
        char name[112];
        snprintf(name, sizeof name, "program open 6000x4000 %s to painted tab%s", c.name,
                 ok ? "" : " FAILED");
        BenchReport(name, open, mp);
        if (c.plainSave) {
            double save = BenchMedianSeconds(3, [&] {
                Document *doc = gApp.docCount ? gApp.docs[gApp.activeTab] : nullptr;
                ok = doc && FileSave(gApp.mainWnd, doc, false) && ok;
                PumpAndPaint();
            });
            snprintf(name, sizeof name, "program File > Save 6000x4000 %s%s", c.name, ok ? "" : " FAILED");
            BenchReport(name, save, mp);
        }
        while (gApp.docCount) TabCloseDocument(gApp.docCount - 1);
        DeleteFileW(path.c_str());
    }
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) MainRouteMessage(&m);
    MainShutdown((i32)m.wParam);
    DeleteFileW((std::wstring(folder) + L"\\velmora.ini").c_str());
    RemoveDirectoryW(folder);
}

void BenchFileOps() {
    CodecStartup();
    if (!gGdiplusReady) {
        printf("fileops: GDI+ did not start\n");
        return;
    }
    const double mp = (double)kWidth * kHeight / 1e6;
    Document *photo = DocNew(kWidth, kHeight, 72, 0xFFFFFFFFu, 0);
    FillPhoto(photo->layers[0]->pixels, 0);
    Document *layered = MakeLayered();
    struct Case {
        const char *name;
        const wchar_t *file;
        Document *source;
    } cases[] = {{"PNG", L"velmora-bench-open.png", photo},
                 {"JPEG q90", L"velmora-bench-open.jpg", photo},
                 {"WebP q90", L"velmora-bench-open.webp", photo},
                 {"layered, 10 layers", L"velmora-bench-open.vly", layered}};
    for (const Case &c : cases) {
        std::wstring path = TempPath(c.file);
        SaveOptions options = FileSaveOptionsFor(c.source, path.c_str());
        bool ok = FileWriteDocument(c.source, path.c_str(), options);
        // Reading and the first composite are timed apart and together.
        Document *opened = nullptr;
        double readOnly = 0, compositeOnly = 0;
        double open = BenchMedianSeconds(3, [&] {
            DocDestroy(opened);
            auto t0 = std::chrono::steady_clock::now();
            opened = FileReadDocument(path.c_str(), 0.0f);
            auto t1 = std::chrono::steady_clock::now();
            if (opened) CompositeUpdate(opened);
            else ok = false;
            auto t2 = std::chrono::steady_clock::now();
            readOnly = std::chrono::duration<double>(t1 - t0).count();
            compositeOnly = std::chrono::duration<double>(t2 - t1).count();
        });
        char name[112];
        snprintf(name, sizeof name, "fileops open 6000x4000 %s to composite%s", c.name,
                 ok ? "" : " FAILED");
        BenchReport(name, open, mp);
        snprintf(name, sizeof name, "  of which reading (last run)");
        BenchReport(name, readOnly, mp);
        snprintf(name, sizeof name, "  of which the first composite (last run)");
        BenchReport(name, compositeOnly, mp);
        double save = BenchMedianSeconds(3, [&] {
            ok = opened && FileWriteDocument(opened, path.c_str(), options) && ok;
        });
        snprintf(name, sizeof name, "fileops save 6000x4000 %s back%s", c.name, ok ? "" : " FAILED");
        BenchReport(name, save, mp);
        DocDestroy(opened);
        DeleteFileW(path.c_str());
    }
    BenchInProgram(photo, layered);
    DocDestroy(photo);
    DocDestroy(layered);
    CodecShutdown();
}

}  // namespace

VELMORA_BENCH("fileops", BenchFileOps);
#endif
