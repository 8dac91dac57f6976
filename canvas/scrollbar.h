// The canvas's two scroll bars (class VLScrollBar), drawn in the theme's colours, and the
// placement of rulers, canvas and bars in the area the main window gives them.
#pragma once
#include <windows.h>

#include "engine/util.h"

// One per bar, the horizontal bar's first.
struct ScrollBarState {
    u8 vertical;      // 0 horizontal, 1 vertical
    i32 range;        // content length in screen pixels: ceil(image size x scale)
    i32 page;         // visible length: the canvas client width or height
    i32 position;     // the document's scrollX or scrollY
    i32 dragging;     // the thumb is being dragged
    i32 grabOffset;   // pointer minus thumb start when the drag began
    u8 hover;         // the pointer is over the bar
};
extern ScrollBarState gScrollBars[2];
extern HWND gScrollBarWnd[2];

LRESULT CALLBACK ScrollBarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool ScrollBarThumbFor(const ScrollBarState *state, i32 clientWidth, i32 clientHeight, u32 dpi, i32 *start,
                       i32 *length, i32 *track);
i32 ScrollBarDragPosition(const ScrollBarState *state, i32 pointer, i32 track, i32 length);
bool CanvasScrollBarThumb(HWND bar, const ScrollBarState *state, i32 *start, i32 *length, i32 *track);
void CanvasScrollBarScrolled(u8 vertical, i32 position);
void CanvasSyncScrollBars();
bool CanvasScrollBarsSyncing();
void CanvasCreateScrollBars(HWND parent);
void CanvasLayout(Rect area);
void CanvasHide();
