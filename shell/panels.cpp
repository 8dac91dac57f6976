// The panel framework: registration, creation and placement of the docked panels, their
// refresh on request, and the painting pieces every panel shares.
#include "shell/panels.h"

#include <commctrl.h>

#include <initializer_list>

#include "engine/document.h"
#include "shell/app.h"
#include "shell/colorpanel.h"
#include "shell/history_panel.h"
#include "shell/icons.h"
#include "shell/layers_panel.h"
#include "shell/mainwnd.h"
#include "shell/options_bar.h"
#include "shell/paint_buffer.h"
#include "shell/peers.h"
#include "shell/statusbar.h"
#include "shell/tabstrip.h"
#include "shell/theme.h"
#include "shell/toolbar.h"
#include "shell/toolbox.h"

// The toolbar is the one panel whose handle is not kept in gApp.
static HWND gToolbarWnd;

i32 PanelScale(i32 value, u32 dpi) { return MulDiv(value, (int)dpi, 96); }
i32 PanelScale(i32 value) { return MulDiv(value, (int)gApp.dpi, 96); }

HWND PanelToolbarWindow() { return gToolbarWnd; }
void PanelSetToolbarWindow(HWND hwnd) { gToolbarWnd = hwnd; }

RECT PanelRectToRECT(Rect r) { return RECT{r.x0, r.y0, r.x1, r.y1}; }

bool PanelRectHas(Rect r, i32 x, i32 y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }

u32 PanelMix(u32 bg, u32 c, u32 alpha) {
    u32 out = 0xFF000000;
    for (i32 shift = 0; shift < 24; shift += 8) {
        u32 b = (bg >> shift) & 0xFF, f = (c >> shift) & 0xFF;
        out |= Div255(f * alpha + b * (255 - alpha)) << shift;
    }
    return out;
}

// The History panel's height for the height left under the colour panel: a third of it,
// between 110 and 260, never leaving the Layers panel less than 150; 0 (hidden) when that
// comes out under 60. All four limits are 96-DPI sizes.
i32 PanelHistoryHeight(i32 rest, bool historyOn, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    i32 h = 0;
    if (historyOn) h = s(110) > rest / 3 ? s(110) : MinI(rest / 3, s(260));
    if (rest - s(150) < h) h = rest - s(150);
    return h >= s(60) ? h : 0;
}

// The status bar keeps the bottom of the client area; every other panel lies above its top and
// takes its height from what the panels placed before it left. A client area too small for all
// of them therefore shrinks them in turn: the History panel hides; the Layers panel loses height
// down to one row of layers, then the colour panel squeezes its field down to its least height;
// then the Layers panel and the colour panel lose the rest, then the bars at the top; no size
// goes below 0. The toolbox widens instead when it is too short for its buttons in two columns.
PanelPlacement PanelLayoutFor(i32 width, i32 height, u32 dpi, bool documentActive, bool historyOn) {
    PanelPlacement p = {};
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    width = MaxI(width, 0);
    height = MaxI(height, 0);
    const i32 bottom = MaxI(height - s(PanelStatusBarHeight), 0);
    p.status = Rect{0, bottom, width, height};
    i32 y = 0;
    auto band = [&](i32 h) {
        Rect r = {0, y, width, MinI(y + h, bottom)};
        y = r.y1;
        return r;
    };
    p.toolbar = band(s(PanelToolbarHeight));
    p.tabs = band(s(PanelTabStripHeight));
    if (!documentActive) {
        p.content = Rect{0, y, width, bottom};
        return p;
    }
    p.documentShown = 1;
    p.options = band(s(PanelOptionsBarHeight));
    const i32 avail = bottom - y;
    const i32 toolboxW = MinI(ToolboxWidthFor(avail, dpi), width);
    const i32 columnW = MinI(s(PanelRightColumnWidth), width - toolboxW);
    const i32 x = width - columnW;
    p.toolbox = Rect{0, y, toolboxW, bottom};
    // The Layers panel keeps room for one row of layers: the colour panel squeezes its field for
    // it, down to the least height that shows the whole colour panel.
    i32 colorH = MinI(s(PanelColorPanelHeight), avail);
    if (avail - colorH < LayersPanelMinHeight(dpi))
        colorH = MaxI(avail - LayersPanelMinHeight(dpi), MinI(ColorPanelMinHeight(dpi), avail));
    p.color = Rect{x, y, width, y + colorH};
    i32 rest = avail - colorH;
    const i32 h = PanelHistoryHeight(rest, historyOn, dpi);
    if (h > 0) {
        rest -= h;
        p.history = Rect{x, y + colorH, width, y + colorH + h};
        p.historyShown = 1;
    }
    p.layers = Rect{x, y + colorH + h, width, y + colorH + h + rest};
    p.content = Rect{toolboxW, y, x, bottom};
    return p;
}

// A panel draws everything from its size: one whose size changes is repainted whole, not just
// where the system uncovers it (the rest would keep rows and buttons at their old places).
static void Place(HWND hwnd, Rect r, bool show) {
    if (!hwnd) return;
    RECT before;
    GetClientRect(hwnd, &before);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    SetWindowPos(hwnd, nullptr, r.x0, r.y0, MaxI(r.x1 - r.x0, 0), MaxI(r.y1 - r.y0, 0), flags);
    RECT after;
    GetClientRect(hwnd, &after);
    if (after.right != before.right || after.bottom != before.bottom) PanelInvalidate(hwnd);
}

void PanelLayout(Rect client, Rect *content) {
    i32 w = client.x1 - client.x0, h = client.y1 - client.y0;
    bool active = gApp.activeTab >= 0;
    PanelPlacement p = PanelLayoutFor(w, h, gApp.dpi, active, HistoryPanelIsShown());
    Place(gToolbarWnd, p.toolbar, true);
    Place(gApp.tabsWnd, p.tabs, true);
    Place(gApp.statusWnd, p.status, true);
    if (!active) {
        for (HWND hwnd : {gApp.optsWnd, gApp.toolsWnd, gApp.colorWnd, gApp.layersWnd, HistoryPanelGetWindow()})
            if (hwnd) ShowWindow(hwnd, SW_HIDE);
    } else {
        Place(gApp.optsWnd, p.options, true);
        Place(gApp.toolsWnd, p.toolbox, true);
        Place(gApp.colorWnd, p.color, true);
        Place(HistoryPanelGetWindow(), p.history, p.historyShown);
        Place(gApp.layersWnd, p.layers, true);
    }
    *content = p.content;
    ToolbarUpdateTooltips();
}

void PanelInvalidate(HWND hwnd) {
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void PanelRefresh(u32 bits) {
    if ((bits & RefreshLayers) && gApp.layersWnd) {
        if (Document *doc = MainActiveDocument())
            for (i32 i = 0; i < doc->layerCount; i++) doc->layers[i]->thumbnailStale = 1;
        PanelInvalidate(gApp.layersWnd);
    }
    if (bits & RefreshButtons) {
        PanelInvalidate(gToolbarWnd);
        PanelInvalidate(gApp.layersWnd);
    }
    if (bits & RefreshStatusView)
        PanelInvalidate(gApp.statusWnd);
    else if (bits & RefreshStatusPointer)
        StatusBarInvalidateReadOuts();
    if (bits & RefreshTabs) PanelInvalidate(gApp.tabsWnd);
}

// The panels' boxes sit in wells the panels paint around them, so their text starts at the
// box's edge. Margins taken from the font would depend on the box's size when the font came
// (none while it is being created, four pixels a side later) and clip "255" in the narrow R, G
// and B boxes: they are kept at zero whenever a font is handed over.
static void SetEditFont(HWND edit, bool redraw) {
    SendMessageW(edit, WM_SETFONT, (WPARAM)gApp.fontUi, redraw);
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
}

void PanelFontsChanged() {
    HWND edits[5] = {};
    if (gApp.colorWnd)
        for (i32 k = 0; k < 4; k++) edits[k] = GetDlgItem(gApp.colorWnd, ColorPanelHexId + k);
    if (gApp.layersWnd) edits[4] = GetDlgItem(gApp.layersWnd, LayersPanelOpacityId);
    for (HWND e : edits)
        if (e) SetEditFont(e, true);
    ToolbarUpdateTooltips();
    ToolboxUpdateTooltips();
    LayersPanelResetScroll();
    // Thumbnails sit on the field colour of the theme: after a theme switch they are made again.
    PanelRefresh(RefreshLayers);
}

// ---- Creation -------------------------------------------------------------------------------

bool PanelRegisterClass(const wchar_t *name, WNDPROC proc, UINT style) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = gApp.instance;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}

void PanelRegisterClasses() {
    PanelRegisterClass(L"VLToolbar", ToolbarWndProc, 0);
    PanelRegisterClass(L"VLTabs", TabStripWndProc, CS_DBLCLKS);
    PanelRegisterClass(L"VLOpts", OptionsBarWndProc, CS_DBLCLKS);
    PanelRegisterClass(L"VLTools", ToolboxWndProc, 0);
    PanelRegisterClass(L"VLColor", ColorPanelWndProc, 0);
    PanelRegisterClass(L"VLLayers", LayersPanelWndProc, CS_DBLCLKS);
    PanelRegisterClass(L"VLStatus", StatusBarWndProc, 0);
}

static HWND CreatePanel(HWND parent, const wchar_t *cls, DWORD extraStyle) {
    return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | extraStyle, 0, 0, 10, 10, parent,
                           nullptr, gApp.instance, nullptr);
}

HWND PanelCreateEdit(HWND parent, i32 id, i32 limit) {
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                parent, (HMENU)(INT_PTR)id, gApp.instance, nullptr);
    if (!edit) return nullptr;
    SendMessageW(edit, EM_LIMITTEXT, (WPARAM)limit, 0);
    SetEditFont(edit, false);
    return edit;
}

void PanelCreateTooltip(PanelTooltip *slot, HWND owner) {
    slot->count = 0;
    slot->wnd = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                                0, 0, 0, owner, nullptr, gApp.instance, nullptr);
    if (!slot->wnd) return;
    SendMessageW(slot->wnd, TTM_SETMAXTIPWIDTH, 0, 400);
    SendMessageW(slot->wnd, TTM_SETDELAYTIME, TTDT_INITIAL, 450);
}

void PanelTooltipClear(PanelTooltip *slot, HWND owner) {
    if (!slot->wnd) return;
    for (i32 id = 1; id <= slot->count; id++) {
        TTTOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.hwnd = owner;
        ti.uId = (UINT_PTR)id;
        SendMessageW(slot->wnd, TTM_DELTOOLW, 0, (LPARAM)&ti);
    }
    slot->count = 0;
}

void PanelTooltipAdd(PanelTooltip *slot, HWND owner, Rect r, const wchar_t *text) {
    if (!slot->wnd) return;
    TTTOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = owner;
    ti.uId = (UINT_PTR)++slot->count;
    ti.rect = PanelRectToRECT(r);
    ti.lpszText = (wchar_t *)text;
    SendMessageW(slot->wnd, TTM_ADDTOOLW, 0, (LPARAM)&ti);
}

void PanelCreateAll(HWND mainWnd) {
    gApp.optsWnd = CreatePanel(mainWnd, L"VLOpts", 0);
    gToolbarWnd = CreatePanel(mainWnd, L"VLToolbar", 0);
    gApp.tabsWnd = CreatePanel(mainWnd, L"VLTabs", 0);
    gApp.toolsWnd = CreatePanel(mainWnd, L"VLTools", 0);
    gApp.colorWnd = CreatePanel(mainWnd, L"VLColor", WS_CLIPCHILDREN);
    // The opacity box may paint itself in the middle of the panel's paint (a themed edit box
    // redraws at once when it is disabled), before the panel's buffer is copied to the screen:
    // the panel leaves the box's area to the box.
    gApp.layersWnd = CreatePanel(mainWnd, L"VLLayers", WS_CLIPCHILDREN);
    gApp.statusWnd = CreatePanel(mainWnd, L"VLStatus", 0);

    if (gApp.colorWnd) PanelCreateEdit(gApp.colorWnd, ColorPanelHexId, 6);
    if (gApp.layersWnd) {
        HWND opacity = PanelCreateEdit(gApp.layersWnd, LayersPanelOpacityId, 3);
        if (opacity) {
            SetWindowTextW(opacity, L"100");
            LayersPanelSubclassEdit(opacity);
        }
    }
    if (gApp.colorWnd)
        for (i32 k = 1; k <= 3; k++) PanelCreateEdit(gApp.colorWnd, ColorPanelHexId + k, 3);
    ColorPanelSubclassEdits(gApp.colorWnd);

    ToolbarCreateTooltip(gToolbarWnd);
    ToolboxCreateTooltip(gApp.toolsWnd);
    LayersPanelCreateTooltip(gApp.layersWnd);
    TabStripCreateTooltip(gApp.tabsWnd);

    ColorPanelSyncHsv();
    ColorPanelUpdateEdits();
    ToolbarUpdateTooltips();
    ToolboxUpdateTooltips();
    OptionsBarRebuild();
}

// ---- Shared painting ------------------------------------------------------------------------

// A panel keeps its paint buffer as a property and as the reference data of a subclass, which
// lets the bitmap go when the size changes and everything go when the window is destroyed.
static const UINT_PTR kPaintBufferSubclass = 0x564C5042;  // "VLPB"
static const wchar_t kPaintBufferProp[] = L"VLPaintBuffer";

static LRESULT CALLBACK PaintBufferProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
    PaintBuffer *b = (PaintBuffer *)ref;
    if (msg == WM_SIZE && (LOWORD(lp) != b->width || HIWORD(lp) != b->height)) {
        PaintBufferDropBitmap(b);
    } else if (msg == WM_NCDESTROY) {
        PaintBufferFree(b);
        XFree(b);
        RemovePropW(hwnd, kPaintBufferProp);
        RemoveWindowSubclass(hwnd, PaintBufferProc, id);
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// The window's buffer record, made on first use; null when the window cannot hold it.
static PaintBuffer *PanelBufferOf(HWND hwnd) {
    PaintBuffer *b = (PaintBuffer *)GetPropW(hwnd, kPaintBufferProp);
    if (b) return b;
    b = (PaintBuffer *)XCalloc(1, sizeof *b);
    if (!SetPropW(hwnd, kPaintBufferProp, b) ||
        !SetWindowSubclass(hwnd, PaintBufferProc, kPaintBufferSubclass, (DWORD_PTR)b)) {
        RemovePropW(hwnd, kPaintBufferProp);
        XFree(b);
        return nullptr;
    }
    return b;
}

// The paint function draws the whole client into the kept buffer, clipped to the area being
// repainted (the rest of the buffer is not copied out); the state it leaves in the buffer's
// device context is undone before the next paint.
LRESULT PanelPaintBuffered(HWND hwnd, PanelPaintFn paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    RECT area;
    if (rc.right >= 1 && rc.bottom >= 1 && IntersectRect(&area, &ps.rcPaint, &rc)) {
        PaintBuffer *b = PanelBufferOf(hwnd);
        if (HDC mem = b ? PaintBufferBegin(b, dc, rc.right, rc.bottom, area) : nullptr) {
            paint(hwnd, mem, Rect{0, 0, rc.right, rc.bottom});
            PaintBufferEnd(b, dc, area);
        }
    }
    EndPaint(hwnd, &ps);
    return 0;
}

void PanelDrawIconButton(HDC dc, Rect r, i32 icon, i32 state, bool enabled, i32 iconSize) {
    i32 radius = PanelScale(5), w = r.x1 - r.x0, h = r.y1 - r.y0;
    u32 dimmed = PanelWithAlpha(gApp.clrTextDim, 0x78);
    u32 main = gApp.clrText, accent = gApp.clrAccent;
    if (state == PanelButtonSelected) {
        UiFillRoundRect(dc, r.x0, r.y0, w, h, radius, gApp.clrAccent);
        main = gApp.clrOnAccent;
        accent = enabled ? 0xBEFFFFFF : dimmed;
    } else if (!enabled) {
        main = accent = dimmed;
    } else if (state == PanelButtonHover) {
        UiFillRoundRect(dc, r.x0, r.y0, w, h, radius, gApp.clrHover);
    } else if (state == PanelButtonPressed) {
        UiFillRoundRect(dc, r.x0, r.y0, w, h, radius, gApp.clrPressed);
    }
    DrawIcon(dc, icon, r.x0 + (w - iconSize) / 2, r.y0 + (h - iconSize) / 2, iconSize, main, accent);
}

// A disabled drop-down shows its text dimmed and its arrow faint.
void PanelDrawDropDown(HDC dc, Rect r, const wchar_t *text, bool hot, bool withArrow, bool enabled) {
    i32 radius = PanelScale(5), w = r.x1 - r.x0, h = r.y1 - r.y0;
    UiFillRoundRect(dc, r.x0, r.y0, w, h, radius, hot && enabled ? gApp.clrHover : gApp.clrEdit);
    UiStrokeRoundRect(dc, r.x0, r.y0, w, h, radius, 1, gApp.clrBorder);
    RECT tr = {r.x0 + PanelScale(9), r.y0, r.x1 - PanelScale(withArrow ? 24 : 8), r.y1};
    UiDrawText(dc, text, &tr, enabled ? gApp.clrText : gApp.clrTextDim, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
               gApp.fontUi);
    if (withArrow) {
        i32 size = PanelScale(18);
        const u32 arrow = enabled ? gApp.clrTextDim : PanelMix(gApp.clrEdit, gApp.clrTextDim, 0x80);
        DrawIcon(dc, ICON_CHEVRON_DOWN, r.x1 - PanelScale(22), r.y0 + (h - size) / 2, size, arrow, gApp.clrAccent);
    }
}

void PanelDrawOutline(HDC dc, Rect r, u32 color) {
    RECT strips[4] = {{r.x0, r.y0, r.x1, r.y0 + 1},
                      {r.x0, r.y1 - 1, r.x1, r.y1},
                      {r.x0, r.y0, r.x0 + 1, r.y1},
                      {r.x1 - 1, r.y0, r.x1, r.y1}};
    for (const RECT &s : strips) UiFillRect(dc, &s, color);
}

void PanelTrackLeave(HWND hwnd) {
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = hwnd;
    TrackMouseEvent(&tme);
}

void PanelFocusCanvas() {
    if (gApp.canvasWnd) SetFocus(gApp.canvasWnd);
}
