// Effect filters. The blurs, Lens Blur and Motion Blur spread rows over the worker pool (and
// so do the per-pixel passes of HDR Tone Map); the bands read only source copies and write
// only their own rows. Blur, Motion Blur and the Gaussian blurs work on premultiplied colour;
// Lens Blur weights by alpha itself.
#include "effect_filters_p.h"
#include "blur.h"
#include "random.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Context of one Motion Blur band. src is the premultiplied copy, dst the premultiplied buffer.
struct MotionBlurJob {
    const u32 *src;
    u32 *dst;
    i32 width, height;
    i32 samples;
    float stepX, stepY;
};

// Context of one Lens Blur band; src is a straight-alpha copy of dst.
struct LensBlurJob {
    const u32 *src;
    u32 *dst;
    i32 width, height;
    i32 radius;
    float glow;
};

static inline uint64_t PixelCount(i32 width, i32 height) {
    if (width <= 0 || height <= 0) return 0;
    return (uint64_t)width * (uint64_t)height;
}

static u32 *CopyPixels(const u32 *pixels, uint64_t count) {
    u32 *copy = (u32 *)XMalloc((size_t)count * 4);
    memcpy(copy, pixels, (size_t)count * 4);
    return copy;
}

// ---------------------------------------------------------------------------------------
// Gaussian Blur and Blur

void FilterGaussianBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    ImgGaussBlurArgb(pixels, width, height, *(const float *)params);
}

// One box of width 2r + 1 each way over premultiplied colour.
void FilterBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    i32 r = (i32)(*(const float *)params + 0.5f);
    uint64_t count = PixelCount(width, height);
    if (r < 1 || !count) return;
    ImgPremultiply(pixels, count);
    u8 *scratch = (u8 *)XMalloc((size_t)count * 4);
    BoxBlurJob rows = {(const u8 *)pixels, scratch, width, height, 4, r};
    ParallelFor(height, ImgBoxBlurRowsWorker, &rows);
    BoxBlurJob cols = {scratch, (u8 *)pixels, width, height, 4, r};
    ParallelFor(width, ImgBoxBlurColsWorker, &cols);
    XFree(scratch);
    ImgUnpremultiply(pixels, count);
}

// ---------------------------------------------------------------------------------------
// Motion Blur

static const i32 kMotionMaxSamples = 120;

// Each row's n sample offsets are the same for every pixel: floor(step x t + x + 0.5) equals
// x + floor(step x t + 0.5) for whole x, so they are taken once per band, with the product and
// the floor in single precision. The four channels are summed two to a word (at most
// 120 x 255 per 16-bit lane) and divided by n rounded, with an exact reciprocal multiply.
static void ImgMotionBlurRowsWorker(i32 start, i32 end, void *ctx) {
    const MotionBlurJob *j = (const MotionBlurJob *)ctx;
    i32 n = j->samples, w = j->width, h = j->height;
    i32 dx[kMotionMaxSamples], dy[kMotionMaxSamples];
    i32 minDx = 0, maxDx = 0;
    for (i32 k = 0; k < n; k++) {
        float t = (float)k - (float)(n - 1) * 0.5f;
        dx[k] = (i32)floorf(j->stepX * t + 0.5f);
        dy[k] = (i32)floorf(j->stepY * t + 0.5f);
        if (dx[k] < minDx) minDx = dx[k];
        if (dx[k] > maxDx) maxDx = dx[k];
    }
    // (v * mul) >> 40 equals v / n for every v below 2^16 and n up to 120.
    uint64_t mul = ((uint64_t)1 << 40) / (uint64_t)n + 1;
    u32 half = (u32)n / 2;
    const u32 *rows[kMotionMaxSamples];
    i32 safeLo = -minDx, safeHi = w - maxDx;  // x in [safeLo, safeHi) needs no column clamp
    if (safeLo > w) safeLo = w;
    if (safeHi < safeLo) safeHi = safeLo;
    for (i32 y = start; y < end; y++) {
        for (i32 k = 0; k < n; k++) rows[k] = j->src + (size_t)ClampI(y + dy[k], 0, h - 1) * w;
        u32 *out = j->dst + (size_t)y * w;
        for (i32 x = 0; x < w; x++) {
            u32 rb = 0, ag = 0;
            if (x >= safeLo && x < safeHi) {
                for (i32 k = 0; k < n; k++) {
                    u32 p = rows[k][x + dx[k]];
                    rb += p & 0x00FF00FFu;
                    ag += (p >> 8) & 0x00FF00FFu;
                }
            } else {
                for (i32 k = 0; k < n; k++) {
                    u32 p = rows[k][ClampI(x + dx[k], 0, w - 1)];
                    rb += p & 0x00FF00FFu;
                    ag += (p >> 8) & 0x00FF00FFu;
                }
            }
            u32 b = (u32)(((uint64_t)((rb & 0xFFFF) + half) * mul) >> 40);
            u32 r = (u32)(((uint64_t)((rb >> 16) + half) * mul) >> 40);
            u32 g = (u32)(((uint64_t)((ag & 0xFFFF) + half) * mul) >> 40);
            u32 a = (u32)(((uint64_t)((ag >> 16) + half) * mul) >> 40);
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// n samples spread evenly over a line of the given length centred on each pixel.
void FilterMotionBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    const MotionBlurParams *p = (const MotionBlurParams *)params;
    uint64_t count = PixelCount(width, height);
    if (!(p->distance >= 1.0f) || !count) return;
    ImgPremultiply(pixels, count);
    u32 *src = CopyPixels(pixels, count);
    float nf = p->distance + 0.5f;
    i32 n = nf >= (float)kMotionMaxSamples ? kMotionMaxSamples : (i32)nf;
    if (n < 2) n = 2;
    float a = 3.1415927f * p->angle / 180.0f;
    float step = p->distance / (float)(n - 1);
    MotionBlurJob job = {src, pixels, width, height, n, cosf(a) * step, -sinf(a) * step};
    ParallelFor(height, ImgMotionBlurRowsWorker, &job);
    XFree(src);
    ImgUnpremultiply(pixels, count);
}

// ---------------------------------------------------------------------------------------
// Lens Blur

// The five per-pixel quantities whose disc sums Lens Blur needs, interleaved.
enum { LensR, LensG, LensB, LensA, LensW, LensValues };

// Prefix sums of one source row, padded so that every disc lookup is a plain index:
// entry j (from -r to width + r) holds the sum of pixels 0..j-1, j x the first pixel's values
// for j < 0 and the sum of the row plus (j - width) x the last pixel's values beyond it, so
// the edge pixels repeat outward. `prefix` points at entry 0.
static void LensPrefixRow(const u32 *src, i32 w, i32 r, float glow, double *prefix) {
    double sum[LensValues] = {};
    double first[LensValues] = {}, last[LensValues] = {};
    double *e = prefix;
    for (int c = 0; c < LensValues; c++) e[c] = 0.0;
    for (i32 x = 0; x < w; x++) {
        u32 p = src[x];
        double R = (p >> 16) & 255, G = (p >> 8) & 255, B = p & 255, A = p >> 24;
        double L = (0.299 * R + 0.587 * G + 0.114 * B) / 255.0;
        double L2 = L * L;
        double wt = (double)glow * L2 * L2 + 1.0;
        double aw = A * wt / 255.0;
        double v[LensValues] = {R * aw, G * aw, B * aw, aw, wt};
        if (x == 0) memcpy(first, v, sizeof v);
        if (x == w - 1) memcpy(last, v, sizeof v);
        e += LensValues;
        for (int c = 0; c < LensValues; c++) {
            sum[c] += v[c];
            e[c] = sum[c];
        }
    }
    for (i32 j = 1; j <= r; j++) {
        double *lo = prefix - (size_t)j * LensValues;
        double *hi = prefix + (size_t)(w + j) * LensValues;
        for (int c = 0; c < LensValues; c++) {
            lo[c] = -(double)j * first[c];
            hi[c] = sum[c] + (double)j * last[c];
        }
    }
}

static inline u8 LensChannel(double v) {
    v += 0.5;
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return (u8)(i32)v;
}

// Output rows are taken in groups and columns in tiles so that the prefix rows a tile reads
// stay in the core's cache while every row of the group uses them.
static const i32 kLensGroupRows = 16;
static const i32 kLensTileColumns = 256;

static void LensWritePixels(const double *acc, u32 *out, i32 count) {
    for (i32 x = 0; x < count; x++) {
        const double *s = acc + (size_t)x * LensValues;
        double sa = s[LensA], sw = s[LensW];
        if (!(sw > 0.0) || !(sa > 1e-9)) {
            out[x] = 0;
            continue;
        }
        double alpha = sa / sw;
        u32 a = alpha > 1.0 ? 255u : LensChannel(alpha * 255.0);
        u32 cr = LensChannel(s[LensR] / sa), cg = LensChannel(s[LensG] / sa), cb = LensChannel(s[LensB] / sa);
        out[x] = (a << 24) | (cr << 16) | (cg << 8) | cb;
    }
}

// The disc sums of `count` pixels: for each pixel and each of the n disc rows in order,
// hi[k] minus lo[k] (prefix entries at the disc row's right and left ends) is added. Two
// pixels' ten values are kept in registers across the rows.
static void LensSumTile(const double *const *hi, const double *const *lo, i32 n, i32 count, double *out) {
    i32 x = 0;
    for (; x + 2 <= count; x += 2) {
        size_t base = (size_t)x * LensValues;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0, s9 = 0;
        for (i32 k = 0; k < n; k++) {
            const double *h = hi[k] + base, *l = lo[k] + base;
            s0 += h[0] - l[0];
            s1 += h[1] - l[1];
            s2 += h[2] - l[2];
            s3 += h[3] - l[3];
            s4 += h[4] - l[4];
            s5 += h[5] - l[5];
            s6 += h[6] - l[6];
            s7 += h[7] - l[7];
            s8 += h[8] - l[8];
            s9 += h[9] - l[9];
        }
        double *o = out + base;
        o[0] = s0, o[1] = s1, o[2] = s2, o[3] = s3, o[4] = s4;
        o[5] = s5, o[6] = s6, o[7] = s7, o[8] = s8, o[9] = s9;
    }
    for (; x < count; x++) {
        size_t base = (size_t)x * LensValues;
        double s[LensValues] = {};
        for (i32 k = 0; k < n; k++) {
            const double *h = hi[k] + base, *l = lo[k] + base;
            for (int c = 0; c < LensValues; c++) s[c] += h[c] - l[c];
        }
        for (int c = 0; c < LensValues; c++) out[base + c] = s[c];
    }
}

// A disc average per pixel, each disc row one difference of prefix sums, added in the order
// dy = -r..r. The band keeps the prefix rows it needs in a ring of 2r + G slots for groups of
// G output rows (slot = row modulo the slot count, tagged with the row it holds), so every
// source row is summed once per band.
static void ImgLensBlurRowsWorker(i32 start, i32 end, void *ctx) {
    const LensBlurJob *j = (const LensBlurJob *)ctx;
    i32 w = j->width, h = j->height, r = j->radius;
    i32 slots = 2 * r + kLensGroupRows;
    size_t entries = (size_t)w + 2 * (size_t)r + 1;
    size_t slotDoubles = entries * LensValues;
    double *ring = (double *)XMalloc(slotDoubles * slots * sizeof(double));
    i32 *tags = (i32 *)XMalloc(sizeof(i32) * slots);
    i32 *halfWidth = (i32 *)XMalloc(sizeof(i32) * (2 * r + 1));
    double *acc = (double *)XMalloc(sizeof(double) * LensValues * kLensTileColumns);
    const double **hi = (const double **)XMalloc(sizeof(double *) * (2 * r + 1));
    const double **lo = (const double **)XMalloc(sizeof(double *) * (2 * r + 1));
    for (i32 s = 0; s < slots; s++) tags[s] = -1000000;
    for (i32 dy = -r; dy <= r; dy++)
        halfWidth[dy + r] = (i32)floor(sqrt((double)r * r + r - (double)dy * dy));
    for (i32 y0 = start; y0 < end; y0 += kLensGroupRows) {
        i32 rows = end - y0 < kLensGroupRows ? end - y0 : kLensGroupRows;
        // The group reads at most rows + 2r distinct source rows, so none evicts another.
        for (i32 sy = y0 - r; sy < y0 + rows + r; sy++) {
            i32 row = ClampI(sy, 0, h - 1);
            i32 slot = row % slots;
            if (tags[slot] != row) {
                LensPrefixRow(j->src + (size_t)row * w, w, r, j->glow,
                              ring + slotDoubles * slot + (size_t)r * LensValues);
                tags[slot] = row;
            }
        }
        for (i32 x0 = 0; x0 < w; x0 += kLensTileColumns) {
            i32 cols = w - x0 < kLensTileColumns ? w - x0 : kLensTileColumns;
            for (i32 g = 0; g < rows; g++) {
                i32 y = y0 + g;
                for (i32 dy = -r; dy <= r; dy++) {
                    i32 row = ClampI(y + dy, 0, h - 1);
                    const double *prefix = ring + slotDoubles * (row % slots) + (size_t)(r + x0) * LensValues;
                    i32 hw = halfWidth[dy + r];
                    hi[dy + r] = prefix + (size_t)(hw + 1) * LensValues;
                    lo[dy + r] = prefix - (size_t)hw * LensValues;
                }
                LensSumTile(hi, lo, 2 * r + 1, cols, acc);
                LensWritePixels(acc, j->dst + (size_t)y * w + x0, cols);
            }
        }
    }
    XFree(lo);
    XFree(hi);
    XFree(acc);
    XFree(halfWidth);
    XFree(tags);
    XFree(ring);
}

void FilterLensBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    const LensBlurParams *p = (const LensBlurParams *)params;
    i32 r = (i32)(p->radius + 0.5f);
    uint64_t count = PixelCount(width, height);
    if (r < 1 || !count) return;
    u32 *src = CopyPixels(pixels, count);
    LensBlurJob job = {src, pixels, width, height, r, p->glow};
    ParallelFor(height, ImgLensBlurRowsWorker, &job);
    XFree(src);
}

// ---------------------------------------------------------------------------------------
// Sharpen

static KernelLevel gSharpenLevel;

static i32 SharpenKernelLevel() { return KernelLevelGet(&gSharpenLevel); }

void FilterSharpenSetKernelLevel(i32 level) { KernelLevelSet(&gSharpenLevel, level, 0); }

// One pixel of the unsharp mask: strength k, faded in between half the threshold and the
// threshold by the mean absolute colour difference; alpha stays.
static inline u32 SharpenPixel(u32 px, u32 bl, const SharpenRows &s) {
    float c[3] = {(float)((px >> 16) & 255), (float)((px >> 8) & 255), (float)(px & 255)};
    float cb[3] = {(float)((bl >> 16) & 255), (float)((bl >> 8) & 255), (float)(bl & 255)};
    float strength = s.k;
    if (s.t > 0.0f) {
        float d = (fabsf(c[0] - cb[0]) + fabsf(c[1] - cb[1]) + fabsf(c[2] - cb[2])) / 3.0f;
        if (d <= s.halfT) return px;
        if (d < s.t) strength = s.k * (d - s.halfT) / (s.t - s.halfT);
    }
    u32 out = px & 0xFF000000u;
    for (int ch = 0; ch < 3; ch++) {
        float v = c[ch] + (c[ch] - cb[ch]) * strength;
        u32 b = v < 0.0f ? 0u : v > 255.0f ? 255u : (u32)(i32)(v + 0.5f);
        out |= b << (16 - 8 * ch);
    }
    return out;
}

#if defined(__SSE2__)
static inline __m128 SharpenChannel(__m128i p, int shift) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, shift), _mm_set1_epi32(255)));
}

// Four pixels of SharpenPixel at once, the same single-precision operations in each lane.
static inline __m128i SharpenPixels4(__m128i px, __m128i bl, const SharpenRows &s) {
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 c[3] = {SharpenChannel(px, 16), SharpenChannel(px, 8), SharpenChannel(px, 0)};
    __m128 cb[3] = {SharpenChannel(bl, 16), SharpenChannel(bl, 8), SharpenChannel(bl, 0)};
    __m128 strength = _mm_set1_ps(s.k);
    __m128 keep = zero;
    if (s.t > 0.0f) {
        __m128 d = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, _mm_sub_ps(c[0], cb[0])),
                                         _mm_andnot_ps(sign, _mm_sub_ps(c[1], cb[1]))),
                              _mm_andnot_ps(sign, _mm_sub_ps(c[2], cb[2])));
        d = _mm_div_ps(d, _mm_set1_ps(3.0f));
        __m128 halfT = _mm_set1_ps(s.halfT), t = _mm_set1_ps(s.t);
        keep = _mm_cmple_ps(d, halfT);
        __m128 fade = _mm_div_ps(_mm_mul_ps(strength, _mm_sub_ps(d, halfT)), _mm_sub_ps(t, halfT));
        __m128 fading = _mm_cmplt_ps(d, t);
        strength = _mm_or_ps(_mm_and_ps(fading, fade), _mm_andnot_ps(fading, strength));
    }
    __m128i out = _mm_and_si128(px, _mm_set1_epi32((int)0xFF000000u));
    for (int ch = 0; ch < 3; ch++) {
        __m128 v = _mm_add_ps(c[ch], _mm_mul_ps(_mm_sub_ps(c[ch], cb[ch]), strength));
        __m128i b = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(v, zero), top), half));
        out = _mm_or_si128(out, _mm_slli_epi32(b, 16 - 8 * ch));
    }
    __m128i k = _mm_castps_si128(keep);
    return _mm_or_si128(_mm_and_si128(k, px), _mm_andnot_si128(k, out));
}
#endif

void SharpenRowTail(const u32 *original, const u32 *blurred, u32 *dst, i32 width, const SharpenRows &s) {
    for (i32 x = 0; x < width; x++) dst[x] = SharpenPixel(original[x], blurred[x], s);
}

static void SharpenRow(const u32 *original, u32 *blurred, u32 *dst, i32 width, void *ctx) {
    const SharpenRows &s = *(const SharpenRows *)ctx;
    if (s.level >= 2) {
        SharpenRowAvx2(original, blurred, dst, width, s);
        return;
    }
    i32 x = 0;
#if defined(__SSE2__)
    if (s.level >= 1)
        for (; x + 4 <= width; x += 4) {
            __m128i px = _mm_loadu_si128((const __m128i *)(original + x));
            __m128i bl = _mm_loadu_si128((const __m128i *)(blurred + x));
            _mm_storeu_si128((__m128i *)(dst + x), SharpenPixels4(px, bl, s));
        }
#endif
    for (; x < width; x++) dst[x] = SharpenPixel(original[x], blurred[x], s);
}

// Unsharp mask against the Gaussian-blurred image, faded in above half the threshold. The
// blur hands each blurred row over beside the unchanged one, so no blurred copy of the whole
// buffer is needed, and the rows are combined on the worker bands.
void FilterSharpen(u32 *pixels, i32 width, i32 height, const void *params) {
    const SharpenParams *p = (const SharpenParams *)params;
    if (!PixelCount(width, height)) return;
    SharpenRows rows;
    rows.k = (float)p->amount / 100.0f * 0.6f;
    rows.t = (float)p->threshold;
    rows.halfT = rows.t / 2.0f;
    rows.level = SharpenKernelLevel();
    ImgGaussBlurArgbRows(pixels, width, height, p->radius, SharpenRow, &rows);
}

// ---------------------------------------------------------------------------------------
// Add Noise

static const u32 kNoiseSeed = 0x92D68CA2u;

// One noise value in -A..A (uniform) or with standard deviation A / 2 (Box-Muller, double
// precision); advances the shared generator by one step (uniform) or two (Gaussian).
i32 ImgNoiseSample(u32 amplitude, i32 gaussian) {
    u32 x = RandomNext();
    if (!gaussian) return (i32)(x % (2 * amplitude + 1)) - (i32)amplitude;
    double u1 = ((double)x + 1.0) / 4294967297.0;
    u32 y = RandomNext();
    double u2 = ((double)y + 1.0) / 4294967297.0;
    double v = cos(2.0 * 3.14159265358979323846 * u2) * sqrt(-2.0 * log(u1)) * (double)amplitude * 0.5;
    return (i32)floor(v + 0.5);
}

// The generator is reseeded on every call, so the same pixels and settings give the same noise.
void FilterAddNoise(u32 *pixels, i32 width, i32 height, const void *params) {
    const AddNoiseParams *p = (const AddNoiseParams *)params;
    RandomSeed(kNoiseSeed);
    u32 amplitude = (u32)(((p->amount * 255) / 100 * 6) / 10);
    uint64_t count = PixelCount(width, height);
    for (uint64_t i = 0; i < count; i++) {
        u32 px = pixels[i];
        if (!(px >> 24)) continue;
        i32 nr = ImgNoiseSample(amplitude, p->gaussian), ng = nr, nb = nr;
        if (!p->monochromatic) {
            ng = ImgNoiseSample(amplitude, p->gaussian);
            nb = ImgNoiseSample(amplitude, p->gaussian);
        }
        u32 r = (u32)ClampI((i32)((px >> 16) & 255) + nr, 0, 255);
        u32 g = (u32)ClampI((i32)((px >> 8) & 255) + ng, 0, 255);
        u32 b = (u32)ClampI((i32)(px & 255) + nb, 0, 255);
        pixels[i] = (px & 0xFF000000u) | (r << 16) | (g << 8) | b;
    }
}

// ---------------------------------------------------------------------------------------
// Pixelate

// Blocks of b x b from the top-left corner, each filled with its alpha-weighted mean
// (truncating integer divisions); a block with no alpha becomes transparent black.
void FilterPixelate(u32 *pixels, i32 width, i32 height, const void *params) {
    i32 b = *(const i32 *)params;
    b = b < 1 ? 1 : b > 512 ? 512 : b;
    if (width <= 0 || height <= 0) return;
    i32 cols = (width + b - 1) / b;
    uint64_t *sums = (uint64_t *)XMalloc(sizeof(uint64_t) * 4 * (size_t)cols);
    for (i32 by = 0; by < height; by += b) {
        i32 bh = by + b <= height ? b : height - by;
        memset(sums, 0, sizeof(uint64_t) * 4 * (size_t)cols);
        for (i32 y = by; y < by + bh; y++) {
            const u32 *row = pixels + (size_t)y * width;
            for (i32 c = 0; c < cols; c++) {
                i32 x0 = c * b, x1 = x0 + b <= width ? x0 + b : width;
                uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
                for (i32 x = x0; x < x1; x++) {
                    u32 p = row[x], a = p >> 24;
                    sa += a;
                    sr += (uint64_t)a * ((p >> 16) & 255);
                    sg += (uint64_t)a * ((p >> 8) & 255);
                    sb += (uint64_t)a * (p & 255);
                }
                uint64_t *s = sums + 4 * (size_t)c;
                s[0] += sa;
                s[1] += sr;
                s[2] += sg;
                s[3] += sb;
            }
        }
        for (i32 c = 0; c < cols; c++) {
            i32 x0 = c * b, x1 = x0 + b <= width ? x0 + b : width;
            const uint64_t *s = sums + 4 * (size_t)c;
            uint64_t n = (uint64_t)(x1 - x0) * (uint64_t)bh;
            u32 color = 0;
            if (s[0]) {
                color = (u32)(s[0] / n) << 24 | (u32)(s[1] / s[0]) << 16 | (u32)(s[2] / s[0]) << 8 |
                        (u32)(s[3] / s[0]);
            }
            for (i32 y = by; y < by + bh; y++) {
                u32 *row = pixels + (size_t)y * width;
                for (i32 x = x0; x < x1; x++) row[x] = color;
            }
        }
    }
    XFree(sums);
}

// ---------------------------------------------------------------------------------------
// Emboss and Edge Detect

static u8 *LumaPlane(const u32 *pixels, uint64_t count) {
    u8 *plane = (u8 *)XMalloc((size_t)count);
    for (uint64_t i = 0; i < count; i++) {
        u32 p = pixels[i];
        plane[i] = (u8)((77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255)) >> 8);
    }
    return plane;
}

// The 3 x 3 neighbourhood of (x, y) with clamped edges, as tl, tm, tr, ml, mm, mr, bl, bm, br.
struct Neighbours {
    i32 v[9];
};

static inline Neighbours Gather(const u8 *up, const u8 *mid, const u8 *down, i32 x, i32 w) {
    i32 xl = x > 0 ? x - 1 : 0, xr = x + 1 < w ? x + 1 : w - 1;
    return {{up[xl], up[x], up[xr], mid[xl], mid[x], mid[xr], down[xl], down[x], down[xr]}};
}

// Runs op over the 3 x 3 luminance neighbourhood of every pixel and writes the grey it
// returns, keeping alpha. The op is inlined: no call per pixel.
template <typename Op>
static void LumaKernel3x3(u32 *pixels, i32 width, i32 height, Op op) {
    uint64_t count = PixelCount(width, height);
    if (!count) return;
    u8 *lum = LumaPlane(pixels, count);
    for (i32 y = 0; y < height; y++) {
        const u8 *up = lum + (size_t)(y > 0 ? y - 1 : 0) * width;
        const u8 *mid = lum + (size_t)y * width;
        const u8 *down = lum + (size_t)(y + 1 < height ? y + 1 : height - 1) * width;
        u32 *row = pixels + (size_t)y * width;
        for (i32 x = 0; x < width; x++) {
            u32 g = op(Gather(up, mid, down, x, width));
            row[x] = (row[x] & 0xFF000000u) | g * 0x010101u;
        }
    }
    XFree(lum);
}

void FilterEmboss(u32 *pixels, i32 width, i32 height, const void *) {
    LumaKernel3x3(pixels, width, height, [](const Neighbours &n) {
        // Kernel rows: (-2, -1, 0), (-1, 1, 1), (0, 1, 2).
        i32 s = -2 * n.v[0] - n.v[1] - n.v[3] + n.v[4] + n.v[5] + n.v[7] + 2 * n.v[8];
        return (u32)ClampI(s + 128, 0, 255);
    });
}

// Sobel gradient magnitude of the luminance, truncated (single precision).
void FilterEdgeDetect(u32 *pixels, i32 width, i32 height, const void *) {
    LumaKernel3x3(pixels, width, height, [](const Neighbours &n) {
        i32 gx = -n.v[0] - 2 * n.v[3] - n.v[6] + n.v[2] + 2 * n.v[5] + n.v[8];
        i32 gy = -n.v[0] - 2 * n.v[1] - n.v[2] + n.v[6] + 2 * n.v[7] + n.v[8];
        i32 m = (i32)sqrtf((float)(gx * gx + gy * gy));
        return (u32)(m > 255 ? 255 : m);
    });
}

// ---------------------------------------------------------------------------------------
// HDR Tone Map

// lin(i) = (i / 255)^2.2, the exponent 2.2 in single precision and the power in double;
// built on first use and kept for the program's life.
struct HdrLinearTable {
    float lin[256];
    HdrLinearTable() {
        for (i32 i = 0; i < 256; i++) lin[i] = (float)pow(i / 255.0, (double)2.2f);
    }
};

static const float *HdrLinear() {
    static const HdrLinearTable table;
    return table.lin;
}

struct HdrJob {
    u32 *pixels;
    i32 width;
    const float *lin;
    float exposure;     // 2^EV
    float *logLum;      // per pixel
    double *rowSums;    // per row, sum of logLum
    const float *base;  // blurred logLum
    float mean;
    const HdrToneMapParams *params;
    float outExponent;
};

static inline float HdrLogLuminance(const float *lin, u32 p, float e, float *r, float *g, float *b) {
    *r = lin[(p >> 16) & 255] * e;
    *g = lin[(p >> 8) & 255] * e;
    *b = lin[p & 255] * e;
    return logf(0.2126f * *r + 0.7152f * *g + 0.0722f * *b + 0.0001f);
}

static void HdrLogBand(i32 start, i32 end, void *ctx) {
    HdrJob *j = (HdrJob *)ctx;
    for (i32 y = start; y < end; y++) {
        const u32 *row = j->pixels + (size_t)y * j->width;
        float *out = j->logLum + (size_t)y * j->width;
        double sum = 0.0;
        for (i32 x = 0; x < j->width; x++) {
            float r, g, b;
            out[x] = HdrLogLuminance(j->lin, row[x], j->exposure, &r, &g, &b);
            sum += out[x];
        }
        j->rowSums[y] = sum;
    }
}

static void HdrMapBand(i32 start, i32 end, void *ctx) {
    HdrJob *j = (HdrJob *)ctx;
    const HdrToneMapParams *p = j->params;
    const bool keepSaturation = p->saturation == 1.0f;
    for (i32 y = start; y < end; y++) {
        u32 *row = j->pixels + (size_t)y * j->width;
        const float *logLum = j->logLum + (size_t)y * j->width;
        const float *base = j->base + (size_t)y * j->width;
        for (i32 x = 0; x < j->width; x++) {
            u32 px = row[x];
            float lin[3];
            HdrLogLuminance(j->lin, px, j->exposure, &lin[0], &lin[1], &lin[2]);
            float l = logLum[x], bl = base[x];
            float n = (bl - j->mean) * p->compression + j->mean + (l - bl) * p->detail;
            float target = expf(n);
            float source = expf(l) - 0.0001f;
            if (source < 1e-5f) source = 1e-5f;
            u32 out = px & 0xFF000000u;
            for (int c = 0; c < 3; c++) {
                float ratio = lin[c] / source;
                if (!(ratio > 0.0f)) ratio = 0.0f;
                // x^1 is x: the default saturation skips the power.
                float s = (keepSaturation ? ratio : powf(ratio, p->saturation)) * target;
                float v = 1.25f * s / (1.0f + 0.25f * s);
                u32 byte;
                if (!(v > 0.0f))
                    byte = 0;
                else if (v > 1.0f)
                    byte = 255;
                else {
                    float o = 255.0f * powf(v, j->outExponent) + 0.5f;
                    byte = o >= 255.0f ? 255u : (u32)(i32)o;
                }
                out |= byte << (16 - 8 * c);
            }
            row[x] = out;
        }
    }
}

// Local tone mapping: the log luminance is split into a blurred base and the detail above it;
// the base is compressed towards the mean, the detail scaled, and the colour ratios carried
// over. The linear channels are recomputed from the table in the second pass rather than kept.
// The mean of the log luminance is summed in double per row, then the rows in order, so the
// result does not depend on the number of bands.
void FilterHdrToneMap(u32 *pixels, i32 width, i32 height, const void *params) {
    const HdrToneMapParams *p = (const HdrToneMapParams *)params;
    uint64_t count = PixelCount(width, height);
    if (!count) return;
    HdrJob job = {};
    job.pixels = pixels;
    job.width = width;
    job.lin = HdrLinear();
    job.exposure = (float)pow(2.0, (double)p->exposure);
    job.logLum = (float *)XMalloc(sizeof(float) * (size_t)count);
    job.rowSums = (double *)XMalloc(sizeof(double) * (size_t)height);
    job.params = p;
    ParallelFor(height, HdrLogBand, &job);
    double sum = 0.0;
    for (i32 y = 0; y < height; y++) sum += job.rowSums[y];
    job.mean = (float)(sum / (double)count);
    float *base = (float *)XMalloc(sizeof(float) * (size_t)count);
    memcpy(base, job.logLum, sizeof(float) * (size_t)count);
    ImgGaussBlurFloat(base, width, height, p->smoothing);
    job.base = base;
    job.outExponent = p->gamma < 0.3f ? 1.5151515f : 1.0f / (p->gamma * 2.2f);
    ParallelFor(height, HdrMapBand, &job);
    XFree(base);
    XFree(job.rowSums);
    XFree(job.logLum);
}
