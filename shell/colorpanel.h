// The colour panel (window class VLColor): the primary and secondary colours with swap and
// reset, a saturation/value field with a hue bar, 32 swatches, and hex and R, G, B boxes.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum : i32 { ColorPanelHexId = 101, ColorPanelRedId = 102, ColorPanelGreenId = 103, ColorPanelBlueId = 104 };

// The panel's rectangles for a client size at a DPI.
struct ColorPanelGeometry {
    Rect primary, secondary, swap, reset, field, hue;
    Rect swatches[32];
    Rect hex, channels[3];  // the edit boxes
};
ColorPanelGeometry ColorPanelGeometryFor(i32 width, i32 height, u32 dpi);
// The least height that shows the whole panel, its field squeezed.
i32 ColorPanelMinHeight(u32 dpi);
extern const u32 ColorPanelSwatches[32];

void ColorPanelSync();
void ColorPanelColorsChanged();
void ColorPanelSyncHsv();
void ColorPanelUpdateEdits();
void ColorPanelApplyHsv();
void ColorPanelDrag(i32 x, i32 y);
// The panel's hue, saturation and value.
void ColorPanelHsv(float *h, float *s, float *v);
// Six hexadecimal digits and nothing else, as RRGGBB; false for any other text.
bool ColorPanelParseHex(const wchar_t *text, u32 *rgb);
// Enter and Esc in the four boxes hand the keyboard back to the canvas.
void ColorPanelSubclassEdits(HWND panel);
LRESULT CALLBACK ColorPanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void ColorPanelPaint(HWND hwnd, HDC dc, Rect client);
