// The canvas window (class VLCanvas): shows the active document, owns zoom, scroll and pan
// input, and hands every other mouse event to the tools with image positions.
#pragma once
#include <windows.h>

#include "engine/util.h"

// The composite pixel under the pointer, for the status bar.
struct PointerReadout {
    u32 colour;   // 0xAARRGGBB, 0 outside the image
    u8 inside;
    i32 y;        // image pixel row
    i32 x;        // image pixel column
};
extern PointerReadout gPointerReadout;

void CanvasRegisterClasses();
HWND CanvasCreate(HWND parent);
LRESULT CALLBACK CanvasWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
i32 CanvasModifierKeys();
void CanvasSetPointerReadout(i32 x, i32 y, u8 inside);
