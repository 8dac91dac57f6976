// The status bar (window class VLStatus): pointer position and colour, selection size, image
// size, resolution and colour depth, the zoom box with its menu, or a message without a
// document.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

void StatusBarSetText(const wchar_t *text);
const wchar_t *StatusBarText();
// Empties the pointer read-out; called whenever another document, or none, becomes active.
void StatusBarActiveDocumentChanged();
LRESULT CALLBACK StatusBarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void StatusBarPaint(HWND hwnd, HDC dc, Rect client);
// The zoom box for a client size.
Rect StatusBarZoomBox(i32 width, i32 height, u32 dpi);
// The cell of the pointer and selection read-outs for a client height.
Rect StatusBarReadOutCell(i32 height, u32 dpi);
// Repaints the pointer and selection read-outs and nothing else of the bar.
void StatusBarInvalidateReadOuts();
// The read-outs as the bar shows them; empty when the field is not shown.
struct StatusBarTexts {
    wchar_t zoom[16];
    wchar_t image[96];
    wchar_t pointer[96];
    wchar_t selection[64];
};
void StatusBarFormat(const Document *doc, StatusBarTexts *out);
// The zoom menu's factor for an id 2..9, 0 for the others.
double StatusBarMenuZoom(i32 id);
