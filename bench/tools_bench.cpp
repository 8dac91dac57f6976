// Painting and selection tools on a large document.
#include <cstdio>
#include <cstring>

#include <vector>

#include "bench.h"
#include "canvas/tool_brush.h"
#include "canvas/tool_select.h"
#include "canvas/tools.h"
#include "canvas/view_render.h"
#include "engine/composite.h"
#include "engine/links.h"
#include "engine/selection.h"
#include "engine/settings.h"
#include "engine/undo.h"

static void UseTool(i32 tool) {
    IniDisable();
    ToolInit();
    ToolSwitchSettings(gTool.tool, tool);
    gTool.tool = tool;
}

// The canvas's part of a dab: the changed image rectangle becomes a dirty screen rectangle of
// a 1600 x 1000 view at 100 %, rendered (with the composite brought up to date) before the
// next pointer event, as the canvas's paint does.
struct StrokeView {
    std::vector<u32> pixels;
    ViewCache cache = {};
    Document *doc = nullptr;
    StrokeView() : pixels((size_t)1600 * 1000) { ViewCacheResize(&cache, pixels.data(), 1600, 1000); }
    ~StrokeView() { ViewCacheFree(&cache); }
    ViewGeometry Geometry() const { return ViewGeometryFor(doc, 1600, 1000, 96); }
    void Render() {
        CanvasRenderJob job;
        ViewRenderJobInit(&job, doc, Geometry(), 1, 96, 0xFF141417);
        ViewCacheRender(&cache, &job);
    }
};
static StrokeView *gStrokeView;

static void StrokeViewNotify(Document *doc, u32 flags, Rect r) {
    if (!gStrokeView || doc != gStrokeView->doc || !(flags & ChangePixels)) return;
    ViewCacheAddDirty(&gStrokeView->cache, ViewImageRectOnScreen(gStrokeView->Geometry(), r, 0));
}

// A 200-dab stroke of a 100-pixel brush on a 6000 x 4000 document of ten layers, the top one
// active; each dab is followed by the composite of its dirty rectangle, as the canvas does
// before it renders, and then by the render of that rectangle into the view. Reported per
// dab, including the undo tiles and the commit.
static void BenchBrushStroke() {
    const i32 w = 6000, h = 4000, dabs = 200;
    Document *doc = DocNew(w, h, 72, 0xFFFFFFFF, 0);
    for (i32 i = 1; i < 10; i++) {
        Layer *l = LayerCreate(w, h, L"Layer");
        u32 tint = 0x30000000u | (u32)(i * 0x1F3D5B);
        for (i32 y = 0; y < h; y++) {
            u32 *row = l->pixels + (size_t)y * w;
            for (i32 x = 0; x < w; x++) row[x] = ((x / 97 + y / 89 + i) % 3) ? tint : 0;
        }
        l->blendMode = i % 4;
        DocInsertLayer(doc, l, i);
    }
    CompositeUpdate(doc);
    UseTool(ToolIdBrush);
    gTool.current.size = 100;
    gTool.current.spacing = 12;  // one dab every 12 pixels
    gTool.primary = 0xFF3060A0;
    const double step = 12.0, y = 2000.0;
    // The view shows the stroke's middle at 100 %.
    StrokeView view;
    view.doc = doc;
    doc->zoom = 1.0;
    doc->scrollX = 300 + (i32)(step * dabs / 2) - 800;
    doc->scrollY = 1500;
    view.Render();
    auto stroke = [&](bool composite, bool render) {
        double x = 300.0;
        ToolStrokeResetSpacing();
        ToolStrokeBegin(doc, x, y, 1, 0);
        if (composite) CompositeUpdate(doc);
        if (render) view.Render();
        for (i32 i = 1; i < dabs; i++) {
            ToolStrokeDrag(doc, x, y, x + step, y + (i % 7) - 3);
            x += step;
            if (composite) CompositeUpdate(doc);
            if (render) view.Render();
        }
        ToolStrokeEnd(doc);
        CompositeUpdate(doc);
        if (render) view.Render();
    };
    doc->shown = 1;
    gStrokeView = &view;
    gEngineLinks.notifyChange = StrokeViewNotify;
    double viewed = BenchMedianSeconds(5, [&] { stroke(true, true); });
    gEngineLinks.notifyChange = nullptr;
    gStrokeView = nullptr;
    doc->shown = 0;
    double all = BenchMedianSeconds(5, [&] { stroke(true, false); });
    // The composite of a dab's small rectangle is cheap; starting the pool's threads for it
    // is not. The same stroke with the pool on the calling thread shows the difference.
    UtilForceCpuCount(1);
    double serial = BenchMedianSeconds(5, [&] { stroke(true, false); });
    UtilResetCpuCount();
    double dabsOnly = BenchMedianSeconds(5, [&] { stroke(false, false); });
    BenchReport("brush stroke 100 px, per dab (tiles + composite + view render)", viewed / dabs,
                100.0 * 100.0 / 1e6);
    BenchReport("  without the view render (tiles + composite)", all / dabs, 100.0 * 100.0 / 1e6);
    BenchReport("  of which the dab with its undo tiles", dabsOnly / dabs, 100.0 * 100.0 / 1e6);
    BenchReport("  the whole on one thread", serial / dabs, 100.0 * 100.0 / 1e6);
    DocDestroy(doc);
}
VELMORA_BENCH("tools", BenchBrushStroke);

// The Magic Wand on a 6000 x 4000 layer, each run without a selection before it: a
// photograph-like field whose every pixel lies within the tolerance of the clicked one (the
// flood covers all 24 MP), then the same colour broken by a scatter of other pixels (about one
// in ten), so the flood winds around them in short spans.
static void BenchMagicWand() {
    const i32 w = 6000, h = 4000;
    Document *doc = DocNew(w, h, 72, 0xFF406080, 0);
    u32 *p = doc->layers[0]->pixels;
    UseTool(ToolIdMagicWand);
    gTool.current.wandtol = 32;
    u8 *marks = (u8 *)XCalloc((size_t)w * h, 1);
    for (i32 speckled = 0; speckled < 2; speckled++) {
        u32 seed = 12345;
        for (size_t i = 0; i < (size_t)w * h; i++) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            if (!speckled) p[i] = 0xFF406080u + ((seed >> 8) & 0x070707u);
            else if ((seed >> 24) < 26) p[i] = 0xFFE0A020u;
            else if ((seed >> 24) < 60) p[i] = 0xFF46648Au;
            else p[i] = 0xFF406080u;
        }
        p[0] = 0xFF406080u;
        for (i32 contiguous = 1; contiguous >= 0; contiguous--) {
            gTool.current.wandcontig = contiguous;
            double s = BenchMedianSeconds(5, [&] {
                SelDeselect(doc);
                ToolMagicWand(doc, 0, 0, 0);
            });
            // The flood alone, into marks kept between runs as the wand keeps them; the click
            // above also pays for the selection's undo record and its combination.
            double flood = BenchMedianSeconds(5, [&] {
                Rect box;
                ToolFloodMark(p, w, h, 0, 0, ToolColourThreshold(32), contiguous != 0, marks, &box);
                memset(marks, 0, (size_t)w * h);
            });
            char name[80];
            snprintf(name, sizeof name, "magic wand 6000x4000, %s, %s", speckled ? "speckled" : "whole layer",
                     contiguous ? "contiguous" : "global");
            BenchReport(name, s, w * h / 1e6);
            BenchReport("  of which the flood (and clearing its marks)", flood, w * h / 1e6);
        }
    }
    XFree(marks);
    DocDestroy(doc);
}
VELMORA_BENCH("tools", BenchMagicWand);
