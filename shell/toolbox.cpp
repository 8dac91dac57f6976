// The toolbox: makes a tool current.
#include "shell/toolbox.h"

#include "canvas/tools.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/theme.h"

struct ToolboxState {
    i32 hovered;
    PanelTooltip tooltip;
};
static ToolboxState gBox = {-1, {}};

// The buttons stand two to a row (a row holds a pair of related tools), 34 pixels square at a
// pitch of 37 (96-DPI values). A toolbox too short for every row puts the rows in blocks side by
// side, each block two columns wide, as many blocks as it takes and the rows shared out evenly
// among them, so that every tool stays in view at the same size however short the main window.
static const i32 kPairRows = (ToolIdCount + 1) / 2;

static i32 BlockCount(i32 height, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    i32 fit = 1;  // the first row always counts as fitting
    while (fit < kPairRows && s(8 + fit * 37) + s(34) <= height) fit++;
    return (kPairRows + fit - 1) / fit;
}

i32 ToolboxWidthFor(i32 height, u32 dpi) {
    return PanelScale(PanelToolboxWidth + (BlockCount(height, dpi) - 1) * 2 * 37, dpi);
}

Rect ToolboxButtonRect(i32 index, i32 height, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    i32 blocks = BlockCount(height, dpi), rows = (kPairRows + blocks - 1) / blocks;
    i32 pair = index / 2, block = pair / rows, row = pair % rows;
    i32 x = s(5 + (2 * block + index % 2) * 37), y = s(8 + row * 37);
    return Rect{x, y, x + s(34), y + s(34)};
}

static i32 ClientHeight() {
    RECT rc = {};
    if (gApp.toolsWnd) GetClientRect(gApp.toolsWnd, &rc);
    return rc.bottom;
}

i32 ToolboxHitTest(i32 x, i32 y) {
    i32 height = ClientHeight();
    for (i32 i = 0; i < ToolIdCount; i++)
        if (PanelRectHas(ToolboxButtonRect(i, height, gApp.dpi), x, y)) return i;
    return -1;
}

void ToolboxSelectTool(i32 tool) {
    if (tool < 0 || tool >= ToolIdCount || XformIsActive()) return;
    Document *doc = MainActiveDocument();
    if (tool == ToolIdLayerRotate || tool == ToolIdLayerResize) {
        if (!doc || !XformBegin(doc, tool == ToolIdLayerRotate ? 1 : 2, gTool.tool)) return;
    }
    if (tool != gTool.tool) {
        if (doc && ToolIsDragging()) ToolCancel(doc);
        if (gTool.tool == ToolIdCrop && doc) ToolCropCancel(doc);
    }
    ToolSwitchSettings(gTool.tool, tool);
    gTool.tool = tool;
    PanelInvalidate(gApp.toolsWnd);
    OptionsBarRebuild();
    CanvasRepaint();
}

void ToolboxCreateTooltip(HWND toolbox) {
    gBox.tooltip = PanelTooltip{};
    if (toolbox) PanelCreateTooltip(&gBox.tooltip, toolbox);
}

void ToolboxUpdateTooltips() {
    if (!gApp.toolsWnd) return;
    PanelTooltipClear(&gBox.tooltip, gApp.toolsWnd);
    i32 height = ClientHeight();
    for (i32 i = 0; i < ToolIdCount; i++)
        PanelTooltipAdd(&gBox.tooltip, gApp.toolsWnd, ToolboxButtonRect(i, height, gApp.dpi), ToolboxTable[i].tooltip);
}

void ToolboxPaint(HWND, HDC dc, Rect client) {
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrPanel);
    RECT edge = {client.x1 - 1, 0, client.x1, client.y1};
    UiFillRect(dc, &edge, gApp.clrBorder);
    for (i32 i = 0; i < ToolIdCount; i++) {
        i32 state = ToolboxTable[i].tool == gTool.tool ? PanelButtonSelected
                    : i == gBox.hovered                ? PanelButtonHover
                                                       : PanelButtonNormal;
        PanelDrawIconButton(dc, ToolboxButtonRect(i, client.y1, gApp.dpi), ToolboxTable[i].icon, state, true,
                            PanelScale(22));
    }
}

LRESULT CALLBACK ToolboxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, ToolboxPaint);
    case WM_ERASEBKGND: return 1;
    // The buttons' places follow the height: their tooltips go with them.
    case WM_SIZE: ToolboxUpdateTooltips(); return 0;
    case WM_MOUSEMOVE: {
        i32 hit = ToolboxHitTest(x, y);
        if (hit != gBox.hovered) {
            gBox.hovered = hit;
            PanelInvalidate(hwnd);
            PanelTrackLeave(hwnd);
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        i32 hit = ToolboxHitTest(x, y);
        if (hit >= 0) {
            ToolboxSelectTool(ToolboxTable[hit].tool);
            PanelFocusCanvas();
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        gBox.hovered = -1;
        PanelInvalidate(hwnd);
        return 0;
    case WM_DESTROY:
        gBox.hovered = -1;
        gBox.tooltip = PanelTooltip{};
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
