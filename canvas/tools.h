// The tools' shared state: which tool is current, every tool's options with their persistence,
// the two colours, the clone source, what the canvas draws for a tool at work, and the
// dispatcher that turns the canvas's mouse and key events into tool operations.
#pragma once
#include "engine/document.h"

enum ToolId : i32 {
    ToolIdRectSelect = 0,
    ToolIdEllipseSelect = 1,
    ToolIdLasso = 2,
    ToolIdMove = 3,
    ToolIdCrop = 4,
    ToolIdPicker = 5,
    ToolIdFill = 6,
    ToolIdBrush = 7,
    ToolIdEraser = 8,
    ToolIdBlur = 9,
    ToolIdSmudge = 10,
    ToolIdLine = 11,
    ToolIdRectangle = 12,
    ToolIdEllipse = 13,
    ToolIdRoundRect = 14,
    ToolIdText = 15,
    ToolIdZoom = 16,
    ToolIdPan = 17,
    ToolIdPolygonSelect = 18,
    ToolIdMagicWand = 19,
    ToolIdSharpen = 20,
    ToolIdClone = 21,
    ToolIdSpotHeal = 22,
    ToolIdHeal = 23,
    ToolIdSponge = 24,
    ToolIdBurn = 25,
    ToolIdLayerRotate = 26,
    ToolIdLayerResize = 27,
    ToolIdCount = 28,
};

// Modifier bits as the canvas reads them from the keyboard, and the mouse buttons.
enum : i32 {
    ToolModShift = 1,
    ToolModCtrl = 2,
    ToolModAlt = 4,
    ToolButtonLeft = 1,
    ToolButtonRight = 2,
};

// The options of one tool. Each field name is its settings key; only the keys a tool lists in
// ToolOptionTable are loaded, saved and shown, the others keep their defaults.
struct ToolSettings {
    i32 size;          // brush diameter in image pixels, 1..500
    i32 hardness;      // percent of the radius painted at full strength
    i32 opacity;       // percent, 1..100
    i32 spacing;       // distance between dabs in percent of size
    i32 tolerance;     // Fill colour tolerance
    i32 feather;       // selection feather radius in pixels
    i32 selmode;       // 0 new, 1 add, 2 subtract, 3 intersect
    i32 shapefill;     // 0 outline, 1 fill, 2 and 3 fill with the other colour and outline
    i32 linewidth;
    i32 cornerradius;
    i32 sample;        // colour-picker sample size
    i32 contiguous;    // Fill only the connected area
    i32 aa;            // anti-aliased shapes
    i32 wandtol;
    i32 wandcontig;
    i32 wandall;       // the Magic Wand samples the merged image
    i32 strength;      // Blur, Smudge and Sharpen
    i32 range;         // Sponge and Burn: 0 all, 1 shadows, 2 midtones, 3 highlights
    i32 exposure;      // Sponge and Burn
    i32 cloneconst;    // Clone and Healing Brush keep the source offset from stroke to stroke
    wchar_t fontname[64];  // always terminated
    i32 fontsize;
    i32 bold;
    i32 italic;
    i32 underline;
    i32 text_newlayer;
};

struct ToolState {
    i32 tool;               // ToolId; Zoom at start-up
    ToolSettings current;   // working copy of the current tool's options
    u32 primary;            // 0xAARRGGBB
    u32 secondary;
    u8 secondarySelected;   // the secondary colour box is the selected one
};
extern ToolState gTool;

struct ToolboxEntry {
    i32 tool;
    i32 icon;               // IconId of the vector icon painter
    const wchar_t *tooltip;
};
// The toolbox's buttons in display order.
extern const ToolboxEntry ToolboxTable[ToolIdCount];

struct ToolOptionKey {
    const wchar_t *key;
    i32 ToolSettings::*field;
    i32 minimum, maximum;
};
enum : i32 { ToolOptionKeyCount = 25, ToolOptionRowCount = 22 };
extern const ToolOptionKey ToolOptionKeys[ToolOptionKeyCount];

struct ToolOptionRow {
    i32 tool;
    const wchar_t *section;  // put into the settings section "Tool %ls"
    const wchar_t *keys;     // space-separated settings keys, in options-bar order
};
extern const ToolOptionRow ToolOptionTable[ToolOptionRowCount];

// The Clone and Healing Brush source. It survives tool and document switches.
struct ToolCloneState {
    u8 sourceSet;            // a source was Ctrl+clicked
    u8 offsetKnown;          // a stroke has fixed the offset from the pointer to the source
    u8 strokeActive;         // a stroke with this source is in progress
    double sourceX, sourceY; // the Ctrl+clicked image point
    i32 offsetX, offsetY;    // source minus pointer, whole pixels
};
extern ToolCloneState gToolClone;

struct ToolPoint {
    i32 x, y;
};

// What the canvas draws for the tool at work, in image pixels.
struct ToolOverlayState {
    u8 marqueeShown;
    Rect marqueeRect;
    i32 marqueeShape;        // 0 rectangle, 1 ellipse
    u8 lassoShown;
    ToolPoint *lassoPoints;  // owned by the selection tools
    i32 lassoCount;          // for a polygon the last point is the rubber-band end
    u8 cropShown;
    Rect cropRect;
    u8 previewShown;
    i32 previewKind;         // 0 line, 1 rectangle, 2 ellipse, 3 rounded rectangle
    i32 previewFillMode;     // shapefill
    i32 previewOpacity;      // percent
    u8 previewAntialias;
    double previewStartX, previewStartY;
    double previewEndX, previewEndY;
    float previewWidth;
    float previewRadius;
    u32 previewStroke;       // alpha 255
    u32 previewFill;         // alpha 255
};
extern ToolOverlayState gToolOverlay;

// The mouse drag in progress.
struct ToolDragState {
    u8 dragging;
    i32 button;              // of the mouse-down
    i32 mods;                // at the mouse-down; mode decisions at the mouse-up use these
    Document *doc;           // not owned; events for other documents are ignored
    double startX, startY;   // image point of the mouse-down
    double lastX, lastY;     // image point of the previous event of this drag
};
extern ToolDragState gToolDrag;

// The canvas's screen pixels per image pixel for a document (zoom times the DPI scale). The
// canvas sets it; unset, the document's zoom is used.
extern double (*gToolScreenScale)(const Document *doc);
double ToolScreenScale(const Document *doc);
i32 ToolFloorPixel(double v);

void ToolSettingsDefaults(ToolSettings *settings);
void ToolInit();
void ToolLoadSettings();
void ToolSaveSettings();
void ToolResetSettings();
void ToolSwitchSettings(i32 oldId, i32 newId);
void ToolNthWord(const wchar_t *keys, i32 n, wchar_t out[32]);
bool ToolIsSelectionTool(i32 tool);
bool ToolIsBrushTool(i32 tool);
u32 ToolSelectedColour();
u32 ToolOtherColour();
u32 ToolButtonColour(i32 button);
ToolOverlayState *ToolGetOverlay();
float ToolBrushRadius();
bool ToolCloneSource(double x, double y, double *sourceX, double *sourceY);

// The dispatcher.
bool ToolIsDragging();
void ToolMouseDown(Document *doc, double x, double y, i32 button, i32 mods);
void ToolMouseDrag(Document *doc, double x, double y, u32 keyState, i32 mods);
void ToolMouseUp(Document *doc, double x, double y, i32 button, i32 mods);
void ToolMouseHover(Document *doc, double x, double y);
void ToolDoubleClick(Document *doc, double x, double y, i32 mods);
void ToolCancel(Document *doc);
void ToolAbort(Document *doc);
void ToolKey(Document *doc, i32 key);
bool ToolMoveNudge(Document *doc, i32 dx, i32 dy);

// Row helpers of the tools that redraw large areas of a layer.
// Runs row(y) for y0 <= y < y1 on the worker pool.
template <typename RowFn>
inline void ToolParallelRows(i32 y0, i32 y1, const RowFn &row) {
    struct Job {
        const RowFn *row;
        i32 y0;
    } job = {&row, y0};
    ParallelFor(MaxI(y1 - y0, 0),
                [](i32 start, i32 end, void *ctx) {
                    const Job *j = (const Job *)ctx;
                    for (i32 i = start; i < end; i++) (*j->row)(j->y0 + i);
                },
                &job);
}

// Calls span(x0, x1) for the parts of row y of rectangle r that rectangle keep leaves out.
template <typename SpanFn>
inline void ToolOutsideSpans(Rect r, Rect keep, i32 y, const SpanFn &span) {
    if (y < r.y0 || y >= r.y1) return;
    if (RectIsEmpty(keep) || y < keep.y0 || y >= keep.y1) {
        span(r.x0, r.x1);
        return;
    }
    if (keep.x0 > r.x0) span(r.x0, MinI(keep.x0, r.x1));
    if (keep.x1 < r.x1) span(MaxI(keep.x1, r.x0), r.x1);
}
