// The canvas's pointer shapes: vector crosshairs with selection-mode badges and a magnifier,
// drawn anti-aliased at the screen's DPI and cached per DPI, plus the system arrow, cross and
// size-all cursors.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum CanvasCursorKind : i32 { CURSOR_CROSSHAIR = 0, CURSOR_MAGNIFIER = 1 };

HCURSOR CanvasChooseCursor(u8 hasDocument, u8 spaceHeld);
HCURSOR CanvasGetCursor(i32 kind, i32 variant);
HCURSOR CanvasBuildCursor(i32 kind, i32 variant);
void CanvasApplyCursor(u8 hasDocument, u8 spaceHeld);
void CanvasFreeCursors();
i32 CanvasCursorSize(u32 dpi);
void CanvasDrawCursorPixels(i32 kind, i32 variant, u32 dpi, u32 *pixels);
