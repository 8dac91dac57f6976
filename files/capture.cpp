// Screen capture. The main window steps aside (minimised, restored afterwards), the whole
// virtual screen is copied, and the wanted rectangle of the copy becomes a new document: all
// of it, the foreground window's frame, or a region the user drags on a darkened, frozen copy
// of the screen in the picker window (class VLCapture) with its own message loop.
#include "files/capture.h"

#include <dwmapi.h>

#include <cwchar>

#include "engine/document.h"
#include "engine/links.h"
#include "shell/app.h"
#include "shell/nested_loop.h"
#include "shell/panels.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// The region picker's state, reached by its window procedure through gPicker while a region
// is picked. The two device contexts belong to CaptureScreen.
struct CapturePicker {
    i32 left, top, width, height;  // the virtual screen
    HDC screenDc;                  // the screenshot
    HDC darkDc;                    // the darkened copy
    u8 dragging;
    u8 done;
    u8 accepted;
    i32 startX, startY, curX, curY;  // window coordinates
};

static CapturePicker *gPicker;
static bool gCaptureRunning;
static bool gPickerClassRegistered;

static const u32 kLabelFill = 0xFF202024;

bool CaptureIsRunning() { return gCaptureRunning; }

static RECT Normalized(i32 x0, i32 y0, i32 x1, i32 y1) {
    RECT r = {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0};
    return r;
}

static RECT PickerSelection(const CapturePicker *p) { return Normalized(p->startX, p->startY, p->curX, p->curY); }

RECT CaptureHintRect(i32 primaryWidth, i32 screenLeft, i32 screenTop, u32 dpi) {
    i32 cx = primaryWidth / 2 - screenLeft;
    i32 half = PanelScale(220, dpi);
    return RECT{cx - half, PanelScale(24, dpi) - screenTop, cx + half, PanelScale(60, dpi) - screenTop};
}

// 110 px wide at the selection's left edge (kept inside the window), from 26 px to 4 px above
// its top; inside the selection, 4 px below its top, when the window has no room above.
RECT CaptureLabelRect(RECT selection, i32 windowWidth, u32 dpi) {
    i32 w = PanelScale(110, dpi), h = PanelScale(22, dpi);
    i32 x = selection.left;
    if (x + w > windowWidth) x = windowWidth - w;
    if (x < 0) x = 0;
    i32 y = selection.top - PanelScale(26, dpi);
    if (y < 0) y = selection.top + PanelScale(4, dpi);
    RECT r = {x, y, x + w, y + h};
    return r;
}

// What a drag step must repaint: both selections with room for the border and the label,
// and both labels, which are wider than a narrow selection.
static RECT DragRepaintRect(RECT a, RECT b, i32 windowWidth, u32 dpi) {
    RECT u, la = CaptureLabelRect(a, windowWidth, dpi), lb = CaptureLabelRect(b, windowWidth, dpi);
    UnionRect(&u, &a, &b);
    InflateRect(&u, PanelScale(8, dpi), PanelScale(34, dpi));
    UnionRect(&u, &u, &la);
    UnionRect(&u, &u, &lb);
    return u;
}

static void PaintPicker(HWND hwnd, CapturePicker *p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc = ps.rcPaint;
    i32 w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w > 0 && h > 0) {
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldBmp = SelectObject(mem, bmp);
        SetWindowOrgEx(mem, rc.left, rc.top, nullptr);
        BitBlt(mem, rc.left, rc.top, w, h, p->darkDc, rc.left, rc.top, SRCCOPY);
        u32 dpi = gApp.dpi ? gApp.dpi : 96;
        if (!p->dragging) {
            RECT hint = CaptureHintRect(GetSystemMetrics(SM_CXSCREEN), p->left, p->top, dpi);
            UiFillRect(mem, &hint, kLabelFill);
            UiDrawText(mem, L"Drag to select a region \u2022 Esc to cancel", &hint, 0xFFFFFFFF,
                       DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, gApp.fontUi);
        } else {
            RECT sel = PickerSelection(p);
            BitBlt(mem, sel.left, sel.top, sel.right - sel.left, sel.bottom - sel.top, p->screenDc, sel.left, sel.top,
                   SRCCOPY);
            // A border of 2 device pixels around the selection, whatever the DPI.
            RECT edges[4] = {{sel.left - 2, sel.top - 2, sel.right + 2, sel.top},
                             {sel.left - 2, sel.bottom, sel.right + 2, sel.bottom + 2},
                             {sel.left - 2, sel.top, sel.left, sel.bottom},
                             {sel.right, sel.top, sel.right + 2, sel.bottom}};
            for (const RECT &e : edges) UiFillRect(mem, &e, gApp.clrAccent);
            RECT label = CaptureLabelRect(sel, p->width, dpi);
            wchar_t text[48];
            swprintf(text, 48, L" %d \u00d7 %d ", (int)(sel.right - sel.left), (int)(sel.bottom - sel.top));
            UiFillRect(mem, &label, kLabelFill);
            UiDrawText(mem, text, &label, 0xFFFFFFFF, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                       gApp.fontUi);
        }
        BitBlt(dc, rc.left, rc.top, w, h, mem, rc.left, rc.top, SRCCOPY);
        SelectObject(mem, oldBmp);
        DeleteObject(bmp);
        DeleteDC(mem);
    }
    EndPaint(hwnd, &ps);
}

static void PickerButtonDown(HWND hwnd, CapturePicker *p, i32 x, i32 y) {
    p->dragging = 1;
    p->startX = p->curX = x;
    p->startY = p->curY = y;
    SetCapture(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
}

static void PickerMove(HWND hwnd, CapturePicker *p, i32 x, i32 y) {
    if (!p->dragging) return;
    RECT before = PickerSelection(p);
    p->curX = x < 0 ? 0 : x > p->width ? p->width : x;
    p->curY = y < 0 ? 0 : y > p->height ? p->height : y;
    RECT repaint = DragRepaintRect(before, PickerSelection(p), p->width, gApp.dpi ? gApp.dpi : 96);
    InvalidateRect(hwnd, &repaint, FALSE);
}

static void PickerButtonUp(HWND hwnd, CapturePicker *p) {
    if (!p->dragging) return;
    p->dragging = 0;
    if (GetCapture() == hwnd) ReleaseCapture();
    RECT sel = PickerSelection(p);
    if (sel.right - sel.left > 3 && sel.bottom - sel.top > 3) {
        p->done = 1;
        p->accepted = 1;
    } else {
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

static void PickerCancel(CapturePicker *p) {
    p->done = 1;
    p->accepted = 0;
}

// Posted by the picker to itself after the activation left it for a window of the program or
// for none.
static const UINT kMsgTakeFocus = WM_USER + 1;

static bool OfThisThread(HWND hwnd) { return hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }

// The picker needs the keyboard for Esc. A window manager may move the activation off it after
// it came up (to the minimised main window, or to nothing): it takes it back once that step is
// over. Another program that took the activation keeps it; a click on the picker returns it.
static void PickerActivate(HWND hwnd, CapturePicker *p, UINT state, HWND other) {
    if (state != WA_INACTIVE)
        SetFocus(hwnd);
    else if (!p->done && (!other || OfThisThread(other)))
        PostMessageW(hwnd, kMsgTakeFocus, 0, 0);
}

static void PickerTakeFocus(HWND hwnd, CapturePicker *p) {
    HWND fg = GetForegroundWindow();
    bool none = !fg || fg == GetDesktopWindow();
    if (p->done || (!none && fg != hwnd && !OfThisThread(fg))) return;  // another program has it
    if (fg != hwnd) SetForegroundWindow(hwnd);
    if (GetFocus() != hwnd) SetFocus(hwnd);
}

static LRESULT CALLBACK CaptureRegionWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CapturePicker *p = gPicker;
    if (!p) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (GetFocus() != hwnd) SetFocus(hwnd);
        PickerButtonDown(hwnd, p, (short)LOWORD(lp), (short)HIWORD(lp));
        return 0;
    case WM_MOUSEMOVE: PickerMove(hwnd, p, (short)LOWORD(lp), (short)HIWORD(lp)); return 0;
    case WM_LBUTTONUP: PickerButtonUp(hwnd, p); return 0;
    case WM_RBUTTONDOWN: PickerCancel(p); return 0;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) PickerCancel(p);
        return 0;
    case WM_ACTIVATE: PickerActivate(hwnd, p, LOWORD(wp), (HWND)lp); return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case kMsgTakeFocus: PickerTakeFocus(hwnd, p); return 0;
    case WM_SETCURSOR: SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_CROSS)); return TRUE;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintPicker(hwnd, p); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// While a capture waits or picks, nothing may act on the minimised window, start a second
// capture or open a document (which would bring the window back into the shot): keyboard and
// mouse input for the program's windows is dropped, as a modal loop drops the input of the
// windows it disables, and commands and document-opening messages wait until it ends.
// Messages for the picker all go through.
static const u32 kCaptureHold = NestedDropInput | NestedHoldCommands | NestedHoldOpening;

// Waits ms milliseconds, polling the queue every 10 ms. False when a quit request came; its
// exit code is in *quitCode.
static bool WaitPumping(u64 ms, int *quitCode) {
    NestedLoop loop = {};
    loop.hold = kCaptureHold;
    NestedLoopBegin(&loop);
    u64 end = GetTickCount64() + ms;
    for (;;) {
        u64 now = GetTickCount64();
        if (now >= end) break;
        if (!NestedLoopStep(&loop, (DWORD)(end - now < 10 ? end - now : 10))) break;
    }
    bool quit = loop.quit;
    *quitCode = loop.quitCode;
    loop.quit = 0;  // the capture passes it on once it has cleaned up
    NestedLoopEnd(&loop);
    return !quit;
}

// The picker sets the cross cursor itself (WM_SETCURSOR).
static bool RegisterPickerClass() {
    if (!gPickerClassRegistered) gPickerClassRegistered = PanelRegisterClass(L"VLCapture", CaptureRegionWndProc, 0);
    return gPickerClassRegistered;
}

// A 32-bit top-down DIB section selected into a new memory context.
struct CaptureSurface {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    u32 *pixels;
};

static bool SurfaceCreate(CaptureSurface *s, i32 width, i32 height) {
    BITMAPINFO bi = UiTopDownDib(width, height);
    void *bits = nullptr;
    s->bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!s->bitmap) return false;
    s->dc = CreateCompatibleDC(nullptr);
    if (!s->dc) {
        DeleteObject(s->bitmap);
        s->bitmap = nullptr;
        return false;
    }
    s->previous = SelectObject(s->dc, s->bitmap);
    s->pixels = (u32 *)bits;
    return true;
}

static void SurfaceFree(CaptureSurface *s) {
    if (s->dc) {
        SelectObject(s->dc, s->previous);
        DeleteDC(s->dc);
    }
    if (s->bitmap) DeleteObject(s->bitmap);
    *s = CaptureSurface{};
}

static void DrawCursorInto(HDC dc, i32 originX, i32 originY) {
    CURSORINFO ci = {sizeof ci};
    if (!GetCursorInfo(&ci) || !(ci.flags & CURSOR_SHOWING) || !ci.hCursor) return;
    ICONINFO ii = {};
    if (!GetIconInfo(ci.hCursor, &ii)) return;
    DrawIconEx(dc, ci.ptScreenPos.x - originX - (i32)ii.xHotspot, ci.ptScreenPos.y - originY - (i32)ii.yHotspot,
               ci.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
}

// The foreground window's frame in screen coordinates; empty when there is no usable one (no
// foreground window, the program's own, or a minimised one).
static RECT ForegroundFrame() {
    RECT r = {};
    HWND fg = GetForegroundWindow();
    if (!fg || fg == gApp.mainWnd || IsIconic(fg)) return r;
    if (FAILED(DwmGetWindowAttribute(fg, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) && !GetWindowRect(fg, &r))
        return RECT{};
    return r;
}

// Runs the picker over the screenshot; true with the rectangle (window coordinates) when the
// user dragged one. A quit request ends it and is passed on in *quitCode.
static bool PickRegion(CaptureSurface *shot, i32 left, i32 top, i32 width, i32 height, RECT *out, bool *quit,
                       int *quitCode) {
    CaptureSurface dark = {};
    if (!SurfaceCreate(&dark, width, height)) return false;
    size_t n = (size_t)width * height;
    for (size_t i = 0; i < n; i++) {
        u32 c = shot->pixels[i];
        u32 r = ((c >> 16) & 0xFF) * 40 / 100, g = ((c >> 8) & 0xFF) * 40 / 100, b = (c & 0xFF) * 40 / 100;
        dark.pixels[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    GdiFlush();
    CapturePicker picker = {left, top, width, height, shot->dc, dark.dc};
    bool accepted = false;
    HWND wnd = nullptr;
    if (RegisterPickerClass()) {
        gPicker = &picker;
        wnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"VLCapture", L"", WS_POPUP, left, top, width, height,
                              nullptr, nullptr, gApp.instance ? gApp.instance : GetModuleHandleW(nullptr), nullptr);
    }
    if (wnd) {
        ShowWindow(wnd, SW_SHOW);
        SetForegroundWindow(wnd);
        SetFocus(wnd);
        UpdateWindow(wnd);
        NestedLoop loop = {};
        loop.hold = kCaptureHold;
        loop.own = wnd;
        loop.done = &picker.done;
        NestedLoopBegin(&loop);
        NestedLoopRun(&loop);
        if (loop.quit) {
            *quit = true;
            *quitCode = loop.quitCode;
            loop.quit = 0;  // passed on by the capture once it has cleaned up
        }
        NestedLoopEnd(&loop);
        if (GetCapture() == wnd) ReleaseCapture();
        DestroyWindow(wnd);
        accepted = picker.accepted && !*quit;
        *out = PickerSelection(&picker);
    }
    gPicker = nullptr;
    SurfaceFree(&dark);
    return accepted;
}

static void RestoreMainWindow(bool toFront) {
    if (!gApp.mainWnd) return;
    if (IsIconic(gApp.mainWnd)) ShowWindow(gApp.mainWnd, SW_RESTORE);
    if (toFront) SetForegroundWindow(gApp.mainWnd);
}

// Copies a rectangle of the screenshot (opaque) into a new document titled "Capture-N", N
// taken from the counter shared with untitled documents, and opens it in a tab.
static void OpenCapture(const CaptureSurface *shot, i32 shotWidth, RECT r) {
    i32 w = r.right - r.left, h = r.bottom - r.top;
    u32 *pixels = (u32 *)XMalloc((size_t)w * h * sizeof(u32));
    for (i32 y = 0; y < h; y++) {
        const u32 *src = shot->pixels + (size_t)(r.top + y) * shotWidth + r.left;
        u32 *dst = pixels + (size_t)y * w;
        for (i32 x = 0; x < w; x++) dst[x] = src[x] | 0xFF000000u;
    }
    RestoreMainWindow(true);
    Document *doc = DocFromPixels(w, h, pixels, 96);
    doc->untitledNumber = EngineNextUntitledNumber();
    swprintf(doc->title, 96, L"Capture-%d", doc->untitledNumber);
    doc->modified = 1;
    TabAddDocument(doc);
}

void CaptureScreen(i32 mode, u32 delayMs, bool includeCursor) {
    if (gCaptureRunning) return;
    gCaptureRunning = true;
    // Held from here to the end, also between the wait and the picker.
    NestedLoop scope = {};
    scope.hold = kCaptureHold;
    NestedLoopBegin(&scope);
    if (gApp.mainWnd) ShowWindow(gApp.mainWnd, SW_MINIMIZE);
    int quitCode = 0;
    bool quit = !WaitPumping((u64)delayMs + 450, &quitCode);

    i32 left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    i32 width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    CaptureSurface shot = {};
    RECT r = {};
    bool haveRect = false;
    if (!quit && width >= 1 && height >= 1 && SurfaceCreate(&shot, width, height)) {
        RECT frame = {};
        if (mode == CaptureActiveWindow) {
            frame = ForegroundFrame();
            if (IsRectEmpty(&frame)) mode = CaptureWholeScreen;
        }
        HDC screen = GetDC(nullptr);
        BitBlt(shot.dc, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
        ReleaseDC(nullptr, screen);
        if (includeCursor) DrawCursorInto(shot.dc, left, top);
        GdiFlush();
        RECT all = {0, 0, width, height};
        if (mode == CaptureRegion) {
            haveRect = PickRegion(&shot, left, top, width, height, &r, &quit, &quitCode);
            IntersectRect(&r, &r, &all);
        } else if (mode == CaptureActiveWindow) {
            OffsetRect(&frame, -left, -top);
            haveRect = IntersectRect(&r, &frame, &all) != 0;
        } else {
            r = all;
            haveRect = true;
        }
    }
    if (haveRect && !IsRectEmpty(&r))
        OpenCapture(&shot, width, r);
    else
        RestoreMainWindow(false);
    SurfaceFree(&shot);
    gCaptureRunning = false;
    NestedLoopEnd(&scope);
    // A quit request that came while the capture ran its own loops belongs to the main loop.
    if (quit) PostQuitMessage(quitCode);
}
