// The document composite: kept up to date over its dirty rows, read by the view, the picker,
// the flat savers and printing; and Merge Down and Flatten, which rebuild the stack from it.
#include "composite_p.h"

#include "effects.h"
#include "links.h"

#include <cstdlib>
#include <cstring>

// Pixels per stretch of a row that every layer is blended into before moving on, so that the
// accumulator stays in the first-level cache while the layers stream past it.
static const i32 kChunk = 1024;

namespace {
struct RowPart {
    const u32 *pixels;   // canvas-sized buffer of the part
    CompositeRowFn mix;
    u32 op;
};
}  // namespace

void CompositeRowsBand(i32 start, i32 end, void *ctx) {
    const CompositeJob *job = (const CompositeJob *)ctx;
    i32 stride = job->stride;
    // The parts of every visible layer, bottom to top: under buffer, pixels (or fill buffer),
    // over buffer. A layer of any other size than the canvas is a caller's fault; it is left
    // out rather than read out of bounds.
    RowPart *parts = (RowPart *)XMalloc(sizeof(RowPart) * 3 * (size_t)(job->layerCount > 0 ? job->layerCount : 1));
    i32 count = 0;
    for (i32 i = 0; i < job->layerCount; i++) {
        const Layer *l = job->layers[i];
        if (!l || !l->visible || !l->pixels || l->width != stride || l->height < job->y1) continue;
        u32 op = l->opacity < 0 ? 0 : l->opacity > 255 ? 255 : (u32)l->opacity;
        if (op == 0) continue;  // every scaled alpha is 0
        CompositeRowFn normal = CompositeRowKernel(BlendNormal, op);
        // Effect buffers are only shown while the effects are; hidden ones may be stale.
        bool fx = LayerHasVisibleEffects(l);
        if (fx && l->underBuffer) parts[count++] = RowPart{l->underBuffer, normal, op};
        const u32 *body = fx && l->fillBuffer ? l->fillBuffer : l->pixels;
        parts[count++] = RowPart{body, CompositeRowKernel(l->blendMode, op), op};
        if (fx && l->overBuffer) parts[count++] = RowPart{l->overBuffer, normal, op};
    }
    CompositeRowFn first = count ? CompositeFirstKernel(parts[0].op) : nullptr;
    for (i32 y = job->y0 + start; y < job->y0 + end; y++) {
        size_t row = (size_t)y * stride;
        for (i32 x = job->x0; x < job->x1; x += kChunk) {
            i32 n = job->x1 - x < kChunk ? job->x1 - x : kChunk;
            u32 *acc = job->out + row + x;
            if (!count) {
                memset(acc, 0, (size_t)n * sizeof(u32));
                continue;
            }
            first(acc, parts[0].pixels + row + x, n, parts[0].op);
            for (i32 p = 1; p < count; p++) parts[p].mix(acc, parts[p].pixels + row + x, n, parts[p].op);
        }
    }
    XFree(parts);
}

static bool FxDirtyOrPlain(const Layer *l) { return l->fxDirty.x1 > l->fxDirty.x0 || !LayerHasVisibleEffects(l); }

// The one layer the composite can be without a copy, or null.
static Layer *PlainOnlyLayer(const Document *doc) {
    Layer *only = nullptr;
    for (i32 i = 0; i < doc->layerCount; i++) {
        if (!doc->layers[i]->visible) continue;
        if (only) return nullptr;
        only = doc->layers[i];
    }
    if (!only || !only->pixels || only->width != doc->width || only->height != doc->height) return nullptr;
    if (only->opacity != 255 || only->blendMode != BlendNormal || only->fillBuffer) return nullptr;
    if (LayerHasVisibleEffects(only)) return nullptr;
    return only;
}

static void RunJob(Layer **layers, i32 count, i32 stride, Rect area, u32 *out) {
    CompositeJob job = {layers, count, stride, area.x0, area.y0, area.x1, area.y1, out};
    i64 pixels = (i64)(area.y1 - area.y0) * (area.x1 - area.x0);
    ParallelForWork(area.y1 - area.y0, pixels * (count > 1 ? count : 1), CompositeRowsBand, &job);
}

// Returns the area brought up to date, which a render of layer effects may have widened
// beyond what was marked: the caller that shows the composite repaints it. Nothing here
// notifies, so it may run inside painting and on the batch thread.
Rect CompositeUpdate(Document *doc) {
    if (Layer *only = PlainOnlyLayer(doc)) {
        doc->composite = only->pixels;
        XFree(doc->ownComposite);
        doc->ownComposite = nullptr;
        for (i32 i = 0; i < doc->layerCount; i++)
            if (FxDirtyOrPlain(doc->layers[i])) FxRender(doc, doc->layers[i]);
        Rect changed = RectClip(doc->compositeDirty, doc->width, doc->height);
        doc->compositeDirty = Rect{0, 0, 0, 0};
        return RectIsEmpty(changed) ? Rect{0, 0, 0, 0} : changed;
    }
    Rect area;
    if (doc->ownComposite) {
        area = RectClip(doc->compositeDirty, doc->width, doc->height);
    } else {
        doc->ownComposite = (u32 *)XCalloc((size_t)doc->width * doc->height, sizeof(u32));
        area = DocCanvasRect(doc);
    }
    doc->composite = doc->ownComposite;
    doc->compositeDirty = Rect{0, 0, 0, 0};
    if (RectIsEmpty(area)) return Rect{0, 0, 0, 0};
    for (i32 i = 0; i < doc->layerCount; i++)
        if (FxDirtyOrPlain(doc->layers[i])) FxRender(doc, doc->layers[i]);
    // A render that had to go beyond its dirty rectangle (a gradient whose content bounds
    // moved, buffers just made) marked the wider area dirty again: it is composited now too.
    Rect more = RectClip(doc->compositeDirty, doc->width, doc->height);
    if (!RectIsEmpty(more)) area = RectUnion(area, more);
    doc->compositeDirty = Rect{0, 0, 0, 0};
    RunJob(doc->layers, doc->layerCount, doc->width, area, doc->ownComposite);
    return area;
}

u32 CompositePixelAt(Document *doc, i32 x, i32 y) {
    if (x < 0 || y < 0 || x >= doc->width || y >= doc->height) return 0;
    CompositeUpdate(doc);
    return doc->composite[(size_t)y * doc->width + x];
}

static void FillFlattened(const Document *doc, u32 *copy, u32 color, bool onto) {
    size_t n = (size_t)doc->width * doc->height;
    if (!onto) {
        memcpy(copy, doc->composite, n * sizeof(u32));
    } else {
        u32 backdrop = color | 0xFF000000u;
        for (size_t i = 0; i < n; i++) copy[i] = BlendOver(backdrop, doc->composite[i]);
    }
}

u32 *CompositeFlattenedCopy(Document *doc, u32 color, bool onto) {
    CompositeUpdate(doc);
    u32 *copy = (u32 *)XMalloc((size_t)doc->width * doc->height * sizeof(u32));
    FillFlattened(doc, copy, color, onto);
    return copy;
}

// As CompositeFlattenedCopy, for a document read from a file nobody chose (a batch): the
// composite and the copy, the two canvas-sized buffers a flattening allocates, come from the
// failing heap, and null (the document as it was) tells that one of them could not be had.
u32 *CompositeTryFlattenedCopy(Document *doc, u32 color, bool onto) {
    size_t n = (size_t)doc->width * doc->height;
    if (!doc->ownComposite && !PlainOnlyLayer(doc)) {
        u32 *composite = (u32 *)calloc(n, sizeof(u32));
        if (!composite) return nullptr;
        doc->ownComposite = composite;
        doc->compositeDirty = DocCanvasRect(doc);
    }
    u32 *copy = (u32 *)malloc(n * sizeof(u32));
    if (!copy) return nullptr;
    CompositeUpdate(doc);
    FillFlattened(doc, copy, color, onto);
    return copy;
}

// A layer's content that hangs past the canvas must take in the merged pixels: the Move tool
// and the whole-layer commands work from it, and would otherwise bring back the lower layer as
// it was before the merge. The content grows to cover the canvas too, since the upper layer
// may have added pixels where it did not reach.
static void MergeIntoOffCanvas(Layer *l) {
    OffCanvasContent *o = l->offCanvas;
    if (!o || !o->pixels) return;
    i64 x0 = o->x < 0 ? o->x : 0, y0 = o->y < 0 ? o->y : 0;
    i64 x1 = (i64)o->x + o->width, y1 = (i64)o->y + o->height;
    if (x1 < l->width) x1 = l->width;
    if (y1 < l->height) y1 = l->height;
    i64 w = x1 - x0, h = y1 - y0;
    u32 *grown = (u32 *)XCalloc((size_t)(w * h), sizeof(u32));
    for (i32 y = 0; y < o->height; y++)
        memcpy(grown + (size_t)((o->y - y0 + y) * w + (o->x - x0)), o->pixels + (size_t)y * o->width,
               (size_t)o->width * sizeof(u32));
    for (i32 y = 0; y < l->height; y++)
        memcpy(grown + (size_t)((y - y0) * w - x0), l->pixels + (size_t)y * l->width, (size_t)l->width * sizeof(u32));
    XFree(o->pixels);
    o->pixels = grown;
    o->x = (i32)x0;
    o->y = (i32)y0;
    o->width = (i32)w;
    o->height = (i32)h;
}

void DocMergeDown(Document *doc, i32 index) {
    if (index < 1 || index >= doc->layerCount) return;
    Layer *lower = doc->layers[index - 1], *upper = doc->layers[index];
    Rect all = {0, 0, doc->width, doc->height};
    lower->fxDirty = all;
    upper->fxDirty = all;
    // FxRender also frees the buffers of a layer whose effects are hidden, so none of them
    // is baked into the merge.
    FxRender(doc, lower);
    FxRender(doc, upper);

    u32 *merged = (u32 *)XCalloc((size_t)doc->width * doc->height, sizeof(u32));
    u8 visible = lower->visible;
    i32 opacity = lower->opacity, mode = lower->blendMode;
    lower->visible = 1;
    lower->opacity = 255;
    lower->blendMode = BlendNormal;
    Layer *pair[2] = {lower, upper};
    RunJob(pair, 2, doc->width, all, merged);
    lower->visible = visible;
    lower->opacity = opacity;
    lower->blendMode = mode;

    XFree(lower->pixels);
    lower->pixels = merged;
    MergeIntoOffCanvas(lower);
    lower->dropShadow.enabled = lower->outerGlow.enabled = lower->innerGlow.enabled = 0;
    lower->bevelEnabled = lower->colorOverlayEnabled = lower->gradientEnabled = 0;
    lower->strokeEnabled = lower->bloomEnabled = 0;
    XFree(lower->fillBuffer);
    XFree(lower->underBuffer);
    XFree(lower->overBuffer);
    lower->fillBuffer = lower->underBuffer = lower->overBuffer = nullptr;
    lower->thumbnailStale = 1;

    LayerDestroy(upper);
    memmove(doc->layers + index, doc->layers + index + 1, (size_t)(doc->layerCount - index - 1) * sizeof(Layer *));
    doc->layerCount--;
    doc->layers[doc->layerCount] = nullptr;
    doc->activeLayer = index - 1;
    doc->modified = 1;
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeLayers, all);
}

void DocFlatten(Document *doc) {
    if (doc->layerCount < 2) return;
    u32 *copy = CompositeFlattenedCopy(doc, 0, false);
    Layer *l = LayerCreate(doc->width, doc->height, L"Background");
    XFree(l->pixels);
    l->pixels = copy;
    size_t n = (size_t)doc->width * doc->height;
    bool opaque = true;
    for (size_t i = 0; i < n && opaque; i++) opaque = (copy[i] >> 24) == 255;
    l->background = opaque;
    doc->activeLayer = 0;
    DocReplaceLayers(doc, &l, 1, doc->width, doc->height);
}
