// The full-screen view (one document) and the slideshow (every open document in turn, with
// an optional Slide or Fade transition). Both run FullViewRun: a borderless topmost window of
// class VLFullView over the main window's monitor and a message loop that also dispatches the
// main window's messages until Esc, a click or a switch to another program ends it.
#include "shell/fullview.h"

#include <cmath>
#include <cstring>

#include "engine/composite.h"
#include "engine/document.h"
#include "engine/resample.h"
#include "engine/settings.h"
#include "dialogs/prompts.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/nested_loop.h"
#include "shell/panels.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// Handed to the window at creation and reached through its user data.
struct FullViewState {
    HBITMAP bitmap;   // the image shown; owned by FullViewRun
    i32 width, height;
    u8 end;           // set by the window when the view must end
    i32 buttons;      // mouse buttons held down over the window
    i32 step;         // -1 or +1 requested by the keys, 0 when none
};

// A rendered document. The run keeps three: the current one (also in FullViewState), the one
// leaving during a transition and the preloaded next one. Each slot owns its bitmap; moving a
// bitmap between slots empties the source, so no bitmap is ever deleted while another slot
// still draws it.
struct Slide {
    HBITMAP bitmap;
    i32 width, height;
    i32 index;        // document index; -1 when empty
};

static const u32 kSlideMs = 600;
static const u32 kFadeMs = 1000;
static const u32 kFrameMs = 8;
static bool gFullViewClassRegistered;

static void SlideFree(Slide *s) {
    if (s->bitmap) DeleteObject(s->bitmap);
    *s = Slide{nullptr, 0, 0, -1};
}

// Moves the bitmap of `from` into `to` (whose own bitmap must already be gone).
static void SlideMove(Slide *to, Slide *from) {
    *to = *from;
    *from = Slide{nullptr, 0, 0, -1};
}

static bool SlideRender(Slide *s, i32 index, i32 maxWidth, i32 maxHeight) {
    *s = Slide{nullptr, 0, 0, -1};
    if (index < 0 || index >= gApp.docCount) return false;
    s->bitmap = FullViewRenderDocument(gApp.docs[index], maxWidth, maxHeight, &s->width, &s->height);
    if (!s->bitmap) return false;
    s->index = index;
    return true;
}

HBITMAP FullViewRenderDocument(Document *doc, i32 maxWidth, i32 maxHeight, i32 *outWidth, i32 *outHeight) {
    if (!doc || doc->width < 1 || doc->height < 1 || maxWidth < 1 || maxHeight < 1) return nullptr;
    u32 *pixels = CompositeFlattenedCopy(doc, 0xFF000000u, true);
    double s = std::fmin((double)maxWidth / doc->width, (double)maxHeight / doc->height);
    i32 tw = ClampI((i64)(doc->width * s + 0.5), 1, maxWidth);
    i32 th = ClampI((i64)(doc->height * s + 0.5), 1, maxHeight);
    if (tw != doc->width || th != doc->height) {
        u32 *scaled = ImgResample(pixels, doc->width, doc->height, tw, th, s < 1 ? ResampleLanczos : ResampleBicubic);
        XFree(pixels);
        pixels = scaled;
        if (!pixels) return nullptr;
    }
    BITMAPINFO bi = UiTopDownDib(tw, th);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) memcpy(bits, pixels, (size_t)tw * th * sizeof(u32));
    XFree(pixels);
    if (!bitmap) return nullptr;
    *outWidth = tw;
    *outHeight = th;
    return bitmap;
}

void FullViewDrawCentered(HDC dc, HBITMAP bitmap, i32 width, i32 height, i32 areaWidth, i32 areaHeight, i32 xOffset,
                          i32 alpha) {
    if (!bitmap || alpha <= 0) return;
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, bitmap);
    i32 x = (areaWidth - width) / 2 + xOffset, y = (areaHeight - height) / 2;
    if (alpha < 255) {
        BLENDFUNCTION bf = {AC_SRC_OVER, 0, (BYTE)alpha, 0};
        AlphaBlend(dc, x, y, width, height, src, 0, 0, width, height, bf);
    } else {
        BitBlt(dc, x, y, width, height, src, 0, 0, SRCCOPY);
    }
    SelectObject(src, old);
    DeleteDC(src);
}

// e = 1 - (3 - 2t) t^2 eases the new image in from the right edge; 0 once t passes 1.
i32 FullViewSlideOffset(double t, i32 width) {
    double e = t > 1 ? 0 : 1 - (3 - 2 * t) * t * t;
    return (i32)(width * e + 0.5);
}

// Posted by the view to itself after the activation passed to another window of the program.
static const UINT kMsgTakeActivation = WM_USER + 1;

static bool OfThisThread(HWND hwnd) { return hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }

static FullViewState *StateOf(HWND hwnd) { return (FullViewState *)GetWindowLongPtrW(hwnd, GWLP_USERDATA); }

static void FullViewPaint(HWND hwnd, HDC dc, Rect client) {
    FullViewState *st = StateOf(hwnd);
    RECT rc = PanelRectToRECT(client);
    FillRect(dc, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
    if (st) FullViewDrawCentered(dc, st->bitmap, st->width, st->height, rc.right, rc.bottom, 0, 255);
}

static void FullViewKey(FullViewState *st, WPARAM key) {
    if (key == VK_ESCAPE)
        st->end = 1;
    else if (key == VK_PRIOR || key == VK_LEFT)
        st->step = -1;
    else if (key == VK_NEXT || key == VK_RIGHT)
        st->step = 1;
}

// A click ends the view when its last held button comes up.
static void FullViewButton(HWND hwnd, FullViewState *st, bool down) {
    if (down) {
        if (st->buttons++ == 0) SetCapture(hwnd);
        return;
    }
    if (st->buttons > 0 && --st->buttons == 0) {
        if (GetCapture() == hwnd) ReleaseCapture();
        st->end = 1;
    }
}

// Only a switch to another program ends the view (WM_ACTIVATEAPP). With a window manager the
// activation passes through the program's own windows while the view comes up (the manager
// falls back to the main window once a closed prompt is gone, then gives the view its turn):
// the view takes the activation and the keyboard back once such a step is over.
static void FullViewActivate(HWND hwnd, FullViewState *st, UINT state, HWND other) {
    if (state != WA_INACTIVE)
        SetFocus(hwnd);
    else if (!st->end && OfThisThread(other))
        PostMessageW(hwnd, kMsgTakeActivation, 0, 0);
}

static void FullViewTakeActivation(HWND hwnd, FullViewState *st) {
    HWND fg = GetForegroundWindow();
    if (st->end || (fg && !OfThisThread(fg))) return;  // another program has it by now
    if (fg != hwnd) SetForegroundWindow(hwnd);
    if (GetFocus() != hwnd) SetFocus(hwnd);
}

static LRESULT CALLBACK FullViewWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTW *)lp)->lpCreateParams);
    FullViewState *st = StateOf(hwnd);
    if (!st) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, FullViewPaint);
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR: SetCursor(nullptr); return TRUE;
    case WM_KEYDOWN: FullViewKey(st, wp); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: FullViewButton(hwnd, st, true); return 0;
    case WM_XBUTTONDOWN: FullViewButton(hwnd, st, true); return TRUE;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: FullViewButton(hwnd, st, false); return 0;
    case WM_XBUTTONUP: FullViewButton(hwnd, st, false); return TRUE;
    case WM_ACTIVATE: FullViewActivate(hwnd, st, LOWORD(wp), (HWND)lp); return 0;
    case WM_ACTIVATEAPP:
        if (!wp) st->end = 1;
        return 0;
    case kMsgTakeActivation: FullViewTakeActivation(hwnd, st); return 0;
    case WM_CLOSE: st->end = 1; return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The view hides the cursor itself (WM_SETCURSOR).
static bool RegisterFullViewClass() {
    if (!gFullViewClassRegistered) gFullViewClassRegistered = PanelRegisterClass(L"VLFullView", FullViewWndProc, 0);
    return gFullViewClassRegistered;
}

// The run's state beside the window's.
struct FullViewRunState {
    HWND wnd;
    FullViewState view;
    Slide current;      // its bitmap is also view.bitmap
    Slide previous;     // the image leaving during a transition
    Slide preload;      // the next document, rendered ahead
    i32 screenWidth, screenHeight;
    bool slideshow, autoAdvance;
    u32 seconds;
    i32 transition;
    u64 deadline;
    bool transitioning;
    u64 transitionStart;
    u32 duration;
    HDC backDc;         // a screen-sized back buffer, slideshows of two documents or more
    HBITMAP backBitmap;
    HGDIOBJ backPrevious;
};

static void ShowCurrent(FullViewRunState *r) {
    r->view.bitmap = r->current.bitmap;
    r->view.width = r->current.width;
    r->view.height = r->current.height;
}

static void Preload(FullViewRunState *r) {
    if (gApp.docCount < 1) return;
    i32 next = (r->current.index + 1) % gApp.docCount;
    if (r->preload.bitmap && r->preload.index == next) return;
    SlideFree(&r->preload);
    SlideRender(&r->preload, next, r->screenWidth, r->screenHeight);
}

static void RestartDeadline(FullViewRunState *r) { r->deadline = GetTickCount64() + (u64)r->seconds * 1000; }

// One frame of the running transition into the back buffer, copied to the window; ends it
// once its time is up.
static void TransitionFrame(FullViewRunState *r) {
    u64 now = GetTickCount64();
    double t = (double)(now - r->transitionStart) / r->duration;
    RECT all = {0, 0, r->screenWidth, r->screenHeight};
    FillRect(r->backDc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    i32 w = r->screenWidth, h = r->screenHeight;
    if (r->transition == SlideTransitionSlide) {
        FullViewDrawCentered(r->backDc, r->previous.bitmap, r->previous.width, r->previous.height, w, h, 0, 255);
        i32 x = FullViewSlideOffset(t, w);
        RECT right = {x, 0, w, h};
        FillRect(r->backDc, &right, (HBRUSH)GetStockObject(BLACK_BRUSH));
        FullViewDrawCentered(r->backDc, r->current.bitmap, r->current.width, r->current.height, w, h, x, 255);
    } else if (t < 0.5) {
        FullViewDrawCentered(r->backDc, r->previous.bitmap, r->previous.width, r->previous.height, w, h, 0,
                             (i32)((1 - 2 * t) * 255));
    } else {
        i32 alpha = t > 1 ? 255 : (i32)((2 * t - 1) * 255);
        FullViewDrawCentered(r->backDc, r->current.bitmap, r->current.width, r->current.height, w, h, 0, alpha);
    }
    HDC dc = GetDC(r->wnd);
    BitBlt(dc, 0, 0, w, h, r->backDc, 0, 0, SRCCOPY);
    ReleaseDC(r->wnd, dc);
    if (t >= 1) {
        r->transitioning = false;
        SlideFree(&r->previous);
        if (r->autoAdvance) {
            Preload(r);
            RestartDeadline(r);
        }
    }
}

// Takes the requested step (or the automatic one at the deadline) to the next document.
static void Advance(FullViewRunState *r) {
    i32 step = r->view.step;
    r->view.step = 0;
    if (r->autoAdvance && step == 0 && GetTickCount64() >= r->deadline) step = 1;
    i32 count = gApp.docCount;
    if (step == 0 || count < 2) return;
    i32 next = ((r->current.index + step) % count + count) % count;
    Slide incoming;
    if (r->preload.bitmap && r->preload.index == next) {
        SlideMove(&incoming, &r->preload);
    } else if (!SlideRender(&incoming, next, r->screenWidth, r->screenHeight)) {
        if (r->autoAdvance) RestartDeadline(r);
        return;
    }
    if (r->slideshow && r->autoAdvance && r->transition != SlideTransitionNone) {
        SlideMove(&r->previous, &r->current);
        SlideMove(&r->current, &incoming);
        ShowCurrent(r);
        r->transitioning = true;
        r->transitionStart = GetTickCount64();
        r->duration = r->transition == SlideTransitionSlide ? kSlideMs : kFadeMs;
    } else {
        SlideFree(&r->current);
        SlideMove(&r->current, &incoming);
        ShowCurrent(r);
        InvalidateRect(r->wnd, nullptr, FALSE);
        if (r->autoAdvance) {
            Preload(r);
            RestartDeadline(r);
        }
    }
    if (r->preload.bitmap && r->preload.index != (r->current.index + 1) % count) SlideFree(&r->preload);
}

static DWORD WaitTime(const FullViewRunState *r) {
    if (r->transitioning) return kFrameMs;
    if (!r->autoAdvance) return INFINITE;
    u64 now = GetTickCount64();
    return r->deadline > now ? (DWORD)(r->deadline - now) : 0;
}

static void FullViewRun(i32 start, bool slideshow, i32 seconds, i32 transition) {
    if (start < 0 || start >= gApp.docCount || !gApp.mainWnd) return;
    if (!RegisterFullViewClass()) return;
    FullViewRunState r = {};
    r.current = r.previous = r.preload = Slide{nullptr, 0, 0, -1};
    MONITORINFO mi = {sizeof mi};
    GetMonitorInfoW(MonitorFromWindow(gApp.mainWnd, MONITOR_DEFAULTTONEAREST), &mi);
    r.screenWidth = mi.rcMonitor.right - mi.rcMonitor.left;
    r.screenHeight = mi.rcMonitor.bottom - mi.rcMonitor.top;
    if (!SlideRender(&r.current, start, r.screenWidth, r.screenHeight)) return;
    ShowCurrent(&r);
    r.wnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"VLFullView", L"Velmora", WS_POPUP, mi.rcMonitor.left,
                            mi.rcMonitor.top, r.screenWidth, r.screenHeight, gApp.mainWnd, nullptr,
                            gApp.instance ? gApp.instance : GetModuleHandleW(nullptr), &r.view);
    if (!r.wnd) {
        SlideFree(&r.current);
        return;
    }
    ShowWindow(r.wnd, SW_SHOW);
    SetForegroundWindow(r.wnd);
    SetFocus(r.wnd);
    UpdateWindow(r.wnd);

    r.slideshow = slideshow;
    r.seconds = (u32)ClampI(seconds, 1, 3600);
    r.transition = ClampI(transition, 0, 2);
    r.autoAdvance = slideshow && gApp.docCount >= 2;
    if (slideshow) SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    if (r.autoAdvance) {
        HDC screen = GetDC(r.wnd);
        r.backDc = CreateCompatibleDC(screen);
        r.backBitmap = CreateCompatibleBitmap(screen, r.screenWidth, r.screenHeight);
        r.backPrevious = SelectObject(r.backDc, r.backBitmap);
        ReleaseDC(r.wnd, screen);
        RestartDeadline(&r);
        Preload(&r);
    }

    // The main window's messages are still dispatched, but posted commands and documents opened
    // by another program or the Upscayl result wait until the view has ended: the view shows the
    // documents as they were when it began.
    NestedLoop loop = {};
    loop.hold = NestedHoldCommands | NestedHoldOpening;
    loop.own = r.wnd;
    loop.done = &r.view.end;
    NestedLoopBegin(&loop);
    while (NestedLoopStep(&loop, WaitTime(&r))) {
        // A document closed behind the view ends it.
        if (r.current.index >= gApp.docCount) break;
        if (r.transitioning)
            TransitionFrame(&r);
        else
            Advance(&r);
    }
    bool quit = loop.quit;
    int quitCode = loop.quitCode;
    loop.quit = 0;  // posted again below, once the view has cleaned up

    if (slideshow) SetThreadExecutionState(ES_CONTINUOUS);
    DestroyWindow(r.wnd);
    i32 last = r.current.index;
    SlideFree(&r.current);
    SlideFree(&r.previous);
    SlideFree(&r.preload);
    if (r.backDc) {
        SelectObject(r.backDc, r.backPrevious);
        DeleteDC(r.backDc);
    }
    if (r.backBitmap) DeleteObject(r.backBitmap);
    // The click that ended the view must not reach the main window.
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // The document shown last becomes the active tab, also when a slideshow began on the
    // first image rather than on the active one and ended on the first again.
    if (last != gApp.activeTab && last < gApp.docCount) TabSelect(last);
    SetForegroundWindow(gApp.mainWnd);
    RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    NestedLoopEnd(&loop);
    if (quit) PostQuitMessage(quitCode);
}

void FullViewShow() {
    if (MainActiveDocument()) FullViewRun(gApp.activeTab, false, 0, SlideTransitionNone);
}

void SlideshowStart() {
    if (gApp.docCount < 1) return;
    i32 seconds = ClampI(IniGetInt(L"Slideshow", L"Seconds", 10), 1, 3600);
    i32 startOnFirst = IniGetInt(L"Slideshow", L"StartOnFirst", 0) != 0;
    i32 transition = ClampI(IniGetInt(L"Slideshow", L"Transition", 0), 0, 2);
    if (!DlgSlideshow(gApp.mainWnd, &seconds, &startOnFirst, &transition)) return;
    IniSetInt(L"Slideshow", L"Seconds", seconds);
    IniSetInt(L"Slideshow", L"StartOnFirst", startOnFirst);
    IniSetInt(L"Slideshow", L"Transition", transition);
    i32 start = startOnFirst || !MainActiveDocument() ? 0 : gApp.activeTab;
    FullViewRun(start, true, seconds, transition);
}
