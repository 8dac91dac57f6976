// The colour panel: shows and edits the two colours of the tools.
#include "shell/colorpanel.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "canvas/tools.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/icons.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/theme.h"

// Colours as 0xRRGGBB with no alpha byte; every use ORs in 0xFF000000. ColorPanelGeometryFor lays
// them out as two rows of 16.
const u32 ColorPanelSwatches[32] = {
    0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x7F0000, 0xFF0000, 0xFF7F00,
    0xFFD400, 0xFFFF00, 0x7FFF00, 0x00FF00, 0x00AA55, 0x00FFFF, 0x007FFF, 0x0000FF,
    0x3F007F, 0x7F00FF, 0xFF00FF, 0xFF007F, 0x5C3A1E, 0x8B5A2B, 0xD2A679, 0xF2D2B6,
    0x1E3A5C, 0x2E6F9E, 0x7FB8E6, 0xBFE0F5, 0x1E5C2E, 0x4C9A5A, 0xA6D4A6, 0xE0F0D8,
};

// A cached 32-bit top-down bitmap made for a size (and, for the field, a hue).
struct ColorPanelBitmap {
    u32 *pixels;
    i32 width, height;
    // The hue the field was last drawn for. EnsureBitmap sets it to -1 on every reallocation,
    // which no hue in 0..359.99 equals, so a resized field is always redrawn.
    float hue;
};

// The selected colour kept as HSV beside the tool's RGB, so the hue survives greys and black. geo
// is the layout of the last paint or WM_SIZE and serves hit tests and drags. updating is set while
// the panel writes its own edit boxes, so OnEditChange ignores the EN_CHANGE those writes cause.
struct ColorPanelState {
    float hue, sat, val;
    i32 dragMode;  // 0 none, 1 field, 2 hue bar
    ColorPanelGeometry geo;
    u8 updating;
    ColorPanelBitmap field, hueBar;
};
static ColorPanelState gCol = {0, 0, 0, 0, {}, 0, {}, {}};

// How much shorter than its 150 pixels (96 DPI) the field may get, so that the panel gives up
// height to the Layers panel under it in a short main window.
static const i32 kFieldSqueeze = 110;

// The full height less the largest squeeze, both scaled. At 96 DPI this is 110 pixels below the
// full height.
i32 ColorPanelMinHeight(u32 dpi) { return PanelScale(PanelColorPanelHeight, dpi) - PanelScale(kFieldSqueeze, dpi); }

// A panel shorter than its 282 pixels (96 DPI) squeezes the field and the hue bar, and the
// swatches move up with their bottom: every part stays whole down to ColorPanelMinHeight.
ColorPanelGeometry ColorPanelGeometryFor(i32 width, i32 height, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    ColorPanelGeometry g = {};
    // squeeze is how far the panel falls short of its full height, clamped to 0..s(110). Example
    // at 96 DPI: a height of 200 gives 82, so the field runs from 84 to 152 (68 tall); at the full
    // 110 squeeze it is 40 tall.
    i32 m = s(10), squeeze = ClampI(s(PanelColorPanelHeight) - height, 0, s(kFieldSqueeze));
    g.primary = Rect{m, s(8), m + s(40), s(48)};
    g.secondary = Rect{m + s(24), s(18), m + s(64), s(58)};
    g.swap = Rect{m + s(52), s(4), m + s(74), s(26)};
    g.reset = Rect{m, s(54), m + s(22), s(76)};
    g.field = Rect{m, s(84), width - m - s(26), s(234) - squeeze};
    g.hue = Rect{width - m - s(20), s(84), width - m, s(234) - squeeze};
    // Cell pitch for 16 swatches per row. Each swatch is c - s(2) wide and c tall, and the rows
    // are c + s(2) apart. At 96 DPI and width 200, c = 180 / 16 = 11.
    i32 c = (width - 2 * m) / 16;
    for (i32 i = 0; i < 32; i++) {
        i32 x = m + (i % 16) * c, y = s(242) - squeeze + (i / 16) * (c + s(2));
        g.swatches[i] = Rect{x, y, x + c - s(2), y + c};
    }
    g.hex = Rect{m + s(114), s(13), width - m, s(13) + s(18)};
    // Each of the three channel boxes gets a third of what is left after 112 scaled pixels, and
    // its s(14) label sits before it. ColorPanelPaint computes the same b and x for the labels, so
    // both must change together.
    i32 b = (width - 2 * m - s(112)) / 3;
    for (i32 k = 0; k < 3; k++) {
        i32 x = m + s(100) + k * (b + s(6)) + s(14);
        g.channels[k] = Rect{x, s(49), x + b - s(14), s(49) + s(18)};
    }
    return g;
}

// Returns a reference, so assigning through it writes the tool's primary or secondary colour
// directly.
static u32 &SelectedColour() { return gTool.secondarySelected ? gTool.secondary : gTool.primary; }

void ColorPanelHsv(float *h, float *s, float *v) {
    *h = gCol.hue;
    *s = gCol.sat;
    *v = gCol.val;
}

// Accepts exactly six hex digits of either case followed by the terminator, with no '#'. Any other
// character, including an early terminator, returns false at once and leaves *rgb untouched, so
// short text is never read past its end. Example: "1a2B3c" gives 0x1A2B3C.
bool ColorPanelParseHex(const wchar_t *text, u32 *rgb) {
    u32 value = 0;
    for (i32 i = 0; i < 6; i++) {
        wchar_t c = text[i];
        u32 digit;
        if (c >= L'0' && c <= L'9')
            digit = (u32)(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = (u32)(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            digit = (u32)(c - L'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    if (text[6] != 0) return false;
    *rgb = value;
    return true;
}

void ColorPanelSyncHsv() {
    u32 c = SelectedColour();
    float h, s, v;
    RgbToHsv((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, &h, &s, &v);
    // Grey and black have no defined hue, so the previous hue is kept. Otherwise the field and the
    // hue marker would jump to red whenever the saturation or value reaches zero.
    if (s > 0.001f && v > 0.001f) gCol.hue = h;
    gCol.sat = s;
    gCol.val = v;
}

static void SetEdit(i32 id, const wchar_t *text) {
    // Writing is skipped while the panel window does not exist yet.
    HWND edit = gApp.colorWnd ? GetDlgItem(gApp.colorWnd, id) : nullptr;
    if (edit) SetWindowTextW(edit, text);
}

static void WriteHex() {
    u32 c = SelectedColour();
    wchar_t text[16];
    swprintf(text, 16, L"%02X%02X%02X", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    // The guard stops the EN_CHANGE from this write from being parsed back as user input.
    gCol.updating = 1;
    SetEdit(ColorPanelHexId, text);
    gCol.updating = 0;
}

static void WriteChannels() {
    u32 c = SelectedColour();
    gCol.updating = 1;
    for (i32 k = 0; k < 3; k++) {
        wchar_t text[8];
        // The shift is 16, 8, 0 for R, G, B, matching the ids ColorPanelRedId + k.
        swprintf(text, 8, L"%d", (c >> (16 - 8 * k)) & 0xFF);
        SetEdit(ColorPanelRedId + k, text);
    }
    gCol.updating = 0;
}

void ColorPanelUpdateEdits() {
    WriteHex();
    WriteChannels();
}

// Runs from the tool colour to the panel: it recomputes the HSV, rewrites the boxes and repaints
// the panel and the canvas. Use it after anything outside the panel changes a colour.
void ColorPanelSync() {
    ColorPanelSyncHsv();
    ColorPanelUpdateEdits();
    PanelInvalidate(gApp.colorWnd);
    CanvasRepaint();
}

void ColorPanelColorsChanged() { ColorPanelSync(); }

// Runs the other way, from the panel's HSV to the selected tool colour with alpha FF. It rewrites
// the edit boxes and invalidates the panel.
void ColorPanelApplyHsv() {
    i32 r, g, b;
    HsvToRgb(gCol.hue, gCol.sat, gCol.val, &r, &g, &b);
    SelectedColour() = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
    ColorPanelUpdateEdits();
    PanelInvalidate(gApp.colorWnd);
}

static float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

void ColorPanelDrag(i32 x, i32 y) {
    if (gCol.dragMode == 1) {
        const Rect &f = gCol.geo.field;
        // A field squeezed to one pixel (or none) has no span to divide by.
        i32 w = MaxI(f.x1 - f.x0 - 1, 1), h = MaxI(f.y1 - f.y0 - 1, 1);
        // The left column gives saturation 0 and column x1 - 1 gives 1; the top row gives value 1.
        // Points outside the field during a captured drag clamp to the edges.
        gCol.sat = Clamp01((float)(x - f.x0) / (float)w);
        gCol.val = 1 - Clamp01((float)(y - f.y0) / (float)h);
    } else if (gCol.dragMode == 2) {
        const Rect &bar = gCol.geo.hue;
        // t is the fraction down the bar. The top maps to hue 0, and t = 1 or float rounding near
        // it maps to 359.99, keeping the hue below 360.
        float t = (float)(y - bar.y0) / (float)MaxI(bar.y1 - bar.y0 - 1, 1);
        if (t < 0)
            gCol.hue = 0;
        else if (t > 1 || t * 360 >= 360)
            gCol.hue = 359.99f;
        else
            gCol.hue = t * 360;
    } else {
        return;
    }
    ColorPanelApplyHsv();
}

// Returns true only when the existing buffer already has this size, meaning its contents can be
// reused. Otherwise it reallocates, marks the hue -1 and returns false. A zero or negative size
// returns false and leaves the buffer as it is.
static bool EnsureBitmap(ColorPanelBitmap *b, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return false;
    if (b->pixels && b->width == w && b->height == h) return true;
    XFree(b->pixels);
    b->pixels = (u32 *)XMalloc((size_t)w * h * 4);
    b->width = w;
    b->height = h;
    b->hue = -1;
    return false;
}

static void BlitBitmap(HDC dc, const ColorPanelBitmap &b, i32 x, i32 y) {
    BITMAPINFO bi = UiTopDownDib(b.width, b.height);
    // UiTopDownDib describes the buffer as top-down, so row 0 of pixels is drawn at y.
    SetDIBitsToDevice(dc, x, y, (DWORD)b.width, (DWORD)b.height, 0, 0, 0, (UINT)b.height, b.pixels, &bi,
                      DIB_RGB_COLORS);
}

// Redraws only when the buffer was reallocated or the hue changed. Each channel blends white
// toward the pure hue by s (across), then scales by v (down). Example: the left column gives v *
// 255 on every channel, a grey; the top-right pixel gives the pure hue.
static void BuildField(i32 w, i32 h) {
    bool same = EnsureBitmap(&gCol.field, w, h);
    if (!gCol.field.pixels || w <= 0 || h <= 0 || (same && gCol.field.hue == gCol.hue)) return;
    gCol.field.hue = gCol.hue;
    i32 R, G, B;
    HsvToRgb(gCol.hue, 1, 1, &R, &G, &B);
    float dw = (float)MaxI(w - 1, 1), dh = (float)MaxI(h - 1, 1);
    for (i32 y = 0; y < h; y++) {
        float v = 1 - (float)y / dh;
        for (i32 x = 0; x < w; x++) {
            float s = (float)x / dw;
            auto ch = [&](i32 c) { return (u32)(i32)((c * s / 255 + (1 - s)) * v * 255 + 0.5f); };
            gCol.field.pixels[y * w + x] = 0xFF000000u | ch(R) << 16 | ch(G) << 8 | ch(B);
        }
    }
}

// The bar depends on its size alone, so it is rebuilt only after a reallocation. Row y gets hue y
// * 360 / (h - 1): the top row is 0 and the bottom row is 360.
static void BuildHueBar(i32 w, i32 h) {
    if (EnsureBitmap(&gCol.hueBar, w, h) || !gCol.hueBar.pixels) return;
    for (i32 y = 0; y < h; y++) {
        i32 r, g, b;
        HsvToRgb((float)y * 360 / (float)MaxI(h - 1, 1), 1, 1, &r, &g, &b);
        u32 c = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
        for (i32 x = 0; x < w; x++) gCol.hueBar.pixels[y * w + x] = c;
    }
}

// Forces alpha FF, so swatch values without an alpha byte fill correctly.
static void FillBox(HDC dc, Rect r, u32 color) {
    RECT rc = PanelRectToRECT(r);
    UiFillRect(dc, &rc, color | 0xFF000000u);
}

void ColorPanelPaint(HWND hwnd, HDC dc, Rect client) {
    // The geometry is recomputed from the client size and stored, so later clicks hit-test against
    // the layout just drawn.
    const ColorPanelGeometry &g = gCol.geo = ColorPanelGeometryFor(client.x1, client.y1, gApp.dpi);
    auto s = [](i32 v) { return PanelScale(v); };
    FillBox(dc, client, gApp.clrPanel);
    FillBox(dc, Rect{0, client.y1 - 1, client.x1, client.y1}, gApp.clrBorder);
    // The unselected box first, so the selected one lies on top.
    for (i32 pass = 0; pass < 2; pass++) {
        // Pass 0 draws the unselected box. When the primary is selected (secondarySelected == 0),
        // secondary is true on pass 0 and false on pass 1.
        bool secondary = (pass == 0) == (gTool.secondarySelected == 0);
        Rect r = secondary ? g.secondary : g.primary;
        FillBox(dc, r, secondary ? gTool.secondary : gTool.primary);
        if (pass == 1) {
            PanelDrawOutline(dc, r, gApp.clrAccent);
            PanelDrawOutline(dc, Rect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, gApp.clrAccent);
        } else {
            PanelDrawOutline(dc, r, gApp.clrBorder);
        }
    }
    DrawIcon(dc, ICON_SWAP_COLORS, g.swap.x0, g.swap.y0, g.swap.x1 - g.swap.x0, gApp.clrTextDim, gApp.clrAccent);
    DrawIcon(dc, ICON_RESET_COLORS, g.reset.x0, g.reset.y0, g.reset.x1 - g.reset.x0, gApp.clrText, gApp.clrAccent);
    i32 m = s(10), b = (client.x1 - 2 * m - s(112)) / 3;
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    RECT hash = {m + s(100), s(10), m + s(114), s(34)};
    UiDrawText(dc, L"#", &hash, gApp.clrTextDim, flags, gApp.fontUi);
    const wchar_t *names[3] = {L"R", L"G", L"B"};
    for (i32 k = 0; k < 3; k++) {
        i32 x = m + s(100) + k * (b + s(6));
        RECT lr = {x, s(46), x + s(14), s(70)};
        UiDrawText(dc, names[k], &lr, gApp.clrTextDim, flags, gApp.fontUi);
    }
    // The four edit ids must be contiguous from ColorPanelHexId to ColorPanelBlueId. Each box's
    // screen rectangle is mapped into panel coordinates, and a rounded frame is drawn around it.
    for (i32 id = ColorPanelHexId; id <= ColorPanelBlueId; id++) {
        HWND edit = GetDlgItem(hwnd, id);
        if (!edit) continue;
        RECT er;
        GetWindowRect(edit, &er);
        MapWindowPoints(nullptr, hwnd, (POINT *)&er, 2);
        UiFillRoundRect(dc, er.left - s(3), er.top - s(4), er.right - er.left + s(6), er.bottom - er.top + s(8), s(5),
                        gApp.clrEdit);
        UiStrokeRoundRect(dc, er.left - s(3), er.top - s(2), er.right - er.left + s(6), er.bottom - er.top + s(4),
                          s(5), 1, gApp.clrBorder);
    }
    const Rect &f = g.field;
    i32 fw = f.x1 - f.x0, fh = f.y1 - f.y0;
    if (fw > 0 && fh > 0) {
        BuildField(fw, fh);
        if (gCol.field.pixels) BlitBitmap(dc, gCol.field, f.x0, f.y0);
        PanelDrawOutline(dc, f, gApp.clrBorder);
        // The inverse of ColorPanelDrag's mapping, so the ring sits where a drag to this colour
        // would have clicked.
        i32 mx = f.x0 + (i32)(gCol.sat * (float)(fw - 1)), my = f.y0 + (i32)((1 - gCol.val) * (float)(fh - 1));
        i32 r, gg, bb;
        HsvToRgb(gCol.hue, gCol.sat, gCol.val, &r, &gg, &bb);
        i32 d = s(12);
        UiFillEllipse(dc, mx - d / 2 - 1, my - d / 2 - 1, d + 2, d + 2, 0xFF000000u);
        UiFillEllipse(dc, mx - d / 2, my - d / 2, d, d, 0xFFFFFFFFu);
        i32 inner = s(8);
        UiFillEllipse(dc, mx - inner / 2, my - inner / 2, inner, inner,
                      0xFF000000u | (u32)r << 16 | (u32)gg << 8 | (u32)bb);
    }
    const Rect &h = g.hue;
    i32 hw = h.x1 - h.x0, hh = h.y1 - h.y0;
    if (hw > 0 && hh > 0) {
        BuildHueBar(hw, hh);
        if (gCol.hueBar.pixels) BlitBitmap(dc, gCol.hueBar, h.x0, h.y0);
        PanelDrawOutline(dc, h, gApp.clrBorder);
        // The marker row for the hue, the inverse of the hue-bar drag mapping.
        i32 y = h.y0 + (i32)(gCol.hue / 360 * (float)(hh - 1));
        Rect marker = {h.x0 - s(3), y - s(2), h.x1 + s(3), y + s(3)};
        FillBox(dc, marker, 0xFFFFFF);
        PanelDrawOutline(dc, marker, 0xFF000000u);
    }
    for (i32 i = 0; i < 32; i++) {
        FillBox(dc, g.swatches[i], ColorPanelSwatches[i]);
        PanelDrawOutline(dc, g.swatches[i], gApp.clrBorder);
    }
}

// Puts the hex, red, green and blue boxes at ColorPanelHexId + 0..3. A width below zero becomes 0
// when the panel is narrow.
static void PlaceEdits(HWND hwnd, i32 width, i32 height) {
    gCol.geo = ColorPanelGeometryFor(width, height, gApp.dpi);
    Rect rects[4] = {gCol.geo.hex, gCol.geo.channels[0], gCol.geo.channels[1], gCol.geo.channels[2]};
    for (i32 k = 0; k < 4; k++) {
        HWND edit = GetDlgItem(hwnd, ColorPanelHexId + k);
        const Rect &r = rects[k];
        if (edit)
            SetWindowPos(edit, nullptr, r.x0, r.y0, MaxI(r.x1 - r.x0, 0), r.y1 - r.y0, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Order of hits: the field or hue bar starts a captured drag and applies the point at once; then
// the two colour boxes select; then swap and reset run their commands. A right click reaches only
// the swatches.
static void OnButtonDown(HWND hwnd, i32 x, i32 y, bool right) {
    const ColorPanelGeometry &g = gCol.geo;
    if (!right) {
        if (PanelRectHas(g.field, x, y) || PanelRectHas(g.hue, x, y)) {
            gCol.dragMode = PanelRectHas(g.field, x, y) ? 1 : 2;
            SetCapture(hwnd);
            ColorPanelDrag(x, y);
            return;
        }
        if (PanelRectHas(g.primary, x, y) || PanelRectHas(g.secondary, x, y)) {
            gTool.secondarySelected = PanelRectHas(g.primary, x, y) ? 0 : 1;
            ColorPanelSync();
            return;
        }
        if (PanelRectHas(g.swap, x, y)) {
            RunCommand(CmdSwapColors);
            return;
        }
        if (PanelRectHas(g.reset, x, y)) {
            RunCommand(CmdResetColors);
            return;
        }
    }
    for (i32 i = 0; i < 32; i++) {
        if (!PanelRectHas(g.swatches[i], x, y)) continue;
        // A left click sets the selected colour and a right click sets the other one. Example:
        // with the primary selected, a right click makes the condition true, so the secondary
        // changes.
        u32 &target = (gTool.secondarySelected != 0) != right ? gTool.secondary : gTool.primary;
        target = 0xFF000000u | ColorPanelSwatches[i];
        ColorPanelSync();
        return;
    }
}

// The hex box changes the colour only once it holds six valid digits, so partial text leaves the
// colour as it is. A channel box replaces one byte of the colour.
static void OnEditChange(HWND hwnd, i32 id) {
    if (gCol.updating) return;
    wchar_t text[32] = {};
    GetDlgItemTextW(hwnd, id, text, 32);
    u32 &c = SelectedColour();
    if (id == ColorPanelHexId) {
        u32 rgb;
        if (!ColorPanelParseHex(text, &rgb)) return;
        c = 0xFF000000u | rgb;
        ColorPanelSyncHsv();
        PanelInvalidate(hwnd);
        CanvasRepaint();
        WriteChannels();
        return;
    }
    i32 shift = 16 - 8 * (id - ColorPanelRedId);
    // Non-numeric text parses as 0 and is clamped to 0..255. Example: "300" becomes 255, and ""
    // becomes 0.
    u32 value = (u32)ClampI(wcstol(text, nullptr, 10), 0, 255);
    c = (c & ~(0xFFu << shift)) | value << shift;
    ColorPanelSyncHsv();
    WriteHex();
    PanelInvalidate(hwnd);
}

// Enter and Esc end the typing in a box: the boxes show the colour in effect again (an
// unfinished hex text gives way to it) and the keyboard goes back to the canvas, where the
// tool letters and the shortcuts work. Their characters are swallowed so the box does not beep.
static LRESULT CALLBACK ColorPanelEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR) {
    switch (msg) {
    case WM_CHAR:
        // Character 27 is Esc.
        if (wp == L'\r' || wp == 27) {
            ColorPanelUpdateEdits();
            PanelFocusCanvas();
            return 0;
        }
        break;
    // Removes the subclass with the same id that ColorPanelSubclassEdits installed (1).
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, ColorPanelEditProc, id); break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

void ColorPanelSubclassEdits(HWND panel) {
    for (i32 id = ColorPanelHexId; id <= ColorPanelBlueId; id++)
        if (HWND edit = panel ? GetDlgItem(panel, id) : nullptr) SetWindowSubclass(edit, ColorPanelEditProc, 1, 0);
}

LRESULT CALLBACK ColorPanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The casts through short keep coordinates signed, so a captured drag left of or above the
    // panel gives negative values, which ColorPanelDrag clamps.
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, ColorPanelPaint);
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: PlaceEdits(hwnd, LOWORD(lp), HIWORD(lp)); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, x, y, false); return 0;
    case WM_RBUTTONDOWN: OnButtonDown(hwnd, x, y, true); return 0;
    case WM_MOUSEMOVE:
        if (gCol.dragMode) ColorPanelDrag(x, y);
        return 0;
    case WM_LBUTTONUP:
        gCol.dragMode = 0;
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    // Losing the capture for any reason ends the drag, so later mouse moves do not keep changing
    // the colour.
    case WM_CAPTURECHANGED: gCol.dragMode = 0; return 0;
    case WM_COMMAND: {
        i32 id = LOWORD(wp);
        if (HIWORD(wp) == EN_CHANGE && id >= ColorPanelHexId && id <= ColorPanelBlueId) OnEditChange(hwnd, id);
        return 0;
    }
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wp, ThemeGdiColor(gApp.clrText));
        SetBkColor((HDC)wp, ThemeGdiColor(gApp.clrEdit));
        // The brush belongs to gApp and is replaced by ThemeCreateBrushes; the panel does not free
        // it.
        return (LRESULT)gApp.brEdit;
    case WM_DESTROY:
        gCol.dragMode = 0;
        XFree(gCol.field.pixels);
        XFree(gCol.hueBar.pixels);
        // Zeroed bitmaps have null pixels, so a panel created again allocates and rebuilds both
        // bitmaps.
        gCol.field = gCol.hueBar = ColorPanelBitmap{};
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
