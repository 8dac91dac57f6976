// The Move tool and the Layer Rotate preview on large layers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

#include "bench.h"
#include "canvas/tool_move.h"
#include "canvas/tools.h"
#include "canvas/xform.h"
#include "engine/composite.h"
#include "engine/settings.h"
#include "engine/undo.h"

static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void SetNoFastFx(bool on) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"VLNOFASTFX", on ? L"1" : nullptr);
#else
    if (on) setenv("VLNOFASTFX", "1", 1);
    else unsetenv("VLNOFASTFX");
#endif
}

// A white Background and a textured layer block of w x h pixels centred on the canvas.
static Document *LayerDoc(i32 canvasW, i32 canvasH, i32 w, i32 h) {
    Document *doc = DocNew(canvasW, canvasH, 72, 0xFFFFFFFF, 0);
    Layer *l = LayerCreate(canvasW, canvasH, L"Layer");
    const i32 x0 = (canvasW - w) / 2, y0 = (canvasH - h) / 2;
    for (i32 y = y0; y < y0 + h; y++) {
        u32 *row = l->pixels + (size_t)y * canvasW;
        for (i32 x = x0; x < x0 + w; x++) row[x] = 0xFF000000u | (u32)((x * 7) & 255) << 16 | (u32)((y * 5) & 255) << 8 | 90u;
    }
    DocInsertLayer(doc, l, 1);
    return doc;
}

// A 100-step Move-tool drag of a layer with a drop shadow and a stroke on a 4000 x 3000
// canvas; each step is followed by the composite, as the canvas does before it renders.
// Reported per step, with the effects shortcut and with VLNOFASTFX set, and the end of the
// drag (the effects rendered once) apart.
static void BenchMoveDrag() {
    const i32 w = 4000, h = 3000, steps = 100;
    Document *doc = LayerDoc(w, h, 3000, 2200);
    Layer *l = doc->layers[1];
    l->dropShadow = EffectBlock{1, 12, 12, 10, 0x000000, 70, 0};
    l->strokeEnabled = 1;
    l->strokeColor = 0xC02020;
    l->strokeOpacity = 100;
    l->strokeThickness = 4;
    l->strokePosition = StrokeOutside;
    IniDisable();
    ToolInit();
    ToolSwitchSettings(gTool.tool, ToolIdMove);
    gTool.tool = ToolIdMove;
    for (bool slow : {false, true}) {
        SetNoFastFx(slow);
        double perStep[3], end[3];
        for (i32 rep = 0; rep < 3; rep++) {
            DocInvalidateAll(doc);
            CompositeUpdate(doc);
            ToolMoveBegin(doc);
            const double t0 = Now();
            for (i32 i = 1; i <= steps; i++) {
                ToolMoveDrag(doc, 2000, 1500, 2000 + i * 3, 1500 + i * 2);
                CompositeUpdate(doc);
            }
            const double t1 = Now();
            ToolMoveEnd(doc);
            CompositeUpdate(doc);
            perStep[rep] = (t1 - t0) / steps;
            end[rep] = Now() - t1;
            UndoCancelLast(doc);
        }
        std::sort(perStep, perStep + 3);
        std::sort(end, end + 3);
        BenchReport(slow ? "move step, VLNOFASTFX" : "move step, effects shortcut", perStep[1], w * (double)h / 1e6);
        BenchReport(slow ? "move end, VLNOFASTFX" : "move end, effects shortcut", end[1], w * (double)h / 1e6);
    }
    SetNoFastFx(false);
    DocDestroy(doc);
}

// One step of a Layer Rotate drag on a 6000 x 4000 layer: the reduced copy turned and scaled
// into the layer by nearest neighbour (alone, then with the composite the canvas needs), and
// the exact preview drawn at the mouse-up.
static void BenchRotatePreview() {
    const i32 w = 6000, h = 4000;
    Document *doc = LayerDoc(w, h, 5000, 3400);
    CompositeUpdate(doc);
    IniDisable();
    ToolInit();
    if (!XformStart(doc, 1, ToolIdMove)) return;
    double angle = 0;
    double drawn = BenchMedianSeconds(9, [&] {
        angle += 3.0;
        gXform.angle = angle;
        XformRenderPreview(doc, 1);
    });
    BenchReport("rotate preview step, drawing only", drawn, w * (double)h / 1e6);
    CompositeUpdate(doc);
    double quick = BenchMedianSeconds(9, [&] {
        angle += 3.0;
        gXform.angle = angle;
        XformRenderPreview(doc, 1);
        CompositeUpdate(doc);
    });
    BenchReport("rotate preview step", quick, w * (double)h / 1e6);
    double exact = BenchMedianSeconds(3, [&] {
        angle += 3.0;
        gXform.angle = angle;
        XformRenderPreview(doc, 0);
        CompositeUpdate(doc);
    });
    BenchReport("rotate exact preview", exact, w * (double)h / 1e6);
    XformRestoreLayer(doc, 0);
    XformDiscard();
    DocDestroy(doc);
}

VELMORA_BENCH("move", BenchMoveDrag);
VELMORA_BENCH("xform", BenchRotatePreview);
