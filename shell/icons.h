// Anti-aliased interface primitives and the vector icon painter, drawn through GDI+ on a
// device context. All of them draw nothing until GDI+ has been started.
#pragma once
#include <windows.h>

#include "engine/util.h"

// Every icon is a list of shapes on a 24 x 24 grid, scaled to any pixel size.
enum IconId : i32 {
    ICON_RECT_SELECT = 0,
    ICON_ELLIPSE_SELECT = 1,
    ICON_FREEHAND_SELECT = 2,
    ICON_MOVE = 3,
    ICON_CROP = 4,
    ICON_PICKER = 5,
    ICON_FILL = 6,
    ICON_BRUSH = 7,
    ICON_ERASER = 8,
    ICON_BLUR = 9,
    ICON_SMUDGE = 10,
    ICON_LINE = 11,
    ICON_RECTANGLE = 12,
    ICON_ELLIPSE = 13,
    ICON_ROUND_RECT = 14,
    ICON_TEXT = 15,
    ICON_ZOOM = 16,
    ICON_PAN = 17,
    ICON_EYE = 18,
    ICON_EYE_HIDDEN = 19,
    ICON_LAYER_NEW = 20,
    ICON_LAYER_DUPLICATE = 21,
    ICON_LAYER_DELETE = 22,
    ICON_MERGE_DOWN = 23,
    ICON_LAYER_PROPERTIES = 24,
    ICON_CHEVRON_UP = 25,
    ICON_CHEVRON_DOWN = 26,
    ICON_CLOSE = 27,
    ICON_SWAP_COLORS = 28,
    ICON_RESET_COLORS = 29,
    ICON_NEW = 30,
    ICON_OPEN = 31,
    ICON_SAVE = 32,
    ICON_BROWSE = 33,
    ICON_CAPTURE_SCREEN = 34,
    ICON_CAPTURE_REGION = 35,
    ICON_UNDO = 36,
    ICON_REDO = 37,
    ICON_PRINT = 38,
    ICON_FIT = 39,
    ICON_ZOOM_IN = 40,
    ICON_ZOOM_OUT = 41,
    ICON_FOLDER = 42,
    ICON_CHECK = 43,
    ICON_PLUS = 44,
    ICON_COPY = 45,
    ICON_PASTE = 46,
    ICON_CUT = 47,
    ICON_ACTUAL_PIXELS = 48,
    ICON_POLYGON_SELECT = 49,
    ICON_MAGIC_WAND = 50,
    ICON_SHARPEN = 51,
    ICON_CLONE = 52,
    ICON_SPOT_HEAL = 53,
    ICON_HEAL = 54,
    ICON_SPONGE = 55,
    ICON_BURN = 56,
    ICON_LAYER_ROTATE = 57,
    ICON_LAYER_RESIZE = 58,
    ICON_CAPTURE_DELAY = 59,
    ICON_FULL_SCREEN = 60,
    ICON_SLIDESHOW = 61,
    ICON_ZOOM_SCALED = 62,
    ICON_COUNT = 63,
};

void UiFillRoundRect(HDC dc, i32 x, i32 y, i32 w, i32 h, i32 radius, u32 color);
void UiStrokeRoundRect(HDC dc, i32 x, i32 y, i32 w, i32 h, i32 radius, i32 penWidth, u32 color);
void UiFillEllipse(HDC dc, i32 x, i32 y, i32 w, i32 h, u32 color);
void UiDrawLine(HDC dc, float x0, float y0, float x1, float y1, float width, u32 color);
void UiFillPolygon(HDC dc, const POINT *points, i32 count, u32 color);
void DrawIcon(HDC dc, i32 id, i32 x, i32 y, i32 size, u32 mainColor, u32 accentColor);
