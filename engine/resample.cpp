// Resampling: separable alpha-weighted filtering through an 8-bit intermediate, nearest
// neighbour, and the halo-limited unsharp mask of the bicubic sharper method.
#include "resample.h"

#include "blur.h"
#include "resample_p.h"

#include <atomic>
#include <cmath>
#include <cstring>

// Context of the three resampling bands. Buffers and tables belong to ImgResample.
struct ResampleJob {
    const u32 *src;
    u32 *dst;
    i32 srcWidth, srcHeight, dstWidth, dstHeight;
    const i32 *entries;   // 3 per target index: first source index, tap count, weight offset
    const float *weights; // target length x maximum taps
    const i32 *columnMap; // nearest neighbour: source column of each target column
};

static const float kPi = 3.1415927f;

// Kernels take x in source pixels (already divided by the filter scale when reducing).
float ImgKernelTriangle(float x) {
    float a = std::fabs(x);
    return a < 1.0f ? 1.0f - a : 0.0f;
}

// Keys cubic convolution with a = -0.5.
float ImgKernelKeysCubic(float x) {
    float a = std::fabs(x);
    if (a < 1.0f) return 1.5f * a * a * a - 2.5f * a * a + 1.0f;
    if (a < 2.0f) return -0.5f * a * a * a + 2.5f * a * a - 4.0f * a + 2.0f;
    return 0.0f;
}

// Cubic B-spline: smooth, never negative, so it never rings.
float ImgKernelBSpline(float x) {
    float a = std::fabs(x);
    if (a < 1.0f) return (4.0f + 3.0f * a * a * a - 6.0f * a * a) / 6.0f;
    if (a < 2.0f) {
        float t = 2.0f - a;
        return t * t * t / 6.0f;
    }
    return 0.0f;
}

static float Sinc(float t) {
    float x = kPi * t;
    return std::sin(x) / x;
}

float ImgKernelLanczos3(float x) {
    float a = std::fabs(x);
    if (a >= 3.0f) return 0.0f;
    if (a < 0.000001f) return 1.0f;
    float third = a / 3.0f;
    return Sinc(a) * (third < 0.000001f ? 1.0f : Sinc(third));
}

float ImgKernelBox(float x) { return std::fabs(x) <= 0.5f ? 1.0f : 0.0f; }

typedef float (*KernelFn)(float);

// Weight table of one pass: entries (first source index, tap count, weight offset) per target
// index, weights in *weights (target length x maximum taps). Pixel centres are sampled
// ((i + 0.5) x scale); when reducing, the kernel is stretched by the scale so that every
// source pixel contributes.
i32 *ImgBuildResampleWeights(i32 srcLength, i32 dstLength, i32 kernel, float **weights) {
    KernelFn fn;
    float support;
    switch (kernel) {
    case ResampleBilinear: fn = ImgKernelTriangle; support = 1.0f; break;
    case ResampleBicubic:
    case ResampleBicubicSharper: fn = ImgKernelKeysCubic; support = 2.0f; break;
    case ResampleBicubicSmoother: fn = ImgKernelBSpline; support = 2.0f; break;
    case ResampleAreaAverage: fn = ImgKernelBox; support = 0.5f; break;
    default: fn = ImgKernelLanczos3; support = 3.0f; break;
    }
    float scale = (float)srcLength / (float)dstLength;
    float filterScale = 1.0f;
    if (scale > 1.0f) {
        support *= scale;
        filterScale = scale;
    }
    i32 maxTaps = (i32)std::ceil(2.0f * support) + 2;
    i32 *entries = (i32 *)XMalloc((size_t)dstLength * 3 * sizeof(i32));
    float *w = (float *)XCalloc((size_t)dstLength * maxTaps, sizeof(float));
    for (i32 i = 0; i < dstLength; i++) {
        float c = ((float)i + 0.5f) * scale;
        i32 first = (i32)std::floor(c - support);
        i32 last = (i32)std::ceil(c + support);
        i32 count = last - first < maxTaps ? last - first : maxTaps;
        float *wi = w + (size_t)i * maxTaps;
        float sum = 0.0f;
        for (i32 k = 0; k < count; k++) {
            wi[k] = fn(((float)(first + k) + 0.5f - c) / filterScale);
            sum += wi[k];
        }
        if (std::fabs(sum) < 1e-8f) {
            for (i32 k = 0; k < count; k++) wi[k] = k == 0 ? 1.0f : 0.0f;
        } else {
            for (i32 k = 0; k < count; k++) wi[k] /= sum;
        }
        entries[i * 3] = first;
        entries[i * 3 + 1] = count;
        entries[i * 3 + 2] = i * maxTaps;
    }
    *weights = w;
    return entries;
}

i32 ResampleMaxCount(const i32 *entries, i32 dstLength) {
    i32 m = 1;
    for (i32 i = 0; i < dstLength; i++)
        if (entries[i * 3 + 1] > m) m = entries[i * 3 + 1];
    return m;
}

// How far the taps of a table reach beyond the source on either side.
static void TablePadding(const i32 *entries, i32 dstLength, i32 srcLength, i32 *left, i32 *right) {
    i32 l = 0, r = 0;
    for (i32 i = 0; i < dstLength; i++) {
        i32 first = entries[i * 3], end = first + entries[i * 3 + 1];
        if (-first > l) l = -first;
        if (end - srcLength > r) r = end - srcLength;
    }
    *left = l;
    *right = r;
}

// Target column -> source column, or target row -> source row: truncate((i + 0.5) x s / t) in
// double precision, clamped.
static i32 NearestIndex(i32 i, i32 s, i32 t) {
    i32 v = (i32)(((double)i + 0.5) * (double)s / (double)t);
    return v < 0 ? 0 : (v >= s ? s - 1 : v);
}

static void ImgResampleNearestWorker(i32 start, i32 end, void *ctx) {
    const ResampleJob *j = (const ResampleJob *)ctx;
    for (i32 y = start; y < end; y++) {
        const u32 *src = j->src + (size_t)j->srcWidth * NearestIndex(y, j->srcHeight, j->dstHeight);
        u32 *dst = j->dst + (size_t)j->dstWidth * y;
        for (i32 x = 0; x < j->dstWidth; x++) dst[x] = src[j->columnMap[x]];
    }
}

// Weighted tap sums of up to four consecutive targets over a row of 4-float pixels that
// their taps never leave. Each sum adds its taps in order; the four chains are interleaved
// only so that the processor need not wait for one addition before the next.
void ResampleSumTaps4(F4 acc[4], i32 n, const i32 *entries, const float *weights, const float *row) {
    const float *w[4], *s[4];
    i32 count[4], common = 0x7FFFFFFF;
    for (i32 i = 0; i < n; i++) {
        const i32 *e = entries + i * 3;
        w[i] = weights + e[2];
        s[i] = row + (i64)e[0] * 4;
        count[i] = e[1];
        if (count[i] < common) common = count[i];
        acc[i] = F4Mul(F4Set1(w[i][0]), F4Load(s[i]));
    }
    i32 k = 1;
    if (n == 4)
        for (; k < common; k++) {
            acc[0] = F4Add(acc[0], F4Mul(F4Set1(w[0][k]), F4Load(s[0] + k * 4)));
            acc[1] = F4Add(acc[1], F4Mul(F4Set1(w[1][k]), F4Load(s[1] + k * 4)));
            acc[2] = F4Add(acc[2], F4Mul(F4Set1(w[2][k]), F4Load(s[2] + k * 4)));
            acc[3] = F4Add(acc[3], F4Mul(F4Set1(w[3][k]), F4Load(s[3] + k * 4)));
        }
    for (i32 i = 0; i < n; i++)
        for (i32 kk = k; kk < count[i]; kk++) acc[i] = F4Add(acc[i], F4Mul(F4Set1(w[i][kk]), F4Load(s[i] + kk * 4)));
}

// Horizontal alpha-weighted pass: each source row becomes premultiplied floats once, padded
// with copies of its edge pixels so that no tap needs clamping, then every target pixel sums
// its taps. The rounded result goes into the 8-bit intermediate.
static void ImgResampleRowsWorker(i32 start, i32 end, void *ctx) {
    const ResampleJob *j = (const ResampleJob *)ctx;
    i32 sw = j->srcWidth, tw = j->dstWidth;
    i32 padL, padR;
    TablePadding(j->entries, tw, sw, &padL, &padR);
    i32 len = sw + padL + padR;
    float *row = (float *)XMalloc((size_t)len * 4 * sizeof(float));
    for (i32 y = start; y < end; y++) {
        const u32 *src = j->src + (size_t)sw * y;
        float *p = row + (size_t)padL * 4;
        for (i32 x = 0; x < sw; x++) F4Store(p + x * 4, F4PremulFromPixel(src[x]));
        F4 first = F4Load(p), last = F4Load(p + (size_t)(sw - 1) * 4);
        for (i32 x = 0; x < padL; x++) F4Store(row + (size_t)x * 4, first);
        for (i32 x = 0; x < padR; x++) F4Store(p + (size_t)(sw + x) * 4, last);
        u32 *dst = j->dst + (size_t)tw * y;
        F4 acc[4];
        for (i32 x = 0; x < tw; x += 4) {
            i32 n = tw - x < 4 ? tw - x : 4;
            ResampleSumTaps4(acc, n, j->entries + x * 3, j->weights, p);
            for (i32 i = 0; i < n; i++) dst[x + i] = F4AlphaWeightedToPixel(acc[i]);
        }
    }
    XFree(row);
}

// Target pixels are summed in spans of this many, so their sums stay in the first-level cache
// while the taps are added row by row.
static const i32 kColumnSpan = 256;
// Budget of one band's cache of converted intermediate rows.
static const size_t kRowCacheBytes = (size_t)4 << 20;

static void PremulSpan(float *dst, const u32 *src, i32 n) {
    for (i32 x = 0; x < n; x++) F4Store(dst + (size_t)x * 4, F4PremulFromPixel(src[x]));
}

// Vertical alpha-weighted pass. Consecutive target rows share most of their taps, so rows of
// the intermediate are converted to premultiplied floats once into a cache (slot = row mod
// slots) when the rows of one target fit into it; otherwise each span converts what it needs.
// Each target row adds its taps row by row, in tap order.
static void ImgResampleColsWorker(i32 start, i32 end, void *ctx) {
    const ResampleJob *j = (const ResampleJob *)ctx;
    i32 tw = j->dstWidth, sh = j->srcHeight;
    size_t rowFloats = (size_t)tw * 4;
    i32 maxCount = ResampleMaxCount(j->entries, j->dstHeight);
    bool cached = (size_t)maxCount * rowFloats * sizeof(float) <= kRowCacheBytes;
    i32 slots = cached ? maxCount : 1;
    size_t slotFloats = cached ? rowFloats : (size_t)kColumnSpan * 4;
    float *cache = (float *)XMalloc((slotFloats * slots + kColumnSpan * 4) * sizeof(float));
    float *acc = cache + slotFloats * slots;
    i32 *tags = (i32 *)XMalloc((size_t)slots * sizeof(i32));
    for (i32 i = 0; i < slots; i++) tags[i] = -1;
    for (i32 y = start; y < end; y++) {
        const i32 *e = j->entries + y * 3;
        const float *w = j->weights + e[2];
        i32 count = e[1];
        u32 *dst = j->dst + (size_t)tw * y;
        for (i32 x0 = 0; x0 < tw; x0 += kColumnSpan) {
            i32 n = tw - x0 < kColumnSpan ? tw - x0 : kColumnSpan;
            for (i32 k = 0; k < count; k++) {
                i32 sy = e[0] + k;
                sy = sy < 0 ? 0 : (sy >= sh ? sh - 1 : sy);
                const float *s;
                if (cached) {
                    i32 slot = sy % slots;
                    float *crow = cache + rowFloats * slot;
                    if (tags[slot] != sy) {
                        PremulSpan(crow, j->src + (size_t)tw * sy, tw);
                        tags[slot] = sy;
                    }
                    s = crow + (size_t)x0 * 4;
                } else {
                    PremulSpan(cache, j->src + (size_t)tw * sy + x0, n);
                    s = cache;
                }
                F4 wk = F4Set1(w[k]);
                if (k == 0)
                    for (i32 x = 0; x < n; x++) F4Store(acc + x * 4, F4Mul(wk, F4Load(s + x * 4)));
                else
                    for (i32 x = 0; x < n; x++)
                        F4Store(acc + x * 4, F4Add(F4Load(acc + x * 4), F4Mul(wk, F4Load(s + x * 4))));
            }
            for (i32 x = 0; x < n; x++) dst[x0 + x] = F4AlphaWeightedToPixel(F4Load(acc + x * 4));
        }
    }
    XFree(tags);
    XFree(cache);
}

static u32 *CopyPixels(const u32 *src, i32 w, i32 h) {
    size_t bytes = (size_t)w * h * sizeof(u32);
    u32 *out = (u32 *)XMalloc(bytes);
    memcpy(out, src, bytes);
    return out;
}

// The resampling passes are split only as far as their work pays for at the measured thread
// cost (ParallelForWork), counted in work units of about a nanosecond: one a target pixel for a
// copy by the nearest pixel, one a source pixel for the box reduction, one a tap of each target
// pixel of a separable pass. A thumbnail's resample then stays on the calling thread (the
// Browse grid makes one per cell it paints), a photograph's is split.
static i64 TapWork(i64 pixels, i32 taps) { return pixels * taps; }

static u32 *ResampleByNearest(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th) {
    u32 *dst = (u32 *)XMalloc((size_t)tw * th * sizeof(u32));
    i32 *map = (i32 *)XMalloc((size_t)tw * sizeof(i32));
    for (i32 x = 0; x < tw; x++) map[x] = NearestIndex(x, sw, tw);
    ResampleJob job = {src, dst, sw, sh, tw, th, nullptr, nullptr, map};
    ParallelForWork(th, TapWork((i64)tw * th, 1), ImgResampleNearestWorker, &job);
    XFree(map);
    return dst;
}

static KernelLevel gResampleLevel;

static i32 ResampleKernelLevel() { return KernelLevelGet(&gResampleLevel); }

void ResampleSetKernelLevel(i32 level) { KernelLevelSet(&gResampleLevel, level, 1); }

// Targets of at least this many bytes are written with streaming stores: far larger than the
// caches, they would only push out the rows the passes still read.
static const size_t kStreamBytes = (size_t)64 << 20;
static std::atomic<size_t> gStreamBytes{kStreamBytes};

void ResampleSetStreamBytes(size_t bytes) { gStreamBytes.store(bytes ? bytes : kStreamBytes); }

// Target columns of one tile of the fused passes: the ring of intermediate rows of a band
// holds this many pixels per row, which keeps it in the nearer caches.
static const i32 kResampleTile = 1024;

static void PremulRow(const u32 *src, float *dst, i32 n, i32 level) {
    if (level >= 2) ResamplePremulAvx2(src, dst, n);
    else PremulSpan(dst, src, n);
}

// Horizontal pass of targets x0 .. x1 - 1 over a segment whose element 0 is source index base.
static void RowTile(const ResampleFusedJob *j, const float *seg, i32 base, i32 x0, i32 x1, u32 *out) {
    if (j->level >= 2) {
        ResampleRowTileAvx2(j, seg, base, x0, x1, out);
        return;
    }
    F4 acc[4];
    for (i32 x = x0; x < x1; x += 4) {
        i32 n = x1 - x < 4 ? x1 - x : 4;
        ResampleSumTaps4(acc, n, j->he + x * 3, j->hw, seg - (i64)base * 4);
        for (i32 i = 0; i < n; i++) out[x - x0 + i] = F4AlphaWeightedToPixel(acc[i]);
    }
}

static void ColumnsTile(const float *const *rows, const float *w, i32 count, i32 n, u32 *dst, i32 level,
                        bool stream) {
    if (level >= 2) {
        ResampleColumnsAvx2(rows, w, count, n, dst, stream);
        return;
    }
    for (i32 x = 0; x < n; x++) {
        const size_t o = (size_t)x * 4;
        F4 acc = F4Mul(F4Set1(w[0]), F4Load(rows[0] + o));
        for (i32 k = 1; k < count; k++) acc = F4Add(acc, F4Mul(F4Set1(w[k]), F4Load(rows[k] + o)));
        dst[x] = F4AlphaWeightedToPixel(acc);
    }
}

// Band of target rows [start, end): tile by tile, each intermediate row the band needs is made
// once (horizontal pass of its source row, rounded to 8 bits as the separate passes store it,
// then premultiplied floats) into a ring slot row % vMax, and each target row sums its taps
// from the ring.
static void ResampleFusedBand(i32 start, i32 end, void *ctx) {
    const ResampleFusedJob *j = (const ResampleFusedJob *)ctx;
    i32 tile = j->tw < kResampleTile + kResampleTile / 2 ? j->tw : kResampleTile;
    i32 slots = j->vMax;
    // Source columns one tile reads: at most (tile - 1) steps of the scale plus its taps.
    i32 segMax = 0;
    for (i32 x0 = 0; x0 < j->tw; x0 += tile) {
        i32 x1 = x0 + tile < j->tw ? x0 + tile : j->tw;
        i32 span = j->he[(x1 - 1) * 3] + j->hMax - j->he[x0 * 3];
        if (span > segMax) segMax = span;
    }
    const i32 step = j->hStep > 0 ? j->hStep : 1;
    size_t ringFloats = ((size_t)slots * tile + segMax + step) * 4;
    size_t pixelCount = (size_t)tile > (size_t)segMax ? (size_t)tile : (size_t)segMax;
    u8 *block = (u8 *)ScratchTake(ringFloats * sizeof(float) + pixelCount * sizeof(u32) +
                                  (size_t)slots * (sizeof(i32) + sizeof(float *)) + 16);
    float *ring = (float *)block;
    float *seg = ring + (size_t)slots * tile * 4;
    const float **rows = (const float **)(ring + ringFloats);
    u32 *pixels = (u32 *)(rows + slots);
    i32 *tags = (i32 *)(pixels + pixelCount);
    for (i32 x0 = 0; x0 < j->tw; x0 += tile) {
        i32 x1 = x0 + tile < j->tw ? x0 + tile : j->tw;
        i32 base = j->he[x0 * 3], limit = j->he[(x1 - 1) * 3] + j->hMax;
        for (i32 i = 0; i < slots; i++) tags[i] = -1;
        for (i32 y = start; y < end; y++) {
            const i32 *e = j->ve + y * 3;
            for (i32 k = 0; k < e[1]; k++) {
                i32 sy = e[0] + k;
                sy = sy < 0 ? 0 : (sy >= j->sh ? j->sh - 1 : sy);
                i32 slot = sy % slots;
                float *row = ring + (size_t)slot * tile * 4;
                if (tags[slot] != sy) {
                    // Source columns base .. limit - 1, edge pixels repeated beyond the row.
                    const u32 *src = j->src + (size_t)j->sw * sy, *from = src + base;
                    if (base < 0 || limit > j->sw) {
                        i32 inFrom = base < 0 ? 0 : base, inTo = limit > j->sw ? j->sw : limit;
                        for (i32 sx = base; sx < inFrom; sx++) pixels[sx - base] = src[0];
                        memcpy(pixels + (inFrom - base), src + inFrom, (size_t)(inTo - inFrom) * sizeof(u32));
                        for (i32 sx = inTo; sx < limit; sx++) pixels[sx - base] = src[j->sw - 1];
                        from = pixels;
                    }
                    if (j->hStep > 0) {
                        size_t phaseFloats = (size_t)((limit - base + step - 1) / step) * 4;
                        ResamplePremulPhasesAvx2(from, seg, limit - base, step, phaseFloats);
                        ResampleRowTileStepAvx2(j, seg, phaseFloats, x0, x1, pixels);
                    } else {
                        PremulRow(from, seg, limit - base, j->level);
                        RowTile(j, seg, base, x0, x1, pixels);
                    }
                    PremulRow(pixels, row, x1 - x0, j->level);
                    tags[slot] = sy;
                }
                rows[k] = row;
            }
            ColumnsTile(rows, j->vw + e[2], e[1], x1 - x0, j->dst + (size_t)j->tw * y + x0, j->level, j->stream);
        }
    }
    // Streamed stores are ordered with other stores only by a fence: the pixels must be in
    // memory before the caller reads the target.
    if (j->stream) _mm_sfence();
    ScratchGive(block);
}

// The step of a weight table whose target i reads `step` source pixels from i x step, all
// with the same weight and all inside the source (area average by a whole factor, also a
// factor of 1), else 0.
static i32 WholeStep(const i32 *entries, const float *weights, i32 srcLength, i32 dstLength) {
    i32 step = entries[1];
    float w = weights[entries[2]];
    if (step < 1 || (i64)step * dstLength > srcLength) return 0;
    for (i32 i = 0; i < dstLength; i++) {
        const i32 *e = entries + i * 3;
        if (e[0] != i * step || e[1] != step) return 0;
        for (i32 k = 0; k < step; k++)
            if (weights[e[2] + k] != w) return 0;
    }
    return step;
}

// The step of a weight table whose targets all read as many taps with the same weights, each
// target's first tap `step` source pixels after the one before (any whole reduction factor,
// also 1), else 0. Taps may lie outside the source.
static i32 UniformStep(const i32 *entries, const float *weights, i32 dstLength) {
    i32 count = entries[1], step = dstLength > 1 ? entries[3] - entries[0] : 1;
    if (step < 1) return 0;
    const float *w = weights + entries[2];
    for (i32 i = 1; i < dstLength; i++) {
        const i32 *e = entries + i * 3;
        if (e[0] != entries[0] + i * step || e[1] != count) return 0;
        if (memcmp(weights + e[2], w, (size_t)count * sizeof(float)) != 0) return 0;
    }
    return step;
}

// Context of the whole-factor bands; the tables' steps and weights.
struct ResampleBoxJob {
    const u32 *src;
    u32 *dst;
    i32 sw, tw;
    i32 stepX, stepY;
    float wx, wy;
    i32 level;
    bool exact;  // the integer kernels apply (see ExactBoxStep)
};

// Whether a whole-factor step with weight w allows the integer form of the area average: a
// power of two up to 256 whose weight is exactly its reciprocal.
static bool ExactBoxStep(i32 step, float w) {
    return step >= 2 && step <= 256 && (step & (step - 1)) == 0 && w * (float)step == 1.0f;
}

static void BoxRow(const u32 *src, i32 n, i32 step, float w, u32 *out, i32 level) {
    if (level >= 2) {
        ResampleBoxRowAvx2(src, n, step, w, out);
        return;
    }
    ResampleBoxRowPlain(src, 0, n, step, w, out);
}

static void BoxAccumulate(const u32 *row, i32 n, float w, float *acc, bool first, i32 level) {
    if (level >= 2) {
        ResampleBoxAccumulateAvx2(row, n, w, acc, first);
        return;
    }
    F4 wv = F4Set1(w);
    for (i32 x = 0; x < n; x++) {
        F4 v = F4Mul(wv, F4PremulFromPixel(row[x]));
        F4Store(acc + (size_t)x * 4, first ? v : F4Add(F4Load(acc + (size_t)x * 4), v));
    }
}

static void BoxFinish(const float *acc, i32 n, u32 *dst, i32 level) {
    if (level >= 2) {
        ResampleBoxFinishAvx2(acc, n, dst);
        return;
    }
    for (i32 x = 0; x < n; x++) dst[x] = F4AlphaWeightedToPixel(F4Load(acc + (size_t)x * 4));
}

// Band of target rows of a whole-factor area average. It does the steps of the fused passes
// in their order (each source row's horizontal sums rounded to an 8-bit intermediate row,
// whose premultiplied values the vertical sums add in tap order), but as no source row is
// read by two target rows, each intermediate row goes straight into the vertical sums.
static void ResampleBoxBand(i32 start, i32 end, void *ctx) {
    const ResampleBoxJob *j = (const ResampleBoxJob *)ctx;
    u8 *block = (u8 *)ScratchTake((size_t)j->tw * (sizeof(u32) + 4 * sizeof(float)));
    float *acc = (float *)block;
    u32 *mid = (u32 *)(acc + (size_t)j->tw * 4);
    if (j->exact) {
        i32 *sums = (i32 *)block;
        for (i32 y = start; y < end; y++) {
            for (i32 k = 0; k < j->stepY; k++) {
                const u32 *row = j->src + (size_t)j->sw * ((size_t)y * j->stepY + k);
                ResampleBoxRowExactAvx2(row, j->tw, j->stepX, j->wx, mid);
                ResampleBoxAccumulateExactAvx2(mid, j->tw, sums, k == 0);
            }
            ResampleBoxFinishExactAvx2(sums, j->tw, j->wy, j->dst + (size_t)j->tw * y);
        }
        ScratchGive(block);
        return;
    }
    for (i32 y = start; y < end; y++) {
        for (i32 k = 0; k < j->stepY; k++) {
            const u32 *row = j->src + (size_t)j->sw * ((size_t)y * j->stepY + k);
            BoxRow(row, j->tw, j->stepX, j->wx, mid, j->level);
            BoxAccumulate(mid, j->tw, j->wy, acc, k == 0, j->level);
        }
        BoxFinish(acc, j->tw, j->dst + (size_t)j->tw * y, j->level);
    }
    ScratchGive(block);
}

// Horizontal pass into a target-width, source-height intermediate, then the vertical pass.
static u32 *ResampleTwoPasses(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th, i32 *he, float *hw, i32 *ve,
                              float *vw) {
    u32 *tmp = (u32 *)XMalloc((size_t)tw * sh * sizeof(u32));
    ResampleJob rows = {src, tmp, sw, sh, tw, sh, he, hw, nullptr};
    ParallelForWork(sh, TapWork((i64)tw * sh, ResampleMaxCount(he, tw)), ImgResampleRowsWorker, &rows);
    u32 *dst = (u32 *)XMalloc((size_t)tw * th * sizeof(u32));
    ResampleJob cols = {tmp, dst, tw, sh, tw, th, ve, vw, nullptr};
    ParallelForWork(th, TapWork((i64)tw * th, ResampleMaxCount(ve, th)), ImgResampleColsWorker, &cols);
    XFree(tmp);
    return dst;
}

// Both passes fused per band, with no intermediate image, unless the ring of one band would
// be large (strong reductions in height): then the two passes run one after the other.
static u32 *ResampleSeparable(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th, i32 kernel) {
    float *hw, *vw;
    i32 *he = ImgBuildResampleWeights(sw, tw, kernel, &hw);
    i32 *ve = ImgBuildResampleWeights(sh, th, kernel, &vw);
    i32 stepX = WholeStep(he, hw, sw, tw), stepY = WholeStep(ve, vw, sh, th);
    if (stepX && stepY) {
        ResampleBoxJob job = {src, (u32 *)XMalloc((size_t)tw * th * sizeof(u32)), sw, tw, stepX, stepY, hw[0], vw[0],
                              ResampleKernelLevel(), false};
        job.exact = job.level >= 2 && ExactBoxStep(stepX, hw[0]) && ExactBoxStep(stepY, vw[0]);
        ParallelForWork(th, TapWork((i64)sw * sh, 1), ResampleBoxBand, &job);
        XFree(he);
        XFree(hw);
        XFree(ve);
        XFree(vw);
        return job.dst;
    }
    i32 tile = tw < kResampleTile + kResampleTile / 2 ? tw : kResampleTile;
    if ((size_t)ResampleMaxCount(ve, th) * tile * 4 * sizeof(float) > ((size_t)8 << 20)) {
        u32 *dst = ResampleTwoPasses(src, sw, sh, tw, th, he, hw, ve, vw);
        XFree(he);
        XFree(hw);
        XFree(ve);
        XFree(vw);
        return dst;
    }
    ResampleFusedJob job = {src, nullptr, sw, sh, tw, th, he, hw, ve, vw, ResampleMaxCount(he, tw),
                            ResampleMaxCount(ve, th), nullptr, nullptr, ResampleKernelLevel()};
    // Every pixel of a pair reads as many taps as the longer of the two, the extra ones with
    // weight 0 (adding 0 x a finite value leaves a sum as it is).
    float *pairWeights = nullptr;
    i32 *pairCount = nullptr;
    if (job.level >= 2) job.hStep = UniformStep(he, hw, tw);
    job.stream = job.level >= 2 && (size_t)tw * th * sizeof(u32) >= gStreamBytes.load();
    if (job.level >= 2 && !job.hStep) {
        i32 pairs = tw / 2;
        pairWeights = (float *)XCalloc((size_t)pairs * job.hMax * 2, sizeof(float));
        pairCount = (i32 *)XMalloc((size_t)(pairs + 1) * sizeof(i32));
        for (i32 p = 0; p < pairs; p++) {
            for (i32 i = 0; i < 2; i++) {
                const i32 *e = he + (2 * p + i) * 3;
                for (i32 k = 0; k < e[1]; k++) pairWeights[((size_t)p * job.hMax + k) * 2 + i] = hw[e[2] + k];
            }
            i32 c0 = he[(2 * p) * 3 + 1], c1 = he[(2 * p + 1) * 3 + 1];
            pairCount[p] = c0 > c1 ? c0 : c1;
        }
        job.pairWeights = pairWeights;
        job.pairCount = pairCount;
    }
    job.dst = (u32 *)XMalloc((size_t)tw * th * sizeof(u32));
    // The horizontal pass runs over the source rows the bands need, the vertical one over the
    // target rows.
    ParallelForWork(th, TapWork((i64)tw * sh, job.hMax) + TapWork((i64)tw * th, job.vMax), ResampleFusedBand, &job);
    XFree(pairWeights);
    XFree(pairCount);
    XFree(he);
    XFree(hw);
    XFree(ve);
    XFree(vw);
    return job.dst;
}

// A new tw x th buffer (the caller frees it) or null when a size is below 1. Equal sizes give
// an exact copy with every method. Codes outside 0..7 act as Lanczos.
u32 *ImgResample(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th, i32 method) {
    if (!src || sw < 1 || sh < 1 || tw < 1 || th < 1) return nullptr;
    if (method == ResampleAutomatic)
        method = (double)tw * th > (double)sw * sh ? ResampleBicubicSmoother : ResampleBicubicSharper;
    if (sw == tw && sh == th) return CopyPixels(src, sw, sh);
    if (method == ResampleNearest) return ResampleByNearest(src, sw, sh, tw, th);
    if (method == ResampleBicubicSharper) {
        u32 *mid = ResampleSeparable(src, sw, sh, tw, th, ResampleBicubic);
        u32 *out = ImgUnsharpHaloLimited(mid, tw, th, 0.8f, 0.45f);
        XFree(mid);
        return out;
    }
    if (method < 0 || method > ResampleAutomatic) method = ResampleLanczos;
    return ResampleSeparable(src, sw, sh, tw, th, method);
}

#if defined(__SSE2__)
// Per-byte minimum and maximum of two rows of n bytes.
static void RowMinMax(u8 *mn, u8 *mx, const u8 *a, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(a + i));
        _mm_storeu_si128((__m128i *)(mn + i), _mm_min_epu8(_mm_loadu_si128((const __m128i *)(mn + i)), v));
        _mm_storeu_si128((__m128i *)(mx + i), _mm_max_epu8(_mm_loadu_si128((const __m128i *)(mx + i)), v));
    }
    for (; i < n; i++) {
        if (a[i] < mn[i]) mn[i] = a[i];
        if (a[i] > mx[i]) mx[i] = a[i];
    }
}
#else
static void RowMinMax(u8 *mn, u8 *mx, const u8 *a, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (a[i] < mn[i]) mn[i] = a[i];
        if (a[i] > mx[i]) mx[i] = a[i];
    }
}
#endif

// Band of the halo-limited sharpening: for each pixel, the per-channel minimum and maximum of
// the input over the (2r + 1) square window (edges clamped) bound the sharpened colour
// input + amount x (input - blurred); alpha is the input's. The window is taken in two steps:
// the vertical extremes of each column into a row, then the horizontal extremes of that row.
void ImgHaloLimitedSharpenWorker(i32 start, i32 end, void *ctx) {
    const HaloSharpenJob *j = (const HaloSharpenJob *)ctx;
    i32 w = j->width, h = j->height, r = j->windowRadius;
    if (r < 0) r = 0;
    size_t rowBytes = (size_t)w * 4;
    // Column extremes padded by r pixels on each side with copies of the edge pixels.
    size_t padded = (size_t)(w + 2 * r) * 4;
    u8 *vmin = (u8 *)XMalloc(padded * 2);
    u8 *vmax = vmin + padded;
    F4 amount = F4Set1(j->amount);
    for (i32 y = start; y < end; y++) {
        u8 *mn = vmin + (size_t)r * 4, *mx = vmax + (size_t)r * 4;
        i32 y0 = y - r < 0 ? 0 : y - r, y1 = y + r > h - 1 ? h - 1 : y + r;
        memcpy(mn, j->input + (size_t)w * y0, rowBytes);
        memcpy(mx, mn, rowBytes);
        for (i32 yy = y0 + 1; yy <= y1; yy++) RowMinMax(mn, mx, (const u8 *)(j->input + (size_t)w * yy), rowBytes);
        for (i32 i = 0; i < r; i++) {
            memcpy(vmin + (size_t)i * 4, mn, 4);
            memcpy(vmax + (size_t)i * 4, mx, 4);
            memcpy(mn + rowBytes + (size_t)i * 4, mn + rowBytes - 4, 4);
            memcpy(mx + rowBytes + (size_t)i * 4, mx + rowBytes - 4, 4);
        }
        const u32 *in = j->input + (size_t)w * y;
        const u32 *bl = j->blurred + (size_t)w * y;
        u32 *out = j->output + (size_t)w * y;
        for (i32 x = 0; x < w; x++) {
            u32 lo = 0xFFFFFFFFu, hi = 0;
            u32 lb[4] = {255, 255, 255, 255}, hb[4] = {0, 0, 0, 0};
            for (i32 k = 0; k <= 2 * r; k++) {
                const u8 *a = vmin + (size_t)(x + k) * 4, *b = vmax + (size_t)(x + k) * 4;
                for (int c = 0; c < 3; c++) {
                    if (a[c] < lb[c]) lb[c] = a[c];
                    if (b[c] > hb[c]) hb[c] = b[c];
                }
            }
            lo = lb[0] | lb[1] << 8 | lb[2] << 16;
            hi = hb[0] | hb[1] << 8 | hb[2] << 16;
            F4 v = F4FromPixel(in[x]);
            v = F4Add(v, F4Mul(amount, F4Sub(v, F4FromPixel(bl[x]))));
            v = F4Min(F4Max(v, F4FromPixel(lo)), F4FromPixel(hi));
            out[x] = (F4RoundToPixel(v) & 0x00FFFFFFu) | (in[x] & 0xFF000000u);
        }
    }
    XFree(vmin);
}

// A sharpened copy (the caller frees it) whose colours stay within the range of their 3 x 3
// neighbourhood, so edges gain contrast without halos.
u32 *ImgUnsharpHaloLimited(const u32 *pixels, i32 width, i32 height, float radius, float amount) {
    if (!pixels || width < 1 || height < 1) return nullptr;
    u32 *blurred = CopyPixels(pixels, width, height);
    ImgGaussBlurArgb(blurred, width, height, radius);
    u32 *out = (u32 *)XMalloc((size_t)width * height * sizeof(u32));
    HaloSharpenJob job = {pixels, blurred, out, width, height, amount, 1};
    ParallelFor(height, ImgHaloLimitedSharpenWorker, &job);
    XFree(blurred);
    return out;
}
