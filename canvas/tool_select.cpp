// Selection tools. Each turns the pointer's path into a coverage mask over its work rectangle
// (the shape's bounds plus the feather margin, clipped to the canvas), feathers it, and combines
// it with the document's selection under one undo record.
#include "canvas/tool_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "canvas/tools.h"
#include "engine/blur.h"
#include "engine/composite.h"
#include "engine/links.h"
#include "engine/selection.h"
#include "engine/undo.h"

// The lasso's and the polygon's points, and the overlay copy in whole pixels (one entry more,
// for the polygon's rubber-band end).
struct PointList {
    double *xs, *ys;
    i32 count, capacity;
    ToolPoint *overlay;
};
static PointList gPoints;

static u8 gPolygonActive;
static i32 gPolygonMods;

struct OutlineMove {
    u8 active;
    u8 moved;          // the undo record has been pushed
    u8 wasModified;    // the document's modified flag before the record
    u8 *savedMask;     // canvas-sized copy taken at the mouse-down, owned
    Rect savedBounds;
};
static OutlineMove gOutline;

static const Rect NoRect = {0, 0, 0, 0};

static Rect ClipToCanvas(Rect r, const Document *doc) {
    Rect c = RectClip(r, doc->width, doc->height);
    return RectIsEmpty(c) ? NoRect : c;
}

static void NotifyOutline(Document *doc) { EngineNotifyChange(doc, ChangeSelectionOutline, NoRect); }
static void NotifySelection(Document *doc) { EngineNotifyChange(doc, ChangeSelection, NoRect); }

// The margin a feather of f pixels adds on each side, in single precision as the blur reaches.
static i32 FeatherMargin(i32 f) { return f > 0 ? (i32)((float)f * 2.6f) + 2 : 0; }

static void Deselect(Document *doc) {
    if (!SelExists(doc)) return;
    UndoPushSelection(doc, L"Deselect");
    SelDeselect(doc);
}

i32 ToolSelModeFromKeys(i32 mods) {
    bool ctrl = (mods & ToolModCtrl) != 0, alt = (mods & ToolModAlt) != 0;
    if (ctrl && alt) return SelModeIntersect;
    if (ctrl) return SelModeAdd;
    if (alt) return SelModeSubtract;
    return gTool.current.selmode;
}

void ToolMarqueeRect(Rect *out, double x0, double y0, double x1, double y1, bool square) {
    if (square) {
        double side = std::max(fabs(x1 - x0), fabs(y1 - y0));
        x1 = x0 + (x1 < x0 ? -side : side);
        y1 = y0 + (y1 < y0 ? -side : side);
    }
    *out = Rect{ToolFloorPixel(std::min(x0, x1) + 0.5), ToolFloorPixel(std::min(y0, y1) + 0.5),
                ToolFloorPixel(std::max(x0, x1) + 0.5), ToolFloorPixel(std::max(y0, y1) + 0.5)};
}

// ---- Shape masks ----

static void MaskRectangle(u8 *mask, Rect work, Rect r) {
    i32 ww = work.x1 - work.x0;
    i32 x0 = MaxI(r.x0, work.x0), x1 = MinI(r.x1, work.x1);
    for (i32 y = MaxI(r.y0, work.y0); y < MinI(r.y1, work.y1) && x0 < x1; y++)
        memset(mask + (size_t)(y - work.y0) * ww + (x0 - work.x0), 255, (size_t)(x1 - x0));
}

// Anti-aliased: the coverage follows the signed distance to the edge, estimated from the
// implicit function and its gradient.
static void MaskEllipse(u8 *mask, Rect work, Rect r) {
    i32 ww = work.x1 - work.x0;
    double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0;
    double rx = std::max(0.5, (r.x1 - r.x0) / 2.0), ry = std::max(0.5, (r.y1 - r.y0) / 2.0);
    for (i32 y = work.y0; y < work.y1; y++) {
        u8 *row = mask + (size_t)(y - work.y0) * ww;
        double v = (y + 0.5 - cy) / ry;
        for (i32 x = work.x0; x < work.x1; x++) {
            double u = (x + 0.5 - cx) / rx;
            double d = sqrt(u * u + v * v);
            if (d < 1e-6) {
                row[x - work.x0] = 255;
                continue;
            }
            double gu = u / rx, gv = v / ry;
            double g = sqrt(gu * gu + gv * gv) / d;
            double c = 0.5 - (d - 1.0) / std::max(g, 1e-9);
            row[x - work.x0] = c < 0 ? 0 : c > 1 ? 255 : (u8)(c * 255.0 + 0.5);
        }
    }
}

// Four sub-rows per pixel row; each covered span adds a quarter of the covered part of a
// pixel's width, so edges are anti-aliased both ways.
static void MaskPolygon(u8 *mask, Rect work, const double *xs, const double *ys, i32 n) {
    i32 ww = work.x1 - work.x0;
    float *cover = (float *)XMalloc((size_t)ww * sizeof(float));
    double *cross = (double *)XMalloc((size_t)MaxI(n, 1) * sizeof(double));
    for (i32 y = work.y0; y < work.y1; y++) {
        for (i32 i = 0; i < ww; i++) cover[i] = 0.0f;
        for (i32 sub = 0; sub < 4; sub++) {
            double sy = y + 0.125 + 0.25 * sub;
            i32 nc = 0;
            for (i32 i = 1; i <= n; i++) {
                double xa = xs[i - 1], ya = ys[i - 1];
                double xb = xs[i % n], yb = ys[i % n];
                if ((ya <= sy && sy < yb) || (yb <= sy && sy < ya))
                    cross[nc++] = xa + (sy - ya) / (yb - ya) * (xb - xa);
            }
            std::sort(cross, cross + nc);
            for (i32 k = 0; k + 1 < nc; k += 2) {
                double l = std::max(cross[k] - work.x0, 0.0), r = std::min(cross[k + 1] - work.x0, (double)ww);
                if (!(l < r)) continue;
                i32 i0 = (i32)floor(l), i1 = (i32)floor(r);
                if (i0 == i1) {
                    cover[i0] += (float)(0.25 * (r - l));
                    continue;
                }
                cover[i0] += (float)(0.25 * (i0 + 1 - l));
                for (i32 i = i0 + 1; i < i1; i++) cover[i] += 0.25f;
                if (i1 < ww) cover[i1] += (float)(0.25 * (r - i1));
            }
        }
        u8 *row = mask + (size_t)(y - work.y0) * ww;
        for (i32 i = 0; i < ww; i++) row[i] = (u8)(std::min(cover[i] * 255.0f, 255.0f) + 0.5f);
    }
    XFree(cross);
    XFree(cover);
}

void ToolSelectShape(Document *doc, i32 kind, Rect r, const double *xs, const double *ys, i32 count, i32 mode) {
    i32 f = gTool.current.feather;
    i32 g = FeatherMargin(f);
    Rect work;
    if (kind == 2) {
        if (count <= 0) return;
        double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
        for (i32 i = 1; i < count; i++) {
            minX = std::min(minX, xs[i]);
            maxX = std::max(maxX, xs[i]);
            minY = std::min(minY, ys[i]);
            maxY = std::max(maxY, ys[i]);
        }
        work = Rect{ToolFloorPixel(minX), ToolFloorPixel(minY), -ToolFloorPixel(-maxX), -ToolFloorPixel(-maxY)};
    } else {
        work = r;
    }
    work = RectGrow(work, g, doc->width, doc->height);
    if (RectIsEmpty(work)) return;
    i32 ww = work.x1 - work.x0, wh = work.y1 - work.y0;
    u8 *mask = (u8 *)XCalloc((size_t)ww * (size_t)wh, 1);
    if (kind == 0) MaskRectangle(mask, work, r);
    else if (kind == 1) MaskEllipse(mask, work, r);
    else MaskPolygon(mask, work, xs, ys, count);
    if (f > 0) ImgGaussBlurBytes(mask, ww, wh, 1, (float)f * 1.5f);
    UndoPushSelection(doc, L"Selection");
    SelCombine(doc, mask, work, mode);
    XFree(mask);
}

// ---- Rectangle and Ellipse Select ----

void ToolMarqueeBegin(double x, double y, i32 shape) {
    gToolOverlay.marqueeShown = 1;
    gToolOverlay.marqueeShape = shape;
    i32 px = ToolFloorPixel(x + 0.5), py = ToolFloorPixel(y + 0.5);
    gToolOverlay.marqueeRect = Rect{px, py, px, py};
}

void ToolMarqueeDrag(Document *doc, double startX, double startY, double x, double y, bool square) {
    ToolMarqueeRect(&gToolOverlay.marqueeRect, startX, startY, x, y, square);
    NotifyOutline(doc);
}

void ToolMarqueeHide() { gToolOverlay.marqueeShown = 0; }

// A rectangle smaller than 2 x 2 pixels is a click: in mode new without Ctrl or Alt it
// removes the selection.
void ToolMarqueeEnd(Document *doc, i32 shape, double startX, double startY, double x, double y, bool square,
                    i32 downMods) {
    Rect r;
    ToolMarqueeRect(&r, startX, startY, x, y, square);
    ToolMarqueeHide();
    i32 mode = ToolSelModeFromKeys(downMods);
    if (r.x1 - r.x0 >= 2 || r.y1 - r.y0 >= 2) {
        Rect c = ClipToCanvas(r, doc);
        if (!RectIsEmpty(c)) ToolSelectShape(doc, shape, c, nullptr, nullptr, 0, mode);
    } else if (!(downMods & (ToolModCtrl | ToolModAlt)) && gTool.current.selmode == SelModeReplace) {
        Deselect(doc);
    }
    NotifySelection(doc);
}

// ---- Point lists: Freehand and Polygon Select ----

static void PointsClear() {
    gPoints.count = 0;
    gToolOverlay.lassoCount = 0;
}

static void HideOutline() {
    PointsClear();
    gToolOverlay.lassoShown = 0;
}

void ToolLassoAddPoint(double x, double y) {
    PointList &p = gPoints;
    if (p.count == p.capacity) {
        p.capacity = p.capacity ? p.capacity * 2 : 256;
        p.xs = (double *)XRealloc(p.xs, (size_t)p.capacity * sizeof(double));
        p.ys = (double *)XRealloc(p.ys, (size_t)p.capacity * sizeof(double));
        p.overlay = (ToolPoint *)XRealloc(p.overlay, (size_t)(p.capacity + 1) * sizeof(ToolPoint));
    }
    p.xs[p.count] = x;
    p.ys[p.count] = y;
    p.overlay[p.count] = ToolPoint{ToolFloorPixel(x), ToolFloorPixel(y)};
    p.count++;
    gToolOverlay.lassoPoints = p.overlay;
    gToolOverlay.lassoCount = p.count;
    gToolOverlay.lassoShown = 1;
}

// The overlay shows every point followed by the rubber-band end at (x, y).
void ToolLassoUpdateOverlay(double x, double y) {
    PointList &p = gPoints;
    if (!p.overlay) return;
    for (i32 i = 0; i < p.count; i++) p.overlay[i] = ToolPoint{ToolFloorPixel(p.xs[i]), ToolFloorPixel(p.ys[i])};
    p.overlay[p.count] = ToolPoint{ToolFloorPixel(x), ToolFloorPixel(y)};
    gToolOverlay.lassoPoints = p.overlay;
    gToolOverlay.lassoCount = p.count + 1;
    gToolOverlay.lassoShown = 1;
}

void ToolLassoBegin(double x, double y) {
    PointsClear();
    ToolLassoAddPoint(x, y);
}

void ToolLassoDrag(Document *doc, double x, double y) {
    if (gPoints.count > 0) {
        double dx = x - gPoints.xs[gPoints.count - 1], dy = y - gPoints.ys[gPoints.count - 1];
        if (dx * dx + dy * dy < 1.0) return;
    }
    ToolLassoAddPoint(x, y);
    NotifyOutline(doc);
}

void ToolLassoDrop() { HideOutline(); }

// The up position itself is not added.
void ToolLassoEnd(Document *doc, i32 downMods) {
    gToolOverlay.lassoShown = 0;
    if (gPoints.count < 3) {
        if (!(downMods & (ToolModCtrl | ToolModAlt)) && gTool.current.selmode == SelModeReplace) Deselect(doc);
    } else {
        ToolSelectShape(doc, 2, NoRect, gPoints.xs, gPoints.ys, gPoints.count, ToolSelModeFromKeys(downMods));
    }
    HideOutline();
    NotifySelection(doc);
}

bool ToolPolygonActive() { return gPolygonActive != 0; }

i32 ToolPolygonCount() { return gPolygonActive ? gPoints.count : 0; }

static double DistSqToPoint(i32 i, double x, double y) {
    double dx = x - gPoints.xs[i], dy = y - gPoints.ys[i];
    return dx * dx + dy * dy;
}

void ToolPolygonClick(Document *doc, double x, double y, i32 mods) {
    if (!gPolygonActive) {
        gPolygonActive = 1;
        PointsClear();
        gPolygonMods = mods;
        ToolLassoAddPoint(x, y);
        ToolLassoUpdateOverlay(x, y);
        NotifySelection(doc);
        return;
    }
    if (gPoints.count > 2) {
        // Closes within 7 screen pixels of the first vertex, at any zoom.
        double close = 7.0 / std::max(ToolScreenScale(doc), 0.05);
        if (DistSqToPoint(0, x, y) <= close * close) {
            ToolPolygonClose(doc);
            return;
        }
    }
    if (gPoints.count > 0 && DistSqToPoint(gPoints.count - 1, x, y) < 0.25) {
        ToolLassoUpdateOverlay(x, y);
        NotifyOutline(doc);
        return;
    }
    ToolLassoAddPoint(x, y);
    ToolLassoUpdateOverlay(x, y);
    NotifySelection(doc);
}

void ToolPolygonClose(Document *doc) {
    if (!gPolygonActive) return;
    i32 mode = ToolSelModeFromKeys(gPolygonMods);
    if (gPoints.count > 2) ToolSelectShape(doc, 2, NoRect, gPoints.xs, gPoints.ys, gPoints.count, mode);
    gPolygonActive = 0;
    HideOutline();
    NotifySelection(doc);
}

void ToolPolygonUndoPoint(Document *doc) {
    if (!gPolygonActive) return;
    if (gPoints.count > 1) {
        gPoints.count--;
        ToolLassoUpdateOverlay(gPoints.xs[gPoints.count - 1], gPoints.ys[gPoints.count - 1]);
    } else {
        gPolygonActive = 0;
        HideOutline();
    }
    NotifySelection(doc);
}

void ToolPolygonDrop(Document *doc) {
    if (!gPolygonActive) return;
    gPolygonActive = 0;
    HideOutline();
    NotifySelection(doc);
}

void ToolPolygonDoubleClick(Document *doc, double x, double y) {
    if (!gPolygonActive) return;
    if (gPoints.count >= 1 && DistSqToPoint(gPoints.count - 1, x, y) >= 1.0) ToolLassoAddPoint(x, y);
    ToolPolygonClose(doc);
}

void ToolPolygonHover(Document *doc, double x, double y) {
    if (!gPolygonActive) return;
    ToolLassoUpdateOverlay(x, y);
    NotifyOutline(doc);
}

// ---- Colour-similarity flood ----

i32 ToolColourThreshold(i32 tolerance) {
    i32 t = tolerance < 0 ? 0 : tolerance > 100 ? 100 : tolerance;
    return (i32)(255.0 * t * t / 10000.0 + 0.5);
}

namespace {
// Two fully transparent pixels always match, whatever their colour bytes; otherwise the
// largest channel difference decides.
struct Matcher {
    u32 seed;
    i32 threshold;  // 0..255
    bool seedClear;
    bool operator()(u32 p) const {
        if (seedClear && (p >> 24) == 0) return true;
        i32 da = abs((i32)(p >> 24) - (i32)(seed >> 24));
        i32 dr = abs((i32)((p >> 16) & 255) - (i32)((seed >> 16) & 255));
        i32 dg = abs((i32)((p >> 8) & 255) - (i32)((seed >> 8) & 255));
        i32 db = abs((i32)(p & 255) - (i32)(seed & 255));
        return std::max(std::max(da, dr), std::max(dg, db)) <= threshold;
    }
};

// Spans waiting to have the rows above and below them searched.
struct SpanStack {
    struct Span {
        i32 l, r, y;
    };
    Span *items;
    i32 count, capacity;
    void Push(i32 l, i32 r, i32 y) {
        if (count == capacity) {
            capacity *= 2;
            items = (Span *)XRealloc(items, (size_t)capacity * sizeof(Span));
        }
        items[count++] = Span{l, r, y};
    }
};
}  // namespace

// One row of the match map: 1 where the pixel matches the seed, else 0.
static void MatchRowScalar(const u32 *src, u8 *out, i32 n, const Matcher &match) {
    for (i32 x = 0; x < n; x++) out[x] = match(src[x]) ? 1 : 0;
}

#if defined(__SSE2__)
// Four pixels: all ones where every byte lies within the threshold of the seed's, or where
// both are transparent.
static __m128i MatchFour(__m128i p, __m128i seed, __m128i threshold, __m128i clearMask) {
    const __m128i zero = _mm_setzero_si128();
    __m128i diff = _mm_or_si128(_mm_subs_epu8(p, seed), _mm_subs_epu8(seed, p));
    __m128i within = _mm_cmpeq_epi8(_mm_subs_epu8(diff, threshold), zero);
    __m128i all = _mm_cmpeq_epi32(within, _mm_set1_epi32(-1));
    __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(p, _mm_set1_epi32((int)0xFF000000u)), zero);
    return _mm_or_si128(all, _mm_and_si128(clear, clearMask));
}
#endif

// The same bytes as MatchRowScalar, sixteen pixels at a time where SSE2 is there.
static void MatchRow(const u32 *src, u8 *out, i32 n, const Matcher &match) {
    i32 x = 0;
#if defined(__SSE2__)
    const __m128i seed = _mm_set1_epi32((int)match.seed), threshold = _mm_set1_epi8((char)match.threshold);
    const __m128i clearMask = _mm_set1_epi32(match.seedClear ? -1 : 0), one = _mm_set1_epi8(1);
    for (; x + 16 <= n; x += 16) {
        const __m128i *p = (const __m128i *)(src + x);
        __m128i a = _mm_packs_epi32(MatchFour(_mm_loadu_si128(p), seed, threshold, clearMask),
                                    MatchFour(_mm_loadu_si128(p + 1), seed, threshold, clearMask));
        __m128i b = _mm_packs_epi32(MatchFour(_mm_loadu_si128(p + 2), seed, threshold, clearMask),
                                    MatchFour(_mm_loadu_si128(p + 3), seed, threshold, clearMask));
        _mm_storeu_si128((__m128i *)(out + x), _mm_and_si128(_mm_packs_epi16(a, b), one));
    }
#endif
    MatchRowScalar(src + x, out + x, n - x, match);
}

// The marks double as the match map while the flood runs: 0 no match, 1 matching and not yet
// reached, 255 reached. A row's map is made the first time the flood comes near it, so a
// small area costs only the rows around it.
struct FloodMap {
    const u32 *src;
    u8 *marks;
    u8 *ready;  // one flag per row
    i32 width;
    const Matcher *match;
    u8 *Row(i32 y) {
        u8 *row = marks + (size_t)y * width;
        if (!ready[y]) {
            MatchRow(src + (size_t)y * width, row, width, *match);
            ready[y] = 1;
        }
        return row;
    }
};

// Scanline flood with an explicit stack. A matching run is grown to its whole span and
// marked as soon as it is found, and the span is stacked once; a stacked span's rows above and
// below are searched for matching runs, which are marked and stacked in turn. Every span is
// thus stacked and searched exactly once.
static void FloodContiguous(FloodMap &map, i32 h, i32 sx, i32 sy, Rect *box) {
    const i32 w = map.width;
    SpanStack stack = {(SpanStack::Span *)XMalloc(4096 * sizeof(SpanStack::Span)), 0, 4096};
    auto claim = [&](u8 *row, i32 x, i32 y) {
        i32 l = x, r = x;
        while (l > 0 && row[l - 1] == 1) l--;
        while (r + 1 < w && row[r + 1] == 1) r++;
        memset(row + l, 255, (size_t)(r - l + 1));
        *box = RectUnion(*box, Rect{l, y, r + 1, y + 1});
        stack.Push(l, r, y);
        return r;
    };
    u8 *seedRow = map.Row(sy);
    if (seedRow[sx] == 1) claim(seedRow, sx, sy);
    while (stack.count) {
        SpanStack::Span s = stack.items[--stack.count];
        for (i32 ny = s.y - 1; ny <= s.y + 1; ny += 2) {
            if (ny < 0 || ny >= h) continue;
            u8 *next = map.Row(ny);
            for (i32 x = s.l; x <= s.r;) {
                const u8 *hit = (const u8 *)memchr(next + x, 1, (size_t)(s.r - x + 1));
                if (!hit) break;
                x = claim(next, (i32)(hit - next), ny) + 2;  // the pixel after a run never matches
            }
        }
    }
    XFree(stack.items);
}

void ToolFloodMark(const u32 *src, i32 w, i32 h, i32 sx, i32 sy, i32 threshold, bool contiguous, u8 *marks,
                   Rect *box) {
    *box = NoRect;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return;
    u32 seed = src[(size_t)sy * w + sx];
    Matcher match = {seed, threshold < 0 ? 0 : threshold > 255 ? 255 : threshold, (seed >> 24) == 0};
    u8 *ready = (u8 *)XCalloc((size_t)h, 1);
    FloodMap map = {src, marks, ready, w, &match};
    if (contiguous) FloodContiguous(map, h, sx, sy, box);
    // Matching pixels the flood did not reach go back to 0, reached ones stay 255.
    for (i32 y = 0; y < h; y++) {
        if (!contiguous) map.Row(y);
        if (!ready[y]) continue;
        u8 *row = marks + (size_t)y * w;
        if (contiguous) {
            if (y < box->y0 || y >= box->y1) memset(row, 0, (size_t)w);
            else
                for (i32 x = 0; x < w; x++) row[x] = (u8)-(row[x] >> 7);
            continue;
        }
        for (i32 x = 0; x < w; x++) row[x] = (u8)-row[x];
        i32 first = 0, last = w - 1;
        while (first < w && !row[first]) first++;
        if (first == w) continue;
        while (!row[last]) last--;
        *box = RectUnion(*box, Rect{first, y, last + 1, y + 1});
    }
    XFree(ready);
}

// The wand's marks stay allocated between clicks and are zero outside a click (each click
// clears the box it marked), so a click on a large image touches no fresh memory.
struct WandBuffers {
    u8 *marks;
    size_t marksSize;
    u8 *shape;           // the box's mask when it cannot be read from marks in place
    size_t shapeSize;
};
static WandBuffers gWand;

static u8 *WandScratch(u8 **buffer, size_t *size, size_t n) {
    if (n > *size) {
        XFree(*buffer);
        *buffer = (u8 *)XCalloc(n, 1);
        *size = n;
    }
    return *buffer;
}

void ToolMagicWand(Document *doc, i32 x, i32 y, i32 mods) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    const u32 *src = layer->pixels;
    if (gTool.current.wandall) {
        CompositeUpdate(doc);
        src = doc->composite;
    }
    i32 w = doc->width, h = doc->height;
    if (!src || x < 0 || y < 0 || x >= w || y >= h) return;
    u8 *marks = WandScratch(&gWand.marks, &gWand.marksSize, (size_t)w * (size_t)h);
    Rect marked;
    ToolFloodMark(src, w, h, x, y, ToolColourThreshold(gTool.current.wandtol), gTool.current.wandcontig != 0, marks,
                  &marked);
    i32 f = gTool.current.feather;
    Rect box = RectGrow(marked, FeatherMargin(f), w, h);
    if (!RectIsEmpty(marked) && !RectIsEmpty(box)) {
        i32 bw = box.x1 - box.x0, bh = box.y1 - box.y0;
        const u8 *shape = marks + (size_t)box.y0 * w;  // whole rows are the mask as they stand
        if (f > 0 || bw != w) {
            u8 *copy = WandScratch(&gWand.shape, &gWand.shapeSize, (size_t)bw * (size_t)bh);
            for (i32 j = 0; j < bh; j++)
                memcpy(copy + (size_t)j * bw, marks + (size_t)(box.y0 + j) * w + box.x0, (size_t)bw);
            if (f > 0) ImgGaussBlurBytes(copy, bw, bh, 1, (float)f * 1.5f);
            shape = copy;
        }
        UndoPushSelection(doc, L"Selection");
        SelCombine(doc, shape, box, ToolSelModeFromKeys(mods));
    }
    for (i32 j = marked.y0; j < marked.y1; j++)
        memset(marks + (size_t)j * w + marked.x0, 0, (size_t)(marked.x1 - marked.x0));
    NotifySelection(doc);
}

// ---- Dragging the selection outline ----

bool ToolOutlineMoveActive() { return gOutline.active != 0; }

// A plain left press of a selection tool in mode new on a selected pixel moves the outline.
bool ToolOutlineMoveStarts(const Document *doc, double x, double y) {
    if (gPolygonActive || gTool.current.selmode != SelModeReplace || !doc->selMask) return false;
    if (!(x >= 0 && y >= 0 && x < doc->width && y < doc->height)) return false;
    return doc->selMask[(size_t)ToolFloorPixel(y) * doc->width + ToolFloorPixel(x)] != 0;
}

void ToolOutlineMoveBegin(Document *doc) {
    size_t n = (size_t)doc->width * (size_t)doc->height;
    gOutline.savedMask = (u8 *)XMalloc(n);
    memcpy(gOutline.savedMask, doc->selMask, n);
    gOutline.savedBounds = doc->selBounds;
    gOutline.active = 1;
    gOutline.moved = 0;
    gOutline.wasModified = doc->modified;
}

// Every step starts from the copy taken at the mouse-down, so a part dragged off the canvas
// and back comes back whole within one drag.
void ToolOutlineMoveDrag(Document *doc, double startX, double startY, double x, double y) {
    if (!gOutline.active) return;
    i32 dx = ToolFloorPixel(x - startX + 0.5), dy = ToolFloorPixel(y - startY + 0.5);
    if (!gOutline.moved) {
        if (dx == 0 && dy == 0) return;
        UndoPushSelection(doc, L"Move Selection Outline");
        gOutline.moved = 1;
    }
    i32 w = doc->width, h = doc->height;
    if (!doc->selMask) doc->selMask = (u8 *)XMalloc((size_t)w * (size_t)h);
    memset(doc->selMask, 0, (size_t)w * (size_t)h);
    Rect b = gOutline.savedBounds;
    i32 x0 = MaxI(b.x0, -dx), x1 = MinI(b.x1, w - dx);
    for (i32 sy = MaxI(b.y0, -dy); sy < MinI(b.y1, h - dy) && x0 < x1; sy++)
        memcpy(doc->selMask + (size_t)(sy + dy) * w + (x0 + dx), gOutline.savedMask + (size_t)sy * w + x0,
               (size_t)(x1 - x0));
    doc->selBounds = Rect{0, 0, w, h};
    EngineNotifyChange(doc, ChangeSelection, Rect{0, 0, w, h});
}

static void OutlineFree() {
    XFree(gOutline.savedMask);
    gOutline = OutlineMove{};
}

// A press released without moving was a click: the Magic Wand selects, the Polygon Select
// tool starts a polygon, the other tools deselect.
void ToolOutlineMoveEnd(Document *doc, i32 tool, double startX, double startY, i32 mods) {
    if (!gOutline.active) return;
    bool moved = gOutline.moved;
    OutlineFree();
    if (!moved) {
        if (tool == ToolIdMagicWand) ToolMagicWand(doc, ToolFloorPixel(startX), ToolFloorPixel(startY), mods);
        else if (tool == ToolIdPolygonSelect) ToolPolygonClick(doc, startX, startY, mods);
        else Deselect(doc);
    } else if (doc->selMask) {
        SelUpdateBounds(doc);
    }
    NotifySelection(doc);
}

// Puts the outline back and takes its record off the history, with nothing left to redo.
void ToolOutlineMoveAbort(Document *doc) {
    if (!gOutline.active) return;
    if (gOutline.moved) {
        size_t n = (size_t)doc->width * (size_t)doc->height;
        if (!doc->selMask) doc->selMask = (u8 *)XMalloc(n);
        memcpy(doc->selMask, gOutline.savedMask, n);
        doc->selBounds = gOutline.savedBounds;
        UndoCancelLast(doc);
        doc->modified = gOutline.wasModified;
    }
    OutlineFree();
}
