// The pure part of the view renderer: sampling the composite into the cached view (nearest,
// bilinear, box average), the checkerboard, the selection outline, the dirty rectangle and
// scrolling by moving cached samples.
#include "canvas/view_render.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/composite.h"

// Smooth preview interpolates below zoom 4: bilinear while a screen pixel is no larger than an
// image pixel's footprint is small (scale >= 1), a box average when reducing.
i32 ViewChooseSampling(u8 smooth, double zoom, double scale) {
    if (!smooth || !(zoom < 4.0)) return VIEW_SAMPLE_NEAREST;
    return scale >= 1.0 ? VIEW_SAMPLE_BILINEAR : VIEW_SAMPLE_BOX;
}

void ViewRenderJobInit(CanvasRenderJob *job, Document *doc, const ViewGeometry &g, u8 smooth, u32 dpi,
                       u32 workspaceColor) {
    *job = CanvasRenderJob{};
    job->document = doc;
    job->scale = g.scale;
    job->originX = g.originX;
    job->originY = g.originY;
    job->clientWidth = g.clientWidth;
    job->clientHeight = g.clientHeight;
    job->workspaceColor = workspaceColor | 0xFF000000u;
    job->checkerCell = ViewScaleForDpi(8, dpi);
    if (job->checkerCell < 1) job->checkerCell = 1;
    job->sampling = doc ? ViewChooseSampling(smooth, doc->zoom, g.scale) : VIEW_SAMPLE_NEAREST;
}

// Everything one screen column (or row) p needs, from the per-pixel formulas: centre
// u = (p + 0.5 - origin) / scale; bilinear x = u - 0.5 with weights in 1/256 steps; the box
// footprint [(p - origin) / scale, (p + 1 - origin) / scale).
static void AxisSample(ViewAxisSample *s, i32 p, i32 origin, double scale, i32 size) {
    double u = (p + 0.5 - origin) / scale;
    s->center = u >= 0 && u < size ? (i32)u : -1;
    double x = u - 0.5;
    double fl = std::floor(x);
    i32 x0 = ViewToInt(fl);
    s->frac = (i32)((x - fl) * 256);
    s->lo = ClampI(x0, 0, size - 1);
    s->hi = ClampI((i64)x0 + 1, 0, size - 1);
    double start = (p - origin) / scale, end = (p + 1.0 - origin) / scale;
    i32 a = ClampI(ViewToInt(std::floor(start)), 0, size - 1);
    i32 b = ViewToInt(std::ceil(end));
    if (b > size) b = size;
    if (b < a + 1) b = a + 1;
    i32 step = (b - a) / 3;
    s->boxStart = a;
    s->boxEnd = b;
    s->boxStep = step > 1 ? step : 1;
    s->beforeImage = (p - 0.5 - origin) / scale < 0;
}

static bool CenterInside(i32 p, i32 origin, double scale, i32 size, i32 *index) {
    double u = (p + 0.5 - origin) / scale;
    if (!(u >= 0 && u < size)) return false;
    *index = (i32)u;
    return true;
}

static void FillColumns(ViewCache *cache, CanvasRenderJob *job) {
    for (i32 c = 0; c <= cache->width; c++)
        AxisSample(&cache->columns[c], c, job->originX, job->scale, job->document->width);
}

// The backdrop of a result with alpha below 255: squares of 0xCC and 0x99 grey anchored to the
// window. Channels are mixed as (c x a + g x (255 - a)) / 255, truncated.
static void ComposeRow(u32 *out, const u32 *samples, i32 x0, i32 x1, i32 row, i32 cell) {
    i32 rowParity = (row / cell) & 1;
    i32 cellIndex = x0 / cell, inCell = x0 % cell;
    for (i32 c = x0; c < x1; c++) {
        u32 s = samples[c];
        u32 a = s >> 24;
        if (a == 255) {
            out[c] = s;
        } else {
            u32 g = ((cellIndex + rowParity) & 1) ? 153 : 204;
            if (a == 0) {
                out[c] = 0xFF000000u | g * 0x010101u;
            } else {
                u32 ga = g * (255 - a);
                u32 r = (((s >> 16) & 255) * a + ga) / 255;
                u32 gr = (((s >> 8) & 255) * a + ga) / 255;
                u32 b = ((s & 255) * a + ga) / 255;
                out[c] = 0xFF000000u | r << 16 | gr << 8 | b;
            }
        }
        if (++inCell == cell) {
            inCell = 0;
            cellIndex++;
        }
    }
}

static void NearestRow(u32 *dst, const u32 *src, const ViewAxisSample *cols, i32 x0, i32 x1, u32 ws) {
    for (i32 c = x0; c < x1; c++) {
        i32 i = cols[c].center;
        dst[c] = i < 0 ? ws : src[i];
    }
}

// Four neighbours weighted in 1/256 steps (the weights sum to 65,536). Opaque neighbours
// need no division; otherwise the colour is weighted by alpha, with 64-bit sums: weight x
// alpha x channel summed over four neighbours passes 2^31.
static void BilinearRow(u32 *dst, const u32 *top, const u32 *bottom, i32 fy, const ViewAxisSample *cols, i32 x0,
                        i32 x1, u32 ws) {
    u32 wy0 = 256 - (u32)fy, wy1 = (u32)fy;
    for (i32 c = x0; c < x1; c++) {
        const ViewAxisSample &col = cols[c];
        if (col.center < 0) {
            dst[c] = ws;
            continue;
        }
        if ((col.frac | fy) == 0) {
            // All the weight on one neighbour: its colour and alpha exactly (bare when alpha 0).
            u32 q = top[col.lo];
            dst[c] = q >> 24 ? q : 0;
            continue;
        }
        u32 p[4] = {top[col.lo], top[col.hi], bottom[col.lo], bottom[col.hi]};
        u32 wx0 = 256 - (u32)col.frac, wx1 = (u32)col.frac;
        u32 w[4] = {wx0 * wy0, wx1 * wy0, wx0 * wy1, wx1 * wy1};
        if ((p[0] & p[1] & p[2] & p[3]) >= 0xFF000000u) {
            u32 r = 0, g = 0, b = 0;
            for (i32 k = 0; k < 4; k++) {
                r += w[k] * ((p[k] >> 16) & 255);
                g += w[k] * ((p[k] >> 8) & 255);
                b += w[k] * (p[k] & 255);
            }
            dst[c] = 0xFF000000u | (r >> 16) << 16 | (g >> 16) << 8 | b >> 16;
            continue;
        }
        u64 s = 0, r = 0, g = 0, b = 0;
        for (i32 k = 0; k < 4; k++) {
            u64 wa = (u64)w[k] * (p[k] >> 24);
            s += wa;
            r += wa * ((p[k] >> 16) & 255);
            g += wa * ((p[k] >> 8) & 255);
            b += wa * (p[k] & 255);
        }
        if (s < 1) {
            dst[c] = 0;
            continue;
        }
        u64 rr = r / s, gg = g / s, bb = b / s;
        if (rr > 255) rr = 255;
        if (gg > 255) gg = 255;
        if (bb > 255) bb = 255;
        dst[c] = (u32)(s >> 16) << 24 | (u32)rr << 16 | (u32)gg << 8 | (u32)bb;
    }
}

// The alpha-weighted box average of one screen pixel, n samples: red and blue share one
// 64-bit accumulator (red in the high half), green and alpha another.
static u32 BoxWeighted(const u32 *comp, size_t stride, const ViewAxisSample &row, const ViewAxisSample &col, u32 n) {
    u64 rb = 0, ga = 0;
    const u32 *src = comp + (size_t)row.boxStart * stride;
    for (i32 y = row.boxStart; y < row.boxEnd; y += row.boxStep, src += (size_t)row.boxStep * stride)
        for (i32 x = col.boxStart; x < col.boxEnd; x += col.boxStep) {
            u32 p = src[x];
            u64 a = p >> 24;
            rb += (((u64)(p & 0xFF0000) << 16) | (p & 255)) * a;
            ga += ((u64)(p & 0xFF00) << 24 | 1) * a;
        }
    u32 alphaSum = (u32)ga;
    if (alphaSum == 0) return 0;
    u32 r = (u32)((rb >> 32) / alphaSum), g = (u32)((ga >> 32) / alphaSum);
    u32 b = (u32)((rb & 0xFFFFFFFFu) / alphaSum);
    return (alphaSum / n) << 24 | r << 16 | g << 8 | b;
}

// With every alpha 255 the weighted average is the plain one. Plain sums are kept in 16-bit
// lanes (red and blue, alpha and green; at most 25 x 255) and divided by the count as
// (s x kReciprocal[n]) >> 32, kReciprocal[n] = ceil(2^32 / n): exact, the error staying below
// s / 2^32, far under 1 / n.
static u64 Reciprocal(u32 n) { return ((1ull << 32) + n - 1) / n; }
static const u64 kReciprocal[26] = {
    0,              Reciprocal(1),  Reciprocal(2),  Reciprocal(3),  Reciprocal(4),  Reciprocal(5),  Reciprocal(6),
    Reciprocal(7),  Reciprocal(8),  Reciprocal(9),  Reciprocal(10), Reciprocal(11), Reciprocal(12), Reciprocal(13),
    Reciprocal(14), Reciprocal(15), Reciprocal(16), Reciprocal(17), Reciprocal(18), Reciprocal(19), Reciprocal(20),
    Reciprocal(21), Reciprocal(22), Reciprocal(23), Reciprocal(24), Reciprocal(25),
};

static inline bool BoxOpaque(u32 rbLanes, u32 agLanes, u32 n, u32 *out) {
    if ((agLanes >> 16) != 255 * n) return false;
    u64 inv = kReciprocal[n];
    u32 r = (u32)(((rbLanes >> 16) * inv) >> 32), b = (u32)(((rbLanes & 0xFFFF) * inv) >> 32);
    u32 g = (u32)(((agLanes & 0xFFFF) * inv) >> 32);
    *out = 0xFF000000u | r << 16 | g << 8 | b;
    return true;
}

// At most about four samples per axis, however large the footprint (five while it spans at
// most five pixels).
static void BoxRow(u32 *dst, const u32 *comp, i32 stride, const ViewAxisSample &row, const ViewAxisSample *cols,
                   i32 x0, i32 x1, u32 ws) {
    const u32 *firstRow = comp + (size_t)row.boxStart * stride;
    size_t rowStep = (size_t)row.boxStep * stride;
    for (i32 c = x0; c < x1; c++) {
        const ViewAxisSample &col = cols[c];
        if (col.center < 0) {
            dst[c] = ws;
            continue;
        }
        u32 rbLanes = 0, agLanes = 0, n = 0;
        const u32 *src = firstRow;
        for (i32 y = row.boxStart; y < row.boxEnd; y += row.boxStep, src += rowStep)
            for (i32 x = col.boxStart; x < col.boxEnd; x += col.boxStep) {
                u32 p = src[x];
                rbLanes += p & 0x00FF00FFu;
                agLanes += (p >> 8) & 0x00FF00FFu;
                n++;
            }
        if (!BoxOpaque(rbLanes, agLanes, n, &dst[c])) dst[c] = BoxWeighted(comp, stride, row, col, n);
    }
}

// The same average for a mild reduction, where a footprint spans a few pixels and the
// samples of neighbouring screen pixels cover nearly every image column: the sample rows are
// first summed per image column in one pass over contiguous memory, then each screen pixel
// adds up the sums of its sample columns. scratch holds two arrays of the image width.
static const double kColumnSumsScale = 1.0 / 6;

// One sample row into the column sums (set by the first), four columns per SSE2 step.
static void AddColumnLanes(u32 *rb, u32 *ag, const u32 *src, i32 count, bool first) {
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    i32 i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i p = _mm_loadu_si128((const __m128i *)(src + i));
        __m128i rbv = _mm_and_si128(p, mask), agv = _mm_and_si128(_mm_srli_epi32(p, 8), mask);
        if (!first) {
            rbv = _mm_add_epi32(rbv, _mm_loadu_si128((const __m128i *)(rb + i)));
            agv = _mm_add_epi32(agv, _mm_loadu_si128((const __m128i *)(ag + i)));
        }
        _mm_storeu_si128((__m128i *)(rb + i), rbv);
        _mm_storeu_si128((__m128i *)(ag + i), agv);
    }
    for (; i < count; i++) {
        u32 r = src[i] & 0x00FF00FFu, g = (src[i] >> 8) & 0x00FF00FFu;
        rb[i] = first ? r : rb[i] + r;
        ag[i] = first ? g : ag[i] + g;
    }
}

static void BoxRowColumnSums(u32 *dst, const u32 *comp, i32 stride, const ViewAxisSample &row,
                             const ViewAxisSample *cols, i32 x0, i32 x1, u32 ws, u32 *scratch) {
    i32 first = x0, last = x1;
    while (first < last && cols[first].center < 0) dst[first++] = ws;
    while (last > first && cols[last - 1].center < 0) dst[--last] = ws;
    if (first >= last) return;
    i32 lo = cols[first].boxStart, hi = cols[last - 1].boxEnd;
    u32 *rbSum = scratch, *agSum = scratch + stride;
    u32 rows = 0;
    for (i32 y = row.boxStart; y < row.boxEnd; y += row.boxStep, rows++)
        AddColumnLanes(rbSum + lo, agSum + lo, comp + (size_t)y * stride + lo, hi - lo, rows == 0);
    for (i32 c = first; c < last; c++) {
        const ViewAxisSample &col = cols[c];
        u32 rb = 0, ag = 0, columns = 0;
        for (i32 x = col.boxStart; x < col.boxEnd; x += col.boxStep, columns++) {
            rb += rbSum[x];
            ag += agSum[x];
        }
        u32 n = rows * columns;
        if (!BoxOpaque(rb, ag, n, &dst[c])) dst[c] = BoxWeighted(comp, stride, row, col, n);
    }
}

static void FillSpan(u32 *dst, i32 x0, i32 x1, u32 v) {
    for (i32 c = x0; c < x1; c++) dst[c] = v;
}

// The box sampler's per-band scratch (column sums), when it uses one; given back with
// ScratchGive.
static u32 *BandScratch(const CanvasRenderJob *job) {
    if (job->sampling != VIEW_SAMPLE_BOX || !(job->scale >= kColumnSumsScale) || !job->document->composite)
        return nullptr;
    return (u32 *)ScratchTake((size_t)job->document->width * 2 * sizeof(u32));
}

// Samples columns [x0, x1) of view row r, then lays them over the checkerboard into the view.
static void RenderRowSpan(const CanvasRenderJob *job, i32 r, i32 x0, i32 x1, u32 *scratch) {
    if (x1 <= x0) return;
    ViewCache *cache = job->cache;
    const Document *doc = job->document;
    const u32 *comp = doc->composite;
    const ViewAxisSample *cols = cache->columns;
    u32 *smp = cache->samples + (size_t)r * cache->width;
    u32 *out = cache->pixels + (size_t)r * cache->width;
    ViewAxisSample row;
    AxisSample(&row, r, job->originY, job->scale, doc->height);
    if (row.center < 0 || !comp) {
        FillSpan(smp, x0, x1, job->workspaceColor);
        FillSpan(out, x0, x1, job->workspaceColor);
        return;
    }
    switch (job->sampling) {
    case VIEW_SAMPLE_BILINEAR:
        BilinearRow(smp, comp + (size_t)row.lo * doc->width, comp + (size_t)row.hi * doc->width, row.frac, cols, x0,
                    x1, job->workspaceColor);
        break;
    case VIEW_SAMPLE_BOX:
        if (scratch)
            BoxRowColumnSums(smp, comp, doc->width, row, cols, x0, x1, job->workspaceColor, scratch);
        else
            BoxRow(smp, comp, doc->width, row, cols, x0, x1, job->workspaceColor);
        break;
    default:
        NearestRow(smp, comp + (size_t)row.center * doc->width, cols, x0, x1, job->workspaceColor);
        break;
    }
    ComposeRow(out, smp, x0, x1, r, job->checkerCell);
}

// Renders rows [dirty.y0 + start, dirty.y0 + end) of the job's dirty rectangle.
void CanvasRenderRowsBand(i32 start, i32 end, void *ctx) {
    CanvasRenderJob *job = (CanvasRenderJob *)ctx;
    u32 *scratch = BandScratch(job);
    for (i32 r = job->dirty.y0 + start; r < job->dirty.y0 + end; r++)
        RenderRowSpan(job, r, job->dirty.x0, job->dirty.x1, scratch);
    ScratchGive(scratch);
}

// After the samples moved: rows of the kept area get the checkerboard under their moved
// samples, the uncovered strips are rendered. job->dirty holds the kept area.
static void ScrollRowsBand(i32 start, i32 end, void *ctx) {
    CanvasRenderJob *job = (CanvasRenderJob *)ctx;
    ViewCache *cache = job->cache;
    const Rect &kept = job->dirty;
    u32 *scratch = BandScratch(job);
    for (i32 r = start; r < end; r++) {
        if (r < kept.y0 || r >= kept.y1) {
            RenderRowSpan(job, r, 0, cache->width, scratch);
            continue;
        }
        size_t at = (size_t)r * cache->width;
        ComposeRow(cache->pixels + at, cache->samples + at, kept.x0, kept.x1, r, job->checkerCell);
        RenderRowSpan(job, r, 0, kept.x0, scratch);
        RenderRowSpan(job, r, kept.x1, cache->width, scratch);
    }
    ScratchGive(scratch);
}

// A view pixel inside the image is selected when the mask byte under its centre is 128 or
// more. It is marked where that state differs from the pixel to its right or below (outside
// the image counts as unselected), and along the image's left and top edges when selected.
// Marks are four-pixel dashes running diagonally, fixed to the window.
void ViewDrawSelectionOutline(CanvasRenderJob *job, Rect r) {
    const Document *doc = job->document;
    const u8 *mask = doc->selMask;
    ViewCache *cache = job->cache;
    if (!mask || RectIsEmpty(r)) return;
    const ViewAxisSample *cols = cache->columns;
    i32 w = doc->width;
    for (i32 y = r.y0; y < r.y1; y++) {
        ViewAxisSample row;
        AxisSample(&row, y, job->originY, job->scale, doc->height);
        if (row.center < 0) continue;
        const u8 *m = mask + (size_t)row.center * w;
        i32 belowIndex = 0;
        const u8 *below = CenterInside(y + 1, job->originY, job->scale, doc->height, &belowIndex)
                              ? mask + (size_t)belowIndex * w
                              : nullptr;
        u32 *out = cache->pixels + (size_t)y * cache->width;
        for (i32 x = r.x0; x < r.x1; x++) {
            const ViewAxisSample &col = cols[x];
            if (col.center < 0) continue;
            bool in = m[col.center] >= 128;
            i32 right = cols[x + 1].center;
            bool rightIn = right >= 0 && m[right] >= 128;
            bool belowIn = below && below[col.center] >= 128;
            if (in != rightIn || in != belowIn || (in && (col.beforeImage || row.beforeImage)))
                out[x] = ((x + y) & 4) == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
}

// Work units (ParallelForWork) of one view pixel: sampled and laid over the checkerboard, about
// what a pixel through sixteen layers of compositing costs; only laid over the checkerboard
// again (a scroll's moved samples), about one layer's.
static const i64 kSampledPixelWork = 16, kMovedPixelWork = 1;

static void RenderRect(CanvasRenderJob *job, Rect r) {
    if (RectIsEmpty(r)) return;
    job->dirty = r;
    ParallelForWork(r.y1 - r.y0, (i64)(r.y1 - r.y0) * (r.x1 - r.x0) * kSampledPixelWork, CanvasRenderRowsBand, job);
    ViewDrawSelectionOutline(job, r);
}

void ViewCacheResize(ViewCache *cache, u32 *pixels, i32 width, i32 height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width != cache->width || height != cache->height || !cache->samples) {
        XFree(cache->samples);
        XFree(cache->columns);
        cache->samples = (u32 *)XMalloc((size_t)width * height * sizeof(u32));
        cache->columns = (ViewAxisSample *)XMalloc(((size_t)width + 1) * sizeof(ViewAxisSample));
        cache->width = width;
        cache->height = height;
    }
    cache->pixels = pixels;
    ViewCacheMarkAll(cache);
}

void ViewCacheFree(ViewCache *cache) {
    XFree(cache->samples);
    XFree(cache->columns);
    *cache = ViewCache{};
}

void ViewCacheAddDirty(ViewCache *cache, Rect r) {
    r = RectClip(r, cache->width, cache->height);
    if (RectIsEmpty(r)) return;
    cache->dirty = cache->dirtyFlag ? RectUnion(cache->dirty, r) : r;
    cache->dirtyFlag = 1;
}

void ViewCacheMarkAll(ViewCache *cache) {
    cache->dirtyFlag = 0;
    ViewCacheAddDirty(cache, Rect{0, 0, cache->width, cache->height});
}

// Renders the stale area, if any: brings the composite up to date, samples in parallel bands,
// then lays the selection outline on the calling thread. Returns whether anything was drawn.
bool ViewCacheRender(ViewCache *cache, CanvasRenderJob *job) {
    if (!cache->dirtyFlag || !cache->pixels || !job->document) return false;
    cache->dirtyFlag = 0;
    job->cache = cache;
    CompositeUpdate(job->document);
    FillColumns(cache, job);
    RenderRect(job, cache->dirty);
    return true;
}

// Moves the samples by (dx, dy) in place; rows are visited against the direction of the
// move so that no source row is overwritten before it is read.
static void ShiftSamples(ViewCache *cache, i32 dx, i32 dy) {
    i32 w = cache->width, h = cache->height;
    i32 dstX = dx > 0 ? dx : 0, srcX = dx < 0 ? -dx : 0, count = w - (dx < 0 ? -dx : dx);
    auto moveRow = [&](i32 y) {
        u32 *dst = cache->samples + (size_t)y * w;
        const u32 *src = cache->samples + (size_t)(y - dy) * w;
        memmove(dst + dstX, src + srcX, (size_t)count * sizeof(u32));
    };
    if (dy > 0)
        for (i32 y = h - 1; y >= dy; y--) moveRow(y);
    else
        for (i32 y = 0; y < h + dy; y++) moveRow(y);
}

// The image content moves by (dx, dy) on the screen; the job holds the new geometry. Small
// moves keep the cached samples, lay the checkerboard and outline again where they moved to,
// and render only the uncovered strips at once; a move of a whole screen or more, or one
// while a stale area is pending, marks everything for the next render.
void ViewCacheScroll(ViewCache *cache, CanvasRenderJob *job, i32 dx, i32 dy) {
    if (dx == 0 && dy == 0) return;
    i32 w = cache->width, h = cache->height;
    if (!cache->pixels || !job->document || (dx < 0 ? -dx : dx) >= w || (dy < 0 ? -dy : dy) >= h ||
        cache->dirtyFlag) {
        ViewCacheMarkAll(cache);
        return;
    }
    job->cache = cache;
    ShiftSamples(cache, dx, dy);
    CompositeUpdate(job->document);
    FillColumns(cache, job);
    job->dirty = Rect{dx > 0 ? dx : 0, dy > 0 ? dy : 0, dx < 0 ? w + dx : w, dy < 0 ? h + dy : h};
    i64 moved = (i64)(job->dirty.x1 - job->dirty.x0) * (job->dirty.y1 - job->dirty.y0);
    i64 uncovered = (i64)w * h - moved;
    ParallelForWork(h, moved * kMovedPixelWork + uncovered * kSampledPixelWork, ScrollRowsBand, job);
    ViewDrawSelectionOutline(job, Rect{0, 0, w, h});
}

// The screen area that can change when the image pixels of r change: padded by one image
// pixel (more when reducing, where one screen pixel averages several), then by one screen
// pixel, or two with a selection, whose outline depends on the neighbouring pixels too.
Rect ViewImageRectOnScreen(const ViewGeometry &g, Rect r, u8 hasSelection) {
    double pad = 1;
    if (g.scale < 1) pad = (double)ViewToInt(std::ceil(1 / g.scale)) + 1;
    i32 grow = hasSelection ? 2 : 1;
    Rect s;
    s.x0 = ViewToInt(std::floor((r.x0 - pad) * g.scale + g.originX));
    s.y0 = ViewToInt(std::floor((r.y0 - pad) * g.scale + g.originY));
    s.x1 = ViewToInt(std::ceil((r.x1 + pad) * g.scale + g.originX));
    s.y1 = ViewToInt(std::ceil((r.y1 + pad) * g.scale + g.originY));
    // Saturated ends stay saturated rather than wrapping when grown.
    s.x0 = s.x0 > -2147483647 + grow ? s.x0 - grow : s.x0;
    s.y0 = s.y0 > -2147483647 + grow ? s.y0 - grow : s.y0;
    s.x1 = s.x1 < 2147483647 - grow ? s.x1 + grow : s.x1;
    s.y1 = s.y1 < 2147483647 - grow ? s.y1 + grow : s.y1;
    return s;
}
