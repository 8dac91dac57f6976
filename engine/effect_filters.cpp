// Effect filters. The blurs, Lens Blur, Motion Blur, Pixelate, Emboss, Edge Detect and every
// pass of HDR Tone Map spread rows (or columns) over the worker pool, in no more bands than
// their work pays for; the bands read only source copies and write only their own rows, and
// whatever is gathered over the whole buffer is added in a fixed order, so every split gives
// the same bytes. Blur, Motion Blur and the Gaussian blurs work on premultiplied colour; Lens
// Blur weights by alpha itself.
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
    i32 level;  // kernel level of the disc sums, read once per operation
};

static KernelLevel gLensLevel;

void FilterLensBlurSetKernelLevel(i32 level) { KernelLevelSet(&gLensLevel, level, 0); }

static inline uint64_t PixelCount(i32 width, i32 height) {
    if (width <= 0 || height <= 0) return 0;
    return (uint64_t)width * (uint64_t)height;
}

struct CopyJob {
    const u32 *src;
    u32 *dst;
    uint64_t count;
};

// Pixels are copied in blocks of this many per band item.
static const i32 kCopyBlock = 16384;

static void CopyBand(i32 start, i32 end, void *ctx) {
    const CopyJob *j = (const CopyJob *)ctx;
    uint64_t s = (uint64_t)start * kCopyBlock, e = (uint64_t)end * kCopyBlock;
    if (e > j->count) e = j->count;
    memcpy(j->dst + s, j->src + s, (size_t)(e - s) * 4);
}

// A copy of the buffer, made on the worker pool when it is large enough to pay for threads.
static u32 *CopyPixels(const u32 *pixels, uint64_t count) {
    u32 *copy = (u32 *)XMalloc((size_t)count * 4);
    CopyJob job = {pixels, copy, count};
    ParallelForWork((i32)((count + kCopyBlock - 1) / kCopyBlock), (i64)count / 2, CopyBand, &job);
    return copy;
}

// ---------------------------------------------------------------------------------------
// Gaussian Blur and Blur

void FilterGaussianBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    ImgGaussBlurArgb(pixels, width, height, *(const float *)params);
}

// Work units (ParallelForWork) of one byte through one box pass.
static const i64 kBoxByteWork = 2;

// One box of width 2r + 1 each way over premultiplied colour.
void FilterBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    i32 r = (i32)(*(const float *)params + 0.5f);
    uint64_t count = PixelCount(width, height);
    if (r < 1 || !count) return;
    ImgPremultiply(pixels, count);
    u8 *scratch = (u8 *)XMalloc((size_t)count * 4);
    BoxBlurJob rows = {(const u8 *)pixels, scratch, width, height, 4, r};
    const i64 work = (i64)count * 4 * kBoxByteWork;
    ParallelForWork(height, work, ImgBoxBlurRowsWorker, &rows);
    BoxBlurJob cols = {scratch, (u8 *)pixels, width, height, 4, r};
    ParallelForWork(width, work, ImgBoxBlurColsWorker, &cols);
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
    ParallelForWork(height, (i64)count * n, ImgMotionBlurRowsWorker, &job);
    XFree(src);
    ImgUnpremultiply(pixels, count);
}

// ---------------------------------------------------------------------------------------
// Lens Blur


// The five values of one source pixel: red, green and blue times the colour weight
// aw = alpha x w / 255, aw itself and the weight w = glow x L^4 + 1.
static inline void LensPixelValues(u32 p, double glow, double *v) {
    double R = (p >> 16) & 255, G = (p >> 8) & 255, B = p & 255, A = p >> 24;
    double L = (0.299 * R + 0.587 * G + 0.114 * B) / 255.0;
    double L2 = L * L;
    double wt = glow * L2 * L2 + 1.0;
    double aw = A * wt / 255.0;
    v[LensR] = R * aw, v[LensG] = G * aw, v[LensB] = B * aw, v[LensA] = aw, v[LensW] = wt;
}

// Prefix sums of one source row, padded so that every disc lookup is a plain index:
// entry j (from -r to width + r) holds the sum of pixels 0..j-1, j x the first pixel's values
// for j < 0 and the sum of the row plus (j - width) x the last pixel's values beyond it, so
// the edge pixels repeat outward. `prefix` points at entry 0. The pixels' values are worked out
// first (each on its own) and then summed in place, five running sums held in registers.
static void LensPrefixRow(const u32 *src, i32 w, i32 r, float glow, double *prefix) {
    double first[LensValues], last[LensValues];
    for (int c = 0; c < LensValues; c++) prefix[c] = 0.0;
    for (i32 x = 0; x < w; x++) LensPixelValues(src[x], (double)glow, prefix + (size_t)(x + 1) * LensValues);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (i32 x = 1; x <= w; x++) {
        double *e = prefix + (size_t)x * LensValues;
        e[0] = s0 += e[0];
        e[1] = s1 += e[1];
        e[2] = s2 += e[2];
        e[3] = s3 += e[3];
        e[4] = s4 += e[4];
    }
    LensPixelValues(src[0], (double)glow, first);
    LensPixelValues(src[w - 1], (double)glow, last);
    const double sum[LensValues] = {s0, s1, s2, s3, s4};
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

// Output rows are taken in groups whose source rows' prefix sums stay in the ring, and within
// a group in sets of kLensSumRows rows over tiles of columns: the disc sums of a set and the
// stretch of one prefix row that a tile reads stay in the core's first-level cache, while the
// prefix rows are walked one after another, each added to every row of the set that it
// reaches (in increasing order, so each pixel's disc rows are still added from dy = -r up).
static const i32 kLensGroupRows = 16;
static const i32 kLensSumRows = 4;
static const i32 kLensTileColumns = 128;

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

// acc[i] += hi[i] - lo[i] for i from `from` to count - 1: one disc row of each pixel's five
// sums (hi and lo the prefix entries at the row's right and left ends).
void LensAddDiscRow(double *acc, const double *hi, const double *lo, size_t from, size_t count) {
    for (size_t i = from; i < count; i++) acc[i] += hi[i] - lo[i];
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
    const size_t accDoubles = (size_t)kLensTileColumns * LensValues;
    double *ring = (double *)XMalloc(slotDoubles * slots * sizeof(double));
    i32 *tags = (i32 *)XMalloc(sizeof(i32) * slots);
    i32 *halfWidth = (i32 *)XMalloc(sizeof(i32) * (2 * r + 1));
    double *acc = (double *)XMalloc(sizeof(double) * accDoubles * kLensSumRows);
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
            size_t n = (size_t)cols * LensValues;
            for (i32 g0 = 0; g0 < rows; g0 += kLensSumRows) {
                i32 set = rows - g0 < kLensSumRows ? rows - g0 : kLensSumRows;
                i32 y = y0 + g0;
                memset(acc, 0, sizeof(double) * accDoubles * set);
                for (i32 sy = y - r; sy < y + set + r; sy++) {
                    i32 row = ClampI(sy, 0, h - 1);
                    const double *prefix = ring + slotDoubles * (row % slots) + (size_t)(r + x0) * LensValues;
                    for (i32 a = 0; a < set; a++) {
                        i32 dy = sy - (y + a);
                        if (dy < -r || dy > r) continue;
                        i32 hw = halfWidth[dy + r];
                        const double *hi = prefix + (size_t)(hw + 1) * LensValues, *lo = prefix - (size_t)hw * LensValues;
                        if (j->level >= 2)
                            LensAddDiscRowAvx2(acc + accDoubles * a, hi, lo, n);
                        else
                            LensAddDiscRow(acc + accDoubles * a, hi, lo, 0, n);
                    }
                }
                for (i32 a = 0; a < set; a++) LensWritePixels(acc + accDoubles * a, j->dst + (size_t)(y + a) * w + x0, cols);
            }
        }
    }
    XFree(acc);
    XFree(halfWidth);
    XFree(tags);
    XFree(ring);
}

// Work units (ParallelForWork) of one pixel's disc row.
static const i64 kLensDiscRowWork = 2;

void FilterLensBlur(u32 *pixels, i32 width, i32 height, const void *params) {
    const LensBlurParams *p = (const LensBlurParams *)params;
    i32 r = (i32)(p->radius + 0.5f);
    uint64_t count = PixelCount(width, height);
    if (r < 1 || !count) return;
    u32 *src = CopyPixels(pixels, count);
    LensBlurJob job = {src, pixels, width, height, r, p->glow, KernelLevelGet(&gLensLevel)};
    ParallelForWork(height, (i64)count * (2 * r + 1) * kLensDiscRowWork, ImgLensBlurRowsWorker, &job);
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

struct PixelateJob {
    u32 *pixels;
    i32 width, height, block;
    i32 cols;         // blocks across
    i32 colsPerUnit;  // blocks across per band item
    i32 unitsPerRow;  // band items per row of blocks
};

// The blocks of band items start..end-1; item i covers the columns of blocks
// (i mod unitsPerRow) x colsPerUnit onwards in row of blocks i / unitsPerRow. Each block's sums
// are exact integers and its pixels are written by its own item only.
static void PixelateBand(i32 start, i32 end, void *ctx) {
    const PixelateJob *j = (const PixelateJob *)ctx;
    i32 b = j->block, width = j->width, height = j->height;
    uint64_t *sums = (uint64_t *)XMalloc(sizeof(uint64_t) * 4 * (size_t)j->colsPerUnit);
    for (i32 unit = start; unit < end; unit++) {
        i32 by = unit / j->unitsPerRow * b;
        i32 c0 = unit % j->unitsPerRow * j->colsPerUnit;
        i32 c1 = c0 + j->colsPerUnit < j->cols ? c0 + j->colsPerUnit : j->cols;
        i32 bh = by + b <= height ? b : height - by;
        memset(sums, 0, sizeof(uint64_t) * 4 * (size_t)j->colsPerUnit);
        for (i32 y = by; y < by + bh; y++) {
            const u32 *row = j->pixels + (size_t)y * width;
            for (i32 c = c0; c < c1; c++) {
                i32 x0 = c * b, x1 = x0 + b <= width ? x0 + b : width;
                uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
                for (i32 x = x0; x < x1; x++) {
                    u32 p = row[x], a = p >> 24;
                    sa += a;
                    sr += (uint64_t)a * ((p >> 16) & 255);
                    sg += (uint64_t)a * ((p >> 8) & 255);
                    sb += (uint64_t)a * (p & 255);
                }
                uint64_t *s = sums + 4 * (size_t)(c - c0);
                s[0] += sa;
                s[1] += sr;
                s[2] += sg;
                s[3] += sb;
            }
        }
        for (i32 c = c0; c < c1; c++) {
            i32 x0 = c * b, x1 = x0 + b <= width ? x0 + b : width;
            const uint64_t *s = sums + 4 * (size_t)(c - c0);
            uint64_t n = (uint64_t)(x1 - x0) * (uint64_t)bh;
            u32 color = 0;
            if (s[0]) {
                color = (u32)(s[0] / n) << 24 | (u32)(s[1] / s[0]) << 16 | (u32)(s[2] / s[0]) << 8 |
                        (u32)(s[3] / s[0]);
            }
            for (i32 y = by; y < by + bh; y++) {
                u32 *row = j->pixels + (size_t)y * width;
                for (i32 x = x0; x < x1; x++) row[x] = color;
            }
        }
    }
    XFree(sums);
}

// Rows of blocks are cut across into this many band items at most, so that a few rows of
// large blocks still spread over the processors.
static const i32 kPixelateUnitsPerRow = 16;

// Blocks of b x b from the top-left corner, each filled with its alpha-weighted mean
// (truncating integer divisions); a block with no alpha becomes transparent black. Rows of
// blocks, cut across when there are few of them, are split over the worker pool.
void FilterPixelate(u32 *pixels, i32 width, i32 height, const void *params) {
    i32 b = *(const i32 *)params;
    b = b < 1 ? 1 : b > 512 ? 512 : b;
    if (width <= 0 || height <= 0) return;
    PixelateJob job = {pixels, width, height, b, (width + b - 1) / b, 0, 0};
    i32 blockRows = (height + b - 1) / b;
    i32 pieces = blockRows >= 64 ? 1 : (64 + blockRows - 1) / blockRows;
    if (pieces > kPixelateUnitsPerRow) pieces = kPixelateUnitsPerRow;
    if (pieces > job.cols) pieces = job.cols;
    job.colsPerUnit = (job.cols + pieces - 1) / pieces;
    job.unitsPerRow = (job.cols + job.colsPerUnit - 1) / job.colsPerUnit;
    ParallelForWork(blockRows * job.unitsPerRow, (i64)width * height, PixelateBand, &job);
}

// ---------------------------------------------------------------------------------------
// Emboss and Edge Detect

struct LumaKernelJob {
    u32 *pixels;
    u8 *lum;
    i32 width, height;
};

static void LumaPlaneBand(i32 start, i32 end, void *ctx) {
    const LumaKernelJob *j = (const LumaKernelJob *)ctx;
    size_t from = (size_t)start * j->width, to = (size_t)end * j->width;
    for (size_t i = from; i < to; i++) {
        u32 p = j->pixels[i];
        j->lum[i] = (u8)((77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255)) >> 8);
    }
}

// The 3 x 3 neighbourhood of (x, y) with clamped edges, as tl, tm, tr, ml, mm, mr, bl, bm, br.
struct Neighbours {
    i32 v[9];
};

static inline Neighbours Gather(const u8 *up, const u8 *mid, const u8 *down, i32 x, i32 w) {
    i32 xl = x > 0 ? x - 1 : 0, xr = x + 1 < w ? x + 1 : w - 1;
    return {{up[xl], up[x], up[xr], mid[xl], mid[x], mid[xr], down[xl], down[x], down[xr]}};
}

// Runs op over the 3 x 3 luminance neighbourhood of every pixel of the rows start..end-1 and
// writes the grey it returns, keeping alpha. The op is inlined: no call per pixel.
template <typename Op>
static void LumaKernelBand(i32 start, i32 end, void *ctx) {
    const LumaKernelJob *j = (const LumaKernelJob *)ctx;
    i32 width = j->width, height = j->height;
    Op op;
    for (i32 y = start; y < end; y++) {
        const u8 *up = j->lum + (size_t)(y > 0 ? y - 1 : 0) * width;
        const u8 *mid = j->lum + (size_t)y * width;
        const u8 *down = j->lum + (size_t)(y + 1 < height ? y + 1 : height - 1) * width;
        u32 *row = j->pixels + (size_t)y * width;
        for (i32 x = 0; x < width; x++) {
            u32 g = op(Gather(up, mid, down, x, width));
            row[x] = (row[x] & 0xFF000000u) | g * 0x010101u;
        }
    }
}

// Work units (ParallelForWork) of one pixel through the luminance plane and the kernel.
static const i64 kLumaPlaneWork = 1, kLumaKernelWork = 4;

// The luminance plane of the whole buffer first (the kernel reads the rows above and below a
// band's), then the kernel; both split rows over the worker pool.
template <typename Op>
static void LumaKernel3x3(u32 *pixels, i32 width, i32 height) {
    uint64_t count = PixelCount(width, height);
    if (!count) return;
    LumaKernelJob job = {pixels, (u8 *)XMalloc((size_t)count), width, height};
    ParallelForWork(height, (i64)count * kLumaPlaneWork, LumaPlaneBand, &job);
    ParallelForWork(height, (i64)count * kLumaKernelWork, LumaKernelBand<Op>, &job);
    XFree(job.lum);
}

// Kernel rows: (-2, -1, 0), (-1, 1, 1), (0, 1, 2).
struct EmbossOp {
    u32 operator()(const Neighbours &n) const {
        i32 s = -2 * n.v[0] - n.v[1] - n.v[3] + n.v[4] + n.v[5] + n.v[7] + 2 * n.v[8];
        return (u32)ClampI(s + 128, 0, 255);
    }
};

// Sobel gradient magnitude of the luminance, truncated (single precision).
struct EdgeOp {
    u32 operator()(const Neighbours &n) const {
        i32 gx = -n.v[0] - 2 * n.v[3] - n.v[6] + n.v[2] + 2 * n.v[5] + n.v[8];
        i32 gy = -n.v[0] - 2 * n.v[1] - n.v[2] + n.v[6] + 2 * n.v[7] + n.v[8];
        i32 m = (i32)sqrtf((float)(gx * gx + gy * gy));
        return (u32)(m > 255 ? 255 : m);
    }
};

void FilterEmboss(u32 *pixels, i32 width, i32 height, const void *) {
    LumaKernel3x3<EmbossOp>(pixels, width, height);
}

void FilterEdgeDetect(u32 *pixels, i32 width, i32 height, const void *) {
    LumaKernel3x3<EdgeOp>(pixels, width, height);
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

// The output byte of a tone-mapped value v: 0 when v <= 0, 255 when v > 1, else
// truncate(255 v^exponent + 0.5), 255 at most.
static inline u32 HdrOutputByte(float v, float exponent) {
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) return 255;
    float o = 255.0f * powf(v, exponent) + 0.5f;
    return o >= 255.0f ? 255u : (u32)(i32)o;
}

// The output byte without the power for all but a few values: for v in (0, 1] the byte does
// not decrease as v grows, except where the power, within 2 ulps of the true one, is off
// between values so close that their true powers differ by less than 4 ulps, which for an
// exponent of at least 0.2 are fewer than 40 floats apart. So level b starts at a threshold,
// the least v (as its bit pattern, which orders positive floats) whose byte is at least b,
// found once per call by bisection with HdrOutputByte itself. A value at least kHdrGuard
// floats from every threshold takes the level of the last threshold at or below it: the level
// at the start of its range of the bits' top 17, then up to two steps (a range of v spans
// 1/256 of v, so it holds at most two thresholds for exponents up to 1.5; a value beyond two
// steps is found out and takes HdrOutputByte). Values nearer a threshold take HdrOutputByte.
static const u32 kHdrGuard = 64;
static const u32 kHdrOneBits = 0x3F800000u;  // 1.0f
static const i32 kHdrRangeShift = 15;

struct HdrByteTable {
    u32 threshold[258];  // [0] 0, [1..255] as above, [256] and [257] past 1.0f
    u8 start[(kHdrOneBits >> kHdrRangeShift) + 1];
    float exponent;
};

static inline u32 BitsOfFloat(float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

static inline float FloatOfBits(u32 bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

static void HdrBuildByteTable(HdrByteTable *t, float exponent) {
    t->exponent = exponent;
    t->threshold[0] = 0;
    u32 lo = 1;  // the least positive float; the byte of 1.0f is 255
    for (u32 b = 1; b < 256; b++) {
        u32 hi = kHdrOneBits;
        while (lo < hi) {
            u32 mid = lo + (hi - lo) / 2;
            if (HdrOutputByte(FloatOfBits(mid), exponent) >= b)
                hi = mid;
            else
                lo = mid + 1;
        }
        t->threshold[b] = lo;
    }
    t->threshold[256] = t->threshold[257] = kHdrOneBits + 1;
    u32 level = 0;
    for (u32 i = 0; i <= (kHdrOneBits >> kHdrRangeShift); i++) {
        while (level < 255 && t->threshold[level + 1] <= i << kHdrRangeShift) level++;
        t->start[i] = (u8)level;
    }
}

static inline u32 HdrTableByte(const HdrByteTable &t, float v) {
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) return 255;
    u32 bits = BitsOfFloat(v);
    u32 b = t.start[bits >> kHdrRangeShift];
    b += bits >= t.threshold[b + 1];
    b += bits >= t.threshold[b + 1];
    u32 lo = t.threshold[b], hi = t.threshold[b + 1];
    if (bits - lo < kHdrGuard || hi <= bits + kHdrGuard) return HdrOutputByte(v, t.exponent);
    return b;
}

// Exponents for which the thresholds hold (see above).
static inline bool HdrByteTableFits(float exponent) { return exponent >= 0.2f && exponent <= 4.0f; }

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
    const HdrByteTable *bytes;  // null: the power for every value
};

static inline float HdrLogLuminance(const float *lin, u32 p, float e) {
    float r = lin[(p >> 16) & 255] * e;
    float g = lin[(p >> 8) & 255] * e;
    float b = lin[p & 255] * e;
    return logf(0.2126f * r + 0.7152f * g + 0.0722f * b + 0.0001f);
}

static void HdrLogBand(i32 start, i32 end, void *ctx) {
    HdrJob *j = (HdrJob *)ctx;
    for (i32 y = start; y < end; y++) {
        const u32 *row = j->pixels + (size_t)y * j->width;
        float *out = j->logLum + (size_t)y * j->width;
        double sum = 0.0;
        for (i32 x = 0; x < j->width; x++) {
            out[x] = HdrLogLuminance(j->lin, row[x], j->exposure);
            sum += out[x];
        }
        j->rowSums[y] = sum;
    }
}

static void HdrMapBand(i32 start, i32 end, void *ctx) {
    HdrJob *j = (HdrJob *)ctx;
    const HdrToneMapParams *p = j->params;
    const bool keepSaturation = p->saturation == 1.0f;
    const float e = j->exposure;
    for (i32 y = start; y < end; y++) {
        u32 *row = j->pixels + (size_t)y * j->width;
        const float *logLum = j->logLum + (size_t)y * j->width;
        const float *base = j->base + (size_t)y * j->width;
        for (i32 x = 0; x < j->width; x++) {
            u32 px = row[x];
            float lin[3] = {j->lin[(px >> 16) & 255] * e, j->lin[(px >> 8) & 255] * e, j->lin[px & 255] * e};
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
                out |= (j->bytes ? HdrTableByte(*j->bytes, v) : HdrOutputByte(v, j->outExponent)) << (16 - 8 * c);
            }
            row[x] = out;
        }
    }
}

// Below this many pixels the power is cheaper than the thresholds' bisection.
static const uint64_t kHdrTablePixels = 16384;

// Test seam: 0 takes the power for every output byte, 1 the thresholds whatever the size,
// -1 (the default) the thresholds on buffers of at least kHdrTablePixels.
static i32 gHdrByteTable = -1;

void FilterHdrToneMapSetByteTable(i32 mode) { __atomic_store_n(&gHdrByteTable, mode, __ATOMIC_RELAXED); }

// Work units (ParallelForWork) of one pixel through the logarithm pass and the mapping pass.
static const i64 kHdrLogWork = 8, kHdrMapWork = 40;

// Local tone mapping: the log luminance is split into a blurred base and the detail above it;
// the base is compressed towards the mean, the detail scaled, and the colour ratios carried
// over. The linear channels are recomputed from the table in the second pass rather than kept.
// The mean of the log luminance is summed in double per row, then the rows in order, so the
// result does not depend on the number of bands; the base's blur runs on the worker pool too.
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
    ParallelForWork(height, (i64)count * kHdrLogWork, HdrLogBand, &job);
    double sum = 0.0;
    for (i32 y = 0; y < height; y++) sum += job.rowSums[y];
    job.mean = (float)(sum / (double)count);
    float *base = (float *)XMalloc(sizeof(float) * (size_t)count);
    ImgGaussBlurFloatTo(job.logLum, base, width, height, p->smoothing);
    job.base = base;
    job.outExponent = p->gamma < 0.3f ? 1.5151515f : 1.0f / (p->gamma * 2.2f);
    HdrByteTable *bytes = nullptr;
    i32 tableMode = __atomic_load_n(&gHdrByteTable, __ATOMIC_RELAXED);
    if (tableMode != 0 && (tableMode > 0 || count >= kHdrTablePixels) && HdrByteTableFits(job.outExponent)) {
        bytes = (HdrByteTable *)XMalloc(sizeof(HdrByteTable));
        HdrBuildByteTable(bytes, job.outExponent);
    }
    job.bytes = bytes;
    ParallelForWork(height, (i64)count * kHdrMapWork, HdrMapBand, &job);
    XFree(bytes);
    XFree(base);
    XFree(job.rowSums);
    XFree(job.logLum);
}
