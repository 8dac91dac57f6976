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

Rect ToolboxButtonRect(i32 index, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    i32 column = index % 2, row = index / 2;
    i32 x = s(5 + column * 37), y = s(8 + row * 37);
    return Rect{x, y, x + s(34), y + s(34)};
}

i32 ToolboxHitTest(i32 x, i32 y) {
    for (i32 i = 0; i < ToolIdCount; i++)
        if (PanelRectHas(ToolboxButtonRect(i, gApp.dpi), x, y)) return i;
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
    for (i32 i = 0; i < ToolIdCount; i++)
        PanelTooltipAdd(&gBox.tooltip, gApp.toolsWnd, ToolboxButtonRect(i, gApp.dpi), ToolboxTable[i].tooltip);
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
        PanelDrawIconButton(dc, ToolboxButtonRect(i, gApp.dpi), ToolboxTable[i].icon, state, true, PanelScale(22));
    }
}

LRESULT CALLBACK ToolboxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, ToolboxPaint);
    case WM_ERASEBKGND: return 1;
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
