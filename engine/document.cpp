// Documents and layers: creation, naming, the layer stack and invalidation.
#include "document.h"

#include "effects.h"
#include "links.h"
#include "undo.h"

#include <cassert>
#include <cstring>
#include <cwchar>

// Indexed by BlendMode, so the order must follow the enum. The array has BlendModeCount entries,
// so a mode added without a name here would get a null entry.
const wchar_t *const gBlendModeNames[BlendModeCount] = {
    L"Normal",     L"Multiply",   L"Screen",      L"Overlay",     L"Darken",
    L"Lighten",    L"Difference", L"Soft Light",  L"Hard Light",  L"Color Dodge",
    L"Color Burn", L"Exclusion",  L"Linear Dodge (Add)", L"Linear Burn",
};

static const i32 kFullColorCount = 16777216;

// Widened to size_t before multiplying: a 50000 x 50000 canvas gives 10,000,000,000 bytes instead
// of overflowing i32.
static size_t PixelBytes(i32 width, i32 height) { return (size_t)width * (size_t)height * sizeof(u32); }

// ---- Layers ----

// A layer record with every default setting and no pixels.
static Layer *LayerAllocRecord(i32 width, i32 height, const wchar_t *name) {
    // Zeroed, so every field not set below starts at 0 or null: no pixels, no off-canvas content,
    // no render buffers, no text data, and every effect's enabled flag is 0.
    Layer *l = (Layer *)XCalloc(1, sizeof(Layer));
    CopyWide(l->name, 64, name ? name : L"");
    l->width = width;
    l->height = height;
    l->visible = 1;
    l->opacity = 255;
    l->blendMode = BlendNormal;
    // The fields are enabled, value1, value2, value3, color, opacity, flag. Here that is a
    // disabled shadow offset 6, 6 with an 8-pixel blur, black at 60 percent.
    l->dropShadow = EffectBlock{0, 6, 6, 8, 0x000000, 60, 0};
    l->outerGlow = EffectBlock{0, 0, 0, 12, 0xFFD84A, 80, 0};
    l->innerGlow = EffectBlock{0, 0, 0, 12, 0xFFFFFF, 80, GlowEdgesInward};
    l->bevelDepth = 60;
    l->bevelSize = 8;
    l->bevelSoften = 2;
    l->bevelAngle = 135;
    l->bevelDirection = BevelUp;
    l->colorOverlayColor = 0xFF3366;
    l->colorOverlayOpacity = 100;
    l->colorOverlayBlend = BlendNormal;
    l->gradientColor1 = 0xFF8800;
    l->gradientColor2 = 0x3355FF;
    l->gradientOpacity = 100;
    l->gradientBlend = BlendNormal;
    l->gradientAngle = 90;
    l->gradientStyle = GradientLinear;
    l->strokeColor = 0x000000;
    l->strokeOpacity = 100;
    l->strokeThickness = 3;
    l->strokeSmoothness = 1;
    l->strokePosition = StrokeOutside;
    l->bloomColor = 0x2F7CFF;
    l->bloomSpread = 30;
    l->bloomIntensity = 100;
    l->bloomCore = 70;
    l->bloomSoftness = 50;
    l->bloomGlow = BloomInsideOutside;
    // The whole canvas is due, so the effects are rendered in full the first time they are needed.
    l->fxDirty = Rect{0, 0, width, height};
    return l;
}

Layer *LayerCreate(i32 width, i32 height, const wchar_t *name) {
    Layer *l = LayerAllocRecord(width, height, name);
    l->pixels = (u32 *)XCalloc(1, PixelBytes(width, height));
    return l;
}

static u32 *CopyPixels(const u32 *src, i32 width, i32 height) {
    // Null stays null, so a layer or off-canvas record without pixels copies as one without
    // pixels.
    if (!src) return nullptr;
    u32 *p = (u32 *)XMalloc(PixelBytes(width, height));
    memcpy(p, src, PixelBytes(width, height));
    return p;
}

Layer *LayerDuplicate(const Layer *src) {
    // memcpy copies every field, owned pointers included. Each owned pointer is then replaced
    // below; otherwise the copy and src would free the same buffers. Any field added to Layer that
    // owns memory must be handled here too.
    Layer *l = (Layer *)XMalloc(sizeof(Layer));
    memcpy(l, src, sizeof(Layer));
    l->pixels = CopyPixels(src->pixels, src->width, src->height);
    if (src->offCanvas) {
        const OffCanvasContent *o = src->offCanvas;
        l->offCanvas = (OffCanvasContent *)XMalloc(sizeof(OffCanvasContent));
        *l->offCanvas = *o;
        l->offCanvas->pixels = CopyPixels(o->pixels, o->width, o->height);
    }
    // Text data is copied only through the text link. With no copy function the duplicate has
    // none, while src keeps its own.
    l->textData = (src->textData && gEngineLinks.textLayerCopy) ? gEngineLinks.textLayerCopy(src->textData) : nullptr;
    l->fillBuffer = l->underBuffer = l->overBuffer = nullptr;
    l->contentBounds = Rect{0, 0, 0, 0};
    l->thumbnail = nullptr;
    l->thumbnailStale = 1;
    l->fxDirty = Rect{0, 0, l->width, l->height};
    return l;
}

// Frees what is rendered from a layer's pixels (effect buffers, thumbnail), as a copy of it
// would be without them: its effects due everywhere, its thumbnail stale.
void LayerDropRenders(Layer *l) {
    XFree(l->underBuffer);
    XFree(l->overBuffer);
    XFree(l->fillBuffer);
    XFree(l->thumbnail);
    l->fillBuffer = l->underBuffer = l->overBuffer = nullptr;
    l->thumbnail = nullptr;
    l->thumbnailStale = 1;
    l->contentBounds = Rect{0, 0, 0, 0};
    l->fxDirty = Rect{0, 0, l->width, l->height};
}

void LayerDropTextData(Layer *l) {
    if (!l->textData) return;
    if (gEngineLinks.textLayerFree)
        gEngineLinks.textLayerFree(l->textData);
    else
        XFree(l->textData);
    l->textData = nullptr;
}

void LayerDestroy(Layer *l) {
    // Text data goes through its own release path. Off-canvas content frees its pixels and then
    // its record.
    LayerDropTextData(l);
    XFree(l->pixels);
    LayerDropOffCanvas(l);
    XFree(l->underBuffer);
    XFree(l->overBuffer);
    XFree(l->fillBuffer);
    XFree(l->thumbnail);
    XFree(l);
}

void LayerDestroyIfSet(Layer *l) {
    if (l) LayerDestroy(l);
}

void LayerUniqueName(const Document *doc, const Layer *ignore, const wchar_t *base, wchar_t *out,
                     size_t capacity) {
    // With no room, nothing is written, not even a terminator.
    if (!capacity) return;
    wchar_t cut[56];
    // cut holds at most 55 characters plus its terminator. The numbered form (that text, a space
    // and up to five digits) therefore fits in numbered[72].
    CopyWide(cut, 56, base ? base : L"");
    CopyWide(out, capacity, cut);
    // Tries base, then "base 2", "base 3" and so on. ignore is never compared, so a layer's own
    // name is not a clash. Example: with "Layer" and "Layer 2" taken, base "Layer" tries "Layer"
    // and "Layer 2", then returns "Layer 3".
    for (i32 n = 2;; n++) {
        bool clash = false;
        for (i32 i = 0; i < doc->layerCount && !clash; i++) {
            const Layer *l = doc->layers[i];
            clash = l != ignore && wcscmp(l->name, out) == 0;
        }
        // The search is bounded: after "base 99999" it returns that name even if it clashes.
        if (!clash || n > 99999) return;
        wchar_t numbered[72];
        swprintf(numbered, 72, L"%ls %d", cut, n);
        CopyWide(out, capacity, numbered);
    }
}

void LayerDropOffCanvas(Layer *l) {
    if (!l || !l->offCanvas) return;
    XFree(l->offCanvas->pixels);
    XFree(l->offCanvas);
    l->offCanvas = nullptr;
}

void LayerRenderOffCanvas(Layer *l) {
    const OffCanvasContent *o = l->offCanvas;
    if (!o) return;
    // The layer is cleared first, so canvas pixels the content does not cover end up transparent.
    // This holds even when nothing overlaps or the content has no pixels.
    memset(l->pixels, 0, PixelBytes(l->width, l->height));
    // Intersection of the content's rectangle with the canvas, in canvas coordinates.
    i64 x0 = o->x > 0 ? o->x : 0, y0 = o->y > 0 ? o->y : 0;
    // i64 keeps x + width from overflowing. Example: content at x -10, 100 wide, on a 50-wide
    // canvas gives x0 = 0 and x1 = min(90, 50) = 50. Each row is then read from column x0 - x = 10
    // of the content.
    i64 x1 = (i64)o->x + o->width, y1 = (i64)o->y + o->height;
    if (x1 > l->width) x1 = l->width;
    if (y1 > l->height) y1 = l->height;
    if (x1 <= x0 || y1 <= y0 || !o->pixels) return;
    for (i64 y = y0; y < y1; y++) {
        const u32 *src = o->pixels + (size_t)(y - o->y) * o->width + (x0 - o->x);
        memcpy(l->pixels + (size_t)y * l->width + x0, src, (size_t)(x1 - x0) * sizeof(u32));
    }
}

void LayerFill(Layer *l, u32 color) {
    size_t n = (size_t)l->width * l->height;
    for (size_t i = 0; i < n; i++) l->pixels[i] = color;
}

// ---- Documents ----

Document *DocAlloc(i32 width, i32 height, i32 dpi) {
    // Zeroed, so the new document has an empty stack, no selection, no composite buffer, no undo
    // records and an empty path. The title set below is therefore Untitled-1.
    Document *doc = (Document *)XCalloc(1, sizeof(Document));
    doc->width = width;
    doc->height = height;
    doc->dpi = dpi < 1 ? 72 : dpi;
    doc->colorCount = kFullColorCount;
    doc->layerCapacity = 8;
    doc->layers = (Layer **)XCalloc(doc->layerCapacity, sizeof(Layer *));
    doc->compositeDirty = DocCanvasRect(doc);
    doc->undoCapacity = 32;
    doc->undoRecords = (UndoRecord **)XCalloc(doc->undoCapacity, sizeof(UndoRecord *));
    doc->zoom = 1.0;
    doc->fitMode = 1;
    DocUpdateTitle(doc);
    return doc;
}

// Places the first layer of a fresh document without the notifications of DocInsertLayer.
static void DocSetOnlyLayer(Document *doc, Layer *l) {
    // Relies on DocAlloc's capacity of 8. Nothing is marked modified, and DocAlloc has already
    // left the whole canvas dirty.
    doc->layers[0] = l;
    doc->layerCount = 1;
    doc->activeLayer = 0;
}

Document *DocNew(i32 width, i32 height, i32 dpi, u32 fill, i32 colorCount) {
    Document *doc = DocAlloc(width, height, dpi);
    Layer *l = LayerCreate(width, height, L"Background");
    LayerFill(l, fill);
    // Only an opaque fill makes a background layer. 0xFFFFFFFF does; a fill with alpha below 255,
    // such as 0x00FFFFFF, gives an ordinary layer.
    l->background = (fill >> 24) == 255;
    DocSetOnlyLayer(doc, l);
    doc->colorCount = colorCount < 1 ? kFullColorCount : colorCount;
    doc->untitledNumber = EngineNextUntitledNumber();
    // The title is made again now that the number is known, for example Untitled-3 when the engine
    // hands out 3.
    DocUpdateTitle(doc);
    return doc;
}

Document *DocFromPixels(i32 width, i32 height, u32 *pixels, i32 dpi) {
    Document *doc = DocAlloc(width, height, dpi);
    Layer *l = LayerAllocRecord(width, height, L"Background");
    // The layer takes the caller's buffer without copying it, and LayerDestroy later frees it with
    // XFree.
    l->pixels = pixels;
    bool opaque = true;
    size_t n = (size_t)width * height;
    // Stops at the first pixel whose alpha is below 255.
    for (size_t i = 0; i < n && opaque; i++) opaque = (pixels[i] >> 24) == 255;
    l->background = opaque;
    DocSetOnlyLayer(doc, l);
    DocUpdateTitle(doc);
    return doc;
}

void DocDestroy(Document *doc) {
    // composite is not freed: it points either at a layer's pixels or at ownComposite, and both
    // are released here.
    if (!doc) return;
    for (i32 i = 0; i < doc->layerCount; i++) LayerDestroyIfSet(doc->layers[i]);
    XFree(doc->layers);
    XFree(doc->selMask);
    XFree(doc->ownComposite);
    for (i32 i = 0; i < doc->undoCount; i++)
        if (doc->undoRecords[i]) UndoRecordFree(doc->undoRecords[i]);
    if (doc->pendingStroke) UndoStrokeFree(doc->pendingStroke);
    XFree(doc->undoRecords);
    XFree(doc);
}

void DocUpdateTitle(Document *doc) {
    if (doc->path[0]) {
        CopyWide(doc->title, 96, PathFileName(doc->path));
    } else {
        swprintf(doc->title, 96, L"Untitled-%d", doc->untitledNumber ? doc->untitledNumber : 1);
    }
}

// The document's file becomes path (null or empty: none) and the title follows. A path longer
// than the field holds is refused and the document keeps its path: a cut path would name
// another file, and a save to it would write there.
bool DocSetPath(Document *doc, const wchar_t *path) {
    wchar_t copy[260];
    // The path goes to a local buffer first, so a refused path leaves doc->path exactly as it was.
    if (!PathCopy(copy, 260, path ? path : L"")) return false;
    wmemcpy(doc->path, copy, 260);
    DocUpdateTitle(doc);
    return true;
}

Layer *DocActiveLayer(Document *doc) {
    // Repairs an out-of-range activeLayer in the document itself. An empty stack gives null.
    if (!doc || doc->layerCount <= 0) return nullptr;
    if (doc->activeLayer >= doc->layerCount) doc->activeLayer = doc->layerCount - 1;
    if (doc->activeLayer < 0) doc->activeLayer = 0;
    return doc->layers[doc->activeLayer];
}

// A layer of another size would be read out of bounds by the compositor: that is a fault of
// the caller (a reader or paste), not a condition to handle.
static void AssertCanvasSized(const Layer *l, i32 width, i32 height) {
    // Checked only in builds with assertions; the casts keep the parameters used when NDEBUG
    // removes the check.
    assert(l && l->pixels && l->width == width && l->height == height);
    (void)l;
    (void)width;
    (void)height;
}

i32 DocInsertLayer(Document *doc, Layer *layer, i32 index) {
    AssertCanvasSized(layer, doc->width, doc->height);
    // An index outside 0..layerCount, such as -1, puts the layer just above the active one. With
    // three layers and layer 1 active, it goes in at 2.
    if (index < 0 || index > doc->layerCount) index = doc->activeLayer + 1;
    // Guards against a stale activeLayer. On an empty stack with activeLayer 0, index -1 becomes 1
    // and is cut back to 0.
    if (index > doc->layerCount) index = doc->layerCount;
    if (index < 0) index = 0;
    if (doc->layerCount >= doc->layerCapacity) {
        doc->layerCapacity = doc->layerCapacity ? doc->layerCapacity * 2 : 8;
        doc->layers = (Layer **)XRealloc(doc->layers, (size_t)doc->layerCapacity * sizeof(Layer *));
    }
    memmove(doc->layers + index + 1, doc->layers + index, (size_t)(doc->layerCount - index) * sizeof(Layer *));
    doc->layers[index] = layer;
    doc->layerCount++;
    doc->activeLayer = index;
    doc->modified = 1;
    // Marks the whole composite and every layer's effects as due.
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeLayers, DocCanvasRect(doc));
    return index;
}

void DocRemoveLayer(Document *doc, i32 index, bool destroy) {
    if (index < 0 || index >= doc->layerCount) return;
    if (destroy) LayerDestroy(doc->layers[index]);
    memmove(doc->layers + index, doc->layers + index + 1, (size_t)(doc->layerCount - index - 1) * sizeof(Layer *));
    doc->layerCount--;
    doc->layers[doc->layerCount] = nullptr;
    // If the removed layer was the active top layer, the one below it becomes active. Removing the
    // only layer leaves activeLayer 0 on an empty stack, for which DocActiveLayer returns null.
    if (doc->activeLayer >= doc->layerCount) doc->activeLayer = doc->layerCount - 1;
    if (doc->activeLayer < 0) doc->activeLayer = 0;
    doc->modified = 1;
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeLayers, DocCanvasRect(doc));
}

void DocReplaceLayers(Document *doc, Layer **layers, i32 count, i32 width, i32 height) {
    if (count < 0) count = 0;
    for (i32 i = 0; i < count; i++) AssertCanvasSized(layers[i], width, height);
    // The new array is filled before the old one is released, so the caller may pass the
    // document's own array; a layer carried over into the new stack survives the release.
    i32 capacity = count > 8 ? count : 8;
    Layer **next = (Layer **)XCalloc(capacity, sizeof(Layer *));
    if (count) memcpy(next, layers, (size_t)count * sizeof(Layer *));
    // Each old layer is compared with every new one. Layers found again are kept; the rest are
    // destroyed.
    for (i32 i = 0; i < doc->layerCount; i++) {
        bool kept = false;
        for (i32 j = 0; j < count && !kept; j++) kept = next[j] == doc->layers[i];
        if (!kept) LayerDestroyIfSet(doc->layers[i]);
    }
    XFree(doc->layers);
    doc->layers = next;
    doc->layerCapacity = capacity;
    doc->layerCount = count;
    if (doc->activeLayer >= count) doc->activeLayer = count - 1;
    if (doc->activeLayer < 0) doc->activeLayer = 0;
    // A new size makes the selection mask and the composite pointer refer to the old canvas, so
    // both are dropped.
    if (width != doc->width || height != doc->height) {
        // A turned canvas keeps its pixel count: the composite's buffer is kept for it and
        // composited whole below rather than made afresh.
        if ((i64)width * height != (i64)doc->width * doc->height) {
            // Example: 300 x 200 turned to 200 x 300 keeps the buffer, since both have 60,000
            // pixels. 300 x 200 cropped to 100 x 100 frees it.
            XFree(doc->ownComposite);
            doc->ownComposite = nullptr;
        }
        doc->width = width;
        doc->height = height;
        XFree(doc->selMask);
        doc->selMask = nullptr;
        doc->selBounds = Rect{0, 0, 0, 0};
        // composite may point at the pixels of a layer just destroyed, so it is cleared until the
        // composite is next brought up to date.
        doc->composite = nullptr;
    }
    doc->modified = 1;
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeCanvasSize | ChangeSelection | ChangeLayers, DocCanvasRect(doc));
}

void DocInvalidateRect(Document *doc, Rect r) {
    // Clipped to the canvas first. A rectangle that is empty, or lies wholly outside, changes
    // nothing and notifies nobody.
    if (r.x0 < 0) r.x0 = 0;
    if (r.y0 < 0) r.y0 = 0;
    if (r.x1 > doc->width) r.x1 = doc->width;
    if (r.y1 > doc->height) r.y1 = doc->height;
    if (RectIsEmpty(r)) return;
    Rect &d = doc->compositeDirty;
    // An empty dirty area is replaced rather than merged, so its corner does not pull the union
    // toward the origin. Otherwise the result is the bounding box: a dirty area of 0,0,10,10 plus
    // 50,50,60,60 gives 0,0,60,60.
    if (RectIsEmpty(d)) {
        d = r;
    } else {
        if (r.x0 < d.x0) d.x0 = r.x0;
        if (r.y0 < d.y0) d.y0 = r.y0;
        if (r.x1 > d.x1) d.x1 = r.x1;
        if (r.y1 > d.y1) d.y1 = r.y1;
    }
    // Listeners get only the clipped r, not the grown dirty area.
    EngineNotifyChange(doc, ChangePixels, r);
}

void DocInvalidateAll(Document *doc) {
    Rect all = DocCanvasRect(doc);
    doc->compositeDirty = all;
    // Unlike DocInvalidateRect, this also marks every layer's effects due over the whole canvas.
    for (i32 i = 0; i < doc->layerCount; i++) doc->layers[i]->fxDirty = all;
    EngineNotifyChange(doc, ChangePixels, all);
}
