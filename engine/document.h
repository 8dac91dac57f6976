// The document model: a Document (one open image with its layer stack, selection, composite,
// undo history and view state) and its Layers (pixels, blend settings, the settings of eight
// layer effects and their render buffers).
//
// Every layer is exactly as large as the canvas; content that hangs past the canvas lives
// beside the pixels as OffCanvasContent. Coordinates are canvas pixels. Records are allocated
// zeroed; a document owns everything reachable from it except where a comment says otherwise.
#pragma once
#include "util.h"

// Records owned here but defined by the components that build them.
struct UndoRecord;      // undo history
struct PendingStroke;   // undo history
struct TextLayerData;   // Text tool

enum BlendMode : i32 {
    BlendNormal = 0,
    BlendMultiply = 1,
    BlendScreen = 2,
    BlendOverlay = 3,
    BlendDarken = 4,
    BlendLighten = 5,
    BlendDifference = 6,
    BlendSoftLight = 7,
    BlendHardLight = 8,
    BlendColorDodge = 9,
    BlendColorBurn = 10,
    BlendExclusion = 11,
    BlendLinearDodge = 12,
    BlendLinearBurn = 13,
    BlendModeCount = 14,
};
// Display names in BlendMode order ("Linear Dodge (Add)" for BlendLinearDodge).
extern const wchar_t *const gBlendModeNames[BlendModeCount];

enum GlowSource : i32 { GlowEdgesInward = 0, GlowCenterOutward = 1 };
enum BevelDirection : i32 { BevelUp = 0, BevelDown = 1 };
enum GradientStyle : i32 {
    GradientLinear = 0,
    GradientReflected = 1,
    GradientRadial = 2,
    GradientAngle = 3,
    GradientDiamond = 4,
};
enum StrokePosition : i32 { StrokeOutside = 0, StrokeCentered = 1, StrokeInside = 2 };
enum BloomGlow : i32 { BloomInsideOutside = 0, BloomOutsideOnly = 1, BloomInsideOnly = 2 };

// Settings of the drop shadow, outer glow and inner glow. What value1..3 and flag mean
// depends on the effect:
//   drop shadow: value1/value2 offset x/y in pixels, value3 blur in pixels, flag unused (0);
//   outer glow:  value3 size in pixels, value1/value2/flag unused (0);
//   inner glow:  value3 size in pixels, flag a GlowSource, value1/value2 unused (0).
struct EffectBlock {
    u8 enabled;
    i32 value1;
    i32 value2;
    i32 value3;
    u32 color;     // 0x00RRGGBB
    i32 opacity;   // percent 0..100
    i32 flag;
};

// A layer's full content when it hangs past the canvas. The layer's pixels are the part of it
// that falls on the canvas.
struct OffCanvasContent {
    i32 width, height;
    u32 *pixels;   // width x height, owned
    i32 x, y;      // canvas position of the top-left pixel; may be negative
};

struct Layer {
    wchar_t name[64];           // at most 63 characters
    i32 width, height;          // always the canvas size
    u32 *pixels;                // width x height, owned
    OffCanvasContent *offCanvas;  // owned; null when the content lies within the canvas
    u8 visible;
    u8 effectsHidden;           // the Layers panel's fx toggle; not stored in files
    i32 opacity;                // 0..255
    i32 blendMode;              // BlendMode
    u8 background;              // opaque background layer

    EffectBlock dropShadow;
    EffectBlock outerGlow;
    EffectBlock innerGlow;

    u8 bevelEnabled;
    i32 bevelDepth;             // percent
    i32 bevelSize;              // pixels
    i32 bevelSoften;            // pixels
    i32 bevelAngle;             // degrees, direction the light comes from
    i32 bevelDirection;         // BevelDirection

    u8 colorOverlayEnabled;
    u32 colorOverlayColor;      // 0x00RRGGBB
    i32 colorOverlayOpacity;    // percent
    i32 colorOverlayBlend;      // BlendMode

    u8 gradientEnabled;
    u32 gradientColor1, gradientColor2;  // 0x00RRGGBB
    i32 gradientOpacity;        // percent
    i32 gradientBlend;          // BlendMode
    i32 gradientAngle;          // degrees
    i32 gradientStyle;          // GradientStyle
    i32 gradientReverse;        // colours swapped

    u8 strokeEnabled;
    u32 strokeColor;            // 0x00RRGGBB
    i32 strokeOpacity;          // percent
    i32 strokeThickness;        // pixels
    i32 strokeSmoothness;       // pixels
    i32 strokePosition;         // StrokePosition

    u8 bloomEnabled;
    u32 bloomColor;             // 0x00RRGGBB
    i32 bloomSpread;            // pixels
    i32 bloomIntensity;         // percent
    i32 bloomCore;              // percent, white-hot core
    i32 bloomSoftness;          // percent
    i32 bloomGlow;              // BloomGlow

    // Effect render buffers, canvas-sized, owned; null when absent.
    u32 *fillBuffer;            // pixels with bevel and overlays, composited in place of pixels
    Rect contentBounds;         // alpha > 0 bounds, last measured for the gradient overlay
    u32 *underBuffer;           // effects drawn below the pixels
    u32 *overBuffer;            // effects drawn above the pixels
    Rect fxDirty;               // area whose effects must be rendered again

    void *thumbnail;            // owned; the Layers panel decides what it holds (freed with XFree)
    u8 thumbnailStale;
    TextLayerData *textData;    // owned; present on layers made by the Text tool
};

struct Document {
    i32 width, height;
    i32 dpi;
    i32 colorCount;             // 16,777,216 full colour; 65,536; 32,768; or 2..256
    wchar_t path[260];          // empty when there is none
    wchar_t title[96];
    u8 modified;
    // The user agreed that saving to path flattens the layers: a plain Save to that flat file
    // does not warn again. Valid only for the path it was given with.
    u8 flattenAccepted;
    i32 untitledNumber;         // 0 until one is assigned
    // Set by the tab list while the document has a tab. Until then (being read, converted in
    // a batch) its changes notify nobody and it may live on any one thread.
    u8 shown;

    Layer **layers;             // bottom first; array and layers owned
    i32 layerCount;
    i32 layerCapacity;
    i32 activeLayer;

    u8 *selMask;                // width x height coverage, owned; null when nothing is selected
    Rect selBounds;             // bounds of the non-zero mask bytes

    // The composite as last brought up to date: either the one plain layer's own pixels
    // (not owned) or ownComposite. Valid only right after CompositeUpdate.
    u32 *composite;
    u32 *ownComposite;          // width x height, owned; null until needed
    Rect compositeDirty;

    UndoRecord **undoRecords;   // oldest first; array and records owned
    i32 undoCount;
    i32 undoCapacity;
    i32 undoPosition;           // records applied; those at and above it can be redone
    u64 undoBytes;
    i32 droppedRecords;         // dropped from the front so far (History numbering)
    PendingStroke *pendingStroke;  // owned; null when no stroke is open

    double zoom;
    i32 scrollX, scrollY;       // screen pixels, never negative
    i32 fitMode;                // 0 manual, 1 fit without enlarging, 2 fit at any zoom
};

// Documents.
Document *DocAlloc(i32 width, i32 height, i32 dpi);
Document *DocNew(i32 width, i32 height, i32 dpi, u32 fill, i32 colorCount);
// Takes ownership of pixels (width x height, allocated with XMalloc).
Document *DocFromPixels(i32 width, i32 height, u32 *pixels, i32 dpi);
void DocDestroy(Document *doc);
void DocUpdateTitle(Document *doc);
bool DocSetPath(Document *doc, const wchar_t *path);
Layer *DocActiveLayer(Document *doc);
inline Rect DocCanvasRect(const Document *doc) { return Rect{0, 0, doc->width, doc->height}; }
// Takes ownership of the layer, which must be canvas-sized. Returns the index used.
i32 DocInsertLayer(Document *doc, Layer *layer, i32 index);
// With destroy false the layer is only taken out and the caller owns it.
void DocRemoveLayer(Document *doc, i32 index, bool destroy);
// Takes ownership of the layers (each must be width x height), not of the array. Layers of the
// current stack that the new array holds again are kept; the others are destroyed.
void DocReplaceLayers(Document *doc, Layer **layers, i32 count, i32 width, i32 height);
void DocInvalidateRect(Document *doc, Rect r);
void DocInvalidateAll(Document *doc);

// Layers.
Layer *LayerCreate(i32 width, i32 height, const wchar_t *name);
Layer *LayerDuplicate(const Layer *layer);
void LayerDestroy(Layer *layer);
void LayerDestroyIfSet(Layer *layer);
void LayerUniqueName(const Document *doc, const Layer *ignore, const wchar_t *base, wchar_t *out,
                     size_t capacity);
void LayerDropOffCanvas(Layer *layer);
void LayerRenderOffCanvas(Layer *layer);
void LayerFill(Layer *layer, u32 color);

// Frees the layer's text-layer data (a Text tool record, see EngineLinks) and clears it.
void LayerDropTextData(Layer *layer);
void LayerDropRenders(Layer *layer);
