// The toolbox (window class VLTools): the 28 tools as icon buttons in two columns.
#pragma once
#include <windows.h>

#include "engine/util.h"

void ToolboxSelectTool(i32 tool);
LRESULT CALLBACK ToolboxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void ToolboxPaint(HWND hwnd, HDC dc, Rect client);
// The button rectangle of a tool at a DPI (button n is row n of ToolboxTable).
Rect ToolboxButtonRect(i32 index, u32 dpi);
i32 ToolboxHitTest(i32 x, i32 y);
void ToolboxUpdateTooltips();
void ToolboxCreateTooltip(HWND toolbox);
