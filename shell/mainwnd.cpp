// The main window: window procedure, layout of the children, title, change notification with
// its deferred refresh, and the small layer and selection operations of the command table.
#include "shell/mainwnd.h"

#include <shellapi.h>

#include <cstdio>

#include "engine/effects.h"
#include "engine/selection.h"
#include "engine/settings.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/nested_loop.h"
#include "shell/open_queue.h"
#include "shell/peers.h"
#include "shell/posted_block.h"
#include "shell/posted_filter.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "shell/theme.h"

u32 gPendingRefresh;

static const UINT_PTR kRefreshTimer = 1;
static const UINT kRefreshDelayMs = 40;

// Undocumented messages with which the system asks a window to draw its menu bar.
enum : UINT { MsgDrawMenuBar = 0x0091, MsgDrawMenuBarItem = 0x0092 };

// Our own reading of what those messages carry: the menu and the DC, and for an item the
// draw record and its position. Only these fields are used.
struct MenuBarDraw {
    HMENU menu;
    HDC dc;
    DWORD flags;
};
struct MenuBarItemDraw {
    DRAWITEMSTRUCT item;
    MenuBarDraw bar;
    int position;
};

Document *MainActiveDocument() {
    if (gApp.activeTab >= 0 && gApp.activeTab < gApp.docCount) return gApp.docs[gApp.activeTab];
    return nullptr;
}

void MainUpdateTitle() {
    if (!gApp.mainWnd) return;
    wchar_t title[256];
    Document *doc = MainActiveDocument();
    if (gApp.activeTab < 0)
        swprintf(title, 256, gApp.browseOpen ? L"Browse \u2014 %ls" : L"%ls", L"Velmora");
    else if (doc)
        swprintf(title, 256, L"%ls%ls \u2014 %ls%ls", doc->title, doc->modified ? L" *" : L"", L"Velmora",
                 ExtIsUpscaylRunning() ? L" \u2014 Upscayl is working\u2026" : L"");
    else
        swprintf(title, 256, L"%ls", L"Velmora");
    SetWindowTextW(gApp.mainWnd, title);
}

// Re-applies the active document's fit mode after its canvas or the canvas window changed.
static void RefitActive(Document *doc) {
    if (doc->fitMode == 1)
        ViewFit(doc, 1);
    else if (doc->fitMode == 2)
        ViewFit(doc, 0);
    else
        CanvasSyncScrollBars();
}

void MainNotifyChange(Document *doc, u32 flags, Rect r) {
    if (flags & ChangeHistory) {
        MainUpdateTitle();
        PanelRefresh(RefreshTabs);
    }
    Document *active = MainActiveDocument();
    if (!doc || doc != active) {
        PanelRefresh(RefreshTabs);
        return;
    }
    if (flags & ChangeCanvasSize) {
        ToolCropFitCanvas(doc);
        CanvasInvalidateAll();
        RefitActive(doc);
        CanvasRefit();
        gPendingRefresh |= RefreshLayers | RefreshButtons | RefreshStatusView | RefreshTabs;
    } else if (flags & ChangePixels) {
        CanvasInvalidateImageRect(doc, r);
        gPendingRefresh |= RefreshLayers | RefreshTabs;
    }
    if (flags & ChangeSelection) {
        CanvasRefit();
        gPendingRefresh |= RefreshButtons | RefreshStatusPointer;
    } else if (flags & ChangeSelectionOutline) {
        CanvasRepaint();
        gPendingRefresh |= RefreshButtons | RefreshStatusPointer;
    }
    if (flags & ChangeLayers) gPendingRefresh |= RefreshLayers | RefreshButtons;
    if (gApp.mainWnd && gPendingRefresh) SetTimer(gApp.mainWnd, kRefreshTimer, kRefreshDelayMs, nullptr);
}

// Depth of the commands running (RunCommand): a tab or theme switch inside one leaves its
// paints to the command's end, which repaints panels of its own.
static i32 gPaintsHeld;

void MainHoldPaints(bool hold) { gPaintsHeld += hold ? 1 : -1; }

// A command, a tab switch or a theme switch ends with every part of the window that waits for
// a paint painted at once, the canvas first: its paint renders the composite with the layers'
// effects (which a whole-image command or a tab switch makes stale) and can take longer than
// all the panels together, so it is done before the panels show the new state, and the new
// state reaches the screen as one. Left to the message loop, these paints would come after
// every posted message and timer (the Browse tab's thumbnails among them), and the canvas's last.
void MainPaintNow() {
    if (!gApp.mainWnd || gPaintsHeld > 0) return;
    if (gApp.canvasWnd && IsWindowVisible(gApp.canvasWnd)) UpdateWindow(gApp.canvasWnd);
    RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

static void OnRefreshTimer(HWND hwnd) {
    KillTimer(hwnd, kRefreshTimer);
    u32 bits = gPendingRefresh;
    gPendingRefresh = 0;
    if (bits) PanelRefresh(bits);
    MainRefreshMenus();
}

void MainLayout() {
    if (!gApp.mainWnd || !gApp.canvasWnd) return;
    RECT rc;
    GetClientRect(gApp.mainWnd, &rc);
    if (rc.right <= 9 || rc.bottom <= 9) return;
    Rect content;
    PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
    if (gApp.activeTab < 0 && gApp.browseOpen) {
        if (gApp.browseWnd) {
            SetWindowPos(gApp.browseWnd, nullptr, content.x0, content.y0, content.x1 - content.x0,
                         content.y1 - content.y0, SWP_NOZORDER | SWP_SHOWWINDOW);
        }
        CanvasHide();
        BrowseLayout();
        return;
    }
    if (gApp.browseWnd) ShowWindow(gApp.browseWnd, SW_HIDE);
    CanvasLayout(content);
    if (Document *doc = MainActiveDocument()) RefitActive(doc);
    CanvasRefit();
}

void MainMoveLayer(Document *doc, i32 direction) {
    i32 target = doc->activeLayer + direction;
    if (target < 0 || target >= doc->layerCount) return;
    UndoPushDocument(doc, direction > 0 ? L"Move Layer Up" : L"Move Layer Down");
    Layer *t = doc->layers[target];
    doc->layers[target] = doc->layers[doc->activeLayer];
    doc->layers[doc->activeLayer] = t;
    doc->activeLayer = target;
    doc->modified = 1;
    DocInvalidateAll(doc);
    MainNotifyChange(doc, ChangePixels | ChangeLayers, Rect{0, 0, doc->width, doc->height});
}

void MainFillSelection(Document *doc, bool clear, u32 color, const wchar_t *label) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    Rect r;
    SelBounds(&r, doc);
    if (r.x0 < 0) r.x0 = 0;
    if (r.y0 < 0) r.y0 = 0;
    if (r.x1 > layer->width) r.x1 = layer->width;
    if (r.y1 > layer->height) r.y1 = layer->height;
    if (RectIsEmpty(r)) return;
    UndoStrokeBegin(doc, doc->activeLayer, label);
    UndoStrokeSaveRect(doc, r);
    u32 clearing = ToolOtherColour();
    const u8 *mask = doc->selMask;
    for (i32 y = r.y0; y < r.y1; y++) {
        u32 *row = layer->pixels + (size_t)y * layer->width;
        const u8 *mrow = mask ? mask + (size_t)y * doc->width : nullptr;
        for (i32 x = r.x0; x < r.x1; x++) {
            u32 m = mrow ? mrow[x] : 255;
            if (m == 0) continue;
            u32 p = row[x];
            if (!clear) {
                row[x] = m == 255 ? color : BlendOver(p, (color & 0xFFFFFF) | (Div255(m * (color >> 24)) << 24));
            } else if (layer->background) {
                row[x] = m == 255 ? clearing : LerpArgb(p, clearing, (i32)m);
            } else {
                row[x] = (p & 0xFFFFFF) | (Div255((p >> 24) * (255 - m)) << 24);
            }
        }
    }
    UndoStrokeCommit(doc);
    LayerInvalidateRect(doc, doc->activeLayer, r);
}

void MainSetMenuItemText(HMENU menu, u32 id, const wchar_t *text, const wchar_t *label, const wchar_t *accel) {
    wchar_t item[160];
    if (label && label[0])
        swprintf(item, 160, L"%ls %ls\t%ls", text, label, accel);
    else
        swprintf(item, 160, L"%ls\t%ls", text, accel);
    ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING, id, item);
}

bool MainCopyDataPath(const void *data, u32 byteCount, wchar_t *out, size_t capacity) {
    out[0] = 0;
    if (!data || capacity == 0) return false;
    // Only whole characters count; an odd last byte is not part of the path.
    const wchar_t *chars = (const wchar_t *)data;
    size_t count = byteCount / sizeof(wchar_t);
    size_t n = 0;
    while (n < count && chars[n]) n++;
    // A path that does not fit is refused rather than cut into a different one.
    if (n == 0 || n >= capacity) return false;
    for (size_t i = 0; i < n; i++) out[i] = chars[i];
    out[n] = 0;
    return true;
}

// Documents whose modified flag closing cleared after the user answered No; put back when
// the close or the end of the session is called off.
static Document **gAnsweredNo;
static i32 gAnsweredNoCount, gAnsweredNoCapacity;

static void ForgetAnsweredNo() {
    XFree(gAnsweredNo);
    gAnsweredNo = nullptr;
    gAnsweredNoCount = gAnsweredNoCapacity = 0;
}

static void RememberAnsweredNo(Document *doc) {
    if (gAnsweredNoCount == gAnsweredNoCapacity) {
        gAnsweredNoCapacity = gAnsweredNoCapacity ? gAnsweredNoCapacity * 2 : 8;
        gAnsweredNo = (Document **)XRealloc(gAnsweredNo, (size_t)gAnsweredNoCapacity * sizeof(Document *));
    }
    gAnsweredNo[gAnsweredNoCount++] = doc;
}

static void RestoreAnsweredNo() {
    for (i32 i = 0; i < gAnsweredNoCount; i++)
        for (i32 k = 0; k < gApp.docCount; k++)
            if (gApp.docs[k] == gAnsweredNo[i]) gApp.docs[k]->modified = 1;
    ForgetAnsweredNo();
    MainUpdateTitle();
    PanelRefresh(RefreshTabs);
}

// The prompts of closing, without restoring on success: the caller forgets or restores.
static bool AskAboutModified() {
    ForgetAnsweredNo();
    // By index: the prompt runs a modal loop in which the documents array may be reallocated.
    for (i32 i = 0; i < gApp.docCount; i++) {
        if (!gApp.docs[i]->modified) continue;
        TabActivate(i);
        if (i >= gApp.docCount) break;
        Document *doc = gApp.docs[i];
        if (!FileConfirmClose(gApp.mainWnd, doc)) return false;
        if (i < gApp.docCount && gApp.docs[i] == doc && doc->modified) {
            doc->modified = 0;
            RememberAnsweredNo(doc);
        }
    }
    return true;
}

bool MainConfirmCloseAll() {
    if (AskAboutModified()) return true;
    RestoreAnsweredNo();
    return false;
}

// Writes the window placement, the tool settings and the last folder, as closing does before
// the window goes: in one write of the settings file.
void MainStoreSessionState(HWND hwnd) {
    IniBatchBegin();
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (GetWindowPlacement(hwnd, &wp)) {
        IniSetInt(L"Window", L"Max", wp.showCmd == SW_SHOWMAXIMIZED ? 1 : 0);
        IniSetInt(L"Window", L"X", wp.rcNormalPosition.left);
        IniSetInt(L"Window", L"Y", wp.rcNormalPosition.top);
        IniSetInt(L"Window", L"W", wp.rcNormalPosition.right - wp.rcNormalPosition.left);
        IniSetInt(L"Window", L"H", wp.rcNormalPosition.bottom - wp.rcNormalPosition.top);
    }
    ToolSaveSettings();
    IniSetString(L"Paths", L"LastDir", gApp.lastDir);
    IniBatchEnd();
}

static void OnClose(HWND hwnd) {
    if (MainActiveDocument() && XformIsActive()) XformCancel();
    if (!MainConfirmCloseAll()) return;
    ForgetAnsweredNo();
    MainStoreSessionState(hwnd);
    DestroyWindow(hwnd);
}

// Windows asks before ending the session: the same prompts as closing. The flags of documents
// answered No come back if the session does not end after all.
static LRESULT OnQueryEndSession() {
    if (MainActiveDocument() && XformIsActive()) XformCancel();
    if (AskAboutModified()) return TRUE;
    RestoreAnsweredNo();
    return FALSE;
}

static void OnEndSession(HWND hwnd, bool ending) {
    if (!ending) {
        RestoreAnsweredNo();
        return;
    }
    ForgetAnsweredNo();
    MainStoreSessionState(hwnd);
    MainWriteSettings();
}

// The dropped paths are one request to the queue of files to open, under the command line's
// rule; it asks first when they are many.
static void OnDropFiles(HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    typedef wchar_t Path[260];
    Path *paths = (Path *)XMalloc((size_t)MaxI((i32)count, 1) * sizeof(Path));
    const wchar_t **list = (const wchar_t **)XMalloc((size_t)MaxI((i32)count, 1) * sizeof(wchar_t *));
    i32 n = 0;
    for (UINT i = 0; i < count; i++) {
        // A name longer than the buffer would come back cut into a different path: skip it.
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0 || length >= 260) continue;
        DragQueryFileW(drop, i, paths[n], 260);
        list[n] = paths[n];
        n++;
    }
    DragFinish(drop);
    OpenQueueAdd(list, n, OpenQueueArguments);
    XFree(list);
    XFree(paths);
}

// The sender waits for the answer: the path is answered at once and posted as MsgOpenPath, its
// data being valid only during the send.
static void OnCopyData(const COPYDATASTRUCT *cds) {
    if (!cds) return;
    wchar_t path[260];
    if (!MainCopyDataPath(cds->lpData, (u32)cds->cbData, path, 260)) return;
    wchar_t *copy = (wchar_t *)XMalloc(sizeof path);
    CopyWide(copy, 260, path);
    if (!PostedBlockPost(gApp.mainWnd, MsgOpenPath, 0, copy)) XFree(copy);
}

// Any program may post this message: only a path this program posted is read.
static void OnOpenPath(HWND hwnd, LPARAM lp) {
    if (!PostedBlockKnown(MsgOpenPath, lp) || NestedLoopDefer(hwnd, MsgOpenPath, 0, lp)) return;
    wchar_t *path = (wchar_t *)PostedBlockTake(MsgOpenPath, lp);
    OpenQueueHandOver(path);
    XFree(path);
}

// The Upscayl worker's result, likewise only when this program posted it.
static void OnUpscaylDone(HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!PostedBlockKnown(MsgUpscaylDone, lp) || NestedLoopDefer(hwnd, MsgUpscaylDone, wp, lp)) return;
    ExtOnUpscaylDone(hwnd, (UpscaylResult *)PostedBlockTake(MsgUpscaylDone, lp));
    MainRefreshMenus();
}

static void OnDpiChanged(HWND hwnd, WPARAM wp, const RECT *suggested) {
    gApp.dpi = HIWORD(wp);
    gApp.scale = gApp.dpi / 96.0;
    ThemeCreateFonts();
    PanelFontsChanged();
    CanvasInvalidateAll();
    SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    MainLayout();
    BrowseRefresh();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// The one-pixel row between the menu bar and the client area, which the system draws light.
static void PaintMenuBarLine(HWND hwnd) {
    if (!GetMenu(hwnd)) return;
    RECT wr, cr;
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    MapWindowPoints(hwnd, nullptr, (POINT *)&cr, 2);
    RECT line = {cr.left - wr.left, cr.top - wr.top - 1, cr.right - wr.left, cr.top - wr.top};
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    UiFillRect(dc, &line, gApp.clrWindow);
    ReleaseDC(hwnd, dc);
}

static LRESULT OnDrawMenuBar(HWND hwnd, const MenuBarDraw *draw) {
    MENUBARINFO mbi = {};
    mbi.cbSize = sizeof mbi;
    if (!GetMenuBarInfo(hwnd, OBJID_MENU, 0, &mbi)) return 1;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    OffsetRect(&mbi.rcBar, -wr.left, -wr.top);
    UiFillRect(draw->dc, &mbi.rcBar, gApp.clrWindow);
    return 1;
}

static LRESULT OnDrawMenuBarItem(const MenuBarItemDraw *draw) {
    wchar_t text[64] = {};
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = text;
    mii.cch = 63;
    GetMenuItemInfoW(draw->bar.menu, draw->position, TRUE, &mii);
    RECT rc = draw->item.rcItem;
    bool hot = draw->item.itemState & (ODS_SELECTED | ODS_HOTLIGHT);
    UiFillRect(draw->item.hDC, &rc, hot ? gApp.clrHover : gApp.clrWindow);
    UINT flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (draw->item.itemState & ODS_NOACCEL) flags |= DT_HIDEPREFIX;
    HGDIOBJ old = SelectObject(draw->item.hDC, gApp.fontUi);
    SetBkMode(draw->item.hDC, TRANSPARENT);
    SetTextColor(draw->item.hDC, ThemeGdiColor(gApp.clrText));
    DrawTextW(draw->item.hDC, text, -1, &rc, flags);
    SelectObject(draw->item.hDC, old);
    return 1;
}

static void OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    FillRect(dc, &ps.rcPaint, gApp.brWindow);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_DESTROY:
        PostedFilterQuit(0);
        return 0;
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) MainLayout();
        return 0;
    case WM_SETFOCUS:
        if (gApp.canvasWnd && IsWindowVisible(gApp.canvasWnd)) SetFocus(gApp.canvasWnd);
        return 0;
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CLOSE:
        OnClose(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession();
    case WM_ENDSESSION:
        OnEndSession(hwnd, wp != 0);
        return 0;
    case WM_SETTINGCHANGE:
        if (lp && wcscmp((const wchar_t *)lp, L"ImmersiveColorSet") == 0 && gApp.themeMode == 0) MainSetTheme(0);
        return 0;
    case WM_GETMINMAXINFO: {
        MINMAXINFO *mmi = (MINMAXINFO *)lp;
        mmi->ptMinTrackSize.x = MulDiv(860, (int)gApp.dpi, 96);
        mmi->ptMinTrackSize.y = MulDiv(560, (int)gApp.dpi, 96);
        return 0;
    }
    case WM_COPYDATA:
        OnCopyData((const COPYDATASTRUCT *)lp);
        return 1;
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
        LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        PaintMenuBarLine(hwnd);
        return r;
    }
    // The system sends these from inside the window's own painting, on its thread; sent from
    // another thread or program, they carry no record of the system's and are not read. Posted,
    // they never arrive (posted_filter.h).
    case MsgDrawMenuBar:
        return InSendMessage() ? 0 : OnDrawMenuBar(hwnd, (const MenuBarDraw *)lp);
    case MsgDrawMenuBarItem:
        return InSendMessage() ? 0 : OnDrawMenuBarItem((const MenuBarItemDraw *)lp);
    // A modal loop disables the window: a command that reaches it meanwhile was posted, and
    // dispatched by that loop (the system's dialogs and boxes dispatch everything), and would run
    // under the dialog (File > Close would free the document that Save As is saving).
    case WM_COMMAND:
        if (lp == 0) {
            if (IsWindowEnabled(hwnd)) RunCommand(LOWORD(wp));
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        if (!IsWindowEnabled(hwnd)) return 0;
        break;
    case WM_TIMER:
        if (wp == kRefreshTimer) OnRefreshTimer(hwnd);
        return 0;
    case WM_INITMENUPOPUP:
        // The settings file may hold entries the list in memory lacks (it could not be read at
        // start, or another copy of the program wrote it): the recent menu shows the file's.
        if ((HMENU)wp == gMenus.recent) FileReadRecent();
        MainRefreshMenus();
        return 0;
    case WM_DROPFILES:
        OnDropFiles((HDROP)wp);
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(hwnd, wp, (const RECT *)lp);
        return 0;
    case MsgOpenPath:
        OnOpenPath(hwnd, lp);
        return 0;
    case MsgUpscaylDone:
        OnUpscaylDone(hwnd, wp, lp);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
