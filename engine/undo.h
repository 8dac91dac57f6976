// The undo history of a document: a linear list of records, each of which swaps its content
// with the document's current state, so the same record undoes and then redoes.
#pragma once
#include "document.h"

enum UndoKind : i32 {
    UndoKindTiles = 0,      // saved 64 x 64 tiles of one layer (painting, retouching, filters)
    UndoKindDocument = 1,   // whole-document snapshot (size or layer-list changes)
    UndoKindSelection = 2,  // the selection alone
    UndoKindLayer = 3,      // one whole layer
};

enum : i32 {
    UndoTileSize = 64,         // tile edge in pixels; a block always holds 64 x 64 pixels
    UndoMaxRecords = 15,
    UndoLabelCapacity = 48,    // 47 characters and the terminator
};
// Bytes of saved data beyond which the oldest records are dropped (768 MiB).
constexpr uint64_t UndoByteBudget = 0x30000000ull;

struct UndoSnapshot {
    i32 width, height, dpi, colorCount;
    Layer **layers;            // array and layers owned; count entries in use
    i32 count;
    i32 activeLayer;
    u8 *selMask;               // width x height, owned; null when there was no selection
    Rect selBounds;
};

struct UndoRecord {
    UndoKind kind;
    wchar_t label[UndoLabelCapacity];
    i32 layerIndex;            // kinds 0 and 3
    i32 tilesAcross, tilesDown;  // kind 0: tile grid of the layer
    i32 *tileIndices;          // kind 0, owned: ty * tilesAcross + tx of each saved tile
    u32 **tileBlocks;          // kind 0, owned array of owned 64 x 64 blocks, in index order
    i32 tileCount;
    UndoSnapshot *snapshot;    // kind 1, owned
    Layer *savedLayer;         // kind 3, owned
    u8 *savedMask;             // kinds 0 and 2: canvas-sized, owned; null for no selection
    Rect savedBounds;
    u8 maskSaved;              // kind 0: the record also holds the selection
    u8 colorCountSaved;        // the record also holds the document's colour count (Color Depth)
    i32 colorCount;
    uint64_t bytes;                 // saved data, for the history's budget
    // Kind 0 of a stroke that kept the layer's off-canvas content: the tiles are copied into
    // the content as well, and contentBox is the content's box (canvas coordinates) in the
    // state the record brings back.
    u8 contentKept;
    Rect contentBox;
};

struct PendingStroke {
    i32 layerIndex;
    i32 tilesAcross, tilesDown;
    u32 **tileGrid;            // tilesAcross x tilesDown slots, owned; null while unsaved
    i32 *touched;              // owned: indices of the saved tiles in the order saved
    i32 touchedCount, touchedCapacity;
    wchar_t label[UndoLabelCapacity];
    uint64_t bytes;                 // 16,384 per saved tile plus the saved mask
    u8 *savedMask;             // canvas-sized, owned; null when there was no selection
    Rect savedBounds;
    u8 selectionSaved;
    u8 keepOffCanvas;          // the layer's off-canvas content stays and takes the stroke at the commit
};

void UndoPush(Document *doc, UndoRecord *record);
void UndoPushDocument(Document *doc, const wchar_t *label);
void UndoPushDocumentKeepOffCanvas(Document *doc, const wchar_t *label);
void UndoPushSnapshot(Document *doc, const wchar_t *label, bool keepOffCanvas);
void UndoPushDocumentReplacing(Document *doc, const wchar_t *label, Layer **layers, i32 count, i32 width,
                               i32 height);
void UndoPushLayer(Document *doc, i32 layerIndex, const wchar_t *label);
void UndoPushSelection(Document *doc, const wchar_t *label);
bool UndoTopIsLayerRecord(const Document *doc, i32 layerIndex);

void UndoStrokeBegin(Document *doc, i32 layerIndex, const wchar_t *label);
void UndoStrokeBeginKeepOffCanvas(Document *doc, i32 layerIndex, const wchar_t *label);
void UndoStrokeSaveRect(Document *doc, Rect r);
void UndoStrokeSaveSelection(Document *doc);
u32 UndoStrokeOriginalPixel(Document *doc, i32 x, i32 y);
void UndoStrokeCommit(Document *doc);
void UndoStrokeRestore(Document *doc);
void UndoStrokeCancel(Document *doc);
void UndoStrokeFree(PendingStroke *stroke);

void UndoRecordFree(UndoRecord *record);
void UndoApplyRecord(Document *doc, UndoRecord *record);
bool UndoStepBack(Document *doc);
bool UndoStepForward(Document *doc);
bool UndoCancelLast(Document *doc);
bool UndoCanUndo(const Document *doc);
bool UndoCanRedo(const Document *doc);
const wchar_t *UndoLabelForUndo(const Document *doc);
const wchar_t *UndoLabelForRedo(const Document *doc);
