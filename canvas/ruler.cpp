// The two rulers: their windows, placement, unit menu, pointer marks and painting.
#include "canvas/ruler.h"

#include <cmath>
#include <cwchar>

#include "canvas/view.h"
#include "engine/settings.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// Module state (UI thread).
struct RulerState {
    // RulerDraw tells the two apart by comparing the window with wnd[1].
    HWND wnd[2];          // horizontal, vertical
    u8 shown;             // View > Ruler, for this run
    // Always 0 to 2: RulerCreate clamps the stored value and the menu only sets those.
    i32 unit;             // RulerUnit
    i32 markX, markY;     // pointer marks in canvas client coordinates, -1 hidden
    HFONT rotatedFont;    // fontSmall turned to read downwards; owned
    // The DPI rotatedFont was made for; RulerRefreshFonts sets it to 0.
    u32 rotatedFontDpi;
    // Keeps RulerCreate from registering the class again once it has succeeded.
    u8 registered;
};
static RulerState gRuler = {{nullptr, nullptr}, 0, 0, -1, -1, nullptr, 0, 0};

static i32 Dpi(i32 v) { return ViewScaleForDpi(v, gApp.dpi); }

// Fixed point with the given decimals: decimals 1 and value 2.5 give "2.5".
void RulerFormatLabel(wchar_t out[32], i32 decimals, double value) { swprintf(out, 32, L"%.*f", decimals, value); }

// Image pixels per unit: the image's dpi makes inches and centimetres (96 when it has none).
double RulerUnitFactor(i32 unit, i32 documentDpi) {
    // Example: 300 dpi gives 300 image pixels per inch and about 118.11 per centimetre.
    double d = documentDpi > 0 ? documentDpi : 96;
    if (unit == RULER_INCHES) return d;
    if (unit == RULER_CENTIMETRES) return d / 2.54;
    return 1;
}

// The smallest step of 1, 2 or 5 times a power of ten whose major ticks lie at least 60
// interface pixels apart, with the decimals its labels need and the minor ticks that stay at
// least 4 pixels apart (whole pixels only, in the pixel unit).
void RulerLayoutTicks(double p, i32 unit, u32 dpi, RulerTicks *t) {
    static const i32 kMultiples[3] = {1, 2, 5};
    double minMajor = ViewScaleForDpi(60, dpi);
    t->step = 1e9;
    t->multiple = 1;
    bool found = false;
    // In pixels the search starts at 10^0, so the step is never below one pixel; other units start
    // at 10^-6. With p 0.5 and minMajor 60, the steps 1, 2, 5 ... 100 are too close, and 200
    // (multiple 2) is chosen. If nothing up to 5e9 fits, the step stays 1e9.
    for (i32 e = unit == RULER_PIXELS ? 0 : -6; e <= 9 && !found; e++)
        for (i32 m : kMultiples) {
            double step = m * std::pow(10.0, e);
            if (step * p >= minMajor) {
                t->step = step;
                t->multiple = m;
                found = true;
                break;
            }
        }
    t->decimals = 0;
    // The fewest decimals, up to 6, that make step x 10^decimals whole within 1e-9. For step 0.05:
    // 0.05 and 0.5 fail and 5 passes, so 2 decimals.
    while (t->decimals < 6) {
        double v = t->step * std::pow(10.0, t->decimals);
        if (std::fabs(v - std::floor(v + 1e-9)) <= 1e-9) break;
        t->decimals++;
    }
    // Tenths, quarters or fifths of the step by its multiple; step 200 gets four minor ticks of
    // 50.
    t->subdivisions = t->multiple == 1 ? 10 : t->multiple == 2 ? 4 : 5;
    t->minor = t->step / t->subdivisions;
    // In pixels: step 2 falls back to halves of 1 and step 1 to no minor ticks, while step 5 keeps
    // five of 1.
    if (unit == RULER_PIXELS && t->minor < 1) {
        t->subdivisions = t->multiple == 2 ? 2 : 1;
        t->minor = t->step / t->subdivisions;
    }
    // Minor ticks closer than 4 interface pixels on screen are dropped, leaving only the major
    // ones.
    if (t->minor * p < ViewScaleForDpi(4, dpi)) {
        t->subdivisions = 1;
        t->minor = t->step;
    }
}

i32 RulerGetUnit() { return gRuler.unit; }
HWND RulerWindow(i32 vertical) { return gRuler.wnd[vertical ? 1 : 0]; }

// Rebuilt whenever gApp.dpi differs from the DPI it was made for, copying fontSmall's current
// LOGFONT; the old font is deleted first.
static HFONT RotatedFont() {
    if (gRuler.rotatedFont && gRuler.rotatedFontDpi == gApp.dpi) return gRuler.rotatedFont;
    if (gRuler.rotatedFont) DeleteObject(gRuler.rotatedFont);
    LOGFONTW lf = {};
    GetObjectW(gApp.fontSmall, sizeof lf, &lf);
    lf.lfEscapement = lf.lfOrientation = 2700;
    gRuler.rotatedFont = CreateFontIndirectW(&lf);
    gRuler.rotatedFontDpi = gApp.dpi;
    return gRuler.rotatedFont;
}

// A one-pixel line across the ruler at along, running from from to to across the thickness. On the
// vertical ruler it is horizontal.
static void Line(HDC dc, bool vertical, i32 along, i32 from, i32 to, u32 color) {
    RECT rc = vertical ? RECT{from, along, to, along + 1} : RECT{along, from, along + 1, to};
    UiFillRect(dc, &rc, color);
}

// Ticks and labels across [a, b) along the ruler, o being the ruler position of image 0.
static void DrawTicks(HDC dc, bool vertical, i32 thickness, i32 a, i32 b, i32 o, double scale, double factor) {
    RulerTicks t;
    RulerLayoutTicks(scale * factor, gRuler.unit, gApp.dpi, &t);
    // Minor tick indices covering [a, b), found by converting ruler position to image (/scale),
    // then units (/factor), then ticks (/minor), widened by one at each end.
    double i0d = std::floor(((a - o) / scale) / factor / t.minor) - 1;
    double i1d = std::ceil(((b - o) / scale) / factor / t.minor) + 1;
    // Rejects huge, infinite or NaN bounds (a scale near 0, for example) before the conversion to
    // i64.
    if (!(i0d > -1e15 && i1d < 1e15)) return;
    i64 i0 = (i64)i0d, i1 = (i64)i1d;
    // Caps the loop at 4001 ticks.
    if (i1 > i0 + 4000) i1 = i0 + 4000;
    HFONT font = vertical ? RotatedFont() : gApp.fontSmall;
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ThemeGdiColor(gApp.clrText));
    // Labels start right of (or below) their tick, so ticks up to lead before a are still drawn
    // and their labels reach into the repainted stretch.
    i32 n = t.subdivisions, lead = Dpi(80);
    for (i64 i = i0; i <= i1; i++) {
        // Rounded to the nearest pixel, then shifted by o, the ruler position of image 0.
        double pos = std::floor(i * t.minor * factor * scale + 0.5) + o;
        if (pos < a - lead || pos > b + 1) continue;
        i32 q = (i32)pos;
        // i modulo n, kept non-negative left of zero: i = -3, n = 4 gives 1.
        i64 k = ((i % n) + n) % n;
        if (k == 0) {
            Line(dc, vertical, q, 0, thickness, gApp.clrText);
            wchar_t label[32];
            // For majors i is a multiple of n, so the label is exact: i 8, n 4, step 200 gives
            // 400.
            if (i == 0)
                wcscpy(label, L"0");
            else
                RulerFormatLabel(label, t.decimals, (double)(i / n) * t.step);
            if (vertical)
                TextOutW(dc, (thickness + tm.tmHeight) / 2 + Dpi(1), q + Dpi(3), label, (int)wcslen(label));
            else
                TextOutW(dc, q + Dpi(3), (thickness - tm.tmHeight) / 2 - Dpi(1), label, (int)wcslen(label));
        } else {
            // The half-way tick (5 of 10, 2 of 4) is 55% of the thickness and the others 30%, all
            // rising from the edge next to the canvas.
            bool half = (n == 10 && k == 5) || (n == 4 && k == 2);
            i32 len = thickness * (half ? 55 : 30) / 100;
            Line(dc, vertical, q, thickness - len, thickness, gApp.clrTextDim);
        }
    }
    SelectObject(dc, oldFont);
}

// The whole ruler into the kept buffer; ticks only across the stretch being repainted.
static void RulerDraw(HWND hwnd, HDC mem, Rect) {
    RECT pr;
    // The clip box is the area being repainted. Ticks are limited to it, while the background and
    // the border cover the whole client.
    GetClipBox(mem, &pr);
    RECT client;
    GetClientRect(hwnd, &client);
    UiFillRect(mem, &client, gApp.clrPanel);
    bool vertical = hwnd == gRuler.wnd[1];
    // The horizontal ruler also spans the corner square above the vertical one, so its canvas
    // positions are shifted by r.
    i32 r = Dpi(20), thickness = vertical ? client.right : client.bottom;
    Document *doc = MainActiveDocument();
    double scale;
    i32 ox, oy;
    if (doc && ViewCurrentGeometry(&scale, &ox, &oy)) {
        RECT cc = {};
        GetClientRect(gApp.canvasWnd, &cc);
        i32 o = vertical ? oy : ox + r;
        // Only the stretch beside the canvas, not the corner or the scroll bar's end.
        int saved = SaveDC(mem);
        if (vertical)
            IntersectClipRect(mem, 0, 0, client.right, cc.bottom);
        else
            IntersectClipRect(mem, r, 0, cc.right + r, client.bottom);
        // The shaded image stretch runs from o (no earlier than the ruler's start) to o + extent,
        // cut at the canvas edge; the sum is compared in 64 bits so it cannot overflow.
        i32 extent = ViewContentExtent(vertical ? doc->height : doc->width, scale);
        i32 lo = vertical ? (o > 0 ? o : 0) : (o > r ? o : r);
        i32 limit = vertical ? cc.bottom : cc.right + r;
        i32 hi = (i64)o + extent < limit ? o + extent : limit;
        if (hi > lo) {
            RECT img = vertical ? RECT{0, lo, client.right, hi} : RECT{lo, 0, hi, client.bottom};
            UiFillRect(mem, &img, LerpArgb(gApp.clrPanel, gApp.clrText, 22));
        }
        DrawTicks(mem, vertical, thickness, vertical ? pr.top : pr.left, vertical ? pr.bottom : pr.right, o, scale,
                  RulerUnitFactor(gRuler.unit, doc->dpi));
        i32 mark = vertical ? gRuler.markY : gRuler.markX;
        // Marks are canvas client coordinates, so the horizontal one is shifted by r like o.
        if (mark >= 0) Line(mem, vertical, vertical ? mark : mark + r, 0, thickness, gApp.clrAccent);
        // Removes the clip set above, so the border covers the full edge.
        RestoreDC(mem, saved);
    }
    RECT border = vertical ? RECT{client.right - 1, 0, client.right, client.bottom}
                           : RECT{0, client.bottom - 1, client.right, client.bottom};
    UiFillRect(mem, &border, gApp.clrBorder);
}

void RulerPaint(HWND hwnd) { PanelPaintBuffered(hwnd, RulerDraw); }

static void RulerInvalidateBoth() {
    for (HWND w : gRuler.wnd)
        if (w) InvalidateRect(w, nullptr, FALSE);
}

static void RulerUnitMenu(HWND hwnd) {
    static const wchar_t *const kItems[3] = {L"Pixels", L"Inches (from the image's dpi)",
                                             L"Centimetres (from the image's dpi)"};
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (i32 i = 0; i < 3; i++) AppendMenuW(menu, MF_STRING | (gRuler.unit == i ? MF_CHECKED : 0), i + 1, kItems[i]);
    POINT pt;
    GetCursorPos(&pt);
    // TPM_RETURNCMD returns 0 when the menu is dismissed. Ids 1 to 3 stand for units 0 to 2, so 0
    // is rejected below.
    i32 cmd = (i32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y,
                                         gApp.mainWnd ? gApp.mainWnd : hwnd);
    DestroyMenu(menu);
    if (cmd < 1 || cmd > 3) return;
    gRuler.unit = cmd - 1;
    IniSetInt(L"View", L"RulerUnit", gRuler.unit);
    RulerInvalidateBoth();
}

LRESULT CALLBACK RulerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Clicking a ruler does not activate the window, so the focus stays where it was.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_PAINT:
        RulerPaint(hwnd);
        return 0;
    // Nothing is erased here; RulerDraw fills the whole client itself.
    case WM_ERASEBKGND:
        return 1;
    // Wheel input over a ruler is forwarded to the canvas and acts as it would there.
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        if (gApp.canvasWnd) return SendMessageW(gApp.canvasWnd, msg, wp, lp);
        return 0;
    // The button-up is not passed to DefWindowProc, so it produces no second WM_CONTEXTMENU. The
    // context menu key still arrives as WM_CONTEXTMENU.
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        RulerUnitMenu(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void RulerCreate() {
    if (!gRuler.registered) gRuler.registered = PanelRegisterClass(L"VLRuler", RulerWndProc, 0);
    gRuler.shown = IniGetInt(L"View", L"Ruler", 0) != 0;
    i32 unit = IniGetInt(L"View", L"RulerUnit", 0);
    // A stored unit outside 0 to 2 is clamped, keeping it within the menu's items.
    gRuler.unit = unit < 0 ? 0 : unit > 2 ? 2 : unit;
    gRuler.markX = gRuler.markY = -1;
    // Created hidden at a placeholder size; RulerLayout places and shows them.
    for (HWND &w : gRuler.wnd)
        w = CreateWindowExW(0, L"VLRuler", L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 10, 10, gApp.mainWnd, nullptr,
                            gApp.instance, nullptr);
}

// Puts the horizontal ruler across the whole top of a and the vertical one below it down the left
// side, then returns the thickness. It returns 0 after hiding both when the rulers are off or
// there is no document.
i32 RulerLayout(Rect a) {
    if (!gRuler.shown || !MainActiveDocument()) {
        RulerHide();
        return 0;
    }
    i32 r = Dpi(20);
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    if (gRuler.wnd[0]) SetWindowPos(gRuler.wnd[0], nullptr, a.x0, a.y0, a.x1 - a.x0, r, flags);
    if (gRuler.wnd[1]) SetWindowPos(gRuler.wnd[1], nullptr, a.x0, a.y0 + r, r, a.y1 - a.y0 - r, flags);
    RulerInvalidateBoth();
    return r;
}

void RulerHide() {
    for (HWND w : gRuler.wnd)
        if (w) ShowWindow(w, SW_HIDE);
}

void RulerRepaint() {
    // Only rulers that are visible are invalidated.
    if (!gRuler.shown) return;
    for (HWND w : gRuler.wnd)
        if (w && IsWindowVisible(w)) InvalidateRect(w, nullptr, FALSE);
}

// Changes only this run; the start-up value is the Settings dialog's.
void RulerToggle() {
    gRuler.shown = !gRuler.shown;
    MainRefreshMenus();
    MainLayout();
}

bool RulerIsVisible() { return gRuler.shown != 0; }

// Changes the unit in memory only; nothing is written to the settings.
void RulerResetUnit() {
    gRuler.unit = RULER_PIXELS;
    RulerInvalidateBoth();
}

// The next paint rebuilds the rotated font from the current fontSmall, even at the same DPI.
void RulerRefreshFonts() {
    if (gRuler.rotatedFont) DeleteObject(gRuler.rotatedFont);
    gRuler.rotatedFont = nullptr;
    gRuler.rotatedFontDpi = 0;
    RulerInvalidateBoth();
}

// Invalidates the 3-pixel strips around the old and the new mark of each ruler that moved.
void RulerSetCursorMark(i32 x, i32 y) {
    // Only the horizontal window's visibility is checked, since RulerLayout shows and hides both
    // together.
    if (!gRuler.shown || !gRuler.wnd[0] || !IsWindowVisible(gRuler.wnd[0])) return;
    // If either coordinate is negative, both marks are hidden.
    if (x < 0 || y < 0) x = y = -1;
    if (x == gRuler.markX && y == gRuler.markY) return;
    i32 r = Dpi(20);
    auto strip = [&](i32 vertical, i32 mark) {
        if (mark < 0) return;
        RECT client;
        GetClientRect(gRuler.wnd[vertical], &client);
        // The horizontal strip is shifted by r, as RulerDraw shifts the mark.
        RECT rc = vertical ? RECT{0, mark - 1, client.right, mark + 2} : RECT{mark + r - 1, 0, mark + r + 2, client.bottom};
        InvalidateRect(gRuler.wnd[vertical], &rc, FALSE);
    };
    // Only the ruler whose mark moved is repainted, at its old and its new place.
    if (x != gRuler.markX) {
        strip(0, gRuler.markX);
        strip(0, x);
    }
    if (y != gRuler.markY) {
        strip(1, gRuler.markY);
        strip(1, y);
    }
    gRuler.markX = x;
    gRuler.markY = y;
}
