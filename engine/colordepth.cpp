// Colour depth reduction. The median cut chooses its palette from a histogram of 5-bit
// colours (at most 32,768 cells whatever the image size) and maps every pixel through a
// 32,768-entry table from cell to palette index, so only the histogram pass and the mapping
// pass touch all pixels. The histogram, the lookup table and the plain mappings are split over
// the worker pool (integer counts, and writes to disjoint rows or cells); Floyd-Steinberg
// dithering runs on the calling thread. It keeps no state between calls, so the UI thread and
// the batch worker may quantise at the same time.
#include "colordepth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

enum : i32 { CellCount = 32768 };

static inline i32 CellOf(i32 r, i32 g, i32 b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// One non-empty histogram cell: its index, pixel count and average colour.
struct QuantEntry {
    i32 cell;
    u32 count;
    u32 avg[3];  // R, G, B: channel sum / count, truncated
};

// A range [first, end) of the colour list with its split choice, measured when it is made.
struct QuantBox {
    i32 first, end;
    i32 channel;        // 0 red, 1 green, 2 blue
    int64_t priority;   // -1 when the box has a single entry and cannot be split
};

static void MeasureBox(QuantBox *box, const QuantEntry *entries) {
    box->channel = 0;
    box->priority = -1;
    if (box->end - box->first < 2) return;
    u32 lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    uint64_t total = 0;
    for (i32 i = box->first; i < box->end; i++) {
        const QuantEntry &e = entries[i];
        for (i32 c = 0; c < 3; c++) {
            lo[c] = std::min(lo[c], e.avg[c]);
            hi[c] = std::max(hi[c], e.avg[c]);
        }
        total += e.count;
    }
    // Weighted ranges: the eye tells green apart best, then red, then blue.
    int64_t r3 = 3 * (int64_t)(hi[0] - lo[0]);
    int64_t g4 = 4 * (int64_t)(hi[1] - lo[1]);
    int64_t b2 = 2 * (int64_t)(hi[2] - lo[2]);
    int64_t score;
    if (r3 >= std::max(g4, b2)) {
        box->channel = 0;
        score = r3;
    } else if (g4 >= b2) {
        box->channel = 1;
        score = g4;
    } else {
        box->channel = 2;
        score = b2;
    }
    box->priority = (int64_t)std::sqrt((double)total) * score;
}

// One histogram cell with 64-bit sums: a cell can hold more than 16.8 million pixels of 255.
struct Histogram64 {
    u32 count;
    uint64_t sum[3];  // R, G, B
};

// Histogram bands: each counts its rows into a table of its own (one allocation per band),
// which the caller adds up afterwards; the sums are integers, so the result does not depend on
// the number of bands.
struct HistogramJob {
    const u32 *pixels;
    i32 width;
    std::atomic<i32> used;        // slots taken
    Histogram64 *tables[64];      // one per band (the pool makes at most 16); caller frees
};

static void HistogramBand(i32 start, i32 end, void *ctx) {
    HistogramJob *job = (HistogramJob *)ctx;
    Histogram64 *hist = (Histogram64 *)XCalloc(CellCount, sizeof(Histogram64));
    const u32 *p = job->pixels + (size_t)start * job->width, *stop = job->pixels + (size_t)end * job->width;
    for (; p < stop; p++) {
        u32 r = (*p >> 16) & 255, g = (*p >> 8) & 255, b = *p & 255;
        Histogram64 &c = hist[CellOf((i32)r, (i32)g, (i32)b)];
        c.count++;
        c.sum[0] += r;
        c.sum[1] += g;
        c.sum[2] += b;
    }
    job->tables[job->used.fetch_add(1)] = hist;
}

// Work units (ParallelForWork) of one pixel counted into the histogram, and of one mapped.
static const i64 kHistogramWork = 2, kMapWork = 1;

// Counts and channel sums per 5-bit cell over all pixels, alpha ignored.
static void BuildHistogram(const u32 *pixels, i32 width, i32 height, Histogram64 *hist) {
    HistogramJob job;
    job.pixels = pixels;
    job.width = width;
    job.used = 0;
    ParallelForWork(height, (i64)width * height * kHistogramWork, HistogramBand, &job);
    for (i32 i = 0; i < job.used; i++) {
        const Histogram64 *t = job.tables[i];
        for (i32 c = 0; c < CellCount; c++) {
            hist[c].count += t[c].count;
            for (i32 ch = 0; ch < 3; ch++) hist[c].sum[ch] += t[c].sum[ch];
        }
        XFree(job.tables[i]);
    }
}

// The plain mapping: each pixel takes the palette colour of its own cell; alpha stays.
struct MapJob {
    u32 *pixels;
    i32 width;
    const u8 *lut;
    const u32 *palette;
};

static void MapBand(i32 start, i32 end, void *ctx) {
    const MapJob *job = (const MapJob *)ctx;
    u32 *p = job->pixels + (size_t)start * job->width, *stop = job->pixels + (size_t)end * job->width;
    for (; p < stop; p++) {
        u32 q = job->palette[job->lut[CellOf((i32)(*p >> 16) & 255, (i32)(*p >> 8) & 255, (i32)*p & 255)]];
        *p = (*p & 0xFF000000u) | (q & 0x00FFFFFFu);
    }
}

struct LookupJob {
    u8 *lut;
    i32 count;
    i32 pr[256], pg[256], pb[256];
};

// Index of the palette entry nearest to each cell's centre by 3 dR^2 + 4 dG^2 + 2 dB^2; the
// lower index wins a tie. Band items are runs of 256 cells.
static void LookupBand(i32 start, i32 end, void *ctx) {
    const LookupJob *j = (const LookupJob *)ctx;
    for (i32 cell = start * 256; cell < end * 256; cell++) {
        i32 r = ((cell >> 10) & 31) * 8 + 4, g = ((cell >> 5) & 31) * 8 + 4, b = (cell & 31) * 8 + 4;
        i32 best = 0, bestDist = 0x7FFFFFFF;
        for (i32 i = 0; i < j->count; i++) {
            i32 dr = r - j->pr[i], dg = g - j->pg[i], db = b - j->pb[i];
            i32 d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        j->lut[cell] = (u8)best;
    }
}

static void BuildLookup(u8 *lut, const u32 *palette, i32 count) {
    LookupJob *job = (LookupJob *)XMalloc(sizeof(LookupJob));
    job->lut = lut;
    job->count = count;
    for (i32 i = 0; i < count; i++) {
        job->pr[i] = (palette[i] >> 16) & 255;
        job->pg[i] = (palette[i] >> 8) & 255;
        job->pb[i] = palette[i] & 255;
    }
    ParallelForWork(CellCount / 256, (i64)CellCount * count, LookupBand, job);
    XFree(job);
}


// Floyd-Steinberg dithering, left to right on every row: pixel x takes
// v = channel + accumulated error (per channel, in single precision), the palette colour of
// the cell of truncate(v + 0.5) clamped to 0..255, and passes e = v - palette channel (from
// the unclamped v, so that nothing is lost at the extremes) on: 7/16 to pixel x + 1, 3/16 to
// x - 1, 5/16 to x and 1/16 to x + 1 of the next row, in that pixel order.
//
// Each pixel depends on the one before it through a long chain of latencies (rounding, two
// table look-ups, the error), so several rows run interleaved, each two pixels behind the
// row above, whose errors for the pixels it needs are then final. The additions happen in
// the same order as one row after another would do them, so the result is the same. Errors
// of the row below are summed in registers and stored once: a slot of the next row receives
// 1/16 from the pixel before, 5/16 from its own pixel and 3/16 from the pixel after.
enum : i32 { DitherRows = 4 };

struct DitherState {
    const u8 *lut;
    const u32 *palette;
    const __m128 *paletteF;  // palette channels as floats, lanes blue, green, red, 0
};

struct DitherRow {
    u32 *pixels;        // the row
    const float *cur;   // errors for this row, 4 floats per pixel with one spare pixel in front
    float *next;        // errors for the row below, same layout; written here
    __m128 carry;       // 7/16 of the previous pixel's error
    __m128 slotA;       // partial sum for the next-row slot below pixel x - 1
    __m128 slotB;       // partial sum for the slot below pixel x
};

static inline void DitherPixel(const DitherState &st, DitherRow &r, i32 x) {
    const __m128i zero = _mm_setzero_si128();
    u32 p = r.pixels[x];
    __m128 channels = _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((i32)(p & 0x00FFFFFFu)), zero), zero));
    __m128 v = _mm_add_ps(channels, _mm_add_ps(_mm_loadu_ps(r.cur + (size_t)(x + 1) * 4), r.carry));
    // truncate(v + 0.5) clamped to 0..255 (max first, so a NaN would become 0).
    __m128i level = _mm_cvttps_epi32(
        _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    level = _mm_packs_epi32(level, level);
    u32 bgr = (u32)_mm_cvtsi128_si32(_mm_packus_epi16(level, level));
    i32 cell = (i32)(((bgr >> 9) & 0x7C00u) | ((bgr >> 6) & 0x3E0u) | ((bgr >> 3) & 0x1Fu));
    u32 index = st.lut[cell];
    r.pixels[x] = (p & 0xFF000000u) | (st.palette[index] & 0x00FFFFFFu);
    __m128 e = _mm_sub_ps(v, st.paletteF[index]);
    r.carry = _mm_mul_ps(e, _mm_set1_ps(7.0f / 16));
    _mm_storeu_ps(r.next + (size_t)x * 4, _mm_add_ps(r.slotA, _mm_mul_ps(e, _mm_set1_ps(3.0f / 16))));
    r.slotA = _mm_add_ps(r.slotB, _mm_mul_ps(e, _mm_set1_ps(5.0f / 16)));
    r.slotB = _mm_mul_ps(e, _mm_set1_ps(1.0f / 16));
}

// The row's last pixel: the slot below it has all its shares now, and the row below needs it
// at its own last pixel.
static inline void DitherLastPixel(const DitherState &st, DitherRow &r, i32 x) {
    DitherPixel(st, r, x);
    _mm_storeu_ps(r.next + (size_t)(x + 1) * 4, r.slotA);
}

static void DitherToPalette(u32 *pixels, i32 width, i32 height, const u8 *lut, const u32 *palette) {
    __m128 paletteF[256];
    for (i32 i = 0; i < 256; i++) {
        u32 c = palette[i];
        paletteF[i] = _mm_setr_ps((float)(c & 255), (float)((c >> 8) & 255), (float)((c >> 16) & 255), 0.0f);
    }
    const DitherState st = {lut, palette, paletteF};
    // A ring of error rows: row y reads ring[y % n] and writes ring[(y + 1) % n]. The first
    // row reads zeros; every later slot it reads has been written by the row above.
    const i32 ringRows = DitherRows + 1;
    size_t rowFloats = ((size_t)width + 2) * 4;
    float *ring = (float *)XCalloc(rowFloats * ringRows, sizeof(float));
    for (i32 y0 = 0; y0 < height; y0 += DitherRows) {
        i32 rows = height - y0 < DitherRows ? height - y0 : DitherRows;
        DitherRow r[DitherRows];
        for (i32 k = 0; k < rows; k++) {
            i32 y = y0 + k;
            r[k].pixels = pixels + (size_t)y * width;
            r[k].cur = ring + (size_t)(y % ringRows) * rowFloats;
            r[k].next = ring + (size_t)((y + 1) % ringRows) * rowFloats;
            r[k].carry = r[k].slotA = r[k].slotB = _mm_setzero_ps();
        }
        i32 steps = width + 2 * (rows - 1);
        if (rows == DitherRows) {
            for (i32 t = 0; t < steps; t++) {
                for (i32 k = 0; k < DitherRows; k++) {
                    i32 x = t - 2 * k;
                    if (x >= 0 && x < width - 1) DitherPixel(st, r[k], x);
                    else if (x == width - 1) DitherLastPixel(st, r[k], x);
                }
            }
        } else {
            for (i32 t = 0; t < steps; t++) {
                for (i32 k = 0; k < rows; k++) {
                    i32 x = t - 2 * k;
                    if (x >= 0 && x < width - 1) DitherPixel(st, r[k], x);
                    else if (x == width - 1) DitherLastPixel(st, r[k], x);
                }
            }
        }
    }
    XFree(ring);
}

// Reduces the pixels in place to at most colorCount (clamped to 2..256) colours chosen by
// median cut and fills palette with them (0xFFRRGGBB, unused entries 0). Transparent pixels
// count with their colour and are mapped too; alpha stays. Returns the number of palette
// entries, which is smaller than asked when the image has fewer distinct 5-bit colours.
i32 ImgQuantizeMedianCut(u32 *pixels, i32 width, i32 height, i32 colorCount, u8 dither, u32 palette[256]) {
    memset(palette, 0, 256 * sizeof(u32));
    if (width <= 0 || height <= 0) return 0;
    i32 n = std::clamp(colorCount, 2, 256);

    Histogram64 *hist = (Histogram64 *)XCalloc(CellCount, sizeof(Histogram64));
    BuildHistogram(pixels, width, height, hist);

    QuantEntry *entries = (QuantEntry *)XMalloc(CellCount * sizeof(QuantEntry));
    i32 entryCount = 0;
    for (i32 i = 0; i < CellCount; i++) {
        const Histogram64 &c = hist[i];
        if (!c.count) continue;
        QuantEntry &e = entries[entryCount++];
        e.cell = i;
        e.count = c.count;
        for (i32 ch = 0; ch < 3; ch++) e.avg[ch] = (u32)(c.sum[ch] / c.count);
    }
    XFree(hist);

    QuantBox boxes[256];
    i32 boxCount = 1;
    boxes[0] = {0, entryCount, 0, -1};
    MeasureBox(&boxes[0], entries);
    while (boxCount < n) {
        i32 chosen = -1;
        for (i32 i = 0; i < boxCount; i++) {
            if (boxes[i].priority < 0) continue;
            if (chosen < 0 || boxes[i].priority > boxes[chosen].priority) chosen = i;
        }
        if (chosen < 0) break;
        QuantBox &box = boxes[chosen];
        i32 ch = box.channel;
        // Equal values are ordered by cell so the split never depends on the sort algorithm.
        std::sort(entries + box.first, entries + box.end, [ch](const QuantEntry &a, const QuantEntry &b) {
            if (a.avg[ch] != b.avg[ch]) return a.avg[ch] < b.avg[ch];
            return a.cell < b.cell;
        });
        uint64_t boxTotal = 0;
        for (i32 i = box.first; i < box.end; i++) boxTotal += entries[i].count;
        // Median by pixels: stop after the first entry at which the running sum reaches half
        // the total, leaving at least one entry for the new box.
        i32 m = box.first + 1;
        uint64_t sum = entries[box.first].count;
        while (m < box.end - 1 && 2 * sum < boxTotal) sum += entries[m++].count;
        boxes[boxCount] = {m, box.end, 0, -1};
        box.end = m;
        MeasureBox(&box, entries);
        MeasureBox(&boxes[boxCount], entries);
        boxCount++;
    }

    for (i32 b = 0; b < boxCount; b++) {
        uint64_t count = 0, sum[3] = {0, 0, 0};
        for (i32 i = boxes[b].first; i < boxes[b].end; i++) {
            const QuantEntry &e = entries[i];
            count += e.count;
            for (i32 ch = 0; ch < 3; ch++) sum[ch] += (uint64_t)e.avg[ch] * e.count;
        }
        palette[b] = 0xFF000000u | (u32)(sum[0] / count) << 16 | (u32)(sum[1] / count) << 8 | (u32)(sum[2] / count);
    }
    XFree(entries);

    u8 *lut = (u8 *)XMalloc(CellCount);
    BuildLookup(lut, palette, boxCount);
    if (dither) {
        DitherToPalette(pixels, width, height, lut, palette);
    } else {
        MapJob job = {pixels, width, lut, palette};
        ParallelForWork(height, (i64)width * height * kMapWork, MapBand, &job);
    }
    XFree(lut);
    return boxCount;
}

// The level nearest to v among `levels` + 1 evenly spaced levels 0..255:
// (truncate(levels x v / 255 + 0.5) x 255) / levels, integer division, so 5 bits give
// 0, 8, 16, .., 246, 255. v is already clamped to 0..255.
static inline i32 QuantLevel(float v, i32 levels) {
    i32 k = (i32)((float)levels * v / 255.0f + 0.5f);
    return k * 255 / levels;
}

// Every channel through its table of levels, rows split over the worker pool.
struct LevelsJob {
    u32 *pixels;
    i32 width;
    u32 table[3][256];  // red, green, blue levels, already shifted into place
};

static void LevelsBand(i32 start, i32 end, void *ctx) {
    const LevelsJob *j = (const LevelsJob *)ctx;
    u32 *p = j->pixels + (size_t)start * j->width, *stop = j->pixels + (size_t)end * j->width;
    for (; p < stop; p++)
        *p = (*p & 0xFF000000u) | j->table[0][(*p >> 16) & 255] | j->table[1][(*p >> 8) & 255] | j->table[2][*p & 255];
}

// Reduces every channel to 2^bits levels in place (1..8 bits each); alpha stays. With
// dither the error of the clamped value is diffused Floyd-Steinberg style.
void ImgReduceBitDepth(u32 *pixels, i32 width, i32 height, i32 redBits, i32 greenBits, i32 blueBits, u8 dither) {
    if (width <= 0 || height <= 0) return;
    i32 levels[3] = {(1 << std::clamp(redBits, 1, 8)) - 1, (1 << std::clamp(greenBits, 1, 8)) - 1,
                     (1 << std::clamp(blueBits, 1, 8)) - 1};
    if (!dither) {
        LevelsJob job;
        job.pixels = pixels;
        job.width = width;
        for (i32 v = 0; v < 256; v++) {
            job.table[0][v] = (u32)QuantLevel((float)v, levels[0]) << 16;
            job.table[1][v] = (u32)QuantLevel((float)v, levels[1]) << 8;
            job.table[2][v] = (u32)QuantLevel((float)v, levels[2]);
        }
        ParallelForWork(height, (i64)width * height * kMapWork, LevelsBand, &job);
        return;
    }
    size_t rowFloats = ((size_t)width + 2) * 3;
    float *rows = (float *)XCalloc(rowFloats * 2, sizeof(float));
    float *cur = rows, *next = rows + rowFloats;
    for (i32 y = 0; y < height; y++) {
        memset(next, 0, rowFloats * sizeof(float));
        u32 *row = pixels + (size_t)y * width;
        for (i32 x = 0; x < width; x++) {
            u32 p = row[x];
            u32 out = p & 0xFF000000u;
            for (i32 c = 0; c < 3; c++) {
                i32 shift = 16 - 8 * c;
                float v = (float)((p >> shift) & 255) + cur[(size_t)(x + 1) * 3 + c];
                v = std::clamp(v, 0.0f, 255.0f);
                i32 q = QuantLevel(v, levels[c]);
                out |= (u32)q << shift;
                float e = v - (float)q;
                cur[(size_t)(x + 2) * 3 + c] += e * (7.0f / 16);
                next[(size_t)x * 3 + c] += e * (3.0f / 16);
                next[(size_t)(x + 1) * 3 + c] += e * (5.0f / 16);
                next[(size_t)(x + 2) * 3 + c] += e * (1.0f / 16);
            }
            row[x] = out;
        }
        std::swap(cur, next);
    }
    XFree(rows);
}

// Mode 1 is 5-5-5, mode 2 is 5-6-5; otherwise a palette of colorCount colours when that is at
// most 256, and nothing at all for true colour.
void FilterColorDepth(u32 *pixels, i32 width, i32 height, const void *params) {
    const ColorDepthParams *p = (const ColorDepthParams *)params;
    if (p->mode == ColorDepth555) {
        ImgReduceBitDepth(pixels, width, height, 5, 5, 5, p->dither);
    } else if (p->mode == ColorDepth565) {
        ImgReduceBitDepth(pixels, width, height, 5, 6, 5, p->dither);
    } else if (p->colorCount <= 256) {
        u32 palette[256];
        ImgQuantizeMedianCut(pixels, width, height, p->colorCount, p->dither, palette);
    }
}
