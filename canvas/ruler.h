// The rulers along the top and the left of the canvas (class VLRuler): image coordinates in
// pixels, inches or centimetres, the image's stretch tinted, the pointer marked.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum RulerUnit : i32 { RULER_PIXELS = 0, RULER_INCHES = 1, RULER_CENTIMETRES = 2 };

// The tick layout of a ruler at one scale.
struct RulerTicks {
    double step;     // units between labelled major ticks
    i32 multiple;    // 1, 2 or 5: the step's leading digit
    i32 decimals;    // digits after the point in the labels
    i32 subdivisions;  // minor intervals per major step
    double minor;    // units between ticks
};

void RulerCreate();
i32 RulerLayout(Rect area);
void RulerHide();
void RulerRepaint();
void RulerToggle();
bool RulerIsVisible();
void RulerResetUnit();
void RulerRefreshFonts();
void RulerSetCursorMark(i32 x, i32 y);
LRESULT CALLBACK RulerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void RulerPaint(HWND hwnd);
void RulerFormatLabel(wchar_t out[32], i32 decimals, double value);
double RulerUnitFactor(i32 unit, i32 documentDpi);
void RulerLayoutTicks(double pixelsPerUnit, i32 unit, u32 dpi, RulerTicks *ticks);
i32 RulerGetUnit();
HWND RulerWindow(i32 vertical);
