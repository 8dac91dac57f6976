// Layer Rotate and Layer Resize: the interactive transform of the active layer's content with a
// live preview drawn into the layer, applied as one undo step by the layer commands or
// cancelled. While one runs it is modal: the canvas's mouse events all go to it and most
// commands are disabled.
#pragma once
#include "engine/document.h"

struct TransformSession {
    u8 active;
    i32 mode;                   // 1 rotate, 2 resize
    Document *document;
    i32 layerIndex;
    i32 previousTool;
    Layer *savedLayer;          // owned: the layer as it was, with its off-canvas content
    u8 savedModified;
    u32 *content;               // owned: the layer's content, cropped to its visible pixels
    i32 contentWidth, contentHeight;
    double centerX, centerY;
    double initialCenterX, initialCenterY;
    double angle;               // degrees, clockwise on screen, in (-180, 180]
    double boxX0, boxY0, boxX1, boxY1;
    u32 *reduced;               // owned: rotate only, a copy at most 320 pixels on its larger side
    i32 reducedWidth, reducedHeight;
    u8 previewApproximate;
    u32 *cached;                // owned: the last exactly transformed content
    i32 cachedWidth, cachedHeight;
    double cachedAngle;
    Rect footprint;
    u8 footprintValid;
    u8 effectsHidden;
    u8 changed;
    u8 dragging;
    u8 moving;
    i32 dragHandle;             // -1 none, -2 moving, else the handle's index
    double dragStartX, dragStartY;
    double startAngle, startPointerAngle;
    double startBoxX0, startBoxY0, startBoxX1, startBoxY1;
    u8 proportional;
    i32 offsetX, offsetY;
    i32 startOffsetX, startOffsetY;
};
extern TransformSession gXform;

// Previews larger than this many pixels are skipped.
constexpr double XformPreviewMaxPixels = 60000000.0;

bool XformBegin(Document *doc, i32 mode, i32 previousTool);
// Starts the session on the active layer without asking anything (XformBegin's refusals and
// tool cancel come first); false when the layer has no content.
bool XformStart(Document *doc, i32 mode, i32 previousTool);
// Frees the session's buffers and clears it.
void XformDiscard();
// The angle, offset or box differ from the layer as it was.
bool XformHasChange();
bool XformIsActive();
void XformMouseDown(Document *doc, double x, double y, i32 button, i32 mods);
void XformMouseMove(Document *doc, double x, double y);
void XformMouseUp(Document *doc);
void XformApply();
void XformCancel();
bool XformOverlay(double corners[4][2], double (*handles)[2], i32 *handleCount, wchar_t *label, i32 labelCapacity);
i32 XformHandlePositions(double (*points)[2]);
void XformTargetRect(i32 *width, i32 *height, i32 *x, i32 *y);
void XformRenderPreview(Document *doc, u8 quick);
void XformDrawPreview(Document *doc, i32 x, i32 y, const u32 *src, i32 srcWidth, i32 srcHeight, i32 dstWidth,
                      i32 dstHeight);
void XformRestoreLayer(Document *doc, u8 keepEffectsHidden);
void XformEnd(Document *doc, u8 applied);
