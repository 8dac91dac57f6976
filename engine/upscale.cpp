// Detail-recovery upscaler. Works on float images of premultiplied colour on the 0..255 scale;
// the four floats of a pixel are kept in the pixel's memory order (blue, green, red, alpha).
#include "upscale.h"

#include "blur.h"
#include "resample.h"
#include "resample_p.h"

#include <cmath>
#include <cstring>

// Float resampling bands. Float images hold 4 floats per pixel, colour premultiplied, 0..255.
struct FloatResampleJob {
    const float *src;
    float *dst;
    i32 srcLength;        // source width (rows pass) or source height (columns pass)
    i32 width;            // target width (rows pass) or image width (columns pass)
    const i32 *entries;   // from ImgBuildResampleWeights
    const float *weights;
};

struct EdgeSmoothJob {
    const float *src;
    float *dst;
    const float *jxx, *jxy, *jyy;
    i32 width, height;
    float sigma;
    i32 tapRadius;
};

struct RangeClampJob {
    float *data;            // sharpened, clamped in place
    const float *reference; // unsharpened
    i32 width, height;
    i32 windowRadius;
    float tolerance;
};

static float SmoothStep(float u) {
    if (u < 0.0f) return 0.0f;
    if (u > 1.0f) return 1.0f;
    return u * u * (3.0f - 2.0f * u);
}

struct ConvertJob {
    const u32 *pixels;
    float *image;
    i32 width;
};

// Straight pixel -> (b k, g k, r k, a) with k = a / 255.
static void ToFloatBand(i32 start, i32 end, void *ctx) {
    const ConvertJob *j = (const ConvertJob *)ctx;
    for (i32 y = start; y < end; y++) {
        const u32 *src = j->pixels + (size_t)j->width * y;
        float *dst = j->image + (size_t)j->width * 4 * y;
        for (i32 x = 0; x < j->width; x++) {
            F4 v = F4FromPixel(src[x]);
            float a = F4Alpha(v);
            float k = a / 255.0f;
            F4Store(dst + (size_t)x * 4, F4SetAlpha(F4Mul(v, F4Set1(k)), a));
        }
    }
}

struct BackJob {
    const float *image;
    u32 *pixels;
    i32 width;
};

// Alpha below 0.5 gives transparent black; otherwise the colour is divided by a / 255 and
// alpha rounded, capped at 255. Ringing can push a above 255 next to alpha edges; dividing by
// the actual a there too keeps a flat colour flat (keeping the premultiplied colour as it
// stands would brighten it by a / 255).
static void FromFloatBand(i32 start, i32 end, void *ctx) {
    const BackJob *j = (const BackJob *)ctx;
    for (i32 y = start; y < end; y++) {
        const float *src = j->image + (size_t)j->width * 4 * y;
        u32 *dst = j->pixels + (size_t)j->width * y;
        for (i32 x = 0; x < j->width; x++) {
            F4 v = F4Load(src + (size_t)x * 4);
            float a = F4Alpha(v);
            if (!(a >= 0.5f)) {
                dst[x] = 0;
                continue;
            }
            u32 alpha = a > 255.0f ? 255 : (u32)(i32)(a + 0.5f);
            float factor = 255.0f / a;
            dst[x] = (F4RoundToPixel(F4Mul(v, F4Set1(factor))) & 0x00FFFFFFu) | alpha << 24;
        }
    }
}

// Horizontal pass: plain weighted sums of premultiplied values, taps clamped to the row.
static void ImgResampleFloatRowsWorker(i32 start, i32 end, void *ctx) {
    const FloatResampleJob *j = (const FloatResampleJob *)ctx;
    i32 sw = j->srcLength, tw = j->width;
    for (i32 y = start; y < end; y++) {
        const float *src = j->src + (size_t)sw * 4 * y;
        float *dst = j->dst + (size_t)tw * 4 * y;
        for (i32 x = 0; x < tw; x++) {
            const i32 *e = j->entries + x * 3;
            if (x + 4 <= tw && e[0] >= 0 && e[9] + e[10] <= sw) {
                // Four targets whose taps all lie inside the row (first indices only grow).
                F4 four[4];
                ResampleSumTaps4(four, 4, e, j->weights, src);
                for (i32 i = 0; i < 4; i++) F4Store(dst + (size_t)(x + i) * 4, four[i]);
                x += 3;
                continue;
            }
            const float *w = j->weights + e[2];
            F4 acc = F4Zero();
            for (i32 k = 0; k < e[1]; k++) {
                i32 sx = e[0] + k;
                sx = sx < 0 ? 0 : (sx >= sw ? sw - 1 : sx);
                F4 t = F4Mul(F4Set1(w[k]), F4Load(src + (size_t)sx * 4));
                acc = k == 0 ? t : F4Add(acc, t);
            }
            F4Store(dst + (size_t)x * 4, acc);
        }
    }
}

static const i32 kFloatSpan = 512;

// Vertical pass: each target row adds its tap rows in tap order, a span at a time so the
// partial sums stay in the first-level cache.
static void ImgResampleFloatColsWorker(i32 start, i32 end, void *ctx) {
    const FloatResampleJob *j = (const FloatResampleJob *)ctx;
    i32 sh = j->srcLength, w = j->width;
    size_t rowFloats = (size_t)w * 4;
    for (i32 y = start; y < end; y++) {
        const i32 *e = j->entries + y * 3;
        const float *wt = j->weights + e[2];
        float *dst = j->dst + rowFloats * y;
        for (i32 x0 = 0; x0 < w; x0 += kFloatSpan) {
            i32 n = w - x0 < kFloatSpan ? w - x0 : kFloatSpan;
            float *d = dst + (size_t)x0 * 4;
            for (i32 k = 0; k < e[1]; k++) {
                i32 sy = e[0] + k;
                sy = sy < 0 ? 0 : (sy >= sh ? sh - 1 : sy);
                const float *s = j->src + rowFloats * sy + (size_t)x0 * 4;
                F4 wk = F4Set1(wt[k]);
                if (k == 0)
                    for (i32 x = 0; x < n; x++) F4Store(d + x * 4, F4Mul(wk, F4Load(s + x * 4)));
                else
                    for (i32 x = 0; x < n; x++) F4Store(d + x * 4, F4Add(F4Load(d + x * 4), F4Mul(wk, F4Load(s + x * 4))));
            }
        }
    }
}

// Bilinear read of a float image at (px, py), both already within the image; the neighbour
// beyond the last column or row is that column or row itself.
static inline F4 SampleBilinear(const float *img, i32 w, i32 h, float px, float py) {
    i32 x0 = (i32)px, y0 = (i32)py;
    float fx = px - (float)x0, fy = py - (float)y0;
    i32 x1 = x0 + 1 < w ? x0 + 1 : w - 1;
    i32 y1 = y0 + 1 < h ? y0 + 1 : h - 1;
    const float *r0 = img + (size_t)w * 4 * y0, *r1 = img + (size_t)w * 4 * y1;
    F4 a = F4Load(r0 + (size_t)x0 * 4), b = F4Load(r0 + (size_t)x1 * 4);
    F4 c = F4Load(r1 + (size_t)x0 * 4), d = F4Load(r1 + (size_t)x1 * 4);
    F4 tx = F4Set1(fx);
    F4 top = F4Add(a, F4Mul(F4Sub(b, a), tx));
    F4 bottom = F4Add(c, F4Mul(F4Sub(d, c), tx));
    return F4Add(top, F4Mul(F4Sub(bottom, top), F4Set1(fy)));
}

// Smoothing along edges: where the structure tensor shows a strong, coherent gradient, the
// pixel moves towards a Gaussian-weighted mean of samples taken across the gradient (along
// the edge); flat areas and corners are copied.
static void ImgEdgeDirectedSmoothWorker(i32 start, i32 end, void *ctx) {
    const EdgeSmoothJob *j = (const EdgeSmoothJob *)ctx;
    i32 w = j->width, h = j->height, T = j->tapRadius;
    if (T > 64) T = 64;
    float g[129];
    float gsum = 0.0f;
    for (i32 i = -T; i <= T; i++) {
        float ex = -(float)(i * i) / (2.0f * j->sigma * j->sigma);
        g[i + T] = (float)std::exp((double)ex);
        gsum += g[i + T];
    }
    F4 sumG = F4Set1(gsum);
    float maxX = (float)(w - 1), maxY = (float)(h - 1);
    for (i32 y = start; y < end; y++) {
        size_t row = (size_t)w * y;
        for (i32 x = 0; x < w; x++) {
            const float *p = j->src + (row + x) * 4;
            float *o = j->dst + (row + x) * 4;
            float a = j->jxx[row + x], b = j->jxy[row + x], c = j->jyy[row + x];
            float t = a + c;
            float k = 0.0f;
            if (t > 0.000001f) {
                float e = SmoothStep((std::sqrt(t) - 1.5f) / 5.5f);
                float q = SmoothStep(2.0f * (std::sqrt((a - c) * (a - c) + 4.0f * b * b) / t - 0.25f));
                k = e * q;
            }
            if (!(k >= 0.02f)) {
                memcpy(o, p, 4 * sizeof(float));
                continue;
            }
            float theta = std::atan2(2.0f * b, a - c) / 2.0f;
            float s = std::sin(theta), cs = std::cos(theta);
            F4 acc = F4Zero();
            for (i32 i = -T; i <= T; i++) {
                float px = ClampF((float)x - (float)i * s, 0.0f, maxX);
                float py = ClampF((float)y + (float)i * cs, 0.0f, maxY);
                F4 v = F4Mul(F4Set1(g[i + T]), SampleBilinear(j->src, w, h, px, py));
                acc = i == -T ? v : F4Add(acc, v);
            }
            F4 m = F4Div(acc, sumG);
            F4 v = F4Load(p);
            F4Store(o, F4Add(v, F4Mul(F4Sub(m, v), F4Set1(k))));
        }
    }
}

// Per-lane extremes of two rows of n floats.
static void FloatRowMinMax(float *mn, float *mx, const float *a, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        F4 v = F4Load(a + i);
        F4Store(mn + i, F4Min(F4Load(mn + i), v));
        F4Store(mx + i, F4Max(F4Load(mx + i), v));
    }
}

// Sharpened values are kept within the local range of the unsharpened image (plus the
// tolerance), then alpha within 0..255 and each colour within 0..alpha. The window extremes
// are found per column over the window's rows, then along the row.
static void ImgClampToLocalRangeWorker(i32 start, i32 end, void *ctx) {
    const RangeClampJob *j = (const RangeClampJob *)ctx;
    i32 w = j->width, h = j->height, r = j->windowRadius < 0 ? 0 : j->windowRadius;
    size_t rowFloats = (size_t)w * 4;
    size_t padded = (size_t)(w + 2 * r) * 4;
    float *vmin = (float *)XMalloc(padded * 2 * sizeof(float));
    float *vmax = vmin + padded;
    F4 tol = F4Set1(j->tolerance);
    for (i32 y = start; y < end; y++) {
        float *mn = vmin + (size_t)r * 4, *mx = vmax + (size_t)r * 4;
        i32 y0 = y - r < 0 ? 0 : y - r, y1 = y + r > h - 1 ? h - 1 : y + r;
        memcpy(mn, j->reference + rowFloats * y0, rowFloats * sizeof(float));
        memcpy(mx, mn, rowFloats * sizeof(float));
        for (i32 yy = y0 + 1; yy <= y1; yy++) FloatRowMinMax(mn, mx, j->reference + rowFloats * yy, rowFloats);
        for (i32 i = 0; i < r; i++) {
            memcpy(vmin + (size_t)i * 4, mn, 4 * sizeof(float));
            memcpy(vmax + (size_t)i * 4, mx, 4 * sizeof(float));
            memcpy(mn + rowFloats + (size_t)i * 4, mn + rowFloats - 4, 4 * sizeof(float));
            memcpy(mx + rowFloats + (size_t)i * 4, mx + rowFloats - 4, 4 * sizeof(float));
        }
        float *d = j->data + rowFloats * y;
        for (i32 x = 0; x < w; x++) {
            F4 lo = F4Load(vmin + (size_t)x * 4), hi = F4Load(vmax + (size_t)x * 4);
            for (i32 k = 1; k <= 2 * r; k++) {
                lo = F4Min(lo, F4Load(vmin + (size_t)(x + k) * 4));
                hi = F4Max(hi, F4Load(vmax + (size_t)(x + k) * 4));
            }
            F4 v = F4Load(d + (size_t)x * 4);
            v = F4Min(F4Max(v, F4Sub(lo, tol)), F4Add(hi, tol));
            float a = ClampF(F4Alpha(v), 0.0f, 255.0f);
            v = F4Min(F4Max(v, F4Zero()), F4Set1(a));
            F4Store(d + (size_t)x * 4, F4SetAlpha(v, a));
        }
    }
    XFree(vmin);
}

struct TensorJob {
    const float *image;
    float *lum;
    float *jxx, *jxy, *jyy;
    i32 width, height;
};

static void LuminanceBand(i32 start, i32 end, void *ctx) {
    const TensorJob *j = (const TensorJob *)ctx;
    for (i32 y = start; y < end; y++)
        for (i32 x = 0; x < j->width; x++) {
            size_t i = (size_t)j->width * y + x;
            const float *p = j->image + i * 4;
            j->lum[i] = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0] + 0.2f * p[3];
        }
}

// Central differences of the luminance with clamped neighbours, and their products.
static void TensorBand(i32 start, i32 end, void *ctx) {
    const TensorJob *j = (const TensorJob *)ctx;
    i32 w = j->width, h = j->height;
    for (i32 y = start; y < end; y++) {
        const float *up = j->lum + (size_t)w * (y > 0 ? y - 1 : 0);
        const float *mid = j->lum + (size_t)w * y;
        const float *down = j->lum + (size_t)w * (y < h - 1 ? y + 1 : h - 1);
        for (i32 x = 0; x < w; x++) {
            float gx = (mid[x < w - 1 ? x + 1 : w - 1] - mid[x > 0 ? x - 1 : 0]) / 2.0f;
            float gy = (down[x] - up[x]) / 2.0f;
            size_t i = (size_t)w * y + x;
            j->jxx[i] = gx * gx;
            j->jxy[i] = gx * gy;
            j->jyy[i] = gy * gy;
        }
    }
}

struct SharpenJob {
    float *data;           // in: blurred copy; out: sharpened
    const float *original; // unsharpened image
    size_t count;          // floats
    float k;
};

static const i32 kFloatBlock = 16384;

// v + (v - blurred) x k for every value, written over the blurred copy.
static void SharpenBand(i32 start, i32 end, void *ctx) {
    const SharpenJob *j = (const SharpenJob *)ctx;
    size_t s = (size_t)start * kFloatBlock, e = (size_t)end * kFloatBlock;
    if (e > j->count) e = j->count;
    for (size_t i = s; i < e; i++) {
        float v = j->original[i];
        j->data[i] = v + (v - j->data[i]) * j->k;
    }
}

static void EdgeSmooth(float **image, i32 tw, i32 th, float s, float edge) {
    size_t n = (size_t)tw * th;
    float *planes = (float *)XMalloc(n * 4 * sizeof(float));
    TensorJob tj = {*image, planes + n * 3, planes, planes + n, planes + n * 2, tw, th};
    ParallelFor(th, LuminanceBand, &tj);
    ParallelFor(th, TensorBand, &tj);
    float tensorSigma = ClampF(0.7f * s, 1.0f, 5.0f);
    for (int i = 0; i < 3; i++) ImgGaussBlurFloatPlanes(planes + n * i, tw, th, 1, tensorSigma);
    float e = ClampF(edge * 0.55f * s, 0.7f, 4.0f);
    float *out = (float *)XMalloc(n * 4 * sizeof(float));
    EdgeSmoothJob job = {*image, out, planes, planes + n, planes + n * 2, tw, th, e, (i32)std::ceil(2.0f * e)};
    ParallelFor(th, ImgEdgeDirectedSmoothWorker, &job);
    XFree(planes);
    XFree(*image);
    *image = out;
}

// Unsharp mask of all four values, bounded by the local range of the unsharpened image. The
// image itself serves as the reference, the sharpened values are made in the blurred copy.
static void RestoreDetail(float **image, i32 tw, i32 th, float s, i32 detail) {
    size_t count = (size_t)tw * th * 4;
    float *sharp = (float *)XMalloc(count * sizeof(float));
    memcpy(sharp, *image, count * sizeof(float));
    ImgGaussBlurFloatPlanes(sharp, tw, th, 4, ClampF(0.45f * s, 0.7f, 3.0f));
    float k = 1.6f * (detail / 100.0f < 1.0f ? detail / 100.0f : 1.0f);
    SharpenJob sj = {sharp, *image, count, k};
    ParallelFor((i32)((count + kFloatBlock - 1) / kFloatBlock), SharpenBand, &sj);
    i32 window = (i32)(0.6f * s + 0.5f);
    window = window < 1 ? 1 : (window > 4 ? 4 : window);
    RangeClampJob cj = {sharp, *image, tw, th, window, 2.0f};
    ParallelFor(th, ImgClampToLocalRangeWorker, &cj);
    XFree(*image);
    *image = sharp;
}

// A new tw x th buffer (the caller frees it), or null when a size is below 1. kernel is a
// resampling kernel code (2 bicubic, 3 Lanczos); edge scales the smoothing along edges (0
// turns it off); detail is the restoration strength in percent (0 turns it off).
u32 *ImgUpscaleDetailRecovery(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, i32 detail, i32 kernel,
                              float edge) {
    if (!pixels || sw < 1 || sh < 1 || tw < 1 || th < 1) return nullptr;
    float *src = (float *)XMalloc((size_t)sw * sh * 4 * sizeof(float));
    ConvertJob cj = {pixels, src, sw};
    ParallelFor(sh, ToFloatBand, &cj);

    float *hw, *vw;
    i32 *he = ImgBuildResampleWeights(sw, tw, kernel, &hw);
    i32 *ve = ImgBuildResampleWeights(sh, th, kernel, &vw);
    float *mid = (float *)XMalloc((size_t)tw * sh * 4 * sizeof(float));
    FloatResampleJob rows = {src, mid, sw, tw, he, hw};
    ParallelFor(sh, ImgResampleFloatRowsWorker, &rows);
    XFree(src);
    float *image = (float *)XMalloc((size_t)tw * th * 4 * sizeof(float));
    FloatResampleJob cols = {mid, image, sh, tw, ve, vw};
    ParallelFor(th, ImgResampleFloatColsWorker, &cols);
    XFree(mid);
    XFree(he);
    XFree(hw);
    XFree(ve);
    XFree(vw);

    float sx = (float)tw / (float)sw, sy = (float)th / (float)sh;
    float s = sx > sy ? sx : sy;
    if (edge > 0.0f) EdgeSmooth(&image, tw, th, s, edge);
    if (detail >= 1) RestoreDetail(&image, tw, th, s, detail);

    u32 *out = (u32 *)XMalloc((size_t)tw * th * sizeof(u32));
    BackJob bj = {image, out, tw};
    ParallelFor(th, FromFloatBand, &bj);
    XFree(image);
    return out;
}
