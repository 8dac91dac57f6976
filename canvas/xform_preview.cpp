// Layer Rotate and Layer Resize: the session with its handles, the mouse, and the preview drawn
// into the layer. Window-free, so the benchmarks build it on the host; the messages, the
// apply and the end of a session are in xform.cpp.
#include "canvas/xform.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "canvas/tools.h"
#include "engine/effects.h"
#include "engine/layer_cmds.h"
#include "engine/links.h"
#include "engine/resample.h"
#include "engine/transform.h"

// The one session that every function here reads and writes; XformStart resets it with a fresh
// TransformSession and XformDiscard frees its buffers and clears it again.
TransformSession gXform;

// Rotate sessions keep a copy scaled so its larger side is this many pixels, for the quick preview
// while dragging.
static const i32 ReducedSide = 320;
static const Rect NoRect = {0, 0, 0, 0};

static i64 MinI64(i64 a, i64 b) { return a < b ? a : b; }

// Checked before each access to doc->layers, since the session's index is kept from the start and
// the document may be null.
static bool LayerIndexValid(const Document *doc) {
    return doc && gXform.layerIndex >= 0 && gXform.layerIndex < doc->layerCount;
}

bool XformIsActive() { return gXform.active != 0; }

// ---- Handles and the target box ----

static bool MovesLeft(i32 k) { return k == 0 || k == 3 || k == 5; }
// Handles are numbered row by row: 0 1 2 along the top, 3 and 4 at the middle of the sides, 5 6 7
// along the bottom, as XformHandlePositions lays them out; -1 and -2 move no edge.
static bool MovesRight(i32 k) { return k == 2 || k == 4 || k == 7; }
static bool MovesTop(i32 k) { return k == 0 || k == 1 || k == 2; }
static bool MovesBottom(i32 k) { return k == 5 || k == 6 || k == 7; }

// Rotate has a single handle, half the content height from the centre, turned by the angle: at 0
// degrees it sits straight above the centre, at 90 straight to its right. Resize has eight, on the
// box's corners and edge midpoints, so the caller's array needs room for eight.
i32 XformHandlePositions(double (*p)[2]) {
    const TransformSession &s = gXform;
    if (s.mode == 1) {
        const double a = s.angle * M_PI / 180.0, half = s.contentHeight / 2.0;
        p[0][0] = s.centerX + sin(a) * half;
        p[0][1] = s.centerY - cos(a) * half;
        return 1;
    }
    const double mx = (s.boxX0 + s.boxX1) / 2.0, my = (s.boxY0 + s.boxY1) / 2.0;
    const double xs[8] = {s.boxX0, mx, s.boxX1, s.boxX0, s.boxX1, s.boxX0, mx, s.boxX1};
    const double ys[8] = {s.boxY0, s.boxY0, s.boxY0, my, my, s.boxY1, s.boxY1, s.boxY1};
    for (i32 i = 0; i < 8; i++) {
        p[i][0] = xs[i];
        p[i][1] = ys[i];
    }
    return 8;
}

// A box coordinate rounded to a whole pixel that pixel arithmetic can take.
static i32 RoundPixel(double v) { return (i32)fmax(-1e9, fmin(1e9, floor(v + 0.5))); }

// The size is the rounded box size, at least 1. The edge that a left or top handle does not move
// is the one rounded, so that rounding shifts only the dragged edge: boxX0 10.6, boxX1 50.2 gives
// width 40, x 10 while dragging a left handle, otherwise x 11.
void XformTargetRect(i32 *width, i32 *height, i32 *x, i32 *y) {
    const TransformSession &s = gXform;
    *width = MaxI(1, (i32)fmin(1e9, floor(s.boxX1 - s.boxX0 + 0.5)));
    *height = MaxI(1, (i32)fmin(1e9, floor(s.boxY1 - s.boxY0 + 0.5)));
    *x = MovesLeft(s.dragHandle) ? RoundPixel(s.boxX1) - *width : RoundPixel(s.boxX0);
    *y = MovesTop(s.dragHandle) ? RoundPixel(s.boxY1) - *height : RoundPixel(s.boxY0);
}

// Corners come in the order top-left, top-right, bottom-right, bottom-left; for rotate they are
// the content rectangle's corners turned about the centre. The label shows the angle to one
// decimal, or the target width and height.
bool XformOverlay(double corners[4][2], double (*handles)[2], i32 *handleCount, wchar_t *label, i32 labelCapacity) {
    const TransformSession &s = gXform;
    if (!s.active) return false;
    if (s.mode == 1) {
        const double a = s.angle * M_PI / 180.0, c = cos(a), sn = sin(a);
        const double hw = s.contentWidth / 2.0, hh = s.contentHeight / 2.0;
        const double dx[4] = {-hw, hw, hw, -hw}, dy[4] = {-hh, -hh, hh, hh};
        for (i32 i = 0; i < 4; i++) {
            corners[i][0] = s.centerX + dx[i] * c - dy[i] * sn;
            corners[i][1] = s.centerY + dx[i] * sn + dy[i] * c;
        }
        if (label && labelCapacity > 0) swprintf(label, (size_t)labelCapacity, L"%.1f\u00B0", s.angle);
    } else {
        const double xs[4] = {s.boxX0, s.boxX1, s.boxX1, s.boxX0}, ys[4] = {s.boxY0, s.boxY0, s.boxY1, s.boxY1};
        for (i32 i = 0; i < 4; i++) {
            corners[i][0] = xs[i];
            corners[i][1] = ys[i];
        }
        i32 w, h, x, y;
        XformTargetRect(&w, &h, &x, &y);
        if (label && labelCapacity > 0) swprintf(label, (size_t)labelCapacity, L"%d \u00D7 %d", w, h);
    }
    *handleCount = XformHandlePositions(handles);
    return true;
}

// ---- Mouse ----

void XformMouseDown(Document *doc, double x, double y, i32 button, i32 mods) {
    TransformSession &s = gXform;
    if (!s.active || button != ToolButtonLeft || s.dragging) return;
    const double scale = ToolScreenScale(doc);
    // The hit radius is 9 screen pixels, squared and converted to image units: at scale 2 it is
    // 4.5 image pixels, so reach is 20.25. Scales of 0.01 or less use 81.
    const double reach = scale <= 0.01 ? 81.0 : (9.0 / scale) * (9.0 / scale);
    double p[8][2];
    const i32 n = XformHandlePositions(p);
    i32 hit = -1;
    double best = 0;
    for (i32 i = 0; i < n; i++) {
        const double d = (p[i][0] - x) * (p[i][0] - x) + (p[i][1] - y) * (p[i][1] - y);
        // With <= a later handle wins a tie.
        if (d <= reach && (hit < 0 || d <= best)) {
            hit = i;
            best = d;
        }
    }
    // The start point and box are kept so that moves are computed from the press, not step by
    // step.
    s.dragStartX = x;
    s.dragStartY = y;
    s.dragging = 1;
    s.startBoxX0 = s.boxX0;
    s.startBoxY0 = s.boxY0;
    s.startBoxX1 = s.boxX1;
    s.startBoxY1 = s.boxY1;
    // Shift is read only at the press; the pointer's start angle lets a rotation follow the change
    // in angle around the centre.
    if (hit >= 0) {
        s.dragHandle = hit;
        s.moving = 0;
        s.proportional = (mods & ToolModShift) != 0;
        s.startAngle = s.angle;
        s.startPointerAngle = atan2(y - s.centerY, x - s.centerX);
        return;
    }
    // A press away from every handle moves the whole content.
    s.dragHandle = -2;
    s.moving = 1;
    s.startOffsetX = s.offsetX;
    s.startOffsetY = s.offsetY;
}

// The new box is the start box plus the pointer's total travel on the edges the handle moves, kept
// at least 1 pixel wide and high without moving the fixed edge.
static void DragResize(double x, double y) {
    TransformSession &s = gXform;
    const i32 k = s.dragHandle;
    const double dx = x - s.dragStartX, dy = y - s.dragStartY;
    double x0 = s.startBoxX0, y0 = s.startBoxY0, x1 = s.startBoxX1, y1 = s.startBoxY1;
    if (MovesLeft(k)) x0 += dx;
    if (MovesRight(k)) x1 += dx;
    if (MovesTop(k)) y0 += dy;
    if (MovesBottom(k)) y1 += dy;
    if (x1 - x0 < 1) {
        if (MovesLeft(k)) x0 = x1 - 1;
        else x1 = x0 + 1;
    }
    if (y1 - y0 < 1) {
        if (MovesTop(k)) y0 = y1 - 1;
        else y1 = y0 + 1;
    }
    if (s.proportional) {
        const double w0 = s.startBoxX1 - s.startBoxX0, h0 = s.startBoxY1 - s.startBoxY0;
        const double nw = x1 - x0, nh = y1 - y0;
        // Corner handles scale both sides by the larger of the two factors: a 100 x 50 box dragged
        // to 120 x 55 gives factors 1.2 and 1.1, so 120 x 60. Side handles scale the other axis
        // about the start box's centre.
        if (k == 0 || k == 2 || k == 5 || k == 7) {
            const double f = fmax(nw / w0, nh / h0);
            if (MovesLeft(k)) x0 = x1 - f * w0;
            else x1 = x0 + f * w0;
            if (MovesTop(k)) y0 = y1 - f * h0;
            else y1 = y0 + f * h0;
        } else if (k == 3 || k == 4) {
            const double mid = (s.startBoxY0 + s.startBoxY1) / 2.0, h = nw / w0 * h0;
            y0 = mid - h / 2.0;
            y1 = mid + h / 2.0;
        } else {
            const double mid = (s.startBoxX0 + s.startBoxX1) / 2.0, w = nh / h0 * w0;
            x0 = mid - w / 2.0;
            x1 = mid + w / 2.0;
        }
    }
    s.boxX0 = x0;
    s.boxY0 = y0;
    s.boxX1 = x1;
    s.boxY1 = y1;
}

void XformMouseMove(Document *doc, double x, double y) {
    TransformSession &s = gXform;
    if (!s.active || !s.dragging) return;
    if (s.moving) {
        // The move is rounded to whole pixels, so offsets stay integer and the centre and box move
        // by the same amount.
        const i32 dx = RoundPixel(x - s.dragStartX), dy = RoundPixel(y - s.dragStartY);
        s.offsetX = s.startOffsetX + dx;
        s.offsetY = s.startOffsetY + dy;
        s.centerX = s.initialCenterX + s.offsetX;
        s.centerY = s.initialCenterY + s.offsetY;
        s.boxX0 = s.startBoxX0 + dx;
        s.boxY0 = s.startBoxY0 + dy;
        s.boxX1 = s.startBoxX1 + dx;
        s.boxY1 = s.startBoxY1 + dy;
    } else if (s.mode == 1) {
        // Start 170 degrees and a pointer turned 20 degrees further give 190, which the loops wrap
        // to -170, keeping the angle in (-180, 180].
        double a = s.startAngle + (atan2(y - s.centerY, x - s.centerX) - s.startPointerAngle) * 180.0 / M_PI;
        while (a > 180.0) a -= 360.0;
        while (a <= -180.0) a += 360.0;
        s.angle = a;
    } else {
        DragResize(x, y);
    }
    // A move does not change the angle or size, so the exact preview only redraws the cached
    // result at the new place.
    XformRenderPreview(doc, !s.moving);
    EngineNotifyChange(doc, ChangeSelectionOutline, NoRect);
}

void XformMouseUp(Document *doc) {
    TransformSession &s = gXform;
    if (!s.active) return;
    const bool was = s.dragging;
    s.dragging = 0;
    s.moving = 0;
    // After a drag the approximate preview is replaced by an exact one.
    if (was && s.previewApproximate) XformRenderPreview(doc, 0);
    EngineNotifyChange(doc, ChangeSelectionOutline, NoRect);
}

// ---- Preview ----

// The resize box lies at the content's own size and place: the layer as it was is the preview.
static bool ResizeIsIdentity(i32 w, i32 h, i32 x, i32 y) {
    // The box is compared in whole pixels with where the content first stood.
    const TransformSession &s = gXform;
    return w == s.contentWidth && h == s.contentHeight && x == RoundPixel(s.initialCenterX - s.contentWidth / 2.0) &&
           y == RoundPixel(s.initialCenterY - s.contentHeight / 2.0);
}

static bool RotateIsIdentity() {
    const TransformSession &s = gXform;
    // Angles under 0.005 degrees count as none.
    return fabs(s.angle) < 0.005 && s.offsetX == 0 && s.offsetY == 0;
}

static void ShowOriginal(Document *doc) {
    // The layer is rebuilt only after a preview changed it; effects stay hidden while the session
    // runs.
    if (gXform.changed) XformRestoreLayer(doc, 1);
    gXform.previewApproximate = 0;
}

// Takes ownership of pixels and frees the previous result.
static void ReplaceCache(u32 *pixels, i32 w, i32 h, double angle) {
    XFree(gXform.cached);
    gXform.cached = pixels;
    gXform.cachedWidth = w;
    gXform.cachedHeight = h;
    gXform.cachedAngle = angle;
}

// A result over XformPreviewMaxPixels leaves the layer as last drawn; XformApply tests the values,
// not this preview. Resize results are resampled once per size and kept; rotate results are kept
// per angle. The rotate bounds for 100 x 50 at 90 degrees are 50 x 100.
void XformRenderPreview(Document *doc, u8 quick) {
    TransformSession &s = gXform;
    if (!s.active || !LayerIndexValid(doc)) return;
    if (s.mode == 2) {
        i32 w, h, x, y;
        XformTargetRect(&w, &h, &x, &y);
        if (ResizeIsIdentity(w, h, x, y)) return ShowOriginal(doc);
        if ((double)w * h > XformPreviewMaxPixels) return;
        if (quick) {
            XformDrawPreview(doc, x, y, s.content, s.contentWidth, s.contentHeight, w, h);
            s.previewApproximate = 1;
            return;
        }
        if (!s.cached || s.cachedWidth != w || s.cachedHeight != h) {
            u32 *resized = ImgResample(s.content, s.contentWidth, s.contentHeight, w, h, 1);
            if (!resized) return;
            ReplaceCache(resized, w, h, 0);
        }
        XformDrawPreview(doc, x, y, s.cached, w, h, w, h);
        s.previewApproximate = 0;
        return;
    }
    if (RotateIsIdentity()) return ShowOriginal(doc);
    double c, sn;
    ImgRotationCosSin(s.angle, &c, &sn);
    const double bw = fabs(s.contentWidth * c) + fabs(s.contentHeight * sn);
    const double bh = fabs(s.contentWidth * sn) + fabs(s.contentHeight * c);
    if (bw * bh > XformPreviewMaxPixels) return;
    // Without a reduced copy (content no larger than 320) a quick request renders exactly.
    if (quick && s.reduced) {
        i32 rw, rh;
        u32 *turned = ImgFreeRotate(s.reduced, s.reducedWidth, s.reducedHeight, s.angle, 0, &rw, &rh, 1);
        if (!turned) return;
        const i32 dw = (i32)ceil(bw), dh = (i32)ceil(bh);
        // The small rotated copy is stretched to the full rotated bounds, rounded up.
        XformDrawPreview(doc, RoundPixel(s.centerX - dw / 2.0), RoundPixel(s.centerY - dh / 2.0), turned, rw, rh, dw, dh);
        XFree(turned);
        s.previewApproximate = 1;
        return;
    }
    if (!s.cached || s.cachedAngle != s.angle) {
        i32 tw, th;
        u32 *turned = ImgFreeRotate(s.content, s.contentWidth, s.contentHeight, s.angle, 0, &tw, &th, 1);
        if (!turned) return;
        ReplaceCache(turned, tw, th, s.angle);
    }
    XformDrawPreview(doc, RoundPixel(s.centerX - s.cachedWidth / 2.0), RoundPixel(s.centerY - s.cachedHeight / 2.0),
                     s.cached, s.cachedWidth, s.cachedHeight, s.cachedWidth, s.cachedHeight);
    s.previewApproximate = 0;
}

// Draws src into the layer at x, y, scaled by nearest neighbour to dw x dh and clipped to the
// layer. Pixels of the last footprint, or the whole layer on the first draw, that dest does not
// cover are cleared, and the new footprint is kept for the next call.
void XformDrawPreview(Document *doc, i32 x, i32 y, const u32 *src, i32 sw, i32 sh, i32 dw, i32 dh) {
    TransformSession &s = gXform;
    if (!LayerIndexValid(doc) || sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
    Layer *layer = doc->layers[s.layerIndex];
    LayerDropOffCanvas(layer);
    const i32 lw = layer->width, lh = layer->height;
    // Computed in double so that x + dw cannot overflow before the clamp.
    Rect dest = {(i32)fmax(0.0, (double)x), (i32)fmax(0.0, (double)y), (i32)fmin((double)lw, (double)x + dw),
                 (i32)fmin((double)lh, (double)y + dh)};
    if (RectIsEmpty(dest)) dest = Rect{0, 0, 0, 0};
    const Rect whole = {0, 0, lw, lh};
    const bool first = !s.footprintValid;
    // On the first draw the layer still holds its original content, so all of it is cleared.
    const Rect clear = first ? whole : s.footprint;
    const bool same = sw == dw && sh == dh;
    // Source columns for nearest neighbour, once per preview, in 64 bits: large layers
    // overflow the products in 32.
    i32 *columns = nullptr;
    if (!same && !RectIsEmpty(dest)) {
        columns = (i32 *)XMalloc((size_t)(dest.x1 - dest.x0) * sizeof(i32));
        // With sw 100, dw 200 and x 10, columns 10 and 11 read source column 0 and column 12 reads
        // column 1.
        for (i32 col = dest.x0; col < dest.x1; col++)
            columns[col - dest.x0] = (i32)MinI64(((i64)col - x) * sw / dw, sw - 1);
    }
    // Rows of both the area to clear and the area to draw are visited.
    const Rect rows = RectIsEmpty(dest) ? clear : RectIsEmpty(clear) ? dest : RectUnion(clear, dest);
    ToolParallelRows(rows.y0, rows.y1, [&](i32 row) {
        u32 *out = layer->pixels + (size_t)row * lw;
        ToolOutsideSpans(clear, dest, row, [&](i32 x0, i32 x1) { memset(out + x0, 0, (size_t)(x1 - x0) * sizeof(u32)); });
        if (row < dest.y0 || row >= dest.y1) return;
        const i64 v = (i64)row - y;
        if (same) {
            // The offset dest.x0 - x skips the source columns clipped off the left edge.
            memcpy(out + dest.x0, src + (size_t)v * sw + (dest.x0 - x), (size_t)(dest.x1 - dest.x0) * sizeof(u32));
            return;
        }
        const u32 *in = src + (size_t)MinI64(v * sh / dh, sh - 1) * sw;
        for (i32 col = dest.x0; col < dest.x1; col++) out[col] = in[columns[col - dest.x0]];
    });
    XFree(columns);
    layer->thumbnailStale = 1;
    const Rect old = s.footprint;
    s.footprint = dest;
    s.footprintValid = 1;
    s.changed = 1;
    // Both the old and new footprints are redrawn, so nothing of the previous preview remains on
    // screen.
    LayerInvalidateRect(doc, s.layerIndex, first ? whole : RectIsEmpty(s.footprint) ? old : RectUnion(old, s.footprint));
}

// Each restore duplicates savedLayer, so it can be restored again. The whole layer's effects are
// marked for recomputing, and the footprint is cleared because the original content is back in the
// layer.
void XformRestoreLayer(Document *doc, u8 keepEffectsHidden) {
    TransformSession &s = gXform;
    if (!LayerIndexValid(doc) || !s.savedLayer) return;
    Layer *fresh = LayerDuplicate(s.savedLayer);
    if (keepEffectsHidden && s.effectsHidden) fresh->effectsHidden = 1;
    fresh->fxDirty = Rect{0, 0, fresh->width, fresh->height};
    fresh->thumbnailStale = 1;
    LayerDestroy(doc->layers[s.layerIndex]);
    doc->layers[s.layerIndex] = fresh;
    s.changed = 0;
    s.footprintValid = 0;
    s.footprint = Rect{0, 0, 0, 0};
    LayerInvalidateRect(doc, s.layerIndex, Rect{0, 0, doc->width, doc->height});
}

// ---- Start and end of a session ----

bool XformStart(Document *doc, i32 mode, i32 previousTool) {
    Layer *layer = DocActiveLayer(doc);
    double cx = 0, cy = 0;
    i32 w = 0, h = 0;
    // The copy is cropped to the visible content, with its centre in cx, cy.
    u32 *content = layer && !layer->background ? LayerCopyContent(layer, &w, &h, &cx, &cy) : nullptr;
    if (!content) return false;
    TransformSession &s = gXform;
    s = TransformSession{};
    s.active = 1;
    s.mode = mode;
    s.document = doc;
    s.layerIndex = doc->activeLayer;
    s.previousTool = previousTool;
    // Duplicated before effects are hidden, so restoring with keepEffectsHidden 0 brings them
    // back.
    s.savedLayer = LayerDuplicate(layer);
    s.savedModified = doc->modified;
    if (LayerHasVisibleEffects(layer)) {
        layer->effectsHidden = 1;
        layer->fxDirty = Rect{0, 0, layer->width, layer->height};
        s.effectsHidden = 1;
        DocInvalidateAll(doc);
    }
    s.content = content;
    s.contentWidth = w;
    s.contentHeight = h;
    s.dragHandle = -1;
    s.centerX = s.initialCenterX = cx;
    s.centerY = s.initialCenterY = cy;
    s.boxX0 = cx - w / 2.0;
    s.boxY0 = cy - h / 2.0;
    s.boxX1 = cx + w / 2.0;
    s.boxY1 = cy + h / 2.0;
    const i32 larger = MaxI(w, h);
    if (mode == 1 && larger > ReducedSide) {
        // A 1000 x 400 layer gives a 320 x 128 copy.
        s.reducedWidth = MaxI(1, (i32)((double)w * ReducedSide / larger + 0.5));
        s.reducedHeight = MaxI(1, (i32)((double)h * ReducedSide / larger + 0.5));
        s.reduced = ImgResample(content, w, h, s.reducedWidth, s.reducedHeight, 1);
    }
    return true;
}

// Frees every buffer the session owns and resets it.
void XformDiscard() {
    TransformSession &s = gXform;
    LayerDestroyIfSet(s.savedLayer);
    XFree(s.content);
    XFree(s.cached);
    XFree(s.reduced);
    s = TransformSession{};
}

bool XformHasChange() {
    if (gXform.mode == 1) return !RotateIsIdentity();
    i32 w, h, x, y;
    XformTargetRect(&w, &h, &x, &y);
    return !ResizeIsIdentity(w, h, x, y);
}
