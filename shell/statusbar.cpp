// The status bar along the bottom of the main window.
#include "shell/statusbar.h"

#include <cmath>
#include <cstdio>

#include "engine/document.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

// Holds the message painted in place of the read-outs when no document is active; while it is
// empty the bar shows "Ready".
static wchar_t gStatusText[256];

// Parallel to kZoomFactors: item i gets menu id i + 1, so the first and last entries (ids 1 and
// 10) carry factor 0 and are handled by the fit and actual-pixels commands instead of a factor.
static const wchar_t *const kZoomMenu[10] = {L"Fit to window", L"12.5%", L"25%",   L"50%",   L"100%",
                                             L"200%",          L"400%",  L"800%",  L"1600%", L"Actual pixels (1:1)"};
static const double kZoomFactors[10] = {0, 0.125, 0.25, 0.5, 1, 2, 4, 8, 16, 0};

void StatusBarSetText(const wchar_t *text) {
    // A null text stores an empty message, so StatusBarSetText(nullptr) brings back the "Ready"
    // fallback.
    CopyWide(gStatusText, 256, text ? text : L"");
    PanelInvalidate(gApp.statusWnd);
}

const wchar_t *StatusBarText() { return gStatusText; }

// The read-out names a pixel of the image it was taken over: with another document active (or
// none) it is emptied until the pointer moves over the new image.
void StatusBarActiveDocumentChanged() {
    gPointerReadout = PointerReadout{};
    PanelInvalidate(gApp.statusWnd);
}

// The read-outs on the left, the pointer's (from x 10, 380 wide) and the selection's (to x 570),
// are all that a pointer move or a selection change alters: only they are painted again.
Rect StatusBarReadOutCell(i32 height, u32 dpi) {
    i32 left = PanelScale(10, dpi);
    // The 560 covers the whole pointer field (380), the gap (10) and the selection field (170), as
    // StatusBarPaint lays them out from the same left edge.
    return Rect{left, 0, left + PanelScale(560, dpi), height};
}

void StatusBarInvalidateReadOuts() {
    // Read-outs can change before the bar window exists; there is then nothing to invalidate.
    if (!gApp.statusWnd) return;
    RECT rc;
    GetClientRect(gApp.statusWnd, &rc);
    RECT cell = PanelRectToRECT(StatusBarReadOutCell(rc.bottom, gApp.dpi));
    // No erase is asked for: the bar answers WM_ERASEBKGND itself and its buffered paint fills the
    // whole cell again.
    InvalidateRect(gApp.statusWnd, &cell, FALSE);
}

// Maps a menu id to its factor through the shared table, e.g. id 5 reads kZoomFactors[4] = 1
// (100%); ids 1 and 10 and anything out of range give 0.
double StatusBarMenuZoom(i32 id) { return id >= 2 && id <= 9 ? kZoomFactors[id - 1] : 0; }

Rect StatusBarZoomBox(i32 width, i32 height, u32 dpi) {
    i32 right = width - PanelScale(8, dpi);
    // A box 60 wide ending 8 from the right edge and inset 2 from top and bottom; paint and the
    // click test both use it, so the clickable area is exactly the drawn box.
    return Rect{right - PanelScale(60, dpi), PanelScale(2, dpi), right, height - PanelScale(2, dpi)};
}

void StatusBarFormat(const Document *doc, StatusBarTexts *out) {
    *out = StatusBarTexts{};
    if (!doc) return;
    // Rounds the factor to the nearest whole percent: 0.3333 gives 33.33 + 0.5, truncated to
    // "33%"; 0.125 gives 13.0, so "13%".
    swprintf(out->zoom, 16, L"%d%%", (i32)std::trunc(100 * doc->zoom + 0.5));
    wchar_t depth[32];
    // More than 0xFFFFFF colours reads as 24-bit, exactly 32768 and 65536 as 15-bit and 16-bit,
    // and any other count is printed as a number.
    if (doc->colorCount > 0xFFFFFF)
        CopyWide(depth, 32, L"24-bit");
    else if (doc->colorCount == 32768)
        CopyWide(depth, 32, L"15-bit");
    else if (doc->colorCount == 65536)
        CopyWide(depth, 32, L"16-bit");
    else
        swprintf(depth, 32, L"%d colors", doc->colorCount);
    swprintf(out->image, 96, L"%d \u00D7 %d px   %d dpi   %ls", doc->width, doc->height, doc->dpi, depth);
    const PointerReadout &p = gPointerReadout;
    // The colour is unpacked as red in bits 16-23, green in 8-15, blue in 0-7 and alpha above
    // them, e.g. 0x40FF4010 shows R 255 G 64 B 16 A 64; without a pointer inside the image the
    // field stays empty.
    if (p.inside)
        swprintf(out->pointer, 96, L"X %d   Y %d     R %d  G %d  B %d  A %d", p.x, p.y, (p.colour >> 16) & 0xFF,
                 (p.colour >> 8) & 0xFF, p.colour & 0xFF, p.colour >> 24);
    // Shown only when the document has a selection mask; the size is the difference of the bound
    // coordinates, e.g. x0 10 and x1 110 give width 100.
    if (doc->selMask)
        swprintf(out->selection, 64, L"Selection %d \u00D7 %d", doc->selBounds.x1 - doc->selBounds.x0,
                 doc->selBounds.y1 - doc->selBounds.y0);
}

static void Text(HDC dc, const wchar_t *text, i32 x0, i32 x1, i32 h, u32 color, UINT extra) {
    RECT r = {x0, 0, x1, h};
    // DT_NOPREFIX keeps "&" literal; extra adds the alignment (centre or right) each field needs.
    UiDrawText(dc, text, &r, color, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | extra, gApp.fontSmall);
}

void StatusBarPaint(HWND, HDC dc, Rect client) {
    i32 w = client.x1, h = client.y1;
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrPanel);
    RECT top = {0, 0, w, 1};
    // One-pixel border line along the top edge, drawn over the panel fill.
    UiFillRect(dc, &top, gApp.clrBorder);
    Document *doc = MainActiveDocument();
    if (!doc) {
        Text(dc, gStatusText[0] ? gStatusText : L"Ready", PanelScale(10), w, h, gApp.clrTextDim, 0);
        return;
    }
    StatusBarTexts t;
    StatusBarFormat(doc, &t);
    Rect box = StatusBarZoomBox(w, h, gApp.dpi);
    UiFillRoundRect(dc, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, PanelScale(4), gApp.clrHover);
    Text(dc, t.zoom, box.x0, box.x1, h, gApp.clrText, DT_CENTER);
    // The image field is right-aligned in a 270-wide span that ends 10 left of the zoom box.
    Text(dc, t.image, box.x0 - PanelScale(280), box.x0 - PanelScale(10), h, gApp.clrTextDim, DT_RIGHT);
    i32 left = PanelScale(10);
    if (t.pointer[0]) Text(dc, t.pointer, left, left + PanelScale(380), h, gApp.clrText, 0);
    if (t.selection[0])
        Text(dc, t.selection, left + PanelScale(390), left + PanelScale(560), h, gApp.clrAccent, 0);
}

static void OnButtonDown(HWND hwnd, i32 x, i32 y) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    Rect box = StatusBarZoomBox(rc.right, rc.bottom, gApp.dpi);
    if (!PanelRectHas(box, x, y)) return;
    HMENU menu = CreatePopupMenu();
    // Ids start at 1 because TPM_RETURNCMD returns 0 when the menu is dismissed, and 0 matches no
    // branch below.
    for (i32 i = 0; i < 10; i++) AppendMenuW(menu, MF_STRING, (UINT_PTR)(i + 1), kZoomMenu[i]);
    // Anchored at the box's top-left with TPM_BOTTOMALIGN, so the menu opens upward from the bar.
    POINT pt = {box.x0, box.y0};
    ClientToScreen(hwnd, &pt);
    i32 id = (i32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_BOTTOMALIGN, pt.x, pt.y, hwnd);
    DestroyMenu(menu);
    if (id == 1) {
        ViewFitToWindow();
    } else if (id == 10) {
        ViewActualPixels();
    } else if (id >= 2 && id <= 9) {
        // The active document is fetched again after the menu closes; if none is active then,
        // nothing is zoomed.
        doc = MainActiveDocument();
        if (!doc) return;
        RECT cc = {};
        // The zoom is centred on the canvas middle; without a canvas window the rectangle stays
        // zero and the anchor is 0, 0.
        if (gApp.canvasWnd) GetClientRect(gApp.canvasWnd, &cc);
        ViewSetZoomAt(doc, StatusBarMenuZoom(id), cc.right / 2, cc.bottom / 2);
    }
}

LRESULT CALLBACK StatusBarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, StatusBarPaint);
    // Reporting the background as erased leaves all drawing to the buffered paint, which fills the
    // whole client.
    case WM_ERASEBKGND: return 1;
    // The casts to short keep coordinates left of or above the window negative.
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, (short)LOWORD(lp), (short)HIWORD(lp)); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
