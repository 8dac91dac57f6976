// The canvas window: its class, creation, window procedure and input handlers.
#include "canvas/canvas.h"

#include <windowsx.h>

#include <cmath>

#include "canvas/canvas_p.h"
#include "canvas/cursors.h"
#include "canvas/overlay.h"
#include "canvas/ruler.h"
#include "canvas/scrollbar.h"
#include "canvas/tools.h"
#include "canvas/view_render.h"
#include "engine/composite.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/keys.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// Runs the canvas child window: CanvasWndProc hands each message to a handler, and the handlers
// share gCanvasInput, which keeps the pan, tool-drag, pointer-tracking and held-space state
// between messages. A press starts a pan, a zoom step, or a captured tool drag; moves then scroll
// or feed the tool, and a release or a loss of capture ends the drag, the loss cancelling it.
// Paints render the active document, or a start screen when there is none.
CanvasInput gCanvasInput;
PointerReadout gPointerReadout;

// Tools whose drag moves only a rubber band: a waiting move makes the current one redundant.
static const u32 kCoalescedTools = 0x781B;
static const u32 kRefreshAfterTool = 0x13;  // RefreshLayers | RefreshButtons | RefreshTabs

static i32 Dpi(i32 v) { return ViewScaleForDpi(v, gApp.dpi); }

// GetKeyState is negative while a key is down, as of the message being handled.
i32 CanvasModifierKeys() {
    i32 mods = 0;
    if (GetKeyState(VK_SHIFT) < 0) mods |= ToolModShift;
    if (GetKeyState(VK_CONTROL) < 0) mods |= ToolModCtrl;
    if (GetKeyState(VK_MENU) < 0) mods |= ToolModAlt;
    return mods;
}

void CanvasSetPointerReadout(i32 x, i32 y, u8 inside) {
    Document *doc = MainActiveDocument();
    gPointerReadout.colour = inside && doc ? CompositePixelAt(doc, x, y) : 0;
    gPointerReadout.inside = inside;
    gPointerReadout.y = y;
    gPointerReadout.x = x;
    PanelRefresh(RefreshStatusPointer);
}

// The image position under a client point, unclamped.
static void ImagePoint(Document *doc, i32 x, i32 y, double *u, double *v) {
    // With origin 100 and scale 2, client x 300 gives u 100; points off the image give negative or
    // too-large values.
    ViewGeometry g = ViewGetGeometry(doc);
    *u = (x - g.originX) / g.scale;
    *v = (y - g.originY) / g.scale;
}

static void StartScreenPaint(HDC dc, const RECT &rc, const RECT &update) {
    i32 w = rc.right, h = rc.bottom;
    RECT area;
    // Nothing is drawn when the update region misses the client area; otherwise the paint begins
    // and ends over the intersection only.
    if (!IntersectRect(&area, &update, &rc)) return;
    HDC mem = CanvasPaintBegin(dc, area, w, h);
    if (!mem) return;
    UiFillRect(mem, &rc, gApp.clrCanvas);
    RECT title = {0, h / 2 - Dpi(60), w, h / 2 - Dpi(24)};
    UiDrawText(mem, L"Velmora", &title, gApp.clrText, DT_CENTER | DT_VCENTER | DT_SINGLELINE, gApp.fontTitle);
    RECT keys = {0, h / 2 - Dpi(18), w, h / 2 + Dpi(90)};
    UiDrawText(mem, L"Ctrl+N  New image\nCtrl+O  Open image\nCtrl+B  Browse folders\nCtrl+Shift+F  Capture screen",
               &keys, gApp.clrTextDim, DT_CENTER | DT_TOP, gApp.fontUi);
    CanvasPaintEnd(dc, area);
}

static void CanvasOnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    Document *doc = MainActiveDocument();
    if (doc) {
        CanvasRenderView(doc);
        CanvasPresent(dc, ps.rcPaint, doc);
    } else {
        RECT rc;
        GetClientRect(hwnd, &rc);
        StartScreenPaint(dc, rc, ps.rcPaint);
    }
    EndPaint(hwnd, &ps);
}

static void CanvasOnSize(HWND hwnd) {
    // Skipped while CanvasScrollBarsSyncing reports a sync in progress.
    if (CanvasScrollBarsSyncing()) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    CanvasEnsureViewBuffer(rc.right, rc.bottom);
    Document *doc = MainActiveDocument();
    // Fit modes 1 and 2 refit through ViewFit with 1 and 0; any other mode keeps the zoom and only
    // clamps the scroll to the new size.
    if (doc && doc->fitMode == 1) {
        ViewFit(doc, 1);
    } else if (doc && doc->fitMode == 2) {
        ViewFit(doc, 0);
    } else if (doc) {
        ViewClampScroll(doc);
        CanvasSyncScrollBars();
    }
    CanvasInvalidateAll();
}

static void RechooseCursor() {
    if (gCanvasInput.tracked) CanvasApplyCursor(MainActiveDocument() != nullptr, gCanvasInput.spaceHeld);
}

static bool CanvasOnKeyDown(u32 key) {
    // Ctrl only rechooses the cursor; returning false lets the message go on to DefWindowProc.
    if (key == VK_CONTROL) {
        RechooseCursor();
        return false;
    }
    if (key == VK_SPACE) {
        // Auto-repeat sends WM_KEYDOWN again while Space is held; the flag makes the cursor change
        // happen once.
        if (!gCanvasInput.spaceHeld) {
            gCanvasInput.spaceHeld = 1;
            SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_SIZEALL));
        }
        return true;
    }
    return MainHandleKey(key, (u32)CanvasModifierKeys());
}

// The standard scroll requests: lines of 40 interface pixels, pages of nine tenths.
static void CanvasOnScroll(Document *doc, bool vertical, WPARAM wp) {
    ViewGeometry g = ViewGetGeometry(doc);
    i32 pos = vertical ? doc->scrollY : doc->scrollX;
    i32 page = vertical ? g.clientHeight : g.clientWidth;
    i32 content = ViewContentExtent(vertical ? doc->height : doc->width, g.scale);
    switch (LOWORD(wp)) {
    case SB_LINEUP: pos -= Dpi(40); break;
    case SB_LINEDOWN: pos += Dpi(40); break;
    // The product is taken in 64 bits; a page of 1000 pixels moves 900.
    case SB_PAGEUP: pos -= (i32)((i64)page * 9 / 10); break;
    case SB_PAGEDOWN: pos += (i32)((i64)page * 9 / 10); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = HIWORD(wp); break;
    case SB_TOP: pos = 0; break;
    // Content 3000 and page 1000 give 2000; content no larger than the page gives 0.
    case SB_BOTTOM: pos = content > page ? content - page : 0; break;
    default: return;
    }
    ViewScrollTo(doc, vertical ? doc->scrollX : pos, vertical ? pos : doc->scrollY);
}

static void CanvasOnWheel(HWND hwnd, Document *doc, WPARAM wp, LPARAM lp, bool horizontal) {
    i32 delta = GET_WHEEL_DELTA_WPARAM(wp);
    u32 keys = GET_KEYSTATE_WPARAM(wp);
    i32 dist = ViewWheelDistance(delta, gApp.dpi);
    if (horizontal) {
        ViewScrollTo(doc, doc->scrollX + dist, doc->scrollY);
    } else if (keys & MK_CONTROL) {
        POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ScreenToClient(hwnd, &pt);
        ViewZoomStep(delta > 0 ? 1 : -1, pt.x, pt.y);
    } else if (keys & MK_SHIFT) {
        ViewScrollTo(doc, doc->scrollX - dist, doc->scrollY);
    } else {
        ViewScrollTo(doc, doc->scrollX, doc->scrollY - dist);
    }
}

static void StartPan(HWND hwnd, Document *doc, i32 x, i32 y) {
    CanvasInput &in = gCanvasInput;
    // The start point and start scroll are kept so each move scrolls by its total offset from the
    // press; the capture keeps moves coming when the pointer leaves the window.
    in.panStartX = x;
    in.panStartY = y;
    in.panScrollX = doc->scrollX;
    in.panScrollY = doc->scrollY;
    in.panning = 1;
    SetCapture(hwnd);
}

// button: 1 left, 2 right, 3 middle.
static void CanvasOnPress(HWND hwnd, i32 button, bool doubleClick, i32 x, i32 y) {
    SetFocus(hwnd);
    Document *doc = MainActiveDocument();
    // With no document only a left press acts, running Open.
    if (!doc) {
        if (button == 1) RunCommand(CmdOpen);
        return;
    }
    if (button == 3) {
        StartPan(hwnd, doc, x, y);
        return;
    }
    i32 mods = CanvasModifierKeys();
    double u, v;
    ImagePoint(doc, x, y, &u, &v);
    // With CS_DBLCLKS a second quick press arrives as a double-click message; only the polygon
    // select tool treats it apart, other tools get it as a plain press.
    if (button == 1 && doubleClick && gTool.tool == ToolIdPolygonSelect) {
        ToolDoubleClick(doc, u, v, mods);
        PanelRefresh(kRefreshAfterTool);
        MainRefreshMenus();
        return;
    }
    if (gCanvasInput.spaceHeld || gTool.tool == ToolIdPan) {
        StartPan(hwnd, doc, x, y);
    } else if (gTool.tool == ToolIdZoom) {
        // A right press or Alt zooms out; anything else zooms in.
        ViewZoomStep(button == 2 || (mods & ToolModAlt) ? -1 : 1, x, y);
    } else {
        SetCapture(hwnd);
        gCanvasInput.toolDrag = 1;
        ToolMouseDown(doc, u, v, button == 2 ? ToolButtonRight : ToolButtonLeft, mods);
    }
}

static void CanvasOnRelease(i32 button, i32 x, i32 y) {
    CanvasInput &in = gCanvasInput;
    // Any button's release ends a pan, whichever button started it.
    if (in.panning) {
        in.panning = 0;
        ReleaseCapture();
        return;
    }
    Document *doc = MainActiveDocument();
    // Releases with no tool drag under way, such as after a zoom click, do nothing.
    if (!in.toolDrag || !doc) return;
    // Cleared before the capture goes, so that the capture-loss handler does not cancel.
    in.toolDrag = 0;
    ReleaseCapture();
    double u, v;
    ImagePoint(doc, x, y, &u, &v);
    ToolMouseUp(doc, u, v, button == 2 ? ToolButtonRight : ToolButtonLeft, CanvasModifierKeys());
    PanelRefresh(kRefreshAfterTool);
    MainRefreshMenus();
}

static void CanvasOnMouseMove(HWND hwnd, WPARAM keyState, i32 x, i32 y) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    CanvasInput &in = gCanvasInput;
    bool rubberBand = in.toolDrag && !in.panning && gTool.tool >= 0 && gTool.tool < 15 &&
                      ((kCoalescedTools >> gTool.tool) & 1);
    MSG waiting;
    // For these tools a move still queued supersedes this one, so this one is dropped; PM_NOREMOVE
    // leaves the queued one to be handled next.
    if (rubberBand && PeekMessageW(&waiting, hwnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) return;
    bool wasTracked = in.tracked;
    if (!in.tracked) {
        // Armed once per entry; WM_MOUSELEAVE clears tracked so the next move arms it again.
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tme);
        in.tracked = 1;
    }
    i32 oldX = in.x, oldY = in.y;
    in.x = x;
    in.y = y;
    RulerSetCursorMark(x, y);
    // The old position is invalidated only when it came from a tracked move.
    if (wasTracked) CanvasInvalidateBrushCursor(doc, oldX, oldY);
    CanvasInvalidateBrushCursor(doc, x, y);
    double u, v;
    ImagePoint(doc, x, y, &u, &v);
    double fu = std::floor(u), fv = std::floor(v);
    // Flooring first makes u = -0.5 count as pixel -1, outside, where truncation would give 0.
    bool inside = fu >= 0 && fv >= 0 && fu < doc->width && fv < doc->height;
    CanvasSetPointerReadout(ViewToInt(fu), ViewToInt(fv), inside);
    if (in.panning) {
        ViewScrollTo(doc, in.panScrollX - (x - in.panStartX), in.panScrollY - (y - in.panStartY));
        return;
    }
    if (!in.toolDrag)
        ToolMouseHover(doc, u, v);
    else
        ToolMouseDrag(doc, u, v, (u32)keyState, CanvasModifierKeys());
    // Paints the rubber band now rather than when the queue empties.
    if (rubberBand) UpdateWindow(hwnd);
}

static void CanvasOnCaptureChanged(HWND hwnd, HWND newOwner) {
    if (newOwner == hwnd) return;
    CanvasInput &in = gCanvasInput;
    in.panning = 0;
    Document *doc = MainActiveDocument();
    if (in.toolDrag) {
        in.toolDrag = 0;
        // A drag still running when the capture goes to another window is cancelled, not finished.
        if (doc) ToolCancel(doc);
    }
}

static void CanvasOnMouseLeave() {
    RulerSetCursorMark(-1, -1);
    CanvasInput &in = gCanvasInput;
    if (!in.tracked) return;
    in.tracked = 0;
    if (Document *doc = MainActiveDocument()) CanvasInvalidateBrushCursor(doc, in.x, in.y);
    CanvasSetPointerReadout(0, 0, 0);
}

LRESULT CALLBACK CanvasWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // These are client coordinates only for the button and move messages; wheel messages carry
    // screen coordinates, which CanvasOnWheel converts itself.
    i32 x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    switch (msg) {
    case WM_SIZE:
        CanvasOnSize(hwnd);
        return 0;
    case WM_KILLFOCUS:
        // A Space release while another window has focus would never reach the canvas, so the flag
        // is cleared now.
        gCanvasInput.spaceHeld = 0;
        break;
    case WM_PAINT:
        CanvasOnPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        // Claiming the background as erased keeps the system from filling it before each paint.
        return 1;
    case WM_SETCURSOR:
        if (LOWORD(lp) != HTCLIENT) break;
        CanvasApplyCursor(MainActiveDocument() != nullptr, gCanvasInput.spaceHeld);
        return 1;
    case WM_GETDLGCODE:
        // Asks for every key, so the canvas receives keys such as Tab and the arrows instead of
        // dialog-style navigation taking them.
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (CanvasOnKeyDown((u32)wp)) return 0;
        break;
    case WM_KEYUP:
        if (wp == VK_SPACE) {
            gCanvasInput.spaceHeld = 0;
            return 0;
        }
        if (wp == VK_CONTROL) RechooseCursor();
        break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt presses and releases rechoose the cursor and are kept from DefWindowProc.
        if (wp == VK_MENU) {
            RechooseCursor();
            return 0;
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (Document *doc = MainActiveDocument()) CanvasOnScroll(doc, msg == WM_VSCROLL, wp);
        return 0;
    case WM_MOUSEMOVE:
        CanvasOnMouseMove(hwnd, wp, x, y);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        CanvasOnPress(hwnd, 1, msg == WM_LBUTTONDBLCLK, x, y);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        CanvasOnPress(hwnd, 2, msg == WM_RBUTTONDBLCLK, x, y);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        CanvasOnPress(hwnd, 3, msg == WM_MBUTTONDBLCLK, x, y);
        return 0;
    case WM_LBUTTONUP:
        CanvasOnRelease(1, x, y);
        return 0;
    case WM_RBUTTONUP:
        CanvasOnRelease(2, x, y);
        return 0;
    case WM_MBUTTONUP:
        CanvasOnRelease(3, x, y);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        if (Document *doc = MainActiveDocument()) CanvasOnWheel(hwnd, doc, wp, lp, msg == WM_MOUSEHWHEEL);
        return 0;
    case WM_CAPTURECHANGED:
        CanvasOnCaptureChanged(hwnd, (HWND)lp);
        return 0;
    case WM_MOUSELEAVE:
        CanvasOnMouseLeave();
        return 0;
    case WM_DESTROY:
        CanvasFreeViewBuffers();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void CanvasRegisterClasses() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS makes the system send the double-click messages that CanvasOnPress tells apart.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = CanvasWndProc;
    wc.hInstance = gApp.instance;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"VLCanvas";
    RegisterClassExW(&wc);
    // The same structure, with its instance and cursor, registers the scroll bar class.
    wc.style = 0;
    wc.lpfnWndProc = ScrollBarWndProc;
    wc.lpszClassName = L"VLScrollBar";
    RegisterClassExW(&wc);
}

static double CanvasToolScreenScale(const Document *doc) { return ViewScreenScale(doc); }

HWND CanvasCreate(HWND parent) {
    // A new canvas starts with no pan, drag or tracking left from an earlier one.
    gCanvasInput = CanvasInput{};
    HWND hwnd = CreateWindowExW(0, L"VLCanvas", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                100, 100, parent, nullptr, gApp.instance, nullptr);
    CanvasCreateScrollBars(parent);
    if (hwnd) ThemeApplyToControl(hwnd);
    // Tools reach the view's screen scale through this function pointer.
    gToolScreenScale = CanvasToolScreenScale;
    return hwnd;
}
