// Undo history. Records are kept oldest first in doc->undoRecords; doc->undoPosition of them
// are applied and the ones from the position up can be redone. Applying a record swaps its
// content with the document's, so undo and redo are the same operation and copy nothing but
// the pixels of saved tiles, which are exchanged in place.
//
// All byte counts are uint64_t: a single layer of w x h x 4 bytes passes 4 GiB long before the
// canvas size itself overflows.
#include "undo.h"

#include <cstring>

#include "effects.h"
#include "links.h"

static const uint64_t TileBytes = (uint64_t)UndoTileSize * UndoTileSize * sizeof(u32);

static uint64_t MaskBytes(i32 width, i32 height) { return (uint64_t)(u32)MaxI(width, 0) * (u32)MaxI(height, 0); }

static uint64_t LayerBytes(const Layer *layer) {
    if (!layer) return 0;
    uint64_t bytes = MaskBytes(layer->width, layer->height) * 4;
    if (layer->offCanvas) bytes += MaskBytes(layer->offCanvas->width, layer->offCanvas->height) * 4;
    return bytes;
}

// What a record holds right now. Canvas-sized masks of kinds 0 and 2 are measured with the
// document's canvas, which is the record's canvas whenever the record sits at the position
// where it can be applied.
static uint64_t RecordBytes(const Document *doc, const UndoRecord *rec) {
    switch (rec->kind) {
    case UndoKindTiles:
        return (uint64_t)rec->tileCount * TileBytes +
               (rec->savedMask ? MaskBytes(doc->width, doc->height) : 0);
    case UndoKindDocument: {
        const UndoSnapshot *s = rec->snapshot;
        if (!s) return 0;
        uint64_t bytes = s->selMask ? MaskBytes(s->width, s->height) : 0;
        for (i32 i = 0; i < s->count; i++) bytes += LayerBytes(s->layers[i]);
        return bytes;
    }
    case UndoKindSelection:
        return rec->savedMask ? MaskBytes(doc->width, doc->height) : 0;
    case UndoKindLayer:
        return LayerBytes(rec->savedLayer);
    }
    return 0;
}

static u8 *CopyMask(const Document *doc) {
    if (!doc->selMask) return nullptr;
    size_t n = (size_t)MaskBytes(doc->width, doc->height);
    u8 *copy = (u8 *)XMalloc(n);
    memcpy(copy, doc->selMask, n);
    return copy;
}

static UndoRecord *NewRecord(UndoKind kind, const wchar_t *label) {
    UndoRecord *rec = (UndoRecord *)XCalloc(1, sizeof(UndoRecord));
    rec->kind = kind;
    CopyWide(rec->label, UndoLabelCapacity, label);
    return rec;
}

static void SnapshotFree(UndoSnapshot *s) {
    if (!s) return;
    for (i32 i = 0; i < s->count; i++) LayerDestroyIfSet(s->layers[i]);
    XFree(s->layers);
    XFree(s->selMask);
    XFree(s);
}

void UndoRecordFree(UndoRecord *rec) {
    if (!rec) return;
    for (i32 i = 0; i < rec->tileCount; i++) XFree(rec->tileBlocks[i]);
    XFree(rec->tileBlocks);
    XFree(rec->tileIndices);
    SnapshotFree(rec->snapshot);
    LayerDestroyIfSet(rec->savedLayer);
    XFree(rec->savedMask);
    XFree(rec);
}

void UndoStrokeFree(PendingStroke *stroke) {
    if (!stroke) return;
    // Slots that a commit handed on to its record are already null.
    for (i32 i = 0; i < stroke->touchedCount; i++) XFree(stroke->tileGrid[stroke->touched[i]]);
    XFree(stroke->tileGrid);
    XFree(stroke->touched);
    XFree(stroke->savedMask);
    XFree(stroke);
}

static void DropOldest(Document *doc) {
    UndoRecord *rec = doc->undoRecords[0];
    doc->undoBytes -= rec->bytes;
    UndoRecordFree(rec);
    memmove(doc->undoRecords, doc->undoRecords + 1, (size_t)(doc->undoCount - 1) * sizeof(UndoRecord *));
    doc->undoCount--;
    doc->undoPosition = MaxI(doc->undoPosition - 1, 0);
    doc->droppedRecords++;
}

// Frees the records that could be redone.
static void DropRedoTail(Document *doc) {
    for (i32 i = doc->undoPosition; i < doc->undoCount; i++) {
        doc->undoBytes -= doc->undoRecords[i]->bytes;
        UndoRecordFree(doc->undoRecords[i]);
    }
    doc->undoCount = doc->undoPosition;
}

// Every record enters here, and with it the modified flag: the title's mark and the tab's
// dot follow from the one notification, whichever tool or command pushed.
void UndoPush(Document *doc, UndoRecord *rec) {
    DropRedoTail(doc);
    if (doc->undoCount == doc->undoCapacity) {
        doc->undoCapacity = doc->undoCapacity ? doc->undoCapacity * 2 : 32;
        doc->undoRecords =
            (UndoRecord **)XRealloc(doc->undoRecords, (size_t)doc->undoCapacity * sizeof(UndoRecord *));
    }
    doc->undoRecords[doc->undoCount++] = rec;
    doc->undoPosition = doc->undoCount;
    doc->undoBytes += rec->bytes;
    doc->modified = 1;
    // At most 15 records within the budget; over it, drop down to the newest alone if need be.
    for (;;) {
        bool over = doc->undoBytes > UndoByteBudget;
        if (over ? doc->undoCount >= 2 : doc->undoCount > UndoMaxRecords) DropOldest(doc);
        else break;
    }
    EngineNotifyChange(doc, ChangeHistory, Rect{0, 0, 0, 0});
}

// A whole-document record of the document as it stands. With `take` it holds the document's
// own layer records and selection, which leave the document (its layer slots are left null), as
// copies would be held: no effect buffers, no thumbnail; otherwise it holds copies.
static UndoRecord *SnapshotRecord(Document *doc, const wchar_t *label, bool take) {
    UndoRecord *rec = NewRecord(UndoKindDocument, label);
    UndoSnapshot *s = (UndoSnapshot *)XCalloc(1, sizeof(UndoSnapshot));
    s->width = doc->width;
    s->height = doc->height;
    s->dpi = doc->dpi;
    s->colorCount = doc->colorCount;
    s->count = doc->layerCount;
    s->layers = (Layer **)XCalloc((size_t)MaxI(s->count, 1), sizeof(Layer *));
    for (i32 i = 0; i < s->count; i++) {
        if (take) {
            s->layers[i] = doc->layers[i];
            LayerDropRenders(s->layers[i]);
            doc->layers[i] = nullptr;
        } else {
            s->layers[i] = LayerDuplicate(doc->layers[i]);
        }
    }
    s->activeLayer = doc->activeLayer;
    s->selBounds = doc->selBounds;
    if (take) {
        s->selMask = doc->selMask;
        doc->selMask = nullptr;
        doc->selBounds = Rect{0, 0, 0, 0};
    } else {
        s->selMask = CopyMask(doc);
    }
    rec->snapshot = s;
    rec->bytes = RecordBytes(doc, rec);
    return rec;
}

void UndoPushSnapshot(Document *doc, const wchar_t *label, bool keepOffCanvas) {
    UndoStrokeCommit(doc);
    UndoPush(doc, SnapshotRecord(doc, label, false));
    if (!keepOffCanvas)
        for (i32 i = 0; i < doc->layerCount; i++) LayerDropOffCanvas(doc->layers[i]);
}

// UndoPushDocument for a command that replaces every layer and drops the selection: the record
// takes the document's layers and selection themselves rather than copies of them, and
// `layers` (count records of width x height, now the document's) are installed in their place.
void UndoPushDocumentReplacing(Document *doc, const wchar_t *label, Layer **layers, i32 count, i32 width,
                               i32 height) {
    UndoStrokeCommit(doc);
    UndoRecord *rec = SnapshotRecord(doc, label, true);
    DocReplaceLayers(doc, layers, count, width, height);
    UndoPush(doc, rec);
}

void UndoPushDocument(Document *doc, const wchar_t *label) { UndoPushSnapshot(doc, label, false); }

void UndoPushDocumentKeepOffCanvas(Document *doc, const wchar_t *label) {
    UndoPushSnapshot(doc, label, true);
}

void UndoPushLayer(Document *doc, i32 layerIndex, const wchar_t *label) {
    UndoStrokeCommit(doc);
    if (layerIndex < 0 || layerIndex >= doc->layerCount) return;
    UndoRecord *rec = NewRecord(UndoKindLayer, label);
    rec->layerIndex = layerIndex;
    rec->savedLayer = LayerDuplicate(doc->layers[layerIndex]);
    rec->bytes = RecordBytes(doc, rec);
    UndoPush(doc, rec);
}

void UndoPushSelection(Document *doc, const wchar_t *label) {
    UndoStrokeCommit(doc);
    UndoRecord *rec = NewRecord(UndoKindSelection, label);
    rec->savedMask = CopyMask(doc);
    rec->savedBounds = doc->selBounds;
    rec->bytes = RecordBytes(doc, rec);
    UndoPush(doc, rec);
}

bool UndoTopIsLayerRecord(const Document *doc, i32 layerIndex) {
    if (doc->pendingStroke || doc->undoPosition < doc->undoCount || doc->undoPosition < 1) return false;
    const UndoRecord *top = doc->undoRecords[doc->undoPosition - 1];
    return top->kind == UndoKindLayer && top->layerIndex == layerIndex;
}

// ---- Pending stroke ----

static i32 TilesFor(i32 pixels) { return (i32)(((i64)MaxI(pixels, 0) + UndoTileSize - 1) / UndoTileSize); }

// The stroke's layer, or null when the index no longer names one.
static Layer *StrokeLayer(const Document *doc, const PendingStroke *s) {
    if (!s || s->layerIndex < 0 || s->layerIndex >= doc->layerCount) return nullptr;
    return doc->layers[s->layerIndex];
}

// The part of tile (tx, ty) inside a width x height layer; empty past its edges.
static Rect TileRect(i32 tx, i32 ty, i32 width, i32 height) {
    i32 x0 = tx * UndoTileSize, y0 = ty * UndoTileSize;
    return Rect{x0, y0, MaxI(x0, MinI(x0 + UndoTileSize, width)), MaxI(y0, MinI(y0 + UndoTileSize, height))};
}

// ---- Off-canvas content kept by a stroke ----
// Invariant: the part of the content that lies on the canvas equals the layer's pixels there.

static Rect ContentBox(const OffCanvasContent *o) { return Rect{o->x, o->y, o->x + o->width, o->y + o->height}; }

// Gives the content the box b, keeping the pixels the old and the new box share; the rest of
// a grown box is transparent.
static void ContentReshape(OffCanvasContent *o, Rect b) {
    Rect old = ContentBox(o);
    if (old.x0 == b.x0 && old.y0 == b.y0 && old.x1 == b.x1 && old.y1 == b.y1) return;
    i32 w = b.x1 - b.x0, h = b.y1 - b.y0;
    u32 *px = (u32 *)XCalloc((size_t)w * (size_t)h, sizeof(u32));
    i32 x0 = MaxI(old.x0, b.x0), y0 = MaxI(old.y0, b.y0), x1 = MinI(old.x1, b.x1), y1 = MinI(old.y1, b.y1);
    for (i32 y = y0; y < y1 && x0 < x1; y++)
        memcpy(px + (size_t)(y - b.y0) * w + (x0 - b.x0), o->pixels + (size_t)(y - old.y0) * o->width + (x0 - old.x0),
               (size_t)(x1 - x0) * sizeof(u32));
    XFree(o->pixels);
    o->pixels = px;
    o->x = b.x0;
    o->y = b.y0;
    o->width = w;
    o->height = h;
}

// Copies the layer's pixels inside r (a part of the canvas) into its content where the
// content's box covers them.
static void ContentTakePixels(Layer *layer, Rect r) {
    OffCanvasContent *o = layer->offCanvas;
    Rect b = ContentBox(o);
    i32 x0 = MaxI(r.x0, b.x0), y0 = MaxI(r.y0, b.y0), x1 = MinI(r.x1, b.x1), y1 = MinI(r.y1, b.y1);
    for (i32 y = y0; y < y1 && x0 < x1; y++)
        memcpy(o->pixels + (size_t)(y - b.y0) * o->width + (x0 - b.x0), layer->pixels + (size_t)y * layer->width + x0,
               (size_t)(x1 - x0) * sizeof(u32));
}

static void StrokeOpen(Document *doc, i32 layerIndex, const wchar_t *label, bool keepOffCanvas) {
    UndoStrokeCommit(doc);
    if (layerIndex < 0 || layerIndex >= doc->layerCount) return;
    Layer *layer = doc->layers[layerIndex];
    if (!keepOffCanvas) LayerDropOffCanvas(layer);
    PendingStroke *s = (PendingStroke *)XCalloc(1, sizeof(PendingStroke));
    s->keepOffCanvas = keepOffCanvas;
    s->layerIndex = layerIndex;
    s->tilesAcross = TilesFor(layer->width);
    s->tilesDown = TilesFor(layer->height);
    s->tileGrid = (u32 **)XCalloc((size_t)s->tilesAcross * (size_t)s->tilesDown, sizeof(u32 *));
    CopyWide(s->label, UndoLabelCapacity, label);
    doc->pendingStroke = s;
}

void UndoStrokeBegin(Document *doc, i32 layerIndex, const wchar_t *label) {
    StrokeOpen(doc, layerIndex, label, false);
}

// The painting tools: content that hangs past the canvas stays, and the commit copies the
// painted tiles into it, so the hidden part survives the stroke and its undo.
void UndoStrokeBeginKeepOffCanvas(Document *doc, i32 layerIndex, const wchar_t *label) {
    StrokeOpen(doc, layerIndex, label, true);
}

void UndoStrokeSaveRect(Document *doc, Rect r) {
    PendingStroke *s = doc->pendingStroke;
    Layer *layer = StrokeLayer(doc, s);
    if (!layer) return;
    r.x0 = MaxI(r.x0, 0);
    r.y0 = MaxI(r.y0, 0);
    r.x1 = MinI(r.x1, layer->width);
    r.y1 = MinI(r.y1, layer->height);
    if (RectIsEmpty(r)) return;
    i32 lastTy = MinI((r.y1 - 1) / UndoTileSize, s->tilesDown - 1);
    i32 lastTx = MinI((r.x1 - 1) / UndoTileSize, s->tilesAcross - 1);
    for (i32 ty = r.y0 / UndoTileSize; ty <= lastTy; ty++) {
        for (i32 tx = r.x0 / UndoTileSize; tx <= lastTx; tx++) {
            i32 index = ty * s->tilesAcross + tx;
            if (s->tileGrid[index]) continue;
            Rect t = TileRect(tx, ty, layer->width, layer->height);
            u32 *block = (u32 *)XMalloc((size_t)TileBytes);
            size_t rowBytes = (size_t)(t.x1 - t.x0) * sizeof(u32);
            for (i32 y = t.y0; y < t.y1; y++)
                memcpy(block + (size_t)(y - t.y0) * UndoTileSize,
                       layer->pixels + (size_t)y * layer->width + t.x0, rowBytes);
            s->tileGrid[index] = block;
            if (s->touchedCount == s->touchedCapacity) {
                s->touchedCapacity = s->touchedCapacity ? s->touchedCapacity * 2 : 64;
                s->touched = (i32 *)XRealloc(s->touched, (size_t)s->touchedCapacity * sizeof(i32));
            }
            s->touched[s->touchedCount++] = index;
            s->bytes += TileBytes;
        }
    }
}

void UndoStrokeSaveSelection(Document *doc) {
    PendingStroke *s = doc->pendingStroke;
    if (!s || s->selectionSaved) return;
    s->savedMask = CopyMask(doc);
    s->savedBounds = doc->selBounds;
    s->selectionSaved = 1;
    if (s->savedMask) s->bytes += MaskBytes(doc->width, doc->height);
}

u32 UndoStrokeOriginalPixel(Document *doc, i32 x, i32 y) {
    PendingStroke *s = doc->pendingStroke;
    Layer *layer = s ? StrokeLayer(doc, s) : DocActiveLayer(doc);
    if (!layer || x < 0 || y < 0 || x >= layer->width || y >= layer->height) return 0;
    i32 tx = x / UndoTileSize, ty = y / UndoTileSize;
    if (s && tx < s->tilesAcross && ty < s->tilesDown) {
        const u32 *block = s->tileGrid[ty * s->tilesAcross + tx];
        if (block) return block[(y % UndoTileSize) * UndoTileSize + x % UndoTileSize];
    }
    return layer->pixels[(size_t)y * layer->width + x];
}

void UndoStrokeCommit(Document *doc) {
    PendingStroke *s = doc->pendingStroke;
    if (!s) return;
    doc->pendingStroke = nullptr;
    if (s->touchedCount == 0 && !s->selectionSaved) {
        UndoStrokeFree(s);
        return;
    }
    UndoRecord *rec = NewRecord(UndoKindTiles, s->label);
    rec->layerIndex = s->layerIndex;
    rec->tilesAcross = s->tilesAcross;
    rec->tilesDown = s->tilesDown;
    rec->tileCount = s->touchedCount;
    rec->tileIndices = (i32 *)XMalloc((size_t)MaxI(s->touchedCount, 1) * sizeof(i32));
    rec->tileBlocks = (u32 **)XMalloc((size_t)MaxI(s->touchedCount, 1) * sizeof(u32 *));
    for (i32 i = 0; i < s->touchedCount; i++) {
        i32 index = s->touched[i];
        rec->tileIndices[i] = index;
        rec->tileBlocks[i] = s->tileGrid[index];
        s->tileGrid[index] = nullptr;
    }
    rec->savedMask = s->savedMask;
    rec->savedBounds = s->savedBounds;
    rec->maskSaved = s->selectionSaved;
    rec->bytes = s->bytes;
    Layer *layer = StrokeLayer(doc, s);
    if (s->keepOffCanvas && layer && layer->offCanvas && layer->offCanvas->pixels && s->touchedCount) {
        // The content grows over the painted tiles it did not cover, then takes them.
        OffCanvasContent *o = layer->offCanvas;
        rec->contentKept = 1;
        rec->contentBox = ContentBox(o);
        Rect grown = rec->contentBox;
        for (i32 i = 0; i < s->touchedCount; i++) {
            i32 index = s->touched[i];
            grown = RectUnion(grown, TileRect(index % s->tilesAcross, index / s->tilesAcross, layer->width, layer->height));
        }
        ContentReshape(o, grown);
        for (i32 i = 0; i < s->touchedCount; i++) {
            i32 index = s->touched[i];
            ContentTakePixels(layer, TileRect(index % s->tilesAcross, index / s->tilesAcross, layer->width, layer->height));
        }
    }
    s->savedMask = nullptr;
    UndoStrokeFree(s);
    UndoPush(doc, rec);
}

void UndoStrokeRestore(Document *doc) {
    PendingStroke *s = doc->pendingStroke;
    Layer *layer = StrokeLayer(doc, s);
    if (!layer) return;
    Rect changed = {0, 0, 0, 0};
    for (i32 i = 0; i < s->touchedCount; i++) {
        i32 index = s->touched[i];
        const u32 *block = s->tileGrid[index];
        Rect t = TileRect(index % s->tilesAcross, index / s->tilesAcross, layer->width, layer->height);
        if (!block || RectIsEmpty(t)) continue;
        size_t rowBytes = (size_t)(t.x1 - t.x0) * sizeof(u32);
        for (i32 y = t.y0; y < t.y1; y++)
            memcpy(layer->pixels + (size_t)y * layer->width + t.x0,
                   block + (size_t)(y - t.y0) * UndoTileSize, rowBytes);
        changed = RectUnion(changed, t);
    }
    if (!RectIsEmpty(changed)) LayerInvalidateRect(doc, s->layerIndex, changed);
}

void UndoStrokeCancel(Document *doc) {
    if (!doc->pendingStroke) return;
    UndoStrokeRestore(doc);
    UndoStrokeFree(doc->pendingStroke);
    doc->pendingStroke = nullptr;
}

// ---- Applying records ----

static void SwapMask(Document *doc, UndoRecord *rec) {
    u8 *mask = doc->selMask;
    Rect bounds = doc->selBounds;
    doc->selMask = rec->savedMask;
    doc->selBounds = rec->savedBounds;
    rec->savedMask = mask;
    rec->savedBounds = bounds;
}

static void ApplyTiles(Document *doc, UndoRecord *rec) {
    if (rec->layerIndex < 0 || rec->layerIndex >= doc->layerCount) return;
    Layer *layer = doc->layers[rec->layerIndex];
    Rect changed = {0, 0, 0, 0};
    for (i32 i = 0; i < rec->tileCount; i++) {
        i32 index = rec->tileIndices[i];
        Rect t = TileRect(index % rec->tilesAcross, index / rec->tilesAcross, layer->width, layer->height);
        if (RectIsEmpty(t)) continue;
        u32 *block = rec->tileBlocks[i];
        for (i32 y = t.y0; y < t.y1; y++) {
            u32 *p = layer->pixels + (size_t)y * layer->width + t.x0;
            u32 *b = block + (size_t)(y - t.y0) * UndoTileSize;
            for (i32 x = 0, n = t.x1 - t.x0; x < n; x++) {
                u32 v = p[x];
                p[x] = b[x];
                b[x] = v;
            }
        }
        changed = RectUnion(changed, t);
    }
    if (rec->contentKept && layer->offCanvas && layer->offCanvas->pixels) {
        Rect box = ContentBox(layer->offCanvas);
        ContentReshape(layer->offCanvas, rec->contentBox);
        rec->contentBox = box;
        for (i32 i = 0; i < rec->tileCount; i++) {
            i32 index = rec->tileIndices[i];
            ContentTakePixels(layer, TileRect(index % rec->tilesAcross, index / rec->tilesAcross, layer->width, layer->height));
        }
    }
    doc->activeLayer = rec->layerIndex;
    if (!RectIsEmpty(changed)) LayerInvalidateRect(doc, rec->layerIndex, changed);
    if (rec->maskSaved) {
        SwapMask(doc, rec);
        EngineNotifyChange(doc, ChangeSelection, DocCanvasRect(doc));
    }
}

static void ApplySnapshot(Document *doc, UndoSnapshot *s) {
    i32 t;
    t = doc->width, doc->width = s->width, s->width = t;
    t = doc->height, doc->height = s->height, s->height = t;
    t = doc->dpi, doc->dpi = s->dpi, s->dpi = t;
    t = doc->colorCount, doc->colorCount = s->colorCount, s->colorCount = t;
    t = doc->activeLayer, doc->activeLayer = s->activeLayer, s->activeLayer = t;
    t = doc->layerCount, doc->layerCount = s->count, s->count = t;
    Layer **layers = doc->layers;
    doc->layers = s->layers;
    s->layers = layers;
    u8 *mask = doc->selMask;
    doc->selMask = s->selMask;
    s->selMask = mask;
    Rect bounds = doc->selBounds;
    doc->selBounds = s->selBounds;
    s->selBounds = bounds;

    // The array that came from the snapshot holds exactly its count; give it room to grow.
    i32 capacity = MaxI(MaxI(doc->layerCapacity, doc->layerCount), 8);
    doc->layers = (Layer **)XRealloc(doc->layers, (size_t)capacity * sizeof(Layer *));
    for (i32 i = doc->layerCount; i < capacity; i++) doc->layers[i] = nullptr;
    doc->layerCapacity = capacity;

    XFree(doc->ownComposite);
    doc->ownComposite = nullptr;
    doc->composite = nullptr;
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeCanvasSize | ChangeSelection | ChangeLayers,
                       DocCanvasRect(doc));
}

static void ApplyLayer(Document *doc, UndoRecord *rec) {
    if (rec->layerIndex < 0 || rec->layerIndex >= doc->layerCount || !rec->savedLayer) return;
    Layer *live = doc->layers[rec->layerIndex];
    Layer *layer = rec->savedLayer;
    doc->layers[rec->layerIndex] = layer;
    rec->savedLayer = live;
    layer->thumbnailStale = 1;
    layer->fxDirty = Rect{0, 0, layer->width, layer->height};
    doc->activeLayer = rec->layerIndex;
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeLayers, DocCanvasRect(doc));
}

// Swaps the record with the document's state. Its byte count then follows what it holds now
// (undoing a canvas enlargement leaves the larger layers in the record).
void UndoApplyRecord(Document *doc, UndoRecord *rec) {
    switch (rec->kind) {
    case UndoKindTiles:
        ApplyTiles(doc, rec);
        break;
    case UndoKindDocument:
        if (rec->snapshot) ApplySnapshot(doc, rec->snapshot);
        break;
    case UndoKindSelection:
        SwapMask(doc, rec);
        EngineNotifyChange(doc, ChangeSelection, DocCanvasRect(doc));
        break;
    case UndoKindLayer:
        ApplyLayer(doc, rec);
        break;
    }
    if (rec->colorCountSaved) {
        i32 t = doc->colorCount;
        doc->colorCount = rec->colorCount;
        rec->colorCount = t;
    }
    rec->bytes = RecordBytes(doc, rec);
}

static void ApplyAt(Document *doc, i32 index) {
    UndoRecord *rec = doc->undoRecords[index];
    doc->undoBytes -= rec->bytes;
    UndoApplyRecord(doc, rec);
    doc->undoBytes += rec->bytes;
    doc->modified = 1;
}

bool UndoStepBack(Document *doc) {
    UndoStrokeCommit(doc);
    if (doc->undoPosition <= 0) return false;
    ApplyAt(doc, doc->undoPosition - 1);
    doc->undoPosition--;
    EngineNotifyChange(doc, ChangeHistory, Rect{0, 0, 0, 0});
    return true;
}

bool UndoStepForward(Document *doc) {
    UndoStrokeCommit(doc);
    if (doc->undoPosition >= doc->undoCount) return false;
    ApplyAt(doc, doc->undoPosition);
    doc->undoPosition++;
    EngineNotifyChange(doc, ChangeHistory, Rect{0, 0, 0, 0});
    return true;
}

// Undoes the newest record and discards it, so that Redo cannot bring back an operation the
// user cancelled after it had pushed its record.
bool UndoCancelLast(Document *doc) {
    if (!UndoStepBack(doc)) return false;
    DropRedoTail(doc);
    return true;
}

bool UndoCanUndo(const Document *doc) { return doc->undoPosition > 0 || doc->pendingStroke; }

bool UndoCanRedo(const Document *doc) { return doc->undoPosition < doc->undoCount; }

const wchar_t *UndoLabelForUndo(const Document *doc) {
    return doc->undoPosition > 0 ? doc->undoRecords[doc->undoPosition - 1]->label : L"";
}

const wchar_t *UndoLabelForRedo(const Document *doc) {
    return doc->undoPosition < doc->undoCount ? doc->undoRecords[doc->undoPosition]->label : L"";
}
