// Colour adjustments. Most build 256-entry tables once per call and map the buffer through
// them; the automatic ones first gather histograms of the pixels whose alpha is not 0.
// Alpha is never changed.
//
// The per-pixel passes are split over the worker pool so that the table adjustments run at
// memory speed. Map passes write disjoint rows; gather passes add integer counts and sums
// into one slot per fixed chunk of rows, merged afterwards, so the result is the same for
// any number of bands.
#include "adjust.h"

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

static inline i32 ClampByte(i32 v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// ---------------------------------------------------------------------------------------
// Row passes

// Changes `count` pixels in place; ctx is the adjustment's own read-only record.
typedef void (*SpanFn)(u32 *pixels, size_t count, const void *ctx);

struct MapJob {
    u32 *pixels;
    i32 width;
    SpanFn span;
    const void *ctx;
};

static void MapBand(i32 start, i32 end, void *job) {
    const MapJob *j = (const MapJob *)job;
    j->span(j->pixels + (size_t)start * j->width, (size_t)(end - start) * j->width, j->ctx);
}

static void MapRows(u32 *pixels, i32 width, i32 height, SpanFn span, const void *ctx) {
    if (!PixelCount(width, height)) return;
    MapJob job = {pixels, width, span, ctx};
    ParallelFor(height, MapBand, &job);
}

// Adds the statistics of `count` pixels into `slot` (slotWords zeroed 64-bit words).
typedef void (*GatherFn)(const u32 *pixels, size_t count, uint64_t *slot, const void *ctx);

// Gather passes cut the rows into at most this many fixed chunks, one slot each.
static const i32 kGatherChunks = 64;

struct GatherJob {
    const u32 *pixels;
    i32 width, height, chunks;
    size_t slotWords;
    uint64_t *slots;
    GatherFn fn;
    const void *ctx;
};

static void GatherBand(i32 start, i32 end, void *job) {
    const GatherJob *j = (const GatherJob *)job;
    for (i32 c = start; c < end; c++) {
        i32 y0 = (i32)((i64)c * j->height / j->chunks), y1 = (i32)((i64)(c + 1) * j->height / j->chunks);
        j->fn(j->pixels + (size_t)y0 * j->width, (size_t)(y1 - y0) * j->width, j->slots + j->slotWords * c, j->ctx);
    }
}

// Runs fn over every pixel and leaves the summed statistics in out (slotWords words).
static void GatherRows(const u32 *pixels, i32 width, i32 height, GatherFn fn, const void *ctx, uint64_t *out,
                       size_t slotWords) {
    memset(out, 0, sizeof(uint64_t) * slotWords);
    if (!PixelCount(width, height)) return;
    i32 chunks = height < kGatherChunks ? height : kGatherChunks;
    uint64_t *slots = (uint64_t *)XCalloc((size_t)chunks * slotWords, sizeof(uint64_t));
    GatherJob job = {pixels, width, height, chunks, slotWords, slots, fn, ctx};
    ParallelFor(chunks, GatherBand, &job);
    for (i32 c = 0; c < chunks; c++)
        for (size_t i = 0; i < slotWords; i++) out[i] += slots[slotWords * c + i];
    XFree(slots);
}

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
    MapRows(pixels, width, height, HueSatSpan, &job);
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
enum { kChannelHistWords = 3 * 256 + 1 };

// Neighbouring pixels mostly fall into the same bins; alternating between two sets of
// counts keeps successive increments of one bin from waiting on each other.
static void ChannelHistSpan(const u32 *px, size_t count, uint64_t *slot, const void *) {
    u32 local[2][3][256] = {};  // a span holds far fewer than 2^32 pixels
    u32 n = 0;
    for (size_t i = 0; i < count; i++) {
        u32 p = px[i];
        if (!(p >> 24)) continue;
        u32(*h)[256] = local[i & 1];
        h[0][(p >> 16) & 255]++;
        h[1][(p >> 8) & 255]++;
        h[2][p & 255]++;
        n++;
    }
    for (int c = 0; c < 3; c++)
        for (i32 v = 0; v < 256; v++) slot[256 * c + v] += (uint64_t)local[0][c][v] + local[1][c][v];
    slot[768] += n;
}

void FilterAutoTone(u32 *pixels, i32 width, i32 height, const void *) {
    uint64_t hist[kChannelHistWords];
    GatherRows(pixels, width, height, ChannelHistSpan, nullptr, hist, kChannelHistWords);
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
    uint64_t hist[kChannelHistWords];
    GatherRows(pixels, width, height, ChannelHistSpan, nullptr, hist, kChannelHistWords);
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
enum { kLevelStatWords = 4 * 256 };

// Both gatherers alternate between two sets of sums, as ChannelHistSpan does.
static void AddLevelStats(uint64_t (*local)[256][4], uint64_t *slot) {
    for (i32 v = 0; v < 256; v++)
        for (int k = 0; k < 4; k++) slot[4 * v + k] += local[0][v][k] + local[1][v][k];
}

static void LumaStatsSpan(const u32 *px, size_t count, uint64_t *slot, const void *) {
    uint64_t local[2][256][4] = {};
    for (size_t i = 0; i < count; i++) {
        u32 p = px[i];
        if (!(p >> 24)) continue;
        uint64_t *s = local[i & 1][Luma(p)];
        s[0]++;
        s[1] += (p >> 16) & 255;
        s[2] += (p >> 8) & 255;
        s[3] += p & 255;
    }
    AddLevelStats(local, slot);
}

static void MidtoneStatsSpan(const u32 *px, size_t count, uint64_t *slot, const void *ctx) {
    const u8(*stretch)[256] = (const u8(*)[256])ctx;
    uint64_t local[2][256][4] = {};
    for (size_t i = 0; i < count; i++) {
        u32 p = px[i];
        if (!(p >> 24)) continue;
        u32 r = stretch[0][(p >> 16) & 255], g = stretch[1][(p >> 8) & 255], b = stretch[2][p & 255];
        u32 y = (77 * r + 150 * g + 29 * b) >> 8;
        if (y < 64 || y > 192) continue;
        u32 mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
        u32 mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        uint64_t *s = local[i & 1][mx - mn];
        s[0]++;
        s[1] += r;
        s[2] += g;
        s[3] += b;
    }
    AddLevelStats(local, slot);
}

// Shadow colour to black and highlight colour to white per channel, then a gamma per channel
// that carries the mean of the near-neutral mid-tones to 128.
void FilterAutoColor(u32 *pixels, i32 width, i32 height, const void *) {
    uint64_t *stats = (uint64_t *)XMalloc(sizeof(uint64_t) * kLevelStatWords);
    GatherRows(pixels, width, height, LumaStatsSpan, nullptr, stats, kLevelStatWords);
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

    GatherRows(pixels, width, height, MidtoneStatsSpan, stretch, stats, kLevelStatWords);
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
