// The toolbar: a row of command buttons along the top of the main window.
#include "shell/toolbar.h"

#include "shell/app.h"
#include "shell/commands.h"
#include "shell/icons.h"
#include "shell/panels.h"
#include "shell/theme.h"

// Slots run left to right in this order. A row with command 0 is a separator with no icon or
// tooltip; every other command number is what IsCommandEnabled greys and RunCommand runs.
const ToolbarSlot ToolbarSlots[ToolbarSlotCount] = {
    {1000, ICON_NEW, L"New image (Ctrl+N)"},
    {1001, ICON_OPEN, L"Open image (Ctrl+O)"},
    {1002, ICON_BROWSE, L"Browse folders (Ctrl+B)"},
    {1003, ICON_SAVE, L"Save (Ctrl+S)"},
    {1006, ICON_PRINT, L"Print (Ctrl+P)"},
    {0, 0, nullptr},
    {1008, ICON_CAPTURE_SCREEN, L"Capture full screen (Ctrl+Shift+F)"},
    {1011, ICON_CAPTURE_DELAY, L"Capture with delay"},
    {1009, ICON_CAPTURE_REGION, L"Capture a region of the screen (Ctrl+Shift+R)"},
    {0, 0, nullptr},
    {1100, ICON_UNDO, L"Undo (Ctrl+Z)"},
    {1101, ICON_REDO, L"Redo (Ctrl+Y)"},
    {0, 0, nullptr},
    {1102, ICON_CUT, L"Cut (Ctrl+X)"},
    {1103, ICON_COPY, L"Copy (Ctrl+C)"},
    {1104, ICON_PASTE, L"Paste as new layer (Ctrl+V)"},
    {0, 0, nullptr},
    {1211, ICON_FULL_SCREEN, L"Full screen view (F11)"},
    {1212, ICON_SLIDESHOW, L"Slideshow"},
    {0, 0, nullptr},
    {1200, ICON_ZOOM_IN, L"Zoom in (+)"},
    {1201, ICON_ZOOM_OUT, L"Zoom out (-)"},
    {1202, ICON_FIT, L"Fit to window (Ctrl+0)"},
    {1203, ICON_ZOOM_SCALED, L"100% scaled (Ctrl+1)"},
    {1204, ICON_ACTUAL_PIXELS, L"Actual pixels, 1:1 (Ctrl+2)"},
};

// Shared by the mouse handlers, which set hovered and pressed, and ToolbarPaint, which draws from
// them and from slots.
struct ToolbarState {
    Rect slots[ToolbarSlotCount];  // at gApp.dpi, rebuilt by ToolbarUpdateTooltips
    i32 hovered, pressed;          // slot indices, -1 for none
    PanelTooltip tooltip;
    u32 tooltipDpi;                // the DPI the tooltip's tools were placed at; 0 before
};
// No slot is hovered or pressed at first, and tooltipDpi 0 makes the first ToolbarUpdateTooltips
// place the tools.
static ToolbarState gBar = {{}, -1, -1, {}, 0};

// Traced with unscaled values (96 DPI): size 32, y 4, x 8, so the five buttons before the first
// separator take 8..40, 42..74, and so on, leaving x at 178. The separator moves x to 188, gets
// the zero-width rect at 183, and the next button starts at 188.
void ToolbarLayoutFor(u32 dpi, Rect out[ToolbarSlotCount]) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    i32 size = s(32), y = s(40 - 32) / 2, x = s(8);
    for (i32 i = 0; i < ToolbarSlotCount; i++) {
        if (ToolbarSlots[i].command == 0) {
            x += s(10);
            out[i] = Rect{x - s(5), y, x - s(5), y + size};
        } else {
            out[i] = Rect{x, y, x + size, y + size};
            x += size + s(2);
        }
    }
}

// Reads gBar.slots as ToolbarUpdateTooltips last laid them out. Separators are skipped, so their
// zero-width rects never match. The result is a slot index into ToolbarSlots, not a command.
i32 ToolbarHitTest(i32 x, i32 y) {
    for (i32 i = 0; i < ToolbarSlotCount; i++)
        if (ToolbarSlots[i].command && PanelRectHas(gBar.slots[i], x, y)) return i;
    return -1;
}

void ToolbarCreateTooltip(HWND toolbar) {
    // Starts from an empty PanelTooltip; with a null window no tooltip is created.
    gBar.tooltip = PanelTooltip{};
    if (toolbar) PanelCreateTooltip(&gBar.tooltip, toolbar);
}

// Every layout of the main window comes here (each tab opened or shown). The buttons move only
// with the DPI, and placing the tools again costs milliseconds: they stay while it is the same.
void ToolbarUpdateTooltips() {
    // The rects are rebuilt even when the toolbar window is gone, so hit tests and paint always
    // follow the current DPI.
    ToolbarLayoutFor(gApp.dpi, gBar.slots);
    HWND toolbar = PanelToolbarWindow();
    if (!toolbar) return;
    // After ToolbarCreateTooltip or WM_DESTROY the count is 0, so the tools are placed again even
    // at an unchanged DPI.
    if (gBar.tooltip.count && gBar.tooltipDpi == gApp.dpi) return;
    PanelTooltipClear(&gBar.tooltip, toolbar);
    for (i32 i = 0; i < ToolbarSlotCount; i++)
        if (ToolbarSlots[i].command) PanelTooltipAdd(&gBar.tooltip, toolbar, gBar.slots[i], ToolbarSlots[i].tooltip);
    // Recorded only after every button's tool has been added.
    gBar.tooltipDpi = gApp.dpi;
}

void ToolbarPaint(HWND, HDC dc, Rect client) {
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrPanel);
    // A one-pixel border line along the bottom edge of the client area.
    RECT bottom = {client.x0, client.y1 - 1, client.x1, client.y1};
    UiFillRect(dc, &bottom, gApp.clrBorder);
    for (i32 i = 0; i < ToolbarSlotCount; i++) {
        const Rect &r = gBar.slots[i];
        if (ToolbarSlots[i].command == 0) {
            // A separator is drawn as a one-pixel vertical line at its zero-width rect, inset 6
            // scaled pixels at the top and bottom.
            RECT line = {r.x0, r.y0 + PanelScale(6), r.x0 + 1, r.y1 - PanelScale(6)};
            UiFillRect(dc, &line, gApp.clrBorder);
            continue;
        }
        // Pressed wins over hover. pressed stays set until button up, so a button stays drawn
        // pressed while the captured pointer is dragged off it.
        i32 state = i == gBar.pressed ? PanelButtonPressed : i == gBar.hovered ? PanelButtonHover : PanelButtonNormal;
        PanelDrawIconButton(dc, r, ToolbarSlots[i].icon, state, IsCommandEnabled(ToolbarSlots[i].command),
                            PanelScale(20));
    }
}

// Repaints only when the slot under the pointer changes, including changes to and from -1.
static void OnMouseMove(HWND hwnd, i32 x, i32 y) {
    i32 hit = ToolbarHitTest(x, y);
    if (hit == gBar.hovered) return;
    gBar.hovered = hit;
    PanelInvalidate(hwnd);
    PanelTrackLeave(hwnd);
}

static void OnButtonDown(HWND hwnd, i32 x, i32 y) {
    // A press on a separator or an empty spot records -1 but still takes the capture, so the
    // matching button up is still seen here.
    gBar.pressed = ToolbarHitTest(x, y);
    SetCapture(hwnd);
    PanelInvalidate(hwnd);
}

static void OnButtonUp(HWND hwnd, i32 x, i32 y) {
    i32 pressed = gBar.pressed;
    gBar.pressed = -1;
    if (GetCapture() == hwnd) ReleaseCapture();
    PanelInvalidate(hwnd);
    // The command runs only if the release is over the very slot that was pressed; dragging off
    // before releasing cancels it.
    if (pressed < 0 || ToolbarHitTest(x, y) != pressed) return;
    u32 command = ToolbarSlots[pressed].command;
    // Enabled state is checked again at release, not taken from when the button was drawn.
    if (!IsCommandEnabled(command)) return;
    PanelFocusCanvas();
    RunCommand(command);
}

LRESULT CALLBACK ToolbarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The short casts keep coordinates signed, so a captured pointer left of or above the window
    // gives negative values, not large ones.
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, ToolbarPaint);
    // Returning 1 skips erasing; the buffered paint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: OnMouseMove(hwnd, x, y); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, x, y); return 0;
    case WM_LBUTTONUP: OnButtonUp(hwnd, x, y); return 0;
    case WM_MOUSELEAVE:
        gBar.hovered = -1;
        PanelInvalidate(hwnd);
        return 0;
    case WM_DESTROY:
        // Clearing the tooltip state sets its count to 0, and unregistering the window makes
        // ToolbarUpdateTooltips stop after the layout until a new toolbar is set.
        gBar.hovered = gBar.pressed = -1;
        gBar.tooltip = PanelTooltip{};
        PanelSetToolbarWindow(nullptr);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
