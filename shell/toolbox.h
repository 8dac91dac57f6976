// The toolbox (window class VLTools): the 28 tools as icon buttons in two columns, which go on
// in further pairs of columns when the toolbox is too short for all of them.
#pragma once
#include <windows.h>

#include "engine/util.h"

void ToolboxSelectTool(i32 tool);
LRESULT CALLBACK ToolboxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void ToolboxPaint(HWND hwnd, HDC dc, Rect client);
// The width the toolbox takes for a client height at a DPI.
i32 ToolboxWidthFor(i32 height, u32 dpi);
// The button rectangle of a tool in a toolbox of that client height at a DPI (button n is row n
// of ToolboxTable).
Rect ToolboxButtonRect(i32 index, i32 height, u32 dpi);
i32 ToolboxHitTest(i32 x, i32 y);
void ToolboxUpdateTooltips();
void ToolboxCreateTooltip(HWND toolbox);
