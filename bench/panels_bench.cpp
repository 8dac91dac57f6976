// The docked panels under a large document: a refresh of every panel with all thumbnails
// stale, and how often the Layers panel repaints during a brush stroke. Needs a display and
// about 2 GB, so the group runs only when it is named ("panels").
#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "bench_program.h"
#include "canvas/tool_brush.h"
#include "canvas/tools.h"
#include "engine/composite.h"
#include "engine/document.h"
#include "shell/app.h"
#include "shell/history_panel.h"
#include "shell/panels.h"
#include "shell/tabs.h"

static WNDPROC gLayersProc;
static i32 gLayersPaints;

static LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) gLayersPaints++;
    return CallWindowProcW(gLayersProc, hwnd, msg, wp, lp);
}

// Every panel repainted now, as after a refresh of all bits.
static void PaintAll() {
    PanelRefresh(RefreshLayers | RefreshButtons | RefreshStatusPointer | RefreshStatusView | RefreshTabs);
    for (HWND hwnd : {PanelToolbarWindow(), gApp.tabsWnd, gApp.optsWnd, gApp.toolsWnd, gApp.colorWnd, gApp.layersWnd,
                      HistoryPanelGetWindow(), gApp.statusWnd}) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
}

static void BenchPanels() {
    std::wstring dir = BenchStartWithoutBrowse("panels");
    if (dir.empty()) return;
    const i32 w = 6000, h = 4000;
    Document *doc = DocNew(w, h, 72, 0xFFFFFFFF, 0);
    for (i32 i = 1; i < 20; i++) {
        Layer *l = LayerCreate(w, h, L"Layer");
        u32 tint = 0x80000000u | (u32)(i * 0x1F3D5B & 0xFFFFFF);
        for (i32 y = 0; y < h; y++) {
            u32 *row = l->pixels + (size_t)y * w;
            for (i32 x = 0; x < w; x++) row[x] = ((x / 97 + y / 89 + i) % 3) ? tint : 0;
        }
        DocInsertLayer(doc, l, i);
    }
    TabAddDocument(doc);
    SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1260, 1000, SWP_NOMOVE);
    RECT rc;
    GetClientRect(gApp.mainWnd, &rc);
    Rect content;
    PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
    CompositeUpdate(doc);
    BenchPump();
    double refresh = BenchMedianSeconds(5, PaintAll);
    BenchReport("refresh of every panel, 20 layers 6000 x 4000, thumbnails stale", refresh, 0);

    // A 200-dab stroke with the messages handled between dabs as they arrive while the
    // mouse moves (one event every 2 ms), then a pause of 200 ms.
    gLayersProc = (WNDPROC)SetWindowLongPtrW(gApp.layersWnd, GWLP_WNDPROC, (LONG_PTR)CountingProc);
    ToolSwitchSettings(gTool.tool, ToolIdBrush);
    gTool.tool = ToolIdBrush;
    gTool.current.size = 60;
    gTool.current.spacing = 12;
    doc->activeLayer = doc->layerCount - 1;
    BenchPump();
    gLayersPaints = 0;
    double x = 300, y = 2000;
    ToolStrokeResetSpacing();
    ToolStrokeBegin(doc, x, y, 1, 0);
    i32 duringStroke = 0;
    for (i32 i = 1; i < 200; i++) {
        ToolStrokeDrag(doc, x, y, x + 12, y);
        x += 12;
        BenchPump();
        Sleep(2);
    }
    duringStroke = gLayersPaints;
    ToolStrokeEnd(doc);
    DWORD until = GetTickCount() + 200;
    while (GetTickCount() < until) {
        BenchPump();
        Sleep(5);
    }
    printf("%-60s %d during the stroke, %d after it paused\n", "Layers panel repaints, 200-dab stroke", duringStroke,
           gLayersPaints - duringStroke);
    SetWindowLongPtrW(gApp.layersWnd, GWLP_WNDPROC, (LONG_PTR)gLayersProc);
    BenchEndDiscarding(dir);
}
VELMORA_BENCH_NAMED_ONLY("panels", BenchPanels);
#endif
