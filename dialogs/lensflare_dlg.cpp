// The Lens Flare dialog: the flattened image as a thumbnail on a picture pad ("VLPad") where a
// click or a drag places the light, the flare re-rendered on the thumbnail shortly after each
// change, and on Apply the flare rendered into the whole active layer as one undo step.
#include "dialogs/lensflare_dlg.h"

#include <windowsx.h>

#include <cstring>

#include "dialogs/dialog.h"
#include "engine/composite.h"
#include "engine/filter.h"
#include "engine/lensflare.h"
#include "engine/resample.h"
#include "engine/settings.h"
#include "shell/app.h"
#include "shell/panels.h"
#include "shell/theme.h"

// Window class name registered by RegisterPadClass and passed to DlgAddControl to create the pad.
static const wchar_t kPadClass[] = L"VLPad";
// Settings section that FlareLoadChoices reads and FlareStoreChoices writes.
static const wchar_t kFlareSection[] = L"Dlg Lens Flare";

// kPadItem is the pad's item number before DlgItemIdOffset is added; items 1 to 3 are the lens
// list and the two sliders. kThumbMaxHeight is scaled by DlgScale before use, and kRerenderMs is
// the delay handed to DlgSetTimer after each change.
enum : i32 { kPadItem = 4, kThumbMaxHeight = 250, kRerenderMs = 30 };

// The choices, loaded from the settings every time the dialog opens and kept on Apply.
struct LensFlareChoices {
    // Kept in 0..1 and stored as thousandths, so 0.72 is saved as 720.
    float x, y;       // fractions of the width and height
    i32 lens;
    i32 brightness;   // percent
    i32 size;         // percent
};
// Matches the defaults FlareLoadChoices passes to IniGetInt: 720 and 280 thousandths give 0.72 and
// 0.28.
static LensFlareChoices gFlare = {0.72f, 0.28f, 0, 100, 100};

struct LensFlareState {
    // Each re-render starts from these flare-free pixels, so flares never stack on the thumbnail.
    u32 *clean;       // the thumbnail without the flare, owned
    PadState pad;     // pad.pixels: the thumbnail with the flare, owned
    i32 width, height;
    HWND padWindow;
};

static i32 ClampI(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
static float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Rounds to the nearest thousandth for non-negative input: 0.72 gives 720.0 + 0.5, truncated to
// 720.
static i32 Thousandths(float f) { return (i32)(f * 1000.0f + 0.5f); }

static void FlareLoadChoices() {
    // The clamps bound whatever the settings hold, so a stored 1500 becomes 1000 and reads as 1.0.
    gFlare.x = ClampI(IniGetInt(kFlareSection, L"x", 720), 0, 1000) / 1000.0f;
    gFlare.y = ClampI(IniGetInt(kFlareSection, L"y", 280), 0, 1000) / 1000.0f;
    gFlare.lens = ClampI(IniGetInt(kFlareSection, L"lens", 0), 0, 3);
    gFlare.brightness = ClampI(IniGetInt(kFlareSection, L"bright", 100), 10, 250);
    gFlare.size = ClampI(IniGetInt(kFlareSection, L"size", 100), 40, 250);
}

static void FlareStoreChoices() {
    IniSetInt(kFlareSection, L"x", Thousandths(gFlare.x));
    IniSetInt(kFlareSection, L"y", Thousandths(gFlare.y));
    IniSetInt(kFlareSection, L"lens", gFlare.lens);
    IniSetInt(kFlareSection, L"bright", gFlare.brightness);
    IniSetInt(kFlareSection, L"size", gFlare.size);
}

// ---------------------------------------------------------------------------------------------
// The pad

void PadSetPointFromMouse(HWND pad, PadState *state, i32 x, i32 y) {
    RECT rc;
    GetClientRect(pad, &rc);
    i32 w = rc.right > 0 ? rc.right : 1, h = rc.bottom > 0 ? rc.bottom : 1;
    state->lightX = Clamp01((float)x / w);
    state->lightY = Clamp01((float)y / h);
    InvalidateRect(pad, nullptr, FALSE);
    SendMessageW(GetParent(pad), WM_COMMAND, MAKEWPARAM(state->controlId, 0), (LPARAM)pad);
}

// The marker: a circle of radius r with four ticks on its axes, in the pen selected.
static void DrawMarker(HDC dc, i32 cx, i32 cy) {
    // Each tick runs from `out` pixels outside the circle to `in` pixels inside it, all scaled for
    // DPI.
    i32 r = DlgScale(9), out = DlgScale(5), in = DlgScale(2);
    Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
    const i32 ticks[4][4] = {
        {cx - r - out, cy, cx - r + in, cy}, {cx + r - in, cy, cx + r + out, cy},
        {cx, cy - r - out, cx, cy - r + in}, {cx, cy + r - in, cx, cy + r + out},
    };
    for (const auto &t : ticks) {
        MoveToEx(dc, t[0], t[1], nullptr);
        LineTo(dc, t[2], t[3]);
    }
}

// Drawn through an off-screen buffer so the marker does not flicker while it is dragged.
static void PadPaint(HWND hwnd, HDC mem, Rect r) {
    PadState *state = (PadState *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    // Only the far corner comes from r; the rectangle always starts at the origin.
    RECT rc = {0, 0, r.x1, r.y1};
    if (state && state->pixels) {
        BITMAPINFO bi = UiTopDownDib(state->width, state->height);
        SetStretchBltMode(mem, COLORONCOLOR);
        StretchDIBits(mem, 0, 0, rc.right, rc.bottom, 0, 0, state->width, state->height, state->pixels, &bi,
                      DIB_RGB_COLORS, SRCCOPY);
        // The marker centre is the fraction times the client size: 0.5 on a 300 px pad gives 150.
        i32 cx = (i32)(rc.right * state->lightX), cy = (i32)(rc.bottom * state->lightY);
        // The hollow brush makes Ellipse draw only an outline, so the thumbnail stays visible
        // inside the circle.
        HGDIOBJ oldBrush = SelectObject(mem, GetStockObject(HOLLOW_BRUSH));
        // A thick black stroke is drawn first and a thin white one over it, so the marker stands
        // out on both light and dark images.
        HPEN black = CreatePen(PS_SOLID, DlgScale(3), RGB(0, 0, 0));
        HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ oldPen = SelectObject(mem, black);
        DrawMarker(mem, cx, cy);
        SelectObject(mem, white);
        DrawMarker(mem, cx, cy);
        SelectObject(mem, oldPen);
        SelectObject(mem, oldBrush);
        DeleteObject(black);
        DeleteObject(white);
    } else {
        // Reached before the state pointer is attached and after DlgLensFlare detaches it.
        FillRect(mem, &rc, (HBRUSH)GetStockObject(GRAY_BRUSH));
    }
}

LRESULT CALLBACK PadWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    PadState *state = (PadState *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    switch (msg) {
    case WM_PAINT:
        return PanelPaintBuffered(hwnd, PadPaint);
    case WM_ERASEBKGND:
        // Skipping the erase is safe because PadPaint fills the whole client area.
        return 1;
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        return TRUE;
    case WM_LBUTTONDOWN:
        // Without state the click falls through to DefWindowProcW.
        if (!state) break;
        state->dragging = 1;
        SetCapture(hwnd);
        SetFocus(hwnd);
        PadSetPointFromMouse(hwnd, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEMOVE:
        if (state && state->dragging) PadSetPointFromMouse(hwnd, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (state && state->dragging) {
            state->dragging = 0;
            ReleaseCapture();
        }
        return 0;
    // If capture is taken away, the drag ends here, so later moves with the button up do not move
    // the light.
    case WM_CAPTURECHANGED:
        if (state) state->dragging = 0;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

static void RegisterPadClass() {
    // The flag stays false on failure, so the next opening tries again. A class that already
    // exists counts as registered.
    static bool registered;
    if (registered) return;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PadWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    wc.lpszClassName = kPadClass;
    registered = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// ---------------------------------------------------------------------------------------------
// The dialog

void DlgLensFlareReadParams(Dialog *dlg, float lightX, float lightY, LensFlareParams *out) {
    out->x = lightX;
    out->y = lightY;
    // The lens is clamped to the four kLenses entries, and percentages become factors: a slider at
    // 150 gives 1.5.
    out->lens = ClampI(DlgListSelection(dlg, 1), 0, 3);
    out->brightness = (float)(DlgGetValue(dlg, 2) / 100.0);
    out->size = (float)(DlgGetValue(dlg, 3) / 100.0);
}

static void DlgLensFlareOnTimer(Dialog *dlg) {
    LensFlareState *st = (LensFlareState *)dlg->context;
    LensFlareParams params;
    DlgLensFlareReadParams(dlg, st->pad.lightX, st->pad.lightY, &params);
    // Restores the clean thumbnail at 4 bytes per pixel before FilterLensFlare draws the flare
    // with the current point and controls.
    memcpy(st->pad.pixels, st->clean, (size_t)st->width * st->height * 4);
    FilterLensFlare(st->pad.pixels, st->width, st->height, &params);
    if (st->padWindow) InvalidateRect(st->padWindow, nullptr, FALSE);
}

static void DlgLensFlareOnChange(Dialog *dlg, i32) { DlgSetTimer(dlg, kRerenderMs); }

// The thumbnail's size for the dialog's content width: the full width, or 250 px (at 96 DPI)
// high for a tall image; never below 40 px either way.
void LensFlareThumbSize(i32 contentWidth, i32 imageWidth, i32 imageHeight, i32 maxHeight, i32 *w, i32 *h) {
    i32 tw = contentWidth;
    i32 th = (i32)((double)tw * imageHeight / imageWidth);
    if (th > maxHeight) {
        th = maxHeight;
        tw = (i32)((double)th * imageWidth / imageHeight);
    }
    *w = tw < 40 ? 40 : tw;
    *h = th < 40 ? 40 : th;
}

bool DlgLensFlare(HWND owner, Document *doc) {
    if (!doc || !DocActiveLayer(doc)) return false;
    DlgCancelToolDrag(doc);
    RegisterPadClass();
    Dialog *dlg = DlgCreate(owner, L"Lens Flare", 440, 110);
    FlareLoadChoices();

    // Lives on the stack for the modal run. The pad's user data and dlg->context both point into
    // it, so the pad is detached before this function returns.
    LensFlareState st = {};
    LensFlareThumbSize(dlg->contentWidth, doc->width, doc->height, DlgScale(kThumbMaxHeight), &st.width,
                       &st.height);
    // The image is flattened onto mid-grey, resampled to thumbnail size, and the full-size copy is
    // freed at once.
    u32 *flat = CompositeFlattenedCopy(doc, 0x808080, true);
    st.clean = ImgResample(flat, doc->width, doc->height, st.width, st.height, ResampleAutomatic);
    XFree(flat);
    st.pad.pixels = (u32 *)XMalloc((size_t)st.width * st.height * 4);
    memcpy(st.pad.pixels, st.clean, (size_t)st.width * st.height * 4);
    st.pad.width = st.width;
    st.pad.height = st.height;
    st.pad.lightX = gFlare.x;
    st.pad.lightY = gFlare.y;
    // Uses the same offset numbering as the dialog's own items, so the pad's WM_COMMAND matches
    // the id it was created with.
    st.pad.controlId = (i32)kPadItem + (i32)DlgItemIdOffset;
    dlg->context = &st;
    dlg->onChange = DlgLensFlareOnChange;
    dlg->onTimer = DlgLensFlareOnTimer;

    DlgAddParagraph(dlg, L"Click or drag on the picture to place the light source. The flare is added to the "
                         L"active layer.");
    st.padWindow = DlgAddControl(dlg, kPadClass, L"", WS_TABSTOP, dlg->margin, dlg->cursorY, st.width, st.height,
                                 st.pad.controlId, WS_EX_CLIENTEDGE);
    if (st.padWindow) SetWindowLongPtrW(st.padWindow, GWLP_USERDATA, (LONG_PTR)&st.pad);
    // Moves the layout cursor below the pad so the list and sliders follow it.
    dlg->cursorY += st.height + dlg->gap;
    static const wchar_t *const kLenses[] = {L"50-300mm Zoom", L"35mm Prime", L"105mm Prime",
                                             L"Movie Prime (anamorphic)"};
    DlgAddList(dlg, 1, L"Lens:", kLenses, 4, gFlare.lens, 0);
    DlgAddSlider(dlg, 2, L"Brightness (%):", 10, 250, gFlare.brightness, 0);
    DlgAddSlider(dlg, 3, L"Size (%):", 40, 250, gFlare.size, 0);
    // Renders once before the dialog runs, so the flare shows as soon as it opens.
    DlgLensFlareOnTimer(dlg);

    bool ok = DlgRunModal(dlg, L"Apply", true);
    LensFlareParams params = {};
    if (ok) {
        // Read before DlgDestroy, because the control values are gone afterwards.
        DlgLensFlareReadParams(dlg, st.pad.lightX, st.pad.lightY, &params);
        gFlare.x = st.pad.lightX;
        gFlare.y = st.pad.lightY;
        gFlare.lens = params.lens;
        // Slider values are kept rounded to whole percents, so 149.6 is stored as 150.
        gFlare.brightness = ClampI((i32)(DlgGetValue(dlg, 2) + 0.5), 10, 250);
        gFlare.size = ClampI((i32)(DlgGetValue(dlg, 3) + 0.5), 40, 250);
        FlareStoreChoices();
    }
    // The pad must not paint from the state once the dialog is gone.
    if (st.padWindow && IsWindow(st.padWindow)) SetWindowLongPtrW(st.padWindow, GWLP_USERDATA, 0);
    DlgDestroy(dlg);
    // Runs after the dialog is closed, using the parameters read while it was still open.
    if (ok) ImageCmdApplyFilter(doc, L"Lens Flare", FilterLensFlare, &params, FilterMarginWholeLayer);
    // Freed only after the pad was detached and the dialog destroyed, so no paint can read them.
    XFree(st.clean);
    XFree(st.pad.pixels);
    return ok;
}
