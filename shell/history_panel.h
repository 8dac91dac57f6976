// The History panel (window class VLHistory): the undo states of the active document, one row
// per record after the original state; a click steps the document to the state clicked.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

void HistoryPanelCreate();
void HistoryPanelToggle();
bool HistoryPanelIsShown();
HWND HistoryPanelGetWindow();
void HistoryPanelSync();
void HistoryPanelInvalidate();
LRESULT CALLBACK HistoryPanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void HistoryPanelPaint(HWND hwnd, HDC dc, Rect client);
i32 HistoryPanelListHeight(HWND hwnd);
void HistoryPanelClampScroll(HWND hwnd, Document *doc);
// The state (0..undo count) under a point, -1 for none.
i32 HistoryPanelHitTest(HWND hwnd, Document *doc, i32 x, i32 y);
bool HistoryPanelThumbRect(HWND hwnd, Document *doc, i32 *top, i32 *length);
i32 HistoryPanelScroll();
// Pixels one wheel message of delta scrolls the list up (negative: down), notchPixels per 120;
// remainder carries what is left over between messages.
i32 HistoryPanelWheelPixels(i32 *remainder, i32 delta, i32 notchPixels);
// The label of a row: "Original" or "Earliest kept state" for row 0, else the record's label.
const wchar_t *HistoryPanelRowLabel(const Document *doc, i32 row);
