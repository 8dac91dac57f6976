// Theme, DPI and fonts: process set-up, the light and dark palettes with their brushes, the
// interface fonts at the current DPI, window themes, and the two basic drawing helpers.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum ThemeMode : i32 {
    THEME_FOLLOW_SYSTEM = 0,
    THEME_LIGHT = 1,
    THEME_DARK = 2,
};

// A palette colour 0xAARRGGBB as a GDI COLORREF (red and blue swapped, alpha dropped).
inline COLORREF ThemeGdiColor(u32 c) {
    return ((c >> 16) & 0xFF) | ((c << 16) & 0xFF0000) | (c & 0xFF00);
}

void MainInitProcess();
u32 MainGetWindowDpi(HWND hwnd);
void ThemeLoadPalette();
void ThemeCreateBrushes();
void ThemeCreateFonts();
void ThemeApplyToWindow(HWND hwnd);
void ThemeApplyToControl(HWND hwnd);
void UiFillRect(HDC dc, const RECT *rc, u32 color);
void UiDrawText(HDC dc, const wchar_t *text, RECT *rc, u32 color, UINT flags, HFONT font);
