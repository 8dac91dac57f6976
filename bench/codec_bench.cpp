// Image codecs: load and save of a 6000 x 4000 photograph-like image as PNG, JPEG and WebP,
// and Browse-style thumbnails (256 px) of 200 JPEGs of 4000 x 3000, on one thread and on
// eight; in the group "jpeg", JPEG saves of a 4000 x 3000 one at qualities 30, 90 and 100; in
// the group "walk", what opening and walking such a photograph costs before any decoder runs.
// The codecs are Windows services, so the groups exist only in the Windows build.
#ifdef _WIN32
#include "bench.h"
#include "files/codec/codecs.h"
#include "files/walk/decode_gate.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring TempPath(const wchar_t *name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

long long FileBytes(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (long long)a.nFileSizeHigh << 32 | a.nFileSizeLow;
}

// Starts GDI+ for a group; false, said, when it does not start.
bool StartCodecs(const char *group) {
    CodecStartup();
    if (!gGdiplusReady) printf("%s: GDI+ did not start\n", group);
    return gGdiplusReady;
}

void BenchCodecs() {
    if (!StartCodecs("codecs")) return;
    const i32 w = 6000, h = 4000;
    u32 *photo = BenchMakePhoto(w, h);
    const double mp = (double)w * h / 1e6;
    struct Format {
        const char *name;
        const wchar_t *file;
        SaveOptions options;
    } formats[] = {{"PNG", L"velmora-bench.png", {IMAGE_FORMAT_PNG, 90, 0, 0}},
                   {"JPEG q90", L"velmora-bench.jpg", {IMAGE_FORMAT_JPEG, 90, 0, 0}},
                   {"WebP q90", L"velmora-bench.webp", {IMAGE_FORMAT_WEBP, 90, 0, 0}}};
    for (const Format &f : formats) {
        std::wstring path = TempPath(f.file);
        bool ok = true;
        double save = BenchMedianSeconds(3, [&] {
            ok = CodecSaveFile(path.c_str(), photo, w, h, 72, f.options) && ok;
        });
        char name[96];
        snprintf(name, sizeof(name), "codecs save 6000x4000 %s (%lld KB)%s", f.name,
                 FileBytes(path) / 1024, ok ? "" : " FAILED");
        BenchReport(name, save, mp);
        double load = BenchMedianSeconds(3, [&] {
            u32 *pixels = nullptr;
            i32 lw, lh;
            if (CodecLoadFile(path.c_str(), &pixels, &lw, &lh, nullptr, nullptr)) free(pixels);
            else ok = false;
        });
        snprintf(name, sizeof(name), "codecs load 6000x4000 %s%s", f.name, ok ? "" : " FAILED");
        BenchReport(name, load, mp);
        DeleteFileW(path.c_str());
    }
    XFree(photo);

    // 200 thumbnails from eight distinct 4000 x 3000 JPEG files, in turn.
    const i32 tw = 4000, th = 3000, kFiles = 8, kThumbs = 200;
    u32 *source = BenchMakePhoto(tw, th);
    std::vector<std::wstring> files;
    for (i32 i = 0; i < kFiles; i++) {
        files.push_back(TempPath((L"velmora-bench-thumb" + std::to_wstring(i) + L".jpg").c_str()));
        source[i] ^= 0x00FFFFFFu;  // distinct bytes per file
        SaveOptions jpeg = {IMAGE_FORMAT_JPEG, 90, 0, 0};
        CodecSaveFile(files.back().c_str(), source, tw, th, 72, jpeg);
    }
    XFree(source);
    auto thumbs = [&](i32 first, i32 count, int *failures) {
        for (i32 i = first; i < first + count; i++) {
            u32 *pixels = nullptr;
            i32 pw, ph;
            if (CodecLoadThumbnail(files[i % kFiles].c_str(), 256, &pixels, &pw, &ph, nullptr, nullptr))
                free(pixels);
            else
                (*failures)++;
        }
    };
    int failures = 0;
    double serial = BenchMedianSeconds(1, [&] { thumbs(0, kThumbs, &failures); });
    BenchReport(failures ? "codecs 200 JPEG thumbnails 4000x3000->256, 1 thread FAILED"
                         : "codecs 200 JPEG thumbnails 4000x3000->256, 1 thread",
                serial, kThumbs * 12.0);
    failures = 0;
    double parallel = BenchMedianSeconds(1, [&] {
        std::vector<std::thread> workers;
        std::vector<int> fails(8, 0);
        for (int t = 0; t < 8; t++)
            workers.emplace_back([&, t] { thumbs(t * (kThumbs / 8), kThumbs / 8, &fails[t]); });
        for (auto &t : workers) t.join();
        for (int f : fails) failures += f;
    });
    BenchReport(failures ? "codecs 200 JPEG thumbnails 4000x3000->256, 8 threads FAILED"
                         : "codecs 200 JPEG thumbnails 4000x3000->256, 8 threads",
                parallel, kThumbs * 12.0);
    for (const std::wstring &f : files) DeleteFileW(f.c_str());
    CodecShutdown();
}

// A 12-megapixel photograph saved as JPEG at a low, the usual and the highest quality.
void BenchJpegQualities() {
    if (!StartCodecs("jpeg")) return;
    const i32 w = 4000, h = 3000;
    u32 *photo = BenchMakePhoto(w, h);
    std::wstring path = TempPath(L"velmora-bench-quality.jpg");
    for (i32 quality : {30, 90, 100}) {
        SaveOptions jpeg = {IMAGE_FORMAT_JPEG, quality, 0, 0};
        bool ok = true;
        double save = BenchMedianSeconds(5, [&] { ok = CodecSaveFile(path.c_str(), photo, w, h, 72, jpeg) && ok; });
        char name[96];
        snprintf(name, sizeof(name), "jpeg save 4000x3000 q%d (%lld KB)%s", quality, FileBytes(path) / 1024,
                 ok ? "" : " FAILED");
        BenchReport(name, save, (double)w * h / 1e6);
        DeleteFileW(path.c_str());
    }
    XFree(photo);
    CodecShutdown();
}

// What a load pays before any decoder runs: opening a 12-megapixel photograph and walking its
// structure (median of 21), as JPEG, PNG, GIF (whose walk follows the LZW codes of its frame)
// and TIFF, and again with a camera's grain, which makes the JPEG as large as a camera's and the
// PNG twice as large; beside it the whole load (median of 7), of which the walk and the choice
// of what the decoder is handed are part.
void BenchWalk() {
    if (!StartCodecs("walk")) return;
    const i32 w = 4000, h = 3000;
    u32 *photo = BenchMakePhoto(w, h);
    for (const char *grain : {"", ", grain"}) {
        if (*grain) {
            u32 seed = 12345;
            for (size_t i = 0; i < (size_t)w * h; i++) {
                seed = seed * 1664525u + 1013904223u;
                photo[i] ^= (seed >> 8) & 0x1F1F1F;
            }
        }
        struct Format {
            const char *name;
            const wchar_t *file;
            SaveOptions options;
        } formats[] = {{"JPEG q90", L"velmora-bench-walk.jpg", {IMAGE_FORMAT_JPEG, 90, 0, 0}},
                       {"PNG", L"velmora-bench-walk.png", {IMAGE_FORMAT_PNG, 90, 0, 0}},
                       {"GIF", L"velmora-bench-walk.gif", {IMAGE_FORMAT_GIF, 90, 0, 0}},
                       {"TIFF", L"velmora-bench-walk.tif", {IMAGE_FORMAT_TIFF, 90, 0, 0}}};
        for (const Format &f : formats) {
            std::wstring path = TempPath(f.file);
            bool ok = CodecSaveFile(path.c_str(), photo, w, h, 72, f.options);
            double walk = BenchMedianSeconds(21, [&] {
                CodecFile file;
                ok = CodecFileOpen(&file, path.c_str()) && file.verdict == DecodeAllowed && ok;
                CodecFileClose(&file);
            });
            char name[96];
            snprintf(name, sizeof(name), "codecs walk 4000x3000 %s%s (%lld KB)%s", f.name, grain,
                     FileBytes(path) / 1024, ok ? "" : " FAILED");
            BenchReport(name, walk, 0);
            double load = BenchMedianSeconds(7, [&] {
                u32 *pixels = nullptr;
                i32 lw, lh;
                if (CodecLoadFile(path.c_str(), &pixels, &lw, &lh, nullptr, nullptr)) free(pixels);
                else ok = false;
            });
            snprintf(name, sizeof(name), "codecs load 4000x3000 %s%s%s", f.name, grain, ok ? "" : " FAILED");
            BenchReport(name, load, (double)w * h / 1e6);
            DeleteFileW(path.c_str());
        }
    }
    XFree(photo);
    CodecShutdown();
}

}  // namespace

VELMORA_BENCH("codecs", BenchCodecs);
VELMORA_BENCH("jpeg", BenchJpegQualities);
VELMORA_BENCH_NAMED_ONLY("walk", BenchWalk);
#endif
