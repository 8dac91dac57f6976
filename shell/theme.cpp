// Theme, DPI and fonts. Everything here runs on the UI thread; the state lives in gApp.
#include "shell/theme.h"

#include <commctrl.h>
#include <uxtheme.h>

#include "shell/app.h"

// Optional entry points, looked up once by MainInitProcess; each may stay null.
typedef int(WINAPI *SetPreferredAppModeFn)(int mode);   // uxtheme ordinal 135
typedef void(WINAPI *FlushMenuThemesFn)();              // uxtheme ordinal 136
typedef HRESULT(WINAPI *DwmSetWindowAttributeFn)(HWND, DWORD, LPCVOID, DWORD);
typedef BOOL(WINAPI *SetProcessDpiAwarenessContextFn)(HANDLE context);
typedef UINT(WINAPI *GetDpiForWindowFn)(HWND);
typedef UINT(WINAPI *GetDpiForSystemFn)();

static SetPreferredAppModeFn gSetPreferredAppMode;
static FlushMenuThemesFn gFlushMenuThemes;
static DwmSetWindowAttributeFn gDwmSetWindowAttribute;

// Preferred-mode values of the visual-styles library.
enum { APP_MODE_FORCE_DARK = 2, APP_MODE_FORCE_LIGHT = 3 };

// Frame attributes of the desktop window manager.
enum {
    DWM_DARK_MODE_OLD = 19,
    DWM_DARK_MODE = 20,
    DWM_BORDER_COLOR = 34,
    DWM_CAPTION_COLOR = 35,
    DWM_TEXT_COLOR = 36,
};

// Light column, then dark column, in the order of the AppState fields clrWindow..clrTabHover.
static const u32 kPalette[2][15] = {
    {0xFFCACACD, 0xFFD4D4D6, 0xFFCCCCD0, 0xFFAFAFB7, 0xFF1C1C22, 0xFF565664, 0xFF1F6FE5,
     0xFFFFFFFF, 0xFFA4A4AB, 0xFFC0C0C6, 0xFFB2B2BB, 0xFFD8D8D8, 0xFFC1C1C6, 0xFFD4D4D6,
     0xFFAAB4CA},
    {0xFF1E1E22, 0xFF2A2A30, 0xFF242429, 0xFF3C3C44, 0xFFE8E8EC, 0xFF9C9CA8, 0xFF4A90F0,
     0xFFFFFFFF, 0xFF141417, 0xFF3A3A43, 0xFF484853, 0xFF1A1A1E, 0xFF1A1A1E, 0xFF2A2A30,
     0xFF3A3A43},
};

// Process set-up before COM, any window class or any window. The libraries loaded here are
// kept for the process's life.
void MainInitProcess() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    SetProcessDpiAwarenessContextFn setContext = nullptr;
    if (user32)
        setContext = (SetProcessDpiAwarenessContextFn)(void *)GetProcAddress(
            user32, "SetProcessDpiAwarenessContext");
    if (setContext)
        setContext((HANDLE)(INT_PTR)-4);  // per-monitor aware, version 2
    else
        SetProcessDPIAware();

    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;  // 8
    icc.dwICC = 0x40FF;       // every classic control class plus the standard ones
    InitCommonControlsEx(&icc);

    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    if (uxtheme) {
        gSetPreferredAppMode = (SetPreferredAppModeFn)(void *)GetProcAddress(uxtheme, MAKEINTRESOURCEA(135));
        gFlushMenuThemes = (FlushMenuThemesFn)(void *)GetProcAddress(uxtheme, MAKEINTRESOURCEA(136));
    }
    HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
    if (dwmapi)
        gDwmSetWindowAttribute =
            (DwmSetWindowAttributeFn)(void *)GetProcAddress(dwmapi, "DwmSetWindowAttribute");
}

// The DPI of a window, or of the system for a null window; never 0.
u32 MainGetWindowDpi(HWND hwnd) {
    static bool looked;
    static GetDpiForWindowFn forWindow;
    static GetDpiForSystemFn forSystem;
    if (!looked) {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32) {
            forWindow = (GetDpiForWindowFn)(void *)GetProcAddress(user32, "GetDpiForWindow");
            forSystem = (GetDpiForSystemFn)(void *)GetProcAddress(user32, "GetDpiForSystem");
        }
        looked = true;
    }
    if (forWindow && hwnd) {
        UINT dpi = forWindow(hwnd);
        if (dpi) return dpi;
    }
    if (forSystem) {
        UINT dpi = forSystem();
        if (dpi) return dpi;
    }
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? (u32)dpi : 96;
}

// The system's app theme; a missing or unreadable value means light.
static bool SystemUsesDarkApps() {
    DWORD value = 1, size = sizeof value;
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return rc == ERROR_SUCCESS && value == 0;
}

// Resolves themeMode into dark and the fifteen colours. Touches no GDI object.
void ThemeLoadPalette() {
    bool dark;
    if (gApp.themeMode == THEME_DARK)
        dark = true;
    else if (gApp.themeMode == THEME_LIGHT)
        dark = false;
    else
        dark = SystemUsesDarkApps();
    gApp.dark = dark ? 1 : 0;
    const u32 *p = kPalette[gApp.dark];
    gApp.clrWindow = p[0];
    gApp.clrPanel = p[1];
    gApp.clrField = p[2];
    gApp.clrBorder = p[3];
    gApp.clrText = p[4];
    gApp.clrTextDim = p[5];
    gApp.clrAccent = p[6];
    gApp.clrOnAccent = p[7];
    gApp.clrCanvas = p[8];
    gApp.clrHover = p[9];
    gApp.clrPressed = p[10];
    gApp.clrEdit = p[11];
    gApp.clrTabStrip = p[12];
    gApp.clrTabActive = p[13];
    gApp.clrTabHover = p[14];
}

// The three brushes before and after they are made again, in the same order.
struct BrushHandOver {
    HBRUSH from[3], to[3];
};

// A window class that fills with one of the old brushes (the dialogs' class takes the panel
// brush) gets the new brush of the same kind.
static BOOL CALLBACK HandOverClassBrush(HWND top, LPARAM lp) {
    const BrushHandOver *h = (const BrushHandOver *)lp;
    HBRUSH brush = (HBRUSH)GetClassLongPtrW(top, GCLP_HBRBACKGROUND);
    for (i32 k = 0; brush && k < 3; k++) {
        if (brush != h->from[k]) continue;
        SetClassLongPtrW(top, GCLP_HBRBACKGROUND, (LONG_PTR)h->to[k]);
        break;
    }
    return TRUE;
}

// Recreates the three brushes from the palette and tells the system the process's menu mode.
// A window open now whose class fills with an old brush is handed the new one before the old
// brushes are deleted.
void ThemeCreateBrushes() {
    HBRUSH *fields[3] = {&gApp.brWindow, &gApp.brPanel, &gApp.brEdit};
    u32 colors[3] = {gApp.clrWindow, gApp.clrPanel, gApp.clrEdit};
    BrushHandOver h = {};
    for (i32 k = 0; k < 3; k++) {
        h.from[k] = *fields[k];
        h.to[k] = *fields[k] = CreateSolidBrush(ThemeGdiColor(colors[k]));
    }
    EnumThreadWindows(GetCurrentThreadId(), HandOverClassBrush, (LPARAM)&h);
    for (HBRUSH old : h.from)
        if (old) DeleteObject(old);
    if (gSetPreferredAppMode) {
        gSetPreferredAppMode(gApp.dark ? APP_MODE_FORCE_DARK : APP_MODE_FORCE_LIGHT);
        if (gFlushMenuThemes) gFlushMenuThemes();
    }
}

// "Segoe UI" at a pixel size designed for 96 DPI; the negative height asks for the character
// height, and MulDiv rounds halves away from zero (13 px at 144 DPI is 20).
static HFONT CreateUiFont(i32 size, i32 weight) {
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(size, (int)gApp.dpi, 96);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    CopyWide(lf.lfFaceName, LF_FACESIZE, L"Segoe UI");
    return CreateFontIndirectW(&lf);
}

// The four interface fonts before and after they are made again, in the same order.
struct FontHandOver {
    HFONT from[4], to[4];
};

// A window that holds one of the old fonts gets the new font of the same kind.
static BOOL CALLBACK HandOverFont(HWND hwnd, LPARAM lp) {
    const FontHandOver *h = (const FontHandOver *)lp;
    HFONT font = (HFONT)SendMessageW(hwnd, WM_GETFONT, 0, 0);
    for (i32 k = 0; font && k < 4; k++) {
        if (font != h->from[k]) continue;
        SendMessageW(hwnd, WM_SETFONT, (WPARAM)h->to[k], TRUE);
        break;
    }
    return TRUE;
}

static BOOL CALLBACK HandOverFontInTree(HWND top, LPARAM lp) {
    HandOverFont(top, lp);
    EnumChildWindows(top, HandOverFont, lp);
    return TRUE;
}

// Recreates the four interface fonts at gApp.dpi. Controls keep the handle they were given
// (the panels' boxes, the Browse controls, the controls of a dialog that is open), so every
// window of this thread that holds an old font is handed the new one before the old fonts
// are deleted.
void ThemeCreateFonts() {
    HFONT *fields[4] = {&gApp.fontUi, &gApp.fontUiBold, &gApp.fontSmall, &gApp.fontTitle};
    static const i32 kSize[4] = {13, 13, 11, 18}, kWeight[4] = {400, 600, 400, 600};
    FontHandOver h = {};
    for (i32 k = 0; k < 4; k++) {
        h.from[k] = *fields[k];
        h.to[k] = *fields[k] = CreateUiFont(kSize[k], kWeight[k]);
    }
    EnumThreadWindows(GetCurrentThreadId(), HandOverFontInTree, (LPARAM)&h);
    for (HFONT old : h.from)
        if (old) DeleteObject(old);
}

// Dark or light title bar, frame colours and control style for a top-level window. Without
// the window manager's setter the system frame stays; the control style is set regardless.
void ThemeApplyToWindow(HWND hwnd) {
    if (gDwmSetWindowAttribute) {
        BOOL dark = gApp.dark ? TRUE : FALSE;
        if (FAILED(gDwmSetWindowAttribute(hwnd, DWM_DARK_MODE, &dark, sizeof dark)))
            gDwmSetWindowAttribute(hwnd, DWM_DARK_MODE_OLD, &dark, sizeof dark);
        COLORREF border = ThemeGdiColor(gApp.clrWindow);
        COLORREF text = ThemeGdiColor(gApp.clrText);
        gDwmSetWindowAttribute(hwnd, DWM_BORDER_COLOR, &border, sizeof border);
        gDwmSetWindowAttribute(hwnd, DWM_CAPTION_COLOR, &border, sizeof border);
        gDwmSetWindowAttribute(hwnd, DWM_TEXT_COLOR, &text, sizeof text);
    }
    ThemeApplyToControl(hwnd);
}

// Only the control style, for child windows.
void ThemeApplyToControl(HWND hwnd) {
    SetWindowTheme(hwnd, gApp.dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
}

// Whether the system has dark control styles: the preferred-mode entry came with them. Where it
// has none (Wine, Windows before the dark mode of Windows 10), a control the system draws keeps its light look in the
// dark theme whatever style it is given.
bool ThemeHasDarkControlStyles() { return gSetPreferredAppMode != nullptr; }

// Fills with the DC's background colour; that colour stays set afterwards.
void UiFillRect(HDC dc, const RECT *rc, u32 color) {
    SetBkColor(dc, ThemeGdiColor(color));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, rc, nullptr, 0, nullptr);
}

// Draws zero-terminated text with DrawTextW flags; ampersands are always shown as they are.
// A null font means fontUi. The previous font is selected back; background mode and text
// colour stay as set here.
void UiDrawText(HDC dc, const wchar_t *text, RECT *rc, u32 color, UINT flags, HFONT font) {
    HGDIOBJ old = SelectObject(dc, font ? font : gApp.fontUi);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ThemeGdiColor(color));
    DrawTextW(dc, text, -1, rc, flags | DT_NOPREFIX);
    SelectObject(dc, old);
}
