// Selection masks. doc->selMask holds width x height coverage bytes (rows of width bytes);
// doc->selBounds the smallest rectangle holding its non-zero bytes. Every operation that can
// change the extent of the mask ends with SelUpdateBounds, which frees a mask left empty.
#include "selection.h"

#include <cstring>

#include "blur.h"
#include "links.h"

static size_t MaskSize(const Document *doc) { return (size_t)doc->width * (size_t)doc->height; }

static void NotifySelection(Document *doc) {
    EngineNotifyChange(doc, ChangeSelection, Rect{0, 0, doc->width, doc->height});
}

static void FreeMask(Document *doc) {
    XFree(doc->selMask);
    doc->selMask = nullptr;
    doc->selBounds = Rect{0, 0, 0, 0};
}

bool SelExists(const Document *doc) { return doc->selMask != nullptr; }

Rect SelBounds(Rect *out, const Document *doc) {
    *out = doc->selMask ? doc->selBounds : Rect{0, 0, doc->width, doc->height};
    return *out;
}

// Column of the first non-zero byte of a row, or n when there is none. Eight bytes at a time,
// since most rows of a small selection on a large canvas are empty.
static i32 FirstNonZero(const u8 *row, i32 n) {
    i32 x = 0;
    for (; x + 8 <= n; x += 8) {
        uint64_t w;
        memcpy(&w, row + x, 8);
        if (w) break;
    }
    for (; x < n; x++)
        if (row[x]) return x;
    return n;
}

// Column of the last non-zero byte of a row known to hold one at or after column `from`.
static i32 LastNonZero(const u8 *row, i32 n, i32 from) {
    i32 x = n;
    for (; x - 8 >= from; x -= 8) {
        uint64_t w;
        memcpy(&w, row + x - 8, 8);
        if (w) break;
    }
    while (x > from && !row[x - 1]) x--;
    return x - 1;
}

void SelUpdateBounds(Document *doc) {
    if (!doc->selMask) return;
    i32 w = doc->width, h = doc->height;
    Rect b = {w, h, 0, 0};
    for (i32 y = 0; y < h && w > 0; y++) {
        const u8 *row = doc->selMask + (size_t)y * w;
        i32 first = FirstNonZero(row, w);
        if (first == w) continue;
        i32 last = LastNonZero(row, w, first);
        if (b.y1 == 0) b.y0 = y;
        b.y1 = y + 1;
        b.x0 = MinI(b.x0, first);
        b.x1 = MaxI(b.x1, last + 1);
    }
    if (b.y1 == 0) FreeMask(doc);
    else doc->selBounds = b;
}

void SelDeselect(Document *doc) {
    if (!doc->selMask) return;
    FreeMask(doc);
    NotifySelection(doc);
}

void SelSelectAll(Document *doc) {
    if (doc->width <= 0 || doc->height <= 0) return;
    if (!doc->selMask) doc->selMask = (u8 *)XMalloc(MaskSize(doc));
    memset(doc->selMask, 255, MaskSize(doc));
    doc->selBounds = Rect{0, 0, doc->width, doc->height};
    NotifySelection(doc);
}

void SelInvert(Document *doc) {
    if (!doc->selMask) {
        SelSelectAll(doc);
        return;
    }
    u8 *m = doc->selMask;
    for (size_t i = 0, n = MaskSize(doc); i < n; i++) m[i] = (u8)(255 - m[i]);
    SelUpdateBounds(doc);
    NotifySelection(doc);
}

// Row kernels of SelCombine: a is the selection, b the shape. Division by 255 is Div255.
static void CombineReplace(u8 *a, const u8 *b, i32 n) { memcpy(a, b, (size_t)n); }

static void CombineAdd(u8 *a, const u8 *b, i32 n) {
    for (i32 i = 0; i < n; i++) a[i] = (u8)(a[i] + b[i] - Div255((u32)a[i] * b[i]));
}

static void CombineSubtract(u8 *a, const u8 *b, i32 n) {
    for (i32 i = 0; i < n; i++) a[i] = (u8)Div255((u32)a[i] * (255u - b[i]));
}

static void CombineIntersect(u8 *a, const u8 *b, i32 n) {
    for (i32 i = 0; i < n; i++)
        if (b[i] < a[i]) a[i] = b[i];
}

typedef void (*CombineRowFn)(u8 *a, const u8 *b, i32 n);
static const CombineRowFn kCombineRow[4] = {CombineReplace, CombineAdd, CombineSubtract,
                                            CombineIntersect};

void SelCombine(Document *doc, const u8 *shape, Rect r, i32 mode) {
    i32 w = doc->width, h = doc->height;
    if (w <= 0 || h <= 0) return;
    if (mode < SelModeReplace || mode > SelModeIntersect) mode = SelModeReplace;
    i32 cx0 = MaxI(r.x0, 0), cy0 = MaxI(r.y0, 0);
    i32 cx1 = MaxI(MinI(r.x1, w), cx0), cy1 = MaxI(MinI(r.y1, h), cy0);

    if (!doc->selMask) {
        // No selection stands for the whole canvas: intersecting with it gives the shape.
        doc->selMask = (u8 *)XCalloc(MaskSize(doc), 1);
        if (mode == SelModeIntersect) mode = SelModeReplace;
    } else if (mode == SelModeReplace) {
        memset(doc->selMask, 0, MaskSize(doc));
    } else if (mode == SelModeIntersect) {
        for (i32 y = 0; y < h; y++) {
            u8 *row = doc->selMask + (size_t)y * w;
            if (y < cy0 || y >= cy1 || cx0 == cx1) {
                memset(row, 0, (size_t)w);
                continue;
            }
            memset(row, 0, (size_t)cx0);
            memset(row + cx1, 0, (size_t)(w - cx1));
        }
    }

    i32 cw = cx1 - cx0;
    if (shape && cw > 0) {
        CombineRowFn fn = kCombineRow[mode];
        for (i32 y = cy0; y < cy1; y++)
            fn(doc->selMask + (size_t)y * w + cx0, shape + (size_t)(y - cy0) * cw, cw);
    }
    SelUpdateBounds(doc);
    NotifySelection(doc);
}

void SelFeather(Document *doc, float radius) {
    if (!doc->selMask || !(radius > 0.0f)) return;
    ImgGaussBlurBytes(doc->selMask, doc->width, doc->height, 1, radius * 1.5f);
    SelUpdateBounds(doc);
    NotifySelection(doc);
}

// One pass of grow (maximum) or shrink (minimum) over the pixel and its four edge neighbours,
// for the columns [x0, x1) of one row. up or down is null at the canvas edge. Neighbours
// outside the canvas are left out: for grow that equals counting them as 0, for shrink it
// keeps the canvas edge from eating into the selection.
static inline u8 Max8(u8 a, u8 b) { return a > b ? a : b; }
static inline u8 Min8(u8 a, u8 b) { return a < b ? a : b; }

template <u8 (*Pick)(u8, u8)>
static void CrossRow(u8 *dst, const u8 *up, const u8 *row, const u8 *down, i32 w, i32 x0, i32 x1) {
    for (i32 x = x0; x < x1; x++) {
        u8 v = row[x];
        if (x > 0) v = Pick(v, row[x - 1]);
        if (x + 1 < w) v = Pick(v, row[x + 1]);
        if (up) v = Pick(v, up[x]);
        if (down) v = Pick(v, down[x]);
        dst[x] = v;
    }
}

typedef void (*CrossRowFn)(u8 *dst, const u8 *up, const u8 *row, const u8 *down, i32 w, i32 x0,
                           i32 x1);

void SelGrowShrink(Document *doc, i32 n) {
    if (!doc->selMask || n == 0) return;
    i32 w = doc->width, h = doc->height;
    bool grow = n > 0;
    CrossRowFn pass = grow ? CrossRow<Max8> : CrossRow<Min8>;
    i64 passes = grow ? (i64)n : -(i64)n;
    // After w + h passes every pixel has seen the whole canvas through the cross; more
    // passes change nothing.
    if (passes > (i64)w + h) passes = (i64)w + h;
    u8 *mask = doc->selMask;
    u8 *scratch = (u8 *)XMalloc(MaskSize(doc));
    memcpy(scratch, mask, MaskSize(doc));
    // Only the area that can change is computed: a shrink never reaches outside the bounds
    // (zero stays zero), a grow spreads one pixel per pass. scratch equals the mask at the
    // start of every pass.
    Rect area = doc->selBounds;
    for (i64 p = 0; p < passes; p++) {
        if (grow)
            area = Rect{MaxI(area.x0 - 1, 0), MaxI(area.y0 - 1, 0), MinI(area.x1 + 1, w),
                        MinI(area.y1 + 1, h)};
        for (i32 y = area.y0; y < area.y1; y++) {
            const u8 *row = scratch + (size_t)y * w;
            pass(mask + (size_t)y * w, y > 0 ? row - w : nullptr, row, y + 1 < h ? row + w : nullptr,
                 w, area.x0, area.x1);
        }
        for (i32 y = area.y0; y < area.y1; y++)
            memcpy(scratch + (size_t)y * w + area.x0, mask + (size_t)y * w + area.x0,
                   (size_t)(area.x1 - area.x0));
    }
    XFree(scratch);
    SelUpdateBounds(doc);
    NotifySelection(doc);
}

void SelFromLayerAlpha(Document *doc, const Layer *layer) {
    if (!layer || layer->width != doc->width || layer->height != doc->height) return;
    if (doc->width <= 0 || doc->height <= 0) return;
    if (!doc->selMask) doc->selMask = (u8 *)XMalloc(MaskSize(doc));
    const u32 *px = layer->pixels;
    u8 *m = doc->selMask;
    for (size_t i = 0, n = MaskSize(doc); i < n; i++) m[i] = (u8)(px[i] >> 24);
    SelUpdateBounds(doc);
    NotifySelection(doc);
}
