// The Move tool: drags the whole active layer through its off-canvas content, or lifts the
// selected pixels into a floating copy; the arrow keys nudge the same ways.
#pragma once
#include "engine/document.h"

void ToolMoveBegin(Document *doc);
void ToolMoveDrag(Document *doc, double startX, double startY, double x, double y);
void ToolMoveRender(Document *doc);
void ToolMoveEnd(Document *doc);
void ToolMoveAbort(Document *doc);
bool ToolMoveNudgeBy(Document *doc, i32 dx, i32 dy);
