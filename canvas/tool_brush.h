// Brushes and retouch brushes: the ten tools that lay round dabs along the pointer's path,
// one undo record per stroke.
#pragma once
#include "engine/document.h"

bool ToolStrokeBegin(Document *doc, double x, double y, i32 button, i32 mods);
void ToolStrokeDrag(Document *doc, double lastX, double lastY, double x, double y);
void ToolStrokeEnd(Document *doc);
void ToolStrokeAbort(Document *doc);
void ToolStrokeResetSpacing();

void ToolPaintDab(Document *doc, float x, float y);
void ToolBrushDab(Document *doc, Layer *layer, float x, float y, u8 erase);
void ToolSpongeBurnDab(Document *doc, Layer *layer, float x, float y, u8 burn);
void ToolSmudgePickup(Layer *layer, float x, float y);
void ToolDabRect(Rect *out, i32 width, i32 height, float cx, float cy, float r);
void ToolClearStrokeMask(Document *doc);
