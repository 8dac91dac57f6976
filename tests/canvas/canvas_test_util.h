// Shared by the canvas window's tests: the fixture that runs the program, reading back what
// the canvas shows, and holding modifier keys down.
#pragma once
#include "canvas/canvas.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "canvas/canvas_p.h"
#include "canvas/cursors.h"
#include "canvas/overlay.h"
#include "canvas/ruler.h"
#include "canvas/scrollbar.h"
#include "canvas/tools.h"
#include "canvas/view.h"
#include "canvas/view_render.h"
#include "canvas/tool_select.h"
#include "shell/mainwnd.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

inline std::vector<u32> CanvasPixels(i32 *width, i32 *height) { return WindowPixels(gApp.canvasWnd, width, height); }

// Holds modifier keys down in the thread's keyboard state for the tools and the canvas to see.
struct HeldKeys {
    BYTE saved[256];
    explicit HeldKeys(i32 mods) {
        GetKeyboardState(saved);
        BYTE keys[256];
        memcpy(keys, saved, sizeof keys);
        keys[VK_SHIFT] = (mods & ToolModShift) ? 0x80 : 0;
        keys[VK_CONTROL] = (mods & ToolModCtrl) ? 0x80 : 0;
        keys[VK_MENU] = (mods & ToolModAlt) ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    ~HeldKeys() { SetKeyboardState(saved); }
};

inline LPARAM ClientPoint(i32 x, i32 y) { return MAKELPARAM(x, y); }

inline LPARAM ScreenPoint(HWND hwnd, i32 x, i32 y) {
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
}

inline void ImageAt(Document *doc, i32 x, i32 y, double *u, double *v) {
    ViewGeometry g = ViewGetGeometry(doc);
    *u = (x - g.originX) / g.scale;
    *v = (y - g.originY) / g.scale;
}

class CanvasWindowTest : public GuiTest {
  protected:
    void Start(const wchar_t *ini = L"[View]\r\nStartBrowse=0\r\n") {
        GuiStart start;
        start.ini = ini;
        GuiStartApp(start);
        ASSERT_NE(gApp.canvasWnd, nullptr);
    }
    Document *Open(i32 w, i32 h, u32 color = 0xFFFFFFFF) {
        Document *doc = GuiNewDocument(w, h, color);
        GuiPumpPending();
        return doc;
    }
    void SelectTool(i32 tool) {
        GuiCommand(1700 + (u32)tool);
        GuiPumpPending();
        ASSERT_EQ(gTool.tool, tool);
    }
};
