// The toolbar (window class VLToolbar): 25 slots of icon buttons and separators that run
// commands, greyed by the same rule as the menus.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum : i32 { ToolbarSlotCount = 25 };

// Command 0 is a separator.
struct ToolbarSlot {
    u32 command;
    i32 icon;
    const wchar_t *tooltip;
};
extern const ToolbarSlot ToolbarSlots[ToolbarSlotCount];

LRESULT CALLBACK ToolbarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void ToolbarPaint(HWND hwnd, HDC dc, Rect client);
// The slot rectangles at a DPI; a separator's has zero width at the middle of its gap.
void ToolbarLayoutFor(u32 dpi, Rect out[ToolbarSlotCount]);
i32 ToolbarHitTest(i32 x, i32 y);
void ToolbarUpdateTooltips();
void ToolbarCreateTooltip(HWND toolbar);
