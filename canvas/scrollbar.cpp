// The canvas scroll bars: thumb geometry, painting, paging, thumb dragging, wheel forwarding,
// their synchronisation with the active document, and the layout of the canvas area.
#include "canvas/scrollbar.h"

#include <windowsx.h>

#include "canvas/ruler.h"
#include "canvas/view.h"
#include "canvas/view_render.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/theme.h"

ScrollBarState gScrollBars[2];
HWND gScrollBarWnd[2];
// Set only while CanvasSyncScrollBars runs, so a nested call made during it repaints the rulers
// and returns at once; CanvasScrollBarsSyncing reports it.
static u8 gSyncing;

static i32 Dpi(i32 v) { return ViewScaleForDpi(v, gApp.dpi); }

// The horizontal bar runs under the vertical one's corner square, which stays empty.
bool ScrollBarThumbFor(const ScrollBarState *s, i32 clientWidth, i32 clientHeight, u32 dpi, i32 *start,
                       i32 *length, i32 *track) {
    // CanvasLayout stretches the horizontal bar to the area's right edge, so its last 15 scaled
    // pixels (the corner under the vertical bar) are taken off its track.
    i32 t = s->vertical ? clientHeight : clientWidth - ViewScaleForDpi(15, dpi);
    *track = t;
    *start = *length = 0;
    // With all content visible, or a track under 8 pixels, there is no thumb and start and length
    // read 0.
    if (s->range <= s->page || t < 8) return false;
    // Products of screen extents pass 2^31 on large images at high zoom: 64-bit throughout.
    i64 len = (i64)t * s->page / s->range;
    // The thumb is at least 28 scaled pixels but never longer than the track. Example: track 400,
    // page 800, range 3200 gives length 100; position 1200 of span 2400 gives start (600·1200 +
    // 2400) / 4800 = 150.
    i64 minimum = ViewScaleForDpi(28, dpi);
    if (len < minimum) len = minimum;
    if (len > t) len = t;
    i64 span = (i64)s->range - s->page;
    i64 pos = s->position < 0 ? 0 : s->position;
    // truncate((t - length) x position / (range - page) + 0.5)
    *start = (i32)((2 * (t - len) * pos + span) / (2 * span));
    *length = (i32)len;
    return true;
}

// Inverts the thumb mapping: pointer minus grab offset is the thumb start, scaled from the track's
// free travel to the scroll span. Example: span 2400, travel 300, pointer 200, grabOffset 50 gives
// 2400·150/300 = 1200.
i32 ScrollBarDragPosition(const ScrollBarState *s, i32 pointer, i32 track, i32 length) {
    i64 travel = (i64)track - length;
    // A thumb that fills its track would leave zero travel and divide by zero.
    if (travel < 1) travel = 1;
    i64 p = ((i64)s->range - s->page) * ((i64)pointer - s->grabOffset) / travel;
    // Only clamped to the i32 range, not to the scroll span.
    return ClampI(p, -2147483647, 2147483647);
}

bool CanvasScrollBarThumb(HWND bar, const ScrollBarState *state, i32 *start, i32 *length, i32 *track) {
    RECT rc = {};
    GetClientRect(bar, &rc);
    return ScrollBarThumbFor(state, rc.right, rc.bottom, gApp.dpi, start, length, track);
}

void CanvasScrollBarScrolled(u8 vertical, i32 position) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    // Only the bar's own axis changes; the other keeps the document's current scroll.
    ViewScrollTo(doc, vertical ? doc->scrollX : position, vertical ? position : doc->scrollY);
}

// Any window other than the vertical bar gets the horizontal bar's state.
static ScrollBarState *StateOf(HWND hwnd) { return hwnd == gScrollBarWnd[1] ? &gScrollBars[1] : &gScrollBars[0]; }

static void ScrollBarDraw(HWND hwnd, HDC mem, Rect client) {
    ScrollBarState *s = StateOf(hwnd);
    RECT rc = {client.x0, client.y0, client.x1, client.y1};
    u32 track = gApp.dark ? LerpArgb(gApp.clrPanel, 0xFF000000u, 40) : LerpArgb(gApp.clrPanel, 0xFFFFFFFFu, 60);
    UiFillRect(mem, &rc, track);
    i32 start, length, t;
    if (CanvasScrollBarThumb(hwnd, s, &start, &length, &t)) {
        // Thumb colour moves further toward the dim text colour on hover and further still while
        // dragging.
        i32 mix = s->dragging ? 200 : s->hover ? 160 : 105;
        // The thumb is inset 3 scaled pixels across the bar and 2 at each end along it.
        RECT thumb = s->vertical ? RECT{Dpi(3), start + Dpi(2), rc.right - Dpi(3), start + length - Dpi(2)}
                                 : RECT{start + Dpi(2), Dpi(3), start + length - Dpi(2), rc.bottom - Dpi(3)};
        UiFillRect(mem, &thumb, LerpArgb(gApp.clrPanel, gApp.clrTextDim, mix));
    }
}

static void ScrollBarMouseMove(HWND hwnd, ScrollBarState *s, i32 x, i32 y) {
    // Leave tracking is requested once per entry; WM_MOUSELEAVE clears hover so the next entry
    // asks again.
    if (!s->hover) {
        s->hover = 1;
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tme);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    i32 start, length, t;
    // Moves scroll only during a drag and only while the bar has a thumb.
    if (!s->dragging || !CanvasScrollBarThumb(hwnd, s, &start, &length, &t)) return;
    CanvasScrollBarScrolled(s->vertical, ScrollBarDragPosition(s, s->vertical ? y : x, t, length));
}

// Paging keeps a tenth of the old view in sight.
static void ScrollBarPress(HWND hwnd, ScrollBarState *s, i32 x, i32 y) {
    i32 start, length, t;
    if (CanvasScrollBarThumb(hwnd, s, &start, &length, &t)) {
        i32 p = s->vertical ? y : x;
        // Example: a page of 800 pixels steps by 720.
        i32 pageStep = (i32)((i64)s->page * 9 / 10);
        if (p < start) {
            CanvasScrollBarScrolled(s->vertical, s->position - pageStep);
        } else if (p >= start + length) {
            CanvasScrollBarScrolled(s->vertical, s->position + pageStep);
        } else {
            s->dragging = 1;
            s->grabOffset = p - start;
            // Capture keeps moves and the release coming while the pointer is off the bar; losing
            // capture ends the drag in WM_CAPTURECHANGED.
            SetCapture(hwnd);
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

static void ScrollBarRelease(HWND hwnd, ScrollBarState *s) {
    if (!s->dragging) return;
    s->dragging = 0;
    ReleaseCapture();
    InvalidateRect(hwnd, nullptr, FALSE);
    // Keyboard input returns to the canvas after a drag.
    if (gApp.canvasWnd) SetFocus(gApp.canvasWnd);
}

LRESULT CALLBACK ScrollBarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ScrollBarState *s = StateOf(hwnd);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, ScrollBarDraw);
    case WM_ERASEBKGND:
        // ScrollBarDraw fills the whole client, so erasing would only flicker.
        return 1;
    case WM_MOUSEMOVE:
        ScrollBarMouseMove(hwnd, s, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
    case WM_LBUTTONDOWN:
    // Double clicks are treated as presses so quick clicks on the track keep paging.
    case WM_LBUTTONDBLCLK:
        ScrollBarPress(hwnd, s, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
    case WM_LBUTTONUP:
        ScrollBarRelease(hwnd, s);
        return 0;
    case WM_CAPTURECHANGED:
        if (s->dragging) {
            s->dragging = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSELEAVE:
        s->hover = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // The bars do not scroll by wheel themselves; the canvas handles it.
        if (gApp.canvasWnd) return SendMessageW(gApp.canvasWnd, msg, wp, lp);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void CanvasCreateScrollBars(HWND parent) {
    for (i32 i = 0; i < 2; i++) {
        gScrollBars[i] = ScrollBarState{};
        // Index 0 is horizontal and 1 vertical, matching StateOf and CanvasSyncScrollBars.
        gScrollBars[i].vertical = (u8)i;
        gScrollBarWnd[i] = CreateWindowExW(0, L"VLScrollBar", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10,
                                           10, parent, nullptr, gApp.instance, nullptr);
    }
}

bool CanvasScrollBarsSyncing() { return gSyncing != 0; }

void CanvasSyncScrollBars() {
    // Rulers repaint even when a nested call then returns early.
    if (gApp.canvasWnd) RulerRepaint();
    if (gSyncing) return;
    gSyncing = 1;
    Document *doc = MainActiveDocument();
    ScrollBarState &h = gScrollBars[0], &v = gScrollBars[1];
    if (doc) {
        ViewGeometry g = ViewGetGeometry(doc);
        // Clamped before the positions are copied, so each bar shows the scroll the view will
        // keep.
        ViewClampScroll(doc);
        h.range = ViewContentExtent(doc->width, g.scale);
        h.page = g.clientWidth;
        h.position = doc->scrollX;
        v.range = ViewContentExtent(doc->height, g.scale);
        v.page = g.clientHeight;
        v.position = doc->scrollY;
    } else {
        // All zeros make ScrollBarThumbFor return false, so only the empty track is drawn.
        h.range = h.page = h.position = 0;
        v.range = v.page = v.position = 0;
    }
    for (HWND bar : gScrollBarWnd)
        if (bar) InvalidateRect(bar, nullptr, FALSE);
    gSyncing = 0;
}

static void Place(HWND hwnd, i32 x, i32 y, i32 w, i32 h) {
    if (!hwnd) return;
    // SWP_SHOWWINDOW shows again any window CanvasHide hid; negative sizes from a small area
    // become 0.
    SetWindowPos(hwnd, nullptr, x, y, MaxI(w, 0), MaxI(h, 0), SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CanvasLayout(Rect a) {
    i32 b = Dpi(15);
    // The rulers take r pixels at the top and left, and the bars b pixels at the right and bottom;
    // the canvas gets the rest. The vertical bar starts below the top ruler, and the horizontal
    // bar runs under the corner.
    i32 r = RulerLayout(a);
    Place(gApp.canvasWnd, a.x0 + r, a.y0 + r, a.x1 - a.x0 - b - r, a.y1 - a.y0 - b - r);
    Place(gScrollBarWnd[1], a.x1 - b, a.y0 + r, b, a.y1 - a.y0 - b - r);
    Place(gScrollBarWnd[0], a.x0 + r, a.y1 - b, a.x1 - a.x0 - r, b);
}

void CanvasHide() {
    RulerHide();
    if (gApp.canvasWnd) ShowWindow(gApp.canvasWnd, SW_HIDE);
    for (HWND bar : gScrollBarWnd)
        if (bar) ShowWindow(bar, SW_HIDE);
}
