// Selection tools: Rectangle, Ellipse, Freehand and Polygon Select, the Magic Wand, dragging
// the selection outline, and the colour-similarity flood the Fill tool shares.
#pragma once
#include "engine/document.h"

i32 ToolSelModeFromKeys(i32 mods);
void ToolMarqueeRect(Rect *out, double x0, double y0, double x1, double y1, bool square);
void ToolSelectShape(Document *doc, i32 kind, Rect r, const double *xs, const double *ys, i32 count, i32 mode);

void ToolMarqueeBegin(double x, double y, i32 shape);
void ToolMarqueeDrag(Document *doc, double startX, double startY, double x, double y, bool square);
void ToolMarqueeEnd(Document *doc, i32 shape, double startX, double startY, double x, double y, bool square,
                    i32 downMods);
void ToolMarqueeHide();

void ToolLassoBegin(double x, double y);
void ToolLassoDrag(Document *doc, double x, double y);
void ToolLassoEnd(Document *doc, i32 downMods);
void ToolLassoDrop();
void ToolLassoAddPoint(double x, double y);
void ToolLassoUpdateOverlay(double x, double y);

void ToolPolygonClick(Document *doc, double x, double y, i32 mods);
void ToolPolygonClose(Document *doc);
void ToolPolygonUndoPoint(Document *doc);
bool ToolPolygonActive();
i32 ToolPolygonCount();
void ToolPolygonDrop(Document *doc);
void ToolPolygonDoubleClick(Document *doc, double x, double y);
void ToolPolygonHover(Document *doc, double x, double y);

void ToolMagicWand(Document *doc, i32 x, i32 y, i32 mods);

bool ToolOutlineMoveActive();
bool ToolOutlineMoveStarts(const Document *doc, double x, double y);
void ToolOutlineMoveBegin(Document *doc);
void ToolOutlineMoveDrag(Document *doc, double startX, double startY, double x, double y);
void ToolOutlineMoveEnd(Document *doc, i32 tool, double startX, double startY, i32 mods);
void ToolOutlineMoveAbort(Document *doc);

// The colour-similarity flood shared with the Fill tool. marks is a zeroed width x height
// array; matching pixels get 255 and box receives their bounds (empty when none).
i32 ToolColourThreshold(i32 tolerance);
void ToolFloodMark(const u32 *src, i32 width, i32 height, i32 seedX, i32 seedY, i32 threshold, bool contiguous,
                   u8 *marks, Rect *box);
