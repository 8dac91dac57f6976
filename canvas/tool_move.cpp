// The Move tool. A layer moves through its off-canvas content: each step clears the content's
// visible box at the old place and copies it at the new one, so nothing is lost past the canvas
// edge. Selected pixels float: each step restores the layer from the stroke's saved tiles,
// vacates the source and blends the floating copy at the offset.
//
// A layer with visible effects would have its effects rendered again at every step; instead the
// rendered effect images are copied at the start and shifted along, and rendered properly once
// at the end. The environment variable VLNOFASTFX (any value) turns that shortcut off.
#include "canvas/tool_move.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <cmath>
#include <cstring>

#include "canvas/tools.h"
#include "engine/composite.h"
#include "engine/effects.h"
#include "engine/links.h"
#include "engine/selection.h"
#include "engine/undo.h"

struct MoveState {
    u8 layerMode;
    u8 undoPushed;
    u8 madeContent;
    u8 mergeUndo;
    Rect contentBounds;       // content coordinates
    i32 contentStartX, contentStartY;
    i32 dx, dy;
    u8 hasSelection;
    u32 *floatPixels;
    Rect floatRect;
    i32 lastDx, lastDy;
    // Effects shortcut.
    u8 fxNudge, fxActive, fxDrawn;
    Rect fxRect;              // canvas coordinates
    u32 *fxUnder, *fxOver, *fxFill;
    i32 fxDx, fxDy;
    i32 layerIndex;           // the moved layer
    u8 wasModified;           // the document's modified flag when the move began
};
static MoveState gMove;

static const Rect NoRect = {0, 0, 0, 0};

static Rect Offset(Rect r, i32 dx, i32 dy) { return Rect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}; }

// The part of r within a width x height area; empty (all zero) when nothing is left.
static Rect Clip(Rect r, i32 width, i32 height) {
    Rect c = RectClip(r, width, height);
    return RectIsEmpty(c) ? NoRect : c;
}

// The bounds of both; an empty side adds nothing.
static Rect Union(Rect a, Rect b) { return RectIsEmpty(b) ? a : RectUnion(a, b); }

static Rect ContentBox(const OffCanvasContent *o) { return Rect{o->x, o->y, o->x + o->width, o->y + o->height}; }

static void FreeFxCopies() {
    XFree(gMove.fxUnder);
    XFree(gMove.fxOver);
    XFree(gMove.fxFill);
    gMove.fxUnder = gMove.fxOver = gMove.fxFill = nullptr;
    gMove.fxActive = gMove.fxDrawn = 0;
}

// A copy of rectangle r of a canvas-sized buffer.
static u32 *CopyRect(const u32 *buf, i32 stride, Rect r) {
    const i32 w = r.x1 - r.x0;
    u32 *out = (u32 *)XMalloc((size_t)w * (size_t)(r.y1 - r.y0) * sizeof(u32));
    for (i32 y = r.y0; y < r.y1; y++)
        memcpy(out + (size_t)(y - r.y0) * w, buf + (size_t)y * stride + r.x0, (size_t)w * sizeof(u32));
    return out;
}

static Rect AlphaBounds(const u32 *px, i32 w, i32 h) {
    i32 x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (i32 y = 0; y < h; y++) {
        const u32 *row = px + (size_t)y * w;
        i32 first = 0;
        while (first < w && !(row[first] >> 24)) first++;
        if (first == w) continue;
        i32 last = w - 1;
        while (!(row[last] >> 24)) last--;
        x0 = MinI(x0, first);
        x1 = MaxI(x1, last + 1);
        y0 = MinI(y0, y);
        y1 = y + 1;
    }
    return x1 > x0 ? Rect{x0, y0, x1, y1} : NoRect;
}

// A content that lies exactly on the canvas is dropped: the layer is a plain layer again.
static void DropIfOnCanvas(Layer *layer) {
    const OffCanvasContent *o = layer ? layer->offCanvas : nullptr;
    if (o && o->x == 0 && o->y == 0 && o->width == layer->width && o->height == layer->height) LayerDropOffCanvas(layer);
}

// The variable counts when it exists, whatever its value (also empty).
static bool FastFxDisabled() {
#ifdef _WIN32
    return GetEnvironmentVariableW(L"VLNOFASTFX", nullptr, 0) != 0;
#else
    return getenv("VLNOFASTFX") != nullptr;
#endif
}

static void PrepareFxShortcut(Document *doc, Layer *layer) {
    if (gMove.fxNudge || !LayerHasVisibleEffects(layer) || FastFxDisabled()) return;
    CompositeUpdate(doc);
    if (!RectIsEmpty(layer->fxDirty) || !layer->underBuffer || !layer->overBuffer || RectIsEmpty(gMove.contentBounds))
        return;
    Rect r = RectGrow(Offset(gMove.contentBounds, gMove.contentStartX, gMove.contentStartY), FxMargin(layer),
                      layer->width, layer->height);
    if (RectIsEmpty(r)) return;
    gMove.fxRect = r;
    gMove.fxUnder = CopyRect(layer->underBuffer, layer->width, r);
    gMove.fxOver = CopyRect(layer->overBuffer, layer->width, r);
    if (layer->fillBuffer) gMove.fxFill = CopyRect(layer->fillBuffer, layer->width, r);
    gMove.fxActive = 1;
    gMove.fxDx = gMove.fxDy = 0;
}

void ToolMoveBegin(Document *doc) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    gMove.madeContent = 0;
    gMove.layerIndex = doc->activeLayer;
    gMove.wasModified = doc->modified;
    gMove.dx = gMove.dy = 0;
    FreeFxCopies();
    XFree(gMove.floatPixels);
    gMove.floatPixels = nullptr;
    if (!SelExists(doc) && (layer->offCanvas || !layer->background)) {
        if (!layer->offCanvas) {
            OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
            o->width = layer->width;
            o->height = layer->height;
            o->pixels = (u32 *)XMalloc((size_t)o->width * (size_t)o->height * sizeof(u32));
            memcpy(o->pixels, layer->pixels, (size_t)o->width * (size_t)o->height * sizeof(u32));
            layer->offCanvas = o;
            gMove.madeContent = 1;
        }
        const OffCanvasContent *o = layer->offCanvas;
        gMove.layerMode = 1;
        gMove.contentBounds = AlphaBounds(o->pixels, o->width, o->height);
        gMove.contentStartX = o->x;
        gMove.contentStartY = o->y;
        gMove.undoPushed = 0;
        gMove.hasSelection = 0;
        PrepareFxShortcut(doc, layer);
        return;
    }
    gMove.layerMode = 0;
    gMove.hasSelection = SelExists(doc);
    Rect fr = {0, 0, layer->width, layer->height};
    if (gMove.hasSelection) fr = Clip(doc->selBounds, layer->width, layer->height);
    gMove.floatRect = fr;
    const i32 fw = fr.x1 - fr.x0, fh = fr.y1 - fr.y0;
    gMove.floatPixels = (u32 *)XMalloc((size_t)MaxI(fw, 1) * (size_t)MaxI(fh, 1) * sizeof(u32));
    for (i32 y = 0; y < fh; y++) {
        for (i32 x = 0; x < fw; x++) {
            const size_t at = (size_t)(fr.y0 + y) * layer->width + fr.x0 + x;
            u32 p = layer->pixels[at], m = doc->selMask ? doc->selMask[at] : 255u;
            if (m < 255) p = (p & 0xFFFFFFu) | Div255((p >> 24) * m) << 24;
            gMove.floatPixels[(size_t)y * fw + x] = p;
        }
    }
    // The layer's content past the canvas stays with the layer and takes the moved pixels.
    UndoStrokeBeginKeepOffCanvas(doc, doc->activeLayer, gMove.hasSelection ? L"Move Selection" : L"Move Layer");
    if (gMove.hasSelection) UndoStrokeSaveSelection(doc);
    UndoStrokeSaveRect(doc, fr);
    gMove.lastDx = gMove.lastDy = 0;
}

void ToolMoveDrag(Document *doc, double startX, double startY, double x, double y) {
    gMove.dx = (i32)fmax(-1e9, fmin(1e9, floor(x - startX + 0.5)));
    gMove.dy = (i32)fmax(-1e9, fmin(1e9, floor(y - startY + 0.5)));
    ToolMoveRender(doc);
}

static void RenderSelection(Document *doc, Layer *layer) {
    if (gMove.dx == gMove.lastDx && gMove.dy == gMove.lastDy) return;
    gMove.lastDx = gMove.dx;
    gMove.lastDy = gMove.dy;
    const Rect fr = gMove.floatRect, moved = Offset(fr, gMove.dx, gMove.dy);
    UndoStrokeRestore(doc);
    UndoStrokeSaveRect(doc, moved);
    const u32 other = ToolOtherColour() | 0xFF000000u;
    for (i32 y = fr.y0; y < fr.y1; y++) {
        u32 *row = layer->pixels + (size_t)y * layer->width;
        for (i32 x = fr.x0; x < fr.x1; x++) {
            u32 m = gMove.hasSelection ? doc->selMask[(size_t)y * doc->width + x] : 255u;
            if (!m) continue;
            u32 &p = row[x];
            if (layer->background) p = m == 255 ? other : LerpArgb(p, other, (i32)m);
            else p = (p & 0xFFFFFFu) | Div255((p >> 24) * (255 - m)) << 24;
        }
    }
    const Rect to = Clip(moved, layer->width, layer->height);
    const i32 fw = fr.x1 - fr.x0;
    for (i32 y = to.y0; y < to.y1; y++) {
        const u32 *src = gMove.floatPixels + (size_t)(y - moved.y0) * fw - moved.x0;
        u32 *row = layer->pixels + (size_t)y * layer->width;
        for (i32 x = to.x0; x < to.x1; x++)
            if (src[x] >> 24) row[x] = BlendOver(row[x], src[x]);
    }
    LayerInvalidateRect(doc, doc->activeLayer, Union(fr, to));
}

// Shifts the copied effect images to the current offset; the composite is redone over the
// area, the effects are not rendered again. Only what the new placement does not cover is
// cleared (the fill buffer there goes back to the layer's pixels).
static Rect ShiftFxCopies(Layer *layer) {
    const i32 w = layer->width, h = layer->height;
    const Rect old = Clip(Offset(gMove.fxRect, gMove.fxDx, gMove.fxDy), w, h);
    const Rect moved = Offset(gMove.fxRect, gMove.dx, gMove.dy), now = Clip(moved, w, h);
    const Rect cleared = Union(old, now);
    const i32 cw = gMove.fxRect.x1 - gMove.fxRect.x0;
    gMove.fxDrawn = 1;
    const u32 *copies[3] = {gMove.fxUnder, gMove.fxOver, gMove.fxFill};
    u32 *buffers[3] = {layer->underBuffer, layer->overBuffer, layer->fillBuffer};
    ToolParallelRows(cleared.y0, cleared.y1, [&](i32 y) {
        const u32 *pixels = layer->pixels + (size_t)y * w;
        for (i32 k = 0; k < 3; k++) {
            if (!buffers[k] || !copies[k]) continue;
            u32 *row = buffers[k] + (size_t)y * w;
            const bool fill = k == 2;
            ToolOutsideSpans(old, now, y, [&](i32 x0, i32 x1) {
                if (fill) memcpy(row + x0, pixels + x0, (size_t)(x1 - x0) * 4);
                else memset(row + x0, 0, (size_t)(x1 - x0) * 4);
            });
            if (y < now.y0 || y >= now.y1) continue;
            const u32 *src = copies[k] + (size_t)(y - moved.y0) * cw - moved.x0;
            if (!fill) {
                memcpy(row + now.x0, src + now.x0, (size_t)(now.x1 - now.x0) * 4);
                continue;
            }
            for (i32 x = now.x0; x < now.x1; x++) row[x] = (src[x] >> 24) ? src[x] : pixels[x];
        }
    });
    gMove.fxDx = gMove.dx;
    gMove.fxDy = gMove.dy;
    return cleared;
}

static void RenderLayer(Document *doc, Layer *layer) {
    const i32 index = doc->activeLayer;
    if (!gMove.undoPushed) {
        if (gMove.dx == 0 && gMove.dy == 0) return;
        if (!(gMove.mergeUndo && UndoTopIsLayerRecord(doc, index))) {
            UndoPushLayer(doc, index, L"Move Layer");
            // The record keeps the layer as it was, without the content made for this move.
            if (gMove.madeContent && doc->undoPosition > 0) DropIfOnCanvas(doc->undoRecords[doc->undoPosition - 1]->savedLayer);
        }
        gMove.undoPushed = 1;
    }
    OffCanvasContent *o = layer->offCanvas;
    if (!o) return;
    const i32 w = layer->width, h = layer->height;
    // The visible box at the old place is cleared where the new one does not cover it; the
    // new one is copied whole.
    const Rect old = Clip(ContentBox(o), w, h);
    o->x = gMove.contentStartX + gMove.dx;
    o->y = gMove.contentStartY + gMove.dy;
    const Rect now = Clip(ContentBox(o), w, h);
    const Rect dirty = Union(old, now);
    ToolParallelRows(dirty.y0, dirty.y1, [&](i32 y) {
        u32 *row = layer->pixels + (size_t)y * w;
        ToolOutsideSpans(old, now, y, [&](i32 x0, i32 x1) { memset(row + x0, 0, (size_t)(x1 - x0) * 4); });
        if (y >= now.y0 && y < now.y1)
            memcpy(row + now.x0, o->pixels + (size_t)(y - o->y) * o->width + (now.x0 - o->x), (size_t)(now.x1 - now.x0) * 4);
    });
    layer->thumbnailStale = 1;
    if (gMove.fxActive && index == gMove.layerIndex) {
        DocInvalidateRect(doc, Union(dirty, ShiftFxCopies(layer)));
    } else {
        LayerInvalidateRect(doc, index, dirty);
    }
}

void ToolMoveRender(Document *doc) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    if (gMove.layerMode) RenderLayer(doc, layer);
    else if (gMove.floatPixels) RenderSelection(doc, layer);
}

void ToolMoveEnd(Document *doc) {
    Layer *layer = DocActiveLayer(doc);
    if (gMove.layerMode) {
        gMove.layerMode = 0;
        if (layer && gMove.fxActive) {
            if (gMove.fxDrawn && layer->offCanvas) {
                Rect r = Clip(ContentBox(layer->offCanvas), layer->width, layer->height);
                r = Union(r, gMove.fxRect);
                r = Union(r, Clip(Offset(gMove.fxRect, gMove.fxDx, gMove.fxDy), layer->width, layer->height));
                LayerInvalidateRect(doc, gMove.layerIndex, r);
            }
        }
        FreeFxCopies();
        DropIfOnCanvas(layer);
        gMove.madeContent = 0;
    } else if (gMove.floatPixels) {
        const bool still = gMove.dx == 0 && gMove.dy == 0;
        if (still) {
            UndoStrokeCancel(doc);
        } else if (!gMove.hasSelection) {
            UndoStrokeCommit(doc);
        } else {
            // The selection moves with the pixels; what leaves the canvas is dropped.
            const i32 w = doc->width, h = doc->height;
            u8 *shifted = (u8 *)XCalloc((size_t)w * (size_t)h, 1);
            const Rect from = Clip(Offset(Rect{0, 0, w, h}, -gMove.dx, -gMove.dy), w, h);
            for (i32 y = from.y0; y < from.y1; y++)
                memcpy(shifted + (size_t)(y + gMove.dy) * w + from.x0 + gMove.dx, doc->selMask + (size_t)y * w + from.x0,
                       (size_t)(from.x1 - from.x0));
            XFree(doc->selMask);
            doc->selMask = shifted;
            SelUpdateBounds(doc);
            EngineNotifyChange(doc, ChangeSelection, Rect{0, 0, w, h});
            UndoStrokeCommit(doc);
        }
        XFree(gMove.floatPixels);
        gMove.floatPixels = nullptr;
    }
}

void ToolMoveAbort(Document *doc) {
    if (gMove.layerMode) {
        FreeFxCopies();
        gMove.layerMode = 0;
        // Undone and forgotten: a cancelled move leaves nothing to redo.
        if (gMove.undoPushed) UndoCancelLast(doc);
        if (gMove.madeContent) DropIfOnCanvas(DocActiveLayer(doc));
        gMove.madeContent = 0;
        gMove.undoPushed = 0;
    } else if (gMove.floatPixels) {
        UndoStrokeCancel(doc);
        XFree(gMove.floatPixels);
        gMove.floatPixels = nullptr;
    } else {
        return;
    }
    // Stepping the record back counts as a change; a move that never happened changes nothing.
    // The title and the tab were drawn during that step, with the mark: they are drawn again.
    doc->modified = gMove.wasModified;
    EngineNotifyChange(doc, ChangeHistory, NoRect);
}

bool ToolMoveNudgeBy(Document *doc, i32 dx, i32 dy) {
    gMove.fxNudge = 1;
    ToolMoveBegin(doc);
    gMove.fxNudge = 0;
    gMove.dx = dx;
    gMove.dy = dy;
    gMove.mergeUndo = 1;
    ToolMoveRender(doc);
    gMove.mergeUndo = 0;
    ToolMoveEnd(doc);
    return true;
}
