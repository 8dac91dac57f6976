// Layer effects: settings queries, invalidation, and the render of the under and over buffers
// (drop shadow, outer glow, outer stroke and outer bloom below the pixels; inner glow, inner
// bloom and inner stroke above them). The fill buffer is made in effects_fill.cpp and the
// stroke's distance fields in effects_distance.cpp.
#include "effects_p.h"

#include "blur.h"
#include "links.h"

#include <cstring>

bool LayerHasEffects(const Layer *l) {
    return l->dropShadow.enabled || l->outerGlow.enabled || l->innerGlow.enabled || l->bevelEnabled ||
           l->colorOverlayEnabled || l->gradientEnabled || l->strokeEnabled || l->bloomEnabled;
}

bool LayerHasVisibleEffects(const Layer *l) { return !l->effectsHidden && LayerHasEffects(l); }

// Radii past this are treated as this (the blurs clamp there too); margins stay far inside i32.
static const float kMaxRadius = 262144.0f;

// Work units of one pixel of each pass (FxPass), measured on one processor over the windows of
// photographs (about a nanosecond each): what lets FxRun split a pass only where the bands save
// more than the threads cost.
static const i64 kPassWork[] = {
    2,   // FxPassPlane
    14,  // FxPassDistanceRows
    26,  // FxPassDistanceColumns
    4,   // FxPassRing
    3,   // FxPassCompose
    5,   // FxPassHeight
    5,   // FxPassFill
};

i64 FxPassWork(FxPass pass, i64 pixels) { return pixels * kPassWork[pass]; }

i32 FxPassBands(FxPass pass, i32 count, i64 pixels, i32 cpus, i64 threadNanoseconds) {
    return ParallelBandCount(count, FxPassWork(pass, pixels), cpus, ParallelBandWorkFor(threadNanoseconds));
}

void FxRun(FxPass pass, i32 count, i64 pixels, BandFn fn, void *ctx) {
    ParallelForWork(count, FxPassWork(pass, pixels), fn, ctx);
}

void FxBlurBytes(u8 *plane, i32 w, i32 h, float radius) { ImgGaussBlurBytesByWork(plane, w, h, 1, radius); }

static i32 BoxReach(float sigma) {
    i32 sizes[3];
    ImgGaussBoxSizes(sigma, sizes);
    i32 reach = 0;
    for (i32 i = 0; i < 3; i++)
        if (sizes[i] > 2) reach += (sizes[i] - 1) / 2;
    return reach;
}

// Three box passes, each reaching (width - 1) / 2 further: about 1.5 x the radius in all.
i32 FxByteBlurReach(float radius) {
    if (!(radius >= 0.5f)) return 0;
    if (radius > kMaxRadius) radius = kMaxRadius;
    float sigma = radius / 2.0f;
    return BoxReach(sigma < 0.4f ? 0.4f : sigma);
}

i32 FxFloatBlurReach(float radius) {
    if (!(radius > 0.0f)) return 0;
    if (radius > kMaxRadius) radius = kMaxRadius;
    float sigma = radius / 2.0f;
    return BoxReach(sigma < 0.5f ? 0.5f : sigma);
}

static i64 Max64(i64 a, i64 b) { return a > b ? a : b; }
static i64 Abs64(i64 v) { return v < 0 ? -v : v; }

// Each effect's reach is the larger of its nominal margin (size plus a small allowance) and
// what its blurs and distances really touch: three box passes reach about 1.5 x a blur radius,
// and an area rendered from a window narrower than that would differ from a full render at
// the window's border (and edits would leave stale effects beyond the dirty rectangle).
i32 FxMargin(const Layer *l) {
    i64 m = 0;
    if (l->dropShadow.enabled) {
        i64 off = Max64(Abs64(l->dropShadow.value1), Abs64(l->dropShadow.value2));
        i64 blur = l->dropShadow.value3;
        m = Max64(m, Max64(off + blur + 2, off + FxByteBlurReach((float)blur)));
    }
    if (l->outerGlow.enabled)
        m = Max64(m, Max64((i64)l->outerGlow.value3 + 2, FxByteBlurReach((float)l->outerGlow.value3)));
    if (l->innerGlow.enabled)
        m = Max64(m, Max64((i64)l->innerGlow.value3 + 2, FxByteBlurReach((float)l->innerGlow.value3)));
    if (l->bevelEnabled)
        m = Max64(m, Max64((i64)l->bevelSize + l->bevelSoften + 2, FxBevelReach(l)));
    if (l->strokeEnabled) {
        // A negative smoothness renders as 0, so it may not shrink the reach either.
        i64 smooth = l->strokeSmoothness < 0 ? 0 : l->strokeSmoothness;
        m = Max64(m, (i64)l->strokeThickness + smooth + 3);
    }
    if (l->bloomEnabled) {
        i64 spread = l->bloomSpread;
        i64 reach = Max64(FxByteBlurReach((float)spread), FxByteBlurReach((float)spread * 0.3f));
        m = Max64(m, Max64(spread * 2 + 4, reach));
    }
    const i64 kCap = 1 << 24;  // beyond any canvas; keeps rectangle arithmetic in i32
    return (i32)(m > kCap ? kCap : m);
}

void LayerInvalidateRect(Document *doc, i32 index, Rect r) {
    r = RectClip(r, doc->width, doc->height);
    if (RectIsEmpty(r)) return;
    if (index >= 0 && index < doc->layerCount && LayerHasVisibleEffects(doc->layers[index])) {
        Layer *l = doc->layers[index];
        r = RectGrow(r, FxMargin(l), doc->width, doc->height);
        l->fxDirty = RectUnion(l->fxDirty, r);
    }
    doc->compositeDirty = RectUnion(doc->compositeDirty, r);
    EngineNotifyChange(doc, ChangePixels, r);
}

static void FreeBuffers(Layer *l) {
    XFree(l->fillBuffer);
    XFree(l->underBuffer);
    XFree(l->overBuffer);
    l->fillBuffer = l->underBuffer = l->overBuffer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Content bounds

namespace {
struct BoundsJob {
    const u32 *pixels;
    i32 width;
    i32 *first, *last;   // per row: first and last column with alpha > 0; first = width when none
};
}  // namespace

static void BoundsBand(i32 start, i32 end, void *ctx) {
    const BoundsJob *j = (const BoundsJob *)ctx;
    for (i32 y = start; y < end; y++) {
        const u32 *row = j->pixels + (size_t)y * j->width;
        i32 x0 = 0, x1 = j->width - 1;
        while (x0 < j->width && !(row[x0] >> 24)) x0++;
        if (x0 < j->width)
            while (!(row[x1] >> 24)) x1--;
        j->first[y] = x0;
        j->last[y] = x1;
    }
}

// Bounds of the pixels with alpha above 0 (x1, y1 one past the last); all zero when none.
static Rect MeasureContentBounds(const Layer *l) {
    i32 w = l->width, h = l->height;
    i32 *cols = (i32 *)XMalloc(sizeof(i32) * 2 * (size_t)h);
    BoundsJob job = {l->pixels, w, cols, cols + h};
    FxRun(FxPassPlane, h, (i64)w * h, BoundsBand, &job);
    Rect b = {w, h, -1, -1};
    for (i32 y = 0; y < h; y++) {
        if (job.first[y] >= w) continue;
        if (y < b.y0) b.y0 = y;
        b.y1 = y;
        if (job.first[y] < b.x0) b.x0 = job.first[y];
        if (job.last[y] > b.x1) b.x1 = job.last[y];
    }
    XFree(cols);
    if (b.y1 < 0) return Rect{0, 0, 0, 0};
    return Rect{b.x0, b.y0, b.x1 + 1, b.y1 + 1};
}

// ---------------------------------------------------------------------------------------------
// Planes

namespace {
// One pass over the rows of the window that makes a byte plane from the alpha plane.
struct PlaneJob {
    const FxPlanes *p;
    const u32 *pixels;   // the layer's pixels (canvas stride)
    i32 stride;
    u8 *dst;
    i32 dx, dy;          // drop shadow offset
};
}  // namespace

static void AlphaBand(i32 start, i32 end, void *ctx) {
    const PlaneJob *j = (const PlaneJob *)ctx;
    const FxPlanes *p = j->p;
    for (i32 y = start; y < end; y++) {
        const u32 *src = j->pixels + (size_t)(p->wy + y) * j->stride + p->wx;
        u8 *dst = j->dst + (size_t)y * p->ww;
        for (i32 x = 0; x < p->ww; x++) dst[x] = (u8)(src[x] >> 24);
    }
}

// The alpha plane moved by the offset; sources outside the window give 0.
static void ShiftBand(i32 start, i32 end, void *ctx) {
    const PlaneJob *j = (const PlaneJob *)ctx;
    const FxPlanes *p = j->p;
    i32 ww = p->ww;
    for (i32 y = start; y < end; y++) {
        u8 *dst = j->dst + (size_t)y * ww;
        i64 sy = (i64)y - j->dy;
        if (sy < 0 || sy >= p->wh) {
            memset(dst, 0, (size_t)ww);
            continue;
        }
        const u8 *src = p->alpha + (size_t)sy * ww;
        // Columns x whose source x - dx lies in 0..ww-1.
        i64 lo = j->dx > 0 ? j->dx : 0, hi = (i64)ww + (j->dx < 0 ? j->dx : 0);
        if (lo > ww) lo = ww;
        if (hi < lo) hi = lo;
        memset(dst, 0, (size_t)lo);
        if (hi > lo) memcpy(dst + lo, src + (lo - j->dx), (size_t)(hi - lo));
        memset(dst + hi, 0, (size_t)(ww - hi));
    }
}

static u8 *CopyPlane(const FxPlanes *p) {
    size_t n = (size_t)p->ww * p->wh;
    u8 *c = (u8 *)XMalloc(n);
    memcpy(c, p->alpha, n);
    return c;
}

static void Blur(u8 *plane, const FxPlanes *p, float radius) {
    if (radius > 0.0f) FxBlurBytes(plane, p->ww, p->wh, radius);
}

static void MakePlanes(const Layer *l, FxPlanes *p, const u32 *pixels, i32 stride) {
    size_t n = (size_t)p->ww * p->wh;
    p->alpha = (u8 *)XMalloc(n);
    PlaneJob job = {p, pixels, stride, p->alpha, 0, 0};
    FxRun(FxPassPlane, p->wh, (i64)n, AlphaBand, &job);

    if (l->dropShadow.enabled) {
        p->shadow = (u8 *)XMalloc(n);
        i32 dx = l->dropShadow.value1, dy = l->dropShadow.value2;
        // An offset as wide as the window leaves nothing; clamping keeps the column maths in range.
        PlaneJob sj = {p, nullptr, 0, p->shadow, dx < -p->ww ? -p->ww : dx > p->ww ? p->ww : dx,
                       dy < -p->wh ? -p->wh : dy > p->wh ? p->wh : dy};
        FxRun(FxPassPlane, p->wh, (i64)n, ShiftBand, &sj);
        Blur(p->shadow, p, (float)l->dropShadow.value3);
    }
    if (l->outerGlow.enabled) {
        p->outerGlow = CopyPlane(p);
        Blur(p->outerGlow, p, (float)l->outerGlow.value3);
    }
    if (l->innerGlow.enabled) {
        u8 *g = CopyPlane(p);
        bool edges = l->innerGlow.flag != GlowCenterOutward;
        if (edges)
            for (size_t i = 0; i < n; i++) g[i] = (u8)(255 - g[i]);
        Blur(g, p, (float)l->innerGlow.value3);
        if (!edges)
            for (size_t i = 0; i < n; i++) g[i] = (u8)(g[i] > 128 ? 2 * g[i] - 256 : 0);
        p->innerGlow = g;
    }
    if (l->bloomEnabled) {
        u8 *wide = CopyPlane(p), *tight = CopyPlane(p);
        Blur(wide, p, (float)l->bloomSpread);
        Blur(tight, p, (float)l->bloomSpread * 0.3f);
        u32 k = (u32)FxClampPercent(l->bloomSoftness);
        for (size_t i = 0; i < n; i++) wide[i] = (u8)((tight[i] * (100 - k) + wide[i] * k + 50) / 100);
        XFree(tight);
        p->bloom = wide;
    }
    if (l->strokeEnabled) FxMakeStrokeRings(l, p);
}

static void FreePlanes(FxPlanes *p) {
    XFree(p->alpha);
    XFree(p->shadow);
    XFree(p->outerGlow);
    XFree(p->innerGlow);
    XFree(p->bloom);
    XFree(p->outerRing);
    XFree(p->innerRing);
}

// ---------------------------------------------------------------------------------------------
// Composing the under and over buffers

namespace {
// Per-value lookups made once per render, so the row passes do no arithmetic beyond BlendOver.
struct ComposeJob {
    const FxPlanes *p;
    Rect area;
    i32 stride;
    u32 *under, *over;
    u32 shadowA[256];     // shadow value -> alpha
    u32 glowA[256];       // outer glow value -> alpha
    u32 innerV[256];      // inner glow value -> v (raised for "Edges inward")
    u32 innerOp;          // inner glow opacity 0..255
    u32 ringA[256];       // ring value -> alpha
    u32 bloomOutA[256];   // bloom value -> outside alpha (0 when the outside part is off)
    u32 bloomColor[256];  // bloom value -> colour moved towards white (0x00RRGGBB)
    u32 bloomInQ;         // inside part strength 0..255 (0 when the inside part is off)
    u32 shadowColor, glowColor, innerColor, strokeColor;
};
}  // namespace

static void PrepareCompose(const Layer *l, ComposeJob *j) {
    i32 shadowPct = FxClampPercent(l->dropShadow.opacity);
    u32 glowOp = FxOpacity255(l->outerGlow.opacity), strokeOp = FxOpacity255(l->strokeOpacity);
    for (u32 v = 0; v < 256; v++) {
        j->shadowA[v] = Div255(v * (u32)shadowPct * 255 / 100);
        u32 g = v * 8 / 5;
        j->glowA[v] = Div255((g > 255 ? 255 : g) * glowOp);
        u32 raised = v * 3 / 2;
        j->innerV[v] = l->innerGlow.flag == GlowCenterOutward ? v : raised > 255 ? 255 : raised;
        j->ringA[v] = Div255(v * strokeOp);
    }
    j->innerOp = FxOpacity255(l->innerGlow.opacity);
    j->shadowColor = l->dropShadow.color & 0xFFFFFF;
    j->glowColor = l->outerGlow.color & 0xFFFFFF;
    j->innerColor = l->innerGlow.color & 0xFFFFFF;
    j->strokeColor = l->strokeColor & 0xFFFFFF;

    // Bloom: b = value / 255 and i = intensity / 100 in single precision.
    float inten = (float)l->bloomIntensity / 100.0f;
    bool outside = l->bloomGlow != BloomInsideOnly, inside = l->bloomGlow != BloomOutsideOnly;
    i32 core = l->bloomCore;
    for (u32 v = 0; v < 256; v++) {
        float b = (float)v / 255.0f;
        float x = b * inten * 1.7f;
        i64 a = x > 1.0f ? 255 : (i64)(x * 255.0f + 0.5f);
        j->bloomOutA[v] = outside ? ClampByte(a) : 0;
        float s = 2.0f * (b - 0.5f);
        float w = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : (3.0f - 2.0f * s) * s * s;
        u32 c = 0;
        for (int sh = 0; sh < 24; sh += 8) {
            i64 ch = (l->bloomColor >> sh) & 255;
            ch += (i64)((float)(255 - ch) * w * (float)core / 100.0f + 0.5f);
            c |= ClampByte(ch) << sh;
        }
        j->bloomColor[v] = c;
    }
    float q = inten * 1.5f;
    u32 Q = q < 0.0f ? 0 : q > 1.0f ? 255 : (u32)(q * 255.0f + 0.5f);
    j->bloomInQ = inside ? Q : 0;
}

static void ComposeBand(i32 start, i32 end, void *ctx) {
    const ComposeJob *j = (const ComposeJob *)ctx;
    const FxPlanes *p = j->p;
    i32 n = j->area.x1 - j->area.x0;
    for (i32 y = j->area.y0 + start; y < j->area.y0 + end; y++) {
        size_t o = (size_t)y * j->stride + j->area.x0;
        size_t w = (size_t)(y - p->wy) * p->ww + (size_t)(j->area.x0 - p->wx);
        u32 *under = j->under + o, *over = j->over + o;
        const u8 *a = p->alpha + w;

        if (p->shadow) {
            const u8 *s = p->shadow + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = j->shadowA[s[i]];
                under[i] = al ? al << 24 | j->shadowColor : 0;
            }
        } else {
            memset(under, 0, (size_t)n * sizeof(u32));
        }
        if (p->outerGlow) {
            const u8 *g = p->outerGlow + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = j->glowA[g[i]];
                if (al) under[i] = BlendOver(under[i], al << 24 | j->glowColor);
            }
        }
        if (p->outerRing) {
            const u8 *r = p->outerRing + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = j->ringA[r[i]];
                if (al) under[i] = BlendOver(under[i], al << 24 | j->strokeColor);
            }
        }
        if (p->bloom) {
            const u8 *b = p->bloom + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = j->bloomOutA[b[i]];
                if (al) under[i] = BlendOver(under[i], al << 24 | j->bloomColor[b[i]]);
            }
        }

        if (p->innerGlow) {
            const u8 *g = p->innerGlow + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = Div255(Div255(a[i] * j->innerV[g[i]]) * j->innerOp);
                over[i] = al ? al << 24 | j->innerColor : 0;
            }
        } else {
            memset(over, 0, (size_t)n * sizeof(u32));
        }
        if (p->bloom && j->bloomInQ) {
            const u8 *b = p->bloom + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = Div255(a[i] * j->bloomInQ);
                if (al) over[i] = BlendOver(over[i], al << 24 | j->bloomColor[b[i]]);
            }
        }
        if (p->innerRing) {
            const u8 *r = p->innerRing + w;
            for (i32 i = 0; i < n; i++) {
                u32 al = j->ringA[r[i]];
                if (al) over[i] = BlendOver(over[i], al << 24 | j->strokeColor);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

// The under and over buffers of every layer whose effects show, hidden layers included (a
// hidden layer's effects are rendered too), and a fill buffer for bevel, colour overlay and
// gradient overlay.
i32 FxKeptBuffers(const Layer *l) {
    if (!LayerHasVisibleEffects(l)) return 0;
    return l->bevelEnabled || l->colorOverlayEnabled || l->gradientEnabled ? 3 : 2;
}

void FxRender(Document *doc, Layer *l) {
    i32 W = doc->width, H = doc->height;
    // A layer of another size than the canvas is a caller's fault; it gets no effects rather
    // than buffers that would be read out of bounds.
    if (!LayerHasVisibleEffects(l) || !l->pixels || l->width != W || l->height != H) {
        FreeBuffers(l);
        l->fxDirty = Rect{0, 0, 0, 0};
        return;
    }
    bool fillFx = l->bevelEnabled || l->colorOverlayEnabled || l->gradientEnabled;
    if (!fillFx) {
        XFree(l->fillBuffer);
        l->fillBuffer = nullptr;
    }
    Rect area = RectClip(l->fxDirty, W, H);
    l->fxDirty = Rect{0, 0, 0, 0};
    if (RectIsEmpty(area)) area = Rect{0, 0, 0, 0};
    const Rect marked = area;
    Rect all = {0, 0, W, H};

    if (l->gradientEnabled && !RectIsEmpty(area)) {
        // A gradient spans the content, so moved bounds change it everywhere. The bounds are
        // only taken over when this render acts on them; otherwise the next one still sees
        // them change.
        Rect b = MeasureContentBounds(l);
        if (!RectEqual(b, l->contentBounds)) area = all;
        l->contentBounds = b;
    }
    if (RectIsEmpty(area)) return;

    // Fresh buffers hold nothing yet, so all of them is rendered.
    size_t n = (size_t)W * H;
    if (fillFx && !l->fillBuffer) {
        l->fillBuffer = (u32 *)XCalloc(n, sizeof(u32));
        area = all;
    }
    if (!l->underBuffer || !l->overBuffer) {
        if (!l->underBuffer) l->underBuffer = (u32 *)XCalloc(n, sizeof(u32));
        if (!l->overBuffer) l->overBuffer = (u32 *)XCalloc(n, sizeof(u32));
        area = all;
    }
    // The composite was marked for the edit only; what changed beyond it must be composited
    // too. It is marked without a notification: this runs inside CompositeUpdate, which
    // hands the wider area to whoever shows the composite.
    if (l->visible && !RectEqual(area, marked))
        doc->compositeDirty = RectUnion(doc->compositeDirty, RectClip(area, W, H));

    FxPlanes p = {};
    Rect win = RectGrow(area, FxMargin(l), W, H);
    p.wx = win.x0;
    p.wy = win.y0;
    p.ww = win.x1 - win.x0;
    p.wh = win.y1 - win.y0;
    MakePlanes(l, &p, l->pixels, W);

    ComposeJob *job = (ComposeJob *)XCalloc(1, sizeof(ComposeJob));
    job->p = &p;
    job->area = area;
    job->stride = W;
    job->under = l->underBuffer;
    job->over = l->overBuffer;
    PrepareCompose(l, job);
    // Each plane is a loop over the area's pixels; with none, the buffers are only cleared.
    i32 planes = !!p.shadow + !!p.outerGlow + !!p.outerRing + 2 * !!p.bloom + !!p.innerGlow + !!p.innerRing;
    FxRun(FxPassCompose, area.y1 - area.y0, (i64)(area.x1 - area.x0) * (area.y1 - area.y0) * (planes > 1 ? planes : 1),
          ComposeBand, job);
    XFree(job);

    if (l->fillBuffer) FxRenderFill(l, &p, area);
    FreePlanes(&p);
}
