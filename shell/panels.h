// The docked panels around the canvas: their window classes, creation, placement and refresh,
// and the painting pieces they share (double buffering, icon buttons, drop-down boxes,
// outlines, edit boxes, tooltips).
#pragma once
#include <windows.h>

#include "engine/util.h"

enum PanelRefreshFlag : u32 {
    RefreshLayers = 1,
    RefreshButtons = 2,
    RefreshStatusPointer = 4,
    RefreshStatusView = 8,
    RefreshTabs = 16,
};

// Where every panel goes for one client size; a panel that is hidden has an empty Rect.
struct PanelPlacement {
    Rect toolbar, tabs, options, toolbox, color, history, layers, status;
    Rect content;       // what is left for the canvas or the Browse tab
    u8 documentShown;   // the options bar, toolbox and right-hand column are shown
    u8 historyShown;
};

// A tooltip window and the number of tools registered in it (ids 1..count).
struct PanelTooltip {
    HWND wnd;
    i32 count;
};

typedef void (*PanelPaintFn)(HWND hwnd, HDC dc, Rect client);

// Sizes at 96 DPI, scaled with PanelScale.
enum : i32 {
    PanelToolbarHeight = 40,
    PanelTabStripHeight = 32,
    PanelOptionsBarHeight = 42,
    PanelStatusBarHeight = 26,
    PanelToolboxWidth = 78,
    PanelRightColumnWidth = 262,
    PanelColorPanelHeight = 282,
};

// Icon button states for PanelDrawIconButton.
enum : i32 { PanelButtonNormal = 0, PanelButtonHover = 1, PanelButtonPressed = 2, PanelButtonSelected = 3 };

i32 PanelScale(i32 value, u32 dpi);
i32 PanelScale(i32 value);
PanelPlacement PanelLayoutFor(i32 width, i32 height, u32 dpi, bool documentActive, bool historyOn);
i32 PanelHistoryHeight(i32 rest, bool historyOn, u32 dpi);

void PanelRegisterClasses();
// Registers a child window class with the arrow cursor and no background brush (the window
// paints all of itself); true when registered.
bool PanelRegisterClass(const wchar_t *name, WNDPROC proc, UINT style);
void PanelCreateAll(HWND mainWnd);
void PanelLayout(Rect client, Rect *content);
void PanelRefresh(u32 bits);
void PanelFontsChanged();
HWND PanelToolbarWindow();
// The toolbar forgets its handle when it is destroyed.
void PanelSetToolbarWindow(HWND hwnd);

LRESULT PanelPaintBuffered(HWND hwnd, PanelPaintFn paint);
void PanelDrawIconButton(HDC dc, Rect r, i32 icon, i32 state, bool enabled, i32 iconSize);
void PanelDrawDropDown(HDC dc, Rect r, const wchar_t *text, bool hot, bool withArrow, bool enabled);
void PanelDrawOutline(HDC dc, Rect r, u32 color);
HWND PanelCreateEdit(HWND parent, i32 id, i32 limit);
void PanelCreateTooltip(PanelTooltip *slot, HWND owner);
void PanelTooltipClear(PanelTooltip *slot, HWND owner);
void PanelTooltipAdd(PanelTooltip *slot, HWND owner, Rect r, const wchar_t *text);
void PanelTrackLeave(HWND hwnd);
void PanelFocusCanvas();
void PanelInvalidate(HWND hwnd);
RECT PanelRectToRECT(Rect r);
bool PanelRectHas(Rect r, i32 x, i32 y);
// A palette colour with its alpha replaced.
inline u32 PanelWithAlpha(u32 color, u32 alpha) { return (color & 0xFFFFFF) | (alpha << 24); }
// The colour c laid over the background bg at the given opacity (0..255), opaque.
u32 PanelMix(u32 bg, u32 c, u32 alpha);
