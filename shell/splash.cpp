// The splash card: a borderless, never-activated window with fixed colours, independent of
// the theme, destroyed after start-up once it has been up for the minimum time.
#include "shell/splash.h"

#include <cwchar>

// Process-wide splash state; the window handle is null when there is no card.
static HWND gSplashWnd;
static HINSTANCE gSplashInstance;
static DWORD gSplashShownAt;  // GetTickCount when shown
static i32 gSplashScale = 100;  // percent
static HFONT gNameFont, gAuthorFont, gVersionFont;
static HHOOK gSplashHook;  // closes the card before a dialog comes up; set while it is shown

static const UINT_PTR kSplashTimer = 1;

// A size designed at 100 % at the card's scale.
static i32 Scaled(i32 value) { return MulDiv(value, gSplashScale, 100); }

SplashMetrics SplashMetricsForDpi(i32 logPixels) {
    SplashMetrics m;
    m.scale = MulDiv(logPixels, 100, 96);
    if (m.scale < 100) m.scale = 100;
    m.width = MulDiv(540, m.scale, 100);
    m.height = MulDiv(310, m.scale, 100);
    m.nameFont = MulDiv(36, m.scale, 100);
    m.authorFont = MulDiv(16, m.scale, 100);
    m.versionFont = MulDiv(13, m.scale, 100);
    return m;
}

static HFONT CreateSplashFont(i32 height, i32 weight) {
    LOGFONTW lf = {};
    lf.lfHeight = -height;  // character height
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    CopyWide(lf.lfFaceName, LF_FACESIZE, L"Segoe UI");
    return CreateFontIndirectW(&lf);
}

static void DeleteSplashFonts() {
    HFONT *fonts[3] = {&gNameFont, &gAuthorFont, &gVersionFont};
    for (HFONT *f : fonts) {
        if (*f) DeleteObject(*f);
        *f = nullptr;
    }
}

// A message box or dialog made while the card is up (a file of the command line that cannot
// be opened, say) must be seen: the card, topmost and possibly placed above the box by a window
// manager, goes before the box is shown.
static LRESULT CALLBACK SplashDialogHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND && gSplashWnd) {
        wchar_t cls[8] = {};
        GetClassNameW((HWND)wp, cls, 8);
        if (wcscmp(cls, L"#32770") == 0 || wcscmp(cls, L"VLDlg") == 0) DestroyWindow(gSplashWnd);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Shows the card centred on the primary screen without activating it. Nothing when the
// class cannot be registered or the window cannot be made.
void SplashShow(HINSTANCE instance) {
    HDC screen = GetDC(nullptr);
    SplashMetrics m = SplashMetricsForDpi(screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96);
    if (screen) ReleaseDC(nullptr, screen);
    gSplashScale = m.scale;
    gSplashInstance = instance;

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SplashWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"VelmoraSplash";
    // A second start in the same process (the interface tests) finds the class registered.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;

    gNameFont = CreateSplashFont(m.nameFont, 600);
    gAuthorFont = CreateSplashFont(m.authorFont, 400);
    gVersionFont = CreateSplashFont(m.versionFont, 400);
    i32 x = (GetSystemMetrics(SM_CXSCREEN) - m.width) / 2;
    i32 y = (GetSystemMetrics(SM_CYSCREEN) - m.height) / 2;
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"VelmoraSplash",
                                L"Velmora", WS_POPUP, x, y, m.width, m.height, nullptr, nullptr, instance,
                                nullptr);
    if (!hwnd) {
        DeleteSplashFonts();
        return;
    }
    gSplashWnd = hwnd;
    // The system owns the region once it is set.
    HRGN region = CreateRoundRectRgn(0, 0, m.width + 1, m.height + 1, Scaled(14), Scaled(14));
    if (region && !SetWindowRgn(hwnd, region, TRUE)) DeleteObject(region);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    gSplashShownAt = GetTickCount();
    gSplashHook = SetWindowsHookExW(WH_CBT, SplashDialogHook, nullptr, GetCurrentThreadId());
}

// Destroys the card now when it has been up for minimumMs, else when that time is over (its
// timer arrives through the main message loop).
void SplashClose(u32 minimumMs) {
    if (!gSplashWnd) return;
    DWORD now = GetTickCount();
    DWORD elapsed = now - gSplashShownAt;  // unsigned: a wrap of the counter is harmless
    if (elapsed >= minimumMs)
        DestroyWindow(gSplashWnd);
    else
        SetTimer(gSplashWnd, kSplashTimer, gSplashShownAt + minimumMs - now, nullptr);
}

// Lets other windows come above the card: a message box shown during start-up must not be
// hidden behind it.
void SplashDropTopmost() {
    if (gSplashWnd)
        SetWindowPos(gSplashWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

static void DrawLine(HDC dc, const wchar_t *text, i32 width, i32 top, i32 height, HFONT font, COLORREF color) {
    RECT rc = {0, top, width, top + height};
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, color);
    DrawTextW(dc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

void SplashPaint(HDC dc, i32 width, i32 height) {
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);

    // Vertical gradient, 2C3042 at the top to 0F1016 at the bottom (16-bit channels).
    TRIVERTEX v[2] = {{0, 0, 0x2C00, 0x3000, 0x4200, 0}, {width, height, 0x0F00, 0x1000, 0x1600, 0}};
    GRADIENT_RECT gr = {0, 1};
    GradientFill(mem, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);

    HPEN pen = CreatePen(PS_INSIDEFRAME, Scaled(3), RGB(0x4A, 0x90, 0xE2));
    HGDIOBJ oldPen = SelectObject(mem, pen);
    HGDIOBJ oldBrush = SelectObject(mem, GetStockObject(HOLLOW_BRUSH));
    RoundRect(mem, 0, 0, width, height, Scaled(14), Scaled(14));
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    DeleteObject(pen);

    // Icon 96, gap 12, author line 24, gap 2, name 48, version 20, centred as one block.
    i32 iconSize = Scaled(96), authorH = Scaled(24), nameH = Scaled(48), versionH = Scaled(20);
    i32 free = height - (authorH + iconSize + Scaled(12) + Scaled(2) + nameH + versionH);
    i32 top = free / 2 + Scaled(2);
    HICON icon = (HICON)LoadImageW(gSplashInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, iconSize, iconSize, 0);
    if (icon) {
        DrawIconEx(mem, (width - iconSize) / 2, top, icon, iconSize, iconSize, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    SetBkMode(mem, TRANSPARENT);
    i32 authorTop = top + iconSize + Scaled(12);
    i32 nameTop = authorTop + authorH + Scaled(2);
    COLORREF soft = RGB(0xAA, 0xB4, 0xC8);
    DrawLine(mem, L"by the Velmora team", width, authorTop, authorH, gAuthorFont, soft);
    DrawLine(mem, L"Velmora", width, nameTop, nameH, gNameFont, RGB(0xFF, 0xFF, 0xFF));
    DrawLine(mem, L"Version 2.9.7", width, nameTop + nameH, versionH, gVersionFont, soft);

    BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

static void OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    SplashPaint(dc, rc.right, rc.bottom);
    EndPaint(hwnd, &ps);
}

static void OnDestroy(HWND hwnd) {
    if (hwnd != gSplashWnd) return;
    gSplashWnd = nullptr;
    if (gSplashHook) UnhookWindowsHookEx(gSplashHook);
    gSplashHook = nullptr;
    DeleteSplashFonts();
}

LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_TIMER:
        KillTimer(hwnd, kSplashTimer);
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        OnDestroy(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
