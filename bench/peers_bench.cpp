// Side-by-side comparison with OpenCV and libvips in this one process: the same generated
// photo-like 6000 x 4000 four-band image for every side, the sides of each operation run in
// turn (Velmora, OpenCV, libvips, a plain copy, a first touch of fresh memory) so that load on
// the machine falls on all of them alike, one warm-up round dropped, medians of nine. Once with
// every thread and once with one. Ratio = best peer's time / Velmora's time (above 1: Velmora
// is faster). The unit beside the figures is the time to copy the 96 MB image with every
// thread; "fresh" is the time to allocate and first write an output of the operation's size.
// Velmora's outputs are fresh memory, as the program allocates them (and as libvips' are);
// VELMORA_PEERS_REUSE=1 lets XFree keep large blocks for the next output of their size
// (already mapped, as OpenCV reuses its destination). Natively, large fresh blocks ask for
// large pages; VELMORA_PEERS_HUGE=0 keeps them on ordinary pages, as on Windows.
//
// Built when OpenCV's core and imgproc and libvips' development files are found (the setup
// script installs them with VELMORA_WITH_PEERS=1); otherwise the group says so and returns.
// Run it by name: velmora-bench peers.
#include "bench.h"

#include <cstdio>

#if VELMORA_HAVE_PEERS
#include "engine/blur.h"
#include "engine/composite.h"
#include "engine/effect_filters.h"
#include "engine/platform.h"
#include "engine/resample.h"
#include "engine/transform.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#endif

namespace {

#if VELMORA_HAVE_PEERS

const i32 kWidth = 6000, kHeight = 4000, kLayers = 10;
const int kRounds = 9;

struct PhotoJob {
    u32 *px;
    i32 seed;
};

// Smooth colour fields crossed by fine texture and noise; alpha varies smoothly between about
// 40 and 255, so nothing is flat and nothing is fully transparent.
void PhotoRows(i32 start, i32 end, void *ctx) {
    const PhotoJob *j = (const PhotoJob *)ctx;
    float s = (float)j->seed;
    for (i32 y = start; y < end; y++) {
        u32 h = (u32)(y + 1) * 2654435761u ^ (u32)j->seed * 97u;
        float fy = (float)y / kHeight;
        for (i32 x = 0; x < kWidth; x++) {
            h = h * 1664525u + 1013904223u;
            float fx = (float)x / kWidth;
            float t = std::sin(fx * (9.0f + s) + fy * 4.0f) * std::cos(fy * (7.0f + s) - fx * 3.0f);
            float fine = std::sin((float)x * 0.37f + (float)y * 0.11f) * std::sin((float)y * 0.29f - (float)x * 0.05f);
            i32 n = (i32)(h >> 27) - 16;
            i32 r = (i32)(128 + 90 * t + 25 * fine) + n;
            i32 g = (i32)(120 + 70 * std::sin(fx * 5.0f - s) + 30 * fine) + n / 2;
            i32 b = (i32)(110 + 80 * fy - 40 * t) + (i32)(h >> 28);
            i32 a = (i32)(150 + 105 * std::sin(fx * 6.0f + fy * 5.0f + s) * std::cos(fy * 3.0f));
            a = a < 40 ? 40 : a;
            auto c = [](i32 v) { return (u32)(v < 0 ? 0 : v > 255 ? 255 : v); };
            j->px[(size_t)y * kWidth + x] = c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
        }
    }
}

u32 *MakePhoto(i32 seed) {
    u32 *px = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
    PhotoJob j = {px, seed};
    ParallelFor(kHeight, PhotoRows, &j);
    return px;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One contender of a row: an untimed preparation and the timed work.
struct Side {
    std::function<void()> prepare, run;
    std::vector<double> times;
    double Median() const {
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        return t.empty() ? 0.0 : t[t.size() / 2];
    }
};

struct CopyJob {
    const u8 *src;
    u8 *dst;
    size_t rowBytes;
};

void CopyRows(i32 start, i32 end, void *ctx) {
    const CopyJob *j = (const CopyJob *)ctx;
    memcpy(j->dst + j->rowBytes * start, j->src + j->rowBytes * start, j->rowBytes * (end - start));
}

void TouchRows(i32 start, i32 end, void *ctx) {
    const CopyJob *j = (const CopyJob *)ctx;
    memset(j->dst + j->rowBytes * start, 1, j->rowBytes * (end - start));
}

// Allocating a fresh width x height buffer and writing it once from all bands. Straight from
// the C heap as XMalloc gets a new block (large pages as it asks for them): XMalloc itself
// would hand back a block that XFree kept, already mapped.
void FreshTouch(i32 w, i32 h) {
    u8 *p = (u8 *)PlatLargeAlloc((size_t)w * h * 4, UtilHugePages(), false);
    CopyJob j = {nullptr, p, (size_t)w * 4};
    ParallelFor(h, TouchRows, &j);
    free(p);
}

struct Peers {
    u32 *photo;              // the source, never changed
    u32 *work;               // Velmora's in-place operations start from a copy of the source
    u8 *copyDst;             // target of the unit copy
    cv::Mat src, dst, tmp;   // OpenCV reads the source in place and writes into dst (and tmp)
    VipsImage *vsrc;         // libvips' view of the source
    u32 *layers[kLayers];    // composite stack (over / multiply), layer 0 opaque
    VipsImage *vlayers[kLayers];
    Document *doc;
    double copySum;
    i32 copyCount;
};

// libvips' result written out to memory (its usual way to finish a pipeline), then freed.
void VipsFinish(VipsImage *out) {
    if (!out) return;
    size_t size = 0;
    void *mem = vips_image_write_to_memory(out, &size);
    g_free(mem);
    g_object_unref(out);
}

void Unref(VipsImage *a) {
    if (a) g_object_unref(a);
}

// Median of kRounds rounds after a warm-up round. Returns per-side medians in side order.
std::vector<double> Measure(Peers &p, std::vector<Side> &sides) {
    Side copy;
    copy.run = [&] {
        CopyJob j = {(const u8 *)p.photo, p.copyDst, (size_t)kWidth * 4};
        ParallelFor(kHeight, CopyRows, &j);
    };
    sides.push_back(copy);
    for (int round = 0; round <= kRounds; round++) {
        for (Side &s : sides) {
            if (!s.run) continue;
            if (s.prepare) s.prepare();
            double t0 = Now();
            s.run();
            double t1 = Now();
            if (round > 0) s.times.push_back(t1 - t0);
        }
    }
    std::vector<double> m;
    for (Side &s : sides) m.push_back(s.run ? s.Median() : 0.0);
    return m;
}

void SetThreads(int n) {
    if (n > 0) UtilForceCpuCount(n);
    else UtilResetCpuCount();
    cv::setNumThreads(n > 0 ? n : CpuCount());
    vips_concurrency_set(n > 0 ? n : CpuCount());
}

struct Row {
    const char *name;
    i32 outW, outH;                      // size of a freshly allocated output, 0 for in place
    std::function<void(Peers &)> velmora, prepareVelmora, opencv, vips;
};

void RunTable(Peers &p, const std::vector<Row> &rows, int threads, double unit) {
    printf("\n%d thread%s (unit: a parallel copy of the 96 MB image with 8 threads = %.1f ms)\n", threads,
           threads == 1 ? "" : "s", unit * 1e3);
    printf("%-38s %9s %9s %9s %8s %9s  %-8s %6s\n", "operation", "velmora", "opencv", "libvips", "fresh",
           "copy", "best", "ratio");
    for (const Row &r : rows) {
        std::vector<Side> sides(4);
        sides[0].prepare = r.prepareVelmora ? std::function<void()>([&] { r.prepareVelmora(p); }) : nullptr;
        sides[0].run = [&] { r.velmora(p); };
        if (r.opencv) sides[1].run = [&] { r.opencv(p); };
        if (r.vips) sides[2].run = [&] { r.vips(p); };
        if (r.outW) sides[3].run = [&] { FreshTouch(r.outW, r.outH); };
        std::vector<double> m = Measure(p, sides);
        double best = 0;
        const char *who = "-";
        if (m[1] > 0) best = m[1], who = "OpenCV";
        if (m[2] > 0 && (best == 0 || m[2] < best)) best = m[2], who = "libvips";
        auto ms = [](double s, char *buf) {
            if (s > 0) snprintf(buf, 16, "%.1f", s * 1e3);
            else snprintf(buf, 16, "-");
            return buf;
        };
        char a[16], b[16], c[16], d[16], e[16];
        printf("%-38s %9s %9s %9s %8s %9s  %-8s %6.2f\n", r.name, ms(m[0], a), ms(m[1], b), ms(m[2], c), ms(m[3], d),
               ms(m[4], e), who, best > 0 ? best / m[0] : 0.0);
        fflush(stdout);
    }
}

void BenchPeers() {
    if (VIPS_INIT("velmora-bench")) {
        printf("peers: libvips did not start; comparison skipped\n");
        return;
    }
    vips_cache_set_max(0);
    Peers p = {};
    p.photo = MakePhoto(0);
    p.work = (u32 *)XMalloc((size_t)kWidth * kHeight * 4);
    p.copyDst = (u8 *)XMalloc((size_t)kWidth * kHeight * 4);
    memcpy(p.work, p.photo, (size_t)kWidth * kHeight * 4);
    memset(p.copyDst, 0, (size_t)kWidth * kHeight * 4);
    p.src = cv::Mat(kHeight, kWidth, CV_8UC4, p.photo);
    p.dst.create(kHeight, kWidth, CV_8UC4);
    p.tmp.create(kHeight, kWidth, CV_8UC4);
    p.vsrc = vips_image_new_from_memory(p.photo, (size_t)kWidth * kHeight * 4, kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    p.vsrc->Type = VIPS_INTERPRETATION_sRGB;
    p.doc = DocAlloc(kWidth, kHeight, 72);
    for (i32 i = 0; i < kLayers; i++) {
        Layer *l = LayerCreate(kWidth, kHeight, nullptr);
        XFree(l->pixels);
        l->pixels = MakePhoto(i);
        if (i == 0)
            for (size_t k = 0; k < (size_t)kWidth * kHeight; k++) l->pixels[k] |= 0xFF000000u;
        l->blendMode = i % 2 ? BlendMultiply : BlendNormal;
        DocInsertLayer(p.doc, l, i);
        p.layers[i] = l->pixels;
        p.vlayers[i] = vips_image_new_from_memory(l->pixels, (size_t)kWidth * kHeight * 4, kWidth, kHeight, 4,
                                                  VIPS_FORMAT_UCHAR);
        p.vlayers[i]->Type = VIPS_INTERPRETATION_sRGB;
    }

    auto restore = [](Peers &q) { memcpy(q.work, q.photo, (size_t)kWidth * kHeight * 4); };
    auto cvResize = [](Peers &q, i32 w, i32 h, int interp) {
        if (q.dst.cols != w || q.dst.rows != h) q.dst.create(h, w, CV_8UC4);
        cv::resize(q.src, q.dst, cv::Size(w, h), 0, 0, interp);
    };
    auto vipsResize = [](Peers &q, double scale, VipsKernel kernel) {
        VipsImage *out = nullptr;
        vips_resize(q.vsrc, &out, scale, "kernel", kernel, "gap", 0.0, NULL);
        VipsFinish(out);
    };
    auto vipsBlur = [](Peers &q, double sigma) {
        VipsImage *out = nullptr;
        vips_gaussblur(q.vsrc, &out, sigma, "precision", VIPS_PRECISION_INTEGER, NULL);
        VipsFinish(out);
    };
    i32 rotW, rotH;
    ImgRotatedSize(kWidth, kHeight, 17.0, &rotW, &rotH);

    std::vector<Row> rows = {
        {"Gaussian blur sigma 2 (radius 4)", 0, 0,
         [](Peers &q) { ImgGaussBlurArgb(q.work, kWidth, kHeight, 4.0f); }, restore,
         [](Peers &q) { cv::GaussianBlur(q.src, q.dst, cv::Size(0, 0), 2.0); },
         [=](Peers &q) { vipsBlur(q, 2.0); }},
        {"Sharpen (unsharp) sigma 2, amount 1", 0, 0,
         [](Peers &q) {
             SharpenParams sp = {4.0f, 167, 0};
             FilterSharpen(q.work, kWidth, kHeight, &sp);
         },
         restore,
         [](Peers &q) {
             cv::GaussianBlur(q.src, q.tmp, cv::Size(0, 0), 2.0);
             cv::addWeighted(q.src, 2.0, q.tmp, -1.0, 0.0, q.dst);
         },
         [](Peers &q) {
             VipsImage *blurred = nullptr, *diff = nullptr, *sum = nullptr, *out = nullptr;
             vips_gaussblur(q.vsrc, &blurred, 2.0, "precision", VIPS_PRECISION_INTEGER, NULL);
             vips_subtract(q.vsrc, blurred, &diff, NULL);
             vips_add(q.vsrc, diff, &sum, NULL);
             vips_cast_uchar(sum, &out, NULL);
             Unref(blurred);
             Unref(diff);
             Unref(sum);
             VipsFinish(out);
         }},
        {"enlarge 2x bicubic", 2 * kWidth, 2 * kHeight,
         [](Peers &q) { XFree(ImgResample(q.photo, kWidth, kHeight, 2 * kWidth, 2 * kHeight, ResampleBicubic)); },
         nullptr, [=](Peers &q) { cvResize(q, 2 * kWidth, 2 * kHeight, cv::INTER_CUBIC); },
         [=](Peers &q) { vipsResize(q, 2.0, VIPS_KERNEL_CUBIC); }},
        {"free rotate 17 degrees bilinear", rotW, rotH,
         [](Peers &q) {
             i32 w, h;
             XFree(ImgFreeRotate(q.photo, kWidth, kHeight, 17.0, 0, &w, &h, 1));
         },
         nullptr,
         [=](Peers &q) {
             cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), -17.0, 1.0);
             m.at<double>(0, 2) += rotW / 2.0 - kWidth / 2.0;
             m.at<double>(1, 2) += rotH / 2.0 - kHeight / 2.0;
             if (q.dst.cols != rotW || q.dst.rows != rotH) q.dst.create(rotH, rotW, CV_8UC4);
             cv::warpAffine(q.src, q.dst, m, cv::Size(rotW, rotH), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
         },
         [](Peers &q) {
             VipsImage *out = nullptr;
             vips_similarity(q.vsrc, &out, "angle", 17.0, "interpolate", vips_interpolate_bilinear_static(), NULL);
             VipsFinish(out);
         }},
        {"area-average reduction by 4", kWidth / 4, kHeight / 4,
         [](Peers &q) { XFree(ImgResample(q.photo, kWidth, kHeight, kWidth / 4, kHeight / 4, ResampleAreaAverage)); },
         nullptr, [=](Peers &q) { cvResize(q, kWidth / 4, kHeight / 4, cv::INTER_AREA); },
         [](Peers &q) {
             VipsImage *out = nullptr;
             vips_shrink(q.vsrc, &out, 4.0, 4.0, NULL);
             VipsFinish(out);
         }},
        // OpenCV's Lanczos and bicubic keep their kernels unstretched when reducing (far fewer
        // taps, aliasing): not the same operation, so only libvips runs these two.
        {"reduction by 4, Lanczos3", kWidth / 4, kHeight / 4,
         [](Peers &q) { XFree(ImgResample(q.photo, kWidth, kHeight, kWidth / 4, kHeight / 4, ResampleLanczos)); },
         nullptr, nullptr, [=](Peers &q) { vipsResize(q, 0.25, VIPS_KERNEL_LANCZOS3); }},
        {"reduction by 4, bicubic", kWidth / 4, kHeight / 4,
         [](Peers &q) { XFree(ImgResample(q.photo, kWidth, kHeight, kWidth / 4, kHeight / 4, ResampleBicubic)); },
         nullptr, nullptr, [=](Peers &q) { vipsResize(q, 0.25, VIPS_KERNEL_CUBIC); }},
        {"Gaussian blur sigma 10 (radius 20)", 0, 0,
         [](Peers &q) { ImgGaussBlurArgb(q.work, kWidth, kHeight, 20.0f); }, restore,
         [](Peers &q) { cv::GaussianBlur(q.src, q.dst, cv::Size(0, 0), 10.0); },
         [=](Peers &q) { vipsBlur(q, 10.0); }},
        {"composite 10 layers (over / multiply)", 0, 0,
         [](Peers &q) {
             DocInvalidateRect(q.doc, Rect{0, 0, kWidth, kHeight});
             CompositeUpdate(q.doc);
         },
         nullptr, nullptr,
         [](Peers &q) {
             int modes[kLayers - 1];
             for (i32 i = 1; i < kLayers; i++) modes[i - 1] = i % 2 ? VIPS_BLEND_MODE_MULTIPLY : VIPS_BLEND_MODE_OVER;
             VipsImage *out = nullptr;
             vips_composite(q.vlayers, &out, kLayers, modes, NULL);
             VipsFinish(out);
         }},
    };

    const char *only = getenv("VELMORA_PEERS_ONLY");
    if (only) {
        std::vector<Row> kept;
        for (const Row &r : rows)
            if (strstr(r.name, only)) kept.push_back(r);
        rows = kept;
    }
    // The product frees large blocks back to the system; VELMORA_PEERS_REUSE=1 keeps them for
    // the next output of their size, to show how much of a figure is the first touch of fresh
    // memory.
    // VELMORA_PEERS_HUGE=0 keeps large fresh blocks on ordinary pages, as the program gets them
    // on Windows; by default they ask for large pages where the system has them (native build).
    const char *reuse = getenv("VELMORA_PEERS_REUSE"), *huge = getenv("VELMORA_PEERS_HUGE");
    const bool fresh = !(reuse && atoi(reuse));
    UtilSetHugePages(!(huge && !atoi(huge)));
    if (!fresh) UtilSetLargeBlockKeep((size_t)512 << 20);
    printf("peers: %d x %d four-band image, %d rounds after a warm-up, medians; OpenCV %s, libvips %s; Velmora's "
           "outputs %s, %s\n",
           kWidth, kHeight, kRounds, CV_VERSION, vips_version_string(),
           fresh ? "fresh memory" : "in blocks it kept", UtilHugePages() ? "large pages asked for" : "ordinary pages");
    for (int threads : {8, 1}) {
        SetThreads(8);
        std::vector<Side> none;
        std::vector<double> unit = Measure(p, none);
        SetThreads(threads);
        RunTable(p, rows, threads, unit[0]);
    }
    SetThreads(0);
    for (i32 i = 0; i < kLayers; i++) g_object_unref(p.vlayers[i]);
    DocDestroy(p.doc);
    g_object_unref(p.vsrc);
    XFree(p.copyDst);
    XFree(p.work);
    XFree(p.photo);
    vips_shutdown();
}

#else

void BenchPeers() {
    printf("peers: OpenCV (core, imgproc) and libvips development files were not found at configure time; "
           "comparison skipped (scripts/setup-deps.sh installs them with VELMORA_WITH_PEERS=1)\n");
}

#endif

}  // namespace

VELMORA_BENCH_NAMED_ONLY("peers", BenchPeers);
