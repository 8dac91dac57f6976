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
bool ThemeHasDarkControlStyles();
void UiFillRect(HDC dc, const RECT *rc, u32 color);
// The header of a 32-bit top-down device-independent bitmap of that size, for DIB sections and
// for drawing pixel buffers.
inline BITMAPINFO UiTopDownDib(i32 width, i32 height) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
void UiDrawText(HDC dc, const wchar_t *text, RECT *rc, u32 color, UINT flags, HFONT font);
