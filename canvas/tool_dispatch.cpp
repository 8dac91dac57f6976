// Tool event dispatch: the canvas's mouse events and the shell's Enter and Esc go to the
// operation the current tool and the modifier keys call for; a drag belongs to the document it
// began on until its mouse-up or a cancel.
//
// Each family of tools is reached through its own small set of functions below, so a tool's
// component only fills in its own routes.
#include "canvas/tool_brush.h"
#include "canvas/tool_select.h"
#include "canvas/tools.h"
#include "canvas/tool_crop.h"
#include "canvas/tool_fill.h"
#include "canvas/tool_move.h"
#include "canvas/tool_text.h"
#include "canvas/xform.h"
#include "engine/image_cmds.h"
#include "engine/links.h"
#include "engine/selection.h"
#include "engine/undo.h"

// One drag at a time for all documents. doc, button and mods are taken at the mouse-down and kept
// until the mouse-up. startX/startY anchor the Move, shape, marquee and outline-move routes.
// lastX/lastY are updated after each drag event, so the brush path always starts from the previous
// event's point. ToolCropApply also reads and clears dragging.
ToolDragState gToolDrag;

static const Rect NoRect = {0, 0, 0, 0};

bool ToolIsDragging() { return gToolDrag.dragging != 0; }

// A range test, so it depends on the ids from ToolIdLine to ToolIdRoundRect being consecutive, as
// the four shape cases in ToolMouseDown list them.
static bool IsShapeTool(i32 tool) { return tool >= ToolIdLine && tool <= ToolIdRoundRect; }

// Alt turns these tools into a colour picker for the whole drag.
static bool IsAltPickTool(i32 tool) {
    // The range from ToolIdLine to ToolIdText covers the shape tools and Text, so an Alt+click
    // with Text picks a colour instead of placing text.
    return tool == ToolIdFill || tool == ToolIdBrush || (tool >= ToolIdLine && tool <= ToolIdText);
}

// Uses the modifiers held at the mouse-down, so releasing Alt mid-drag does not turn the drag back
// into a paint or shape drag.
static bool AltPickDrag() { return (gToolDrag.mods & ToolModAlt) && IsAltPickTool(gTool.tool); }

// ---- Layer Rotate and Layer Resize: while one runs it takes every canvas event ----

static bool TransformRunning() { return XformIsActive(); }
// The transform takes the press even when another drag's doc is recorded; gToolDrag is not
// touched.
static void TransformMouseDown(Document *doc, double x, double y, i32 button, i32 mods) {
    XformMouseDown(doc, x, y, button, mods);
}
static void TransformMouseMove(Document *doc, double x, double y) { XformMouseMove(doc, x, y); }
static void TransformMouseUp(Document *doc) { XformMouseUp(doc); }
static void TransformCancel(Document *) { XformCancel(); }
static void TransformApply(Document *) { XformApply(); }

// ---- Move ----

static void MoveBegin(Document *doc) { ToolMoveBegin(doc); }
static void MoveDrag(Document *doc, double x, double y) {
    ToolMoveDrag(doc, gToolDrag.startX, gToolDrag.startY, x, y);
}
static void MoveEnd(Document *doc) { ToolMoveEnd(doc); }
static void MoveAbort(Document *doc) { ToolMoveAbort(doc); }
static bool MoveNudge(Document *doc, i32 dx, i32 dy) { return ToolMoveNudgeBy(doc, dx, dy); }

// ---- Crop ----

static void CropPress(Document *doc, double x, double y) { ToolCropPress(doc, x, y); }
static void CropDrag(Document *doc, double x, double y, i32) { ToolCropDrag(doc, x, y); }
static void CropRelease(Document *doc) { ToolCropRelease(doc); }

// ---- Colour picker and Fill ----

static void PickColour(Document *doc, double x, double y, i32 button) { ToolPickColor(doc, x, y, button); }
static void FillAt(Document *doc, double x, double y, i32 button) { ToolFillAt(doc, x, y, button); }

// ---- Line and shapes ----

static void ShapeBegin(Document *doc, double x, double y) { ToolShapeBegin(doc, x, y); }
static void ShapeDrag(Document *doc, double x, double y, i32 mods) {
    ToolShapeDrag(doc, gToolDrag.startX, gToolDrag.startY, x, y, gToolDrag.button, mods);
}
static void ShapeEnd(Document *doc, double x, double y, i32 mods) {
    ToolShapeEnd(doc, gToolDrag.startX, gToolDrag.startY, x, y, gToolDrag.button, mods);
}
static void ShapeAbort(Document *doc) { ToolShapeAbort(doc); }

// ---- Text ----

static void TextClick(Document *doc, i32 x, i32 y) { ToolTextAt(doc, x, y); }

// ---- Entry points ----

void ToolMouseDown(Document *doc, double x, double y, i32 button, i32 mods) {
    // Cleared on every press, even one that is then ignored because a drag is already running.
    gToolOverlay.previewShown = 0;
    // A second button pressed during a drag is dropped, so the drag's button and mods stay as they
    // were at its start.
    if (!doc || gToolDrag.dragging) return;
    if (TransformRunning()) {
        TransformMouseDown(doc, x, y, button, mods);
        return;
    }
    ToolDragState &d = gToolDrag;
    const i32 tool = gTool.tool;
    d.doc = doc;
    d.button = button;
    d.mods = mods;
    // dragging is set so that later moves keep picking and the mouse-up returns early through
    // AltPickDrag.
    if ((mods & ToolModAlt) && IsAltPickTool(tool)) {
        d.dragging = 1;
        PickColour(doc, x, y, button);
        return;
    }
    // dabRemaining goes back to zero for every tool. ToolStrokeBegin sets it again after its first
    // dab.
    ToolStrokeResetSpacing();
    d.startX = d.lastX = x;
    d.startY = d.lastY = y;
    // Only a plain left press over the outline moves it. With any modifier held, the selection
    // tool gets its own route, so Shift/Alt adds and subtracts still work over the outline.
    if (ToolIsSelectionTool(tool) && button == ToolButtonLeft && mods == 0 && ToolOutlineMoveStarts(doc, x, y)) {
        d.dragging = 1;
        ToolOutlineMoveBegin(doc);
        return;
    }
    switch (tool) {
    case ToolIdRectSelect:
    case ToolIdEllipseSelect:
        d.dragging = 1;
        ToolMarqueeBegin(x, y, tool == ToolIdEllipseSelect ? 1 : 0);
        break;
    case ToolIdLasso:
        d.dragging = 1;
        ToolLassoBegin(x, y);
        break;
    case ToolIdMove:
        // With no active layer no drag starts, so the following move and up events are dropped at
        // the dragging check.
        if (!DocActiveLayer(doc)) break;
        d.dragging = 1;
        MoveBegin(doc);
        break;
    case ToolIdCrop:
        d.dragging = 1;
        CropPress(doc, x, y);
        break;
    case ToolIdPicker:
        d.dragging = 1;
        PickColour(doc, x, y, button);
        break;
    // Fill acts once at the press. dragging is still set so that further presses are ignored until
    // the mouse-up, which has no Fill route.
    case ToolIdFill:
        FillAt(doc, x, y, button);
        d.dragging = 1;
        break;
    case ToolIdLine:
    case ToolIdRectangle:
    case ToolIdEllipse:
    case ToolIdRoundRect:
        if (!DocActiveLayer(doc)) break;
        d.dragging = 1;
        ShapeBegin(doc, x, y);
        break;
    // Text and Polygon Select start no drag. The polygon keeps its points itself and is finished
    // by a double-click or Enter.
    case ToolIdText:
        TextClick(doc, ToolFloorPixel(x), ToolFloorPixel(y));
        break;
    case ToolIdPolygonSelect:
        ToolPolygonClick(doc, x, y, mods);
        break;
    case ToolIdMagicWand:
        d.dragging = 1;
        ToolMagicWand(doc, ToolFloorPixel(x), ToolFloorPixel(y), mods);
        break;
    default:
        // ToolStrokeBegin returns false for a Ctrl+click that sets the Clone or Healing source, or
        // when no source is set yet; then no drag begins.
        if (ToolIsBrushTool(tool) && ToolStrokeBegin(doc, x, y, button, mods)) d.dragging = 1;
        break;
    }
}

void ToolMouseDrag(Document *doc, double x, double y, u32, i32 mods) {
    if (!doc) return;
    if (TransformRunning()) {
        TransformMouseMove(doc, x, y);
        return;
    }
    ToolDragState &d = gToolDrag;
    // Events from a document other than the one the drag began on are ignored, so a drag never
    // spreads across documents.
    if (!d.dragging || d.doc != doc) return;
    const i32 tool = gTool.tool;
    // An outline move takes precedence over the tool's own route, whatever the tool is.
    if (ToolOutlineMoveActive()) {
        ToolOutlineMoveDrag(doc, d.startX, d.startY, x, y);
    } else if (AltPickDrag()) {
        PickColour(doc, x, y, d.button);
    } else if (tool == ToolIdRectSelect || tool == ToolIdEllipseSelect) {
        // Shift for the square is read from each move, not from the mouse-down.
        ToolMarqueeDrag(doc, d.startX, d.startY, x, y, (mods & ToolModShift) != 0);
    } else if (tool == ToolIdLasso) {
        ToolLassoDrag(doc, x, y);
    } else if (tool == ToolIdMove) {
        MoveDrag(doc, x, y);
    } else if (tool == ToolIdCrop) {
        CropDrag(doc, x, y, mods);
    } else if (tool == ToolIdPicker) {
        PickColour(doc, x, y, d.button);
    } else if (ToolIsBrushTool(tool)) {
        ToolStrokeDrag(doc, d.lastX, d.lastY, x, y);
    } else if (IsShapeTool(tool)) {
        ShapeDrag(doc, x, y, mods);
    }
    // Updated after routing, so ToolStrokeDrag sees the previous point, not this one.
    d.lastX = x;
    d.lastY = y;
}

void ToolMouseUp(Document *doc, double x, double y, i32, i32 mods) {
    if (!doc) return;
    if (TransformRunning()) {
        TransformMouseUp(doc);
        return;
    }
    ToolDragState &d = gToolDrag;
    if (!d.dragging || d.doc != doc) return;
    // Cleared before any end route runs, so an end routine that checks ToolIsDragging sees no
    // drag.
    d.dragging = 0;
    const i32 tool = gTool.tool;
    if (ToolOutlineMoveActive()) {
        // Gets the tool and the mouse-down mods, so the selection mode of the moved outline
        // follows the keys held at the press.
        ToolOutlineMoveEnd(doc, tool, d.startX, d.startY, d.mods);
        return;
    }
    // Selection modes come from the keys held at the mouse-down; the Shift square from the up.
    const bool square = (mods & ToolModShift) != 0;
    // An Alt pick ends here; the colour was already taken at each event.
    if (AltPickDrag()) return;
    switch (tool) {
    case ToolIdRectSelect:
    case ToolIdEllipseSelect:
        ToolMarqueeEnd(doc, tool == ToolIdEllipseSelect ? 1 : 0, d.startX, d.startY, x, y, square, d.mods);
        break;
    case ToolIdLasso:
        ToolLassoEnd(doc, d.mods);
        break;
    case ToolIdMove:
        MoveEnd(doc);
        break;
    case ToolIdCrop:
        CropRelease(doc);
        break;
    default:
        // Picker, Fill and Magic Wand need nothing at the mouse-up.
        if (ToolIsBrushTool(tool)) ToolStrokeEnd(doc);
        else if (IsShapeTool(tool)) ShapeEnd(doc, x, y, mods);
        break;
    }
}

void ToolMouseHover(Document *doc, double x, double y) {
    if (!doc || gTool.tool != ToolIdPolygonSelect) return;
    ToolPolygonHover(doc, x, y);
}

void ToolDoubleClick(Document *doc, double x, double y, i32) {
    if (!doc || gTool.tool != ToolIdPolygonSelect) return;
    ToolPolygonDoubleClick(doc, x, y);
}

// Abandons whatever the current tool is doing and puts back what it changed, leaving neither
// an undo nor a redo entry.
void ToolAbort(Document *doc) {
    // Runs whether or not a drag is active, so Esc always drops an unfinished polygon.
    ToolPolygonDrop(doc);
    ToolDragState &d = gToolDrag;
    if (d.dragging) {
        // What the drag changed belongs to the document it began on.
        Document *on = d.doc ? d.doc : doc;
        d.dragging = 0;
        const i32 tool = gTool.tool;
        if (ToolOutlineMoveActive()) {
            ToolOutlineMoveAbort(on);
        } else if (tool == ToolIdRectSelect || tool == ToolIdEllipseSelect) {
            ToolMarqueeHide();
        } else if (tool == ToolIdLasso) {
            ToolLassoDrop();
        } else if (tool == ToolIdMove) {
            // Undo of the move goes to the document the drag began on, not the one now shown.
            MoveAbort(on);
        } else if (ToolIsBrushTool(tool)) {
            gToolOverlay.previewShown = 0;
            ToolStrokeAbort(on);
        } else if (IsShapeTool(tool)) {
            ShapeAbort(on);
        }
    } else {
        // With no drag running, Esc or a cancel removes the crop frame.
        gToolOverlay.cropShown = 0;
    }
    // Sent to the document passed in, even when the aborted drag belonged to another.
    EngineNotifyChange(doc, ChangeSelection, NoRect);
}

void ToolCancel(Document *doc) {
    if (!doc) return;
    if (TransformRunning()) TransformCancel(doc);
    else ToolAbort(doc);
}

void ToolKey(Document *doc, i32 key) {
    if (!doc) return;
    // 13 is Enter: it applies a running transform first, else closes a polygon, else applies a
    // shown crop frame.
    if (key == 13) {
        if (TransformRunning()) {
            TransformApply(doc);
        } else if (ToolPolygonActive()) {
            ToolPolygonClose(doc);
        } else if (gToolOverlay.cropShown && gTool.tool == ToolIdCrop) {
            // Applies only while Crop is the current tool; a frame left shown under another tool
            // is not applied by Enter.
            ToolCropApply(doc);
        }
    } else if (key == 27) {
        if (TransformRunning()) TransformCancel(doc);
        else ToolAbort(doc);
    }
}

bool ToolMoveNudge(Document *doc, i32 dx, i32 dy) {
    // Refused during any drag, including one on another document, so a nudge cannot mix into a
    // running move's undo.
    if (!doc || gTool.tool != ToolIdMove || gToolDrag.dragging || !DocActiveLayer(doc)) return false;
    return MoveNudge(doc, dx, dy);
}
