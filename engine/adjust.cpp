// Colour adjustments. Most build 256-entry tables once per call and map the buffer through
// them; the automatic ones first gather histograms of the pixels whose alpha is not 0.
// Alpha is never changed.
//
// The per-pixel passes are split over the worker pool so that the table adjustments run at
// memory speed. Map passes write disjoint runs of pixels; gather passes add integer counts
// and sums into one slot per fixed chunk of pixels, merged afterwards, so the result is the
// same for any number of bands.
#include "adjust.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

// Integer luminance 0..255 used by every adjustment.
static inline u32 Luma(u32 p) {
    return (77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255)) >> 8;
}

static inline uint64_t PixelCount(i32 width, i32 height) {
    if (width <= 0 || height <= 0) return 0;
    return (uint64_t)width * (uint64_t)height;
}

// A float level clamped to 0..255, then rounded half up (add 0.5 and truncate).
static inline u8 RoundLevel(float v) {
    if (!(v >= 0.0f)) return 0;  // also NaN
    if (v > 255.0f) return 255;
    return (u8)(i32)(v + 0.5f);
}

static inline u8 RoundLevelD(double v) {
    if (!(v >= 0.0)) return 0;
    if (v > 255.0) return 255;
    return (u8)(i32)(v + 0.5);
}

// ---------------------------------------------------------------------------------------
// Pixel passes
//
// The buffer's rows are contiguous, so the passes treat it as one run of pixels and cut
// that run rather than the rows: a wide, short layer is split as finely as a tall one.

// Changes `count` pixels in place; ctx is the adjustment's own read-only record.
typedef void (*SpanFn)(u32 *pixels, size_t count, const void *ctx);

// Map passes hand out the run in up to this many units; ParallelForWork groups them into bands.
static const i32 kMapUnits = 1 << 16;

struct MapJob {
    u32 *pixels;
    uint64_t total;
    i32 units;
    SpanFn span;
    const void *ctx;
};

static void MapBand(i32 start, i32 end, void *job) {
    const MapJob *j = (const MapJob *)job;
    uint64_t p0 = j->total * (uint64_t)start / (uint64_t)j->units;
    uint64_t p1 = j->total * (uint64_t)end / (uint64_t)j->units;
    j->span(j->pixels + p0, (size_t)(p1 - p0), j->ctx);
}

// Work units (ParallelForWork) of one pixel through a table pass, Hue / Saturation, and a
// gather pass: a small buffer (an effect dialog's preview) stays on the calling thread.
static const i64 kMapPixelWork = 1, kHueSatPixelWork = 24, kGatherPixelWork = 2;

static void MapRows(u32 *pixels, i32 width, i32 height, SpanFn span, const void *ctx,
                    i64 pixelWork = kMapPixelWork) {
    uint64_t total = PixelCount(width, height);
    if (!total) return;
    MapJob job = {pixels, total, total < (uint64_t)kMapUnits ? (i32)total : kMapUnits, span, ctx};
    ParallelForWork(job.units, (i64)total * pixelWork, MapBand, &job);
}

// Adds the statistics of `count` pixels into `slot` (slotWords zeroed 64-bit words).
typedef void (*GatherFn)(const u32 *pixels, size_t count, uint64_t *slot, const void *ctx);

// Gather passes cut the run into at most this many fixed chunks, one slot each.
static const i32 kGatherChunks = 64;

struct GatherJob {
    const u32 *pixels;
    uint64_t total;
    i32 chunks;
    size_t slotWords;
    uint64_t *slots;
    GatherFn fn;
    const void *ctx;
};

static void GatherBand(i32 start, i32 end, void *job) {
    const GatherJob *j = (const GatherJob *)job;
    for (i32 c = start; c < end; c++) {
        uint64_t p0 = j->total * (uint64_t)c / (uint64_t)j->chunks;
        uint64_t p1 = j->total * (uint64_t)(c + 1) / (uint64_t)j->chunks;
        j->fn(j->pixels + p0, (size_t)(p1 - p0), j->slots + j->slotWords * c, j->ctx);
    }
}

// Runs fn over every pixel and leaves the summed statistics in out (slotWords words). The
// statistics are integer counts and sums, so the result does not depend on the bands.
static void GatherRows(const u32 *pixels, i32 width, i32 height, GatherFn fn, const void *ctx, uint64_t *out,
                       size_t slotWords) {
    memset(out, 0, sizeof(uint64_t) * slotWords);
    uint64_t total = PixelCount(width, height);
    if (!total) return;
    i32 chunks = total < (uint64_t)kGatherChunks ? (i32)total : kGatherChunks;
    uint64_t *slots = (uint64_t *)XCalloc((size_t)chunks * slotWords, sizeof(uint64_t));
    GatherJob job = {pixels, total, chunks, slotWords, slots, fn, ctx};
    ParallelForWork(chunks, (i64)total * kGatherPixelWork, GatherBand, &job);
    for (i32 c = 0; c < chunks; c++)
        for (size_t i = 0; i < slotWords; i++) out[i] += slots[slotWords * c + i];
    XFree(slots);
}

// The gatherers count into 32-bit words and add them to their 64-bit slot after at most
// this many pixels, so no count or sum of levels can overflow (2^24 x 255 < 2^32).
static const size_t kGatherBlock = (size_t)1 << 24;

// ---------------------------------------------------------------------------------------
// Shared routines

// Pre-shifted words of the three tables, so each pixel costs three loads and two ors.
struct WideLuts {
    u32 r[256], g[256], b[256];
};

static void LutSpan(u32 *px, size_t count, const void *ctx) {
    const WideLuts *t = (const WideLuts *)ctx;
    for (size_t i = 0; i < count; i++) {
        u32 p = px[i];
        px[i] = (p & 0xFF000000u) | t->r[(p >> 16) & 255] | t->g[(p >> 8) & 255] | t->b[p & 255];
    }
}

// Red, green and blue of every pixel through their tables; alpha stays.
void ImgApplyLuts(u32 *pixels, i32 width, i32 height, const u8 *red, const u8 *green, const u8 *blue) {
    if (!PixelCount(width, height)) return;
    WideLuts t;
    for (i32 i = 0; i < 256; i++) {
        t.r[i] = (u32)red[i] << 16;
        t.g[i] = (u32)green[i] << 8;
        t.b[i] = blue[i];
    }
    MapRows(pixels, width, height, LutSpan, &t);
}

// Levels that cut off `percent` of `total` counts at each end. low is the first level whose
// running sum from 0 exceeds the clip count, high the first from 255 down; with no such level
// they stay 0 and 255.
void ImgHistogramClip(const uint64_t histogram[256], uint64_t total, double percent, i32 *low, i32 *high) {
    uint64_t clip = (uint64_t)((double)total * percent / 100.0);
    *low = 0;
    *high = 255;
    uint64_t sum = 0;
    for (i32 v = 0; v < 256; v++) {
        sum += histogram[v];
        if (sum > clip) {
            *low = v;
            break;
        }
    }
    sum = 0;
    for (i32 v = 255; v >= 0; v--) {
        sum += histogram[v];
        if (sum > clip) {
            *high = v;
            break;
        }
    }
}

// Linear stretch of low..high onto 0..255 (single precision, rounded half up); the identity
// when the range is less than two levels wide.
void ImgBuildStretchLut(u8 table[256], i32 low, i32 high) {
    if (high <= low + 1) {
        for (i32 i = 0; i < 256; i++) table[i] = (u8)i;
        return;
    }
    float span = (float)(high - low);
    for (i32 i = 0; i < 256; i++) table[i] = RoundLevel((float)(i - low) * 255.0f / span);
}

static void ApplyOneLut(u32 *pixels, i32 width, i32 height, const u8 *table) {
    ImgApplyLuts(pixels, width, height, table, table, table);
}

void FilterBrightnessContrast(u32 *pixels, i32 width, i32 height, const void *params) {
    const BrightnessContrastParams *p = (const BrightnessContrastParams *)params;
    float b = (float)p->brightness, c = (float)p->contrast;
    float f = (2.0f * c + 255.0f) * 259.0f / ((259.0f - 2.0f * c) * 255.0f);
    u8 table[256];
    for (i32 i = 0; i < 256; i++) table[i] = RoundLevel((float)(i - 128) * f + 128.0f + 2.0f * b);
    ApplyOneLut(pixels, width, height, table);
}

// One channel's gamma table. The shift factor 2^(shift / 100) is taken in double and the
// product with gamma in single precision; the table power is taken in double.
static void BuildGammaLut(u8 table[256], float gamma, i32 shift) {
    float g = gamma * (float)pow(2.0, (double)shift / 100.0);
    float e = g < 0.05f ? 20.0f : 1.0f / g;
    for (i32 i = 0; i < 256; i++) table[i] = RoundLevelD(255.0 * pow(i / 255.0, (double)e));
}

void FilterGamma(u32 *pixels, i32 width, i32 height, const void *params) {
    const GammaParams *p = (const GammaParams *)params;
    u8 r[256], g[256], b[256];
    BuildGammaLut(r, p->gamma, p->redShift);
    BuildGammaLut(g, p->gamma, p->greenShift);
    BuildGammaLut(b, p->gamma, p->blueShift);
    ImgApplyLuts(pixels, width, height, r, g, b);
}

// Lightness as exact integer arithmetic: c + (255 - c) x L / 100 towards white and
// c x (100 + L) / 100 towards black, each truncated. (In single precision 200 at -10 %
// would come out as 179, not 180.)
static inline i32 Lighten(i32 c, i32 lightness) {
    if (lightness > 0) return ClampByte(c + (255 - c) * lightness / 100);
    if (lightness < 0) return ClampByte(c * (100 + lightness) / 100);
    return c;
}

struct HueSatJob {
    float hueShift, satScale;
    i32 lightness;  // at least -100
};

static void HueSatSpan(u32 *px, size_t count, const void *ctx) {
    const HueSatJob *j = (const HueSatJob *)ctx;
    for (size_t i = 0; i < count; i++) {
        u32 p = px[i];
        float h, s, v;
        RgbToHsv((p >> 16) & 255, (p >> 8) & 255, p & 255, &h, &s, &v);
        s *= j->satScale;
        s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
        i32 r, g, b;
        HsvToRgb(h + j->hueShift, s, v, &r, &g, &b);
        r = Lighten(r, j->lightness);
        g = Lighten(g, j->lightness);
        b = Lighten(b, j->lightness);
        px[i] = (p & 0xFF000000u) | ((u32)r << 16) | ((u32)g << 8) | (u32)b;
    }
}

// In HSV: hue rotated, saturation scaled and clamped, value kept; then lightness.
void FilterHueSaturation(u32 *pixels, i32 width, i32 height, const void *params) {
    const HslParams *p = (const HslParams *)params;
    HueSatJob job = {(float)p->hue, 1.0f + (float)p->saturation / 100.0f,
                     p->lightness < -100 ? -100 : p->lightness};
    MapRows(pixels, width, height, HueSatSpan, &job, kHueSatPixelWork);
}

// Colours indexed by luminance.
struct LumaTable {
    u32 rgb[256];
};

static void LumaTableSpan(u32 *px, size_t count, const void *ctx) {
    const LumaTable *t = (const LumaTable *)ctx;
    for (size_t i = 0; i < count; i++) px[i] = (px[i] & 0xFF000000u) | t->rgb[Luma(px[i])];
}

// The result depends only on the pixel's luminance, so one colour per level is built first.
// l = Y / 255 + lightness / 200 is kept exactly as the fraction (200 Y + 255 lightness) / 51000
// and the ramps are truncated exactly: in floating point tint 255 x 2 x 64 / 255 comes out a
// hair under 128 and would truncate to 127.
void FilterColorize(u32 *pixels, i32 width, i32 height, const void *params) {
    const HslParams *p = (const HslParams *)params;
    float sat = (float)p->saturation / 100.0f;
    sat = sat < 0.0f ? 0.0f : sat > 1.0f ? 1.0f : sat;
    i32 tint[3];
    HsvToRgb((float)p->hue, sat, 1.0f, &tint[0], &tint[1], &tint[2]);
    const i64 one = 51000, half = 25500;  // l = 1 and l = 0.5 in units of 1 / 51000
    LumaTable table;
    for (i32 y = 0; y < 256; y++) {
        i64 l = 200 * (i64)y + 255 * (i64)p->lightness;
        i32 out[3];
        for (int c = 0; c < 3; c++) {
            if (l < 0)
                out[c] = 0;
            else if (l > one)
                out[c] = 255;
            else if (l < half)  // t = 2l: black to tint
                out[c] = ClampByte((i32)(tint[c] * l / half));
            else  // t = 2(l - 0.5): tint to white
                out[c] = ClampByte((i32)((255 - tint[c]) * (l - half) / half + tint[c]));
        }
        table.rgb[y] = ((u32)out[0] << 16) | ((u32)out[1] << 8) | (u32)out[2];
    }
    MapRows(pixels, width, height, LumaTableSpan, &table);
}

void FilterGrayscale(u32 *pixels, i32 width, i32 height, const void *) {
    LumaTable table;
    for (u32 y = 0; y < 256; y++) table.rgb[y] = y * 0x010101u;
    MapRows(pixels, width, height, LumaTableSpan, &table);
}

static void SepiaSpan(u32 *px, size_t count, const void *) {
    for (size_t i = 0; i < count; i++) {
        u32 p = px[i];
        u32 r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        u32 nr = (393 * r + 769 * g + 189 * b) / 1000;
        u32 ng = (349 * r + 686 * g + 168 * b) / 1000;
        u32 nb = (272 * r + 534 * g + 131 * b) / 1000;  // at most 238
        if (nr > 255) nr = 255;
        if (ng > 255) ng = 255;
        px[i] = (p & 0xFF000000u) | (nr << 16) | (ng << 8) | nb;
    }
}

void FilterSepia(u32 *pixels, i32 width, i32 height, const void *) {
    MapRows(pixels, width, height, SepiaSpan, nullptr);
}

static void InvertSpan(u32 *px, size_t count, const void *) {
    for (size_t i = 0; i < count; i++) px[i] ^= 0x00FFFFFFu;
}

void FilterInvert(u32 *pixels, i32 width, i32 height, const void *) {
    MapRows(pixels, width, height, InvertSpan, nullptr);
}

// n evenly spaced levels per channel. round(i x k / 255) is taken exactly in integers as
// (2 i k + 255) / 510: i x k / 255 never lies exactly half-way between two integers.
void FilterPosterize(u32 *pixels, i32 width, i32 height, const void *params) {
    i32 n = *(const i32 *)params;
    n = n < 2 ? 2 : n > 64 ? 64 : n;
    i32 k = n - 1;
    u8 table[256];
    for (i32 i = 0; i < 256; i++) table[i] = (u8)(((2 * i * k + 255) / 510) * 255 / k);
    ApplyOneLut(pixels, width, height, table);
}

void FilterThreshold(u32 *pixels, i32 width, i32 height, const void *params) {
    i32 threshold = *(const i32 *)params;
    LumaTable table;
    for (i32 y = 0; y < 256; y++) table.rgb[y] = y < threshold ? 0u : 0x00FFFFFFu;
    MapRows(pixels, width, height, LumaTableSpan, &table);
}

// Slot: three 256-level histograms (red, green, blue) and the pixel count.
enum { ChannelHistWords = 3 * 256 + 1 };

// Pixels are taken in pairs with a set of counts each, so that the increments of
// neighbouring pixels, which mostly fall into the same bins, do not wait on each other. Every
// pixel is counted and the rare transparent one taken out again, which keeps the loop free of
// branches that an opaque image would pay for. The count is the sum of the red histogram.
static inline void CountChannels(u32 (*h)[256], u32 p, u32 step) {
    h[0][(p >> 16) & 255] += step;
    h[1][(p >> 8) & 255] += step;
    h[2][p & 255] += step;
}

static void ChannelHistSpan(const u32 *px, size_t count, uint64_t *slot, const void *) {
    u32 local[2][3][256];
    while (count) {
        size_t n = count < kGatherBlock ? count : kGatherBlock;
        memset(local, 0, sizeof local);
        size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            u32 p = px[i], q = px[i + 1];
            CountChannels(local[0], p, 1);
            CountChannels(local[1], q, 1);
            if (!(p >> 24)) CountChannels(local[0], p, (u32)-1);
            if (!(q >> 24)) CountChannels(local[1], q, (u32)-1);
        }
        if (i < n && px[i] >> 24) CountChannels(local[0], px[i], 1);
        uint64_t pixels = 0;
        for (int c = 0; c < 3; c++)
            for (i32 v = 0; v < 256; v++) {
                uint64_t sum = (uint64_t)local[0][c][v] + local[1][c][v];
                slot[256 * c + v] += sum;
                if (c == 0) pixels += sum;
            }
        slot[768] += pixels;
        px += n;
        count -= n;
    }
}

void FilterAutoTone(u32 *pixels, i32 width, i32 height, const void *) {
    uint64_t hist[ChannelHistWords];
    GatherRows(pixels, width, height, ChannelHistSpan, nullptr, hist, ChannelHistWords);
    uint64_t n = hist[768];
    if (!n) return;
    u8 tr[256], tg[256], tb[256];
    i32 lo, hi;
    ImgHistogramClip(hist, n, 0.1, &lo, &hi);
    ImgBuildStretchLut(tr, lo, hi);
    ImgHistogramClip(hist + 256, n, 0.1, &lo, &hi);
    ImgBuildStretchLut(tg, lo, hi);
    ImgHistogramClip(hist + 512, n, 0.1, &lo, &hi);
    ImgBuildStretchLut(tb, lo, hi);
    ImgApplyLuts(pixels, width, height, tr, tg, tb);
}

// One stretch for all three channels (their histograms added), so hues do not shift.
void FilterAutoContrast(u32 *pixels, i32 width, i32 height, const void *) {
    uint64_t hist[ChannelHistWords];
    GatherRows(pixels, width, height, ChannelHistSpan, nullptr, hist, ChannelHistWords);
    uint64_t total = 3 * hist[768];
    if (!total) return;
    uint64_t all[256];
    for (i32 v = 0; v < 256; v++) all[v] = hist[v] + hist[256 + v] + hist[512 + v];
    i32 lo, hi;
    ImgHistogramClip(all, total, 0.5, &lo, &hi);
    u8 table[256];
    ImgBuildStretchLut(table, lo, hi);
    ApplyOneLut(pixels, width, height, table);
}

// Slot of Auto Color's statistics, per level (luminance in the first pass, chroma of the
// stretched mid-tones in the second): the count and the sums of red, green and blue. The
// shadow, highlight and near-neutral averages are then sums over ranges of levels; the sums
// are exact integers, so the order of adding does not matter.
enum { LevelStatWords = 4 * 256 };

// Both gatherers keep, per level, four 32-bit lanes (blue, green, red, count) that one SSE2
// add updates, and work on four pixels at a time with a set of lanes each. A pixel that does
// not count adds zeros. The luminance, chroma and lanes of the four are worked out side by
// side in SSE2 registers.
typedef u32 LevelLanes[4][256][4];

static void AddLevelStats(const LevelLanes &local, uint64_t *slot) {
    for (i32 v = 0; v < 256; v++)
        for (int k = 0; k < 4; k++) {
            uint64_t sum = (uint64_t)local[0][v][3 - k] + local[1][v][3 - k] + local[2][v][3 - k] + local[3][v][3 - k];
            slot[4 * v + k] += sum;
        }
}

// Four pixels given as 0x01RRGGBB (counted) or 0: each one's lanes are added to the level
// in the same lane of `level` (0..255), in set 0..3.
static inline void AddFourLanes(LevelLanes &local, __m128i q, __m128i level) {
    alignas(16) u32 at[4];
    _mm_store_si128((__m128i *)at, level);
    __m128i z = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi8(q, z), hi = _mm_unpackhi_epi8(q, z);
    __m128i lanes[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z), _mm_unpacklo_epi16(hi, z),
                        _mm_unpackhi_epi16(hi, z)};
    for (int k = 0; k < 4; k++) {
        __m128i *s = (__m128i *)local[k][at[k]];
        _mm_store_si128(s, _mm_add_epi32(_mm_load_si128(s), lanes[k]));
    }
}

// (77 R + 150 G + 29 B) >> 8 of four pixels 0x00RRGGBB or 0x01RRGGBB.
static inline __m128i FourLumas(__m128i q) {
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i weights = _mm_set_epi16(0, 77, 150, 29, 0, 77, 150, 29);
    __m128i z = _mm_setzero_si128(), c = _mm_and_si128(q, rgbMask);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(c, z), weights);  // 29 B + 150 G, 77 R per pixel
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(c, z), weights);
    lo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));  // sums in lanes 0 and 2
    hi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
    __m128i y = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm_srli_epi32(y, 8);
}

// 0x01RRGGBB for the pixels whose alpha is not 0, 0 for the others.
static inline __m128i FourCounted(__m128i p) {
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u), one = _mm_set1_epi32(0x01000000);
    __m128i transparent = _mm_cmpeq_epi32(_mm_and_si128(p, alpha), _mm_setzero_si128());
    return _mm_andnot_si128(transparent, _mm_or_si128(_mm_andnot_si128(alpha, p), one));
}

static inline u32 Counted(u32 p) { return p >> 24 ? (p & 0x00FFFFFFu) | 0x01000000u : 0u; }

static void LumaStatsSpan(const u32 *px, size_t count, uint64_t *slot, const void *) {
    alignas(16) LevelLanes local;
    while (count) {
        size_t n = count < kGatherBlock ? count : kGatherBlock;
        memset(local, 0, sizeof local);
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128i q = FourCounted(_mm_loadu_si128((const __m128i *)(px + i)));
            AddFourLanes(local, q, FourLumas(q));  // a transparent pixel adds zeros to level 0
        }
        for (; i < n; i++) {
            alignas(16) u32 tail[4] = {Counted(px[i]), 0, 0, 0};
            __m128i q = _mm_load_si128((const __m128i *)tail);
            AddFourLanes(local, q, FourLumas(q));
        }
        AddLevelStats(local, slot);
        px += n;
        count -= n;
    }
}

// Four pixels through the stretch tables, as 0x01RRGGBB, or 0 when transparent.
static inline u32 Stretched(u32 p, const u8 (*stretch)[256]) {
    u32 v = (u32)stretch[0][(p >> 16) & 255] << 16 | (u32)stretch[1][(p >> 8) & 255] << 8 | stretch[2][p & 255];
    return p >> 24 ? v | 0x01000000u : 0u;
}

static inline __m128i FourStretched(const u32 *px, const u8 (*stretch)[256]) {
    return _mm_setr_epi32((int)Stretched(px[0], stretch), (int)Stretched(px[1], stretch),
                          (int)Stretched(px[2], stretch), (int)Stretched(px[3], stretch));
}

// Counts the mid-tones (64 <= Y' <= 192) of four stretched pixels by their chroma
// max(R', G', B') - min(R', G', B'); the other pixels add zeros.
static inline void AddFourMidtones(LevelLanes &local, __m128i q) {
    const __m128i low = _mm_set1_epi32(63), high = _mm_set1_epi32(193), byte = _mm_set1_epi32(255);
    __m128i y = FourLumas(q);
    __m128i keep = _mm_and_si128(_mm_cmpgt_epi32(y, low), _mm_cmplt_epi32(y, high));
    __m128i g = _mm_srli_epi32(q, 8), r = _mm_srli_epi32(q, 16);  // low bytes: G', R'
    __m128i mx = _mm_max_epu8(_mm_max_epu8(q, g), r), mn = _mm_min_epu8(_mm_min_epu8(q, g), r);
    __m128i chroma = _mm_sub_epi32(_mm_and_si128(mx, byte), _mm_and_si128(mn, byte));
    AddFourLanes(local, _mm_and_si128(q, keep), chroma);
}

static void MidtoneStatsSpan(const u32 *px, size_t count, uint64_t *slot, const void *ctx) {
    const u8(*stretch)[256] = (const u8(*)[256])ctx;
    alignas(16) LevelLanes local;
    while (count) {
        size_t n = count < kGatherBlock ? count : kGatherBlock;
        memset(local, 0, sizeof local);
        size_t i = 0;
        for (; i + 4 <= n; i += 4) AddFourMidtones(local, FourStretched(px + i, stretch));
        if (i < n) {
            u32 tail[4] = {};  // transparent padding counts nothing
            for (size_t k = 0; i + k < n; k++) tail[k] = px[i + k];
            AddFourMidtones(local, FourStretched(tail, stretch));
        }
        AddLevelStats(local, slot);
        px += n;
        count -= n;
    }
}

// Shadow colour to black and highlight colour to white per channel, then a gamma per channel
// that carries the mean of the near-neutral mid-tones to 128.
void FilterAutoColor(u32 *pixels, i32 width, i32 height, const void *) {
    uint64_t *stats = (uint64_t *)XMalloc(sizeof(uint64_t) * LevelStatWords);
    GatherRows(pixels, width, height, LumaStatsSpan, nullptr, stats, LevelStatWords);
    uint64_t lumHist[256], n = 0;
    for (i32 v = 0; v < 256; v++) n += lumHist[v] = stats[4 * v];
    if (!n) {
        XFree(stats);
        return;
    }
    i32 lo, hi;
    ImgHistogramClip(lumHist, n, 0.5, &lo, &hi);

    uint64_t shadow[4] = {}, light[4] = {};  // count, red, green, blue
    for (i32 v = 0; v < 256; v++)
        for (int k = 0; k < 4; k++) {
            if (v <= lo) shadow[k] += stats[4 * v + k];
            if (v >= hi) light[k] += stats[4 * v + k];
        }
    u8 stretch[3][256];
    for (int c = 0; c < 3; c++) {
        i32 dark = shadow[0] ? (i32)(shadow[1 + c] / shadow[0]) : 0;
        i32 bright = light[0] ? (i32)(light[1 + c] / light[0]) : 255;
        ImgBuildStretchLut(stretch[c], dark, bright);
    }

    GatherRows(pixels, width, height, MidtoneStatsSpan, stretch, stats, LevelStatWords);
    uint64_t midtones = 0;
    for (i32 v = 0; v < 256; v++) midtones += stats[4 * v];
    double gamma[3] = {1.0, 1.0, 1.0};
    if (midtones > 16) {
        // The chroma limit: the smallest level at which the running count reaches m / 5.
        uint64_t want = midtones / 5, run = 0;
        i32 limit = 0;
        for (i32 v = 0; v < 256; v++) {
            run += stats[4 * v];
            if (run >= want) {
                limit = v;
                break;
            }
        }
        uint64_t neutral[4] = {};
        for (i32 v = 0; v <= limit; v++)
            for (int k = 0; k < 4; k++) neutral[k] += stats[4 * v + k];
        if (neutral[0]) {
            for (int c = 0; c < 3; c++) {
                double mean = (double)neutral[1 + c] / (double)neutral[0] / 255.0;
                double g;
                if (mean < 0.06)
                    g = 0.6;
                else if (mean > 0.94)
                    g = 1.7;
                else
                    g = -0.689233281238809 / log(mean);  // ln(128 / 255) / ln(mean)
                gamma[c] = g < 0.6 ? 0.6 : g > 1.7 ? 1.7 : g;
            }
        }
    }
    XFree(stats);

    u8 final[3][256];
    for (int c = 0; c < 3; c++)
        for (i32 i = 0; i < 256; i++)
            final[c][i] = RoundLevel((float)(255.0 * pow(stretch[c][i] / 255.0, gamma[c])));
    ImgApplyLuts(pixels, width, height, final[0], final[1], final[2]);
}
