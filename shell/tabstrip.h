// The tab strip (window class VLTabs): the Browse tab and one tab per open document; it
// activates, closes and reorders tabs and scrolls when they do not fit.
#pragma once
#include <windows.h>

#include "engine/util.h"

// One visible tab: document index -1 is the Browse tab.
struct TabSlot {
    Rect tab, close;
    i32 doc;
};

// The strip's geometry for a client size and a tab count (Browse included).
struct TabStripGeometry {
    i32 width;         // of one tab
    u8 scrolls;
    Rect left, right;  // the scroll arrows, when scrolling
    Rect area;         // the tab area
};
TabStripGeometry TabStripGeometryFor(i32 clientWidth, i32 clientHeight, i32 tabCount, u32 dpi);

LRESULT CALLBACK TabStripWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void TabStripPaint(HWND hwnd, HDC dc, Rect client);
void TabStripCreateTooltip(HWND tabs);
// The slots as the last paint laid them out; count receives their number.
const TabSlot *TabStripSlots(i32 *count);
i32 TabStripHitTest(i32 x, i32 y, bool *onClose);
i32 TabStripArrowHitTest(i32 x, i32 y);
i32 TabStripScrollOffset();
// The document being dragged, -1 when no drag is under way.
i32 TabStripDragIndex();
