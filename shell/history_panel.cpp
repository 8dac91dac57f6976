// The History panel: lists the undo states of the active document and steps to a clicked one
// with Undo and Redo.
#include "shell/history_panel.h"

#include <cstdio>

#include "engine/document.h"
#include "engine/settings.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/icons.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// The panel's single global state. scroll is in pixels from the top of the list, hovered is the
// row under the pointer (-1 for none), and grab is how far below the thumb's top the drag began.
// doc, count, position and last are the snapshot HistoryPanelSync compares against, and
// wheelRemainder carries the fraction of a wheel step between messages.
struct HistoryPanelState {
    HWND wnd;
    u8 registered;
    u8 shown;
    i32 scroll;
    i32 hovered;
    u8 thumbDrag;
    i32 grab;
    Document *doc;          // the view last synchronised
    i32 count, position;
    UndoRecord *last;
    i32 wheelRemainder;
};
// shown starts at 1 until HistoryPanelCreate reads the setting. count and position start at -1, so
// no real document state can match the snapshot before the first sync.
static HistoryPanelState gHist = {nullptr, 0, 1, 0, -1, 0, 0, nullptr, -1, -1, nullptr, 0};

static i32 S(i32 v) { return PanelScale(v); }
// The list starts below the 26-unit title band plus a 2-unit gap. HistoryPanelListHeight also
// takes 2 units off the bottom.
static i32 ListTop() { return S(26) + S(2); }
static i32 RowHeight() { return S(24); }

bool HistoryPanelIsShown() { return gHist.shown != 0; }
HWND HistoryPanelGetWindow() { return gHist.wnd; }
i32 HistoryPanelScroll() { return gHist.scroll; }

static i32 ClientWidth(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc.right;
}

// This can be zero or negative in a very short window. Callers guard against that with MaxI(list,
// 0) or a list <= 0 test.
i32 HistoryPanelListHeight(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc.bottom - S(26) - S(4);
}

// There is one row per undo record plus row 0 for the starting state. For example, 4 records at 24
// pixels give 120 pixels, and a null document gives 0.
static i32 ContentHeight(const Document *doc) { return doc ? (doc->undoCount + 1) * RowHeight() : 0; }

// Keeps scroll in 0..content - list. When the whole list fits, or there is no document, scroll is
// forced to 0.
void HistoryPanelClampScroll(HWND hwnd, Document *doc) {
    gHist.scroll = ClampI(gHist.scroll, 0, MaxI(0, ContentHeight(doc) - HistoryPanelListHeight(hwnd)));
}

// The thumb's length is list squared over content, but never less than 24 units. Its top maps
// scroll over the free track. For example, with list 240 and content 960, the length is 60; scroll
// 360 of the maximum 720 puts the top at ListTop() + 90.
bool HistoryPanelThumbRect(HWND hwnd, Document *doc, i32 *top, i32 *length) {
    i32 list = HistoryPanelListHeight(hwnd), content = ContentHeight(doc);
    if (!doc || content <= list || list <= 0) return false;
    *length = MaxI(list * list / content, S(24));
    *top = ListTop() + (i32)((double)gHist.scroll / (content - list) * (list - *length));
    return true;
}

i32 HistoryPanelHitTest(HWND hwnd, Document *doc, i32 x, i32 y) {
    // Points in the scrollbar strip (the last 12 units of the width) and in the title band hit
    // nothing. The row is found in list coordinates by adding scroll.
    if (!doc || y < ListTop() || x >= ClientWidth(hwnd) - S(10) - S(2)) return -1;
    i32 row = (y - ListTop() + gHist.scroll) / RowHeight();
    return row >= 0 && row <= doc->undoCount ? row : -1;
}

const wchar_t *HistoryPanelRowLabel(const Document *doc, i32 row) {
    // For row 0 the label depends on whether records were dropped; any other row reads record row
    // - 1, so the row must be 1..undoCount.
    if (row == 0) return doc->droppedRecords ? L"Earliest kept state" : L"Original";
    return doc->undoRecords[row - 1]->label;
}

// Wheels and touchpads of high resolution send deltas far below a notch of 120; each message
// scrolls its share of notchPixels, and the fraction of a pixel it leaves (kept in units of
// 1/120 pixel) goes to the next one. Turning the other way drops that fraction.
i32 HistoryPanelWheelPixels(i32 *remainder, i32 delta, i32 notchPixels) {
    // A turn in the opposite direction drops the carried fraction before adding. For example, with
    // notchPixels 72, a delta of 7 gives 504, which is 4 pixels with 24 left over. The next delta
    // of 7 gives 528, which is 4 pixels with 48 left over.
    if ((i64)*remainder * delta < 0) *remainder = 0;
    const i64 total = (i64)delta * notchPixels + *remainder;
    const i64 pixels = total / 120;
    *remainder = (i32)(total - pixels * 120);
    return (i32)pixels;
}

void HistoryPanelInvalidate() {
    if (gHist.wnd) InvalidateRect(gHist.wnd, nullptr, TRUE);
}

// Does nothing while the panel is hidden. With no active document, it clears the snapshot and
// repaints only the first time.
void HistoryPanelSync() {
    if (!gHist.wnd || !gHist.shown) return;
    Document *doc = MainActiveDocument();
    if (!doc) {
        if (gHist.doc) {
            gHist.doc = nullptr;
            gHist.count = gHist.position = -1;
            gHist.last = nullptr;
            PanelInvalidate(gHist.wnd);
        }
        return;
    }
    // Comparing the top record's pointer catches a new record that replaces the last one while the
    // count and position stay the same.
    UndoRecord *last = doc->undoCount > 0 ? doc->undoRecords[doc->undoCount - 1] : nullptr;
    if (doc != gHist.doc) {
        gHist.scroll = 0;
    } else if (doc->undoCount == gHist.count && doc->undoPosition == gHist.position && last == gHist.last) {
        return;
    }
    gHist.doc = doc;
    gHist.count = doc->undoCount;
    gHist.position = doc->undoPosition;
    gHist.last = last;
    i32 list = HistoryPanelListHeight(gHist.wnd);
    // Scrolls just far enough to bring the current state's row into view. For example, with
    // 24-pixel rows, position 10 and a 200-pixel list at scroll 0, the row's bottom is at 264, so
    // scroll becomes 64.
    i32 top = doc->undoPosition * RowHeight(), bottom = top + RowHeight();
    if (top < gHist.scroll) gHist.scroll = top;
    if (bottom > gHist.scroll + list) gHist.scroll = bottom - list;
    HistoryPanelClampScroll(gHist.wnd, doc);
    PanelInvalidate(gHist.wnd);
}

// The new state is saved at once. HistoryPanelSync is called last, after the layout, because it
// returns early while the panel is hidden.
void HistoryPanelToggle() {
    gHist.shown = !gHist.shown;
    IniSetInt(L"History", L"Panel", gHist.shown ? 1 : 0);
    MainRefreshMenus();
    MainLayout();
    HistoryPanelSync();
}

void HistoryPanelPaint(HWND hwnd, HDC dc, Rect client) {
    i32 w = client.x1, h = client.y1;
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrPanel);
    RECT title = {S(12), 0, w - S(8), S(26)};
    UiDrawText(dc, L"History", &title, gApp.clrText, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, gApp.fontUiBold);
    RECT line = {0, 0, w, 1};
    UiFillRect(dc, &line, gApp.clrBorder);
    Document *doc = MainActiveDocument();
    if (!doc) {
        RECT r = {0, S(26), w, h};
        UiDrawText(dc, L"No image open", &r, gApp.clrTextDim, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX,
                   gApp.fontUi);
        return;
    }
    // Clamps again here, because the record count may have changed since the last sync.
    HistoryPanelClampScroll(hwnd, doc);
    i32 list = HistoryPanelListHeight(hwnd), top0 = ListTop(), rh = RowHeight();
    // The clip keeps a partly scrolled row from drawing over the title band.
    HRGN clip = CreateRectRgn(0, top0, w, top0 + MaxI(list, 0));
    SelectClipRgn(dc, clip);
    i32 right = w - S(10) - S(4);
    // Starts at the first row that is at least partly visible and stops at the first row that
    // begins below the list.
    for (i32 row = gHist.scroll / rh; row <= doc->undoCount; row++) {
        i32 top = top0 + row * rh - gHist.scroll;
        if (top >= top0 + list) break;
        bool current = row == doc->undoPosition;
        // Rows after undoPosition are states that can still be redone, so they are drawn dim. The
        // current row's accent fill takes precedence over the hover fill.
        u32 textColor = row > doc->undoPosition ? gApp.clrTextDim : gApp.clrText, numberColor = gApp.clrTextDim;
        if (current) {
            UiFillRoundRect(dc, S(6), top + 1, right - S(6), rh - 2, S(6), gApp.clrAccent);
            textColor = numberColor = gApp.clrOnAccent;
        } else if (row == gHist.hovered) {
            UiFillRoundRect(dc, S(6), top + 1, right - S(6), rh - 2, S(6), gApp.clrHover);
        }
        wchar_t number[16];
        swprintf(number, 16, L"%d", row);
        RECT nr = {S(14), top, S(42), top + rh};
        UiDrawText(dc, number, &nr, numberColor, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, gApp.fontSmall);
        RECT lr = {S(46), top, w - S(22), top + rh};
        UiDrawText(dc, HistoryPanelRowLabel(doc, row), &lr, textColor,
                   DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX, gApp.fontUi);
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    i32 thumbTop, thumbLength;
    if (HistoryPanelThumbRect(hwnd, doc, &thumbTop, &thumbLength)) {
        UiFillRoundRect(dc, w - S(13), top0, S(10), list, S(5), gApp.clrEdit);
        UiFillRoundRect(dc, w - S(13), thumbTop, S(10), thumbLength, S(5),
                        gHist.thumbDrag ? gApp.clrAccent : gApp.clrTextDim);
    }
}

// Steps the document to a state with Undo and Redo, each loop bounded so that a refused
// command cannot hang the program.
static void StepTo(Document *doc, i32 row) {
    for (i32 n = 0; n < 100000 && MainActiveDocument() == doc && doc->undoPosition > row; n++) RunCommand(CmdUndo);
    for (i32 n = 0; n < 100000 && MainActiveDocument() == doc && doc->undoPosition < row; n++) RunCommand(CmdRedo);
}

// The scrollbar's hit zone is 16 units wide from the right edge, wider than the 10-unit track
// drawn. Outside the thumb, a click pages by one list height.
static void OnButtonDown(HWND hwnd, i32 x, i32 y) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    i32 w = ClientWidth(hwnd), thumbTop, thumbLength;
    if (x >= w - S(10) - S(6) && HistoryPanelThumbRect(hwnd, doc, &thumbTop, &thumbLength)) {
        i32 list = HistoryPanelListHeight(hwnd);
        if (y >= thumbTop && y < thumbTop + thumbLength) {
            gHist.thumbDrag = 1;
            gHist.grab = y - thumbTop;
            SetCapture(hwnd);
        } else if (y < thumbTop) {
            gHist.scroll -= list;
        } else {
            gHist.scroll += list;
        }
        HistoryPanelClampScroll(hwnd, doc);
        PanelInvalidate(hwnd);
        return;
    }
    i32 row = HistoryPanelHitTest(hwnd, doc, x, y);
    // Nothing happens for the current state, or while XformIsActive reports true. After stepping,
    // the keyboard focus goes back to the canvas.
    if (row < 0 || row == doc->undoPosition || XformIsActive()) return;
    StepTo(doc, row);
    PanelFocusCanvas();
}

static void OnMouseMove(HWND hwnd, i32 x, i32 y) {
    Document *doc = MainActiveDocument();
    if (gHist.thumbDrag) {
        i32 top, length;
        if (!HistoryPanelThumbRect(hwnd, doc, &top, &length)) return;
        i32 list = HistoryPanelListHeight(hwnd);
        if (list - length <= 0) return;
        // The inverse of HistoryPanelThumbRect: the thumb's wanted top, measured from ListTop(),
        // is mapped across the free track to the scroll range.
        gHist.scroll = (i32)((double)(y - gHist.grab - ListTop()) / (list - length) *
                             MaxI(0, ContentHeight(doc) - list));
        HistoryPanelClampScroll(hwnd, doc);
        PanelInvalidate(hwnd);
        return;
    }
    i32 row = HistoryPanelHitTest(hwnd, doc, x, y);
    // Repaints only when the hovered row changes. PanelTrackLeave asks for the WM_MOUSELEAVE that
    // clears the hover.
    if (row == gHist.hovered) return;
    gHist.hovered = row;
    PanelInvalidate(hwnd);
    PanelTrackLeave(hwnd);
}

LRESULT CALLBACK HistoryPanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The short casts keep coordinates signed, so a pointer above or left of the window during
    // capture stays negative.
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, HistoryPanelPaint);
    case WM_ERASEBKGND: return 1;
    // Clicks on the panel do not take activation away from the main window.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE: OnMouseMove(hwnd, x, y); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, x, y); return 0;
    case WM_LBUTTONUP:
        if (gHist.thumbDrag) {
            gHist.thumbDrag = 0;
            if (GetCapture() == hwnd) ReleaseCapture();
            PanelInvalidate(hwnd);
        }
        return 0;
    // Losing capture in any way ends a thumb drag.
    case WM_CAPTURECHANGED: gHist.thumbDrag = 0; return 0;
    case WM_MOUSEWHEEL:
        // A positive delta (wheel turned away from the user) scrolls the list up. One notch of 120
        // scrolls three rows.
        gHist.scroll -= HistoryPanelWheelPixels(&gHist.wheelRemainder, (short)HIWORD(wp), RowHeight() * 3);
        HistoryPanelClampScroll(hwnd, MainActiveDocument());
        PanelInvalidate(hwnd);
        return 0;
    case WM_MOUSELEAVE:
        gHist.hovered = -1;
        PanelInvalidate(hwnd);
        return 0;
    case WM_SIZE: HistoryPanelClampScroll(hwnd, MainActiveDocument()); return 0;
    // Clears the snapshot, so a panel created later resynchronises on its first sync.
    case WM_DESTROY:
        gHist.wnd = nullptr;
        gHist.doc = nullptr;
        gHist.count = gHist.position = -1;
        gHist.last = nullptr;
        gHist.hovered = -1;
        gHist.thumbDrag = 0;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The class is registered once. The window is made without WS_VISIBLE at a placeholder 10 by 10
// size.
void HistoryPanelCreate() {
    if (!gHist.registered) gHist.registered = PanelRegisterClass(L"VLHistory", HistoryPanelWndProc, 0);
    gHist.shown = IniGetInt(L"History", L"Panel", 1) ? 1 : 0;
    gHist.scroll = 0;
    gHist.hovered = -1;
    gHist.wnd = CreateWindowExW(0, L"VLHistory", L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 10, 10, gApp.mainWnd, nullptr,
                                gApp.instance, nullptr);
}
