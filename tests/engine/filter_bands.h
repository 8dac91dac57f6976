// For the tests that hold a filter's banded form to the plain sequential form of its formula:
// images with opaque, half-transparent and transparent pixels, the splits of the worker pool
// each filter runs under, and the filter applied through ImageCmdApplyFilter within a soft
// selection.
#pragma once
#include "engine/blur.h"
#include "engine/document.h"
#include "engine/filter.h"
#include "engine/selection.h"

#include <cmath>
#include <vector>

// A w x h image of gradients with grain. Alpha comes in runs of varying length, so that every
// band edge has runs on both sides: opaque, half-transparent (1..254) and fully transparent
// pixels (which keep a colour), about a third each.
inline std::vector<u32> BandTestImage(i32 w, i32 h, u32 seed) {
    std::vector<u32> px((size_t)w * h);
    u32 s = seed * 2654435761u + 12345u;
    u32 alphaKind = 0, run = 0;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            s = s * 1664525u + 1013904223u;
            if (run == 0) {
                alphaKind = (s >> 7) % 3;
                run = 1 + (s >> 11) % 23;
            }
            run--;
            u32 grain = (s >> 24) & 31;
            u32 r = (u32)(x * 255 / (w > 1 ? w - 1 : 1) + grain) & 255;
            u32 g = (u32)(y * 255 / (h > 1 ? h - 1 : 1) + 2 * grain) & 255;
            u32 b = (u32)((x + y) * 3 + (s >> 16)) & 255;
            u32 a = alphaKind == 0 ? 255u : alphaKind == 1 ? 1 + (s >> 8) % 254 : 0u;
            px[(size_t)y * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return px;
}

// The processor counts each filter is run with. Under SplitEveryJob a job is split as far as
// its rows and the processors allow however small it is, so the bands of these counts cut the
// test images at rows (and columns) all over them.
inline const i32 kBandCpuCounts[] = {1, 2, 3, 8};

struct SplitEveryJob {
    explicit SplitEveryJob(i32 cpus) {
        UtilForceCpuCount(cpus);
        UtilSetSerialWorkLimit(0);
    }
    ~SplitEveryJob() {
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
    }
};

// The layer after fn is applied through ImageCmdApplyFilter with the margin on a one-layer
// document holding the image, within an ellipse whose edge ramps from 0 to 255 over a few
// pixels, set a little inside the image.
inline std::vector<u32> AppliedWithinSoftSelection(const std::vector<u32> &image, i32 w, i32 h, FilterFn fn,
                                                   const void *params, i32 margin) {
    Document *doc = DocNew(w, h, 72, 0, 0);
    std::copy(image.begin(), image.end(), doc->layers[0]->pixels);
    Rect r = {w / 7, h / 6, w - w / 9, h - h / 8};
    i32 sw = r.x1 - r.x0, sh = r.y1 - r.y0;
    std::vector<u8> shape((size_t)sw * sh);
    for (i32 y = 0; y < sh; y++)
        for (i32 x = 0; x < sw; x++) {
            double dx = (x + 0.5) / sw * 2 - 1, dy = (y + 0.5) / sh * 2 - 1;
            double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 8.0;
            shape[(size_t)y * sw + x] = inside <= 0 ? 0 : inside >= 1 ? 255 : (u8)(inside * 255);
        }
    SelCombine(doc, shape.data(), r, SelModeReplace);
    ImageCmdApplyFilter(doc, L"Test", fn, params, margin);
    const Layer *l = doc->layers[0];
    std::vector<u32> out(l->pixels, l->pixels + (size_t)w * h);
    DocDestroy(doc);
    return out;
}

// The three-box float Gaussian one line at a time, rows first and then columns for each box:
// a running sum that gains the entering sample before it loses the leaving one (edges
// clamped), each output the sum times 1 / d. The box widths are those of sigma = radius / 2,
// at least 0.5.
inline void FloatGaussReference(std::vector<float> &plane, i32 w, i32 h, float radius) {
    i32 sizes[3];
    ImgGaussBoxSizes(radius / 2.0f < 0.5f ? 0.5f : radius / 2.0f, sizes);
    for (i32 size : sizes) {
        if (size <= 2) continue;
        i32 r = (size - 1) / 2;
        float inv = 1.0f / (float)(2 * r + 1);
        auto line = [&](float *data, i32 length, size_t step) {
            std::vector<float> in(length);
            for (i32 i = 0; i < length; i++) in[i] = data[i * step];
            float sum = 0.0f;
            for (i32 j = -r; j <= r; j++) sum += in[j < 0 ? 0 : j > length - 1 ? length - 1 : j];
            for (i32 i = 0; i < length; i++) {
                data[i * step] = sum * inv;
                sum += in[i + r + 1 > length - 1 ? length - 1 : i + r + 1];
                sum -= in[i - r < 0 ? 0 : i - r];
            }
        };
        for (i32 y = 0; y < h; y++) line(plane.data() + (size_t)y * w, w, 1);
        for (i32 x = 0; x < w; x++) line(plane.data() + x, h, (size_t)w);
    }
}
