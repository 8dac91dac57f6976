// Exact Euclidean distance fields (two separable passes of the lower envelope of parabolas)
// and the stroke rings made from them.
#include "effects_p.h"

#include <cmath>
#include <cstring>

// Cost of a pixel that is not a source: far beyond any canvas, yet small enough that sums
// with squared distances stay finite in single precision.
static const float kFar = 1e9f;

// Where the parabolas rooted at q and p (q > p) cross:
// ((in[q] + q^2) - (in[p] + p^2)) / (2q - 2p), written so that no term grows with the
// distance from the start of the line. The crossing of two lines that differ only by where
// they start then differs by exactly that shift, so a window gives the distances of the
// whole canvas wherever the nearest source lies inside it.
static inline float Crossing(const float *in, i32 q, i32 p) {
    return ((in[q] - in[p]) / (float)(q - p) + (float)(q + p)) * 0.5f;
}

// out[q] = min over p of (q - p)^2 + in[p], in single precision.
void FxDistanceTransform1D(const float *in, float *out, i32 n, i32 *v, float *z) {
    if (n <= 0) return;
    i32 k = 0;
    v[0] = 0;
    z[0] = -1e20f;
    z[1] = 1e20f;
    for (i32 q = 1; q < n; q++) {
        float s = Crossing(in, q, v[k]);
        while (k > 0 && s <= z[k]) {
            k--;
            s = Crossing(in, q, v[k]);
        }
        k++;
        v[k] = q;
        z[k] = s;
        z[k + 1] = 1e20f;
    }
    k = 0;
    for (i32 q = 0; q < n; q++) {
        while (z[k + 1] < (float)q) k++;
        i64 d = (i64)q - v[k];
        out[q] = (float)(d * d) + in[v[k]];
    }
}

// Context of the two distance-field bands: a width x height plane transformed in place.
struct FxDistanceJob {
    float *plane;
    i32 width, height;
};

// Rows are transformed in place through a copy of each row.
static void FxDistanceRowsBand(i32 start, i32 end, void *ctx) {
    const FxDistanceJob *j = (const FxDistanceJob *)ctx;
    i32 w = j->width;
    float *in = (float *)XMalloc(sizeof(float) * ((size_t)w * 2 + 1));
    float *z = in + w;
    i32 *v = (i32 *)XMalloc(sizeof(i32) * (size_t)w);
    for (i32 y = start; y < end; y++) {
        float *row = j->plane + (size_t)y * w;
        memcpy(in, row, sizeof(float) * (size_t)w);
        FxDistanceTransform1D(in, row, w, v, z);
    }
    XFree(v);
    XFree(in);
}

// Columns are gathered a few at a time, so the plane is read and written in row spans rather
// than one float per cache line; each is transformed and scattered back as its square root.
static const i32 kColumnGroup = 16;

static void FxDistanceColumnsBand(i32 start, i32 end, void *ctx) {
    const FxDistanceJob *j = (const FxDistanceJob *)ctx;
    i32 w = j->width, h = j->height;
    float *cols = (float *)XMalloc(sizeof(float) * ((size_t)h * kColumnGroup + (size_t)h * 2 + 1));
    float *out = cols + (size_t)h * kColumnGroup;
    float *z = out + h;
    i32 *v = (i32 *)XMalloc(sizeof(i32) * (size_t)h);
    for (i32 x0 = start; x0 < end; x0 += kColumnGroup) {
        i32 g = end - x0 < kColumnGroup ? end - x0 : kColumnGroup;
        for (i32 y = 0; y < h; y++) {
            const float *row = j->plane + (size_t)y * w + x0;
            for (i32 c = 0; c < g; c++) cols[(size_t)c * h + y] = row[c];
        }
        for (i32 c = 0; c < g; c++) {
            float *col = cols + (size_t)c * h;
            FxDistanceTransform1D(col, out, h, v, z);
            for (i32 y = 0; y < h; y++) col[y] = sqrtf(out[y]);
        }
        for (i32 y = 0; y < h; y++) {
            float *row = j->plane + (size_t)y * w + x0;
            for (i32 c = 0; c < g; c++) row[c] = cols[(size_t)c * h + y];
        }
    }
    XFree(v);
    XFree(cols);
}

// Sources are the pixels whose mask value >> 7 equals the polarity: with 1 the distance to
// the nearest pixel of 128 or more, with 0 to the nearest pixel below 128.
static void InitDistances(float *plane, const u8 *mask, size_t n, i32 polarity) {
    for (size_t i = 0; i < n; i++) plane[i] = (mask[i] >> 7) == (u32)polarity ? 0.0f : kFar;
}

// The passes run in the bands their work pays for (FxRun): a brush dab's window stays on the
// calling thread, a photograph's is split.
void FxDistanceField(float *plane, const u8 *mask, i32 width, i32 height, i32 polarity) {
    if (width < 1 || height < 1) return;
    i64 n = (i64)width * height;
    InitDistances(plane, mask, (size_t)n, polarity);
    FxDistanceJob job = {plane, width, height};
    FxRun(FxPassDistanceRows, height, n, FxDistanceRowsBand, &job);
    FxRun(FxPassDistanceColumns, width, n, FxDistanceColumnsBand, &job);
}

// ---------------------------------------------------------------------------------------------
// Stroke rings

namespace {
struct RingJob {
    const FxPlanes *p;
    const float *dist;
    u8 *ring;
    float t, f;   // half-width of the full-strength part and the fall-off, in pixels
};
}  // namespace

// Ring strength at distance d: full up to about t, falling to 0 over the next f pixels;
// clamp(trunc(((t - (d - 0.5)) / f + 0.5) * 255 + 0.5), 0, 255).
static inline u32 RingValue(float d, float t, float f) {
    float v = ((t - (d - 0.5f)) / f + 0.5f) * 255.0f + 0.5f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (u32)v;
}

// Outer ring: pixels below alpha 128 by their distance to the layer; then the soft edge
// pixels (128..254) next to one below 128 close the ring at full strength.
static void OuterRingBand(i32 start, i32 end, void *ctx) {
    const RingJob *j = (const RingJob *)ctx;
    i32 ww = j->p->ww, wh = j->p->wh;
    const u8 *alpha = j->p->alpha;
    for (i32 y = start; y < end; y++) {
        size_t o = (size_t)y * ww;
        const u8 *a = alpha + o;
        const float *d = j->dist + o;
        u8 *r = j->ring + o;
        for (i32 x = 0; x < ww; x++) {
            if (a[x] < 128) {
                r[x] = (u8)RingValue(d[x], j->t, j->f);
            } else if (a[x] < 255 && ((x > 0 && a[x - 1] < 128) || (x + 1 < ww && a[x + 1] < 128) ||
                                      (y > 0 && a[x - ww] < 128) || (y + 1 < wh && a[x + ww] < 128))) {
                r[x] = 255;
            } else {
                r[x] = 0;
            }
        }
    }
}

// Inner ring: pixels of alpha 128 or more by their distance to the outside, times alpha.
static void InnerRingBand(i32 start, i32 end, void *ctx) {
    const RingJob *j = (const RingJob *)ctx;
    i32 ww = j->p->ww;
    for (i32 y = start; y < end; y++) {
        size_t o = (size_t)y * ww;
        const u8 *a = j->p->alpha + o;
        const float *d = j->dist + o;
        u8 *r = j->ring + o;
        for (i32 x = 0; x < ww; x++) r[x] = a[x] >= 128 ? (u8)Div255(RingValue(d[x], j->t, j->f) * a[x]) : 0;
    }
}

void FxMakeStrokeRings(const Layer *l, FxPlanes *p) {
    if (l->strokeThickness < 1) return;
    bool centered = l->strokePosition == StrokeCentered;
    bool inner = centered || l->strokePosition == StrokeInside;
    bool outer = l->strokePosition != StrokeInside;
    // A negative smoothness would divide by zero or flip the fall-off; it counts as 0.
    float f = (float)((l->strokeSmoothness < 0 ? 0 : l->strokeSmoothness) + 1);
    float t = centered ? (float)l->strokeThickness * 0.5f : (float)l->strokeThickness;
    size_t n = (size_t)p->ww * p->wh;
    float *dist = (float *)XMalloc(n * sizeof(float));
    if (outer) {
        FxDistanceField(dist, p->alpha, p->ww, p->wh, 1);
        p->outerRing = (u8 *)XMalloc(n);
        RingJob job = {p, dist, p->outerRing, t, f};
        FxRun(FxPassRing, p->wh, (i64)n, OuterRingBand, &job);
    }
    if (inner) {
        FxDistanceField(dist, p->alpha, p->ww, p->wh, 0);
        p->innerRing = (u8 *)XMalloc(n);
        RingJob job = {p, dist, p->innerRing, t, f};
        FxRun(FxPassRing, p->wh, (i64)n, InnerRingBand, &job);
    }
    XFree(dist);
}
