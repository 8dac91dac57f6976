// The splash card shown from the first moment of start-up until the main window is up.
#pragma once
#include <windows.h>

#include "engine/util.h"

// The card's sizes on a screen of the given DPI: the scale in percent (never below 100) and
// the sizes designed at 100 % scaled by it, in pixels.
struct SplashMetrics {
    i32 scale;
    i32 width, height;
    i32 nameFont, authorFont, versionFont;  // character heights
};

SplashMetrics SplashMetricsForDpi(i32 logPixels);
void SplashShow(HINSTANCE instance);
void SplashClose(u32 minimumMs);
void SplashDropTopmost();
LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Paints the shown card into any DC of its size (double-buffered); WM_PAINT uses it too.
void SplashPaint(HDC dc, i32 width, i32 height);
