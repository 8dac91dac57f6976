// Screen capture: the whole virtual screen, a region dragged on a frozen and darkened copy of
// it, or the foreground window, opened as a new document in a new tab.
#pragma once
#include <windows.h>

#include "engine/util.h"

// The kinds of capture (CaptureScreen's mode).
enum CaptureMode : i32 {
    CaptureWholeScreen = 0,
    CaptureRegion = 1,
    CaptureActiveWindow = 2,
};

void CaptureScreen(i32 mode, u32 delayMs, bool includeCursor);
// True from the start of CaptureScreen until it returns; commands wait until then.
bool CaptureIsRunning();
// The region picker's geometry in its window's coordinates (the virtual screen's top-left is
// 0, 0) at a DPI: the hint box, and the box of the size label above (or inside) a selection.
RECT CaptureHintRect(i32 primaryWidth, i32 screenLeft, i32 screenTop, u32 dpi);
RECT CaptureLabelRect(RECT selection, i32 windowWidth, u32 dpi);
